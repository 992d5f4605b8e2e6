// SPDX-License-Identifier: GPL-3.0-or-later
// A document written by the Markdown export and read back by the Markdown
// import: the same tree in the same order, the same titles (also those no
// file name can hold), and texts whose headings, bold, italic, lists and
// links are those of the original.
#include "core/document.h"
#include "exchange/formats.h"
#include "exchange/markdown/markdownexport.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zt;
namespace fs = std::filesystem;

namespace {

const std::string kHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
                          "{\\stylesheet{\\s1 heading 1;}{\\s2 heading 2;}}";

std::string Shape(const std::vector<CZTPageNode*>& pages) {
    std::string s;
    for (const CZTPageNode* p : pages) {
        if (!s.empty()) s += " | ";
        s += p->Title();
        if (p->HasChildren()) s += " (" + Shape(p->Children()) + ")";
    }
    return s;
}

// A page's text as Markdown, the blank lines between blocks left aside.
std::string MarkdownOf(CZTDocument& doc, const CZTPageNode* page) {
    std::string md;
    EXPECT_TRUE(RtfToMarkdownText(doc.PageText(page), md)) << page->Title();
    std::string out;
    for (size_t i = 0; i < md.size(); ++i)
        if (!(md[i] == '\n' && (out.empty() || out.back() == '\n'))) out += md[i];
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The pages of both trees in walk order, side by side.
void Pair(const std::vector<CZTPageNode*>& a, const std::vector<CZTPageNode*>& b,
          std::vector<std::pair<const CZTPageNode*, const CZTPageNode*>>& out) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        out.emplace_back(a[i], b[i]);
        Pair(a[i]->Children(), b[i]->Children(), out);
    }
}

} // namespace

TEST(MarkdownRoundTrip, ExportedDocumentReadsBackWithTreeTitlesAndFormats) {
    test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    doc.New();
    // Siblings out of alphabetical order, and titles no file name holds.
    CZTPageNode* second = doc.AddPage(nullptr, "Zweite Seite");
    CZTPageNode* childB = doc.AddPage(second, "b: Kind?");
    CZTPageNode* childA = doc.AddPage(second, "a/Kind");
    CZTPageNode* first = doc.AddPage(nullptr, "Erste Seite");
    CZTPageNode* ten = doc.AddPage(nullptr, "10 Punkte");
    CZTPageNode* nine = doc.AddPage(nullptr, "9 Punkte");
    ASSERT_TRUE(second && childB && childA && first && ten && nine);
    const struct {
        CZTPageNode* page;
        const char* body;
    } kTexts[] = {
        {second, "\\pard\\s1 Titel\\par\\pard\\s2 Unter\\par\\pard Text mit {\\b fett} und {\\i kursiv} und "
                 "{\\b\\i beidem}.\\par"},
        {childB, "{\\pntext\\u8226?\\tab}{\\*\\pn\\pnlvlblt}\\li360 eins\\par"
                 "{\\pntext\\u8226?\\tab}{\\*\\pn\\pnlvlblt}\\li360 zwei\\par\\pard danach\\par"},
        {childA, "{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec}\\li360 erstens\\par"
                 "{\\pntext 2.\\tab}{\\*\\pn\\pnlvlbody\\pndec}\\li360 zweitens\\par\\pard Ende\\par"},
        {first, "Siehe {\\field{\\*\\fldinst HYPERLINK \"http://example.org/a\"}{\\fldrslt Beispiel}} und "
                "{\\b fett {\\i und kursiv}}.\\par"},
        {ten, "\\pard\\s1 Zehn\\par\\pard Nur Text.\\par"},
        {nine, "Neun\\par"},
    };
    for (const auto& t : kTexts) ASSERT_TRUE(doc.SetPageText(t.page, kHead + t.body + "}")) << t.body;

    test::TempDir dir;
    FormatJob out(doc, prompter);
    out.paths = {dir / "aus"};
    fs::create_directory(out.paths[0]);
    out.options.Set("--front-matter");
    const FormatEntry* exporter = FormatRegistry::Global().Find(FormatDirection::Export, "markdown");
    ASSERT_NE(exporter, nullptr);
    auto written = RunFormat(*exporter, out);
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(written->pages, 6u);

    test::ScriptedPrompter prompter2;
    CZTDocument back(prompter2);
    back.New();
    FormatJob in(back, prompter2);
    in.paths = {written->written};
    in.newDocument = true;
    const FormatEntry* importer = FormatRegistry::Global().Find(FormatDirection::Import, "markdown");
    ASSERT_NE(importer, nullptr);
    auto read = RunFormat(*importer, in);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_FALSE(read->cancelled);
    EXPECT_EQ(read->pages, 6u);
    for (const auto& note : read->notes) ADD_FAILURE() << "not carried over: " << note;

    EXPECT_EQ(Shape(back.Tree().RootPages()), Shape(doc.Tree().RootPages()));
    std::vector<std::pair<const CZTPageNode*, const CZTPageNode*>> pairs;
    Pair(doc.Tree().RootPages(), back.Tree().RootPages(), pairs);
    ASSERT_EQ(pairs.size(), 6u);
    for (const auto& [original, imported] : pairs) {
        const std::string want = MarkdownOf(doc, original);
        EXPECT_FALSE(want.empty()) << original->Title();
        EXPECT_EQ(MarkdownOf(back, imported), want) << original->Title();
    }
    // The formats themselves, not only their Markdown: a heading is large
    // and bold, a link a field, lists numbered or bulleted.
    const std::string secondRtf = back.PageText(back.Tree().FirstRootPage());
    for (const char* word : {"\\b", "\\i", "Titel", "Unter"})
        EXPECT_NE(secondRtf.find(word), std::string::npos) << word << "\n" << secondRtf;
    const std::string firstRtf = back.PageText(back.Tree().RootPages()[1]);
    EXPECT_NE(firstRtf.find("HYPERLINK \"http://example.org/a\""), std::string::npos) << firstRtf;
}
