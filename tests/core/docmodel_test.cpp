// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/bytes.h"
#include "core/compress.h"
#include "core/docmodel.h"
#include "core/extbytes.h"

#include <gtest/gtest.h>

using namespace zt;

TEST(CompressedBuffer, RoundTripAndChecks) {
    std::string text(100000, 'a');
    for (size_t i = 0; i < text.size(); i += 7) text[i] = char('a' + i % 26);
    std::string buf = CompressBuffer(text);
    uint32_t len = 0, crc = 0;
    ASSERT_TRUE(BufferPrefix(buf, len, crc));
    EXPECT_EQ(len, text.size());
    EXPECT_EQ(crc, Crc32(text));
    std::string back;
    ASSERT_TRUE(DecompressBuffer(buf, back));
    EXPECT_EQ(back, text);
    EXPECT_TRUE(CompressBuffer("").empty());

    // A flipped byte in the stream, a wrong CRC, a wrong or absurd length: all refused.
    std::string flipped = buf;
    // Flipping four bits of a byte in the middle damages the compressed stream itself rather than
    // the prefix ahead of it.
    flipped[buf.size() / 2] ^= 0x55;
    std::string crcBad = buf;
    // Byte 4 falls in the CRC that BufferPrefix reads, byte 0 in the length, and setting byte 3 to
    // 0x7F gives the absurd length the comment above names.
    crcBad[4] ^= 1;
    std::string shortLen = buf;
    shortLen[0] ^= 1;
    std::string huge = buf;
    huge[3] = '\x7F';
    std::string error;
    // Every damaged copy must fail and must leave an error text behind.
    for (const auto* bad : {&flipped, &crcBad, &shortLen, &huge}) {
        EXPECT_FALSE(DecompressBuffer(*bad, back, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(CompressedBuffer, AcceptsZlibWrappedStreams) {
    // Older writers stored a zlib-wrapped stream behind the prefix.
    std::string text = "zlib wrapped text";
    std::string raw = CompressBuffer(text);
    // Build the zlib form: header 78 9C, raw deflate, Adler-32 big-endian.
    uint32_t a = 1, b = 0;
    for (unsigned char c : text) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    uint32_t adler = (b << 16) | a;
    std::string wrapped = raw.substr(0, 8) + "\x78\x9C" + raw.substr(8);
    // The checksum is appended big-endian, highest byte first, by shifting 24, 16, 8 and then 0.
    for (int s = 24; s >= 0; s -= 8) wrapped.push_back(char((adler >> s) & 0xFF));
    std::string back;
    ASSERT_TRUE(DecompressBuffer(wrapped, back));
    EXPECT_EQ(back, text);
}

TEST(Gzip, ExternalContentRoundTrip) {
    std::string buf = CompressBuffer("content of an attached file");
    std::string gz, back;
    ASSERT_TRUE(BufferToGzip(buf, gz));
    // The fixed 10-byte gzip header: magic 1F 8B, method 8, no flags, a zero time, zero extra
    // flags and OS byte 0x0B.
    EXPECT_EQ(gz.substr(0, 10), std::string("\x1F\x8B\x08\0\0\0\0\0\0\x0B", 10));
    ASSERT_TRUE(GzipToBuffer(gz, back));
    EXPECT_EQ(back, buf);
    // Optional header fields are skipped.
    std::string named = gz;
    named[3] = 0x08; // FNAME
    // With FNAME set, a zero-terminated name follows directly after the 10-byte fixed header.
    named.insert(10, std::string("name.txt\0", 9));
    ASSERT_TRUE(GzipToBuffer(named, back));
    EXPECT_EQ(back, buf);
    // 0x28 keeps FNAME (0x08) and adds 0x20, a reserved bit, so the reader must refuse the stream.
    named[3] = char(0x28); // reserved bit
    EXPECT_FALSE(GzipToBuffer(named, back));
    // Five bytes cannot hold the 8-byte prefix that a compressed buffer starts with.
    EXPECT_FALSE(BufferToGzip("short", gz));
    // An empty buffer, which is what CompressBuffer makes of empty text, becomes empty gzip.
    ASSERT_TRUE(BufferToGzip("", gz));
    EXPECT_TRUE(gz.empty());
}

TEST(ExtBytes, SetMovesToFrontAndRemoves) {
    std::string ext;
    ext = SetExtItem(ext, 1, "one");
    ext = SetExtItem(ext, 2, "two");
    ext = SetExtItem(ext, 3, "three");
    // Setting an id that is already present replaces its data and moves the item to the front.
    ext = SetExtItem(ext, 2, "TWO");
    std::string_view d;
    ASSERT_TRUE(FindExtItem(ext, 2, d));
    EXPECT_EQ(d, "TWO");
    EXPECT_EQ(GetLE32(ext.data()), 2u); // moved first
    // Each item is a 4-byte id, a 4-byte size and its data, so item 3 starts at 8 + 3 = 11, right
    // after "TWO".
    EXPECT_EQ(GetLE32(ext.data() + 8 + 3), 3u);
    // Empty data removes the item instead of storing an empty one.
    ext = SetExtItem(ext, 2, "");
    EXPECT_FALSE(FindExtItem(ext, 2, d));
    ASSERT_TRUE(FindExtItem(ext, 1, d));
    EXPECT_EQ(d, "one");
    EXPECT_FALSE(FindExtItem("\x01\0\0\0\x02\0\0", 1, d)); // shorter than 8 bytes
    // A size running past the end: the walk stops, a set discards the rest.
    std::string bad = std::string("\x01\0\0\0\xFF\0\0\0ab", 10);
    EXPECT_FALSE(FindExtItem(bad, 1, d));
    // The broken tail is dropped, so only the new item is left: 8 header bytes plus "x" makes 9.
    std::string fixed = SetExtItem(bad, 4, "x");
    EXPECT_EQ(fixed.size(), 9u);
}

TEST(DocCore, IdentsAndRecords) {
    CZTDocCore core;
    // A new core already counts one node, so AppendNode hands out idents 1 and 2, and ident 0 or a
    // negative one yields no node.
    EXPECT_EQ(core.NodeCount(), 1);
    EXPECT_EQ(core.AppendNode(), 1);
    EXPECT_EQ(core.AppendNode(), 2);
    EXPECT_EQ(core.Node(0), nullptr);
    EXPECT_EQ(core.Node(-3), nullptr);
    EXPECT_EQ(core.FileCount(99), 0);

    CZTPageRecord r = core.GetPage(1);
    ASSERT_TRUE(r.valid);
    // Ten bytes of text are stored compressed, which gives method 1 and uncompressedLength 10.
    ASSERT_TRUE(r.SetText("Hallo Welt", "tester"));
    EXPECT_EQ(r.method, 1);
    EXPECT_EQ(r.uncompressedLength, 10);
    ASSERT_TRUE(core.PutPage(1, r));
    CZTPageRecord back = core.GetPage(1);
    ASSERT_NE(back.GetText(), nullptr);
    EXPECT_EQ(*back.GetText(), "Hallo Welt");
    EXPECT_EQ(back.modifiedBy, "tester");

    // Empty text sets method 0 and a stored length of 0, and GetText then returns null rather than
    // an empty string.
    r.SetText("", "tester");
    EXPECT_EQ(r.method, 0);
    EXPECT_EQ(r.storedLength, 0);
    EXPECT_EQ(r.GetText(), nullptr);

    // GetPage beyond the end grows the table.
    core.GetPage(7);
    // Asking for ident 7 makes idents 0 through 7 exist, which is 8 nodes.
    EXPECT_EQ(core.NodeCount(), 8);
    EXPECT_FALSE(core.PutPage(3, CZTPageRecord()));
}

TEST(DocCore, FilesAddReplaceDelete) {
    CZTDocCore core;
    int32_t page = core.AppendNode();
    auto file = [&](const char* name, const char* content) {
        CZTFileRecord f = CZTFileRecord::New(name, core.user);
        f.SetContent(content, core.user);
        return f;
    };
    EXPECT_EQ(core.PutFile(page, file("a.txt", "A")), 1);
    EXPECT_EQ(core.PutFile(page, file("b.txt", "B")), 1);
    // PutFile returns 1 for a new name and -1 when an existing file of that name is replaced.
    EXPECT_EQ(core.PutFile(page, file("a.txt", "A2")), -1);
    // pos is a cursor that FileName advances; after the last file it returns "" and sets pos to
    // -1.
    int32_t pos = 0;
    EXPECT_EQ(core.FileName(page, pos), "a.txt"); // order kept on replace
    EXPECT_EQ(core.FileName(page, pos), "b.txt");
    EXPECT_EQ(core.FileName(page, pos), "");
    EXPECT_EQ(pos, -1);
    CZTFileRecord a = core.GetFile(page, "a.txt");
    ASSERT_TRUE(a.valid);
    ASSERT_NE(a.GetText(), nullptr);
    EXPECT_EQ(*a.GetText(), "A2");
    // Names are compared case-sensitively.
    EXPECT_FALSE(core.GetFile(page, "A.TXT").valid);
    EXPECT_TRUE(core.DeleteFile(page, "a.txt"));
    // Deleting a name that is not there still reports success.
    EXPECT_TRUE(core.DeleteFile(page, "none"));
    EXPECT_EQ(core.FileCount(page), 1);
}
