// SPDX-License-Identifier: GPL-3.0-or-later
#include "script/jsutil.h"

#include "base/cp1252.h"
#include "script/scripthost.h"

#include <js/CharacterEncoding.h>
#include <js/String.h>

#include <cmath>
#include <cstring>

namespace zt::script {

// Symbols are refused before ToString, which would throw on them; any other value goes through the
// engine's ToString, so an object's own toString may run. out.assign takes the UTF-8 up to its
// first NUL byte, so a string holding U+0000 is cut there.
bool ValueToUtf8(JSContext* cx, JS::HandleValue v, std::string& out) {
    if (v.isSymbol()) return false;
    JS::RootedString str(cx, JS::ToString(cx, v));
    if (!str) return false;
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
    if (!chars) return false;
    out.assign(chars.get());
    return true;
}

namespace {

// Bytes 0x80 to 0x9F are where Windows-1252 and Latin-1 part.
bool SameInLatin1(const unsigned char* s, size_t n) {
    // Bytes below 0x80 and from 0xA0 up stand for the same character in both encodings; an empty
    // range counts as the same.
    for (size_t i = 0; i < n; ++i)
        if (s[i] >= 0x80 && s[i] < 0xA0) return false;
    return true;
}

} // namespace

bool ValueToCp1252(JSContext* cx, JS::HandleValue v, std::string& out) {
    // Strings of Latin-1 characters outside 0x80 to 0x9F are their own
    // Windows-1252 bytes (titles mostly are).
    if (v.isString()) {
        // Linearizing makes the characters readable in one piece, as a rope string's are not; it
        // can fail, and then the conversion fails.
        JSLinearString* linear = JS_EnsureLinearString(cx, v.toString());
        if (!linear) return false;
        if (JS::LinearStringHasLatin1Chars(linear)) {
            // The no-GC guard keeps the character pointer valid while the bytes are checked and
            // copied.
            JS::AutoCheckCannotGC nogc;
            const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(nogc, linear);
            const size_t n = JS::GetLinearStringLength(linear);
            // Any NUL or any character from 0x80 to 0x9F sends the string the slow way. For
            // example, "Café" (é is 0xE9) is copied byte for byte, while a string holding U+0085
            // goes through UTF-8.
            if (SameInLatin1(chars, n) && !std::memchr(chars, 0, n)) {
                out.assign(reinterpret_cast<const char*>(chars), n);
                return true;
            }
        }
    }
    // Numbers, booleans, objects and two-byte strings get here: ToString to UTF-8 first, then
    // Utf8ToCp1252.
    std::string utf8;
    if (!ValueToUtf8(cx, v, utf8)) return false;
    out = zt::Utf8ToCp1252(utf8);
    return true;
}

// Objects, symbols and undefined are refused before ToNumber, so no valueOf runs; null gives 0 and
// true gives 1, while "abc" gives NaN and fails like NaN itself.
bool ValueToNumber(JSContext* cx, JS::HandleValue v, double& out) {
    if (v.isObject() || v.isSymbol() || v.isUndefined()) return false;
    if (!JS::ToNumber(cx, v, &out)) return false;
    return !std::isnan(out);
}

// The value is clamped, not wrapped modulo 2^32: 3e9 gives INT32_MAX, -1e10 gives INT32_MIN, and
// fractions truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
bool ValueToInt(JSContext* cx, JS::HandleValue v, int32_t& out) {
    double d = 0;
    if (!ValueToNumber(cx, v, d)) return false;
    if (std::isinf(d)) {
        out = d > 0 ? INT32_MAX : INT32_MIN;
        return true;
    }
    if (d >= 2147483647.0) out = INT32_MAX;
    else if (d <= -2147483648.0) out = INT32_MIN;
    else out = static_cast<int32_t>(d);
    return true;
}

// Every value but a symbol converts, and ToBoolean itself cannot fail.
bool ValueToBool(JSContext* cx, JS::HandleValue v, bool& out) {
    if (v.isSymbol()) return false;
    out = JS::ToBoolean(v);
    return true;
}

// Only primitives count; an object is never string-like, whatever its toString does.
bool IsStringLike(JS::HandleValue v) { return v.isString() || v.isNumber() || v.isBoolean(); }

JSString* NewStringUtf8(JSContext* cx, std::string_view utf8) {
    return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(utf8.data(), utf8.size()));
}

// When no byte lies in 0x80 to 0x9F the bytes are taken as Latin-1 characters directly; a single
// byte in that range sends the whole string through Cp1252ToUtf8.
JSString* NewStringCp1252(JSContext* cx, std::string_view bytes) {
    if (SameInLatin1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
        return JS_NewStringCopyN(cx, bytes.data(), bytes.size());
    std::string utf8 = zt::Cp1252ToUtf8(bytes);
    return NewStringUtf8(cx, utf8);
}

// Undefined marks a failed string creation, and callers test for it with isUndefined.
JS::Value StringValueUtf8(JSContext* cx, std::string_view utf8) {
    JSString* s = NewStringUtf8(cx, utf8);
    return s ? JS::StringValue(s) : JS::UndefinedValue();
}

JS::Value StringValueCp1252(JSContext* cx, std::string_view bytes) {
    JSString* s = NewStringCp1252(cx, bytes);
    return s ? JS::StringValue(s) : JS::UndefinedValue();
}

std::string FormatReport(JSContext* cx, std::string_view message, bool warning) {
    JS::AutoFilename file;
    unsigned line = 0;
    std::string prefix;
    if (JS::DescribeScriptedCaller(cx, &file, &line)) {
        if (file.get() && *file.get()) prefix += std::string(file.get()) + ":";
        if (line) prefix += std::to_string(line) + ": ";
    }
    if (warning) prefix += "warning: ";
    std::string text = prefix + std::string(message);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    text += '\n';
    return text;
}

// Outside script code nothing could catch an exception, so the text is printed and the call fails.
// Inside, the text becomes the pending exception; if that string cannot be made, false comes back
// without it.
bool ReportError(JSContext* cx, std::string_view message) {
    CScriptHost* host = CScriptHost::FromContext(cx);
    std::string text = FormatReport(cx, message, false);
    if (host && !host->InScriptCode()) {
        host->Print(text);
        return false;
    }
    JS::RootedValue v(cx, StringValueUtf8(cx, text));
    if (v.isUndefined()) return false;
    JS_SetPendingException(cx, v);
    return false;
}

// Returns false whether or not the text is printed, and sets no exception.
bool ReportWarning(JSContext* cx, std::string_view message) {
    CScriptHost* host = CScriptHost::FromContext(cx);
    if (host && host->reportWarnings) host->Print(FormatReport(cx, message, true));
    return false;
}

// Only the first "%s" is filled; a pattern without one comes back unchanged, e.g. Fill("Page not
// found '%s'", "a/b") gives "Page not found 'a/b'".
std::string Fill(std::string_view pattern, std::string_view s) {
    std::string out(pattern);
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, s);
    return out;
}

// As Fill, with the first "%d" replaced by the decimal digits of d.
std::string FillInt(std::string_view pattern, int d) {
    std::string out(pattern);
    size_t at = out.find("%d");
    if (at != std::string::npos) out.replace(at, 2, std::to_string(d));
    return out;
}

} // namespace zt::script
