// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/text/textview.h"

#include "exchange/htmlimport.h"
#include "exchange/markdown/markdownexport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QScrollBar>
#include <QStatusBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <memory>

#include "base/cp1252.h"
#include "base/prompter.h"
#include "core/attachedfiles.h"
#include "core/document.h"
#include "exchange/textfiles.h"
#include "text/pagecolors.h"
#include "text/pagertf.h"
#include "text/qt/linkmarker.h"
#include "text/qt/rtfdocument.h"
#include "text/twinpass.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/text/tablecommands.h"
#include "ui/text/rulerbar.h"
#include "ui/text/tabdialog.h"
#include "ui/host/uimessages.h"
#include "ui/widgets/backgrounddialog.h"

namespace zt::ui {

namespace tq = zt::textqt;

namespace {

// The view gives every document these root-frame margins in ApplyLayout. kInsetLeft also widens
// the fixed wrap width in SetWordWrap and shifts the ruler origin in UpdateRuler, so all three
// move together when it changes.
constexpr int kInsetLeft = 10;
constexpr int kInsetTop = 2;
// Files larger than this are not inserted as text or pictures.
constexpr qint64 kMaxInsertBytes = 64 * 1024 * 1024;

// Selections are offered under this MIME type in createMimeDataFromSelection, and InsertMime tries
// it before any other format.
const char* const kRtfMime = "text/rtf";

// Page colours hold RGB with red in the low byte.
QColor FromRgbLow(uint32_t v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }
// This is the inverse of FromRgbLow: red 0x12, green 0x34, blue 0x56 pack to 0x563412.
uint32_t ToRgbLow(const QColor& c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; }

// Returns false when the file cannot be opened or is larger than kMaxInsertBytes. The size is
// checked before reading, so an oversized file is never read into memory. An empty file returns
// true with empty bytes, so callers must test for emptiness themselves.
bool ReadFileCapped(const QString& path, QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxInsertBytes) return false;
    bytes = f.readAll();
    return true;
}

} // namespace

// The constructor copies the preferences with fallbacks. The face is cut to 31 characters, and a
// size or indent of zero or below becomes 240 or 720 twips. A wrap mode outside 0..2 becomes 2,
// and any nonzero ruler unit becomes 1.
CZettrixView::CZettrixView(CZTDocument& doc, const CZTPreferences& prefs, QWidget* parent)
    : QTextEdit(parent), doc_(doc) {
    setObjectName(QStringLiteral("textView"));
    setAccessibleName(QStringLiteral("Seitentext"));
    setAccessibleDescription(QStringLiteral("Der formatierte Text der gewählten Seite."));
    setAcceptRichText(true);
    setTabChangesFocus(false);
    defaults_.face = prefs.defaultFont.left(31);
    defaults_.sizeTwips = prefs.defaultFontSize > 0 ? prefs.defaultFontSize : 240;
    defaults_.indentStep = prefs.indent > 0 ? prefs.indent : 720;
    wrap_ = prefs.wordWrap >= 0 && prefs.wordWrap <= 2 ? prefs.wordWrap : 2;
    margins_[0] = prefs.marginLeft;
    margins_[1] = prefs.marginTop;
    margins_[2] = prefs.marginRight;
    margins_[3] = prefs.marginBot;
    rulerUnit_ = prefs.rulerUnit == 0 ? 0 : 1;
    autoWord_ = prefs.autoWord != 0;
    autoLink_ = prefs.autoLink != 0;
    rulerVisible_ = prefs.rulerBar != 0;

    // The ruler is a child of the view. A ruler drag applies indents and tab stops inside one edit
    // block, so it undoes as a single step. The drag is ignored while the page is not editable,
    // and the ruler is re-read afterwards to show what SetTabStops kept.
    ruler_ = new CZTRulerBar(this);
    ruler_->SetUnit(rulerUnit_);
    connect(ruler_, &CZTRulerBar::indentsChanged, this, [this](int start, int offset, int right, std::vector<int> tabs) {
        if (!PageEditable()) return;
        QTextCursor c = textCursor();
        c.beginEditBlock();
        SetParagraphIndents(c, start, offset, right);
        SetTabStops(c, tabs);
        c.endEditBlock();
        UpdateRuler();
    });
    connect(ruler_, &CZTRulerBar::tabDialogRequested, this, &CZettrixView::OpenTabDialog);
    SetRulerVisible(rulerVisible_);

    connect(this, &QTextEdit::cursorPositionChanged, this, &CZettrixView::SelectionChanged);
    connect(this, &QTextEdit::selectionChanged, this, &CZettrixView::SelectionChanged);
    // Only focus changes inside this window count. Focus moving into a toolbar, status bar or menu
    // leaves the view active, so the font boxes stay enabled while the user picks from them. Focus
    // on any other widget deactivates the view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || now->window() != window()) return;
        if (now == this || isAncestorOf(now)) {
            SetActive(true);
            return;
        }
        for (QWidget* w = now; w; w = w->parentWidget())
            if (qobject_cast<QToolBar*>(w) || qobject_cast<QStatusBar*>(w) || qobject_cast<QMenu*>(w)) return;
        SetActive(false);
    });
    // The listener registration is paired with the removal in the destructor. The view starts with
    // an empty read-only document and no drops until RefreshEditable runs for a shown page.
    doc_.Tree().AddListener(this);
    ClearView();
    SetWordWrap(wrap_);
    setReadOnly(true);
    setAcceptDrops(false);
}

CZettrixView::~CZettrixView() { doc_.Tree().RemoveListener(this); }

// ---- page text

bool CZettrixView::Editable() const { return documentEditable ? documentEditable() : true; }
// A page whose body could not be fetched (a server page) stays read-only.
bool CZettrixView::PageEditable() const {
    // With no page (ident_ 0) this is always false. A page still pending in the archive core stays
    // read-only even when the document as a whole is editable.
    return ident_ > 0 && Editable() && !doc_.Archive().Core().Pending(ident_);
}

// The page's remembered selection and any cached document are dropped. If the page is the one
// shown, the view is emptied without saving, because the page will no longer exist to save into.
void CZettrixView::PageAboutToBeRemoved(CZTPageNode* page) {
    selections_.erase(page->Ident());
    ForgetRecent(page->Ident());
    if (page->Ident() == ident_) {
        // The page goes: its text goes with it.
        ident_ = 0;
        shown_ = {};
        ClearView();
        setReadOnly(true);
        setAcceptDrops(false);
    }
}

// ForgetRecent(0) matches every cached entry, so all kept documents are deleted along with the
// selections.
void CZettrixView::TreeAboutToBeCleared() {
    ident_ = 0;
    selections_.clear();
    shown_ = {};
    ForgetRecent(0);
    ClearView();
    setReadOnly(true);
    setAcceptDrops(false);
}

// The status bar through the document's prompter (the main window's shows
// it in its message pane).
void CZettrixView::ShowStatus(const std::string& text) { doc_.Prompter().Status(text); }

// ident_ is set before SwitchPage runs, so that SwitchPage saves under the old ident and loads the
// new one. A null page leaves an empty read-only view.
void CZettrixView::ShowPage(const CZTPageNode* page) {
    const int32_t old = ident_;
    ident_ = page ? page->Ident() : 0;
    SwitchPage(old);
}

// Nothing to save counts as success: with no page, or a page that is not editable, the result is
// true.
bool CZettrixView::SaveCurrentPage() {
    if (ident_ <= 0 || !PageEditable()) return true;
    return SavePageText(ident_);
}

// The caret and anchor are remembered for every real page, even when the text is unmodified;
// LoadPageText restores them the next time the page is shown. With an ident of 0 or below the text
// goes into scratch_ instead of a page.
bool CZettrixView::SavePageText(int32_t ident) {
    if (ident > 0) {
        const QTextCursor c = textCursor();
        selections_[ident] = {c.anchor(), c.position()};
    }
    // The unmodified shortcut applies only to pages; the scratch path always writes.
    if (ident > 0 && !document()->isModified()) return true;
    CZTPageNode* node = ident > 0 ? doc_.Tree().FindPage(ident) : nullptr;
    if (ident > 0 && !node) return false;
    std::string rtf = tq::WriteRtf(*document());
    // A trailing NUL byte from the writer is dropped before the text is stored.
    if (!rtf.empty() && rtf.back() == '\0') rtf.pop_back();
    if (rtf.empty()) {
        doc_.Prompter().Message(MessageText(UiMsg::PageSaveError));
        return false;
    }
    if (ident <= 0) {
        scratch_ = std::move(rtf);
        return true;
    }
    // Storing changes the page's length, crc and mtime, so the shown document no longer matches
    // its key. Clearing shown_ makes TakeDocument delete this document rather than keep it among
    // the recent pages.
    shown_ = {}; // what is shown now differs from what it was read from
    if (!doc_.SetPageText(node, zt::TwinPass(rtf))) {
        doc_.Prompter().Message(MessageText(UiMsg::PageSaveError));
        return false;
    }
    // The modified flag is cleared only after a successful store. After a failed store the
    // document stays modified, and the next save tries again.
    document()->setModified(false);
    emit pageSaved(ident);
    return true;
}

// The new document is a child of the view. Undo stays off while text is read into it, so loading
// never becomes an undo step; TakeDocument turns undo on and clears the stacks. The size is twips
// / 20 points: 240 twips gives 12.0 pt.
QTextDocument* CZettrixView::FreshDocument() const {
    auto* d = new QTextDocument(const_cast<CZettrixView*>(this));
    d->setUndoRedoEnabled(false);
    QFont font(defaults_.face);
    font.setPointSizeF(defaults_.sizeTwips / 20.0);
    d->setDefaultFont(font);
    // No layout yet: the text is read without one, and the view lays it out
    // lazily once it shows the document (TakeDocument).
    QTextCursor c(d);
    // The first block gets the default character format, including the protection mark, so text
    // typed into an empty page starts out default.
    c.setBlockCharFormat(DefaultCharFormat(defaults_));
    // The marker is made while the document is empty and waits until the
    // text is in (TakeDocument), which marks it in one pass.
    auto* marker = new CZTLinkMarker(d, autoLink_, false);
    marker->Suspend();
    return d;
}

// A text is read into a document of its own and then shown: the control lays
// out only what it shows instead of following every insertion.
void CZettrixView::TakeDocument(QTextDocument* d) {
    // The control deletes a document of its own itself; ours go here, or
    // among the recent pages when they still show their stored text.
    QPointer<QTextDocument> old = document();
    // The key of the page being left is copied before shown_ is reset. The keep-or-delete decision
    // below is based on that copy.
    const ShownPage leaving = shown_;
    shown_ = {};
    // Margins and link marks are set while the document has no layout, so
    // that neither lays out the whole text; setDocument then starts the
    // view's lazy layout, which lays out what is shown first.
    ApplyLayout(*d);
    // marker_ is looked up again from the new document because the previous document's marker
    // belongs to that document.
    marker_ = d->findChild<CZTLinkMarker*>();
    if (marker_ && marker_->IsSuspended()) marker_->Resume();
    if (marker_) marker_->SetEnabled(autoLink_);
    // Undo is enabled and the stacks are cleared here. A document taken back from the recent cache
    // therefore also starts with no undo history and unmodified.
    d->setUndoRedoEnabled(true);
    d->clearUndoRedoStacks();
    d->setModified(false);
    setDocument(d);
    // The old document is disposed of only when the view owns it and it is not the one just taken.
    // It is kept as a recent page only if it still holds the page read into it (leaving.doc ==
    // old) and is unmodified; otherwise it is deleted.
    if (old && old != d && old->parent() == this) {
        if (leaving.ident > 0 && leaving.doc == old && !old->isModified())
            KeepRecent(leaving);
        else
            delete old;
    }
    // The caret is placed at the start, and the insertion format is set to the defaults for text
    // typed into the fresh view.
    QTextCursor c(d);
    setTextCursor(c);
    setCurrentCharFormat(DefaultCharFormat(defaults_));
}

// A page shown before and left unchanged is shown again from its document
// as long as its stored text is the one it was read from: switching back
// and forth between pages reads and lays out nothing again.
CZettrixView::ShownPage CZettrixView::KeyOf(int32_t ident) const {
    // When the core has no node for the ident, the key stays empty with ident 0, and TakeRecent
    // never matches it. Length, crc and mtime together identify the stored text the document was
    // read from.
    ShownPage key;
    if (const CZTNode* n = doc_.Archive().Core().Node(ident)) {
        key.ident = ident;
        key.length = n->uncompressedLength;
        key.crc = n->crc;
        key.mtime = n->mtime;
    }
    return key;
}

// The newest entry is placed first. Entries past kRecentPages are dropped from the end, oldest
// first, and their documents are deleted.
void CZettrixView::KeepRecent(const ShownPage& page) {
    recent_.insert(recent_.begin(), page);
    while (recent_.size() > kRecentPages) {
        delete recent_.back().doc.data();
        recent_.pop_back();
    }
}

// The first entry for the ident is removed in every case. Its document is returned only if length,
// crc and mtime all equal the current key; otherwise it is deleted. For example, a page stored
// again since it was cached has a new crc, so this returns nullptr and the page is read afresh.
QTextDocument* CZettrixView::TakeRecent(const ShownPage& key) {
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
        if (it->ident != key.ident) continue;
        QTextDocument* d = it->doc.data();
        const bool same = it->length == key.length && it->crc == key.crc && it->mtime == key.mtime;
        recent_.erase(it);
        if (same && d) return d;
        delete d;
        return nullptr;
    }
    return nullptr;
}

// An ident of 0 acts as a wildcard and deletes every cached document.
void CZettrixView::ForgetRecent(int32_t ident) {
    for (auto it = recent_.begin(); it != recent_.end();) {
        if (ident == 0 || it->ident == ident) {
            delete it->doc.data();
            it = recent_.erase(it);
        } else {
            ++it;
        }
    }
}

// The invalid colour makes ApplyBackground fall back to the application palette's Base colour.
void CZettrixView::ClearView() {
    TakeDocument(FreshDocument());
    background_ = QColor();
    ApplyBackground();
}

// Documents taken from the recent cache already carry these margins. The early return keeps them
// from being laid out again.
void CZettrixView::ApplyLayout(QTextDocument& d) const {
    // Unchanged margins are not set again: that would lay out a document
    // shown before once more.
    QTextFrameFormat ff = d.rootFrame()->frameFormat();
    if (d.documentMargin() == 0 && ff.leftMargin() == kInsetLeft && ff.topMargin() == kInsetTop &&
        ff.rightMargin() == 0 && ff.bottomMargin() == 0)
        return;
    d.setDocumentMargin(0);
    ff = d.rootFrame()->frameFormat();
    ff.setLeftMargin(kInsetLeft);
    ff.setTopMargin(kInsetTop);
    ff.setRightMargin(0);
    ff.setBottomMargin(0);
    d.rootFrame()->setFrameFormat(ff);
}

// An invalid background_ shows the application palette's Base colour. Resetting background_ to
// QColor() therefore restores the default look.
void CZettrixView::ApplyBackground() {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, background_.isValid() ? background_ : QApplication::palette().color(QPalette::Base));
    setPalette(pal);
}

// The page text is inserted at the caret of the current document. A missing or empty text returns
// true and inserts nothing. Text that looks like RTF is parsed; anything else goes in as plain
// text.
bool CZettrixView::InsertPageText(int32_t ident) {
    CZTPageRecord rec = doc_.Archive().GetPage(ident);
    const std::string* text = rec.GetText();
    if (!text || text->empty()) return true;
    QTextCursor c = textCursor();
    bool ok = true;
    if (zt::IsRtfText(*text))
        ok = tq::InsertRtf(*text, c);
    else
        tq::InsertPlainText(*text, c);
    setTextCursor(c);
    return ok;
}

// In Show mode the page replaces the view's document; otherwise its text is inserted at the caret.
// The archive's modified flag is captured here because reading, and the legacy background
// migration below, may change it; it is restored at the end so that showing a page never marks the
// archive dirty.
bool CZettrixView::LoadPageText(int32_t ident, LoadMode mode, TextFormat format) {
    const bool wasModified = doc_.IsModified();
    const bool show = mode == LoadMode::Show;
    if (show) ClearView();
    // A page shown before with the same stored text needs no reading at all.
    const ShownPage key = KeyOf(ident);
    // The recent cache is consulted only when a page is shown as RTF. A cache hit leaves stored
    // null, so the whole reading block below is skipped.
    QTextDocument* recent = show && format == TextFormat::Rtf ? TakeRecent(key) : nullptr;
    CZTPageRecord rec;
    const std::string* stored = nullptr;
    if (recent) {
        TakeDocument(recent);
        shown_ = key;
        shown_.doc = recent;
    } else {
        rec = doc_.Archive().GetPage(ident);
        stored = rec.GetText();
    }
    std::optional<uint32_t> legacy;
    bool ok = true;
    if (stored && !stored->empty()) {
        std::string_view text(*stored);
        if (show) {
            // The legacy trailer is cut off only when showing. Its colour is remembered for the
            // background step below.
            if (auto trailer = zt::FindLegacyTrailer(text)) {
                text = text.substr(0, trailer->start);
                legacy = trailer->backgroundColor;
            }
        }
        // RTF is parsed only when RTF was asked for and the text looks like RTF; all other text is
        // inserted as plain text.
        const bool rtf = format == TextFormat::Rtf && zt::IsRtfText(text);
        if (show) {
            QTextDocument* d = FreshDocument();
            if (rtf) {
                ok = tq::LoadRtf(text, *d);
            } else {
                QTextCursor c(d);
                tq::InsertPlainText(text, c);
            }
            // The new document is shown only when reading succeeded. On failure it is deleted, an
            // empty view and an error message are shown instead, and the saved selection is not
            // restored. Only documents read as RTF get a key in shown_, so plain-text pages are
            // never cached.
            if (ok) {
                TakeDocument(d);
                if (rtf) {
                    shown_ = key;
                    shown_.doc = d;
                }
            } else {
                delete d;
                ClearView();
                doc_.Prompter().Message(MessageText(UiMsg::PageLoadError));
            }
        } else {
            // In insert mode the text goes into the current document at its caret; nothing new is
            // created.
            QTextCursor c = textCursor();
            if (rtf)
                ok = tq::InsertRtf(text, c);
            else
                tq::InsertPlainText(text, c);
            setTextCursor(c);
        }
    }
    if (show) {
        if (ok) {
            auto it = selections_.find(ident);
            if (it != selections_.end()) {
                // characterCount includes the final paragraph separator, so the last valid
                // position is count - 1. For example, a stored selection (5, 900) in a document
                // with count 101 is restored as (5, 100).
                const int end = std::max(0, document()->characterCount() - 1);
                QTextCursor c(document());
                c.setPosition(std::clamp(it->second.first, 0, end));
                c.setPosition(std::clamp(it->second.second, 0, end), QTextCursor::KeepAnchor);
                setTextCursor(c);
            } else {
                moveCursor(QTextCursor::Start);
            }
        }
        // The page-colour extension item takes precedence. Failing that, a legacy trailer colour
        // is converted and written back as an extension item, so the next load finds it there.
        // With neither, background_ stays invalid from ClearView.
        std::string_view prop;
        zt::PageColors colours;
        if (doc_.Archive().Core().GetExtItem(ident, zt::PageColors::kExtKind, prop))
            colours = zt::PageColors::Decode(prop);
        if (colours.textBackground) {
            background_ = FromRgbLow(*colours.textBackground);
        } else if (legacy) {
            const uint32_t rgb = zt::LegacyColorToRgb(*legacy);
            background_ = FromRgbLow(rgb);
            colours.SetTextBackground(rgb);
            doc_.Archive().Core().SetExtItem(ident, zt::PageColors::kExtKind, colours.Encode());
        }
        ApplyBackground();
    }
    doc_.Archive().SetModified(wasModified);
    document()->setModified(false);
    return ok;
}

// The order matters: the old page must be saved before ClearView replaces the document that holds
// its text. Editability is refreshed only after the new page is loaded. The old page is saved only
// when the document is editable and the page is not pending.
void CZettrixView::SwitchPage(int32_t oldIdent) {
    ShowStatus(MessageText(UiMsg::SavingPage));
    if (oldIdent > 0 && Editable() && !doc_.Archive().Core().Pending(oldIdent)) SavePageText(oldIdent);
    ClearView();
    ShowStatus(MessageText(UiMsg::LoadingPage));
    if (ident_ > 0) LoadPageText(ident_, LoadMode::Show);
    RefreshEditable();
    ShowStatus({});
    SelectionChanged();
}

// Read-only state, drops, ruler editing and the font boxes all follow PageEditable together.
void CZettrixView::RefreshEditable() {
    const bool writable = PageEditable();
    setReadOnly(!writable);
    setAcceptDrops(writable);
    ruler_->SetEditable(writable);
    UpdateFontBar();
}

// The colour is compared with the background currently in effect, including the palette fallback.
// The function returns early when nothing changed and nothing is to spread. When siblings or
// subtrees are asked for, ChangePageColours runs even if this page's colour stays the same.
void CZettrixView::SetPageBackground(const QColor& colour, bool siblings, bool subtrees) {
    CZTPageNode* page = doc_.Tree().FindPage(ident_);
    if (!page || !Editable()) return;
    const bool changed = colour != (background_.isValid() ? background_ : QApplication::palette().color(QPalette::Base));
    if (changed) {
        background_ = colour;
        ApplyBackground();
        document()->setModified(true);
    }
    if (!changed && !siblings && !subtrees) return;
    const uint32_t rgb = ToRgbLow(colour);
    ChangePageColours(doc_, page, siblings, subtrees, [rgb](zt::PageColors& c) { c.SetTextBackground(rgb); });
}

void CZettrixView::ChoosePageBackground() {
    if (!PageEditable()) return;
    CZTBackgroundDialog dlg(background_.isValid() ? background_ : QApplication::palette().color(QPalette::Base), this);
    if (dlg.exec() != QDialog::Accepted) return;
    SetPageBackground(dlg.Colour(), dlg.siblings->isChecked(), dlg.subtrees->isChecked());
}

// ---- layout

int CZettrixView::TextWidthTwips() const { return std::max(720, pageWidth_ - margins_[0] - margins_[2]); }

// Mode 0 is no wrap, 1 wraps at the window, and anything else becomes 2, a fixed width: kInsetLeft
// plus the rounded conversion of TextWidthTwips. For example, a 12240-twip page with 1440-twip
// left and right margins wraps at 9360 twips. The width never drops below 720 twips.
void CZettrixView::SetWordWrap(int mode) {
    wrap_ = mode >= 0 && mode <= 2 ? mode : 2;
    switch (wrap_) {
    case 0: setLineWrapMode(QTextEdit::NoWrap); break;
    case 1: setLineWrapMode(QTextEdit::WidgetWidth); break;
    default:
        setLineWrapMode(QTextEdit::FixedPixelWidth);
        setLineWrapColumnOrWidth(kInsetLeft + int(tq::TwipsToUnits(TextWidthTwips()) + 0.5));
        break;
    }
    ruler_->SetTextWidth(TextWidthTwips());
}

// Only the left and right margins affect the wrap width, but the wrap is reapplied for every
// change. Top and bottom are only stored for WriteBack.
void CZettrixView::SetMargins(int left, int top, int right, int bottom) {
    margins_[0] = left;
    margins_[1] = top;
    margins_[2] = right;
    margins_[3] = bottom;
    SetWordWrap(wrap_);
}

// A width of zero or below is ignored, but the wrap is reapplied anyway.
void CZettrixView::SetPrinterPageWidth(int twips) {
    if (twips > 0) pageWidth_ = twips;
    SetWordWrap(wrap_);
}

void CZettrixView::SetRulerUnit(int unit) {
    rulerUnit_ = unit == 0 ? 0 : 1;
    ruler_->SetUnit(rulerUnit_);
}

// The top viewport margin reserves the ruler's height, so the text starts below the ruler. The
// ruler sits inside the frame border, full width.
void CZettrixView::SetRulerVisible(bool visible) {
    rulerVisible_ = visible;
    ruler_->setVisible(visible);
    setViewportMargins(0, visible ? CZTRulerBar::kHeight : 0, 0, 0);
    ruler_->setGeometry(frameWidth(), frameWidth(), width() - 2 * frameWidth(), CZTRulerBar::kHeight);
}

// Scanning starts at the block under the viewport's top-left corner. Blocks ending above the
// visible area are skipped, and the loop stops at the first block starting below it. The font and
// colour come from the block's first character; the pen falls back to the palette's text colour
// when that character sets none.
void CZettrixView::paintEvent(QPaintEvent* e) {
    QTextEdit::paintEvent(e);
    // Paragraphs with a bullet: the bullet stands left of the first line.
    QPainter p(viewport());
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF visible = QRectF(viewport()->rect()).translated(scroll);
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextBlock b = cursorForPosition(QPoint(0, 0)).block(); b.isValid(); b = b.next()) {
        if (!tq::HasBullet(b)) continue;
        const QRectF r = layout->blockBoundingRect(b);
        if (r.bottom() < visible.top()) continue;
        if (r.top() > visible.bottom()) break;
        const QTextLayout* tl = b.layout();
        if (!tl || tl->lineCount() == 0) continue;
        const QTextLine line = tl->lineAt(0);
        QTextCursor c(b);
        c.movePosition(QTextCursor::NextCharacter);
        QFont f = c.charFormat().font();
        p.setFont(f);
        p.setPen(c.charFormat().hasProperty(QTextFormat::ForegroundBrush) ? c.charFormat().foreground().color()
                                                                           : palette().color(QPalette::Text));
        const QString bullet = QString(QChar(0x2022));
        const qreal w = QFontMetricsF(f).horizontalAdvance(bullet);
        // The bullet ends 3 px left of where the first line starts and sits on its baseline.
        // Subtracting the scroll offset turns document coordinates into viewport coordinates.
        const QPointF at = r.topLeft() + QPointF(line.x() - w - 3, line.y() + line.ascent()) - scroll;
        p.drawText(at, bullet);
    }
}

// The ruler is resized with the view so it keeps spanning the width inside the frame.
void CZettrixView::resizeEvent(QResizeEvent* e) {
    QTextEdit::resizeEvent(e);
    ruler_->setGeometry(frameWidth(), frameWidth(), width() - 2 * frameWidth(), CZTRulerBar::kHeight);
}

void CZettrixView::SetIndentStep(int twips) { defaults_.indentStep = twips > 0 ? twips : 720; }

// Only the defaults, wrap mode, margins and ruler unit are written back into the preferences.
void CZettrixView::WriteBack(CZTPreferences& prefs) const {
    prefs.defaultFont = defaults_.face;
    prefs.defaultFontSize = defaults_.sizeTwips;
    prefs.indent = defaults_.indentStep;
    prefs.wordWrap = wrap_;
    prefs.marginLeft = margins_[0];
    prefs.marginTop = margins_[1];
    prefs.marginRight = margins_[2];
    prefs.marginBot = margins_[3];
    prefs.rulerUnit = rulerUnit_;
}

// ---- selection followers

void CZettrixView::SelectionChanged() {
    UpdateRuler();
    UpdateStatusPanes();
}

// Nothing is done while the ruler is hidden. The tab positions are converted from layout units to
// twips, and the ruler origin follows the horizontal scroll.
void CZettrixView::UpdateRuler() {
    if (!ruler_->isVisible()) return;
    const QTextBlockFormat bf = textCursor().blockFormat();
    const tq::ParaIndents p = tq::GetIndents(bf);
    CZTRulerBar::State s;
    s.start = p.start;
    s.offset = p.offset;
    s.right = p.right;
    for (const QTextOption::Tab& t : bf.tabPositions()) s.tabs.push_back(tq::UnitsToTwips(t.position));
    ruler_->SetState(s);
    ruler_->SetOrigin(kInsetLeft - horizontalScrollBar()->value());
    ruler_->SetEditable(PageEditable());
}

// The line number counts from 1 and the column from 0: a caret before the third character of the
// second paragraph shows (2,2). The pane is empty when no page is shown.
void CZettrixView::UpdateStatusPanes() {
    if (caretPane_) {
        const QTextCursor c = textCursor();
        const QTextBlock b = c.block();
        caretPane_->setText(ident_ > 0 ? QStringLiteral("(%1,%2)").arg(b.blockNumber() + 1).arg(c.positionInBlock())
                                       : QString());
    }
    if (overwritePane_) overwritePane_->setText(overwriteMode() ? QStringLiteral("ÜB") : QString());
}

void CZettrixView::AttachStatusPanes(QLabel* caret, QLabel* overwrite) {
    caretPane_ = caret;
    overwritePane_ = overwrite;
    UpdateStatusPanes();
}

// The font boxes act on activated, which fires only on a user choice, so programmatic updates in
// UpdateFontBar do not reformat text. Focus returns to the text afterwards either way.
void CZettrixView::AttachFontBar(QComboBox* faces, QComboBox* sizes) {
    faces_ = faces;
    sizes_ = sizes;
    if (faces_) {
        connect(faces_, &QComboBox::activated, this, [this](int index) {
            const QString face = faces_->itemText(index);
            // Charset 2 is passed for a face whose writing systems include Symbol; otherwise 0 is
            // passed.
            const int charset = QFontDatabase::writingSystems(face).contains(QFontDatabase::Symbol) ? 2 : 0;
            if (PageEditable()) {
                QTextCursor c = textCursor();
                SetFontFace(c, face, charset);
                setTextCursor(c);
            }
            setFocus();
        });
    }
    if (sizes_) {
        connect(sizes_, &QComboBox::activated, this, [this](int index) {
            // A size entry that is not a number parses as 0 and is ignored.
            const int points = sizes_->itemText(index).toInt();
            if (PageEditable() && points > 0) {
                QTextCursor c = textCursor();
                SetFontSize(c, points);
                setTextCursor(c);
            }
            setFocus();
        });
    }
    UpdateFontBar();
}

// The boxes are enabled only while the page is editable and the view is active. Their content is
// not updated while a box's list is open, so the list does not change under the user.
void CZettrixView::UpdateFontBar() {
    const bool on = PageEditable() && active_;
    for (QComboBox* box : {faces_, sizes_})
        if (box) box->setEnabled(on);
    if (ident_ <= 0) return;
    const SelectionFont sf = GetSelectionFont(textCursor());
    if (faces_ && !faces_->view()->isVisible()) ShowFaceInBox(sf.face);
    if (sizes_ && !sizes_->view()->isVisible()) {
        // A mixed size (-1) or a size missing from the list gives index -1, which blanks a
        // non-editable box. An editable box keeps its index and shows the size, or nothing, as
        // edit text.
        const int i = sf.points > 0 ? sizes_->findText(QString::number(sf.points)) : -1;
        if (i >= 0 || !sizes_->isEditable())
            sizes_->setCurrentIndex(i);
        if (sizes_->isEditable()) sizes_->setEditText(sf.points > 0 ? QString::number(sf.points) : QString());
    }
}

// A face that is not installed is still named in the box, as word processors
// do: one extra first entry holds it while it is the selection's face (the
// text draws with the fallback font meanwhile).
void CZettrixView::ShowFaceInBox(const QString& face) {
    // kMissingRole marks the extra first entry for a face that is not installed. Example: with
    // such an entry present, showing an installed face found at index 5 removes entry 0, so that
    // face is then selected at index 4.
    constexpr int kMissingRole = Qt::UserRole + 1;
    const bool hasMissing = faces_->count() > 0 && faces_->itemData(0, kMissingRole).toBool();
    int i = face.isEmpty() ? -1 : faces_->findText(face);
    if (hasMissing && i == 0) {
        faces_->setCurrentIndex(0);
        return;
    }
    // Signals are blocked while entries are removed and inserted, so no index-change signal fires
    // in between.
    const QSignalBlocker block(faces_);
    if (hasMissing) {
        faces_->removeItem(0);
        if (i > 0) --i;
    }
    if (i < 0 && !face.isEmpty()) {
        faces_->insertItem(0, face);
        faces_->setItemData(0, true, kMissingRole);
        faces_->setItemData(0, QStringLiteral("Diese Schrift ist nicht installiert; angezeigt wird eine Ersatzschrift."),
                            Qt::ToolTipRole);
        QFont italic = faces_->font();
        italic.setItalic(true);
        faces_->setItemData(0, italic, Qt::FontRole);
        i = 0;
    }
    faces_->setCurrentIndex(i);
}

// Only a real change of state refreshes the font bar.
void CZettrixView::SetActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    UpdateFontBar();
}

void CZettrixView::focusInEvent(QFocusEvent* e) {
    QTextEdit::focusInEvent(e);
    SetActive(true);
}

// ---- commands

bool CZettrixView::Handles(int id) const {
    // Clipboard, undo and select-all count as handled only while the view is active. All other
    // listed ids are always claimed.
    switch (id) {
    case ID_CHAR_BOLD:
    case ID_CHAR_ITALIC:
    case ID_CHAR_UNDERLINE:
    case ID_CHAR_STRIKEOUT:
    case ID_CHAR_SUPERSCRIPT:
    case ID_CHAR_SUBSCRIPT:
    case ID_PARA_LEFT:
    case ID_PARA_CENTER:
    case ID_PARA_RIGHT:
    case ID_BULLET:
    case ID_INDENT_MORE:
    case ID_INDENT_LESS:
    case ID_TEXT_COLOUR:
    case ID_TEXT_COLOUR_OFF:
    case ID_TEXT_BACKGROUND:
    case ID_TEXT_BACKGROUND_OFF:
    case ID_UPPER_CASE:
    case ID_LOWER_CASE:
    case ID_INSERT_DATETIME:
    case ID_FONT_TAKE_DEFAULT:
    case ID_FONT_USE_DEFAULT:
    case ID_WRAP_PRINTER:
    case ID_WRAP_WINDOW:
    case ID_WRAP_NONE:
    case ID_IMPORT_TEXT:
    case ID_IMPORT_PICTURES:
    case ID_INSERT_TABLE:
    case ID_TABLE_INSERT_ROW:
    case ID_TABLE_INSERT_COLUMN:
    case ID_TABLE_DELETE_ROW:
    case ID_TABLE_DELETE_COLUMN:
    case ID_FOLLOW_LINK:
    case ID_PAGE_BACKGROUND:
        return true;
    case ID_EDIT_UNDO:
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_EDIT_PASTE:
    case ID_EDIT_SELECT_ALL:
        return active_;
    case ID_COPY_MARKDOWN:
        return true;
    default:
        return false;
    }
}

// The cached state is reused while the document, its revision, the anchor, the position and the
// character format are all unchanged. Recomputing it runs every selection query again.
const CZettrixView::SelectionState& CZettrixView::State() const {
    const QTextCursor c = textCursor();
    const int revision = document()->revision();
    SelectionState& st = state_;
    if (st.valid && st.document == document() && st.revision == revision && st.anchor == c.anchor() &&
        st.position == c.position() && st.format == c.charFormat())
        return st;
    st.valid = true;
    st.document = document();
    st.revision = revision;
    st.anchor = c.anchor();
    st.position = c.position();
    st.format = c.charFormat();
    st.bold = HasEffectUniformly(c, CharEffect::Bold);
    st.italic = HasEffectUniformly(c, CharEffect::Italic);
    st.underline = HasEffectUniformly(c, CharEffect::Underline);
    st.strikeOut = HasEffectUniformly(c, CharEffect::StrikeOut);
    st.superscript = IsSuperscript(c);
    st.subscript = IsSubscript(c);
    st.colour = HasExplicitColour(c);
    st.background = HasExplicitBackground(c);
    st.startIndent = UniformStartIndent(c);
    return st;
}

// The wrap commands are enabled even without a page, and only they report a check state there. All
// other commands need a shown page and an active view. Copy, select-all, follow-link and
// take-default need no editability; everything after the editability check needs Editable, and the
// page background also needs PageEditable.
bool CZettrixView::IsEnabled(int id, bool* checked) const {
    if (checked) *checked = false;
    switch (id) {
    case ID_WRAP_PRINTER:
    case ID_WRAP_WINDOW:
    case ID_WRAP_NONE:
        if (checked) *checked = wrap_ == (id == ID_WRAP_PRINTER ? 2 : id == ID_WRAP_WINDOW ? 1 : 0);
        return true;
    default: break;
    }
    if (ident_ <= 0 || !active_) return false;
    const QTextCursor c = textCursor();
    const bool edit = Editable();
    switch (id) {
    case ID_EDIT_COPY:
    case ID_COPY_MARKDOWN: return c.hasSelection();
    case ID_EDIT_SELECT_ALL: return true;
    case ID_FOLLOW_LINK: return tq::IsFollowable(LinkTextAtCaret());
    case ID_FONT_TAKE_DEFAULT: return true;
    default: break;
    }
    if (!edit) return false;
    if (id == ID_PAGE_BACKGROUND) return PageEditable();
    const SelectionState& st = State();
    switch (id) {
    case ID_CHAR_BOLD:
        if (checked) *checked = st.bold;
        return true;
    case ID_CHAR_ITALIC:
        if (checked) *checked = st.italic;
        return true;
    case ID_CHAR_UNDERLINE:
        if (checked) *checked = st.underline;
        return true;
    case ID_CHAR_STRIKEOUT:
        if (checked) *checked = st.strikeOut;
        return true;
    case ID_CHAR_SUPERSCRIPT:
        if (checked) *checked = st.superscript;
        return true;
    case ID_CHAR_SUBSCRIPT:
        if (checked) *checked = st.subscript;
        return true;
    case ID_PARA_LEFT:
    case ID_PARA_CENTER:
    case ID_PARA_RIGHT: {
        // Left counts as checked for any alignment that is neither centred nor right, such as
        // justified or unset.
        const Qt::Alignment a = c.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (checked)
            *checked = id == ID_PARA_CENTER ? a == Qt::AlignHCenter
                       : id == ID_PARA_RIGHT ? a == Qt::AlignRight
                                              : (a != Qt::AlignHCenter && a != Qt::AlignRight);
        return true;
    }
    case ID_BULLET:
        if (checked) *checked = tq::HasBullet(c.block());
        return true;
    case ID_INDENT_MORE: return true;
    case ID_INDENT_LESS: {
        // Indent-less is enabled only when every selected paragraph shares one start indent above
        // 0; a mixed selection disables it.
        return st.startIndent && *st.startIndent > 0;
    }
    case ID_TEXT_COLOUR:
        if (checked) *checked = st.colour;
        return true;
    case ID_TEXT_COLOUR_OFF: return st.colour;
    case ID_TEXT_BACKGROUND:
        if (checked) *checked = st.background;
        return true;
    case ID_TEXT_BACKGROUND_OFF: return st.background;
    case ID_UPPER_CASE:
    case ID_LOWER_CASE: return c.hasSelection();
    case ID_INSERT_DATETIME:
    case ID_FONT_USE_DEFAULT:
    case ID_IMPORT_TEXT:
    case ID_IMPORT_PICTURES: return true;
    // Inserting a table is allowed outside a table, or inside one where a row could be inserted.
    case ID_INSERT_TABLE: return !InTable(c) || CanEditTable(c, TableEdit::InsertRow);
    case ID_TABLE_INSERT_ROW: return CanEditTable(c, TableEdit::InsertRow);
    case ID_TABLE_INSERT_COLUMN: return CanEditTable(c, TableEdit::InsertColumn);
    case ID_TABLE_DELETE_ROW: return CanEditTable(c, TableEdit::DeleteRow);
    case ID_TABLE_DELETE_COLUMN: return CanEditTable(c, TableEdit::DeleteColumn);
    case ID_EDIT_UNDO: return document()->isUndoAvailable();
    case ID_EDIT_CUT: return c.hasSelection();
    case ID_EDIT_PASTE: return canPaste();
    default: return false;
    }
}

// The command runs on a copy of the caret, which is then written back. With no selection, the
// caret's format becomes the insertion format, so a toggle on an empty selection applies to the
// next typed text. The ruler and status panes then follow.
template <class F> void CZettrixView::Edit(F&& f) {
    QTextCursor c = textCursor();
    f(c);
    setTextCursor(c);
    if (!c.hasSelection()) setCurrentCharFormat(c.charFormat());
    SelectionChanged();
}

// Enablement is checked again here, so a disabled command does nothing even when invoked directly.
// The font bar is refreshed after every command.
void CZettrixView::Execute(int id) {
    if (!IsEnabled(id)) return;
    const int step = defaults_.indentStep;
    switch (id) {
    case ID_FOLLOW_LINK: emit linkActivated(LinkTextAtCaret()); break;
    case ID_PAGE_BACKGROUND: ChoosePageBackground(); break;
    case ID_CHAR_BOLD: Edit([](QTextCursor& c) { ToggleCharEffect(c, CharEffect::Bold); }); break;
    case ID_CHAR_ITALIC: Edit([](QTextCursor& c) { ToggleCharEffect(c, CharEffect::Italic); }); break;
    case ID_CHAR_UNDERLINE: Edit([](QTextCursor& c) { ToggleCharEffect(c, CharEffect::Underline); }); break;
    case ID_CHAR_STRIKEOUT: Edit([](QTextCursor& c) { ToggleCharEffect(c, CharEffect::StrikeOut); }); break;
    case ID_CHAR_SUPERSCRIPT:
        Edit([this](QTextCursor& c) { ToggleSuperscript(c, defaults_.sizeTwips); });
        break;
    case ID_CHAR_SUBSCRIPT: Edit([this](QTextCursor& c) { ToggleSubscript(c, defaults_.sizeTwips); }); break;
    case ID_PARA_LEFT: Edit([](QTextCursor& c) { SetAlignment(c, Qt::AlignLeft); }); break;
    case ID_PARA_CENTER: Edit([](QTextCursor& c) { SetAlignment(c, Qt::AlignHCenter); }); break;
    case ID_PARA_RIGHT: Edit([](QTextCursor& c) { SetAlignment(c, Qt::AlignRight); }); break;
    case ID_BULLET: Edit([step](QTextCursor& c) { ToggleBullets(c, step); }); break;
    case ID_INDENT_MORE: Edit([step](QTextCursor& c) { IndentMore(c, step); }); break;
    case ID_INDENT_LESS: Edit([step](QTextCursor& c) { IndentLess(c, step); }); break;
    case ID_TEXT_COLOUR: ChooseColour(false); break;
    case ID_TEXT_BACKGROUND: ChooseColour(true); break;
    case ID_TEXT_COLOUR_OFF: Edit([](QTextCursor& c) { SetTextColour(c, std::nullopt); }); break;
    case ID_TEXT_BACKGROUND_OFF: Edit([](QTextCursor& c) { SetTextBackground(c, std::nullopt); }); break;
    case ID_UPPER_CASE: Edit([](QTextCursor& c) { ConvertCase(c, true); }); break;
    case ID_LOWER_CASE: Edit([](QTextCursor& c) { ConvertCase(c, false); }); break;
    case ID_INSERT_DATETIME: InsertDateTime(QDateTime::currentDateTime(), QLocale()); break;
    case ID_FONT_TAKE_DEFAULT:
        // Kept pages were read with the old default font.
        if (TakeDefaultFont(textCursor(), defaults_)) ForgetRecent(0);
        break;
    case ID_FONT_USE_DEFAULT: Edit([this](QTextCursor& c) { UseDefaultFont(c, defaults_); }); break;
    case ID_WRAP_PRINTER: SetWordWrap(2); break;
    case ID_WRAP_WINDOW: SetWordWrap(1); break;
    case ID_WRAP_NONE: SetWordWrap(0); break;
    case ID_IMPORT_TEXT: ImportTextFiles(); break;
    case ID_IMPORT_PICTURES: ImportPictureFiles(); break;
    case ID_INSERT_TABLE: {
        CZTInsertTableDialog dialog(lastTable_, this);
        if (dialog.exec() != QDialog::Accepted) break;
        lastTable_ = dialog.Shape();
        Edit([this](QTextCursor& c) { InsertTable(c, lastTable_); });
        break;
    }
    case ID_TABLE_INSERT_ROW: Edit([](QTextCursor& c) { EditTable(c, TableEdit::InsertRow); }); break;
    case ID_TABLE_INSERT_COLUMN: Edit([](QTextCursor& c) { EditTable(c, TableEdit::InsertColumn); }); break;
    case ID_TABLE_DELETE_ROW: Edit([](QTextCursor& c) { EditTable(c, TableEdit::DeleteRow); }); break;
    case ID_TABLE_DELETE_COLUMN: Edit([](QTextCursor& c) { EditTable(c, TableEdit::DeleteColumn); }); break;
    case ID_EDIT_UNDO: undo(); break;
    case ID_EDIT_CUT: cut(); break;
    case ID_EDIT_COPY: copy(); break;
    case ID_COPY_MARKDOWN: CopyAsMarkdown(); break;
    case ID_EDIT_PASTE: Paste(); break;
    case ID_EDIT_SELECT_ALL: selectAll(); break;
    default: break;
    }
    UpdateFontBar();
}

// The dialog starts from the colour of the first format in the selection, or from the palette's
// base or text colour when that format has no valid one. Cancelling returns an invalid colour and
// changes nothing.
void CZettrixView::ChooseColour(bool background) {
    const auto formats = SelectionCharFormats(textCursor());
    QColor current = background ? formats.front().background().color() : formats.front().foreground().color();
    if (!current.isValid()) current = background ? palette().color(QPalette::Base) : palette().color(QPalette::Text);
    const QColor c = QColorDialog::getColor(current, this, background ? QStringLiteral("Texthintergrundfarbe")
                                                                      : QStringLiteral("Textfarbe"));
    if (!c.isValid()) return;
    Edit([&](QTextCursor& cur) {
        if (background)
            SetTextBackground(cur, c);
        else
            SetTextColour(cur, c);
    });
}

// The default is applied to the selection, and the insertion format is set too, so text typed next
// is default as well.
void CZettrixView::ApplyDefaultFormat() {
    Edit([this](QTextCursor& c) { zt::ui::ApplyDefaultFormat(c, defaults_); });
    setCurrentCharFormat(DefaultCharFormat(defaults_));
}

// The result is the long date and the short time, joined by ", " and cut to 199 characters.
QString CZettrixView::DateTimeText(const QDateTime& when, const QLocale& locale) {
    QString s = locale.toString(when.date(), QLocale::LongFormat) + QStringLiteral(", ") +
                locale.toString(when.time(), QLocale::ShortFormat);
    return s.left(199);
}

void CZettrixView::InsertDateTime(const QDateTime& when, const QLocale& locale) {
    // The text is inserted at the caret, replacing any selected text.
    textCursor().insertText(DateTimeText(when, locale));
}

// ---- pictures, text files, clipboard

bool CZettrixView::InsertPictureFile(const QString& path, std::string* error) {
    // An unreadable, oversized or empty file fails with the same error text.
    QByteArray bytes;
    if (!ReadFileCapped(path, bytes) || bytes.isEmpty()) {
        if (error) *error = "unreadable file";
        return false;
    }
    return InsertPictureBytes(bytes, error);
}

// The selection is cleared after insertion so the caret ends with no selection.
bool CZettrixView::InsertPictureBytes(const QByteArray& bytes, std::string* error) {
    QTextCursor c = textCursor();
    if (!tq::InsertPicture(c, bytes, error)) return false;
    c.clearSelection();
    setTextCursor(c);
    return true;
}

// Refused in read-only mode; a successful insertion saves the page at once.
bool CZettrixView::InsertPicture(const QByteArray& bytes, std::string* error) {
    if (isReadOnly() || !InsertPictureBytes(bytes, error)) return false;
    SavePageText(ident_);
    return true;
}

// The text goes in by one of three paths: parsed RTF, UTF-8 text, or bytes handed to
// InsertPlainText. UTF-8 line ends are normalised, so "a\r\nb\rc" becomes "a\nb\nc". When the
// caret has no selection afterwards, ApplyDefaultFormat changes only the format for what is typed
// next.
bool CZettrixView::InsertTextAtCaret(const std::string& bytes, bool isRtf) {
    QTextCursor c = textCursor();
    if (isRtf) {
        if (!tq::InsertRtf(bytes, c)) return false;
    } else if (zt::IsUtf8(bytes)) {
        // Text files of this system are UTF-8; older ones are Windows-1252.
        QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        c.insertText(text);
    } else {
        tq::InsertPlainText(bytes, c);
    }
    setTextCursor(c);
    ApplyDefaultFormat();
    return true;
}

// Like InsertPicture: refused in read-only mode, and the page is saved after a successful
// insertion.
bool CZettrixView::InsertText(const std::string& bytes, bool isRtf) {
    if (isReadOnly() || !InsertTextAtCaret(bytes, isRtf)) return false;
    SavePageText(ident_);
    return true;
}

// Declining the binary-file question returns true with no error, so the caller reports nothing for
// a skipped file. Text whose kind is Rtf is parsed as RTF; any other kind is inserted as text.
bool CZettrixView::InsertTextFile(const QString& path, int chosenFormat, std::string* error) {
    zt::TextFileOptions options;
    options.chosenFormat = chosenFormat;
    options.status = &doc_.Prompter();
    std::string bytes, why;
    if (!zt::ReadTextForPage(path.toStdString(), bytes, why, options)) {
        if (error) *error = why;
        return false;
    }
    const zt::FileKind kind = zt::LooksBinary(bytes);
    if (kind == zt::FileKind::Binary &&
        !doc_.Prompter().AskOkCancel(FormatMessage(UiMsg::FileLooksBinary, {path.toStdString()})))
        return true; // skipped
    if (!InsertTextAtCaret(bytes, kind == zt::FileKind::Rtf)) {
        if (error) *error = FormatMessage(UiMsg::TextFileReadFailed, {path.toStdString()});
        return false;
    }
    return true;
}

// The chooseTextFiles hook, when set, replaces the file dialog. The chosen filter selects the
// format, and a negative result falls back to kFormatText. Each failed file is reported on its
// own, and the import continues with the rest.
void CZettrixView::ImportTextFiles() {
    const QString filter = QString::fromStdString(zt::BuildQtFilter(false));
    QString chosenFilter;
    const QStringList files =
        chooseTextFiles ? chooseTextFiles(filter, chosenFilter)
                        : QFileDialog::getOpenFileNames(this, QStringLiteral("Text importieren"), QString(), filter,
                                                        &chosenFilter);
    if (files.isEmpty()) return;
    const int format = zt::FormatOfFilter(zt::FilterPosition(chosenFilter.toStdString(), false), false);
    ShowStatus(MessageText(UiMsg::ImportingText));
    for (const QString& f : files) {
        std::string error;
        if (!InsertTextFile(f, format < 0 ? zt::kFormatText : format, &error))
            doc_.Prompter().Message(error.empty() ? FormatMessage(UiMsg::TextFileReadFailed, {f.toStdString()}) : error);
    }
    ShowStatus({});
}

// Every file is tried as a picture. Each failure is reported with the file name, and the import
// continues with the rest.
void CZettrixView::ImportPictureFiles() {
    const QStringList files =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Bilder importieren"), QString(),
                                      QStringLiteral("Alle Dateien (*)"));
    if (files.isEmpty()) return;
    ShowStatus(MessageText(UiMsg::ImportingPictures));
    for (const QString& f : files) {
        std::string error;
        if (!InsertPictureFile(f, &error))
            doc_.Prompter().Message(PictureFailureText(QFileInfo(f).fileName().toStdString(), error),
                                    Prompter::Icon::Error);
    }
    ShowStatus({});
}

bool CZettrixView::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasImage() || source->hasFormat(QString::fromLatin1(kRtfMime)) || source->hasUrls() ||
           QTextEdit::canInsertFromMimeData(source);
}

// The start of the selection is taken before insertion. Once InsertMime has moved the caret, the
// range from that start to the caret is passed to FixTableWidths.
void CZettrixView::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly()) return;
    const int from = std::min(textCursor().anchor(), textCursor().position());
    InsertMime(source);
    // A table that came without column widths (from a browser) keeps the
    // widths it is shown with now, through save and reload.
    FixTableWidths(*document(), from, textCursor().position());
}

// The formats are tried in a fixed order: RTF, image (encoded as PNG), HTML converted to page RTF,
// local image files, plain text, and finally Qt's own handling. Each failing step falls through to
// the next.
void CZettrixView::InsertMime(const QMimeData* source) {
    QTextCursor c = textCursor();
    if (source->hasFormat(QString::fromLatin1(kRtfMime))) {
        const QByteArray rtf = source->data(QString::fromLatin1(kRtfMime));
        if (tq::InsertRtf(std::string_view(rtf.constData(), size_t(rtf.size())), c)) {
            setTextCursor(c);
            return;
        }
    }
    if (source->hasImage()) {
        const QImage img = qvariant_cast<QImage>(source->imageData());
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        if (!img.isNull() && img.save(&buf, "PNG") && tq::InsertPicture(c, png)) {
            setTextCursor(c);
            return;
        }
    }
    if (source->hasHtml()) {
        // HTML from a browser takes the path of imported web pages: its
        // formatting, lists, tables and links, pictures given as data.
        zt::HtmlImportOptions options;
        const QByteArray html = source->html().toUtf8();
        auto rtf = zt::HtmlToPageRtf(std::string_view(html.constData(), size_t(html.size())), options);
        if (rtf && tq::InsertRtf(*rtf, c)) {
            setTextCursor(c);
            return;
        }
    }
    if (source->hasUrls()) {
        bool any = false;
        // Only local files whose format QImageReader recognises are inserted. If none succeeds,
        // the data falls through to its text form.
        for (const QUrl& u : source->urls()) {
            if (!u.isLocalFile()) continue;
            const QString path = u.toLocalFile();
            if (!QImageReader::imageFormat(path).isEmpty()) {
                any |= InsertPictureFile(path);
            }
        }
        if (any) return;
    }
    if (source->hasText()) {
        // The text is converted from UTF-8 to Windows-1252 bytes before InsertPlainText, the same
        // path non-UTF-8 file text takes in InsertTextAtCaret.
        const std::string text = zt::Utf8ToCp1252(source->text().toStdString());
        tq::InsertPlainText(text, c);
        setTextCursor(c);
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

// RTF of the selection is added alongside Qt's own formats whenever the writer produces any.
QMimeData* CZettrixView::createMimeDataFromSelection() const {
    QMimeData* m = QTextEdit::createMimeDataFromSelection();
    const QTextDocumentFragment frag = textCursor().selection();
    const std::string rtf = tq::WriteRtf(frag);
    if (!rtf.empty()) m->setData(QString::fromLatin1(kRtfMime), QByteArray(rtf.data(), qsizetype(rtf.size())));
    return m;
}

// Returns an empty string when RTF writing or conversion fails, or when the selection yields
// nothing; CopyAsMarkdown then leaves the clipboard untouched.
std::string CZettrixView::SelectionAsMarkdown() const {
    std::string markdown;
    const std::string rtf = tq::WriteRtf(textCursor().selection());
    if (rtf.empty() || !RtfToMarkdownText(rtf, markdown)) return {};
    return markdown;
}

void CZettrixView::CopyAsMarkdown() {
    const std::string markdown = SelectionAsMarkdown();
    if (!markdown.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(markdown));
}

// The pasted content keeps its own formats. The format from before the paste is set on the caret
// afterwards, so text typed next continues in that format.
void CZettrixView::Paste() {
    const QTextCharFormat before = textCursor().charFormat();
    paste();
    QTextCursor c = textCursor();
    c.setCharFormat(before);
    setTextCursor(c);
    setCurrentCharFormat(before);
}

// ---- tab dialog

void CZettrixView::OpenTabDialog() {
    if (!PageEditable()) return;
    // Paragraphs with differing tab stops open the dialog with no stops. SetTabStops then sorts
    // and filters whatever the dialog returns.
    const auto tabs = UniformTabStops(textCursor());
    CZTTabDialog dlg(tabs ? *tabs : std::vector<int>{}, rulerUnit_, this);
    if (dlg.exec() != QDialog::Accepted) return;
    Edit([&](QTextCursor& c) { SetTabStops(c, dlg.Positions()); });
}

// ---- mouse, keys, context menu

void CZettrixView::keyPressEvent(QKeyEvent* e) {
    // The paste shortcut goes through Paste, so keyboard pastes get the same format handling as
    // the menu. A plain Insert key toggles overwrite mode and updates the pane.
    if (e->matches(QKeySequence::Paste)) {
        if (!isReadOnly()) Paste();
        return;
    }
    if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier) {
        setOverwriteMode(!overwriteMode());
        UpdateStatusPanes();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

// The press position is kept so that mouseReleaseEvent can tell a click from a drag.
void CZettrixView::mousePressEvent(QMouseEvent* e) {
    pressedAt_ = e->position().toPoint();
    QTextEdit::mousePressEvent(e);
}

// Without the left button held, only the pointer shape is updated. anchorAt takes viewport
// coordinates, while the marker takes document coordinates, hence the added scroll offset.
void CZettrixView::mouseMoveEvent(QMouseEvent* e) {
    QTextEdit::mouseMoveEvent(e);
    if (!(e->buttons() & Qt::LeftButton)) {
        // The pointer shows a hand over a link.
        const QPointF at = e->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const bool overLink = !anchorAt(e->position().toPoint()).isEmpty() ||
                              (marker_ && !marker_->LinkAtPoint(at).isEmpty());
        viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    }
    if (!autoWord_ || !(e->buttons() & Qt::LeftButton)) return;
    QTextCursor c = textCursor();
    // A drag is widened only when the selection contains a space. Example: dragging from inside
    // "alpha" to inside "gamma" in "alpha beta gamma" selects all three whole words, anchored at
    // the start of "alpha"; a backward drag widens the other way.
    if (!c.hasSelection() || !c.selectedText().contains(QLatin1Char(' '))) return;
    // A selection across words takes whole words.
    const int a = c.anchor(), p = c.position();
    QTextCursor s(document()), t(document());
    s.setPosition(a);
    t.setPosition(p);
    if (p > a) {
        s.movePosition(QTextCursor::StartOfWord);
        t.movePosition(QTextCursor::EndOfWord);
    } else {
        s.movePosition(QTextCursor::EndOfWord);
        t.movePosition(QTextCursor::StartOfWord);
    }
    c.setPosition(s.position());
    c.setPosition(t.position(), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

// The runCommand and commandEnabled hooks take precedence over Execute and IsEnabled. Enabled
// states are fixed when the menu is built. ID_PAGE_PREVIEW and ID_NAV_BACK are not among the ids
// Handles accepts; without the hooks, IsEnabled returns false for them.
QMenu* CZettrixView::CreateContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("EditRclick"));
    auto run = [this](int id) {
        if (runCommand)
            runCommand(id);
        else
            Execute(id);
    };
    auto enabled = [this](int id) { return commandEnabled ? commandEnabled(id) : IsEnabled(id); };
    auto add = [&](QMenu* m, const QString& text, int id) {
        QAction* a = m->addAction(text);
        a->setData(id);
        a->setEnabled(enabled(id));
        connect(a, &QAction::triggered, this, [run, id] { run(id); });
        return a;
    };
    add(menu, QStringLiteral("Fettschrift"), ID_CHAR_BOLD);
    add(menu, QStringLiteral("Kursivschrift"), ID_CHAR_ITALIC);
    add(menu, QStringLiteral("Unterstrichen"), ID_CHAR_UNDERLINE);
    QMenu* more = menu->addMenu(QStringLiteral("Mehr..."));
    add(more, QStringLiteral("Durchgestrichen"), ID_CHAR_STRIKEOUT);
    add(more, QStringLiteral("Hochgestellt"), ID_CHAR_SUPERSCRIPT);
    add(more, QStringLiteral("Tiefgestellt"), ID_CHAR_SUBSCRIPT);
    add(more, QStringLiteral("Großbuchstaben"), ID_UPPER_CASE);
    add(more, QStringLiteral("Kleinbuchstaben"), ID_LOWER_CASE);
    add(menu, QStringLiteral("Aufzählen"), ID_BULLET);
    add(menu, QStringLiteral("Einzug vergrößern"), ID_INDENT_MORE);
    add(menu, QStringLiteral("Einzug verkleinern"), ID_INDENT_LESS);
    add(menu, QStringLiteral("Linksbündig"), ID_PARA_LEFT);
    add(menu, QStringLiteral("Zentriert"), ID_PARA_CENTER);
    add(menu, QStringLiteral("Rechtsbündig"), ID_PARA_RIGHT);
    QMenu* colour = menu->addMenu(QStringLiteral("Textfarbe"));
    add(colour, QStringLiteral("Verwenden..."), ID_TEXT_COLOUR);
    add(colour, QStringLiteral("Ausschalten"), ID_TEXT_COLOUR_OFF);
    QMenu* back = menu->addMenu(QStringLiteral("Texthintergrundfarbe"));
    add(back, QStringLiteral("Verwenden..."), ID_TEXT_BACKGROUND);
    add(back, QStringLiteral("Ausschalten"), ID_TEXT_BACKGROUND_OFF);
    add(menu, QStringLiteral("Ausschneiden"), ID_EDIT_CUT);
    add(menu, QStringLiteral("Kopieren"), ID_EDIT_COPY);
    add(menu, QStringLiteral("Als Markdown kopieren"), ID_COPY_MARKDOWN);
    add(menu, QStringLiteral("Einfügen"), ID_EDIT_PASTE);
    add(menu, QStringLiteral("Alles markieren"), ID_EDIT_SELECT_ALL);
    // The doubled ampersand shows a literal "&" instead of marking a shortcut letter.
    add(menu, QStringLiteral("Datum && Zeit einfügen"), ID_INSERT_DATETIME);
    add(menu, QStringLiteral("Seitenansicht..."), ID_PAGE_PREVIEW);
    QMenu* imp = menu->addMenu(QStringLiteral("Importieren"));
    add(imp, QStringLiteral("Text"), ID_IMPORT_TEXT);
    add(imp, QStringLiteral("Bilder"), ID_IMPORT_PICTURES);
    QMenu* table = menu->addMenu(QStringLiteral("Tabelle"));
    add(table, QStringLiteral("Tabelle einfügen..."), ID_INSERT_TABLE);
    table->addSeparator();
    add(table, QStringLiteral("Zeile einfügen"), ID_TABLE_INSERT_ROW);
    add(table, QStringLiteral("Spalte einfügen"), ID_TABLE_INSERT_COLUMN);
    add(table, QStringLiteral("Zeile löschen"), ID_TABLE_DELETE_ROW);
    add(table, QStringLiteral("Spalte löschen"), ID_TABLE_DELETE_COLUMN);
    add(menu, QStringLiteral("Link verfolgen"), ID_FOLLOW_LINK);
    add(menu, QStringLiteral("Zurück"), ID_NAV_BACK);
    add(menu, QStringLiteral("Rückgängig"), ID_EDIT_UNDO);
    return menu;
}

void CZettrixView::contextMenuEvent(QContextMenuEvent* e) {
    // The caret stays where it is; the menu opens at the pointer (or at the
    // caret for the context-menu key).
    std::unique_ptr<QMenu> menu(CreateContextMenu(this));
    // The menu is deleted when exec returns. A menu opened by keyboard appears at the bottom-left
    // of the caret rectangle.
    const QPoint at = e->reason() == QContextMenuEvent::Mouse ? e->globalPos()
                                                               : viewport()->mapToGlobal(cursorRect().bottomLeft());
    menu->exec(at);
}

// The character before the caret is checked first. If it carries no anchor and the caret is not at
// the block end, the character after is checked. Only an anchor with a non-empty href is returned;
// otherwise the text around the caret decides.
QString CZettrixView::LinkTextAtCaret() const {
    // A hyperlink field names its target; otherwise the text around the caret.
    QTextCursor c = textCursor();
    if (!c.hasSelection()) {
        QTextCharFormat f = c.charFormat();
        if (!f.isAnchor() && !c.atBlockEnd()) {
            QTextCursor n = c;
            n.movePosition(QTextCursor::NextCharacter);
            f = n.charFormat();
        }
        if (f.isAnchor() && !f.anchorHref().isEmpty()) return f.anchorHref();
    }
    return tq::LinkTextAround(c);
}

// The flag is kept even with no marker, so that TakeDocument applies it to the next document's
// marker.
void CZettrixView::SetAutoLink(bool on) {
    autoLink_ = on;
    if (marker_) marker_->SetEnabled(on);
}

// A click is a left-button release within the drag distance of the press. A click that leaves a
// selection follows nothing. Anchors take precedence over links marked by the marker.
void CZettrixView::mouseReleaseEvent(QMouseEvent* e) {
    const bool click = e->button() == Qt::LeftButton &&
                       (e->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance();
    QTextEdit::mouseReleaseEvent(e);
    if (!click || textCursor().hasSelection()) return;
    // A click on a marked link or a hyperlink field follows it.
    QString link = anchorAt(e->position().toPoint());
    if (link.isEmpty() && marker_) {
        const QPointF at = e->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        link = marker_->LinkAtPoint(at);
    }
    if (!link.isEmpty()) emit linkActivated(link);
}

} // namespace zt::ui
