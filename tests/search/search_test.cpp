// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/cp1252.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "search/hitlist.h"
#include "search/rtfreplace.h"
#include "search/searcher.h"
#include "search/searchmessages.h"
#include "search/textcache.h"
#include "support/scripted_prompter.h"

#include <gtest/gtest.h>

#include <map>

namespace zt {
namespace {

using Kind = CZTSearchHit::Kind;

// Wraps a body in a minimal RTF header with code page 1252. It declares font f0 and a second font
// f1 with charset 161, so a test can switch to a non-ANSI font with \f1.
std::string Rtf(std::string_view body) {
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fcharset161 Greek;}}\\f0 " +
           std::string(body) + "}";
}

// Converts RTF to the plain form that searching sees, so results can be compared as text apart
// from formatting.
std::string Plain(std::string_view rtf) {
    RtfConverter c;
    return PageSearchText(rtf, c);
}

// Each test gets a fresh document driven by a scripted prompter, whose answers, messages and
// questions the tests set and inspect. A shared text cache lets repeated searches reuse converted
// page texts.
struct Fixture : ::testing::Test {
    test::ScriptedPrompter prompter;
    // doc takes the prompter in its constructor. It must stay declared after prompter, because
    // members are initialized in declaration order.
    CZTDocument doc{prompter};
    std::shared_ptr<CZTSearchTextCache> cache = std::make_shared<CZTSearchTextCache>();

    void SetUp() override { doc.New(); }

    // Adds a page under parent, with nullptr for top level. Text is set only for a non-empty body,
    // so a page can be left without text. Each named file is attached with the content "inhalt".
    CZTPageNode* Page(CZTPageNode* parent, const std::string& title, std::string_view body,
                      std::vector<std::string> files = {}) {
        CZTPageNode* n = doc.AddPage(parent, title);
        if (!body.empty()) doc.SetPageText(n, Rtf(body));
        for (const std::string& f : files) {
            CZTFileRecord r = CZTFileRecord::New(f, "tester");
            r.SetContent("inhalt", "tester");
            doc.AttachFile(n, r);
        }
        return n;
    }

    // By default the search covers titles, texts and files across the whole document, ignoring
    // case and word bounds.
    std::vector<CZTSearchHit> Search(const std::string& text, CZTSearchIn in = CZTSearchIn::All,
                                     CZTSearchScope scope = CZTSearchScope::Document, const CZTPageNode* current = nullptr,
                                     bool matchCase = false, bool word = false) {
        CZTSearchOptions o;
        o.text = text;
        o.in = in;
        o.scope = scope;
        o.matchCase = matchCase;
        o.wholeWord = word;
        return RunSearch(doc, current, o, cache, 2, true);
    }

    // Runs a search into a hit list as the dialog does.
    void Fill(CZTHitList& list, const std::string& text, CZTSearchIn in = CZTSearchIn::All,
              CZTSearchScope scope = CZTSearchScope::Document, const CZTPageNode* current = nullptr) {
        CZTSearchOptions o;
        o.text = text;
        o.in = in;
        o.scope = scope;
        // The cache is handed over before Begin and the hits come afterwards through Append,
        // together with the counters the same run filled.
        list.SetCache(cache);
        list.Begin(o, current);
        CZTSearchCounters c;
        auto hits = RunSearch(doc, current, o, cache, 2, false, &c);
        list.Append(std::move(hits), c);
    }

    // Row indices 0 to Size()-1, used to act on every row of the list.
    std::vector<size_t> AllRows(const CZTHitList& list) {
        std::vector<size_t> r;
        for (size_t i = 0; i < list.Size(); ++i) r.push_back(i);
        return r;
    }
};

TEST_F(Fixture, FindsHitsInTitlesTextsAndFileNames) {
    CZTPageNode* a = Page(nullptr, "Projekt Alpha", "Das Projekt\\par beginnt. Projekt!", {"projekt.txt", "x.csv"});
    Page(a, "Kind", "kein Treffer", {"Projektplan.doc"});
    auto hits = Search("projekt");
    struct Want {
        Kind kind;
        int32_t offset, line, column;
        const char* file;
    };
    const Want want[] = {
        {Kind::Title, 0, 0, 0, ""},     {Kind::Text, 4, 1, 4, ""},      {Kind::Text, 21, 2, 9, ""},
        {Kind::File, 0, 0, 0, "projekt.txt"}, {Kind::File, 0, 0, 0, "Projektplan.doc"},
    };
    ASSERT_EQ(hits.size(), std::size(want));
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].kind, want[i].kind) << i;
        EXPECT_EQ(hits[i].offset, want[i].offset) << i;
        EXPECT_EQ(hits[i].line, want[i].line) << i;
        EXPECT_EQ(hits[i].column, want[i].column) << i;
        EXPECT_EQ(hits[i].fileName, want[i].file) << i;
    }
    // Paths join the page titles from the top level down with "/".
    EXPECT_EQ(hits[0].path, "/Projekt Alpha");
    EXPECT_EQ(hits[4].path, "/Projekt Alpha/Kind");
    EXPECT_EQ(hits[1].context, "Das Projekt");
}

// Each of the three pages has "wort" in its title, its text and one file name, so all kinds over
// the document give 9 hits. A single kind gives 3 and two kinds give 6. The subtree of a covers a
// and b, and a Subtree scope with no current page finds nothing.
TEST_F(Fixture, SearchInEntriesAndScopes) {
    CZTPageNode* a = Page(nullptr, "wort", "wort", {"wort"});
    CZTPageNode* b = Page(a, "wort", "wort", {"wort"});
    Page(nullptr, "wort", "wort", {"wort"});
    struct Row {
        CZTSearchIn in;
        CZTSearchScope scope;
        const CZTPageNode* current;
        size_t hits;
    };
    const Row rows[] = {
        {CZTSearchIn::All, CZTSearchScope::Document, nullptr, 9},
        {CZTSearchIn::Tree, CZTSearchScope::Document, nullptr, 3},
        {CZTSearchIn::Text, CZTSearchScope::Document, nullptr, 3},
        {CZTSearchIn::Files, CZTSearchScope::Document, nullptr, 3},
        {CZTSearchIn::TreeText, CZTSearchScope::Document, nullptr, 6},
        {CZTSearchIn::TreeFiles, CZTSearchScope::Document, nullptr, 6},
        {CZTSearchIn::TextFiles, CZTSearchScope::Document, nullptr, 6},
        {CZTSearchIn::All, CZTSearchScope::Subtree, a, 6},
        {CZTSearchIn::All, CZTSearchScope::Subtree, b, 3},
        {CZTSearchIn::All, CZTSearchScope::Page, a, 3},
        {CZTSearchIn::All, CZTSearchScope::Subtree, nullptr, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Search("wort", r.in, r.scope, r.current).size(), r.hits) << int(r.in) << " " << int(r.scope);
}

// In "ein Test ist kein Tests und kein Test, aber TEST test", ignoring case matches all five
// forms. Matching case keeps Test, Tests and Test. Whole word keeps the first "Test", "TEST" and
// "test", and rejects "Tests" and "Test,". Both switches together keep only the first "Test".
TEST_F(Fixture, CaseAndWholeWordInTexts) {
    Page(nullptr, "p", "ein Test ist kein Tests und kein Test, aber TEST test");
    struct Row {
        bool matchCase, word;
        size_t hits;
    };
    for (const Row& r : {Row{false, false, 5}, Row{true, false, 3}, Row{false, true, 3}, Row{true, true, 1}})
        EXPECT_EQ(Search("Test", CZTSearchIn::Text, CZTSearchScope::Document, nullptr, r.matchCase, r.word).size(),
                  r.hits)
            << r.matchCase << r.word;
}

// Hits in texts written with escapes and formatting, and their replacement.
struct ReplaceRow {
    // RTF body of the page whose hits are replaced.
    const char* body;
    const char* search;
    const char* replacement;
    // Plain text expected after every hit is replaced.
    const char* plainAfter;
    std::vector<const char*> kept; // pieces of RTF that must survive
};

TEST_F(Fixture, ReplacesOnlyTheHitsCharactersAndKeepsTheFormat) {
    const ReplaceRow rows[] = {
        {"Ein Test hier", "Test", "Versuch", "Ein Versuch hier", {}},
        {"vor {\\b fett} Te{\\b s}t und {\\i kursiv}", "Test", "Probe", "vor fett Probe und kursiv",
         {"{\\b fett}", "{\\i kursiv}"}},
        {"Te\\b s\\b0 t danach \\b fett\\b0", "Test", "Probe", "Probe danach fett", {"\\b fett\\b0"}},
        {"\\'c4rger und \\'e4rger", "\xe4rger", "Freude", "Freude und Freude", {}},
        {"gro\\u223?e Stra\\u223?e", "stra\xdf" "e", "Gasse", "gro\xdf" "e Gasse", {"gro\\u223?e"}},
        {"M\\'fcller", "m\xfcller", "M\xfcller-L\xfc" "denscheid", "M\xfcller-L\xfc" "denscheid", {}},
        {"a\\b\\'e4b", "\xe4", "x", "axb", {}},
        {"a\\b\\'e4b", "\xe4" "b", "", "a", {}},
        {"x {\\f1 \\'e1\\'e2} y", "x", "{z}", "{z}    y", {"{\\f1 \\'e1\\'e2}"}},
        {"Klammer \\{ und \\\\ hier", "{ und \\", "[", "Klammer [ hier", {}},
        {"zwei zwei\\par zwei", "zwei", "drei", "drei drei\ndrei", {"\\par"}},
    };
    for (const ReplaceRow& r : rows) {
        doc.New();
        // A second page holds the same body. It must stay byte for byte the same, because the
        // scope is the single page p.
        CZTPageNode* other = Page(nullptr, "andere", std::string("unber\\'fchrt ") + r.body);
        CZTPageNode* p = Page(nullptr, "p", r.body);
        const std::string otherBefore = doc.PageText(other);
        CZTHitList list;
        Fill(list, r.search, CZTSearchIn::Text, CZTSearchScope::Page, p);
        ASSERT_FALSE(list.Empty()) << r.body;
        // The last argument is true exactly when the replacement text is empty.
        auto res = list.Replace(doc, prompter, AllRows(list), r.replacement, r.replacement[0] == 0);
        // Every row must be replaced, so the count returned equals the list size.
        EXPECT_EQ(res.replaced, int(list.Size())) << r.body;
        const std::string after = doc.PageText(p);
        EXPECT_EQ(Plain(after), r.plainAfter) << r.body << " -> " << after;
        for (const char* k : r.kept) EXPECT_NE(after.find(k), std::string::npos) << k << " in " << after;
        EXPECT_EQ(doc.PageText(other), otherBefore);
        EXPECT_TRUE(doc.IsModified());
    }
}

TEST_F(Fixture, NonAnsiFontGetsUnicodeEscapes) {
    // Text in a Greek font: an umlaut goes in as \uN, not as a byte of that code page.
    CZTPageNode* p = Page(nullptr, "p", "{\\f1 abc}");
    CZTHitList list;
    Fill(list, "b", CZTSearchIn::Text, CZTSearchScope::Page, p);
    // The replacement byte is the umlaut in code page 1252.
    list.Replace(doc, prompter, AllRows(list), "\xe4", false);
    EXPECT_EQ(Plain(doc.PageText(p)), "a\xe4" "c");
    EXPECT_NE(doc.PageText(p).find("\\u228"), std::string::npos);
}

// Plain text is "ab ab ab\nab", with hits at offsets 0, 3, 6 and 9.
TEST_F(Fixture, TwoHitsOnOneLineAreBothReplacedInPlace) {
    CZTPageNode* p = Page(nullptr, "p", "ab ab ab\\par ab");
    CZTHitList list;
    Fill(list, "ab");
    ASSERT_EQ(list.Size(), 4u);
    // Replace the second and the fourth first, then the rest.
    list.Replace(doc, prompter, {1, 3}, "xyz", false);
    EXPECT_EQ(Plain(doc.PageText(p)), "ab xyz ab\nxyz");
    // Row 2 started at offset 6, column 6. Replacing row 1 "ab" with "xyz" adds one character
    // before it on the same line, so both values move to 7.
    EXPECT_EQ(list.Rows()[2].offset, 7);
    EXPECT_EQ(list.Rows()[2].column, 7);
    // Rows 1 and 3 already carry a replacement, so they are left as they are, and only rows 0 and
    // 2 take "Q".
    list.Replace(doc, prompter, AllRows(list), "Q", false);
    EXPECT_EQ(Plain(doc.PageText(p)), "Q xyz Q\nxyz");
    // Rows replaced before are skipped.
    EXPECT_EQ(list.Rows()[1].replacement, "xyz");
    EXPECT_EQ(list.Rows()[0].replacement, "Q");
}

// The page text changes without any notice to the list, so the row's offset 5 now points at
// "drei". Replace checks the text under the row, skips it and leaves the row unmarked.
TEST_F(Fixture, AHitThatNoLongerMatchesStaysUnreplaced) {
    CZTPageNode* p = Page(nullptr, "p", "eins zwei");
    CZTHitList list;
    Fill(list, "zwei");
    doc.SetPageText(p, Rtf("eins drei zwei"));
    list.Replace(doc, prompter, {0}, "vier", false);
    EXPECT_FALSE(list.Rows()[0].replaced);
    EXPECT_EQ(list.Rows()[0].replacement, "");
    EXPECT_EQ(Plain(doc.PageText(p)), "eins drei zwei");
}

// Title "aaa" and text "aaa" each give hits at 0 and 1. The hit at 1 overlaps the one just
// replaced at 0, so only one hit per entry is replaced, leaving "ba" in both.
TEST_F(Fixture, OverlappingHitsReplaceOnlyTheFirst) {
    CZTPageNode* p = Page(nullptr, "aaa", "aaa");
    CZTHitList list;
    Fill(list, "aa");
    ASSERT_EQ(list.Size(), 4u);
    auto r = list.Replace(doc, prompter, AllRows(list), "b", false);
    EXPECT_EQ(r.replaced, 2);
    EXPECT_EQ(p->Title(), "ba");
    EXPECT_EQ(Plain(doc.PageText(p)), "ba");
}

// "weg" matches "Weg" ignoring case. Deleting it empties the title, and the row shows the deleted
// message converted to code page 1252.
TEST_F(Fixture, DeletingATitleHitThatCoversTheTitleLeavesItEmpty) {
    CZTPageNode* p = Page(nullptr, "Weg", "");
    CZTHitList list;
    Fill(list, "weg", CZTSearchIn::Tree);
    list.Replace(doc, prompter, {0}, "", true);
    EXPECT_EQ(p->Title(), "");
    EXPECT_EQ(list.Rows()[0].replacement, Utf8ToCp1252(MessageText(SearchMsg::HitDeleted)));
    EXPECT_TRUE(doc.IsModified());
}

// "alt" matches alt.txt and alt.csv. Renaming alt.txt to neu.txt would collide with the existing
// file, so the prompter reports NameInUse once and alt.txt stays. alt.csv becomes neu.csv.
TEST_F(Fixture, FileNamesAreRenamedUnlessTheNameIsTaken) {
    CZTPageNode* p = Page(nullptr, "p", "", {"alt.txt", "neu.txt", "alt.csv"});
    CZTHitList list;
    Fill(list, "alt", CZTSearchIn::Files);
    ASSERT_EQ(list.Size(), 2u);
    auto r = list.Replace(doc, prompter, AllRows(list), "neu", false);
    EXPECT_EQ(r.replaced, 1);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0], MessageText(CoreMsg::NameInUse));
    EXPECT_TRUE(doc.Archive().GetFile(p->Ident(), "alt.txt").valid);
    EXPECT_TRUE(doc.Archive().GetFile(p->Ident(), "neu.csv").valid);
    EXPECT_FALSE(doc.Archive().GetFile(p->Ident(), "alt.csv").valid);
    EXPECT_EQ(p->Mark(), 5); // inserted page with changed files
}

// The even pages have "wort" three times, one of them bold, and the odd pages have none, so there
// are 3 pages with 3 hits each. The odd pages must stay byte for byte the same, and the bold group
// must keep its formatting around the new word.
TEST_F(Fixture, ReplaceAllChangesNothingElse) {
    std::vector<CZTPageNode*> pages;
    for (int i = 0; i < 6; ++i)
        pages.push_back(Page(nullptr, "Seite " + std::to_string(i),
                             i % 2 ? "ohne {\\b Fund}" : "mit Wort und {\\b Wort}\\par Wort"));
    std::map<int32_t, std::string> before;
    for (CZTPageNode* p : pages) before[p->Ident()] = doc.PageText(p);
    CZTHitList list;
    Fill(list, "wort");
    ASSERT_EQ(list.Size(), 9u);
    list.Replace(doc, prompter, AllRows(list), "Satz", false);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i % 2) {
            EXPECT_EQ(doc.PageText(pages[i]), before[pages[i]->Ident()]);
        } else {
            EXPECT_EQ(Plain(doc.PageText(pages[i])), "mit Satz und Satz\nSatz");
            EXPECT_NE(doc.PageText(pages[i]).find("{\\b Satz}"), std::string::npos);
        }
    }
    EXPECT_EQ(list.ReplacedPages().size(), 3u);
}

// Page a gives one title hit and two text hits, and b gives one text hit. That makes 4 hits on 2
// pages, shown in the fixed-width counter line.
TEST_F(Fixture, NoticesKeepTheListCurrent) {
    CZTPageNode* a = Page(nullptr, "Alpha wort", "wort wort");
    CZTPageNode* b = Page(nullptr, "Beta", "wort");
    CZTPageNode* c = Page(nullptr, "Gamma", "nichts");
    CZTHitList list;
    Fill(list, "wort");
    ASSERT_EQ(list.Size(), 4u);
    EXPECT_EQ(list.CounterLine(), "Seiten:   2, Titel:   1, Textstellen:    3, Dateien:   0, Gesamt:    4");

    // Renamed: the title hit goes, the text hits stay.
    doc.RenamePage(a, "Alpha");
    // A title change re-examines only the title, so a's text rows survive and the notice reports
    // the list as changed.
    EXPECT_TRUE(list.NotifyPageChange(doc, prompter, a->Ident(), CZTPageNotice::TitleChanged));
    ASSERT_EQ(list.Size(), 3u);
    EXPECT_EQ(list.Rows()[0].kind, Kind::Text);
    EXPECT_EQ(list.Counters().titles, 0);

    // Edited: a new hit on a page that had none lands in walk order.
    doc.SetPageText(c, Rtf("jetzt ein wort"));
    // c had no rows before. Its new hit is placed after those of a and b, by page order, not at
    // the front.
    list.NotifyPageChange(doc, prompter, c->Ident(), CZTPageNotice::TextSaved);
    ASSERT_EQ(list.Size(), 4u);
    EXPECT_EQ(list.Rows()[3].ident, c->Ident());
    doc.SetPageText(a, Rtf("wort"));
    list.NotifyPageChange(doc, prompter, a->Ident(), CZTPageNotice::TextSaved);
    ASSERT_EQ(list.Size(), 3u);
    EXPECT_EQ(list.Rows()[0].ident, a->Ident());
    EXPECT_EQ(list.Rows()[1].ident, b->Ident());

    // Deleted: its rows go and the counters drop.
    list.NotifyPageChange(doc, prompter, b->Ident(), CZTPageNotice::Deleted);
    doc.DeletePage(b, false);
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.Counters().pages, 2);
    EXPECT_EQ(list.Counters().texts, 2);
    // No rows were removed by hand, so no notice needed to ask before searching again.
    EXPECT_TRUE(prompter.questions.empty());
}

TEST_F(Fixture, APageWithRemovedRowsAsksBeforeItIsSearchedAgain) {
    CZTPageNode* a = Page(nullptr, "a", "wort wort");
    CZTPageNode* b = Page(nullptr, "b", "wort wort");
    CZTHitList list;
    Fill(list, "wort");
    // After the first removal the rows shift, so index 1 in the second call is b's first row.
    list.RemoveRows({0});
    list.RemoveRows({1}); // one row of b
    ASSERT_EQ(list.Size(), 2u);

    // Page a has a removed row, so searching it again needs a yes to the SearchPageChanged
    // question. The yes brings back both of a's rows, giving the rows a, a, b.
    prompter.answers = {true};
    list.NotifyPageChange(doc, prompter, a->Ident(), CZTPageNotice::TextSaved);
    EXPECT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(prompter.questions[0], MessageText(SearchMsg::SearchPageChanged));
    EXPECT_EQ(list.Size(), 3u); // a searched again: both rows back

    // Answering no for b drops its remaining row and leaves the page out of the list. Later
    // notices for b then return false without asking.
    prompter.answers = {false};
    list.NotifyPageChange(doc, prompter, b->Ident(), CZTPageNotice::TextSaved);
    EXPECT_EQ(list.Size(), 2u);
    for (const auto& h : list.Rows()) EXPECT_EQ(h.ident, a->Ident());
    // Later edits of b change nothing and ask nothing.
    doc.SetPageText(b, Rtf("wort"));
    EXPECT_FALSE(list.NotifyPageChange(doc, prompter, b->Ident(), CZTPageNotice::TextSaved));
    EXPECT_EQ(prompter.questions.size(), 2u);
    EXPECT_EQ(list.Size(), 2u);
}

// The search covers the texts in a's subtree only. Notices for a page outside the scope return
// false. A title change of child also returns false, because titles are not searched here. Its
// deletion still drops its row.
TEST_F(Fixture, NoticesOutsideTheSearchAreIgnored) {
    CZTPageNode* a = Page(nullptr, "a", "wort");
    CZTPageNode* child = Page(a, "kind", "wort");
    CZTPageNode* other = Page(nullptr, "andere", "wort");
    CZTHitList list;
    Fill(list, "wort", CZTSearchIn::Text, CZTSearchScope::Subtree, a);
    ASSERT_EQ(list.Size(), 2u);
    doc.SetPageText(other, Rtf("wort wort"));
    EXPECT_FALSE(list.NotifyPageChange(doc, prompter, other->Ident(), CZTPageNotice::TextSaved));
    doc.RenamePage(child, "wort");
    EXPECT_FALSE(list.NotifyPageChange(doc, prompter, child->Ident(), CZTPageNotice::TitleChanged));
    list.NotifyPageChange(doc, prompter, child->Ident(), CZTPageNotice::Deleted);
    EXPECT_EQ(list.Size(), 1u);
}

TEST_F(Fixture, SortsByColumns) {
    CZTPageNode* b = Page(nullptr, "b", "x\\par\\par x", {"zx", "ax"});
    Page(nullptr, "A x", "");
    (void)b;
    CZTHitList list;
    Fill(list, "x");
    list.Sort(CZTHitList::LineColumn, false);
    std::vector<std::pair<int, std::string>> got;
    for (const auto& h : list.Rows()) got.push_back({h.line, h.fileName});
    std::vector<std::pair<int, std::string>> want = {{0, ""}, {0, "ax"}, {0, "zx"}, {1, ""}, {3, ""}};
    EXPECT_EQ(got, want);
    // Passing true sorts by path in descending order, so "/b" comes before "/A x".
    list.Sort(CZTHitList::PathColumn, true);
    EXPECT_EQ(list.Rows().front().path, "/b");
    EXPECT_EQ(list.Rows().back().path, "/A x");
}

TEST_F(Fixture, SecondSearchTakesCachedTexts) {
    CZTPageNode* a = Page(nullptr, "a", "eins");
    Page(nullptr, "b", "zwei");
    // The search converts both pages and caches each text, giving 2 entries.
    EXPECT_EQ(Search("eins").size(), 1u);
    EXPECT_EQ(cache->Entries(), 2u);
    CZTSearchOptions o;
    o.text = "x";
    o.scope = CZTSearchScope::Document;
    // With the cache, both pages come back as plain text and carry no RTF content, so no
    // conversion is needed.
    auto pages = TakeSearchPages(doc, nullptr, o, cache.get());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].plain && pages[1].plain);
    EXPECT_TRUE(pages[0].content.empty());
    // A changed page is converted again.
    doc.SetPageText(a, Rtf("drei"));
    EXPECT_EQ(Search("eins").size(), 0u);
    EXPECT_EQ(Search("drei").size(), 1u);
    // A small budget keeps what fits.
    cache->SetBudget(70);
    EXPECT_LE(cache->Bytes(), 70u);
}

TEST_F(Fixture, JobDeliversInWalkOrderAndCanBeCancelled) {
    for (int i = 0; i < 50; ++i) Page(nullptr, "p" + std::to_string(i), "treffer");
    CZTSearchOptions o;
    o.text = "treffer";
    o.scope = CZTSearchScope::Document;
    {
        // Fifty pages with one hit each, taken without a cache.
        CZTSearchJob job(TakeSearchPages(doc, nullptr, o, nullptr), o, nullptr, 2);
        job.Start();
        std::vector<CZTSearchHit> all;
        // Hits are polled while the job runs. A last TakeHits after Wait collects anything
        // delivered between the final poll and the end.
        while (!job.Done()) {
            auto part = job.TakeHits();
            all.insert(all.end(), part.begin(), part.end());
        }
        job.Wait();
        auto rest = job.TakeHits();
        all.insert(all.end(), rest.begin(), rest.end());
        ASSERT_EQ(all.size(), 50u);
        // Hits arrive in page order, p0 to p49, even though the job runs in parallel.
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].path, "/p" + std::to_string(i));
        EXPECT_EQ(job.PagesDone(), 50u);
    }
    {
        CZTSearchJob job(TakeSearchPages(doc, nullptr, o, nullptr), o, nullptr, 2);
        // Cancelled before Start: the job still finishes after Wait, with fewer than all the hits.
        job.Cancel();
        job.Start();
        job.Wait();
        EXPECT_TRUE(job.Done());
        EXPECT_LT(job.TakeHits().size(), 50u);
    }
}

// The converter's source map: every character of the search form names its bytes.
TEST(SourceMap, NamesTheBytesOfEveryCharacter) {
    // For each character of the search text, the exact RTF source bytes expected for it.
    struct Row {
        const char* rtf;
        std::vector<std::string> sources; // per character
    };
    const Row rows[] = {
        {"{\\rtf1 ab}", {"a", "b"}},
        {"{\\rtf1 a\\'e4b}", {"a", "\\'e4", "b"}},
        {"{\\rtf1 \\u228?x}", {"\\u228?", "x"}},
        {"{\\rtf1\\uc2 \\u8364\\'80\\'80x}", {"\\u8364\\'80\\'80", "x"}},
        {"{\\rtf1 \\u8364\\'80x}", {"\\u8364\\'80", "x"}},
        {"{\\rtf1 a\\par b}", {"a", "\\par ", "b"}},
        {"{\\rtf1 \\{\\}}", {"\\{", "\\}"}},
        {"{\\rtf1 a{\\pict\\pngblip 00}b}", {"a", "", "b"}},
        {"{\\rtf1 a\\tab b}", {"a", "\\tab ", "b"}},
    };
    for (const Row& r : rows) {
        RtfConverter c;
        std::string text;
        std::vector<RtfTextSpan> spans;
        ASSERT_TRUE(c.RtfToText(r.rtf, RtfTextMode::Search, text, spans)) << r.rtf;
        // Exactly one span per character of text, so a text offset can index the spans directly.
        ASSERT_EQ(spans.size(), text.size()) << r.rtf;
        ASSERT_EQ(spans.size(), r.sources.size()) << r.rtf << " -> " << text;
        std::string_view in(r.rtf);
        for (size_t i = 0; i < spans.size(); ++i)
            EXPECT_EQ(in.substr(spans[i].begin, spans[i].end - spans[i].begin), r.sources[i]) << r.rtf << " #" << i;
    }
}

TEST(RtfReplace, KeepsControlWordsApartFromNewText) {
    // Deleting the umlaut of "\b\'e4b" must not make "\bb".
    std::string rtf = "{\\rtf1 a\\b\\'e4b}";
    RtfConverter c;
    std::string text;
    std::vector<RtfTextSpan> spans;
    ASSERT_TRUE(c.RtfToText(rtf, RtfTextMode::Search, text, spans));
    // Removes the one character at offset 1. The space after \b is kept so that "b" does not join
    // the control word.
    std::string out = ReplaceInRtf(rtf, spans, {{1, 1, ""}});
    EXPECT_EQ(out, "{\\rtf1 a\\b b}");
    // Again the space is kept, because "-5" written right after \b would be read as its numeric
    // parameter.
    out = ReplaceInRtf(rtf, spans, {{1, 1, "-5"}});
    EXPECT_EQ(out, "{\\rtf1 a\\b -5b}");
    // A picture is no text: a hit over it is not replaced.
    rtf = "{\\rtf1 a{\\pict 00}b}";
    ASSERT_TRUE(c.RtfToText(rtf, RtfTextMode::Search, text, spans));
    std::vector<bool> applied;
    // The hit spans offsets 0 to 3, picture included. The RTF comes back unchanged and applied
    // reports the edit as not done.
    EXPECT_EQ(ReplaceInRtf(rtf, spans, {{0, 3, "x"}}, &applied), rtf);
    EXPECT_FALSE(applied[0]);
}

} // namespace
} // namespace zt

namespace zt {
namespace {

// A notice that arrives after the page is already deleted must still remove the page's rows.
TEST_F(Fixture, ADeletionNoticeAfterThePageLeftStillDropsItsRows) {
    CZTPageNode* a = Page(nullptr, "a", "wort");
    CZTPageNode* child = Page(a, "kind", "wort");
    CZTHitList list;
    Fill(list, "wort", CZTSearchIn::Text, CZTSearchScope::Subtree, a);
    ASSERT_EQ(list.Size(), 2u);
    // The ident is read before deletion, because the notice is sent afterwards using the ident
    // alone.
    const int32_t ident = child->Ident();
    doc.DeletePage(child, false);
    EXPECT_TRUE(list.NotifyPageChange(doc, prompter, ident, CZTPageNotice::Deleted));
    EXPECT_EQ(list.Size(), 1u);
}

} // namespace
} // namespace zt
