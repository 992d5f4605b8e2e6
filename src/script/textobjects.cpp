// SPDX-License-Identifier: GPL-3.0-or-later
// "ztActivePage" (class "ZTActivePage") and "ZTRange": the text of the
// current page as the text view holds it.
#include "base/cp1252.h"
#include "base/fileio.h"
#include "core/attachedfiles.h"
#include "core/document.h"
#include "exchange/textfiles.h"
#include "script/environment.h"
#include "script/jsutil.h"
#include "script/modelutil.h"
#include "script/scripthost.h"
#include "script/textinsert.h"
#include "text/qt/blockformat.h"
#include "text/qt/charformat.h"
#include "text/qt/rtfdocument.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <js/Array.h>
#include <js/Object.h>

#include <functional>
#include <sys/stat.h>
#include <optional>

namespace zt::script {

namespace tq = zt::textqt;

namespace {

// Plain class with no flags or hooks; DefineTextObjects makes the single "ztActivePage" object
// from it.
const JSClass kActivePageClass = {"ZTActivePage", 0};
// ApplyRange and RegExpMethod recognise a range by comparing an object's class pointer with this
// one, so only objects made by NewRange count as ranges, whatever properties another object has.
const JSClass kRangeClass = {"ZTRange", 0};

// ---- strings between the engine and Qt

JSString* NewStringQ(JSContext* cx, const QString& s) {
    // Copies the QString's UTF-16 code units unchanged, so the length is in code units. A failed
    // allocation gives null, and each caller passes that on as false.
    return JS_NewUCStringCopyN(cx, reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

bool ValueToQString(JSContext* cx, JS::HandleValue v, QString& out) {
    // Goes through UTF-8 with ValueToUtf8, so any value it can convert is accepted. Callers that
    // need a real string check isString() first.
    std::string utf8;
    if (!ValueToUtf8(cx, v, utf8)) return false;
    out = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    return true;
}

// The text of a selection as scripts see it: paragraph ends as CR, line
// breaks as LF.
QString PlainSelection(const QTextCursor& c) {
    // selectedText() gives U+2029 at paragraph boundaries and U+2028 at line breaks. Replacing
    // them keeps positions unchanged, because each stays one code unit.
    QString t = c.selectedText();
    t.replace(QChar::ParagraphSeparator, QChar('\r'));
    t.replace(QChar::LineSeparator, QChar('\n'));
    return t;
}

// characterCount() includes the closing paragraph separator, so "abc" gives 4 and the last
// position is 3. std::max keeps an empty document at 0.
int EndPosition(QTextDocument* doc) { return std::max(0, doc->characterCount() - 1); }

void Select(QTextCursor& c, int start, int end) {
    const int last = EndPosition(c.document());
    // A negative position means the end of the text. Select(c, 0, -1) on "abc" selects 0..3.
    if (start < 0) start = last;
    if (end < 0) end = last;
    // Clamping keeps setPosition inside the document, so a stale range after an edit cannot point
    // past the end.
    start = std::clamp(start, 0, last);
    end = std::clamp(end, 0, last);
    // The anchor goes to start and the cursor to end. With start greater than end the selection
    // runs backwards, but selectionStart() is still the smaller position.
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
}

// ---- ranges

JSObject* NewRange(JSContext* cx, int start, int end) {
    JS::RootedObject proto(cx, nullptr);
    // The prototype comes from the global's reserved slot, which DefineTextObjects fills. Without
    // a global or a stored object the range gets a null prototype.
    if (JSObject* global = JS::CurrentGlobalOrNull(cx)) {
        const JS::Value& p = JS::GetReservedSlot(global, kRangeProtoSlot);
        if (p.isObject()) proto = &p.toObject();
    }
    JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &kRangeClass, proto));
    if (!obj) {
        ReportError(cx, "ZTRange: Cannot create new object");
        return nullptr;
    }
    // Both properties are read-only and permanent, so a range never changes after creation.
    const unsigned attrs = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;
    if (!JS_DefineProperty(cx, obj, "start", start, attrs)) {
        ReportError(cx, "ZTRange: Cannot define start property");
        return nullptr;
    }
    if (!JS_DefineProperty(cx, obj, "end", end, attrs)) {
        ReportError(cx, "ZTRange: Cannot define end property");
        return nullptr;
    }
    return obj;
}

// Arguments are (start, end). ZTRange() gives 0..0, ZTRange(5) gives 5..5, ZTRange(7, 3) gives
// 3..7 and ZTRange(-4, 10) gives -1..10. A new object from NewRange is returned either way.
bool RangeConstructor(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    int32_t start = 0, end = 0;
    // args.get() yields undefined for a missing argument, so an omitted start stays 0.
    if (!args.get(0).isUndefined() && !ValueToInt(cx, args[0], start))
        return ReportError(cx, "ZTRange: Cannot get start value from args");
    // End defaults to start, so a single argument gives an empty range at that position.
    end = start;
    if (!args.get(1).isUndefined() && !ValueToInt(cx, args[1], end))
        return ReportError(cx, "ZTRange: Cannot get end value from args");
    // All negative values become -1, the "end of text" marker that Select understands.
    if (start < 0) start = -1;
    if (end < 0) end = -1;
    // Positions are swapped only when end is a real position. ZTRange(3, -2) stays 3..-1, which
    // selects from 3 to the end.
    if (end >= 0 && end < start) std::swap(start, end);
    JSObject* obj = NewRange(cx, start, end);
    if (!obj) return false;
    args.rval().setObject(*obj);
    return true;
}

// Shared tail of the getters: the new range becomes the return value, and a failed NewRange has
// already reported.
bool ReturnRange(JSContext* cx, const JS::CallArgs& args, int start, int end) {
    JSObject* obj = NewRange(cx, start, end);
    if (!obj) return false;
    args.rval().setObject(*obj);
    return true;
}

// The text view and the selection a method works on. With a range argument
// the range becomes the selection and the previous one comes back when the
// method ends (unless it keeps it).
class CSelectionScope {
public:
    // Declared at the top of each method, so its destructor runs on every return path, error
    // returns included.
    CSelectionScope(JSContext* cx) : cx_(cx) {}
    ~CSelectionScope() {
        // Puts back the selection that ApplyRange saved, unless Keep() was called. Without a range
        // argument saved_ is empty and nothing happens.
        if (view_ && saved_ && restore_) view_->SetCursor(*saved_);
    }
    CScriptTextView* View() const { return view_; }
    // Only valid after TakeView() returned true; view_ is dereferenced unchecked.
    QTextCursor Cursor() const { return view_->Cursor(); }
    void Keep() { restore_ = false; }
    void RestoreNow() {
        // Restores at once and clears saved_, so the destructor does nothing more. RegExpMethod
        // needs this before it edits through the view's live cursor.
        if (view_ && saved_) view_->SetCursor(*saved_);
        saved_.reset();
    }

    // Takes the view; false (nothing reported) without one.
    bool TakeView() {
        CScriptEnvironment* env = Env(cx_);
        // A text view only counts while a current page exists.
        view_ = env && env->CurrentPage() ? env->TextView() : nullptr;
        return view_ != nullptr;
    }
    // Applies the range argument at `index`, when there is one.
    bool ApplyRange(const JS::CallArgs& args, unsigned index, const std::string& prefix) {
        // A missing or undefined argument means "use the current selection", so this is not an
        // error.
        if (index >= args.length() || args[index].isUndefined()) return true;
        if (!args[index].isObject() || JS::GetClass(&args[index].toObject()) != &kRangeClass)
            return ReportError(cx_, FillInt(prefix + ": Argument %d: Must be ZTRange object", int(index + 1)));
        JS::RootedObject range(cx_, &args[index].toObject());
        JS::RootedValue v(cx_);
        int32_t start = 0, end = 0;
        // The properties are read back rather than trusted, and each must convert to an integer.
        if (!JS_GetProperty(cx_, range, "start", &v) || !ValueToInt(cx_, v, start))
            return ReportError(cx_, FillInt(prefix + ": Argument %d: Cannot get start property", int(index + 1)));
        if (!JS_GetProperty(cx_, range, "end", &v) || !ValueToInt(cx_, v, end))
            return ReportError(cx_, FillInt(prefix + ": Argument %d: Cannot get end property", int(index + 1)));
        // Without a view the argument is still checked, but no selection is changed or saved.
        if (!view_) return true;
        // The cursor is saved before the range is selected, so the destructor can return to the
        // script's previous selection.
        saved_ = view_->Cursor();
        QTextCursor c = view_->Cursor();
        Select(c, start, end);
        view_->SetCursor(c);
        return true;
    }

private:
    JSContext* cx_;
    CScriptTextView* view_ = nullptr;
    std::optional<QTextCursor> saved_;
    bool restore_ = true;
};

// The "in ViewMode or not Modifiable" check.
bool CanEdit(JSContext* cx) {
    // Every check must pass: a document, a current page, a text view, a modifiable document and no
    // read-only mode. The methods use it for every edit.
    CScriptEnvironment* env = Env(cx);
    return env && env->Document() && env->CurrentPage() && env->TextView() && env->IsModifiable() &&
           !env->IsReadOnly();
}

void TextChanged(JSContext* cx) {
    CScriptEnvironment* env = Env(cx);
    // Each successful edit calls this, so the document sees the current page as changed.
    if (env && env->Document() && env->CurrentPage()) MarkPageChanged(cx, *env->Document(), env->CurrentPage());
}

// ---- formats of the selection

using Piece = tq::FormatPiece;
using Effect = tq::CharEffect;
using tq::EffectOf;
using tq::FaceOf;
using tq::PointsOf;
using tq::SetEffect;

// The fragments of the selection; without a selection the format at the
// caret.
std::vector<Piece> Pieces(const QTextCursor& cursor) {
    // SelectionPieces gives nothing without a selection. The single zero-width piece at the caret
    // then keeps every getter loop with at least one element.
    std::vector<Piece> pieces = tq::SelectionPieces(cursor);
    if (pieces.empty()) pieces.push_back({cursor.selectionStart(), cursor.selectionStart(), cursor.charFormat()});
    return pieces;
}

// Changes the characters of the selection, or of the word at the caret when
// nothing is selected; every changed character carries the protection mark.
void ChangeChars(QTextCursor cursor, const std::function<void(QTextCharFormat&)>& change) {
    // Taken by value, so widening to the word does not move the view's caret. When the caret is
    // not on a word there is still no selection, and nothing changes.
    if (!cursor.hasSelection()) cursor.select(QTextCursor::WordUnderCursor);
    if (cursor.hasSelection()) tq::ModifySelectionChars(cursor, change);
}

// Script values are 1 for left (and anything else, such as justified), 2 for right and 3 for
// centre. Centre is tested first.
int AlignmentValue(Qt::Alignment a) {
    if (a & Qt::AlignHCenter) return 3;
    if (a & Qt::AlignRight) return 2;
    return 1;
}

// ---- methods

#define ZT_ARGS JS::CallArgs args = JS::CallArgsFromVp(argc, vp)

bool NoPage(JSContext* cx, const char* method) {
    // Returns whatever ReportError returns, so callers can return it directly.
    return ReportError(cx, std::string("ZTActivePage.") + method + ": No Page Active");
}

bool ApGetPage(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CScriptEnvironment* env = Env(cx);
    // GetPage needs only a current page, not a text view.
    CZTPageNode* page = env ? env->CurrentPage() : nullptr;
    if (!page) return NoPage(cx, "GetPage");
    return ReturnPage(cx, args, page);
}

bool ClipboardMethod(JSContext* cx, unsigned argc, JS::Value* vp, int which) {
    ZT_ARGS;
    // Indexed by `which`: 0 cut, 1 copy, 2 paste.
    static const char* kNames[] = {"Cut", "Copy", "Paste"};
    CSelectionScope scope(cx);
    if (!scope.TakeView()) {
        // Paste reports the edit message even when the only thing missing is a page.
        if (which == 2) return ReportError(cx, "ZTActivePage.Paste: in ViewMode or not Modifiable.");
        return ReportError(cx, std::string("ZTActivePage.") + kNames[which] + ": No Page active");
    }
    if (which == 2 && !CanEdit(cx)) return ReportError(cx, "ZTActivePage.Paste: in ViewMode or not Modifiable.");
    // A range argument applies only for this call; the destructor restores the previous selection
    // afterwards.
    if (!scope.ApplyRange(args, 0, std::string("ZTActivePage.") + kNames[which])) return false;
    // A Cut on a page that cannot be edited falls to the last branch and copies instead, without
    // marking the page changed.
    if (which == 0 && CanEdit(cx)) {
        scope.View()->Cut();
        TextChanged(cx);
    } else if (which == 2) {
        scope.View()->Paste();
        TextChanged(cx);
    } else {
        scope.View()->Copy();
    }
    args.rval().setUndefined();
    return true;
}

bool ApCut(JSContext* cx, unsigned argc, JS::Value* vp) { return ClipboardMethod(cx, argc, vp, 0); }
bool ApCopy(JSContext* cx, unsigned argc, JS::Value* vp) { return ClipboardMethod(cx, argc, vp, 1); }
bool ApPaste(JSContext* cx, unsigned argc, JS::Value* vp) { return ClipboardMethod(cx, argc, vp, 2); }

bool ApContent(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!scope.TakeView()) return NoPage(cx, "Content");
    // The window does not repaint while the whole text is measured.
    scope.View()->SetUpdatesEnabled(false);
    const int end = EndPosition(scope.View()->Document());
    scope.View()->SetUpdatesEnabled(true);
    // The range covers the whole text, from 0 to EndPosition.
    return ReturnRange(cx, args, 0, end);
}

bool ApSetSelection(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!scope.TakeView()) return NoPage(cx, "SetSelection");
    // With no argument the whole text is selected through Select(c, 0, -1).
    if (args.length() == 0 || args[0].isUndefined()) {
        QTextCursor c = scope.Cursor();
        Select(c, 0, -1);
        scope.View()->SetCursor(c);
    } else if (!scope.ApplyRange(args, 0, "ZTActivePage.SetSelection")) {
        return false;
    }
    // Without Keep() the destructor would undo the selection just applied from the range.
    scope.Keep();
    args.rval().setUndefined();
    return true;
}

bool ApGetSelection(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!scope.TakeView()) return NoPage(cx, "GetSelection");
    QTextCursor c = scope.Cursor();
    // Start and end come back in ascending order whichever way the selection was made.
    return ReturnRange(cx, args, c.selectionStart(), c.selectionEnd());
}

bool ApGetText(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!scope.TakeView()) return NoPage(cx, "GetText");
    if (!scope.ApplyRange(args, 0, "ZTActivePage.GetText")) return false;
    // With a range argument this reads the range; otherwise it reads the current selection.
    // PlainSelection turns paragraph ends into CR.
    JSString* s = NewStringQ(cx, PlainSelection(scope.Cursor()));
    if (!s) return false;
    args.rval().setString(s);
    return true;
}

bool ApSetText(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    // The edit check comes first, so a page in view mode reports the edit message even when a view
    // exists.
    if (!CanEdit(cx) || !scope.TakeView())
        return ReportError(cx, "ZTActivePage.SetText: in ViewMode or not Modifiable");
    QString text;
    // Only real strings are accepted; a number is not converted.
    if (args.length() < 1 || !args[0].isString() || !ValueToQString(cx, args[0], text))
        return ReportError(cx, "ZTActivePage.SetText: Argument 1: Must be string");
    if (!scope.ApplyRange(args, 1, "ZTActivePage.SetText")) return false;
    // CRLF is collapsed before lone CR, so "a\r\nb" becomes one break, not two.
    // QTextCursor::insertText turns each '\n' into a new paragraph, matching the CR that GetText
    // returns.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    QTextCursor c = scope.Cursor();
    c.insertText(text);
    // The caret ends after the inserted text, unless a range argument makes the destructor restore
    // the earlier selection.
    scope.View()->SetCursor(c);
    TextChanged(cx);
    args.rval().setUndefined();
    return true;
}

bool ApIsViewMode(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CScriptEnvironment* env = Env(cx);
    // True without an environment or page, or when read-only. The modifiable flag is not consulted
    // here.
    args.rval().setBoolean(!env || !env->CurrentPage() || env->IsReadOnly());
    return true;
}

bool ApImport(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    if (!CanEdit(cx)) return ReportError(cx, "ZTActivePage.Import: No Page Active, not Modifiable or in ViewMode.");
    std::string path;
    // Objects are refused outright. Other values are converted to text, so a number becomes a
    // path.
    if (args.length() < 1 || args[0].isObject() || !ValueToUtf8(cx, args[0], path))
        return ReportError(cx, "ZTActivePage.Import: Argument 1: Must be string");
    bool asObject = false, binary = false;
    // Argument 2 inserts the bytes as a picture; argument 3 lets binary text content through.
    if (args.length() > 1 && !ValueToBool(cx, args[1], asObject))
        return ReportError(cx, "ZTActivePage.Import: Argument 2: Must be boolean");
    if (args.length() > 2 && !ValueToBool(cx, args[2], binary))
        return ReportError(cx, "ZTActivePage.Import: Argument 3: Must be boolean");
    // Only regular files, through the text file opener (a word processor
    // file arrives as RTF), at most the size of one text page.
    std::string bytes, error;
    struct stat st;
    // The path must exist and be a regular file; directories and devices give false.
    const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // Picture data is read raw, up to kMaxTextPageBytes. Text goes through ReadTextForPage.
    const bool read = regular && (asObject ? zt::ReadWholeFile(path, bytes, &error, zt::kMaxTextPageBytes)
                                           : zt::ReadTextForPage(path, bytes, error));
    if (!read) {
        // A file that cannot be read gives false instead of an exception.
        args.rval().setBoolean(false);
        return true;
    }
    // Only the part after the last '/' is passed on: "/tmp/a.png" becomes "a.png", and a path
    // without a slash is used whole.
    size_t slash = path.find_last_of('/');
    args.rval().setBoolean(InsertBytesInText(cx, bytes, slash == std::string::npos ? path : path.substr(slash + 1),
                                             asObject, binary));
    return true;
}

// The font and effect getters: [range].
bool ApGetFontName(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!scope.TakeView()) return NoPage(cx, "GetFontName");
    if (!scope.ApplyRange(args, 0, "ZTActivePage.GetFontName")) return false;
    QTextCursor c = scope.Cursor();
    QString face;
    bool first = true;
    // The first piece sets the face. Any piece with a different face clears it, so mixed fonts
    // return "".
    for (const Piece& p : Pieces(c)) {
        QString f = FaceOf(p.format, c.document());
        if (first) face = f;
        else if (f != face) face.clear();
        first = false;
    }
    JSString* s = NewStringQ(cx, face);
    if (!s) return false;
    args.rval().setString(s);
    return true;
}

bool ApGetFontSize(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!scope.TakeView()) return NoPage(cx, "GetFontSize");
    if (!scope.ApplyRange(args, 0, "ZTActivePage.GetFontSize")) return false;
    QTextCursor c = scope.Cursor();
    int size = -2;
    for (const Piece& p : Pieces(c)) {
        // Sizes are rounded to whole points before comparing: 10.5 gives 11, 10.4 gives 10. Mixed
        // sizes give -1.
        int s = int(PointsOf(p.format, c.document()) + 0.5);
        if (size == -2) size = s;
        else if (s != size) size = -1;
    }
    args.rval().setInt32(size < 0 ? -1 : size);
    return true;
}

// Shared by the four effect getters: 1 when every piece has the effect, 0 when none has it, -1
// when mixed.
bool GetEffect(JSContext* cx, unsigned argc, JS::Value* vp, Effect e, const char* method) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!scope.TakeView()) return NoPage(cx, method);
    if (!scope.ApplyRange(args, 0, std::string("ZTActivePage.") + method)) return false;
    int state = -2;
    for (const Piece& p : Pieces(scope.Cursor())) {
        int on = EffectOf(p.format, e) ? 1 : 0;
        if (state == -2) state = on;
        else if (on != state) state = -1;
    }
    args.rval().setInt32(state == -2 ? 0 : state);
    return true;
}

bool ApGetFontBold(JSContext* cx, unsigned a, JS::Value* vp) { return GetEffect(cx, a, vp, Effect::Bold, "GetFontBold"); }
bool ApGetFontItalic(JSContext* cx, unsigned a, JS::Value* vp) {
    return GetEffect(cx, a, vp, Effect::Italic, "GetFontItalic");
}
bool ApGetFontUnderline(JSContext* cx, unsigned a, JS::Value* vp) {
    return GetEffect(cx, a, vp, Effect::Underline, "GetFontUnderline");
}
bool ApGetFontStrikeout(JSContext* cx, unsigned a, JS::Value* vp) {
    return GetEffect(cx, a, vp, Effect::StrikeOut, "GetFontStrikeout");
}

// Shared by the four effect setters. boolText is the text of the argument error.
bool SetEffectMethod(JSContext* cx, unsigned argc, JS::Value* vp, Effect e, const char* method, const char* boolText) {
    ZT_ARGS;
    const std::string prefix = std::string("ZTActivePage.") + method;
    CSelectionScope scope(cx);
    if (!CanEdit(cx) || !scope.TakeView()) return ReportError(cx, prefix + ": in ViewMode or not Modifiable.");
    bool on = true;
    // Only booleans and numbers are accepted, so "true" as a string is refused. A missing or
    // undefined argument switches the effect on.
    if (args.length() > 0 && !args[0].isUndefined() && !args[0].isBoolean() && !args[0].isNumber())
        return ReportError(cx, prefix + ": " + boolText);
    // JS::ToBoolean maps 0 and NaN to false, so SetFontBold(0) removes bold.
    if (args.length() > 0 && !args[0].isUndefined()) on = JS::ToBoolean(args[0]);
    // The range is the second argument, after the on/off flag.
    if (!scope.ApplyRange(args, 1, prefix)) return false;
    ChangeChars(scope.Cursor(), [&](QTextCharFormat& f) { SetEffect(f, e, on); });
    TextChanged(cx);
    args.rval().setUndefined();
    return true;
}

bool ApSetFontBold(JSContext* cx, unsigned a, JS::Value* vp) {
    return SetEffectMethod(cx, a, vp, Effect::Bold, "SetFontBold", "Cannot get boolean argument.");
}
bool ApSetFontItalic(JSContext* cx, unsigned a, JS::Value* vp) {
    return SetEffectMethod(cx, a, vp, Effect::Italic, "SetFontItalic", "Cannot get one boolean argument.");
}
bool ApSetFontUnderline(JSContext* cx, unsigned a, JS::Value* vp) {
    return SetEffectMethod(cx, a, vp, Effect::Underline, "SetFontUnderline", "Cannot get one boolean argument.");
}
bool ApSetFontStrikeout(JSContext* cx, unsigned a, JS::Value* vp) {
    return SetEffectMethod(cx, a, vp, Effect::StrikeOut, "SetFontStrikeout", "Cannot get one boolean argument.");
}

bool ApSetFontName(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!CanEdit(cx) || !scope.TakeView())
        return ReportError(cx, "ZTActivePage.SetFontName: in ViewMode or not Modifiable.");
    QString face;
    if (args.length() < 1 || !args[0].isString() || !ValueToQString(cx, args[0], face))
        return ReportError(cx, "ZTActivePage.SetFontName: Must have one string argument.");
    if (!scope.ApplyRange(args, 1, "ZTActivePage.SetFontName")) return false;
    // Symbol faces get charset 2 and every other face 1, stored as a character property.
    const bool symbol = face == QLatin1String("Symbol") || face == QLatin1String("WebDings") ||
                        face == QLatin1String("WingDings");
    QTextCursor c = scope.Cursor();
    // The edit and the change mark are skipped when every piece already has the face. Without a
    // selection this compares the caret format, although ChangeChars would change the whole word.
    bool same = true;
    for (const Piece& p : Pieces(c))
        if (FaceOf(p.format, c.document()) != face) same = false;
    if (!same) {
        ChangeChars(c, [&](QTextCharFormat& f) {
            f.setFontFamilies(QStringList{face});
            f.setProperty(tq::kCharsetProperty, symbol ? 2 : 1);
        });
        TextChanged(cx);
    }
    args.rval().setUndefined();
    return true;
}

bool ApSetFontSize(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!CanEdit(cx) || !scope.TakeView())
        return ReportError(cx, "ZTActivePage.SetFontSize: in ViewMode or not Modifiable.");
    double points = 0;
    // Accepts 0 < points <= 1638; other numbers and non-numbers are refused.
    if (args.length() < 1 || !args[0].isNumber() || !ValueToNumber(cx, args[0], points) || points <= 0 ||
        points > 1638)
        return ReportError(cx, "ZTActivePage.SetFontSize: Must have one number argument.");
    if (!scope.ApplyRange(args, 1, "ZTActivePage.SetFontSize")) return false;
    // Sizes are kept in twentieths of a point, as the control does.
    const double size = std::round(points * 20) / 20;
    QTextCursor c = scope.Cursor();
    bool same = true;
    for (const Piece& p : Pieces(c))
        if (PointsOf(p.format, c.document()) != size) same = false;
    if (!same) {
        ChangeChars(c, [&](QTextCharFormat& f) { f.setFontPointSize(size); });
        TextChanged(cx);
    }
    args.rval().setUndefined();
    return true;
}

bool ApGetParaJustification(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!scope.TakeView()) return NoPage(cx, "GetParaJustification");
    if (!scope.ApplyRange(args, 0, "ZTActivePage.GetParaJustification")) return false;
    int value = -2;
    // Compares the alignment of every paragraph the selection touches. Mixed alignment gives -1,
    // and no paragraphs give 1.
    for (const QTextBlock& b : tq::SelectedBlocks(scope.Cursor())) {
        int a = AlignmentValue(b.blockFormat().alignment());
        if (value == -2) value = a;
        else if (a != value) value = -1;
    }
    args.rval().setInt32(value == -2 ? 1 : value);
    return true;
}

bool ApSetParaJustification(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!CanEdit(cx) || !scope.TakeView())
        return ReportError(cx, "ZTActivePage.SetParaJustification: in ViewMode or not Modifiable.");
    int32_t value = 0;
    if (args.length() < 1 || !args[0].isNumber() || !ValueToInt(cx, args[0], value))
        return ReportError(cx, "ZTActivePage.SetParaJustification: Must have one number argument.");
    // Out-of-range values fall back to left alignment rather than failing.
    if (value < 1 || value > 3) value = 1;
    if (!scope.ApplyRange(args, 1, "ZTActivePage.SetParaJustification")) return false;
    const Qt::Alignment a = value == 2 ? Qt::AlignRight : value == 3 ? Qt::AlignHCenter : Qt::AlignLeft;
    // Every paragraph the selection touches gets the alignment, even one only partly selected.
    tq::ModifySelectedBlocks(scope.Cursor(), [&](QTextBlockFormat& bf) { bf.setAlignment(a); });
    TextChanged(cx);
    args.rval().setUndefined();
    return true;
}

bool ApGetParaIndent(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!scope.TakeView()) return NoPage(cx, "GetParaIndent");
    if (!scope.ApplyRange(args, 0, "ZTActivePage.GetParaIndent")) return false;
    // INT32_MIN marks "no paragraph seen yet". Differing start indents give -1, and no paragraphs
    // give 0.
    int value = INT32_MIN;
    for (const QTextBlock& b : tq::SelectedBlocks(scope.Cursor())) {
        int s = tq::GetIndents(b.blockFormat()).start;
        if (value == INT32_MIN) value = s;
        else if (s != value) value = -1;
    }
    args.rval().setInt32(value == INT32_MIN ? 0 : value);
    return true;
}

bool ApSetParaIndent(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!CanEdit(cx) || !scope.TakeView())
        return ReportError(cx, "ZTActivePage.SetParaIndent: in ViewMode or not Modifiable.");
    int32_t twips = 0;
    if (args.length() < 1 || !args[0].isNumber() || !ValueToInt(cx, args[0], twips))
        return ReportError(cx, "ZTActivePage.SetParaIndent: Must have one number argument.");
    // Negative indents become 0 and larger ones are capped at 31680.
    if (twips < 0) twips = 0;
    twips = std::min(twips, 31680);
    if (!scope.ApplyRange(args, 1, "ZTActivePage.SetParaIndent")) return false;
    // Only the start indent is replaced; the other indents are read and written back unchanged.
    tq::ModifySelectedBlocks(scope.Cursor(), [&](QTextBlockFormat& bf) {
        tq::ParaIndents in = tq::GetIndents(bf);
        in.start = twips;
        tq::SetIndents(bf, in);
    });
    TextChanged(cx);
    args.rval().setUndefined();
    return true;
}

bool ApUndo(JSContext* cx, unsigned argc, JS::Value* vp) {
    ZT_ARGS;
    CSelectionScope scope(cx);
    if (!CanEdit(cx) || !scope.TakeView()) return ReportError(cx, "ZTActivePage.Undo: in ViewMode or not Modifiable.");
    QTextDocument* doc = scope.View()->Document();
    // The return value tells whether anything was undone. The page is marked changed only then.
    bool undone = doc->isUndoAvailable();
    if (undone) {
        QTextCursor c = scope.Cursor();
        // undo(&c) moves the copy to where the undo happened, and that position then becomes the
        // view's caret.
        doc->undo(&c);
        scope.View()->SetCursor(c);
        TextChanged(cx);
    }
    args.rval().setBoolean(undone);
    return true;
}

// ---- regular expressions over the selection

bool CallStringMethod(JSContext* cx, JS::HandleString str, const char* name, const JS::HandleValueArray& args,
                      JS::MutableHandleValue rval) {
    // The string is boxed into an object, so the method name is looked up at call time on
    // String.prototype as the script has it.
    JS::RootedValue sv(cx, JS::StringValue(str));
    JS::RootedObject obj(cx);
    if (!JS_ValueToObject(cx, sv, &obj) || !obj) return false;
    return JS_CallFunctionName(cx, obj, name, args, rval);
}

// Implements Match([range,] pattern, ...) and Replace([range,] pattern, replacement). The engine's
// match finds the matched texts, and search on the remaining text locates each one.
bool RegExpMethod(JSContext* cx, unsigned argc, JS::Value* vp, bool replace) {
    ZT_ARGS;
    const std::string prefix = "ZTActivePage.RegExp";
    CSelectionScope scope(cx);
    CScriptEnvironment* env = Env(cx);
    if (!env || !env->CurrentPage() || !scope.TakeView() || (replace && !CanEdit(cx)))
        return ReportError(cx, prefix + ": No Page Active, not Modifiable or in ViewMode.");
    unsigned first = 0;
    // A leading ZTRange is optional; the pattern arguments start after it.
    if (args.length() > 0 && args[0].isObject() && JS::GetClass(&args[0].toObject()) == &kRangeClass) {
        if (!scope.ApplyRange(args, 0, prefix)) return false;
        first = 1;
    }
    const unsigned remaining = args.length() - first;
    // Too few arguments returns false without reporting any error.
    if (remaining < (replace ? 2u : 1u)) return false;
    // The text and its document offset are captured first. The old selection is then restored at
    // once, because replacements edit through the view's live cursor.
    QTextCursor sel = scope.Cursor();
    const QString whole = PlainSelection(sel);
    const int base = sel.selectionStart();
    scope.RestoreNow();

    JS::RootedValueVector patternArgs(cx), allArgs(cx);
    // For Replace the last argument is the replacement. Replace(/a/g, "b") gives patternArgs
    // [/a/g] and allArgs [/a/g, "b"].
    for (unsigned i = first; i < args.length(); ++i) {
        if (!allArgs.append(args[i])) return false;
        if (!replace || i + 1 < args.length())
            if (!patternArgs.append(args[i])) return false;
    }
    JS::RootedString text(cx, NewStringQ(cx, whole));
    if (!text) return false;
    JS::RootedValue answer(cx);
    if (!CallStringMethod(cx, text, "match", patternArgs, &answer)) return false;
    // Without a match, Match returns the engine's null and Replace returns undefined.
    if (answer.isNullOrUndefined()) {
        args.rval().set(replace ? JS::UndefinedValue() : answer.get());
        return true;
    }
    bool isArray = false;
    if (!answer.isObject() || !JS::IsArrayObject(cx, answer, &isArray) || !isArray) return false;
    JS::RootedObject array(cx, &answer.toObject());
    uint32_t n = 0;
    if (!JS::GetArrayLength(cx, array, &n)) return false;
    bool global = true;
    // Only an object pattern's "global" is read. Any other pattern is treated as global, and a
    // non-global one is limited to its first match.
    if (patternArgs[0].isObject()) {
        JS::RootedObject pat(cx, &patternArgs[0].toObject());
        JS::RootedValue g(cx);
        if (!JS_GetProperty(cx, pat, "global", &g)) return false;
        global = JS::ToBoolean(g);
    }
    if (!global) n = std::min<uint32_t>(n, 1);

    // pos is where `rest` starts in the original text. shift is the same offset in the edited
    // document, after earlier replacements changed lengths.
    int pos = 0, shift = 0;
    JS::RootedString rest(cx, text);
    JS::RootedValue element(cx), found(cx), replaced(cx);
    for (uint32_t i = 0; i < n; ++i) {
        // search on the remaining text gives the match's offset in `rest`. Element i of the match
        // array gives its text and length.
        if (!CallStringMethod(cx, rest, "search", patternArgs, &found)) return false;
        int32_t p = 0;
        if (!ValueToInt(cx, found, p) || p < 0) break;
        if (!JS_GetElement(cx, array, i, &element) || !element.isString()) return false;
        JS::RootedString match(cx, element.toString());
        const int len = int(JS_GetStringLength(match));
        // Example: "xaxa" with /a/g and "bb". First, p = 1, so 1..2 is replaced and shift becomes
        // 3. Then rest is "xa" and p = 1, so the edit lands at 3 + 1 = 4 in "xbbxa".
        if (replace) {
            // replace runs on the matched text alone, so replacement patterns apply to that match
            // only.
            if (!CallStringMethod(cx, match, "replace", allArgs, &replaced) || !replaced.isString()) return false;
            QString r;
            if (!ValueToQString(cx, replaced, r)) return false;
            QTextCursor c = scope.View()->Cursor();
            Select(c, base + shift + p, base + shift + p + len);
            c.insertText(r);
            scope.View()->SetCursor(c);
            shift += p + int(r.size());
            TextChanged(cx);
        } else {
            // For Match, each matched string in the array is overwritten with its range. Example:
            // in "xaxa" the two matches become base+1..base+2 and base+3..base+4.
            JSObject* range = NewRange(cx, base + pos + p, base + pos + p + len);
            if (!range) return false;
            JS::RootedValue rv(cx, JS::ObjectValue(*range));
            if (!JS_SetElement(cx, array, i, rv)) return false;
        }
        pos += p + len;
        if (len == 0) break; // an empty match would not move on
        // `rest` is a dependent substring of `text` from pos to the end.
        rest = JS_NewDependentString(cx, text, size_t(pos), size_t(whole.size() - pos));
        if (!rest) return false;
    }
    if (replace) args.rval().setUndefined();
    else args.rval().setObject(*array);
    return true;
}

bool ApMatch(JSContext* cx, unsigned argc, JS::Value* vp) { return RegExpMethod(cx, argc, vp, false); }
bool ApReplace(JSContext* cx, unsigned argc, JS::Value* vp) { return RegExpMethod(cx, argc, vp, true); }

// The number after each native is only the function's length property; the natives check their own
// arguments.
const JSFunctionSpec kActivePageFunctions[] = {
    JS_FN("GetPage", ApGetPage, 0, JSPROP_ENUMERATE),
    JS_FN("Cut", ApCut, 0, JSPROP_ENUMERATE),
    JS_FN("Copy", ApCopy, 0, JSPROP_ENUMERATE),
    JS_FN("Paste", ApPaste, 0, JSPROP_ENUMERATE),
    JS_FN("Content", ApContent, 0, JSPROP_ENUMERATE),
    JS_FN("SetSelection", ApSetSelection, 0, JSPROP_ENUMERATE),
    JS_FN("GetSelection", ApGetSelection, 0, JSPROP_ENUMERATE),
    JS_FN("GetText", ApGetText, 0, JSPROP_ENUMERATE),
    JS_FN("SetText", ApSetText, 1, JSPROP_ENUMERATE),
    JS_FN("IsViewMode", ApIsViewMode, 0, JSPROP_ENUMERATE),
    JS_FN("Import", ApImport, 1, JSPROP_ENUMERATE),
    JS_FN("Match", ApMatch, 1, JSPROP_ENUMERATE),
    JS_FN("Replace", ApReplace, 2, JSPROP_ENUMERATE),
    JS_FN("GetFontName", ApGetFontName, 0, JSPROP_ENUMERATE),
    JS_FN("SetFontName", ApSetFontName, 1, JSPROP_ENUMERATE),
    JS_FN("GetFontSize", ApGetFontSize, 0, JSPROP_ENUMERATE),
    JS_FN("SetFontSize", ApSetFontSize, 1, JSPROP_ENUMERATE),
    JS_FN("GetFontBold", ApGetFontBold, 0, JSPROP_ENUMERATE),
    JS_FN("SetFontBold", ApSetFontBold, 0, JSPROP_ENUMERATE),
    JS_FN("GetFontItalic", ApGetFontItalic, 0, JSPROP_ENUMERATE),
    JS_FN("SetFontItalic", ApSetFontItalic, 0, JSPROP_ENUMERATE),
    JS_FN("GetFontUnderline", ApGetFontUnderline, 0, JSPROP_ENUMERATE),
    JS_FN("SetFontUnderline", ApSetFontUnderline, 0, JSPROP_ENUMERATE),
    JS_FN("GetFontStrikeout", ApGetFontStrikeout, 0, JSPROP_ENUMERATE),
    JS_FN("SetFontStrikeout", ApSetFontStrikeout, 0, JSPROP_ENUMERATE),
    JS_FN("GetParaJustification", ApGetParaJustification, 0, JSPROP_ENUMERATE),
    JS_FN("SetParaJustification", ApSetParaJustification, 1, JSPROP_ENUMERATE),
    JS_FN("GetParaIndent", ApGetParaIndent, 0, JSPROP_ENUMERATE),
    JS_FN("SetParaIndent", ApSetParaIndent, 1, JSPROP_ENUMERATE),
    JS_FN("Undo", ApUndo, 0, JSPROP_ENUMERATE),
    JS_FS_END};

} // namespace

bool InsertBytesInText(JSContext* cx, const std::string& bytes, const std::string& name, bool asObject,
                       bool acceptBinary) {
    CScriptEnvironment* env = Env(cx);
    // Without a current page no view is used, so nothing is inserted and false is returned.
    CScriptTextView* view = env && env->CurrentPage() ? env->TextView() : nullptr;
    if (!view) return false;
    QTextCursor c = view->Cursor();
    bool ok = false;
    if (asObject) {
        ok = tq::InsertPicture(c, QByteArray(bytes.data(), qsizetype(bytes.size())));
    } else {
        // Only the first 60 bytes are examined; string_view::substr shortens the slice for smaller
        // files.
        zt::FileKind kind = zt::LooksBinary(std::string_view(bytes).substr(0, 60));
        // Binary content is refused unless the caller accepts it.
        if (kind == zt::FileKind::Binary && !acceptBinary) return false;
        if (kind == zt::FileKind::Rtf) {
            ok = tq::InsertRtf(bytes, c);
        } else {
            // Valid UTF-8 is inserted as such. Anything else goes through InsertPlainText as
            // single-byte text.
            if (zt::IsUtf8(bytes)) c.insertText(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
            else tq::InsertPlainText(bytes, c);
            ok = true;
        }
    }
    // The caret moves and the page is marked changed only when something was inserted.
    if (ok) {
        view->SetCursor(c);
        TextChanged(cx);
    }
    return ok;
}

bool DefineTextObjects(JSContext* cx, JS::HandleObject global) {
    // ztActivePage is one plain object carrying the methods, not a constructor.
    JS::RootedObject page(cx, JS_NewObject(cx, &kActivePageClass));
    if (!page || !JS_DefineFunctions(cx, page, kActivePageFunctions)) return false;
    // Read-only and permanent, so a script cannot replace or delete ztActivePage.
    if (!JS_DefineProperty(cx, global, "ztActivePage", page, JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT))
        return false;
    // Defines the ZTRange constructor (length 2) on the global and returns its prototype.
    JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, &kRangeClass, RangeConstructor, 2, nullptr, nullptr,
                                            nullptr, nullptr));
    if (!proto) return false;
    // NewRange reads the prototype from this slot. Ranges made before this line have a null
    // prototype.
    JS::SetReservedSlot(global, kRangeProtoSlot, JS::ObjectValue(*proto));
    return true;
}

} // namespace zt::script
