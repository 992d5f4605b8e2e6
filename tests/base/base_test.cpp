// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/basemessages.h"
#include "base/bytes.h"
#include "base/cp1252.h"
#include "base/names.h"
#include "base/system.h"
#include "base/urlcode.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace zt;

TEST(PrefixedString, LengthBoundariesRoundTrip) {
    for (size_t len : {size_t(0), size_t(254), size_t(255), size_t(0xFFFD), size_t(0xFFFE), size_t(70000)}) {
        std::string s(len, 'x');
        std::string enc;
        AppendPrefixedString(enc, s);
        // The prefix size depends on the length. 254 gives 1+254 = 255 bytes, 255 gives 258,
        // 0xFFFD gives 0xFFFD+3, and 0xFFFE and 70000 take the seven-byte form, so 70000 gives
        // 70007.
        size_t expectedPrefix = len < 255 ? 1 : (len < 0xFFFE ? 3 : 7);
        EXPECT_EQ(enc.size(), len + expectedPrefix) << len;
        size_t pos = 0;
        auto back = ReadPrefixedString(enc, pos);
        ASSERT_TRUE(back) << len;
        EXPECT_EQ(*back, s);
        // A successful read advances pos past both the prefix and the payload.
        EXPECT_EQ(pos, enc.size());
    }
}

TEST(PrefixedString, TruncatedAndWideForms) {
    // Announced length beyond the data: nothing is read, position unchanged.
    std::string bad = "\xFF\x00\x10" "abc";
    size_t pos = 0;
    EXPECT_FALSE(ReadPrefixedString(bad, pos));
    EXPECT_EQ(pos, 0u);
    std::string huge = std::string("\xFF\xFF\xFF", 3) + "\xFF\xFF\xFF\x7F";
    // A seven-byte prefix announcing a huge length also fails, and pos stays 0 for the next read.
    EXPECT_FALSE(ReadPrefixedString(huge, pos));
    // Wide announcement, then 2 UTF-16 characters: "A" and the euro sign.
    std::string wide = std::string("\xFF\xFE\xFF\x02", 4) + std::string("A\0\xAC\x20", 4);
    // pos is still 0 after both failures, so this read starts at the beginning. The UTF-16 euro
    // sign comes back as its Windows-1252 byte 0x80.
    auto w = ReadPrefixedString(wide, pos);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, "A\x80");
}

TEST(Cp1252, RoundTripsEveryByteAndMapsSpecials) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(char(i));
    bool lossless = false;
    // All 256 bytes survive the trip through UTF-8 and back, and the lossless flag is set true.
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all), '?', &lossless), all);
    EXPECT_TRUE(lossless);
    EXPECT_EQ(Cp1252ToUtf8("\x80\xE4\x9F"), "\u20AC\u00E4\u0178");
    // A character with no Windows-1252 byte becomes the given replacement '?' and clears lossless.
    EXPECT_EQ(Utf8ToCp1252("\u4E2D", '?', &lossless), "?");
    EXPECT_FALSE(lossless);
    // Invalid UTF-8 is taken as Windows-1252 bytes.
    EXPECT_EQ(Utf8ToCp1252("\xE4x"), "\xE4x");
}

TEST(UrlCode, FormEncodingAndLinkNames) {
    // Space becomes '+', '.', '_' and '-' stay, and '/' and byte 0xE4 are percent-encoded in
    // upper-case hex.
    EXPECT_EQ(UrlFormEncode("a b.c_d-e/\xE4"), "a+b.c_d-e%2F%E4");
    // Lower-case hex is decoded. The malformed "%zz" and the truncated "%4" pass through
    // unchanged.
    EXPECT_EQ(UrlFormDecode("a+b%2f%2FX%zz%4"), "a b//X%zz%4");
    EXPECT_EQ(LinkNameEncode("Kap.2"), "Kap%2E2");
    // LinkNameEncode also escapes '.', and its output decodes back through UrlFormDecode,
    // including the space and the '%'.
    EXPECT_EQ(UrlFormDecode(LinkNameEncode("Kap.2 x%")), "Kap.2 x%");
}

TEST(Names, DiskNameRule) {
    // Each forbidden character becomes '-'. A trailing dot gets '!' appended, and an empty name
    // becomes just "!".
    EXPECT_EQ(DiskNameRule("a:b?.txt"), "a-b-.txt");
    EXPECT_EQ(DiskNameRule("dots..."), "dots...!");
    EXPECT_EQ(DiskNameRule(""), "!");
    EXPECT_EQ(DiskNameRule("\\/:*?\"<>|%&"), "-----------");
}

TEST(Names, UniqueNamesAndSplitting) {
    test::TempDir dir;
    test::WriteFile(dir / "a.txt", "");
    test::WriteFile(dir / "a (#1).txt", "");
    test::WriteFile(dir / "readme", "");
    // "a.txt" and "a (#1).txt" exist, so the next free number is 2, placed before the extension. A
    // name without an extension gets the suffix at its end, and a free path comes back unchanged.
    EXPECT_EQ(MakeUniquePath(dir / "a.txt"), dir / "a (#2).txt");
    EXPECT_EQ(MakeUniquePath(dir / "readme"), dir / "readme (#1)");
    EXPECT_EQ(MakeUniquePath(dir / "new.txt"), dir / "new.txt");
    // The dot of a directory name is no extension.
    EXPECT_EQ(NumberedName("/x.d/readme", 3), "/x.d/readme (#3)");
    // Both '/' and '\\' count as separators, and the directory part keeps its final separator.
    EXPECT_EQ(FileNamePart("c:\\a/b\\c.txt"), "c.txt");
    EXPECT_EQ(DirectoryPart("c:\\a/b\\c.txt"), "c:\\a/b\\");
}

TEST(Names, SafeRelativePaths) {
    EXPECT_TRUE(IsSafeRelativePath("/ZTTmp/a.gz"));
    EXPECT_TRUE(IsSafeRelativePath("/a..b.gz"));
    // Rejected: empty, a ".." component after either separator, a double-slash server path, a
    // drive letter, and a path that climbs above its start.
    for (const char* bad : {"", "/../x.gz", "..\\x", "//server/share", "c:/x", "/a/../../b"})
        EXPECT_FALSE(IsSafeRelativePath(bad)) << bad;
    // Backslashes become '/' and the doubled separator at the join collapses to one.
    EXPECT_EQ(JoinPath("/doc/", "\\sub\\a.gz"), "/doc/sub/a.gz");
}

TEST(System, UserNameFallbackAndTempDir) {
    EXPECT_FALSE(CurrentUserName().empty());
    std::string old = std::getenv("TMP") ? std::getenv("TMP") : "";
    setenv("TMP", "/some/dir/", 1);
    // The trailing slash of TMP is dropped. The old value is restored afterwards so later tests
    // see the real environment.
    EXPECT_EQ(TempDirectory(), "/some/dir");
    if (old.empty()) unsetenv("TMP");
    else setenv("TMP", old.c_str(), 1);
}

TEST(System, ServerIdentsAreUniqueUpperHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = NewServerIdent();
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(id[12], '4'); // version nibble leads the third field
        seen.insert(id);
    }
    // 100 calls must give 100 distinct identifiers.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(System, PositiveStamps) {
    // Zero and negative values clamp to 1, while positive values pass through.
    EXPECT_EQ(PositiveStamp(0), 1);
    EXPECT_EQ(PositiveStamp(-5), 1);
    EXPECT_EQ(PositiveStamp(42), 42);
}

TEST(Messages, EveryMessageHasTextAndFormats) {
    for (int i = 0; i < int(BaseMsg::Count_); ++i) EXPECT_STRNE(MessageText(BaseMsg(i)), "") << i;
    EXPECT_EQ(FormatMessage(BaseMsg::ErrOther, {"5", "EIO"}), "Systemfehler 5 (EIO)");
    EXPECT_EQ(FormatText("Seite\n%s\nnicht gefunden.", {"/Missing"}), "Seite\n/Missing\nnicht gefunden.");
    // Missing arguments become empty text, and "%d" is filled like "%s".
    EXPECT_EQ(FormatText("%s und %d, %s", {"a"}), "a und , ");
}

TEST(Messages, AnEntryBecomesAnErrorWithItsIdAndText) {
    constexpr MsgId id = ToMsgId(BaseMsg::ErrTooLarge);
    static_assert(id.domain == MsgDomain::Base && id.code == int(BaseMsg::ErrTooLarge));
    // The arguments fill the message text, while the English detail and the code 27 are kept
    // separately. Describe(true) appends the detail in parentheses.
    Error e = MakeError(BaseMsg::ErrTooLarge, {"100"}, "file too large", 27);
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.text, "Die Datei ist zu groß (mehr als 100 Bytes)");
    EXPECT_EQ(e.Describe(true), "Die Datei ist zu groß (mehr als 100 Bytes) (file too large)");
    EXPECT_EQ(e.code, 27);
    // A bare message id converts to a failed Result whose error text comes from the message table.
    Result<int> r = Fail(BaseMsg::ErrBusy);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Die Datei ist belegt");
}
