// SPDX-License-Identifier: GPL-3.0-or-later
// Text files in the encodings found on Linux and Windows: imported pages show
// the text, exported text files are UTF-8 (or Windows-1252 when chosen), in a
// single text file and in the text parts of directory and zip exports.
#include "base/cp1252.h"
#include "core/document.h"
#include "exchange/exchange.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "exchange/textencoding.h"
#include "exchange/textfiles.h"
#include "exchange/zip.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "text/pagertf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using zt::test::TempDir;

namespace {

// Every character here has a Windows-1252 form, since the code-page case must give back exactly
// kText; the line break makes each round trip carry two lines.
const std::string kText = "Grüße aus Köln – 5 € (ok)\nZweite Zeile";

// Encodes UTF-8 as UTF-16 behind a byte-order mark, FE FF for big-endian and FF FE for
// little-endian, by decoding one code point at a time and writing it as two bytes in the chosen
// order.
std::string Utf16(const std::string& utf8, bool bigEndian) {
    std::string out = bigEndian ? std::string("\xfe\xff", 2) : std::string("\xff\xfe", 2);
    // The test text holds characters of the Basic Multilingual Plane only.
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        uint32_t cp;
        int n;
        // The lead byte sets the sequence length: below 0x80 one byte, below 0xE0 two, otherwise
        // three. For example, ü is C3 BC, so cp starts as 0x03, and the loop below makes it (0x03
        // << 6) | 0x3C = 0xFC.
        if (c < 0x80) cp = c, n = 1;
        else if (c < 0xE0) cp = c & 0x1F, n = 2;
        else cp = c & 0x0F, n = 3;
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        // Each code point fills exactly two bytes: for 0xFC, hi is 0x00 and lo is 0xFC, so
        // little-endian writes FC 00 and big-endian writes 00 FC.
        const char hi = char(cp >> 8), lo = char(cp & 0xFF);
        if (bigEndian) out += hi, out += lo;
        else out += lo, out += hi;
    }
    return out;
}

// Reads the whole file in binary mode, so CR bytes and encoded bytes arrive unchanged; a file that
// cannot be opened gives an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Brings a page's stored text back to plain UTF-8 through the page RTF and RTF-to-text converters,
// then trims the trailing newlines, CRs and spaces that paragraph ends add, so the result can be
// compared with kText directly.
std::string PlainOfPage(CZTDocument& doc, const CZTPageNode* page) {
    std::string text;
    EXPECT_TRUE(zt::RtfToText(zt::TextToPageRtf(doc.PageText(page), 10, false), zt::RtfTextMode::Utf8, text));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// Drops every CR, so CRLF and LF output compare equal, and strips the trailing LFs that a last
// paragraph end leaves.
std::string Normalized(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

} // namespace

TEST(Encodings, TextFilesImportInTheirEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
        zt::DetectedEncoding detected;
    };
    const Case cases[] = {
        {"utf8.txt", kText, zt::DetectedEncoding::Utf8},
        {"utf8bom.txt", "\xef\xbb\xbf" + kText, zt::DetectedEncoding::Utf8Bom},
        {"utf16le.txt", Utf16(kText, false), zt::DetectedEncoding::Utf16Le},
        {"utf16be.txt", Utf16(kText, true), zt::DetectedEncoding::Utf16Be},
        {"cp1252.txt", zt::Utf8ToCp1252(kText), zt::DetectedEncoding::Cp1252},
    };
    TempDir t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are decoded directly before the same bytes go through the file import, so a
        // failure shows whether detection or the import lost the text.
        const zt::DecodedText decoded = zt::DecodeText(c.bytes);
        EXPECT_EQ(decoded.encoding, c.detected);
        EXPECT_EQ(decoded.utf8, kText);
        zt::test::WriteFile(t / c.name, c.bytes);
        zt::test::ScriptedPrompter prompter;
        CZTDocument doc(prompter);
        doc.New();
        const zt::ImportOutcome out =
            zt::ImportTextFiles(doc, {t / c.name}, nullptr, zt::BinaryChoice::All, prompter);
        ASSERT_EQ(out.result, zt::ExchangeResult::Ok);
        ASSERT_NE(out.last, nullptr);
        // The title is converted from Windows-1252 before the comparison, so the file name is
        // expected to come through that code page.
        EXPECT_EQ(zt::Cp1252ToUtf8(out.last->Title()), c.name);
        EXPECT_EQ(PlainOfPage(doc, out.last), kText);
    }
    // Characters Windows-1252 lacks survive too (as Unicode in the page RTF).
    zt::test::WriteFile(t / "greek.txt", "αβγ ЖЖ ✓");
    zt::test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    doc.New();
    // The file is written as UTF-8 without a mark, and its characters have no Windows-1252 form,
    // so the page can show them only if the UTF-8 is kept.
    const zt::ImportOutcome out = zt::ImportTextFiles(doc, {t / "greek.txt"}, nullptr, zt::BinaryChoice::All, prompter);
    ASSERT_EQ(out.result, zt::ExchangeResult::Ok);
    EXPECT_EQ(PlainOfPage(doc, out.last), "αβγ ЖЖ ✓");
}

TEST(Encodings, ExportedTextIsUtf8OrTheChosenCodePage) {
    zt::test::ScriptedPrompter prompter;
    // Every question the exports ask is answered yes, so none of them waits for a choice.
    prompter.defaultAnswer = true;
    CZTDocument doc(prompter);
    doc.New();
    CZTPageNode* page = doc.AddPage(nullptr, "Gruss");
    // The text is converted to Windows-1252 before it becomes page RTF; each export must then
    // produce either UTF-8 or code-page bytes from that same page.
    ASSERT_TRUE(doc.SetPageText(page, zt::TextToPageRtf(zt::Utf8ToCp1252(kText), 10, false)));
    TempDir t;
    for (zt::TextEncoding encoding : {zt::TextEncoding::Utf8, zt::TextEncoding::Cp1252}) {
        const bool utf8 = encoding == zt::TextEncoding::Utf8;
        SCOPED_TRACE(utf8 ? "utf-8" : "cp1252");
        // The UTF-8 export must give kText itself, and the code-page export must give kText's
        // bytes in Windows-1252.
        const std::string expected = utf8 ? kText : zt::Utf8ToCp1252(kText);
        // Each encoding gets its own file and folder names, so the second round never meets the
        // first round's output in the shared temp folder.
        const std::string tag = utf8 ? "u" : "w";

        // One text file.
        zt::TextExportOptions o;
        o.what = zt::ExportWhat::Page;
        o.page = page;
        o.chosenFormat = zt::kFormatText;
        o.encoding = encoding;
        ASSERT_TRUE(zt::ExportText(doc, t / (tag + ".txt"), o, prompter));
        const std::string single = Read(t / (tag + ".txt"));
        // kText has non-ASCII characters, so the code-page output is not valid UTF-8, and this
        // check tells the two encodings apart.
        EXPECT_EQ(zt::IsUtf8(single), utf8);
        EXPECT_EQ(Normalized(single), expected);

        // The text parts of a directory and of a zip export.
        zt::ExportOptions e;
        e.what = zt::ExportWhat::Page;
        e.page = page;
        e.format = zt::kFormatText;
        e.encoding = encoding;
        const zt::ExportOutcome dir = zt::ExportToDirectory(doc, t / ("dir-" + tag), e, prompter);
        ASSERT_EQ(dir.result, zt::ExchangeResult::Ok);
        bool found = false;
        // Every subfolder is walked, because the text file may lie below the export folder; files
        // other than .txt are skipped.
        for (const auto& entry : fs::recursive_directory_iterator(dir.written)) {
            if (entry.path().extension() != ".txt") continue;
            found = true;
            const std::string bytes = Read(entry.path());
            EXPECT_EQ(zt::IsUtf8(bytes), utf8) << entry.path();
            EXPECT_EQ(Normalized(bytes), expected) << entry.path();
        }
        // Ensures the loop saw at least one text file; otherwise the checks inside it would pass
        // without testing anything.
        EXPECT_TRUE(found);
        const zt::ExportOutcome zip = zt::ExportToZip(doc, t / ("z-" + tag + ".zip"), e, prompter);
        ASSERT_EQ(zip.result, zt::ExchangeResult::Ok);
        zt::ZipArchive z;
        ASSERT_TRUE(z.Open(zip.written, zt::ZipArchive::kReadAll));
        found = false;
        for (size_t i = 0; i < z.EntryCount(); ++i) {
            const std::string name = z.EntryNameUtf8(i);
            // The length check keeps substr from throwing on names shorter than ".txt".
            if (name.size() < 4 || name.substr(name.size() - 4) != ".txt") continue;
            std::string bytes;
            ASSERT_TRUE(z.ReadEntryData(i, bytes));
            found = true;
            EXPECT_EQ(zt::IsUtf8(bytes), utf8);
            EXPECT_EQ(Normalized(bytes), expected);
        }
        EXPECT_TRUE(found);
    }
}
