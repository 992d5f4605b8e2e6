// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/textencoding.h"

#include "base/cp1252.h"
#include "base/messages.h"
#include "text/pagertf.h"

namespace zt {

// Names are matched after lowercasing ASCII letters, so UTF-8 and ANSI are accepted too. Anything
// else fails with the name as given in the message.
Result<TextEncoding> ParseTextEncoding(std::string_view name) {
    std::string n(name);
    for (char& c : n)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (n == "utf-8" || n == "utf8") return TextEncoding::Utf8;
    if (n == "cp1252" || n == "windows-1252" || n == "ansi") return TextEncoding::Cp1252;
    return Fail(MsgId{MsgDomain::Exchange, 0}, "--encoding " + std::string(name), "unknown encoding");
}

// Every encoding other than Utf8 reports as cp1252.
const char* TextEncodingName(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? "utf-8" : "cp1252";
}

// Either byte order of the UTF-16 mark counts; DecodeText tells them apart by the first byte.
bool HasUtf16Bom(std::string_view head) {
    return head.size() >= 2 && ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF'));
}

namespace {

// A high surrogate followed by a low one pairs into one code point. A lone surrogate and a
// trailing odd byte each become U+FFFD. For example, D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600.
std::string FromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return char32_t(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (size_t i = 0; i < units; ++i) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00) {
            if (i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
                ++i;
            } else {
                u = 0xFFFD;
            }
        } else if (u >= 0xDC00 && u < 0xE000) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    if (bytes.size() % 2) AppendUtf8(out, 0xFFFD);
    return out;
}

} // namespace

DecodedText DecodeText(std::string_view bytes) {
    DecodedText d;
    // After a UTF-8 mark, text that is not valid UTF-8 is still read as Windows-1252.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        d.encoding = DetectedEncoding::Utf8Bom;
        bytes.remove_prefix(3);
        d.utf8 = IsUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
        return d;
    }
    if (HasUtf16Bom(bytes)) {
        const bool be = bytes[0] == '\xFE';
        d.encoding = be ? DetectedEncoding::Utf16Be : DetectedEncoding::Utf16Le;
        d.utf8 = FromUtf16(bytes.substr(2), be);
        return d;
    }
    // Pure ASCII is copied without setting an encoding, so it keeps the default value of
    // DecodedText.
    bool ascii = true;
    for (unsigned char c : bytes)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        d.utf8.assign(bytes);
        return d;
    }
    // Valid UTF-8 without a mark is taken as UTF-8; anything else is read as Windows-1252.
    if (IsUtf8(bytes)) {
        d.encoding = DetectedEncoding::Utf8;
        d.utf8.assign(bytes);
        return d;
    }
    d.encoding = DetectedEncoding::Cp1252;
    d.utf8 = Cp1252ToUtf8(bytes);
    return d;
}

std::string Utf8TextToPageRtf(std::string_view utf8, int points, bool bold) {
    // The text in Windows-1252 where it fits, the rest as \uN.
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8 + 256);
    out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
           "{\\f1\\fnil\\fcharset0 Courier New;}}\r\n\\viewkind4\\uc1\\pard\\f1\\fs";
    // \fs counts half points, so 12 points give \fs24.
    out += std::to_string(2 * int64_t(points));
    if (bold) out += "\\b";
    out += "\r\n";
    std::string run;
    size_t pos = 0;
    // Characters that fit Windows-1252 gather in run and are escaped together. A character that
    // does not fit flushes the run first, so the order stays.
    while (pos < utf8.size()) {
        const char32_t cp = DecodeUtf8(utf8, pos);
        if (cp == '\r') {
            // CR LF and CR alone end a line as LF does.
            if (pos < utf8.size() && utf8[pos] == '\n') continue;
            run.push_back('\n');
            continue;
        }
        const int b = UnicodeToCp1252(cp);
        if (b >= 0) {
            run.push_back(char(b));
            continue;
        }
        AppendRtfEscaped(out, run);
        run.clear();
        if (cp < 0x20) continue; // control characters are left out
        // \uN takes a signed 16-bit number; characters beyond the basic
        // plane are written as their surrogate pair.
        auto unit = [&](uint32_t u) { out += "\\u" + std::to_string(int32_t(int16_t(uint16_t(u)))) + "?"; };
        if (cp >= 0x10000) {
            const uint32_t v = uint32_t(cp) - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(uint32_t(cp));
        }
    }
    AppendRtfEscaped(out, run);
    // Bold switched on in the header is turned off before the group closes.
    if (bold) out += "\\b0";
    out += "\r\n}\r\n";
    return out;
}

std::string TextFileToPageRtf(std::string_view bytes) {
    // Text that already is RTF passes through unchanged. Anything else is decoded and wrapped with
    // the default size and weight.
    if (IsRtfText(bytes)) return std::string(bytes);
    return Utf8TextToPageRtf(DecodeText(bytes).utf8);
}

std::string EncodeText(std::string_view utf8, TextEncoding encoding) {
    // UTF-8 output is the input as it stands.
    if (encoding == TextEncoding::Utf8) return std::string(utf8);
    return Utf8ToCp1252(utf8, '?');
}

} // namespace zt
