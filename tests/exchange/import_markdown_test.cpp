// SPDX-License-Identifier: GPL-3.0-or-later
// Markdown read into pages: the constructs one by one, files and folders as a
// page tree with links, pictures and attached files, CommonMark's reference
// examples, pandoc's Markdown, and paths that try to leave the source.
#include "core/attachedfiles.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/exchange.h"
#include "exchange/import/frontmatter.h"
#include "exchange/import/importers.h"
#include "exchange/import/importmessages.h"
#include "exchange/import/markdownreader.h"
#include "exchange/import/readers.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <unistd.h>

namespace fs = std::filesystem;
using zt::test::ReadFile;
using zt::test::TempDir;
using zt::test::WriteFile;
using namespace zt::import;
using zt::Result;

namespace {

const std::string kData = std::string(ZT_TEST_DATA) + "/import";

// Fixture files are found under the build-defined ZT_TEST_DATA root, in its import folder; the
// Markdown fixtures sit in the markdown folder below it.
std::string PlainText(const std::string& rtf) {
    // Converts RTF to UTF-8 text with the project's converter. A failed conversion is recorded as
    // a failure with the RTF printed, but whatever text was produced is still returned, so the
    // comparison that follows also reports.
    std::string text;
    EXPECT_TRUE(zt::RtfToText(rtf, zt::RtfTextMode::Utf8, text)) << rtf;
    return text;
}

// Folds each run of spaces, tabs and line breaks into one space and drops runs at either end, so
// texts compare however their paragraphs and breaks were laid out. A pending space is only set
// once output exists and is only written before the next visible character: "  a \n\t b \n"
// becomes "a b".
std::string Collapse(std::string s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        const bool ws = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (ws) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Every destination a link, as a browser would follow it.
class AnyTargets : public MarkdownTargets {
public:
    LinkTarget Link(std::string_view d, bool, ImportedPage&) override {
        // An empty destination gives the default target, that is no link. Any other destination,
        // relative or not, becomes an external link holding the destination exactly as written, so
        // the reference examples' links all arrive as hyperlinks.
        if (d.empty()) return {};
        return {LinkTarget::Kind::External, std::string(d)};
    }
    // Pictures are never resolved here, so image syntax leaves only its text.
    PictureTarget Picture(std::string_view, bool, ImportedPage&) override { return {}; }
};

std::string Md(const std::string& markdown, ImportedPage* pageOut = nullptr, bool anyLink = false) {
    // Converts one Markdown text into RTF on a fresh page and hands the page, with its notes and
    // counts, back through pageOut when one is given. By default only web destinations become
    // links; anyLink switches to AnyTargets.
    ImportedPage page;
    WebOnlyTargets web;
    AnyTargets any;
    // The cast makes both branches of the conditional the same base-class reference, so either
    // target set can be chosen at run time.
    MarkdownTargets& targets = anyLink ? static_cast<MarkdownTargets&>(any) : web;
    std::string rtf = MarkdownToRtf(markdown, targets, page);
    if (pageOut) *pageOut = page;
    return rtf;
}

// The title tree "A(B C) D" of a read tree.
std::string Shape(const std::vector<ImportedPage>& pages) {
    // Builds the string depth first. Titles are joined by spaces, attached file names follow in
    // brackets separated by commas, and children follow in parentheses: a page A with files x and
    // y and children B and C, followed by D, gives "A[x,y](B C) D".
    std::string s;
    for (const ImportedPage& p : pages) {
        if (!s.empty()) s += ' ';
        s += p.title;
        if (!p.files.empty()) {
            s += '[';
            for (size_t i = 0; i < p.files.size(); ++i) s += (i ? "," : "") + p.files[i].name;
            s += ']';
        }
        if (!p.children.empty()) s += "(" + Shape(p.children) + ")";
    }
    return s;
}

// Searches depth first in pre-order, a page before its children and earlier siblings before later
// ones, and returns the first page with the title or nullptr. The pointer refers into the vector
// passed in, so it is valid only as long as that tree exists.
const ImportedPage* Find(const std::vector<ImportedPage>& pages, const std::string& title) {
    for (const ImportedPage& p : pages) {
        if (p.title == title) return &p;
        if (const ImportedPage* c = Find(p.children, title)) return c;
    }
    return nullptr;
}

} // namespace

// Each construct: what the page says and the RTF that carries its form.
TEST(MarkdownImport, ConstructsBecomeFormattedText) {
    // Each row pairs a Markdown input with the plain text the page must read as and with fragments
    // that must all occur in the RTF, so the text check and the formatting check fail separately.
    struct Case {
        const char* markdown;
        const char* text;     // the page's plain text, white space collapsed
        const char* rtfParts; // "|"-separated pieces the RTF must hold
    } cases[] = {
        {"# Titel", "Titel", "\\b|\\fs32"},
        {"### Dritte", "Dritte", "\\b|\\fs24"},
        {"Setext\n======", "Setext", "\\fs32"},
        {"**fett** und __auch__", "fett und auch", "\\b fett\\b0|\\b auch"},
        {"*kursiv* _auch_", "kursiv auch", "\\i kursiv\\i0"},
        {"~~weg~~", "weg", "\\strike weg"},
        {"<u>unter</u> strich", "unter strich", "\\ul unter\\ulnone"},
        {"H<sub>2</sub>O und x<sup>2</sup>", "H2O und x2", "\\sub 2|\\super 2"},
        {"`code` hier", "code hier", "\\f1 code\\f0"},
        {"```\nzeile 1\nzeile 2\n```", "zeile 1 zeile 2", "\\f1 zeile 1\\par|zeile 2"},
        {"    eingerückt", "eingerückt", "\\f1 einger\\'fcckt"},
        {"- eins\n- zwei", "eins zwei", "\\pnlvlblt|eins\\par|zwei\\par"},
        {"1. eins\n2. zwei", "eins zwei", "\\pndec|\\pntext\\f0 1.\\tab|\\pntext\\f0 2.\\tab"},
        {"3. drei", "drei", "\\pntext\\f0 3.\\tab"},
        {"- a\n  - b", "a b", "\\li360 |\\li720 "},
        {"- [ ] offen\n- [x] erledigt", "\xE2\x98\x90 offen \xE2\x98\x91 erledigt", "\\u9744?|\\u9745?"},
        {"> zitiert", "zitiert", "\\li567"},
        {"[Web](https://example.org/a?b=1)", "Web", "HYPERLINK \"https://example.org/a?b=1\"|\\fldrslt{Web}"},
        {"<https://example.org>", "https://example.org", "HYPERLINK \"https://example.org\""},
        {"www.example.org", "www.example.org", "HYPERLINK \"http://www.example.org\""},
        {"| A | B |\n|---|--:|\n| 1 | 2 |", "A B 1 2", "\\trowd|\\cellx|\\intbl A|\\qr|\\cell|\\row"},
        {"vor\n\n***\n\nnach", "vor \xE2\x80\x94\xE2\x80\x94\xE2\x80\x94 nach", "\\qc"},
        {"Zeile\\\nUmbruch", "Zeile Umbruch", "Zeile\\line Umbruch"},
        {"Größe € und 😀", "Größe € und 😀", "Gr\\'f6\\'dfe \\'80 und \\u-10179?\\u-8704?"},
        {"\\{ \\\\ \\}", "{ \\ }", "\\{ \\\\ \\}"},
        {"#tag und text", "#tag und text", "#tag und text"},
        {"<div>roh</div>", "<div>roh</div>", "\\f1 <div>roh</div>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        const std::string rtf = Md(c.markdown);
        // rfind with start position 0 only looks at the beginning, so this checks that every
        // result opens with the RTF header in code page 1252.
        ASSERT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
        EXPECT_EQ(Collapse(PlainText(rtf)), c.text);
        // Splits rtfParts on "|" and looks up each piece. For "\b|\fs32" the first pass finds the
        // bar at 2 and takes "\b"; the second finds none, takes "\fs32" up to the end and moves
        // from past the size, which ends the loop. The "<=" keeps a last piece from being skipped.
        std::string parts = c.rtfParts;
        size_t from = 0;
        while (from <= parts.size()) {
            size_t bar = parts.find('|', from);
            if (bar == std::string::npos) bar = parts.size();
            const std::string part = parts.substr(from, bar - from);
            EXPECT_NE(rtf.find(part), std::string::npos) << "missing " << part << " in\n" << rtf;
            from = bar + 1;
        }
    }
}

TEST(MarkdownImport, WikiLinksWithoutFilesStayText) {
    ImportedPage page;
    // Wiki links and embeds with nothing to point at: only the visible part remains as text (the
    // display name after "|" where one is given), no hyperlink is made, and at least one note is
    // left on the page.
    const std::string rtf = Md("Siehe [[Seite]] und [[Ziel|Anzeige]] und ![[bild.png]].", &page);
    EXPECT_EQ(Collapse(PlainText(rtf)), "Siehe Seite und Anzeige und bild.png.");
    EXPECT_EQ(rtf.find("HYPERLINK"), std::string::npos);
    EXPECT_FALSE(page.notes.empty());
}

TEST(MarkdownImport, FrontMatterGivesTitleDatesAuthorAndTags) {
    FrontMatter fm;
    // A double-quoted title may hold a colon. Dates come in two written forms, one with a trailing
    // Z and one with a space and an offset, and tags come as a flow list. The returned view starts
    // right after the closing fence.
    const std::string_view body = ReadFrontMatter("---\ntitle: \"Mein: Titel\"\ncreated: 2023-11-14T22:13:00Z\n"
                                                  "updated: 2023-11-15 08:00:00+01:00\nauthor: Anna\n"
                                                  "tags: [eins, \"zwei\"]\naliases:\n  - x\n---\n# Text\n",
                                                  fm);
    EXPECT_TRUE(fm.present);
    EXPECT_EQ(fm.title, "Mein: Titel");
    EXPECT_EQ(fm.created, 1699999980);
    EXPECT_EQ(fm.updated, 1700031600);
    EXPECT_EQ(fm.author, "Anna");
    EXPECT_EQ(fm.tags, (std::vector<std::string>{"eins", "zwei"}));
    EXPECT_EQ(body, "# Text\n");

    FrontMatter list;
    // Tags are also read from an indented block list.
    ReadFrontMatter("---\ntags:\n  - a\n  - b\n---\n", list);
    EXPECT_EQ(list.tags, (std::vector<std::string>{"a", "b"}));
    FrontMatter none;
    // The opening fence must stand alone on its line. With more text after it nothing is read, the
    // whole input comes back and present stays false.
    EXPECT_EQ(ReadFrontMatter("--- kein\ntitle: x\n", none), "--- kein\ntitle: x\n");
    EXPECT_FALSE(none.present);
    FrontMatter open;
    EXPECT_EQ(ReadFrontMatter("---\ntitle: x\n", open), "---\ntitle: x\n"); // never closed: text
    // Each unreadable date gives 0: a thirteenth month, digits without separators, a word, and
    // hour 25.
    for (const char* bad : {"2023-13-01", "20231101", "gestern", "2023-11-14T25:00"})
        EXPECT_EQ(ParseDateTime(bad), 0) << bad;
    // A thirteen-digit number is taken as milliseconds: 1700000000000 gives 1700000000 seconds.
    EXPECT_EQ(ParseDateTime("1700000000000"), 1700000000);
}

// A vault: folders, folder notes, assets, links of every kind.
class MarkdownFolder : public ::testing::Test {
protected:
    TempDir tmp;
    // The vault is a folder inside the temporary directory, so geheim.txt, written beside it
    // there, lies just outside the vault and can be reached with "../".
    std::string vault = tmp / "Tresor";
    std::string png;

    // Builds a vault with a folder note (Projekte.md in Projekte), an index page (Alpha/index.md),
    // names with spaces and numbers, an attachments folder, an assets folder next to its page, a
    // hidden file and one file that no page links to. Start.md links by wiki name, by path with
    // heading and label, by percent-encoded path, to a folder, to a remote picture, to attachments
    // and to a path outside the vault.
    void SetUp() override {
        png = ReadFile(kData + "/markdown/bild.png");
        fs::create_directories(vault + "/Projekte/Alpha");
        fs::create_directories(vault + "/anhänge");
        fs::create_directories(vault + "/Export.assets");
        WriteFile(vault + "/Start.md", "---\ntitle: Startseite\ncreated: 2023-01-01\ntags: [start]\n---\n"
                                       "# Willkommen\n\nZu [[Alpha]], [[Projekte/Alpha#Ziel|dem Ziel]], "
                                       "[Beta](Projekte/Beta%20Plan.md) und [Ordner](Projekte/).\n\n"
                                       "![[bild.png]] ![alt](anhänge/bild.png) ![fern](https://example.org/x.png)\n\n"
                                       "[Bericht](anhänge/bericht.pdf) und [[bericht.pdf]] und [raus](../geheim.txt)\n");
        WriteFile(vault + "/Projekte/Projekte.md", "Die Ordnernotiz.");
        WriteFile(vault + "/Projekte/Alpha/index.md", "Alpha-Text, zurück zu [[Start]].");
        WriteFile(vault + "/Projekte/Alpha/Notiz 2.md", "zwei");
        WriteFile(vault + "/Projekte/Alpha/Notiz 10.md", "zehn");
        WriteFile(vault + "/Projekte/Beta Plan.md", "Beta");
        WriteFile(vault + "/anhänge/bild.png", png);
        WriteFile(vault + "/anhänge/bericht.pdf", "%PDF-1.4\n");
        WriteFile(vault + "/anhänge/verwaist.bin", "x");
        // Our own export's layout: a page beside its assets.
        WriteFile(vault + "/Export.md", "![](Export.assets/bild-1.png) und [Datei](Export.assets/daten.csv)");
        WriteFile(vault + "/Export.assets/bild-1.png", png);
        WriteFile(vault + "/Export.assets/daten.csv", "a;b\n");
        WriteFile(vault + "/Export.assets/unverlinkt.txt", "lose");
        WriteFile(vault + "/.obsidian", "versteckt");
        WriteFile(tmp / "geheim.txt", "GEHEIM");
    }
};

TEST_F(MarkdownFolder, FoldersAndFilesBecomeThePageTree) {
    ReadContext context;
    Result<ImportedTree> tree = ReadMarkdown(vault, context);
    ASSERT_TRUE(tree) << tree.error().text;
    EXPECT_EQ(tree->title, "Tresor");
    // Startseite takes its title from the front matter. Projekte.md and Alpha/index.md become the
    // text of their folders' pages, not pages of their own, and Notiz 2 comes before Notiz 10 in
    // number order. The assets folder's files, the unlinked one included, attach to Export, and
    // bericht.pdf attaches to the page that links it. The attachments folder, the picture and the
    // hidden file make no page.
    EXPECT_EQ(Shape(tree->pages),
              "Export[daten.csv,unverlinkt.txt] Projekte(Alpha(Notiz 2 Notiz 10) Beta Plan) Startseite[bericht.pdf]");
    const ImportedPage* start = Find(tree->pages, "Startseite");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->ctime, ParseDateTime("2023-01-01"));
    // Two pictures: the wiki embed and the relative image both find anhänge/bild.png. The remote
    // image stays a link and is reported in a note.
    EXPECT_EQ(start->pictures, 2u);
    const std::string text = PlainText(start->rtf);
    EXPECT_NE(text.find("#start"), std::string::npos) << "tags stay text";
    // Neither the text nor the files of the page may hold the content of the file outside the
    // vault.
    EXPECT_EQ(text.find("GEHEIM"), std::string::npos);
    EXPECT_EQ(std::count_if(start->files.begin(), start->files.end(),
                            [](const ImportedFile& f) { return f.bytes == "GEHEIM"; }),
              0);
    // Links: pages as placeholders, files as "ztf:", the web as it is.
    const ImportedPage* alpha = Find(tree->pages, "Alpha");
    const ImportedPage* beta = Find(tree->pages, "Beta Plan");
    const ImportedPage* projekte = Find(tree->pages, "Projekte");
    // Links to pages carry a placeholder built from the target's id, which is only resolved when
    // the tree is inserted; the folder link "Projekte/" reaches the Projekte page.
    for (const ImportedPage* target : {alpha, beta, projekte})
        EXPECT_NE(start->rtf.find("HYPERLINK \"" + PageLinkPlaceholder(target->id)), std::string::npos)
            << target->title;
    EXPECT_NE(start->rtf.find("HYPERLINK \"ztf:bericht.pdf\""), std::string::npos);
    EXPECT_NE(start->rtf.find("HYPERLINK \"https://example.org/x.png\""), std::string::npos);
    // Both the refused outside path and the remote picture must each leave a note that names them.
    bool outsideNoted = false, remoteNoted = false;
    for (const std::string& n : start->notes) {
        outsideNoted |= n.find("geheim.txt") != std::string::npos;
        remoteNoted |= n.find("https://example.org/x.png") != std::string::npos;
    }
    EXPECT_TRUE(outsideNoted);
    EXPECT_TRUE(remoteNoted);
    EXPECT_EQ(PlainText(projekte->rtf).find("Ordnernotiz") != std::string::npos, true);
    EXPECT_NE(alpha->rtf.find(PageLinkPlaceholder(start->id)), std::string::npos);
    // The file nobody links to is reported.
    ASSERT_EQ(tree->notes.size(), 1u);
    EXPECT_NE(tree->notes[0].find("verwaist.bin"), std::string::npos) << tree->notes[0];
}

TEST_F(MarkdownFolder, InsertedPagesLinkToEachOther) {
    zt::test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    doc.New();
    CZTPageNode* existing = doc.AddPage(nullptr, "Vorher");
    ForeignImportOptions options;
    // The tree goes under an existing page, so every path below starts with /Vorher.
    options.parent = existing;
    Result<ImportReport> report = ImportFromProgram(doc, ForeignFormat::Markdown, vault, options, prompter);
    ASSERT_TRUE(report) << report.error().text;
    // Eight pages: the vault's own page Tresor and the seven beneath it. Three files: daten.csv,
    // unverlinkt.txt and bericht.pdf. Three pictures: two on Startseite and one on Export.
    EXPECT_EQ(report->pages, 8u);
    EXPECT_EQ(report->files, 3u);
    EXPECT_EQ(report->pictures, 3u);
    CZTPageNode* start = zt::ResolvePath(doc.Tree(), nullptr, "/Vorher/Tresor/Startseite");
    ASSERT_TRUE(start);
    const std::string rtf = doc.PageText(start);
    // After insertion, page links point to zt: paths below the new tree, with a space in a title
    // written as "+".
    EXPECT_NE(rtf.find("HYPERLINK \"zt:/Vorher/Tresor/Projekte/Alpha\""), std::string::npos) << rtf.substr(0, 3000);
    EXPECT_NE(rtf.find("HYPERLINK \"zt:/Vorher/Tresor/Projekte/Beta+Plan\""), std::string::npos);
    // The byte \x01 must not remain in the page text once the page links have been resolved.
    EXPECT_EQ(rtf.find('\x01'), std::string::npos);
    EXPECT_NE(rtf.find("{\\*\\ztxpng"), std::string::npos) << "pictures carry their twins";
    EXPECT_EQ(doc.Archive().GetPage(start->Ident()).ctime, ParseDateTime("2023-01-01"));
    EXPECT_EQ(doc.Archive().GetFile(start->Ident(), "bericht.pdf").valid, true);
    // The notes from the read mean the report is not lossless, and its text groups them under the
    // page they belong to.
    EXPECT_FALSE(report->Lossless());
    EXPECT_NE(report->Text().find("Seite /Vorher/Tresor/Startseite:"), std::string::npos) << report->Text();
}

TEST_F(MarkdownFolder, SymbolicLinksOutsideAreNotFollowed) {
    // One link leads to a file outside the vault. The other leads to the temporary directory that
    // holds the vault itself, so following it would reach both the secret file and the vault
    // again.
    fs::create_symlink(tmp / "geheim.txt", vault + "/link.md");
    fs::create_symlink(tmp.path(), vault + "/hoch");
    WriteFile(vault + "/Liest.md", "![x](hoch/geheim.txt) [y](link.md)");
    ReadContext context;
    Result<ImportedTree> tree = ReadMarkdown(vault, context);
    ASSERT_TRUE(tree);
    // Neither link becomes a page, and references through them attach nothing and copy no content.
    EXPECT_EQ(Find(tree->pages, "link"), nullptr);
    EXPECT_EQ(Find(tree->pages, "hoch"), nullptr);
    const ImportedPage* liest = Find(tree->pages, "Liest");
    ASSERT_TRUE(liest);
    EXPECT_TRUE(liest->files.empty());
    EXPECT_EQ(liest->rtf.find("GEHEIM"), std::string::npos);
}

TEST_F(MarkdownFolder, SingleFileIsOnePage) {
    zt::test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    doc.New();
    Result<ImportReport> report =
        ImportFromProgram(doc, ForeignFormat::Markdown, vault + "/Export.md", {}, prompter);
    ASSERT_TRUE(report) << report.error().text;
    ASSERT_EQ(doc.Tree().RootPages().size(), 1u);
    EXPECT_EQ(doc.Tree().RootPages()[0]->Title(), "Export");
    EXPECT_EQ(report->pictures, 1u);
    EXPECT_EQ(report->files, 2u);
}

TEST_F(MarkdownFolder, CancelLeavesTheDocumentAsItWas) {
    struct StopAfter : zt::ExchangeProgress {
        uint64_t left;
        explicit StopAfter(uint64_t n) : left(n) {}
        // Returns true for the first n calls and false on call n+1, which asks the import to stop
        // at that point.
        bool Step(uint64_t, uint64_t) override { return left-- > 0; }
    };
    // Stopping at the first step and at later ones checks that a cancel leaves no new pages and no
    // modified flag, whatever stage the import had reached.
    for (uint64_t steps : {0, 3, 12, 25}) {
        SCOPED_TRACE(steps);
        zt::test::ScriptedPrompter prompter;
        CZTDocument doc(prompter);
        doc.New();
        CZTPageNode* keep = doc.AddPage(nullptr, "Bleibt");
        // The flag is cleared after adding the page, so IsModified afterwards reflects only the
        // import.
        doc.Archive().SetModified(false);
        StopAfter stop(steps);
        ForeignImportOptions options;
        options.parent = keep;
        options.progress = &stop;
        Result<ImportReport> report = ImportFromProgram(doc, ForeignFormat::Markdown, vault, options, prompter);
        ASSERT_FALSE(report);
        EXPECT_TRUE(zt::IsCancelled(report.error()));
        EXPECT_EQ(doc.Tree().BuildPageList().size(), 1u);
        EXPECT_FALSE(doc.IsModified());
    }
}

// CommonMark's reference examples of what the import takes: the text each one shows
// and the structure its HTML names arrive.
TEST(MarkdownImport, CommonMarkExamples) {
    const std::string fixture = ReadFile(kData + "/markdown/commonmark_examples.md");
    ASSERT_FALSE(fixture.empty());
    // Each example sits between two fences of 32 backticks: the Markdown comes before a line
    // holding only ".", the expected HTML after it. The lazy groups stop at the first such line
    // and fence.
    const std::regex example("```````````````````````````````` example\n([\\s\\S]*?)\n\\.\n([\\s\\S]*?)````````````````````````````````");
    int count = 0;
    for (std::sregex_iterator it(fixture.begin(), fixture.end(), example), end; it != end; ++it) {
        std::string md = (*it)[1].str(), html = (*it)[2].str();
        // Each three-byte marker in the examples stands for a tab and is replaced before the text
        // is read or compared.
        for (std::string* s : {&md, &html}) {
            size_t p;
            while ((p = s->find("\xE2\x86\x92")) != std::string::npos) s->replace(p, 3, "\t");
        }
        SCOPED_TRACE(md);
        // anyLink is set so that every destination, relative ones too, becomes a hyperlink, as it
        // does in the reference HTML.
        const std::string rtf = Md(md, nullptr, true);
        // The text of the reference HTML, tags left out and entities read.
        std::string expected = std::regex_replace(html, std::regex("<img [^>]*alt=\"([^\"]*)\"[^>]*>"), "$1");
        expected = std::regex_replace(expected, std::regex("<hr />"), "\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94");
        // The checked input must be replaced before the general input pattern, which would
        // otherwise match it too and give the unchecked mark.
        expected = std::regex_replace(expected, std::regex("<input [^>]*checked[^>]*>"), "\xE2\x98\x91");
        expected = std::regex_replace(expected, std::regex("<input [^>]*>"), "\xE2\x98\x90");
        // Block tags and line breaks become spaces so that neighbouring blocks don't run together.
        // The inline tags left over are then removed without a space, so "<em>a</em>b" stays "ab".
        expected = std::regex_replace(
            expected, std::regex("</?(p|h[1-6]|li|ul|ol[^>]*|blockquote|pre|table|thead|tbody|tr|td|th[^>]*|td[^>]*|br /)>"), " ");
        expected = std::regex_replace(expected, std::regex("<[^>]*>"), "");
        // &amp; comes last, so an escaped entity such as "&amp;lt;" ends as "&lt;" and is not read
        // twice into "<".
        for (auto [from, to] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
            expected = std::regex_replace(expected, std::regex(from), to);
        EXPECT_EQ(Collapse(PlainText(rtf)), Collapse(expected));
        // Each HTML tag found in the reference demands its RTF control word somewhere in the
        // output.
        const std::pair<const char*, const char*> structure[] = {
            {"<strong>", "\\b"}, {"<em>", "\\i"}, {"<del>", "\\strike"}, {"<a href", "HYPERLINK"},
            {"<ul>", "\\pnlvlblt"}, {"<ol", "\\pndec"}, {"<h1>", "\\fs32"}, {"<h2>", "\\fs28"},
            {"<code>", "\\f1"}, {"<table>", "\\trowd"}, {"<blockquote>", "\\li"}, {"<br />", "\\line"}};
        // In examples with checkboxes, a <ul> does not demand the bullet control word.
        const bool tasks = html.find("checkbox") != std::string::npos;
        for (auto [tag, word] : structure)
            if (html.find(tag) != std::string::npos && !(tasks && std::string(tag) == "<ul>"))
                EXPECT_NE(rtf.find(word), std::string::npos) << tag;
        ++count;
    }
    // More than 40 matches guards against a pattern that matches nothing and lets the loop pass
    // without checking anything.
    EXPECT_GT(count, 40);
}

// pandoc's own Markdown of a test page: made by pandoc when it is installed,
// else the checked-in output of the same command.
TEST(MarkdownImport, PandocMarkdownKeepsItsStructure) {
    const std::string html = kData + "/markdown/testseite.html";
    std::string md = ReadFile(kData + "/markdown/testseite.pandoc.md");
    // When an executable exists at /usr/bin/pandoc, the Markdown is made afresh from the HTML page
    // in gfm form without line wrapping and written to a temporary file; the command must exit
    // with 0.
    if (::access("/usr/bin/pandoc", X_OK) == 0) {
        TempDir tmp;
        const std::string cmd = "/usr/bin/pandoc -f html -t gfm --wrap=none -o '" + (tmp / "out.md") + "' '" + html + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        md = ReadFile(tmp / "out.md");
    } else {
        std::cout << "pandoc not installed: the checked-in output is read\n";
    }
    ASSERT_FALSE(md.empty());
    const std::string rtf = Md(md);
    const std::string text = Collapse(PlainText(rtf));
    // Words from the headings, emphasis, both list kinds, the table, the quote and the code block
    // must survive as text.
    for (const char* words : {"Reisebericht", "Anreise", "fett", "kursiv", "Erster Punkt", "Zweiter Schritt",
                              "Stadt", "Nächte", "Ein Zitat", "print(\"hallo\")"})
        EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
    // Each structure must also keep its RTF form: heading sizes, emphasis, bullet and numbered
    // lists, table rows, the link, the quote indent, the code font and struck text.
    for (const char* word : {"\\fs32", "\\fs28", "\\b fett", "\\i kursiv", "\\pnlvlblt", "\\pndec", "\\trowd",
                             "HYPERLINK \"https://example.org/reise\"", "\\li567", "\\f1 print", "\\strike"})
        EXPECT_NE(rtf.find(word), std::string::npos) << word;
}

TEST(MarkdownImport, HostileTextStaysBounded) {
    // Deep nesting and long runs are read without running out of stack or time.
    std::string deep(100000, '>');
    deep += " tief";
    ImportedPage page;
    const std::string rtf = Md(deep, &page);
    EXPECT_NE(PlainText(rtf).find("tief"), std::string::npos);
    std::string lists;
    // Item i is indented 2i spaces, so each item sits one level below the one before. Over 3000
    // lines that adds up to about nine million spaces.
    for (int i = 0; i < 3000; ++i) lists += std::string(size_t(i) * 2, ' ') + "- x\n";
    EXPECT_FALSE(Md(lists).empty());
    // 200000 opening brackets followed by as many closing ones, so that none closes before all
    // have opened.
    EXPECT_FALSE(Md(std::string(200000, '[') + std::string(200000, ']')).empty());
    // The length is given because the literal holds a NUL byte that would end a C string: three
    // bytes that are not valid UTF-8, plus the ten characters after them, make 13.
    EXPECT_FALSE(Md(std::string("\xFF\xFE\x00 kein utf8", 13)).empty());
}
