// SPDX-License-Identifier: GPL-3.0-or-later
// The Markdown export: a table of RTF constructs and the Markdown each
// becomes; the export of a small document (files and folders, pictures,
// attached files, page links, front matter) through the registry; and the
// exported files read by cmark-gfm with GitHub's extensions, whose HTML must
// show the structure that was meant (skipped visibly without cmark-gfm).
#include "exchange/markdown/markdownexport.h"

#include "core/attachedfiles.h"
#include "core/document.h"
#include "exchange/formats.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

using namespace zt;
namespace fs = std::filesystem;

namespace {

// Checks the Markdown export at three levels. Md converts one RTF body, wrapped in kHead and a
// closing brace, to Markdown text. The document test runs the registered exporter over a small
// tree and inspects the files it lays out. CmarkHtml renders exported Markdown with cmark-gfm to
// show that a real reader sees the structure that was meant. kHead adds a colour table, so \cf1
// and \highlight1 in the counting test refer to a defined colour; font 1 stands for code, and
// styles 1 and 2 for headings.
const std::string kHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
                          "{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{\\s1 heading 1;}{\\s2 heading 2;}}";

// report is optional; when given, the converter fills in the counts of what Markdown could not
// hold.
std::string Md(const std::string& body, RtfMarkdownReport* report = nullptr) {
    std::string out;
    EXPECT_TRUE(RtfToMarkdownText(kHead + body + "}", out, report)) << body;
    return out;
}

// The HTML cmark-gfm makes of a Markdown text, or nullopt without the program.
std::optional<std::string> CmarkHtml(const std::string& markdownPath) {
    // command -v exits non-zero when the program is not on the PATH; that reads as "not
    // installed", and callers skip.
    if (std::system("command -v cmark-gfm >/dev/null 2>&1") != 0) return std::nullopt;
    // The table, strikethrough and tasklist extensions cover what the export writes; --unsafe
    // keeps raw HTML such as <u> in the output. Single quotes keep a path with spaces as one
    // argument.
    const std::string command =
        "cmark-gfm -e table -e strikethrough -e tasklist --unsafe '" + markdownPath + "' 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    std::string html;
    char buf[4096];
    // fread returns 0 at the end of the output; each chunk is appended with the length actually
    // read.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) html.append(buf, n);
    ::pclose(p);
    return html;
}

} // namespace

TEST(MarkdownExport, ConstructsBecomeTheirMarkdown) {
    // Each row pairs a body with the exact Markdown wanted. An inline code span holding a backtick
    // is fenced with two backticks and padded by spaces. A space in a link target becomes %20, and
    // a bare www name gets an http link. In tables a pipe is escaped, and a paragraph break inside
    // a cell becomes <br>.
    const struct {
        const char* rtf;
        const char* md;
    } kCases[] = {
        {"\\pard\\s1 Titel\\par\\pard\\s2 Unter\\par\\pard Text\\par", "# Titel\n\n## Unter\n\nText\n"},
        {"Text mit {\\b fett} und {\\i kursiv}, {\\ul unter} und {\\strike weg}.\\par",
         "Text mit **fett** und *kursiv*, <u>unter</u> und ~~weg~~.\n"},
        // Spaces stand outside the markers, where CommonMark needs them.
        {"{\\b fett }und{\\i  schr\\'e4g}\\par", "**fett** und *schräg*\n"},
        {"{\\b\\i beides} {\\b fett {\\i und schr\\'e4g}}\\par", "***beides* fett *und schräg***\n"},
        {"Stern * und _unter_ und [eckig] und <spitz> und a|b\\par # keine\\par 1. keine\\par",
         "Stern \\* und \\_unter\\_ und \\[eckig\\] und \\<spitz\\> und a\\|b\n\n\\# keine\n\n1\\. keine\n"},
        {"{\\f1 code mit `tick`} und {\\f1 x}\\par", "`` code mit `tick` `` und `x`\n"},
        {"\\pard\\f1 int main()\\par    return 0;\\par\\pard\\f0 Ende\\par",
         "```\nint main()\n   return 0;\n```\n\nEnde\n"}, // the first space ends the control word
        {"{\\field{\\*\\fldinst HYPERLINK \"http://example.org/a b\"}{\\fldrslt Beispiel}} danach\\par",
         "[Beispiel](http://example.org/a%20b) danach\n"},
        {"siehe www.example.com.\\par", "siehe [www.example.com](http://www.example.com).\n"},
        // A link that runs over a paragraph's end is a link in each paragraph.
        {"{\\field{\\*\\fldinst HYPERLINK \"http://a\"}{\\fldrslt eins\\par zwei}} drei\\par",
         "[eins](http://a)\n\n[zwei](http://a) drei\n"},
        {"{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec}\\li360 eins\\par{\\pntext 2.\\tab}{\\*\\pn\\pnlvlbody\\pndec}"
         "\\li360 zwei\\par\\pard danach\\par",
         "1. eins\n2. zwei\n\ndanach\n"},
        {"{\\listtext\\u8226?\\tab}\\ls1\\ilvl0 oben\\par{\\listtext 1.\\tab}\\ls2\\ilvl1 innen\\par"
         "{\\listtext\\u8226?\\tab}\\ls1\\ilvl0 wieder\\par",
         "- oben\n  1. innen\n- wieder\n"},
        {"{\\pntext\\u8226\\tab}{\\*\\pn\\pnlvlblt}\\li360 \\u9744? offen\\par{\\pntext\\u8226\\tab}{\\*\\pn\\pnlvlblt}"
         "\\li360 \\u9745? fertig\\par",
         "- [ ] offen\n- [x] fertig\n"},
        {"\\pard\\li720 zitiert\\line zweite\\par\\pard normal\\par", "> zitiert\\\n> zweite\n\nnormal\n"},
        {"\\trowd\\cellx1000\\cellx2000\\intbl A\\cell B|C\\cell\\row\\trowd\\cellx1000\\cellx2000\\intbl "
         "{\\b D}\\par zwei\\cell\\cell\\row\\pard nach\\par",
         "| A | B\\|C |\n| --- | --- |\n| **D**<br>zwei |  |\n\nnach\n"},
    };
    // A failure prints the RTF of its row.
    for (const auto& c : kCases) EXPECT_EQ(Md(c.rtf), c.md) << c.rtf;
}

TEST(MarkdownExport, WhatMarkdownCannotHoldIsCounted) {
    RtfMarkdownReport report;
    // The colour and the highlight drop out of the text, but each counts once: two in all.
    EXPECT_EQ(Md("{\\cf1 rot} normal {\\highlight1 hell}\\par", &report), "rot normal hell\n");
    EXPECT_EQ(report.colours, 2u);
    RtfMarkdownReport merged;
    // \clvmgf starts a vertical merge and \clvmrg continues it; the continued cell is written
    // empty, and both cells count, giving 2.
    const std::string table = "\\trowd\\clvmgf\\cellx1000\\cellx2000\\intbl A\\cell B\\cell\\row"
                              "\\trowd\\clvmrg\\cellx1000\\cellx2000\\intbl \\cell C\\cell\\row\\pard\\par";
    EXPECT_EQ(Md(table, &merged), "| A | B |\n| --- | --- |\n|  | C |\n");
    EXPECT_EQ(merged.mergedCells, 2u);
}

TEST(MarkdownExport, ADocumentBecomesFilesFoldersAndAssetsWithRelativeLinks) {
    // TZ is fixed to UTC so that times written into the front matter do not depend on the
    // machine's zone; only the start of the created field is checked.
    setenv("TZ", "UTC", 1);
    tzset();
    test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    doc.New();
    CZTPageNode* a = doc.AddPage(nullptr, "Projekte");
    CZTPageNode* a1 = doc.AddPage(a, "Kap.2");
    // The colon becomes a dash in the file name, and the byte \xDC appears in the file name as the
    // two bytes \xC3\x9C, as the layout list below expects.
    CZTPageNode* b = doc.AddPage(nullptr, "Notiz: \xDC" "bersicht");
    // This title differs from "Projekte" only in case, so its file is named "projekte (#1).md".
    CZTPageNode* same = doc.AddPage(nullptr, "projekte");
    ASSERT_TRUE(a && a1 && b && same);
    // A PNG twin (1x1 pixel) for the picture.
    static const unsigned char kPng[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
        0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    std::string hex;
    for (unsigned char c : kPng) {
        static const char* kHex = "0123456789abcdef";
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    // The text links to the child with %2E for the dot, to an attached file, and to a page not in
    // the document, then holds a picture.
    ASSERT_TRUE(doc.SetPageText(a, kHead + "\\pard\\s1 Projekte\\par\\pard Siehe zt:/Projekte/Kap%2E2 und "
                                            "ztf:/Projekte/plan.txt und zt:/Fehlt.\\par"
                                            "{\\pict\\pngblip\\picw1\\pich1 " + hex + "}\\par}"));
    // A link back to the parent, and a link whose escaped title names the page b.
    ASSERT_TRUE(doc.SetPageText(a1, kHead + "Zur\\'fcck zu zt:/Projekte und zt:/Notiz%3A+%DCbersicht\\par}"));
    // Attaching plan.txt to Projekte gives the ztf: link its target, which the export copies into
    // Projekte.assets.
    zt::StoreFile(doc, a, "plan.txt", "Plan", 1000);

    test::TempDir dir;
    FormatJob job(doc, prompter);
    job.paths = {dir.path()};
    job.options.Set("--front-matter");
    const FormatEntry* md = FormatRegistry::Global().Find(FormatDirection::Export, "markdown");
    ASSERT_NE(md, nullptr);
    EXPECT_TRUE(md->needsAllPages);
    auto report = RunFormat(*md, job);
    ASSERT_TRUE(report) << report.error().text;
    const std::string top = report->written;
    // written is a folder inside the given one; every expected path below is relative to it.
    EXPECT_EQ(fs::path(top).parent_path(), fs::path(dir.path()));
    EXPECT_EQ(report->pages, 4u);

    // The layout: Titel.md beside the folder Titel/ and Titel.assets/.
    for (const char* f : {"Projekte.md", "Projekte/Kap.2.md", "Projekte.assets/bild-1.png", "Projekte.assets/plan.txt",
                          "Notiz- \xC3\x9C" "bersicht.md", "projekte (#1).md"})
        EXPECT_TRUE(fs::exists(fs::path(top) / f)) << f;
    // The attachment's content arrives unchanged.
    EXPECT_EQ(test::ReadFile(top + "/Projekte.assets/plan.txt"), "Plan");
    const std::string projekte = test::ReadFile(top + "/Projekte.md");
    // rfind at position 0 checks that the file starts with the front matter: the quoted title
    // first, then created.
    EXPECT_EQ(projekte.rfind("---\ntitle: \"Projekte\"\ncreated: ", 0), 0u) << projekte;
    EXPECT_NE(projekte.find("\n---\n\n# Projekte\n"), std::string::npos) << projekte;
    // A page link becomes a relative link to the target's .md file and keeps the zt: text; %2E in
    // the link maps to the dot in Kap.2.
    EXPECT_NE(projekte.find("[zt:/Projekte/Kap%2E2](Projekte/Kap.2.md)"), std::string::npos) << projekte;
    EXPECT_NE(projekte.find("[ztf:/Projekte/plan.txt](Projekte.assets/plan.txt)"), std::string::npos) << projekte;
    EXPECT_NE(projekte.find("und zt:/Fehlt."), std::string::npos) << projekte; // outside the export: text
    EXPECT_NE(projekte.find("![](Projekte.assets/bild-1.png)"), std::string::npos) << projekte;
    const std::string kap = test::ReadFile(top + "/Projekte/Kap.2.md");
    // From inside Projekte/ the links climb with ../; the space in the target file name is written
    // %20, while the link text keeps the zt: path.
    EXPECT_NE(kap.find("Zurück zu [zt:/Projekte](../Projekte.md) und "
                       "[zt:/Notiz%3A+%DCbersicht](../Notiz-%20\xC3\x9C" "bersicht.md)"),
              std::string::npos)
        << kap;

    // cmark-gfm reads the files with the structure meant.
    auto html = CmarkHtml(top + "/Projekte.md");
    // The skip comes after the file checks, so those still count without cmark-gfm.
    if (!html) GTEST_SKIP() << "cmark-gfm is not installed";
    EXPECT_NE(html->find("<h1>Projekte</h1>"), std::string::npos) << *html;
    EXPECT_NE(html->find("<a href=\"Projekte/Kap.2.md\">"), std::string::npos) << *html;
    EXPECT_NE(html->find("<img src=\"Projekte.assets/bild-1.png\""), std::string::npos) << *html;
}

TEST(MarkdownExport, CmarkGfmReadsEveryConstructAsMeant) {
    test::TempDir dir;
    // One body with most constructs, so a single cmark-gfm run checks them together; "und * Stern"
    // must come out as a literal star after its escape.
    const std::string md = Md("\\pard\\s1 Titel\\par\\pard {\\b fett} {\\i kursiv} {\\strike weg} {\\ul unter} "
                              "{\\f1 a*b} und * Stern\\par"
                              "{\\pntext\\u8226\\tab}{\\*\\pn\\pnlvlblt}\\li360 \\u9744? offen\\par"
                              "{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec}\\li360 eins\\par\\pard"
                              "\\li720 zitiert\\par\\pard\\f1 code\\par\\pard\\f0 "
                              "\\trowd\\cellx1000\\cellx2000\\intbl A\\cell B\\cell\\row\\pard nach\\par");
    test::WriteFile(dir / "t.md", md);
    auto html = CmarkHtml(dir / "t.md");
    if (!html) GTEST_SKIP() << "cmark-gfm is not installed";
    for (const char* tag : {"<h1>Titel</h1>", "<strong>fett</strong>", "<em>kursiv</em>", "<del>weg</del>",
                            "<u>unter</u>", "<code>a*b</code>", "und * Stern", "<input type=\"checkbox\" disabled=\"\" /> offen",
                            "<ol>\n<li>eins</li>", "<blockquote>\n<p>zitiert</p>", "<pre><code>code\n</code></pre>",
                            "<th>A</th>", "<th>B</th>", "<p>nach</p>"})
        EXPECT_NE(html->find(tag), std::string::npos) << tag << "\n" << md << "\n" << *html;
}
