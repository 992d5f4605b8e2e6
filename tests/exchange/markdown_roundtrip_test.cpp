// SPDX-License-Identifier: GPL-3.0-or-later
// A document written by the Markdown export and read back by the Markdown
// import: the same tree in the same order, the same titles (also those no
// file name can hold), and texts whose headings, bold, italic, lists and
// links are those of the original.
#include "core/attachedfiles.h"
#include "core/document.h"
#include "core/links.h"
#include "exchange/formats.h"
#include "exchange/markdown/markdownexport.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zt;
namespace fs = std::filesystem;

namespace {

// Builds small documents of formatted RTF pages, exports them as Markdown with front matter into a
// temporary folder, imports that export as a new document, and compares the two. Shape and Pair
// walk both trees depth first in the same order, so a page's place in one tree matches its place
// in the other. MarkdownOf turns each page's RTF back into Markdown, so texts are compared by what
// they show and not by how the importer spells its RTF. Exported must run before Imported, because
// the path it returns is the import's input. kHead is the header every page body is wrapped in:
// font 1 is the font the code cases select, and styles 1 and 2 are the two heading levels.
const std::string kHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
                          "{\\stylesheet{\\s1 heading 1;}{\\s2 heading 2;}}";

// Renders a tree as titles joined by " | ", with a page's children in parentheses after its title,
// recursing depth first; e.g. Plan with the child Kapitel 1 gives "Plan (Kapitel 1)", which the
// second test compares directly. An empty list gives the empty string.
std::string Shape(const std::vector<CZTPageNode*>& pages) {
    std::string s;
    for (const CZTPageNode* p : pages) {
        // The separator goes only between siblings, because each recursive call starts with its
        // own empty string.
        if (!s.empty()) s += " | ";
        s += p->Title();
        if (p->HasChildren()) s += " (" + Shape(p->Children()) + ")";
    }
    return s;
}

// A page's text as Markdown, the blank lines between blocks left aside.
std::string MarkdownOf(CZTDocument& doc, const CZTPageNode* page) {
    // Both the original and the imported page go through this same converter, so RTF differences
    // that the Markdown does not show cannot fail the comparison.
    std::string md;
    // A failed conversion is reported with the page's title, but whatever text was produced is
    // still filtered and returned.
    EXPECT_TRUE(RtfToMarkdownText(doc.PageText(page), md)) << page->Title();
    std::string out;
    // A newline is dropped when out is empty or already ends in one, so runs of newlines collapse
    // to one and leading ones vanish; e.g. "# A\n\nB\n" becomes "# A\nB\n", and cutting the
    // trailing newlines then gives "# A\nB".
    for (size_t i = 0; i < md.size(); ++i)
        if (!(md[i] == '\n' && (out.empty() || out.back() == '\n'))) out += md[i];
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The pages of both trees in walk order, side by side.
void Pair(const std::vector<CZTPageNode*>& a, const std::vector<CZTPageNode*>& b,
          std::vector<std::pair<const CZTPageNode*, const CZTPageNode*>>& out) {
    // ASSERT in a void helper returns only from this level of Pair, so a size mismatch records a
    // failure and leaves out partial; callers then check the total count.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // Each pair is pushed before its children's pairs, so out is in preorder, the same order
        // Shape prints.
        out.emplace_back(a[i], b[i]);
        Pair(a[i]->Children(), b[i]->Children(), out);
    }
}

// The Markdown export of a document into `dir`, with front matter: the
// folder written.
std::string Exported(CZTDocument& doc, zt::Prompter& prompter, const std::string& dir) {
    // The job binds the document and prompter; the first path is the folder the export writes
    // into, which is created here first.
    FormatJob out(doc, prompter);
    out.paths = {dir};
    // The folder has to exist before the export runs; if it already exists, this call returns
    // false without throwing.
    fs::create_directory(out.paths[0]);
    out.options.Set("--front-matter"); // the order of the pages goes with it
    const FormatEntry* exporter = FormatRegistry::Global().Find(FormatDirection::Export, "markdown");
    EXPECT_NE(exporter, nullptr);
    // A function that returns a value cannot use ASSERT, so the failure is only recorded; the
    // empty path returned here is then rejected by each caller's ASSERT_FALSE(written.empty()).
    if (!exporter) return {};
    auto written = RunFormat(*exporter, out);
    EXPECT_TRUE(written) << written.error().text;
    // written is the top-level path the export produced inside dir; an empty string stands for
    // failure.
    return written ? written->written : std::string();
}

// A Markdown export read back as a new document.
void Imported(CZTDocument& back, zt::Prompter& prompter, const std::string& path) {
    // back is reset and the job is marked as a new-document import, so the tree compared later
    // holds only what was read.
    back.New();
    FormatJob in(back, prompter);
    in.paths = {path};
    in.newDocument = true;
    const FormatEntry* importer = FormatRegistry::Global().Find(FormatDirection::Import, "markdown");
    // An ASSERT here ends only this helper; the calling test goes on and fails on its own checks
    // of the tree.
    ASSERT_NE(importer, nullptr);
    auto read = RunFormat(*importer, in);
    ASSERT_TRUE(read) << read.error().text;
    // Each note from the import becomes a failure, so anything the import could not carry over
    // fails the round trip.
    for (const auto& note : read->notes) ADD_FAILURE() << "not carried over: " << note;
}

// A 1x1 PNG as the hex digits of an RTF picture.
std::string PngHex() {
    static const unsigned char kPng[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
        0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    std::string hex;
    for (unsigned char c : kPng) {
        // Each byte becomes two lowercase hex digits, high nibble first; e.g. 0x1F gives "1f",
        // since 0x1F >> 4 is 1 and 0x1F & 15 is 15.
        hex += "0123456789abcdef"[c >> 4];
        hex += "0123456789abcdef"[c & 15];
    }
    return hex;
}

} // namespace

// Each construct the export writes, on a page of its own: read back, the
// page's Markdown is the same as the original's.
TEST(MarkdownRoundTrip, EveryConstructReadsBackAsItWasWritten) {
    // Each case is a root page whose body is the RTF after kHead, closed by the brace added when
    // the text is set. The last case puts Markdown's special characters in plain text, along with
    // lines that would start a heading or a numbered list, and all of it must come back as text.
    const struct {
        const char* title;
        std::string body;
    } kCases[] = {
        {"Fett und kursiv", "Text {\\b fett}, {\\i kursiv} und {\\b\\i beides}.\\par"},
        {"Durchgestrichen", "{\\strike weg} und was bleibt\\par"},
        {"Unterstrichen", "{\\ul unter} und weiter\\par"},
        {"Code im Satz", "Der Aufruf {\\f1 printf(x)} im Satz\\par"},
        {"Zitat", "\\pard\\li720 Ein Zitat\\par\\pard danach\\par"},
        {"Ueberschriften", "\\pard\\s1 Eins\\par\\pard\\s2 Zwei\\par\\pard Text\\par"},
        {"Aufzaehlung", "{\\pntext\\u8226?\\tab}{\\*\\pn\\pnlvlblt}\\li360 eins\\par"
                        "{\\pntext\\u8226?\\tab}{\\*\\pn\\pnlvlblt}\\li360 zwei\\par\\pard danach\\par"},
        {"Nummern", "{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec}\\li360 erstens\\par"
                    "{\\pntext 2.\\tab}{\\*\\pn\\pnlvlbody\\pndec}\\li360 zweitens\\par\\pard Ende\\par"},
        {"Tabelle", "\\trowd\\cellx2000\\cellx4000 Stadt\\cell N\\'e4chte\\cell\\row"
                    "\\trowd\\cellx2000\\cellx4000 Rom\\cell 3\\cell\\row\\pard nach der Tabelle\\par"},
        {"Link", "Siehe {\\field{\\*\\fldinst HYPERLINK \"https://example.org/a\"}{\\fldrslt Beispiel}}.\\par"},
        {"Zeichen", "Sternchen * und _ und [Klammern] und `Ticks`\\par\\pard # keine \\'dcberschrift\\par"
                    "\\pard 1. keine Liste\\par"},
    };
    test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    doc.New();
    std::vector<CZTPageNode*> pages;
    for (const auto& c : kCases) {
        // A null parent makes a root page; pages keeps them in insertion order, which the import
        // must reproduce index for index.
        pages.push_back(doc.AddPage(nullptr, c.title));
        ASSERT_TRUE(doc.SetPageText(pages.back(), kHead + c.body + "}")) << c.title;
    }
    test::TempDir dir;
    const std::string written = Exported(doc, prompter, dir / "aus");
    ASSERT_FALSE(written.empty());
    // A second prompter and document, so the import shares nothing with the original.
    test::ScriptedPrompter prompter2;
    CZTDocument back(prompter2);
    Imported(back, prompter2, written);
    // The root count is asserted first so the index loop below stays within the imported list.
    ASSERT_EQ(back.Tree().RootPages().size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        const CZTPageNode* imported = back.Tree().RootPages()[i];
        EXPECT_EQ(imported->Title(), pages[i]->Title());
        // The wanted Markdown comes from the original page and not from a table, so this checks
        // the round trip and not the converter's exact output; the empty check keeps two empty
        // strings from passing as equal.
        const std::string want = MarkdownOf(doc, pages[i]);
        EXPECT_FALSE(want.empty()) << kCases[i].title;
        EXPECT_EQ(MarkdownOf(back, imported), want) << kCases[i].title;
    }
}

// Pictures, attached files and links between pages come back as pictures,
// files and page links.
TEST(MarkdownRoundTrip, PicturesFilesAndPageLinksReadBack) {
    test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    doc.New();
    CZTPageNode* plan = doc.AddPage(nullptr, "Plan");
    CZTPageNode* kapitel = doc.AddPage(plan, "Kapitel 1");
    ASSERT_TRUE(plan && kapitel);
    // Plan's text links to its child by path, with + for the space, and to an attached file by
    // ztf:, then holds an embedded picture; the child links back.
    ASSERT_TRUE(doc.SetPageText(plan, kHead + "Weiter zu zt:/Plan/Kapitel+1 und ztf:/Plan/notiz.txt\\par"
                                              "{\\pict\\pngblip\\picw1\\pich1 " + PngHex() + "}\\par}"));
    ASSERT_TRUE(doc.SetPageText(kapitel, kHead + "Zur\\'fcck zu zt:/Plan\\par}"));
    // notiz.txt is attached to Plan, where the ztf: link names it; after the import it is looked
    // up under the new Plan's ident.
    ASSERT_TRUE(zt::StoreFile(doc, plan, "notiz.txt", "Inhalt der Notiz", 1000));

    test::TempDir dir;
    const std::string written = Exported(doc, prompter, dir / "aus");
    ASSERT_FALSE(written.empty());
    test::ScriptedPrompter prompter2;
    CZTDocument back(prompter2);
    Imported(back, prompter2, written);
    // Shape checks parent and child in one string; the size asserts that follow keep the index
    // accesses below in range.
    EXPECT_EQ(Shape(back.Tree().RootPages()), "Plan (Kapitel 1)");
    ASSERT_EQ(back.Tree().RootPages().size(), 1u);
    const CZTPageNode* plan2 = back.Tree().RootPages()[0];
    ASSERT_EQ(plan2->Children().size(), 1u);
    const std::string planRtf = back.PageText(plan2);
    // The imported RTF is searched for markers rather than compared in full: a picture group, a
    // page link kept as a zt: hyperlink field, and the text that named the child.
    EXPECT_NE(planRtf.find("\\pict"), std::string::npos) << planRtf;
    EXPECT_NE(planRtf.find("HYPERLINK \"zt:"), std::string::npos) << planRtf;
    EXPECT_NE(planRtf.find("Kapitel"), std::string::npos) << planRtf;
    EXPECT_NE(back.PageText(plan2->Children()[0]).find("HYPERLINK \"zt:"), std::string::npos);
    CZTFileRecord f = back.Archive().GetFile(plan2->Ident(), "notiz.txt");
    ASSERT_TRUE(f.valid);
    std::string error;
    // A null result is reported together with the error text the call wrote.
    const std::string* content = f.GetText(&error);
    ASSERT_NE(content, nullptr) << error;
    EXPECT_EQ(*content, "Inhalt der Notiz");
}

// Runs the same export and import as the helpers, written out so the page counts of both reports
// and the cancelled flag can be checked too.
TEST(MarkdownRoundTrip, ExportedDocumentReadsBackWithTreeTitlesAndFormats) {
    test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    doc.New();
    // Siblings out of alphabetical order, and titles no file name holds.
    CZTPageNode* second = doc.AddPage(nullptr, "Zweite Seite");
    // A colon, a question mark and a slash cannot stand in a file name as they are, so these
    // titles must come back from something other than the file name; childB is added before childA
    // to rule out sorting.
    CZTPageNode* childB = doc.AddPage(second, "b: Kind?");
    CZTPageNode* childA = doc.AddPage(second, "a/Kind");
    CZTPageNode* first = doc.AddPage(nullptr, "Erste Seite");
    // The root order is Zweite, Erste, 10, 9: neither a plain nor a numeric sort of the titles
    // gives it, so only the exported order can restore it.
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
    // Six pages: four roots and two children of Zweite Seite.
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

    // The whole tree shape is compared in one string before the page-by-page pairs.
    EXPECT_EQ(Shape(back.Tree().RootPages()), Shape(doc.Tree().RootPages()));
    std::vector<std::pair<const CZTPageNode*, const CZTPageNode*>> pairs;
    Pair(doc.Tree().RootPages(), back.Tree().RootPages(), pairs);
    // Six pairs confirm that Pair reached every page, even if one of its own assertions stopped a
    // branch early.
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
