// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML site: names, layouts, navigation, escaping, links that resolve.
#include "base/cp1252.h"
#include "core/attachedfiles.h"
#include "core/document.h"
#include "core/treeentrystyle.h"
#include "exchange/htmlexport.h"
#include "exchange/htmlsearch.h"
#include "exchange/htmlsearchworker.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "text/pagertf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sys/wait.h>

namespace fs = std::filesystem;
using zt::test::ReadFile;
using zt::test::TempDir;

namespace {

// A 1x1 PNG.
const char* kPngHex =
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c63f8cfc0f01f0005000201a5f6c3e50000000049454e44ae426082";

// Members are built in declaration order, so the prompter exists before the document that is
// constructed with it.
struct Doc {
    zt::test::ScriptedPrompter prompter;
    CZTDocument doc{prompter};
    Doc() { doc.New(); }
    // Adds a page under parent, or at the top level for nullptr. Text that is already RTF is
    // stored as it is, other text is first wrapped as page RTF, and an empty rtf leaves the page
    // without text.
    CZTPageNode* Page(CZTPageNode* parent, const std::string& title, const std::string& rtf = {}) {
        CZTPageNode* p = doc.AddPage(parent, title);
        if (!rtf.empty()) doc.SetPageText(p, zt::IsRtfText(rtf) ? rtf : zt::TextToPageRtf(rtf, 10, false));
        return p;
    }
};

// Wraps an RTF body in a header with a single font and closes the last paragraph, so the bodies
// below can be raw control words.
std::string Rtf(const std::string& body) {
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}" + body + "\\par}";
}

// Turns each %XX into the byte with that hex value, so links can be matched to file names on disk;
// for example, "a%20b" gives "a b". A % with fewer than two characters after it is copied as it
// is.
std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Counts the .htm files and the local href and src references, and keeps one line for each problem
// found.
struct SiteCheck {
    size_t pages = 0, links = 0, images = 0;
    std::vector<std::string> problems;
};

// Walks every HTML file of the site: each tag must be well formed (no stray
// "<" in text, quoted attribute values closed), anchors balanced and never
// nested, no script outside the search page, and every href and src that is
// not an outside address must name a file of the site.
SiteCheck CheckSite(const std::string& site) {
    SiteCheck check;
    const fs::path root = fs::canonical(site);
    // Matches href or src with a double-quoted value in any letter case; single-quoted and
    // unquoted values are not seen.
    static const std::regex kRef(R"re((href|src)\s*=\s*"([^"]*)")re", std::regex::icase);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".htm") continue;
        ++check.pages;
        const std::string name = fs::relative(entry.path(), root).string();
        const std::string html = ReadFile(entry.path().string());
        int anchors = 0;
        // Each '<' up to the next '>' is one tag, and i then jumps to that '>', so text between
        // tags is never read as a tag.
        for (size_t i = 0; i < html.size(); ++i) {
            if (html[i] != '<') continue;
            const size_t close = html.find('>', i);
            if (close == std::string::npos) {
                check.problems.push_back(name + ": unclosed tag");
                break;
            }
            const std::string tag = html.substr(i + 1, close - i - 1);
            // A '<' not followed by a letter, '/' or '!' counts as text. i is not moved, so the
            // scan goes on from the next character.
            if (tag.empty() || !(std::isalpha(static_cast<unsigned char>(tag[0])) || tag[0] == '/' || tag[0] == '!')) {
                check.problems.push_back(name + ": stray '<' in text: " + html.substr(i, 40));
                continue;
            }
            // A '<' inside the tag means an earlier '>' was missing, and an odd number of quotes
            // means an attribute value was never closed.
            if (tag.find('<') != std::string::npos || std::count(tag.begin(), tag.end(), '"') % 2 != 0)
                check.problems.push_back(name + ": malformed tag <" + tag + ">");
            std::string lower = tag;
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            // An opening anchor is "a" or starts with "a ". The counter goes above one only for a
            // nested anchor and below zero only for a close without an open.
            if (lower == "a" || lower.rfind("a ", 0) == 0) {
                if (++anchors > 1) check.problems.push_back(name + ": nested anchor");
            } else if (lower == "/a") {
                if (--anchors < 0) check.problems.push_back(name + ": stray </a>");
            }
            i = close;
            // Script content is skipped up to its closing tag: "</script>" has nine characters, so
            // its '>' is at end + 8, and the loop's ++i steps past it. With no closing tag, the
            // rest of the file is skipped.
            if (lower.rfind("script", 0) == 0) {
                if (name != "ztSearch.htm") check.problems.push_back(name + ": script element");
                const size_t end = html.find("</script>", close);
                if (end == std::string::npos) break;
                i = end + 8;
            }
        }
        if (anchors != 0) check.problems.push_back(name + ": unbalanced anchors");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), kRef); it != std::sregex_iterator(); ++it) {
            const std::string ref = (*it)[2];
            const std::string kind = (*it)[1];
            // Outside addresses are neither counted nor checked.
            if (ref.rfind("http", 0) == 0 || ref.rfind("mailto:", 0) == 0 || ref.rfind("www.", 0) == 0) continue;
            // A src that names no script counts as a picture; every href and every script src
            // counts as a link.
            if (std::tolower(static_cast<unsigned char>(kind[0])) == 's' && ref.find(".js") == std::string::npos)
                ++check.images;
            else ++check.links;
            // A reference resolves against the page's own folder after percent decoding. From A/B,
            // "../../ztContent.htm" lands in the site root and stays inside; from the root, "../x"
            // starts with ".." and leaves the site.
            const fs::path target = (entry.path().parent_path() / PercentDecode(ref)).lexically_normal();
            const std::string rel = fs::relative(target, root).string();
            if (rel == ".." || rel.rfind("../", 0) == 0) check.problems.push_back(name + ": leaves the site: " + ref);
            else if (!fs::is_regular_file(target)) check.problems.push_back(name + ": dead link " + ref);
        }
    }
    return check;
}

// Returns the folder's only entry, or an empty string when it holds none or several, so the
// comparison also fails if anything lies beside the expected entry.
std::string Only(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().string());
    return names.size() == 1 ? names[0] : std::string();
}

// A document of `count` pages in a tree of three levels, with pictures,
// tables, links between pages (and to pages that do not exist), attached
// files and hostile titles, font names and file names.
void BuildBigDocument(Doc& d, int count) {
    std::vector<CZTPageNode*> made;
    for (int i = 0; i < count; ++i) {
        // Pages 0 to 9 are top-level, pages 10 to 59 go under them by i % 10, and the rest go
        // under pages 10 to 59 by i % 50. For example, page 75 goes under made[10 + 25], page 35,
        // whose parent is page 5.
        CZTPageNode* parent = i < 10 ? nullptr : made[size_t(i < 60 ? i % 10 : 10 + i % 50)];
        std::string title = "P" + std::to_string(i);
        // Page 5 gets the script title, page 7 the quoted title and page 9 the title ".."; the
        // contents checks below look for the first two.
        if (i % 37 == 5) title = "<script>alert(" + std::to_string(i) + ")</script>";
        if (i % 41 == 7) title = "\"Gr\xfc\xdf" "e\" & 'Co' " + std::to_string(i);
        if (i % 53 == 9) title = "..";
        std::string body = "Seite " + std::to_string(i) + " mit \\'e4 und <b>Markup</b> & mehr.\\par ";
        // Each body links to the first page, to "P" with the next number, and to a path no page
        // has, and it names an attached file of P0.
        body += "Nach zt:/P0 und zt:P" + std::to_string(i + 1) + " und zt:/Nirgendwo/da sowie ztf:/P0/a.txt.\\par ";
        // Every fifth page has a picture, 100 of the 500; every seventh has a table row; every
        // eleventh has a link field to a page that does not exist.
        if (i % 5 == 0) body += "{\\pict\\pngblip\\picw1\\pich1 " + std::string(kPngHex) + "}\\par ";
        if (i % 7 == 0) body += "\\trowd\\cellx2000\\cellx4000 A\\cell B\\cell\\row\\pard ";
        if (i % 11 == 0) body += "{\\field{\\*\\fldinst HYPERLINK \"zt:/Fehlt\"}{\\fldrslt tot}} ";
        CZTPageNode* p = d.Page(parent, title, Rtf(body));
        // Every third page, 167 of the 500, gets two attached files, one with markup and '#' in
        // its name; each such page gets a file list in the site.
        if (i % 3 == 0) {
            ASSERT_TRUE(zt::StoreFile(d.doc, p, "a.txt", "Anhang " + std::to_string(i), 1700000000));
            ASSERT_TRUE(zt::StoreFile(d.doc, p, "<b>x</b> #1.txt", "zwei", 1700000000));
        }
        // Every thirteenth page gets a font name carrying quote, tag and script characters, all of
        // which must come out escaped.
        if (i % 13 == 0) {
            TreeEntryStyle st;
            st.fontName = "Arial'><script>x()</script>";
            st.flags = TreeEntryStyle::FontNameSet | TreeEntryStyle::Bold;
            d.doc.SetTreeEntryStyle(p, st, false, false);
        }
        made.push_back(p);
    }
}

} // namespace

TEST(HtmlSite, GeneratedDocumentResolvesEveryLinkInBothLayouts) {
    Doc d;
    BuildBigDocument(d, 500);
    // Layout 1 writes every file into one folder, with the page path folded into the name; layout
    // 0 makes a folder for each page level, as the names test shows.
    for (int dirMode : {0, 1}) {
        TempDir t;
        zt::HtmlExportOptions o;
        o.settings.dirMode = dirMode;
        // The head and foot lines carry markup, and neither must reach the search index.
        o.settings.head1 = "<b>Kopf</b>";
        o.settings.foot2 = "<i>Fuss</i>";
        zt::ExportOutcome out = zt::ExportHtml(d.doc, t.path(), o, d.prompter);
        ASSERT_EQ(out.result, zt::ExchangeResult::Ok) << (d.prompter.messages.empty() ? "" : d.prompter.messages[0]);
        EXPECT_TRUE(d.prompter.messages.empty()) << d.prompter.messages[0];
        ASSERT_EQ(Only(t.path()), out.written); // nothing beside the site
        const SiteCheck check = CheckSite(out.written);
        // 500 pages, plus one file list for each of the 167 pages with attached files, plus the
        // contents page and the search page.
        EXPECT_EQ(check.pages, 500u + 167u + 2u) << "pages, file lists, contents and search page";
        EXPECT_GT(check.links, 500u * 4);
        // One picture for each of the 100 pages where i % 5 == 0.
        EXPECT_EQ(check.images, 100u);
        // Only the first ten problems are reported, so a broken export does not flood the output.
        for (size_t i = 0; i < check.problems.size() && i < 10; ++i) ADD_FAILURE() << check.problems[i];

        const std::string contents = ReadFile(out.written + "/ztContent.htm");
        // Page 5's title, with its angle brackets written as entities.
        EXPECT_NE(contents.find("&lt;script&gt;alert(5)&lt;/script&gt;"), std::string::npos);
        EXPECT_NE(contents.find("&quot;Gr\xfc\xdf" "e&quot; &amp; &apos;Co&apos;"), std::string::npos);
        // The font name is escaped inside the style attribute as well; its quote becomes &apos;,
        // so it cannot end the quoted value.
        EXPECT_NE(contents.find("font-family: 'Arial&apos;&gt;&lt;script&gt;"), std::string::npos);
        // Links to pages the site does not hold stay plain text.
        const std::string p0 = ReadFile(out.written + (dirMode ? "/P0-zt-P0.htm" : "/P0/zt-P0.htm"));
        // The missing path stays plain text, and no href with the zt: scheme is left, while the
        // link to P0 did become an anchor.
        EXPECT_NE(p0.find(" zt:/Nirgendwo/da "), std::string::npos);
        EXPECT_EQ(p0.find("HREF=\"zt:"), std::string::npos);
        EXPECT_NE(p0.find(">zt:/P0</A>"), std::string::npos);

        // The search index holds every page, its text in UTF-8.
        const std::string json = ReadFile(out.written + "/ztSearch.json");
        // The RTF escape \'e4 in page 499's body appears in the index as UTF-8 bytes.
        EXPECT_NE(json.find("Seite 499 mit \xc3\xa4"), std::string::npos);
        EXPECT_NE(json.find("\\u003cscript\\u003e"), std::string::npos);
        EXPECT_EQ(json.find("<script"), std::string::npos);
        // The .js file is the JSON wrapped in a single call, so the search page can load it as a
        // script.
        EXPECT_EQ(ReadFile(out.written + "/ztSearch.js"), "ztSearchIndex(" + json + ");\n");
        // Only the pages' own texts: no head or foot line, no navigation bar.
        for (const char* outside : {"Kopf", "Fuss", "Vorherige Seite", "Inhaltsverzeichnis", "Inhalt von"})
            EXPECT_EQ(json.find(outside), std::string::npos) << outside;
    }
}

TEST(HtmlSite, PassesTidyWithoutErrors) {
    if (std::system("command -v tidy >/dev/null 2>&1") != 0) GTEST_SKIP() << "tidy is not installed";
    Doc d;
    BuildBigDocument(d, 40);
    TempDir t;
    zt::HtmlExportOptions o;
    o.settings.dirMode = 1;
    zt::ExportOutcome out = zt::ExportHtml(d.doc, t.path(), o, d.prompter);
    ASSERT_EQ(out.result, zt::ExchangeResult::Ok);
    int checked = 0;
    for (const auto& e : fs::directory_iterator(out.written)) {
        if (e.path().extension() != ".htm") continue;
        // tidy runs in error-only, quiet mode on one page at a time, with its output discarded.
        const std::string cmd = "tidy -e -q '" + e.path().string() + "' >/dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc));
        // An exit status of 0 or 1 passes; 2 or more counts as errors.
        EXPECT_LT(WEXITSTATUS(rc), 2) << "tidy finds errors in " << e.path().filename();
        ++checked;
    }
    // In the flat layout there are 40 pages, 14 file lists (pages 0, 3 and so on up to 39), the
    // contents page and the search page: 56 files, so more than 40 shows the listing reached the
    // extra pages too.
    EXPECT_GT(checked, 40);
}

TEST(HtmlSite, NamesOfBothLayouts) {
    Doc d;
    CZTPageNode* a = d.Page(nullptr, "A", "Text A");
    CZTPageNode* b = d.Page(a, "B", "Text B");
    ASSERT_TRUE(zt::StoreFile(d.doc, b, "f.txt", "x", 1700000000));
    d.Page(nullptr, "Notes", "eins");
    d.Page(nullptr, "Notes", "zwei");
    // The byte 0xE4 in this title appears in file names as "-E4", and the space as "+".
    d.Page(nullptr, "a b \xe4", "drei");
    {
        TempDir t;
        zt::HtmlExportOptions o;
        o.settings.dirMode = 1;
        zt::ExportOutcome out = zt::ExportHtml(d.doc, t.path(), o, d.prompter);
        ASSERT_EQ(out.result, zt::ExchangeResult::Ok);
        EXPECT_EQ(fs::path(out.written).filename(), "HTML-Unbenannt");
        // Layout 1 joins the folder path with '-' in front of "zt-" and the title. The second
        // "Notes" becomes "Notes(1)", written "Notes-281-29", with ( and ) as -28 and -29. An
        // attached file gets "ztf-" and the file list gets "ztfContent".
        for (const char* f : {"A-zt-A.htm", "A-B-zt-B.htm", "A-B-ztfContent.htm", "A-B-ztf-f.txt", "Notes-zt-Notes.htm",
                              "Notes-281-29-zt-Notes-281-29.htm", "a+b+-E4-zt-a+b+-E4.htm", "ztContent.htm"})
            EXPECT_TRUE(fs::exists(out.written + "/" + f)) << f;
        const std::string second = ReadFile(out.written + "/Notes-281-29-zt-Notes-281-29.htm");
        EXPECT_NE(second.find("Unbenannt: /Notes(1)"), std::string::npos);
        // The first page has no previous link, the last no next link.
        EXPECT_EQ(ReadFile(out.written + "/A-zt-A.htm").find("Vorherige Seite"), std::string::npos);
        // Searches for a fragment of the next-page link text, which appears on every page except
        // the last.
        EXPECT_EQ(ReadFile(out.written + "/a+b+-E4-zt-a+b+-E4.htm").find("chste Seite"), std::string::npos);
        // B has an attached file, so its page links to its file list.
        EXPECT_NE(ReadFile(out.written + "/A-B-zt-B.htm").find("href=\"A-B-ztfContent.htm\">Dateien"),
                  std::string::npos);
        // A second export goes beside the first.
        zt::ExportOutcome again = zt::ExportHtml(d.doc, t.path(), o, d.prompter);
        // The new site folder gets " (#1)" appended to its name instead of replacing the first
        // site.
        EXPECT_EQ(fs::path(again.written).filename(), "HTML-Unbenannt (#1)");
    }
    {
        TempDir t;
        zt::HtmlExportOptions o;
        o.settings.dirMode = 0;
        zt::ExportOutcome out = zt::ExportHtml(d.doc, t.path(), o, d.prompter);
        ASSERT_EQ(out.result, zt::ExchangeResult::Ok);
        // In layout 0, B's page lies in A/B, so the contents page is two folders up and the file
        // list is beside the page.
        const std::string page = ReadFile(out.written + "/A/B/zt-B.htm");
        EXPECT_NE(page.find("href=\"../../ztContent.htm\""), std::string::npos);
        EXPECT_NE(page.find("href=\"ztfContent.htm\""), std::string::npos);
        EXPECT_TRUE(fs::exists(out.written + "/A/B/ztf-f.txt"));
        EXPECT_NE(ReadFile(out.written + "/ztContent.htm").find("href=\"A/B/zt-B.htm\""), std::string::npos);
    }
}

TEST(HtmlSite, BarsHeadAndFootLines) {
    Doc d;
    d.Page(nullptr, "Leer");
    d.Page(nullptr, "Voll", "Text");
    struct Case {
        bool head, foot;
        std::string head1, foot1;
        bool table, hrAfterHead, hrBeforeFoot;
    };
    // With no bars and no lines there is no table and no rule. Head and foot lines without bars
    // get a rule after the head line and before the foot line. With both bars on, the page uses a
    // table and neither rule appears.
    const Case cases[] = {
        {false, false, "", "", false, false, false},
        {false, false, "K1", "F1", false, true, true},
        {true, true, "K1", "F1", true, false, false},
    };
    for (const Case& c : cases) {
        TempDir t;
        zt::HtmlExportOptions o;
        o.settings.linkHead = c.head;
        o.settings.linkFoot = c.foot;
        o.settings.titleLine = false;
        o.settings.head1 = c.head1;
        o.settings.foot1 = c.foot1;
        zt::ExportOutcome out = zt::ExportHtml(d.doc, t.path(), o, d.prompter);
        ASSERT_EQ(out.result, zt::ExchangeResult::Ok);
        // The page without text is checked, so the bars and lines are its only content.
        const std::string empty = ReadFile(out.written + "/Leer-zt-Leer.htm");
        // The page background is white in every case.
        EXPECT_NE(empty.find("bgcolor=\"#FFFFFF\""), std::string::npos);
        EXPECT_EQ(empty.find("<table width=\"100%\"") != std::string::npos, c.table);
        EXPECT_EQ(empty.find(c.head1 + "<hr>") != std::string::npos && !c.head1.empty(), c.hrAfterHead);
        EXPECT_EQ(empty.find("<hr>" + c.foot1 + "\n") != std::string::npos && !c.foot1.empty(), c.hrBeforeFoot);
        EXPECT_EQ(o.settings.head1, c.head1); // the export leaves the settings as they were
    }
}

TEST(HtmlSite, TargetThatCannotBeCreatedIsReported) {
    Doc d;
    d.Page(nullptr, "A", "x");
    TempDir t;
    // With two folder levels missing, the export fails and tells the user exactly once.
    zt::ExportOutcome out = zt::ExportHtml(d.doc, t / "fehlt/tiefer", {}, d.prompter);
    EXPECT_EQ(out.result, zt::ExchangeResult::Failed);
    ASSERT_EQ(d.prompter.messages.size(), 1u);
    EXPECT_NE(d.prompter.messages[0].find("Hauptverzeichnisses"), std::string::npos);
}

TEST(HtmlSite, CancelMarksTheSiteIncomplete) {
    Doc d;
    for (int i = 0; i < 20; ++i) d.Page(nullptr, "S" + std::to_string(i), "Text");
    struct Stop : zt::ExchangeProgress {
        int left = 5;
        // Returns true for the first four calls and false on the fifth, when left reaches zero, so
        // the export stops part way.
        bool Step(uint64_t, uint64_t) override { return --left > 0; }
    } stop;
    TempDir t;
    zt::HtmlExportOptions o;
    o.progress = &stop;
    zt::ExportOutcome out = zt::ExportHtml(d.doc, t.path(), o, d.prompter);
    // The cancelled export marks its folder name as incomplete and still writes the contents page.
    EXPECT_EQ(out.result, zt::ExchangeResult::Cancelled);
    EXPECT_NE(out.written.find("(unvollst"), std::string::npos);
    EXPECT_TRUE(fs::exists(out.written + "/ztContent.htm"));
}

TEST(HtmlSite, SearchIndexStringsAreSafeInsideAScript) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"Gr\xc3\xbc\xc3\x9f" "e", "\"Gr\xc3\xbc\xc3\x9f" "e\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"</script><b>&", "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\""},
        {"x\ny\r\tz\x01", "\"x\\ny\\tz\\u0001\""},
        {"a\xe2\x80\xa8" "b\xe2\x80\xa9", "\"a\\u2028b\\u2029\""},
        {"\xe2\x82\xac \xe2\x80", "\"\xe2\x82\xac \xe2\x80\""}, // the euro sign stays; a cut sequence too
    };
    for (const Case& c : cases) {
        std::string out;
        zt::htmlsite::AppendJsonString(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(HtmlSite, TextOfTheConvertersHtml) {
    struct Case {
        std::string html, text;
    };
    // Entities become UTF-8, tags are dropped and lone Windows-1252 bytes are converted. Table
    // cells are joined by spaces and rows by newlines, runs of white space collapse, and BR breaks
    // the line. Unknown or invalid entities stay literal, a cut tag or comment is dropped, and
    // control bytes vanish.
    const Case cases[] = {
        {"<P>Sch&ouml;ne Gr&uuml;&szlig;e</P>\n<P>zweite</P>", "Sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f" "e\nzweite"},
        {"<P><B><FONT SIZE=+3>Fett</FONT></B> und <I>kursiv</I></P>", "Fett und kursiv"},
        {"a&nbsp;b &lt;c&gt; &amp;amp; &#8364; &#x20AC; &euro; &apos;", "a\xc2\xa0" "b <c> &amp; \xe2\x82\xac \xe2\x82\xac \xe2\x82\xac '"},
        {"\x80 \xe4\xfc", "\xe2\x82\xac \xc3\xa4\xc3\xbc"}, // Windows-1252 bytes
        {"<TABLE BORDER=\"1\">\n<!--% ROW 1 --><TR>\n<TD>A1<TD>B1\n<TR><TD>A2</TABLE>nach",
         "A1 B1\nA2\nnach"},
        {"  viel   \n\t Raum  <BR><BR>  hier  ", "viel Raum\nhier"},
        {"&bogus; &#; &#xZZ; &#99999999; &#55296; & allein", "&bogus; &#; &#xZZ; &#99999999; &#55296; & allein"},
        {"vor <A HREF=\"zt:/P1\">zt:/P1</A> nach", "vor zt:/P1 nach"},
        {"offen <B", "offen"},          // a tag cut off at the end
        {"x <!-- nie zu", "x"},        // a comment too
        {"\x01\x02ok", "ok"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The text must be appended after what out already holds, which stays in front.
        std::string out = "vorher|";
        zt::htmlsite::AppendHtmlText(out, c.html);
        EXPECT_EQ(out, "vorher|" + c.text) << c.html;
    }
}

// The index is built on a thread of its own; with a queue that holds less
// than one page the writer waits for it, and the entries keep the site order.
TEST(HtmlSite, SearchIndexThreadKeepsTheOrderAndStopsCleanly) {
    {
        // The direct index, built in order on this thread, is what the worker's output must equal
        // byte for byte.
        zt::htmlsite::SearchIndexWorker worker(1);
        zt::htmlsite::SearchIndex direct;
        zt::RtfConverter converter;
        converter.HtmlSettings().bodyStartText = "<b>Kopf</b>";
        converter.HtmlSettings().bodyEndText = "<i>Fuss</i>";
        for (int i = 0; i < 200; ++i) {
            const std::string n = std::to_string(i);
            std::string html;
            zt::RtfHtmlBody body;
            // Every seventh page, starting with page 3, keeps an empty html and a default body
            // range, and must appear with empty text.
            if (i % 7 != 3) {
                ASSERT_TRUE(converter.RtfToHtml(zt::TextToPageRtf("Seite " + n + " \xE4", 10, false), html));
                body = converter.LastHtmlBody();
            }
            std::string plain;
            // The direct index gets only the body's text, so the converter's head and foot lines
            // stay out; the worker gets the whole HTML with the range and must cut out the same
            // part.
            zt::htmlsite::AppendHtmlText(plain, std::string_view(html).substr(body.begin, body.end - body.begin));
            direct.Add("T" + n, "p" + n + ".htm", plain);
            worker.Add("T" + n, "p" + n + ".htm", html, body.begin, body.end);
        }
        const std::string script = worker.Finish();
        const std::string_view json = zt::htmlsite::SearchIndex::JsonIn(script);
        EXPECT_EQ(json, direct.Json());
        EXPECT_EQ(script, "ztSearchIndex(" + direct.Json() + ");\n");
        // Page 198's entry ends with the converted character in UTF-8.
        EXPECT_NE(json.find("\"x\":\"Seite 198 \xC3\xA4\"}"), std::string::npos);
        // Page 3 is one of the pages without HTML.
        EXPECT_NE(json.find("{\"t\":\"T3\",\"u\":\"p3.htm\",\"x\":\"\"}"), std::string::npos);
        EXPECT_EQ(json.find("Kopf"), std::string::npos);
        EXPECT_EQ(json.find("Fuss"), std::string::npos);
    }
    {
        // With nothing added, Finish returns an empty array inside the same call wrapper.
        zt::htmlsite::SearchIndexWorker worker;
        EXPECT_EQ(worker.Finish(), "ztSearchIndex([]\n);\n");
    }
    {
        // Destroyed with pages still queued and no Finish: returns at once.
        zt::htmlsite::SearchIndexWorker worker;
        // Each of the 50 pages is 20000 bytes, so most of them are still queued when the scope
        // ends.
        for (int i = 0; i < 50; ++i) worker.Add("T", "u", std::string(20000, 'x'), 0, 20000);
    }
}

TEST(HtmlSite, SiteOfASubtree) {
    Doc d;
    // Tief below links into the site by its document path and also to this page outside it.
    d.Page(nullptr, "Draussen", "weg");
    CZTPageNode* top = d.Page(nullptr, "Oben", "oben");
    d.Page(top, "Notes", "erste");
    CZTPageNode* second = d.Page(top, "Notes", "zweite");
    d.Page(second, "Tief", "Hoch: zt:/Oben/Notes(1) Weg: zt:/Draussen");
    TempDir t;
    zt::HtmlExportOptions o;
    o.settings.dirMode = 0;
    o.searchPage = false;
    // Only second and its child are exported, with no search page.
    o.page = second;
    zt::ExportOutcome out = zt::ExportHtml(d.doc, t.path(), o, d.prompter);
    ASSERT_EQ(out.result, zt::ExchangeResult::Ok);
    // The subtree's top page at the top level, named as its own site's first page.
    EXPECT_TRUE(fs::exists(out.written + "/Notes/zt-Notes.htm"));
    const std::string deep = ReadFile(out.written + "/Notes/Tief/zt-Tief.htm");
    EXPECT_NE(deep.find("Unbenannt: /Oben/Notes(1)/Tief"), std::string::npos) << "the document path in the title";
    // The link to /Oben/Notes(1) resolves to the site's top page, two folders up from Notes/Tief.
    EXPECT_NE(deep.find("HREF=\"../../Notes/zt-Notes.htm\""), std::string::npos);
    EXPECT_EQ(deep.find("Draussen\""), std::string::npos);
    EXPECT_NE(deep.find("zt:/Draussen"), std::string::npos) << "a page outside the site stays plain text";
    const std::string contents = ReadFile(out.written + "/ztContent.htm");
    size_t entries = 0;
    for (size_t at = contents.find("<li>"); at != std::string::npos; at = contents.find("<li>", at + 1)) ++entries;
    // One list entry for each of the subtree's two pages, and none for pages outside it.
    EXPECT_EQ(entries, 2u) << contents;
    EXPECT_EQ(contents.find("Draussen"), std::string::npos);
    SiteCheck check = CheckSite(out.written);
    EXPECT_EQ(check.pages, 3u) << "two pages and the contents";
    EXPECT_TRUE(check.problems.empty()) << check.problems.front();
}
