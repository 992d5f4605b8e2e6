// SPDX-License-Identifier: GPL-3.0-or-later
// The encodings of plain text files: what an imported file is written in
// (UTF-8 with or without a byte order mark, UTF-16 with one, else
// Windows-1252) and what exported text files are written in (UTF-8 by
// default, Windows-1252 on request: the "Zeichensatz" of the exports).
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace zt {

enum class TextEncoding { Utf8, Cp1252 };

// "utf-8" / "cp1252" (the option's values), and back.
Result<TextEncoding> ParseTextEncoding(std::string_view name);
const char* TextEncodingName(TextEncoding encoding);

enum class DetectedEncoding { Ascii, Utf8, Utf8Bom, Utf16Le, Utf16Be, Cp1252 };

struct DecodedText {
    std::string utf8;
    DetectedEncoding encoding = DetectedEncoding::Ascii;
};

// The file's text in UTF-8: a byte order mark of UTF-8 or UTF-16 decides,
// else valid UTF-8 with bytes above 127 is UTF-8, else the bytes are
// Windows-1252. Broken UTF-16 (an odd length, lone surrogates) keeps what
// can be read, with U+FFFD for the rest.
DecodedText DecodeText(std::string_view bytes);

// Whether a file's first bytes are a UTF-16 byte order mark (such a file is
// text, though it is full of NUL bytes).
bool HasUtf16Bom(std::string_view head);

// Page RTF for a plain UTF-8 text, as TextToPageRtf makes it (Courier New of
// `points` points): characters outside Windows-1252 as \uN with a "?" for
// readers that do not know them.
std::string Utf8TextToPageRtf(std::string_view utf8, int points = 10, bool bold = false);

// A text file's bytes as page RTF: RTF stays as it is, any other text is
// decoded (DecodeText) and made RTF.
std::string TextFileToPageRtf(std::string_view bytes);

// UTF-8 text in the chosen encoding; characters Windows-1252 lacks become "?".
std::string EncodeText(std::string_view utf8, TextEncoding encoding);

} // namespace zt
