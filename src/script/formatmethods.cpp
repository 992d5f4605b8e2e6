// SPDX-License-Identifier: GPL-3.0-or-later
// The document's methods over the registered formats: GetFormats lists
// them, ExportTo and ImportFrom run one by its id with the options given as
// an object ({flat: true, format: "rtf"}: an option's name without dashes).
#include "script/modelutil.h"

#include "core/document.h"
#include "exchange/formats.h"
#include "script/environment.h"
#include "script/jsutil.h"

#include <js/Array.h>

namespace zt::script {

namespace {

using zt::FormatDirection;
using zt::FormatEntry;

// Converts the UTF-8 text to a JS string and stores it under name. Returns false if the conversion
// gave no string or the store failed, so callers can stop at once.
bool SetString(JSContext* cx, JS::HandleObject obj, const char* name, std::string_view utf8) {
    JS::RootedValue v(cx, StringValueUtf8(cx, utf8));
    return v.isString() && JS_SetProperty(cx, obj, name, v);
}

// Builds a dense array with one string per item, in order. Returns null at the first element that
// cannot be converted or stored.
JSObject* StringArray(JSContext* cx, const std::vector<std::string>& items) {
    JS::RootedObject array(cx, JS::NewArrayObject(cx, items.size()));
    if (!array) return nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        JS::RootedValue v(cx, StringValueUtf8(cx, items[i]));
        if (!v.isString() || !JS_SetElement(cx, array, uint32_t(i), v)) return nullptr;
    }
    return array;
}

// Builds {id, name, patterns, needsAllPages, options}, where each option is {name, value, help,
// choices}. Any failed step returns null, and the caller turns that into a failed call.
JSObject* DescribeFormat(JSContext* cx, const FormatEntry& f) {
    JS::RootedObject obj(cx, JS_NewPlainObject(cx));
    if (!obj || !SetString(cx, obj, "id", f.id) || !SetString(cx, obj, "name", f.name)) return nullptr;
    JS::RootedObject patterns(cx, StringArray(cx, f.patterns));
    // ObjectOrNullValue avoids dereferencing a null array here. The null itself is rejected on the
    // next line.
    JS::RootedValue pv(cx, JS::ObjectOrNullValue(patterns));
    if (!patterns || !JS_SetProperty(cx, obj, "patterns", pv)) return nullptr;
    JS::RootedValue all(cx, JS::BooleanValue(f.needsAllPages));
    if (!JS_SetProperty(cx, obj, "needsAllPages", all)) return nullptr;
    JS::RootedObject options(cx, JS::NewArrayObject(cx, f.options.size()));
    if (!options) return nullptr;
    for (size_t i = 0; i < f.options.size(); ++i) {
        const auto& o = f.options[i];
        JS::RootedObject entry(cx, JS_NewPlainObject(cx));
        // The first two characters of the option's name are dropped, so "--flat" is listed as
        // "flat". ReadJob looks options up under that same key.
        if (!entry || !SetString(cx, entry, "name", o.name.substr(2)) || !SetString(cx, entry, "value", o.value) ||
            !SetString(cx, entry, "help", o.help))
            return nullptr;
        JS::RootedObject choices(cx, StringArray(cx, o.choices));
        JS::RootedValue cv(cx, JS::ObjectOrNullValue(choices));
        JS::RootedValue ev(cx, JS::ObjectValue(*entry));
        if (!choices || !JS_SetProperty(cx, entry, "choices", cv) || !JS_SetElement(cx, options, uint32_t(i), ev))
            return nullptr;
    }
    JS::RootedValue ov(cx, JS::ObjectValue(*options));
    if (!JS_SetProperty(cx, obj, "options", ov)) return nullptr;
    return obj;
}

// Without an argument, or with undefined, kind stays "export". The result lists the descriptions
// in the order the registry's List returns them.
bool DocGetFormats(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string kind = "export";
    if (args.length() > 0 && !args[0].isUndefined() && !ValueToUtf8(cx, args[0], kind))
        return ReportError(cx, "ZTDocument.GetFormats: Cannot get string argument.");
    if (kind != "export" && kind != "import")
        return ReportError(cx, "ZTDocument.GetFormats: Argument must be \"export\" or \"import\".");
    const auto formats = zt::FormatRegistry::Global().List(kind == "export" ? FormatDirection::Export
                                                                             : FormatDirection::Import);
    JS::RootedObject array(cx, JS::NewArrayObject(cx, formats.size()));
    if (!array) return false;
    for (size_t i = 0; i < formats.size(); ++i) {
        JS::RootedObject f(cx, DescribeFormat(cx, *formats[i]));
        JS::RootedValue v(cx, JS::ObjectOrNullValue(f));
        if (!f || !JS_SetElement(cx, array, uint32_t(i), v)) return false;
    }
    args.rval().setObject(*array);
    return true;
}

// The arguments after the format's id: the path, an optional page handle and
// an optional options object. The options object's "page" (true: the page
// alone) and "new" (an import into a new document) are the job's own.
bool ReadJob(JSContext* cx, const JS::CallArgs& args, const std::string& prefix, const FormatEntry& f,
             zt::FormatJob& job) {
    // The path must be a non-object value that converts to a string. It becomes the job's only
    // path.
    std::string path;
    if (args.length() < 2 || args[1].isObject() || !ValueToUtf8(cx, args[1], path))
        return ReportError(cx, prefix + ": Must have string argument.");
    job.paths = {path};
    unsigned next = 2;
    // A page handle as the third argument turns the job into a subtree job of that page and moves
    // the options object to the fourth position. For example, ExportTo("rtf", "a.rtf", page,
    // {page: true}) ends with what = Page.
    if (args.length() > next && IsPageHandle(cx, args[next])) {
        job.page = LookUpPage(cx, args[next], prefix);
        if (!job.page) return false;
        job.what = zt::ExportWhat::Subtree;
        ++next;
    }
    // With no options argument, or a null or undefined one, the job keeps its defaults.
    if (args.length() <= next || args[next].isNullOrUndefined()) return true;
    if (!args[next].isObject()) return ReportError(cx, prefix + ": Options must be an object.");
    JS::RootedObject given(cx, &args[next].toObject());
    // Absent, null, undefined and false all mean "not given". True means "given" and leaves value
    // as it was. Anything else is converted to a string. The lambda returns false only when
    // reading or converting the property fails.
    auto read = [&](const std::string& name, std::string& value, bool& present) {
        JS::RootedValue v(cx);
        present = false;
        if (!JS_GetProperty(cx, given, name.c_str(), &v)) return false;
        if (v.isUndefined() || v.isNull() || (v.isBoolean() && !v.toBoolean())) return true;
        present = true;
        if (v.isBoolean()) return true;
        return ValueToUtf8(cx, v, value);
    };
    std::string value;
    bool present = false;
    if (!read("page", value, present)) return false;
    // "page" narrows the job to the page alone only when a page handle was passed; otherwise it is
    // ignored.
    if (present && job.page) job.what = zt::ExportWhat::Page;
    if (!read("new", value, present)) return false;
    // "new" counts only for imports. An export always gets newDocument false.
    job.newDocument = present && f.direction == FormatDirection::Import;
    for (const auto& o : f.options) {
        // read leaves value alone for true, so clearing it here makes {flat: true} set an empty
        // value instead of the previous option's text.
        value.clear();
        // Options are read under the short name but stored under the full one: {format: "rtf"}
        // sets "--format" to "rtf". Properties that name no option of this format are ignored.
        if (!read(o.name.substr(2), value, present)) return false;
        if (present) job.options.Set(o.name, value);
    }
    return true;
}

// Checks run in this order: format id, registry lookup, environment and document, then
// modifiability for imports. The job is built only after all of them pass. An export returns the
// written string. An import returns its first page handle, or true if there is none. Cancellation
// and failures other than usage errors return false.
bool RunRegistered(JSContext* cx, unsigned argc, JS::Value* vp, FormatDirection direction) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const std::string prefix = direction == FormatDirection::Export ? "ZTDocument.ExportTo" : "ZTDocument.ImportFrom";
    std::string id;
    if (args.length() < 1 || args[0].isObject() || !ValueToUtf8(cx, args[0], id))
        return ReportError(cx, prefix + ": Must have string argument.");
    const FormatEntry* f = zt::FormatRegistry::Global().Find(direction, id);
    if (!f) return ReportError(cx, Fill(prefix + ": Unknown format '%s'", id));
    CScriptEnvironment* env = Env(cx);
    if (!env || !env->Document()) return ReportError(cx, prefix + ": Cannot get main window.");
    if (direction == FormatDirection::Import && !env->IsModifiable())
        return ReportError(cx, prefix + ": Document not modifiable");
    CZTDocument& doc = *env->Document();
    zt::FormatJob job(doc, doc.Prompter());
    // Messages are turned off for the job, so the outcome reaches the script only through the
    // return value or a thrown error below.
    job.showMessages = false;
    if (!ReadJob(cx, args, prefix, *f, job)) return false;
    // This runs only after every argument has been accepted, so a rejected call never reaches it.
    env->StoreCurrentPage();
    auto result = zt::RunFormat(*f, job);
    if (!result) {
        // Only usage errors become script exceptions. Any other failure returns false, which
        // scripts can test.
        if (result.error().code == zt::kFormatUsageError)
            return ReportError(cx, prefix + ": " + result.error().text);
        args.rval().setBoolean(false);
        return true;
    }
    if (result->cancelled) {
        args.rval().setBoolean(false);
        return true;
    }
    if (direction == FormatDirection::Export) {
        args.rval().set(StringValueUtf8(cx, result->written));
        // This fails if the written text cannot be converted to a string.
        return args.rval().isString();
    }
    if (result->first) return ReturnPage(cx, args, result->first);
    args.rval().setBoolean(true);
    return true;
}

bool DocExportTo(JSContext* cx, unsigned argc, JS::Value* vp) {
    return RunRegistered(cx, argc, vp, FormatDirection::Export);
}

bool DocImportFrom(JSContext* cx, unsigned argc, JS::Value* vp) {
    return RunRegistered(cx, argc, vp, FormatDirection::Import);
}

// The declared lengths 0, 2 and 2 are only the functions' arity. The argument checks are done
// inside each function.
const JSFunctionSpec kFormatFunctions[] = {
    JS_FN("GetFormats", DocGetFormats, 0, JSPROP_ENUMERATE),
    JS_FN("ExportTo", DocExportTo, 2, JSPROP_ENUMERATE),
    JS_FN("ImportFrom", DocImportFrom, 2, JSPROP_ENUMERATE),
    JS_FS_END};

} // namespace

// Adds GetFormats, ExportTo and ImportFrom to the given document object. Returns false if defining
// them fails.
bool DefineFormatMethods(JSContext* cx, JS::HandleObject document) {
    return JS_DefineFunctions(cx, document, kFormatFunctions);
}

} // namespace zt::script
