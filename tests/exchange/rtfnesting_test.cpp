// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML converter with tables inside table cells (written as tables
// inside the cell's TD) and with enhanced metafiles (rendered to JPEG).
#include "exchange/rtfhtml/rtfconverter.h"
#include "support/tempdir.h"
#include "text/picture_builders.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef ZT_TEST_WITH_QT
#include <QImage>
#endif

namespace zt {
namespace {

using test::ReadFile;
using test::TempDir;

// Converts with a fresh RtfConverter on each call. A failed conversion is recorded as a non-fatal
// failure together with the converter's last message, and whatever HTML was produced is still
// returned, so the caller's own checks report what differs. pictureBase is a path prefix from
// which picture file names are built: dir / "page" gives files named pageImg0.jpg in dir.
std::string Html(std::string_view rtf, const std::string& pictureBase = {}) {
    RtfConverter c;
    std::string html;
    EXPECT_TRUE(c.RtfToHtml(rtf, html, pictureBase)) << c.LastMessage();
    return html;
}

// Counts non-overlapping matches, because each search resumes after the end of the previous match.
// For example, Count("aaaa", "aa") finds positions 0 and 2 and gives 2.
size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
    return n;
}

// The parts appear in this order.
::testing::AssertionResult InOrder(const std::string& html, std::initializer_list<const char*> parts) {
    // Each part is searched from one character past where the previous part was found. Two equal
    // parts such as the two "<TABLE" entries therefore need two distinct occurrences, while a part
    // may still start inside the previous match.
    size_t at = 0;
    for (const char* p : parts) {
        size_t found = html.find(p, at);
        if (found == std::string::npos) return ::testing::AssertionFailure() << "\"" << p << "\" not after " << at << " in " << html;
        at = found + 1;
    }
    return ::testing::AssertionSuccess();
}

// Opens the document with Arial as font 0 and a 12 pt size (\fs counts half-points), which
// explains the FONT FACE="Arial" in the expected cells. The group is left open, so every document
// built on it must end with its own closing brace.
const std::string kHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 ";

TEST(RtfToHtmlNesting, TablesInsideCellsBecomeTablesInsideCells) {
    // The outer row has two cells. The second cell holds "Oben", then a two-row nested table
    // ("Eins" and "Zwei", then "Breit"), then "Unten". Each nested row is closed by its
    // \nesttableprops group with \nestrow. The \nonesttables groups hold only a paragraph break,
    // so they add no text.
    const std::string rtf =
        kHead +
        "\\pard Vorher\\par"
        "\\trowd\\cellx3000\\cellx8000"
        "\\pard\\intbl Links\\cell"
        "\\pard\\intbl Oben\\par"
        "\\pard\\intbl\\itap2 Eins\\nestcell\\pard\\intbl\\itap2 Zwei\\nestcell"
        "{\\*\\nesttableprops\\trowd\\cellx1500\\cellx4000\\nestrow}{\\nonesttables\\par}"
        "\\pard\\intbl\\itap2 Breit\\nestcell"
        "{\\*\\nesttableprops\\trowd\\cellx4000\\nestrow}{\\nonesttables\\par}"
        "\\pard\\intbl Unten\\cell"
        "\\trowd\\cellx3000\\cellx8000\\row"
        "\\pard Nachher\\par}";
    const std::string html = Html(rtf);
    // One table for the outer row and one for the nested rows.
    EXPECT_EQ(Count(html, "<TABLE"), 2u);
    EXPECT_EQ(Count(html, "</TABLE>"), 2u);
    // The nested first row has edges at 1500 and 4000, and the second row has a single edge at
    // 4000. The expected COLSPAN=2 for "Breit" therefore follows from its cell ending on the last
    // of the first row's two edges.
    EXPECT_TRUE(InOrder(html, {"Vorher", "<TABLE", "<TD COLSPAN=1 ROWSPAN=1><P><FONT FACE=\"Arial\">Links", "<TD COLSPAN=1 ROWSPAN=1><P><FONT FACE=\"Arial\">Oben",
                               "<TABLE", "ROW 1", "<TD COLSPAN=1 ROWSPAN=1><P><FONT FACE=\"Arial\">Eins",
                               "<TD COLSPAN=1 ROWSPAN=1><P><FONT FACE=\"Arial\">Zwei", "ROW 2",
                               "<TD COLSPAN=2 ROWSPAN=1><P><FONT FACE=\"Arial\">Breit", "</TABLE>", "Unten", "</TABLE>",
                               "Nachher"}));
    // "Breit" must be written exactly once, and only inside the nested table.
    EXPECT_EQ(Count(html, "Breit"), 1u);
}

TEST(RtfToHtmlNesting, LibreOfficeFileAndThreeLevels) {
    // ZT_TEST_DATA is the test data directory given to the build.
    const std::string lo = Html(ReadFile(std::string(ZT_TEST_DATA) + "/rtf/libreoffice-nested.rtf"));
    EXPECT_EQ(Count(lo, "<TABLE"), 2u) << lo;
    EXPECT_TRUE(InOrder(lo, {"Before", "<TABLE", "Outer A1", "Outer B1", "<TABLE", "Inner 1", "Inner 2",
                             "<TD COLSPAN=2 ROWSPAN=1>", "Inner wide", "</TABLE>", "Outer A2", "Outer B2", "</TABLE>",
                             "After"}));

    // "c" sits at depth 3 inside "b" at depth 2, inside the outer cell "a". The empty depth-2
    // \nestcell and its row close the second level after the third, before "d" ends the outer
    // cell.
    const std::string three =
        kHead +
        "\\trowd\\cellx5000\\pard\\intbl a\\par"
        "\\pard\\intbl\\itap2 b\\par"
        "\\pard\\intbl\\itap3 c\\nestcell{\\*\\nesttableprops\\trowd\\cellx1000\\nestrow}{\\nonesttables\\par}"
        "\\pard\\intbl\\itap2 \\nestcell{\\*\\nesttableprops\\trowd\\cellx3000\\nestrow}{\\nonesttables\\par}"
        "\\pard\\intbl d\\cell\\row\\pard e\\par}";
    const std::string html = Html(three);
    // One table per nesting level.
    EXPECT_EQ(Count(html, "<TABLE"), 3u);
    EXPECT_TRUE(InOrder(html, {"<TABLE", "a", "<TABLE", "b", "<TABLE", "c", "</TABLE>", "</TABLE>", "d", "</TABLE>",
                               "e"}));
}

TEST(RtfToHtmlNesting, HostileNestingIsBounded) {
    // Each of the 2000 iterations claims depth 10000 and then drops to a depth between 2 and 8 (2
    // + i % 7). The converter is thereby forced to leave and re-enter levels thousands of times
    // without ever defining the tables.
    std::string deep = kHead + "\\trowd\\cellx1000";
    for (int i = 0; i < 2000; ++i) deep += "\\pard\\intbl\\itap10000 x\\nestcell\\pard\\intbl\\itap" +
                                           std::to_string(2 + i % 7) + " y\\nestcell";
    // The cases are the deep text, nesting words with no enclosing table, an unterminated document
    // still at depth 5, and row and cell ends in the wrong order.
    const std::string cases[] = {
        deep + "\\cell\\row}",
        kHead + "\\nestrow\\nestcell{\\*\\nesttableprops\\nestrow}\\pard\\intbl\\itap2\\nestrow a\\par}",
        kHead + "\\trowd\\cellx1000\\pard\\intbl\\itap3 offen\\nestcell\\pard\\intbl\\itap5 fuenf",
        kHead + "\\trowd\\cellx1000\\pard\\intbl\\itap2 i\\nestcell\\row\\nestrow\\cell\\nestcell\\pard Ende\\par}",
    };
    for (const std::string& rtf : cases) {
        RtfConverter c;
        std::string html;
        // Every case must still convert successfully; ASSERT stops at the first case that does
        // not.
        ASSERT_TRUE(c.RtfToHtml(rtf, html, {})) << c.LastMessage();
        // Only the first 2000 characters are printed, so that a failure on the deep case stays
        // readable.
        EXPECT_EQ(Count(html, "<TABLE"), Count(html, "</TABLE>")) << html.substr(0, 2000);
        // Levels left and entered again give new tables, each one bounded by the text.
        EXPECT_LE(Count(html, "<TABLE"), 20000u);
    }
}

TEST(RtfToHtmlPictures, EnhancedMetafilesAreRenderedToJpeg) {
    test::EmfBuilder emf(96, 48);
    // Selects a stock object, then creates brush 1 with the colour 0x0000FF, selects it and fills
    // the rectangle from 0 to 48 in both directions. In Windows COLORREF order the low byte is
    // red, which is why the pixel at (10, 10) is expected to be red.
    emf.Rec(test::kEmfSelectObject, {test::kEmfStock | 8})
        .Rec(test::kEmfCreateBrushIndirect, {1, 0, 0x0000FF, 0})
        .Rec(test::kEmfSelectObject, {1})
        .Rec(test::kEmfRectangle, {0, 0, 48, 48});
    std::string hex;
    // Writes each byte as two lowercase hex digits, high nibble first, which is the form RTF
    // picture data takes.
    for (unsigned char b : emf.Build()) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 15];
    }
    TempDir dir;
    // \picwgoal and \pichgoal are in twips. 1440 twips make one inch, which is 96 pixels at 96
    // dpi, and 720 twips make 48 pixels, giving the expected WIDTH=96 HEIGHT=48.
    const std::string html =
        Html("{\\rtf1 x{\\pict\\emfblip\\picw2540\\pich1270\\picwgoal1440\\pichgoal720 " + hex + "}}", dir / "page");
    EXPECT_NE(html.find("<IMG SRC=\"pageImg0.jpg\" ALT=\"pageImg0.jpg\" WIDTH=96 HEIGHT=48>"), std::string::npos)
        << html;
    const std::string jpeg = ReadFile(dir / "pageImg0.jpg");
    ASSERT_GT(jpeg.size(), 3u);
    // The first three bytes of the file must match the JPEG signature.
    EXPECT_EQ(jpeg.substr(0, 3), "\xff\xd8\xff");
    // The metafile source must not be left behind under an unknown extension.
    EXPECT_FALSE(std::filesystem::exists(dir / "pageImg0.unknown"));
#ifdef ZT_TEST_WITH_QT
    // Runs only in builds with Qt. The decoded JPEG must keep the 96x48 size, and the colour
    // thresholds are loose enough to allow for lossy compression.
    const QImage image = QImage::fromData(QByteArray(jpeg.data(), qsizetype(jpeg.size())), "JPEG");
    ASSERT_EQ(image.size(), QSize(96, 48));
    EXPECT_GT(qRed(image.pixel(10, 10)), 200);
    EXPECT_LT(qGreen(image.pixel(10, 10)), 60);
    EXPECT_GT(qGreen(image.pixel(85, 10)), 200);
#endif
}

} // namespace
} // namespace zt
