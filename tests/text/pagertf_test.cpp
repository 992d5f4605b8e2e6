// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/pagertf.h"

#include <gtest/gtest.h>

#include <random>

namespace zt {
namespace {

// Fixed encodings: the empty input still yields the two-character ending "A_", and 45 bytes fill
// one line exactly. So the expected size counts one leading character, 60 encoded characters, a
// one-character separator and that two-character ending. The 46-byte case below shows the extra
// byte starting a second line that matches the one-byte encoding.
TEST(LineCode, KnownForms) {
    EXPECT_EQ(EncodeLines("abc"), "DYWJj_A_");
    EXPECT_EQ(EncodeLines("a"), "BYQAA_A_");
    EXPECT_EQ(EncodeLines(""), "A_");
    std::string line(45, 'x');
    std::string encoded = EncodeLines(line);
    EXPECT_EQ(encoded.front(), 't');
    EXPECT_EQ(encoded.size(), 1 + 60 + 1 + 2u);
    EXPECT_EQ(encoded.substr(encoded.size() - 3), "_A_");
    // 46 bytes: a full line and a line of one byte.
    EXPECT_EQ(EncodeLines(line + "a").substr(62), "BYQAA_A_");
}

// The fixed seed keeps the random bytes the same on every run. The sizes cover the empty case,
// lengths around multiples of three, both sides of the 45-byte line boundary (44, 45, 46, 90) and
// large inputs.
TEST(LineCode, RoundTrip) {
    std::mt19937 rng(7);
    for (size_t n : {0u, 1u, 2u, 3u, 44u, 45u, 46u, 90u, 1000u, 65536u}) {
        std::string bytes(n, '\0');
        for (auto& b : bytes) b = char(rng());
        std::string back;
        ASSERT_TRUE(DecodeLines(EncodeLines(bytes), back)) << n;
        EXPECT_EQ(back, bytes) << n;
    }
}

// CR LF and spaces inside the text are skipped on decoding. Truncated input, a stray character, a
// missing separator or a lone ending must fail, and `out` must then be left empty.
TEST(LineCode, DecodeToleratesLineBreaksAndRejectsDamage) {
    std::string out;
    EXPECT_TRUE(DecodeLines("DYW\r\nJj_ A_", out));
    EXPECT_EQ(out, "abc");
    for (const char* bad : {"", "DYWJj_", "DYWJj", "DYW!j_A_", "DYWJjA_", "_", "DYWJ"}) {
        EXPECT_FALSE(DecodeLines(bad, out)) << bad;
        EXPECT_TRUE(out.empty());
    }
}

// Tab becomes \tab, LF becomes \par, and backslash and braces are escaped. Byte 0xE4 becomes \'e4,
// while CR and the control byte 0x01 are dropped. Size 10 appears as \fs20 because RTF counts
// half-points.
TEST(TextToPageRtf, Escapes) {
    std::string rtf = TextToPageRtf("a\tb\nc\\d{e}\xe4\r\x01z", 10, false);
    EXPECT_EQ(rtf,
              "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
              "{\\f1\\fnil\\fcharset0 Courier New;}}\r\n\\viewkind4\\uc1\\pard\\f1\\fs20\r\n"
              "a\\tab b\\par c\\\\d\\{e\\}\\'e4z\r\n}\r\n");
}

// Size 12 gives \fs24 and bold wraps the text in \b and \b0. Input that already starts with {\rtf1
// comes back unchanged, and IsRtfText only accepts that prefix at offset 0.
TEST(TextToPageRtf, BoldAndRtfUnchanged) {
    std::string rtf = TextToPageRtf("x", 12, true);
    EXPECT_NE(rtf.find("\\fs24\\b\r\nx\\b0\r\n}\r\n"), std::string::npos);
    EXPECT_EQ(TextToPageRtf("{\\rtf1 already}", 12, true), "{\\rtf1 already}");
    EXPECT_TRUE(IsRtfText("{\\rtf1"));
    EXPECT_FALSE(IsRtfText(" {\\rtf1"));
}

// `start` is the offset of the trailer's opening brace. A trailer followed by 200 bytes is too far
// from the end to be found. A trailer with no colour, or with a number too large to hold, is still
// found but carries no colour.
TEST(LegacyTrailer, FoundOnlyNearTheEnd) {
    // 120 bytes whose last 100 hold the trailer with red as background.
    std::string doc = "{\\rtf1\\ansi Hello world, this is the page text of an older version.}";
    std::string trailer = "{\\ztxext\\ztxbgcolor16711680}";
    std::string text = doc + std::string(120 - doc.size() - trailer.size(), ' ') + trailer;
    ASSERT_EQ(text.size(), 120u);
    auto t = FindLegacyTrailer(text);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->start, text.size() - trailer.size());
    ASSERT_TRUE(t->backgroundColor);
    EXPECT_EQ(*t->backgroundColor, 0xFF0000u);

    std::string far = trailer + std::string(200, ' ');
    EXPECT_FALSE(FindLegacyTrailer(far));
    auto noColor = FindLegacyTrailer("{\\rtf1 x}{\\ztxext}");
    ASSERT_TRUE(noColor);
    EXPECT_FALSE(noColor->backgroundColor);
    auto tooBig = FindLegacyTrailer("{\\rtf1 x}{\\ztxext\\ztxbgcolor99999999999999}");
    ASSERT_TRUE(tooBig);
    EXPECT_FALSE(tooBig->backgroundColor);
    EXPECT_FALSE(FindLegacyTrailer("{\\rtf1 x}"));
}

} // namespace
} // namespace zt
