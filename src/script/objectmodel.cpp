// SPDX-License-Identifier: GPL-3.0-or-later
// "ztDocument", the page handles "ZTPage" and the file handles "ZTFile".
#include "script/objectmodel.h"

#include "base/cp1252.h"
#include "core/attachedfiles.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/exchange.h"
#include "exchange/htmlexport.h"
#include "script/environment.h"
#include "script/jsutil.h"
#include "script/modelutil.h"
#include "script/scripthost.h"

#include <js/Array.h>
#include <js/Object.h>

#include <ctime>
#include <unordered_map>
#include <vector>

namespace zt::script {

namespace {

// The document object needs no slots; its state lives in the environment it reaches through the
// context.
const JSClass kDocumentClass = {"ZTDocument", 0};
// Page handles keep their ident also in a slot: the "ident" property is
// read-only and permanent, so the slot always says the same.
const JSClass kPageClass = {"ZTPage", JSCLASS_HAS_RESERVED_SLOTS(1)};
constexpr size_t kPageIdentSlot = 0;
// File handles keep their title string and their ident in the two slots below, read and written
// through the accessors at the end.
const JSClass kFileClass = {"ZTFile", JSCLASS_HAS_RESERVED_SLOTS(2)};
constexpr size_t kFileTitleSlot = 0;
constexpr size_t kFileIdentSlot = 1;

// The prototypes live in the global's reserved slots; null when there is no global or the slot
// holds no object yet, as before DefineObjectModel filled it.
JSObject* Proto(JSContext* cx, size_t slot) {
    JSObject* global = JS::CurrentGlobalOrNull(cx);
    if (!global) return nullptr;
    const JS::Value& v = JS::GetReservedSlot(global, slot);
    return v.isObject() ? &v.toObject() : nullptr;
}

// ---- shared steps

bool GetIdent(JSContext* cx, JS::HandleValue handle, int32_t& ident, bool& present) {
    // Three outcomes: false only when reading "ident" throws; true with present false when the
    // value has no ident; true with present set otherwise, and ident 0 for any unusable value.
    present = false;
    // A primitive has no ident; this is not an error here, LookUpPage reports it.
    if (!handle.isObject()) return true;
    // A real page handle is read from its slot without a property lookup; a non-positive ident
    // becomes 0.
    if (JS::GetClass(&handle.toObject()) == &kPageClass) {
        const JS::Value& slot = JS::GetReservedSlot(&handle.toObject(), kPageIdentSlot);
        if (slot.isInt32()) {
            present = true;
            ident = slot.toInt32() > 0 ? slot.toInt32() : 0;
            return true;
        }
    }
    // Any other object, or a page handle whose slot holds no integer, is read through its "ident"
    // property, so plain objects like {ident: 5} work too.
    JS::RootedObject obj(cx, &handle.toObject());
    JS::RootedValue v(cx);
    if (!JS_GetProperty(cx, obj, "ident", &v)) return false;
    if (v.isUndefined()) return true;
    present = true;
    // A value that does not convert, or one at or below zero, keeps present true but ident 0, so
    // the caller reports a bad value rather than a missing one.
    if (!ValueToInt(cx, v, ident) || ident <= 0) ident = 0;
    return true;
}

JSObject* ThisObject(const JS::CallArgs& args) {
    return args.thisv().isObject() ? &args.thisv().toObject() : nullptr;
}

} // namespace

// Null when the context belongs to no host; Doc is null as well when the environment has no
// document.
CScriptEnvironment* Env(JSContext* cx) {
    CScriptHost* host = CScriptHost::FromContext(cx);
    return host ? host->Environment() : nullptr;
}

CZTDocument* Doc(JSContext* cx) {
    CScriptEnvironment* env = Env(cx);
    return env ? env->Document() : nullptr;
}

// The class is compared, so a plain object with an ident property is not a page handle here, even
// though LookUpPage accepts one.
bool IsPageHandle(JSContext* cx, JS::HandleValue v) {
    return v.isObject() && JS::GetClass(&v.toObject()) == &kPageClass;
}

bool IsFileHandle(JSContext* cx, JS::HandleValue v) {
    return v.isObject() && JS::GetClass(&v.toObject()) == &kFileClass;
}

// Each failure reports its own error and returns null: no ident, an ident of 0 or less, or no page
// with that ident in the tree.
CZTPageNode* LookUpPage(JSContext* cx, JS::HandleValue handle, const std::string& prefix) {
    int32_t ident = 0;
    bool present = false;
    if (!GetIdent(cx, handle, ident, present) || !present) {
        ReportError(cx, prefix + ": Cannot get ident property");
        return nullptr;
    }
    if (ident <= 0) {
        ReportError(cx, prefix + ": Ident property with miss value");
        return nullptr;
    }
    CZTDocument* doc = Doc(cx);
    CZTPageNode* node = doc ? doc->Tree().FindPage(ident) : nullptr;
    if (!node) ReportError(cx, prefix + ": Page not found.");
    return node;
}

JSObject* NewPageHandle(JSContext* cx, const CZTPageNode* node, const std::string& askedPath) {
    if (!node) {
        ReportError(cx, Fill("ZTPage: Page not found '%s'", askedPath.empty() ? "???" : askedPath));
        return nullptr;
    }
    // The handle gets the prototype stored by DefineObjectModel, which carries the page methods
    // and the ident accessor.
    JS::RootedObject proto(cx, Proto(cx, kPageProtoSlot));
    JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &kPageClass, proto));
    if (!obj) {
        ReportError(cx, "ZTPage: Cannot create new object");
        return nullptr;
    }
    // "ident" is an accessor of the prototype that reads this slot: it
    // cannot be written, and a handle costs one object.
    JS::SetReservedSlot(obj, kPageIdentSlot, JS::Int32Value(node->Ident()));
    return obj;
}

// The name arrives as Windows-1252 bytes and becomes the title slot's string.
JSObject* NewFileHandle(JSContext* cx, int32_t ident, std::string_view name) {
    JS::RootedObject proto(cx, Proto(cx, kFileProtoSlot));
    JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &kFileClass, proto));
    if (!obj) {
        ReportError(cx, "ZTFile: Cannot create new object");
        return nullptr;
    }
    JS::Value title = StringValueCp1252(cx, name);
    // A failed title is a warning, so the call fails without an exception and the script ends.
    if (title.isUndefined()) {
        ReportWarning(cx, "ZTFile: Cannot make title");
        return nullptr;
    }
    JS::SetReservedSlot(obj, kFileTitleSlot, title);
    JS::SetReservedSlot(obj, kFileIdentSlot, JS::Int32Value(ident));
    return obj;
}

// No node is not an error here: the script gets undefined.
bool ReturnPage(JSContext* cx, const JS::CallArgs& args, const CZTPageNode* node) {
    if (!node) {
        args.rval().setUndefined();
        return true;
    }
    JSObject* obj = NewPageHandle(cx, node);
    if (!obj) return false;
    args.rval().setObject(*obj);
    return true;
}

// The tree gets the change mark first, then the document its modified flag, and last the
// environment, if there is one, is told of the page.
void MarkPageChanged(JSContext* cx, CZTDocument& doc, CZTPageNode* node) {
    doc.Tree().ApplyMark(node, CZTMarkEvent::PageChanged);
    doc.SetModified();
    if (CScriptEnvironment* env = Env(cx)) env->PageChanged(node);
}

void MarkFilesChanged(JSContext* cx, CZTDocument& doc, CZTPageNode* node) {
    doc.Tree().ApplyMark(node, CZTMarkEvent::FilesChanged);
    doc.SetModified();
    if (CScriptEnvironment* env = Env(cx)) env->FilesChanged(node);
}

namespace {

// ---- ztDocument

bool DocumentOrError(JSContext* cx, const std::string& method, CZTDocument*& doc) {
    // ReportError returns false, so failures come back as a catchable exception; doc is set only
    // once the environment exists.
    CScriptEnvironment* env = Env(cx);
    if (!env) return ReportError(cx, "ZTDocument." + method + ": Cannot get main window");
    doc = env->Document();
    if (!doc) return ReportError(cx, "ZTDocument." + method + ": Cannot get document");
    return true;
}

bool DocGetTitle(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CZTDocument* doc;
    if (!DocumentOrError(cx, "GetTitle", doc)) return false;
    // The header title is kept as Windows-1252 and becomes a script string; a failed conversion
    // leaves undefined, which turns into an error.
    args.rval().set(StringValueCp1252(cx, doc->Archive().Header().title));
    return args.rval().isString() || ReportError(cx, "ZTDocument.GetTitle: Cannot get string bytes");
}

bool DocGetPath(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CZTDocument* doc;
    if (!DocumentOrError(cx, "GetPath", doc)) return false;
    // A document never saved gives an empty path, whatever FilePath holds.
    std::string path = doc->Archive().NeverSaved() ? std::string() : doc->Archive().FilePath();
    args.rval().set(StringValueUtf8(cx, path));
    return args.rval().isString() || ReportError(cx, "ZTDocument.GetPath: Cannot get string bytes");
}

bool DocGetPage(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CZTDocument* doc;
    if (!DocumentOrError(cx, "GetPage", doc)) return false;
    // An undefined argument counts as none (scripts pass their own missing
    // arguments on).
    if (args.get(0).isUndefined()) return ReturnPage(cx, args, doc->Tree().FirstRootPage());
    // Any other value, a number too, is read as a path string.
    std::string path;
    if (!ValueToCp1252(cx, args[0], path)) return ReportError(cx, "ZTDocument.GetPage: Cannot get string");
    // The path is resolved from the environment's current page; DocumentOrError has already made
    // sure the environment exists.
    CZTPageNode* node = zt::ResolvePath(doc->Tree(), Env(cx)->CurrentPage(), path);
    // An unresolved path arrives as a null node, and NewPageHandle reports it with the path in
    // UTF-8.
    JSObject* obj = NewPageHandle(cx, node, zt::Cp1252ToUtf8(path));
    if (!obj) return false;
    args.rval().setObject(*obj);
    return true;
}

bool DocGetPagesSubtree(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CZTDocument* doc;
    if (!DocumentOrError(cx, "GetPagesSubtree", doc)) return false;
    const CZTPageNode* start = nullptr;
    // With no argument the walk starts at the top and may take every page in the tree.
    size_t count = doc->Tree().CountPages();
    if (!args.get(0).isUndefined()) {
        // A page handle names the start directly; any other object is refused, and strings,
        // numbers and booleans are paths.
        if (IsPageHandle(cx, args[0])) {
            start = LookUpPage(cx, args[0], "ZTDocument.GetPagesSubtree");
            if (!start) return false;
        } else {
            std::string path;
            if (args[0].isObject() || !ValueToCp1252(cx, args[0], path))
                return ReportError(cx, "ZTDocument.GetPagesSubtree: Cannot get argument string");
            start = zt::ResolvePath(doc->Tree(), Env(cx)->CurrentPage(), path);
            if (!start)
                return ReportError(cx, Fill("ZTDocument.GetPagesSubtree: Page not found '%s'", zt::Cp1252ToUtf8(path)));
        }
        // The count bounds the loop below to the size of the start's subtree.
        count = doc->Tree().CountPages(start);
    }
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array) return false;
    CZTPageWalker walker(doc->Tree(), start, false);
    CZTWalkStep step;
    uint32_t i = 0;
    JS::RootedValue v(cx);
    // Link paths from the parent's path and the link names of whole rows of
    // siblings, so that wide levels cost no more than deep ones.
    std::unordered_map<const CZTPageNode*, std::string> paths;
    std::unordered_map<const CZTPageNode*, std::string> names;
    // The lambda takes itself as an argument so it can recurse. Paths are memoized per node, and
    // the link names of a whole sibling row are made on the first call for any of its members.
    // Example: page B under root page A gives "/A", then "/A/B" from A's stored path.
    auto pathOf = [&](const CZTPageNode* node, auto& self) -> const std::string& {
        auto known = paths.find(node);
        if (known != paths.end()) return known->second;
        if (!names.count(node)) {
            const auto& row = node->Siblings();
            std::vector<std::string> rowNames = zt::LinkNamesOf(row);
            for (size_t k = 0; k < row.size(); ++k) names[row[k]] = std::move(rowNames[k]);
        }
        // The parent's path is copied into a new string before this node's entry is inserted;
        // references into an unordered_map survive the insertion anyway, so the returned reference
        // stays valid.
        std::string path = node->Parent() ? self(node->Parent(), self) : std::string();
        path += "/" + names[node];
        return paths[node] = std::move(path);
    };
    // The loop ends at the count or when the walker has no more steps, whichever comes first;
    // elements are the pages' link paths in walk order.
    while (i < count && walker.NextInWalk(step)) {
        v = StringValueCp1252(cx, pathOf(step.node, pathOf));
        if (!JS_SetElement(cx, array, i++, v)) return false;
    }
    args.rval().setObject(*array);
    return true;
}

bool DocIsRemote(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CZTDocument* doc;
    if (!DocumentOrError(cx, "IsRemote", doc)) return false;
    // Each of these queries only needs the environment that DocumentOrError has checked, and
    // returns its answer as a boolean.
    args.rval().setBoolean(Env(cx)->IsRemote());
    return true;
}

bool DocIsModifiable(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CZTDocument* doc;
    if (!DocumentOrError(cx, "IsModifiable", doc)) return false;
    args.rval().setBoolean(Env(cx)->IsModifiable());
    return true;
}

bool DocIsModified(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CZTDocument* doc;
    if (!DocumentOrError(cx, "IsModified", doc)) return false;
    args.rval().setBoolean(doc->IsModified());
    return true;
}

// No argument or undefined means true. The argument is checked before the environment, so a bad
// argument is reported first.
bool DocSetModified(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    bool flag = true;
    if (!args.get(0).isUndefined() && !ValueToBool(cx, args[0], flag))
        return ReportError(cx, "ZTDocument.SetModified: Cannot get boolean argument.");
    CScriptEnvironment* env = Env(cx);
    if (!env) return ReportError(cx, "ZTDocument.SetModified: Cannot get main window.");
    CZTDocument* doc = env->Document();
    if (!doc) return ReportError(cx, "ZTDocument.SetModified: Cannot get document.");
    // A document that may not be changed keeps its flag, and the result is then false whatever the
    // document holds.
    if (env->IsModifiable()) doc->Archive().SetModified(flag);
    args.rval().setBoolean(env->IsModifiable() && doc->IsModified());
    return true;
}

bool DocSave(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CZTDocument* doc;
    if (!DocumentOrError(cx, "Save", doc)) return false;
    // The own path is empty for a document never saved.
    std::string own = doc->Archive().NeverSaved() ? std::string() : doc->Archive().FilePath();
    std::string target = own;
    // Any argument, an object too, is taken through ToString as the target path.
    if (args.length() > 0 && !ValueToUtf8(cx, args[0], target))
        return ReportError(cx, "ZTDocument.Save: Cannot get argument string");
    // A document that may not be changed is not written to its own file, and the result is
    // undefined; saving to another path still goes ahead.
    if (!Env(cx)->IsModifiable() && target == own) {
        args.rval().setUndefined();
        return true;
    }
    // An empty target (never saved and no argument, or "" given) gives false without a save.
    if (target.empty()) {
        args.rval().setBoolean(false);
        return true;
    }
    // The current page's edited text is stored into the document first, so the save includes it.
    Env(cx)->StoreCurrentPage();
    args.rval().setBoolean(doc->Save(target));
    return true;
}

bool DocLoad(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (args.length() < 1) return ReportError(cx, "ZTDocument.Load: Must have argument string");
    std::string path;
    if (!ValueToUtf8(cx, args[0], path)) return ReportError(cx, "ZTDocument.Load: Cannot get argument string");
    CScriptEnvironment* env = Env(cx);
    // No environment gives false, not an error.
    args.rval().setBoolean(env && env->LoadDocument(path));
    return true;
}

bool DocNew(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CZTDocument* doc;
    if (!DocumentOrError(cx, "New", doc)) return false;
    args.rval().setBoolean(Env(cx)->NewDocument());
    return true;
}

// The anchor rule of the document's NewPage, ImportPage and ExportPage: a
// first argument that is a page handle is the anchor.
bool SplitAnchor(JSContext* cx, const JS::CallArgs& args, const std::string& prefix, CZTPageNode*& anchor,
                 JS::RootedValueVector& rest) {
    // A page handle as first argument is the anchor and drops out of the rest; any other first
    // argument stays in the rest with no anchor. For example, NewPage(page, "t") gives the page
    // and ["t"], NewPage("t") gives no anchor and ["t"].
    anchor = nullptr;
    unsigned first = 0;
    if (args.length() > 0 && IsPageHandle(cx, args[0])) {
        anchor = LookUpPage(cx, args[0], prefix);
        // The error for a handle whose page is gone has already been reported by LookUpPage.
        if (!anchor) return false;
        first = 1;
    }
    for (unsigned i = first; i < args.length(); ++i)
        if (!rest.append(args[i])) return false;
    return true;
}

bool DocNewPage(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CZTPageNode* anchor;
    JS::RootedValueVector rest(cx);
    if (!SplitAnchor(cx, args, "ZTDocument.NewPage", anchor, rest)) return false;
    return NewPageAt(cx, args, anchor, rest, "ZTDocument.NewPage");
}

bool DocImportPage(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The argument check comes before the split, so a lone page handle passes and leaves the rest
    // empty.
    if (args.length() == 0) return ReportError(cx, "ZTDocument.ImportPage: Must have string argument.");
    CZTPageNode* anchor;
    JS::RootedValueVector rest(cx);
    if (!SplitAnchor(cx, args, "ZTDocument.ImportPage", anchor, rest)) return false;
    return ImportPageAt(cx, args, anchor, rest, "ZTDocument.ImportPage");
}

bool DocExportPage(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (args.length() == 0) return ReportError(cx, "ZTDocument.ExportPage: Must have a string argument.");
    CZTPageNode* anchor;
    JS::RootedValueVector rest(cx);
    if (!SplitAnchor(cx, args, "ZTDocument.ExportPage", anchor, rest)) return false;
    return ExportPageAt(cx, args, anchor, rest, "ZTDocument.ExportPage");
}

bool DocExportHtml(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string folder;
    if (args.length() < 1 || args[0].isObject() || !ValueToUtf8(cx, args[0], folder))
        return ReportError(cx, "ZTDocument.ExportHTML: Must have string argument.");
    CScriptEnvironment* env = Env(cx);
    if (!env || !env->Document()) return ReportError(cx, "ZTDocument.ExportHTML: Cannot get main window.");
    // The arguments replace the dialog's settings for this export only; the
    // user's stored settings stay as they are.
    zt::HtmlExportOptions options;
    zt::HtmlExportSettings& s = options.settings;
    // Arguments 1 to 3 set linkHead, linkFoot and titleLine through ToBoolean, so undefined counts
    // as false; absent ones keep their default.
    bool* flags[] = {&s.linkHead, &s.linkFoot, &s.titleLine};
    for (unsigned i = 0; i < 3; ++i)
        if (args.length() > 1 + i) *flags[i] = JS::ToBoolean(args[1 + i]);
    // Arguments 4 to 7 are the head and foot texts; undefined keeps the default, and a failed
    // conversion fails the call without a report.
    std::string* texts[] = {&s.head1, &s.head2, &s.foot1, &s.foot2};
    for (unsigned i = 0; i < 4; ++i)
        if (args.length() > 4 + i && !args[4 + i].isUndefined() && !ValueToCp1252(cx, args[4 + i], *texts[i]))
            return false;
    // Argument 8 defaults to true, giving dirMode 0; false gives dirMode 1. Argument 9 is the meta
    // text.
    bool withLevels = args.length() > 8 ? JS::ToBoolean(args[8]) : true;
    s.dirMode = withLevels ? 0 : 1;
    if (args.length() > 9 && !args[9].isUndefined() && !ValueToCp1252(cx, args[9], s.meta)) return false;
    // No message boxes, and the export stops at its first error; the current page is stored first
    // so its edits are exported.
    options.showMessages = false;
    options.continueAfterError = false;
    env->StoreCurrentPage();
    CZTDocument& doc = *env->Document();
    zt::ExportOutcome outcome = zt::ExportHtml(doc, folder, options, doc.Prompter());
    // True only for an Ok outcome; any other result gives false, not an exception.
    args.rval().setBoolean(outcome.result == zt::ExchangeResult::Ok);
    return true;
}

// The numbers are the functions' length values as scripts see them; every method is enumerable.
const JSFunctionSpec kDocumentFunctions[] = {
    JS_FN("GetTitle", DocGetTitle, 0, JSPROP_ENUMERATE),
    JS_FN("GetPath", DocGetPath, 0, JSPROP_ENUMERATE),
    JS_FN("GetPage", DocGetPage, 0, JSPROP_ENUMERATE),
    JS_FN("GetPagesSubtree", DocGetPagesSubtree, 0, JSPROP_ENUMERATE),
    JS_FN("IsRemote", DocIsRemote, 0, JSPROP_ENUMERATE),
    JS_FN("IsModifiable", DocIsModifiable, 0, JSPROP_ENUMERATE),
    JS_FN("IsModified", DocIsModified, 0, JSPROP_ENUMERATE),
    JS_FN("SetModified", DocSetModified, 0, JSPROP_ENUMERATE),
    JS_FN("Save", DocSave, 0, JSPROP_ENUMERATE),
    JS_FN("Load", DocLoad, 1, JSPROP_ENUMERATE),
    JS_FN("New", DocNew, 0, JSPROP_ENUMERATE),
    JS_FN("NewPage", DocNewPage, 0, JSPROP_ENUMERATE),
    JS_FN("ImportPage", DocImportPage, 1, JSPROP_ENUMERATE),
    JS_FN("ExportPage", DocExportPage, 1, JSPROP_ENUMERATE),
    JS_FN("ExportHTML", DocExportHtml, 1, JSPROP_ENUMERATE),
    JS_FS_END};

} // namespace

// The steps run in order and stop at the first failure, leaving earlier ones in place. ztDocument
// is read-only and permanent, so scripts can neither replace nor delete it. The prototypes must be
// in their slots before any handle is made, and the global needs the reserved slots.
bool DefineObjectModel(JSContext* cx, JS::HandleObject global) {
    JS::RootedObject doc(cx, JS_NewObject(cx, &kDocumentClass));
    if (!doc || !JS_DefineFunctions(cx, doc, kDocumentFunctions) || !DefineFormatMethods(cx, doc)) return false;
    if (!JS_DefineProperty(cx, global, "ztDocument", doc, JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT))
        return false;
    JS::RootedObject pageProto(cx, JS_NewPlainObject(cx));
    if (!pageProto || !DefinePageMethods(cx, pageProto)) return false;
    JS::SetReservedSlot(global, kPageProtoSlot, JS::ObjectValue(*pageProto));
    JS::RootedObject fileProto(cx, JS_NewPlainObject(cx));
    if (!fileProto || !DefineFileMethods(cx, fileProto)) return false;
    JS::SetReservedSlot(global, kFileProtoSlot, JS::ObjectValue(*fileProto));
    return DefineTextObjects(cx, global);
}

// A this that is no page handle, or one holding no positive ident, gives undefined.
bool PageGetIdent(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const int32_t ident = PageHandleIdent(args.thisv());
    if (ident > 0) args.rval().setInt32(ident);
    else args.rval().setUndefined();
    return true;
}

const JSClass* FileClass() { return &kFileClass; }

// Zero for primitives, for objects of any other class and for a slot without an integer.
int32_t PageHandleIdent(const JS::Value& v) {
    if (!v.isObject() || JS::GetClass(&v.toObject()) != &kPageClass) return 0;
    const JS::Value& slot = JS::GetReservedSlot(&v.toObject(), kPageIdentSlot);
    return slot.isInt32() ? slot.toInt32() : 0;
}
const JSClass* PageClass() { return &kPageClass; }

// The slot accessors do no class check: they must get ZTFile objects, such as those from
// NewFileHandle.
JS::Value FileTitleSlot(JSObject* obj) { return JS::GetReservedSlot(obj, kFileTitleSlot); }
void SetFileTitleSlot(JSObject* obj, const JS::Value& v) { JS::SetReservedSlot(obj, kFileTitleSlot, v); }
JS::Value FileIdentSlot(JSObject* obj) { return JS::GetReservedSlot(obj, kFileIdentSlot); }
void SetFileIdentSlot(JSObject* obj, int32_t ident) { JS::SetReservedSlot(obj, kFileIdentSlot, JS::Int32Value(ident)); }

} // namespace zt::script
