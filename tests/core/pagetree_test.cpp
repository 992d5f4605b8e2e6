// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/pagetree.h"

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <random>

#include "core/treeentrystyle.h"

namespace {

// Shape of a tree as text: "A(B C(D)) E".
std::string Shape(const std::vector<CZTPageNode*>& pages) {
    // Recursion descends into each page's children, so every level adds one bracket pair and
    // siblings are joined by single spaces; root A with child B, followed by root C, prints "A(B)
    // C".
    std::string out;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i) out += ' ';
        out += pages[i]->Title();
        if (pages[i]->HasChildren()) out += "(" + Shape(pages[i]->Children()) + ")";
    }
    return out;
}
std::string Shape(const CZTPageTree& t) { return Shape(t.RootPages()); }

// Builds a tree from the shape notation; idents are 1, 2, ... in pre-order
// unless `nextIdent` says otherwise.
void Build(CZTPageTree& t, std::string_view shape, int32_t& nextIdent) {
    // The top of this stack is the page that new titles go under; the initial nullptr stands for
    // the root level.
    std::vector<CZTPageNode*> parents{nullptr};
    CZTPageNode* last = nullptr;
    size_t i = 0;
    while (i < shape.size()) {
        char c = shape[i];
        if (c == ' ') {
            ++i;
        } else if (c == '(') {
            // The page created last becomes the parent of the titles that follow, until the
            // matching ')' pops it again.
            parents.push_back(last);
            ++i;
        } else if (c == ')') {
            parents.pop_back();
            ++i;
        } else {
            // A title runs up to the next space or bracket, or else to the end of the shape.
            size_t j = shape.find_first_of(" ()", i);
            if (j == std::string_view::npos) j = shape.size();
            CZTPageNode* parent = parents.back();
            // AsChild puts a page first among its siblings, as the placement cases below show. So
            // only the first title of a level goes in AsChild; each later one is inserted as
            // neighbour of the current last sibling, which keeps the written order. Trace of "A(B)
            // C": A goes AsChild of nullptr into the empty tree, B goes AsChild of A, and C
            // becomes neighbour of root A, with idents 1, 2, 3.
            CZTPageNode* prevSibling = parent ? parent->LastChild() : (t.IsEmpty() ? nullptr : t.RootPages().back());
            std::string title(shape.substr(i, j - i));
            last = prevSibling ? t.InsertPage(prevSibling, CZTPageTree::Placement::AsNeighbour, {}, title, nextIdent++)
                               : t.InsertPage(parent, CZTPageTree::Placement::AsChild, {}, title, nextIdent++);
            i = j;
        }
    }
}

// One tree plus one shared ident counter, so pages made by Make and by Allocator never get the
// same ident.
struct TreeTest : ::testing::Test {
    CZTPageTree tree;
    int32_t nextIdent = 1;
    void Make(std::string_view shape) { Build(tree, shape, nextIdent); }
    // Returns the first page in walk order with that title, or records a failure and returns
    // nullptr. The walker hands out const nodes, hence the cast. Titles in these tests are unique,
    // so the first match is the page meant.
    CZTPageNode* Page(std::string_view title) {
        CZTPageWalker w(tree);
        CZTWalkStep s;
        while (w.NextInWalk(s))
            if (s.node->Title() == title) return const_cast<CZTPageNode*>(s.node);
        ADD_FAILURE() << "no page " << title;
        return nullptr;
    }
    // MoveRight calls this when it has to create a page; each call takes the next ident from the
    // fixture counter.
    std::function<int32_t()> Allocator() {
        return [this] { return nextIdent++; };
    }
};

TEST(ChangeMarks, TransitionTable) {
    // rows: mark 0..5; columns: PageChanged, FilesChanged
    const int expected[6][2] = {{4, 2}, {3, 2}, {5, 2}, {3, 5}, {4, 5}, {5, 5}};
    for (int m = 0; m < 6; ++m) {
        EXPECT_EQ(zt::NextMark(m, CZTMarkEvent::PageChanged), expected[m][0]) << m;
        EXPECT_EQ(zt::NextMark(m, CZTMarkEvent::FilesChanged), expected[m][1]) << m;
        // Reset and Inserted ignore the current mark: the flag alone picks 0 or 1 for Reset and 4
        // or 5 for Inserted.
        EXPECT_EQ(zt::NextMark(m, CZTMarkEvent::Reset, false), 0);
        EXPECT_EQ(zt::NextMark(m, CZTMarkEvent::Reset, true), 1);
        EXPECT_EQ(zt::NextMark(m, CZTMarkEvent::Inserted, false), 4);
        EXPECT_EQ(zt::NextMark(m, CZTMarkEvent::Inserted, true), 5);
    }
}

TEST_F(TreeTest, ResetMarksAskPerPageForFiles) {
    Make("A(B) C");
    // The predicate receives page idents. Only B, ident 2, answers true, so B resets to 1 while A
    // goes to 0.
    tree.ResetMarks([](int32_t ident) { return ident == 2; });
    EXPECT_EQ(Page("A")->Mark(), 0);
    EXPECT_EQ(Page("B")->Mark(), 1);
    // From mark 1, PageChanged leads to 3, as the second row of the transition table says.
    tree.ApplyMark(Page("B"), CZTMarkEvent::PageChanged);
    EXPECT_EQ(Page("B")->Mark(), 3);
}

TEST_F(TreeTest, InsertPagePlacements) {
    using P = CZTPageTree::Placement;
    // Each case builds its own tree, inserts "X" with ident 100 relative to the anchor and
    // compares the resulting shape.
    struct Case {
        const char* shape;
        const char* anchor; // null: no anchor
        P placement;
        const char* code;
        const char* expected;
    };
    // "c" makes X the first child of the anchor and "n" its next sibling. Each "p" climbs one
    // level before inserting after that ancestor: from E in "A(B(E) D) C", "p" lands after B and
    // "pp" after A. Surplus "p"s end at the end of the root level. Without an anchor, "c" means
    // first root page and "p" last.
    const Case cases[] = {
        {"A(B) C", "A", P::AsChild, "", "A(X B) C"},
        {"A(B) C", "A", P::AsNeighbour, "", "A(B) X C"},
        {"A(B) C", nullptr, P::AsChild, "", "X A(B) C"},
        {"A(B) C", nullptr, P::AsNeighbour, "", "A(B) C X"},
        {"A(B) C", "B", P::PositionCode, "c", "A(B(X)) C"},
        {"A(B D) C", "B", P::PositionCode, "n", "A(B X D) C"},
        {"A(B(E) D) C", "E", P::PositionCode, "p", "A(B(E) X D) C"},
        {"A(B(E) D) C", "E", P::PositionCode, "pp", "A(B(E) D) X C"},
        {"A(B(E) D) C", "E", P::PositionCode, "pppppp", "A(B(E) D) C X"},
        {"A", nullptr, P::PositionCode, "c", "X A"},
        {"A", nullptr, P::PositionCode, "p", "A X"},
    };
    for (const Case& c : cases) {
        CZTPageTree t;
        int32_t id = 1;
        Build(t, c.shape, id);
        CZTPageNode* anchor = nullptr;
        if (c.anchor) {
            CZTPageWalker w(t);
            CZTWalkStep s;
            while (w.NextInWalk(s))
                if (s.node->Title() == c.anchor) anchor = const_cast<CZTPageNode*>(s.node);
        }
        CZTPageNode* x = t.InsertPage(anchor, c.placement, c.code, "X", 100);
        ASSERT_NE(x, nullptr) << c.expected;
        EXPECT_EQ(Shape(t), c.expected);
        EXPECT_EQ(t.FindPage(100), x);
        // A fresh page starts with mark 0 and no entry style, whatever placement or code put it
        // there.
        EXPECT_EQ(x->Mark(), 0);
        EXPECT_FALSE(x->Style().IsSet());
    }
}

TEST_F(TreeTest, InsertPageRefusesBadInput) {
    Make("A");
    using P = CZTPageTree::Placement;
    // Ident 1 already belongs to A.
    EXPECT_EQ(tree.InsertPage(nullptr, P::AsChild, {}, "X", 1), nullptr);  // ident in use
    EXPECT_EQ(tree.InsertPage(nullptr, P::AsChild, {}, "X", 0), nullptr);  // no ident
    EXPECT_EQ(tree.InsertPage(nullptr, P::AsChild, {}, "X", -1), nullptr); // no ident
    // Refused codes cover the empty string, an unknown letter, an upper-case "C", and "c" or "p"
    // followed by "n".
    for (const char* code : {"", "x", "cn", "pn", "C"})
        EXPECT_EQ(tree.InsertPage(Page("A"), P::PositionCode, code, "X", 9), nullptr) << code;
    CZTPageTree other;
    int32_t id = 50;
    Build(other, "Z", id);
    // The anchor must belong to this tree; a page of another tree is refused even with a fresh
    // ident.
    EXPECT_EQ(tree.InsertPage(other.FirstRootPage(), P::AsChild, {}, "X", 9), nullptr); // foreign anchor
    // None of the refused calls changed the tree.
    EXPECT_EQ(Shape(tree), "A");
}

TEST_F(TreeTest, DeleteSinglePageKeepsChildrenInOrderAtItsPlace) {
    Make("A B(C D(E)) F");
    // With false only B goes; its children C and D(E) take its place at the root level, in their
    // order.
    auto r = tree.DeletePage(Page("B"), false);
    EXPECT_EQ(Shape(tree), "A C D(E) F");
    // Only the deleted page's ident is reported, not those of the lifted children.
    EXPECT_EQ(r.removed, std::vector<int32_t>{2});
    EXPECT_EQ(r.select->Title(), "F"); // next sibling of the deleted page
    EXPECT_EQ(tree.FindPage(2), nullptr);
    // Six pages minus B leaves five.
    EXPECT_EQ(tree.CountPages(), 5u);
}

TEST_F(TreeTest, DeleteSubtreeReportsEveryIdentChildrenFirst) {
    Make("A B(C D(E)) F");
    auto r = tree.DeletePage(Page("B"), true);
    EXPECT_EQ(Shape(tree), "A F");
    ASSERT_EQ(r.removed.size(), 4u);
    EXPECT_EQ(r.removed.back(), 2); // B last
    auto pos = [&](int32_t id) { return std::find(r.removed.begin(), r.removed.end(), id) - r.removed.begin(); };
    EXPECT_LT(pos(5), pos(4)); // E before D
    // The test fixes only that each page precedes its parent; the order between C and the D branch
    // is left open.
    EXPECT_EQ(std::set<int32_t>(r.removed.begin(), r.removed.end()), (std::set<int32_t>{2, 3, 4, 5}));
}

TEST_F(TreeTest, DeleteSelectsNextThenPreviousThenParentThenFirstRoot) {
    struct Case {
        const char* shape;
        const char* victim;
        bool subtree;
        const char* select; // "" = none
    };
    // Traces of the selection order. Deleting C of A(B C D) picks the next sibling D. A(B C) has
    // no next sibling, so the previous one, B, is picked. Deleting B of A(B) falls back to the
    // parent A. Deleting only A lifts B into A's place and selects B. Removing A with its subtree,
    // or the last page, leaves nothing to select.
    const Case cases[] = {
        {"A(B C D)", "C", true, "D"}, {"A(B C)", "C", true, "B"}, {"A(B)", "B", true, "A"},
        {"A(B)", "A", false, "B"},    {"A(B)", "A", true, ""},    {"A", "A", false, ""},
    };
    for (const Case& c : cases) {
        CZTPageTree t;
        int32_t id = 1;
        Build(t, c.shape, id);
        CZTPageNode* victim = nullptr;
        CZTPageWalker w(t);
        for (CZTWalkStep s; w.NextInWalk(s);)
            if (s.node->Title() == c.victim) victim = const_cast<CZTPageNode*>(s.node);
        auto r = t.DeletePage(victim, c.subtree);
        EXPECT_EQ(r.select ? r.select->Title() : std::string(), c.select) << c.shape << " " << c.victim;
    }
    CZTPageTree t;
    int32_t id = 1;
    Build(t, "A", id);
    // Deleting the only page while keeping its (absent) children still empties the tree.
    t.DeletePage(t.FirstRootPage(), false);
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.CountPages(), 0u);
}

TEST_F(TreeTest, MovePageRefusesOwnSubtreeAndItself) {
    Make("A(B(C)) D");
    using M = CZTPageTree::MoveMode;
    // Every mode and both subtree flags must refuse a target that is the page itself or lies below
    // it.
    for (M mode : {M::After, M::FirstChild, M::LastChild}) {
        for (bool sub : {true, false}) {
            EXPECT_EQ(tree.MovePage(Page("A"), Page("A"), mode, sub), nullptr);
            EXPECT_EQ(tree.MovePage(Page("A"), Page("B"), mode, sub), nullptr);
            EXPECT_EQ(tree.MovePage(Page("A"), Page("C"), mode, sub), nullptr);
        }
    }
    // The cases below show a null target working with FirstChild and LastChild; with After it is
    // refused.
    EXPECT_EQ(tree.MovePage(Page("A"), nullptr, M::After, true), nullptr);
    EXPECT_EQ(Shape(tree), "A(B(C)) D");
}

TEST_F(TreeTest, MovePageModes) {
    using M = CZTPageTree::MoveMode;
    struct Case {
        const char* node;
        const char* target; // null: root level
        M mode;
        bool subtree;
        const char* expected;
    };
    // All cases start from "A(B(C)) D(E)". Without the subtree flag the moved page leaves its
    // children at its old place: moving B after D leaves C under A, and moving A into D leaves
    // B(C) at the root where A was. A null target with FirstChild or LastChild means first or last
    // root page.
    const Case cases[] = {
        {"B", "D", M::After, true, "A D(E) B(C)"},
        {"B", "D", M::After, false, "A(C) D(E) B"},
        {"B", "D", M::FirstChild, true, "A D(B(C) E)"},
        {"B", "D", M::LastChild, true, "A D(E B(C))"},
        {"E", nullptr, M::FirstChild, true, "E A(B(C)) D"},
        {"B", nullptr, M::LastChild, false, "A(C) D(E) B"},
        {"C", "A", M::After, true, "A(B) C D(E)"},
        {"A", "D", M::LastChild, false, "B(C) D(E A)"},
    };
    for (const Case& c : cases) {
        CZTPageTree t;
        int32_t id = 1;
        Build(t, "A(B(C)) D(E)", id);
        auto find = [&](const char* title) -> CZTPageNode* {
            if (!title) return nullptr;
            CZTPageWalker w(t);
            for (CZTWalkStep s; w.NextInWalk(s);)
                if (s.node->Title() == title) return const_cast<CZTPageNode*>(s.node);
            return nullptr;
        };
        CZTPageNode* node = find(c.node);
        int32_t ident = node->Ident();
        // MovePage returns the moved node itself, and the ident lookup afterwards finds the same
        // node.
        EXPECT_EQ(t.MovePage(node, find(c.target), c.mode, c.subtree), node) << c.expected;
        EXPECT_EQ(Shape(t), c.expected);
        EXPECT_EQ(t.FindPage(ident), node);
    }
}

TEST_F(TreeTest, MoveCommands) {
    Make("P(A B C)");
    // A first child has nothing above it; MoveUp then returns nullptr and changes nothing.
    EXPECT_FALSE(tree.CanMoveUp(Page("A")));
    EXPECT_EQ(tree.MoveUp(Page("A")), nullptr);
    EXPECT_EQ(tree.MoveUp(Page("B")), Page("B")); // second child becomes the first
    EXPECT_EQ(Shape(tree), "P(B A C)");
    tree.MoveUp(Page("C"));
    EXPECT_EQ(Shape(tree), "P(B C A)");
    EXPECT_FALSE(tree.CanMoveDown(Page("A")));
    tree.MoveDown(Page("B"));
    EXPECT_EQ(Shape(tree), "P(C B A)");
    // From P(C B A), A goes under its previous sibling B, then B (carrying A) goes under C, giving
    // a chain three levels deep.
    tree.MoveRight(Page("A"), Allocator()); // under its previous sibling, as first child
    tree.MoveRight(Page("B"), Allocator());
    EXPECT_EQ(Shape(tree), "P(C(B(A)))");
    // P is a root page, so there is no parent to step out of.
    EXPECT_FALSE(tree.CanMoveLeft(Page("P")));
    // MoveLeft puts a page right after its parent, one level up, taking its children along. B
    // first leaves C and follows C under P, then leaves P and follows P at the root.
    tree.MoveLeft(Page("B"));
    EXPECT_EQ(Shape(tree), "P(C B(A))");
    tree.MoveLeft(Page("B"));
    EXPECT_EQ(Shape(tree), "P(C) B(A)");
}

TEST_F(TreeTest, MoveRightOnFirstChildCreatesNewEntryPage) {
    Make("P(A(X) B)");
    CZTPageNode* a = Page("A");
    // This is the ident the allocator hands out next, so the new parent page must end up with it.
    int32_t before = nextIdent;
    EXPECT_EQ(tree.MoveRight(a, Allocator()), a);
    const std::string n = CZTPageTree::NewEntryTitle();
    EXPECT_EQ(n, "Neuer Eintrag");
    // A has no previous sibling to go under. MoveRight therefore inserts a new page titled
    // NewEntryTitle at A's row and puts A, with its child X, beneath it.
    EXPECT_EQ(Shape(tree), "P(" + n + "(A(X)) B)");
    EXPECT_EQ(a->Parent()->Ident(), before);
    EXPECT_EQ(a->Parent()->Parent(), Page("P"));

    // At top level the new page becomes the first root page.
    CZTPageTree t;
    int32_t id = 1;
    Build(t, "R S", id);
    t.MoveRight(t.FirstRootPage(), [&] { return id++; });
    EXPECT_EQ(Shape(t), n + "(R) S");

    // Without a usable ident nothing changes.
    CZTPageTree u;
    id = 1;
    Build(u, "R S", id);
    // The allocator's ident 2 already belongs to S, and an empty allocator gives no ident at all,
    // so both calls refuse.
    EXPECT_EQ(u.MoveRight(u.FirstRootPage(), [] { return 2; }), nullptr);
    EXPECT_EQ(u.MoveRight(u.FirstRootPage(), {}), nullptr);
    EXPECT_EQ(Shape(u), "R S");
}

TEST_F(TreeTest, SortIsCaseInsensitiveAndMarksTheParent) {
    Make("P(b A a B)");
    tree.SortSiblings(Page("A"), false, false);
    ASSERT_EQ(Page("P")->ChildCount(), 4u);
    // The order between "a" and "A" (and between "b" and "B") is left open, so only lower-cased
    // first letters are compared.
    auto lower = [&](size_t i) { return char(std::tolower(Page("P")->Child(i)->Title()[0])); };
    EXPECT_EQ(std::string({lower(0), lower(1), lower(2), lower(3)}), "aabb");
    // Each child's row must be renumbered to its new index after the sort.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Page("P")->Child(i)->Row(), i);
    // Sorting counts as a change of the parent, whose mark goes from 0 to 4.
    EXPECT_EQ(Page("P")->Mark(), 4);

    // A true third argument sorts in descending order.
    tree.SortSiblings(Page("A"), false, true);
    EXPECT_EQ(std::string({lower(0), lower(1), lower(2), lower(3)}), "bbaa");
}

TEST_F(TreeTest, SortAllLevelsAndTextOrder) {
    Make("z(9 10 c(y x)) m(q p)");
    // The second argument sorts the whole tree from m's level down. The roots become m z, z's
    // children become 10 9 c, and c's children become x y. The comparison is by text, not number:
    // "10" precedes "9" because '1' comes before '9'.
    tree.SortSiblings(Page("m"), true, false);
    EXPECT_EQ(Shape(tree), "m(p q) z(10 9 c(x y))");
    EXPECT_EQ(Page("m")->Mark(), 0); // root level: no parent page to mark

    tree.SortSiblings(Page("p"), false, true);
    EXPECT_EQ(Shape(tree), "m(q p) z(10 9 c(x y))");
    // Sorting p and q reorders the children of m, so m is marked.
    EXPECT_EQ(Page("m")->Mark(), 4);

    // A caller's comparison is used as given.
    tree.SortSiblings(Page("m"), false, false,
                      [](std::string_view a, std::string_view b) { return int(a.size()) - int(b.size()); });
    // Titles m and z have the same length, so the comparison returns 0 and their order stays.
    EXPECT_EQ(Shape(tree), "m(q p) z(10 9 c(x y))");
}

TEST(DefaultTitleCompare, FoldsCaseIncludingWindows1252Letters) {
    auto cmp = &CZTPageTree::DefaultTitleCompare;
    EXPECT_EQ(cmp("abc", "ABC"), 0);
    EXPECT_EQ(cmp("\xC4pfel", "\xE4PFEL"), 0); // Äpfel / äPFEL
    EXPECT_LT(cmp("a", "B"), 0);
    EXPECT_GT(cmp("b", "A"), 0);
    // Digits compare as characters, so "10" is less than "9".
    EXPECT_LT(cmp("10", "9"), 0);
    // An empty title sorts before any non-empty one.
    EXPECT_LT(cmp("", "a"), 0);
}

TEST_F(TreeTest, RenameTrimsAndRejectsEmpty) {
    Make("A");
    CZTPageNode* a = Page("A");
    // Spaces and tabs are trimmed before comparing, so "  A \t" equals the current title and
    // nothing changes, the mark included.
    EXPECT_EQ(tree.RenamePage(a, "  A \t"), CZTPageTree::RenameResult::Unchanged);
    // Input of only whitespace trims to empty and is refused; the old title is kept.
    EXPECT_EQ(tree.RenamePage(a, "   "), CZTPageTree::RenameResult::Empty);
    EXPECT_EQ(a->Title(), "A");
    EXPECT_EQ(a->Mark(), 0);
    EXPECT_EQ(tree.RenamePage(a, " Neu "), CZTPageTree::RenameResult::Renamed);
    EXPECT_EQ(a->Title(), "Neu");
    // An actual rename marks the page with 4.
    EXPECT_EQ(a->Mark(), 4);
}

TEST_F(TreeTest, TreeEntryStyleReachesSiblingsAndSubtrees) {
    Make("P(A(A1) B(B1(B2))) Q");
    TreeEntryStyle st;
    st.flags = TreeEntryStyle::Bold;
    auto titles = [](const std::vector<CZTPageNode*>& v) {
        std::string s;
        for (auto* n : v) s += n->Title() + " ";
        return s;
    };
    // The two flags widen the set. First only the page is styled, then the page with its siblings
    // (A and B under P), then those siblings with all their descendants in pre-order. The returned
    // list names the pages the style was applied to, A included again.
    EXPECT_EQ(titles(tree.SetTreeEntryStyle(Page("A"), st, false, false)), "A ");
    EXPECT_EQ(titles(tree.SetTreeEntryStyle(Page("A"), st, true, false)), "A B ");
    EXPECT_EQ(titles(tree.SetTreeEntryStyle(Page("B"), st, true, true)), "A A1 B B1 B2 ");
    EXPECT_TRUE(Page("B2")->Style().Has(TreeEntryStyle::Bold));
    EXPECT_EQ(Page("B2")->Mark(), 4);
    // The parent P lies outside the sibling set, so it keeps no style and mark 0.
    EXPECT_FALSE(Page("P")->Style().IsSet());
    EXPECT_EQ(Page("P")->Mark(), 0);
}

TEST(TreeEntryStyleRecord, RoundTripAndLayout) {
    TreeEntryStyle s;
    s.fontName = "Arial";
    s.fontSize = 12;
    s.textColor = 0x0000FF;
    s.backColor = 0x00FF00;
    s.flags = TreeEntryStyle::FontNameSet | TreeEntryStyle::SizeSet | TreeEntryStyle::Italic;
    // The record has a fixed 84-byte layout. The test pins the font name from offset 4 with a
    // terminating zero, size 12 at offset 68 as a little-endian four-byte value, and four bytes at
    // offset 80.
    std::string rec = s.Encode();
    ASSERT_EQ(rec.size(), 84u);
    EXPECT_EQ(rec.substr(0, 9), std::string("\x01\0\0\0Arial", 9));
    EXPECT_EQ(rec[4 + 5], '\0');
    EXPECT_EQ(rec.substr(68, 4), std::string("\x0C\0\0\0", 4));
    EXPECT_EQ(rec.substr(80, 4), std::string("\x03\x02\0\0", 4));
    EXPECT_EQ(TreeEntryStyle::Decode(rec), s);

    // Decode yields at most 63 name characters, both for an overlong name and, below, for a record
    // with no zero byte at all.
    s.fontName = std::string(100, 'x');
    auto back = TreeEntryStyle::Decode(s.Encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fontName, std::string(63, 'x'));

    std::string full(84, 'y'); // no terminator at all
    EXPECT_EQ(TreeEntryStyle::Decode(full)->fontName.size(), 63u);
    // A record one byte short is refused.
    EXPECT_FALSE(TreeEntryStyle::Decode(rec.substr(0, 83)));
    EXPECT_FALSE(TreeEntryStyle().IsSet());
    // A default style is unset, and its background is white.
    EXPECT_EQ(TreeEntryStyle().backColor, 0xFFFFFF);
}

TEST(TreeBackgroundRecord, WhiteOrUnsetRemovesTheProperty) {
    TreeBackground b;
    // Neither an unset color nor white is stored; Encode returns an empty record for both.
    EXPECT_TRUE(b.Encode().empty());
    b.colorSet = true;
    EXPECT_TRUE(b.Encode().empty()); // white
    b.color = 0x102030;
    std::string rec = b.Encode();
    // Any other color gives a 144-byte record that decodes back; a record cut to 11 bytes decodes
    // as unset.
    ASSERT_EQ(rec.size(), 144u);
    auto d = TreeBackground::Decode(rec);
    EXPECT_TRUE(d.colorSet);
    EXPECT_EQ(d.color, 0x102030);
    EXPECT_FALSE(TreeBackground::Decode(rec.substr(0, 11)).colorSet);
}

TEST_F(TreeTest, Expansion) {
    Make("A(A1) B(B1) C");
    EXPECT_FALSE(tree.AllExpanded());
    // C has no children itself, but its siblings A and B are still collapsed, so the level counts
    // as expandable.
    EXPECT_TRUE(tree.CanExpandSiblings(Page("C")));
    EXPECT_FALSE(tree.CanCollapseSiblings(Page("C")));
    // Expanding the siblings of C opens A, B and C; afterwards AllExpanded reports true.
    tree.ExpandSiblings(Page("C"));
    EXPECT_TRUE(tree.AllExpanded());
    EXPECT_TRUE(Page("C")->IsExpanded());
    EXPECT_FALSE(tree.CanExpandSiblings(Page("C")));
    tree.ToggleExpandAll(); // all expanded: collapses everything
    EXPECT_FALSE(Page("A")->IsExpanded());
    // The second toggle expands everything, leaves such as A1 included.
    tree.ToggleExpandAll();
    EXPECT_TRUE(Page("A1")->IsExpanded());
    EXPECT_TRUE(tree.AllExpanded());
}

TEST_F(TreeTest, WalkYieldsPositionCodes) {
    Make("A(B(C(D)) E) F");
    auto codes = [](const CZTPageList& l) {
        std::string s;
        for (auto& e : l) s += e.title + ":" + e.indicator + " ";
        return s;
    };
    // The list starts with "c", which puts the first page as first child of whatever receives the
    // list. B, C and D each go one level down. E follows B, so from D two "p"s climb past C to B
    // and insert after B. F climbs one level from E to follow A.
    EXPECT_EQ(codes(tree.BuildPageList()), "A:c B:c C:c D:c E:pp F:p ");
    // A subtree list covers B and its descendants only.
    EXPECT_EQ(codes(tree.BuildPageList(Page("B"))), "B:c C:c D:c ");
    // With an explicit count the list runs on past C's subtree, here to E, and stops after three
    // entries; a count of 0 yields nothing.
    EXPECT_EQ(codes(tree.BuildPageList(Page("C"), 3)), "C:c D:c E:pp ");
    EXPECT_EQ(codes(tree.BuildPageList(Page("D"), 0)), "");
    // Counts include the page itself: A and its four descendants.
    EXPECT_EQ(tree.CountPages(Page("A")), 5u);
    EXPECT_EQ(tree.CountPages(Page("D")), 1u);
    EXPECT_EQ(tree.CountPages(), 6u);
    // Entries come in pre-order, so the third one is C with ident 3.
    EXPECT_EQ(tree.BuildPageList()[2].ident, 3);
    EXPECT_EQ(tree.BuildPageList()[2].spare, "");
}

TEST_F(TreeTest, InsertPageListAtAnchor) {
    Make("X(Y) Z");
    // The "f" entry names a file, not a page: it has ident 0 and is not among the four pages
    // returned.
    CZTPageList list = {{"c", "A", 10, {}}, {"c", "B", 11, {}}, {"f", "file.txt", 0, {}},
                        {"p", "C", 12, {}}, {"pp", "D", 13, {}}};
    auto r = tree.InsertPageList(Page("X"), true, list);
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.pages.size(), 4u);
    // C ("p" after B) follows A at once, ahead of the anchor's own child Y;
    // D ("pp") climbs out of the tree and becomes the last root page.
    EXPECT_EQ(Shape(tree), "X(A(B) C Y) Z D");

    CZTPageTree t2;
    int32_t id = 1;
    Build(t2, "X(Y) Z", id);
    // With the second argument false, the list goes in beside the anchor: its "c" entry becomes
    // X's next sibling, not its child.
    auto r2 = t2.InsertPageList(t2.FirstRootPage(), false, {{"c", "A", 10, {}}, {"n", "B", 11, {}}});
    EXPECT_TRUE(r2.ok);
    EXPECT_EQ(Shape(t2), "X(Y) A B Z");
}

TEST_F(TreeTest, InsertPageListStopsAtABadEntryKeepingEarlierPages) {
    // Each list breaks at its third entry: an unknown code "q", ident 10 used twice, and a page
    // entry with ident 0. Pages placed before the break stay and are returned, but ok is false.
    const CZTPageList cases[] = {
        {{"c", "A", 10, {}}, {"c", "B", 11, {}}, {"q", "C", 12, {}}, {"n", "D", 13, {}}},
        {{"c", "A", 10, {}}, {"c", "B", 11, {}}, {"n", "C", 10, {}}, {"n", "D", 13, {}}},
        {{"c", "A", 10, {}}, {"c", "B", 11, {}}, {"n", "C", 0, {}}},
    };
    for (const auto& list : cases) {
        CZTPageTree t;
        auto r = t.InsertPageList(nullptr, true, list);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.pages.size(), 2u);
        EXPECT_EQ(Shape(t), "A(B)");
    }
}

// A random tree, its page list, and the tree rebuilt from that list must have
// the same shape and idents.
TEST(PageListRoundTrip, RandomTreesKeepTheirShape) {
    // A fixed seed makes every round repeatable.
    std::mt19937 rng(20240517);
    for (int round = 0; round < 200; ++round) {
        CZTPageTree t;
        int32_t ident = 1;
        size_t pages = 1 + rng() % 40;
        std::vector<CZTPageNode*> all;
        for (size_t i = 0; i < pages; ++i) {
            // The first insert and about one in five later ones have no anchor, so the random
            // trees get several root pages.
            CZTPageNode* anchor = all.empty() || rng() % 5 == 0 ? nullptr : all[rng() % all.size()];
            auto placement = rng() % 2 ? CZTPageTree::Placement::AsChild : CZTPageTree::Placement::AsNeighbour;
            all.push_back(t.InsertPage(anchor, placement, {}, "T" + std::to_string(ident), ident));
            ++ident;
        }
        CZTPageList list = t.BuildPageList();
        ASSERT_EQ(list.size(), pages);
        ASSERT_EQ(list.front().indicator, "c");

        CZTPageTree copy;
        ASSERT_TRUE(copy.InsertPageList(nullptr, true, list).ok);
        ASSERT_EQ(Shape(copy), Shape(t)) << round;
        // Rebuilding the list from the copy must give the same idents and codes, not only the same
        // shape.
        CZTPageList again = copy.BuildPageList();
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(again[i].ident, list[i].ident);
            EXPECT_EQ(again[i].indicator, list[i].indicator);
        }

        // A subtree list inserted under a fresh anchor reproduces the subtree.
        CZTPageNode* sub = all[rng() % all.size()];
        CZTPageList subList = t.BuildPageList(sub);
        ASSERT_EQ(subList.size(), t.CountPages(sub));
        // The tree's idents run from 1 to at most 40. Adding 1000 keeps the subtree clear of the
        // host page's ident 1, which would otherwise collide.
        for (auto& e : subList) e.ident += 1000;
        CZTPageTree host;
        host.InsertPage(nullptr, CZTPageTree::Placement::AsChild, {}, "H", 1);
        ASSERT_TRUE(host.InsertPageList(host.FirstRootPage(), true, subList).ok);
        // Shape({sub}) prints the subtree alone, its root included.
        EXPECT_EQ(Shape(host), "H(" + Shape({sub}) + ")");
    }
}

// Replays the listener's events onto its own copy of the hierarchy, the way an
// item model does; after any sequence of operations the copy must equal the tree.
struct Mirror : CZTPageTreeListener {
    const CZTPageTree& tree;
    // A leaf gets no key until a child is announced; removals leave empty vectors behind, which
    // Check drops.
    std::map<int32_t, std::vector<int32_t>> kids; // parent ident (0 = root) -> children
    // Set by PageAboutToBeInserted and consumed by the PageInserted that follows, so the tree must
    // send these two events as a pair.
    int32_t pendingParent = -1;
    size_t pendingRow = 0;
    explicit Mirror(const CZTPageTree& t) : tree(t) {}
    static int32_t Id(const CZTPageNode* n) { return n ? n->Ident() : 0; }
    void PageAboutToBeInserted(const CZTPageNode* parent, size_t row) override {
        pendingParent = Id(parent);
        pendingRow = row;
    }
    void PageInserted(CZTPageNode* page) override {
        // The row must not lie past the end, and the page's parent must match the announced one.
        auto& v = kids[pendingParent];
        ASSERT_LE(pendingRow, v.size());
        v.insert(v.begin() + ptrdiff_t(pendingRow), page->Ident());
        ASSERT_EQ(Id(page->Parent()), pendingParent);
    }
    // Every announced removal must be of a page without children, so subtree deletions must report
    // children before their parent.
    void PageAboutToBeRemoved(CZTPageNode* page) override { EXPECT_FALSE(page->HasChildren()); }
    void PageRemoved(const CZTPageNode* parent, size_t row, int32_t ident) override {
        auto& v = kids[Id(parent)];
        ASSERT_LT(row, v.size());
        ASSERT_EQ(v[row], ident);
        v.erase(v.begin() + ptrdiff_t(row));
        // The removed page's own child list goes with it.
        kids.erase(ident);
    }
    // Called before the move, so Parent() and Row() still give the old place. dest is counted in
    // the new parent's list before the page is taken out. Example: moving A of "A B C" down
    // announces dest 2; after A is erased from row 0 the list is B C, dest drops to 1, and the
    // result is B A C.
    void PageAboutToBeMoved(CZTPageNode* page, const CZTPageNode* newParent, size_t dest) override {
        auto& from = kids[Id(page->Parent())];
        size_t row = page->Row();
        ASSERT_EQ(from.at(row), page->Ident());
        from.erase(from.begin() + ptrdiff_t(row));
        bool same = Id(newParent) == Id(page->Parent());
        // A dest equal to row or row+1 in the same parent would leave the page where it is; such
        // moves must not be announced.
        ASSERT_FALSE(same && (dest == row || dest == row + 1)); // no empty moves
        if (same && dest > row) --dest;
        auto& to = kids[Id(newParent)];
        ASSERT_LE(dest, to.size());
        to.insert(to.begin() + ptrdiff_t(dest), page->Ident());
    }
    void ChildrenSorted(const CZTPageNode* parent) override {
        auto& v = kids[Id(parent)];
        v.clear();
        // After a sort the copy takes the new order straight from the tree; a null parent means
        // the root level.
        for (auto* c : parent ? parent->Children() : tree.RootPages()) v.push_back(c->Ident());
    }
    void TreeCleared() override { kids.clear(); }
    void Check() {
        // The actual map is built from a walk keyed by parent ident, with 0 for roots. The walk
        // never produces empty vectors, so kids drops its own first.
        std::map<int32_t, std::vector<int32_t>> actual;
        CZTPageWalker w(tree);
        for (CZTWalkStep s; w.NextInWalk(s);) actual[Id(s.node->Parent())].push_back(s.ident);
        std::erase_if(kids, [](auto& kv) { return kv.second.empty(); });
        EXPECT_EQ(kids, actual);
    }
};

TEST(PageTreeListener, EventsLetAViewFollowEveryChange) {
    CZTPageTree t;
    Mirror mirror(t);
    t.AddListener(&mirror);
    std::mt19937 rng(7);
    int32_t ident = 1;
    // Stepping the walker n+1 times lands on the n-th page in walk order, with n below the page
    // count.
    auto pick = [&]() -> CZTPageNode* {
        if (t.IsEmpty()) return nullptr;
        size_t n = rng() % t.CountPages();
        CZTPageWalker w(t);
        CZTWalkStep s;
        for (size_t i = 0; i <= n; ++i) w.NextInWalk(s);
        return const_cast<CZTPageNode*>(s.node);
    };
    for (int step = 0; step < 600; ++step) {
        CZTPageNode* a = pick();
        CZTPageNode* b = pick();
        // Many random calls are refused by the tree; the copy stays right only if a refused call
        // announces nothing.
        switch (rng() % 10) {
        case 0:
        case 1:
        case 2:
            t.InsertPage(a, rng() % 2 ? CZTPageTree::Placement::AsChild : CZTPageTree::Placement::AsNeighbour, {},
                         std::string(1, char('a' + rng() % 26)), ident++);
            break;
        case 3:
            if (a) t.DeletePage(a, rng() % 2);
            break;
        case 4:
            if (a) t.MovePage(a, b, CZTPageTree::MoveMode(rng() % 3), rng() % 2);
            break;
        case 5:
            // b is not checked, but pick returns nullptr only for an empty tree, and then a is
            // nullptr too.
            if (a) t.MoveUp(a), t.MoveDown(b);
            break;
        case 6:
            if (a) t.MoveLeft(a);
            break;
        case 7:
            if (a) t.MoveRight(a, [&] { return ident++; });
            break;
        case 8:
            if (a) t.SortSiblings(a, rng() % 2, rng() % 2);
            break;
        case 9:
            // The three entries take idents ident to ident+2, hence the counter moves by three.
            t.InsertPageList(a, rng() % 2, {{"c", "L", ident, {}}, {"c", "M", ident + 1, {}}, {"p", "N", ident + 2, {}}});
            ident += 3;
            break;
        }
        if (step % 50 == 0) mirror.Check();
    }
    mirror.Check();
    // Clear must announce TreeCleared so the copy empties too.
    t.Clear();
    mirror.Check();
    t.RemoveListener(&mirror);
}

TEST(PageTreeListener, MoveDownAnnouncesTheRowBeforeTheMove) {
    CZTPageTree t;
    int32_t id = 1;
    Build(t, "A B C", id);
    struct Rec : CZTPageTreeListener {
        std::string log;
        void PageAboutToBeMoved(CZTPageNode* p, const CZTPageNode* np, size_t dest) override {
            log += p->Title() + "->" + (np ? np->Title() : "root") + "@" + std::to_string(dest) + " ";
        }
        void PageChanged(CZTPageNode* p, CZTPageChange what) override {
            log += p->Title() + (what == CZTPageChange::Mark ? "!mark " : "!other ");
        }
    } rec;
    t.AddListener(&rec);
    // MoveDown of A from row 0 announces dest 2, one past B, because rows are counted before A is
    // taken out. The following MoveUp of A from row 1 announces 0.
    t.MoveDown(t.FirstRootPage());
    t.MoveUp(t.RootPages()[1]);
    t.ApplyMark(t.FirstRootPage(), CZTMarkEvent::PageChanged);
    t.ApplyMark(t.FirstRootPage(), CZTMarkEvent::PageChanged); // 4 stays 4: no event
    EXPECT_EQ(rec.log, "A->root@2 A->root@0 A!mark ");
}

TEST(PageTree, DeepTreesNeedNoRecursion) {
    CZTPageTree t;
    CZTPageList list;
    // Each "c" entry becomes the first child of the one before, so the pages form a chain 200000
    // levels deep.
    for (int32_t i = 1; i <= 200000; ++i) list.push_back({"c", "d", i, {}});
    ASSERT_TRUE(t.InsertPageList(nullptr, true, list).ok);
    EXPECT_EQ(t.CountPages(t.FirstRootPage()), 200000u);
    EXPECT_EQ(t.BuildPageList().size(), 200000u);
    t.SortSiblings(t.FirstRootPage(), true, false);
    // Deleting the top page with its subtree reports every one of the 200000 idents.
    auto r = t.DeletePage(t.FirstRootPage(), true);
    EXPECT_EQ(r.removed.size(), 200000u);
    EXPECT_TRUE(t.IsEmpty());
}

} // namespace
