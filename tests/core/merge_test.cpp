// SPDX-License-Identifier: GPL-3.0-or-later
// Two programs changing one document: the merge at save, the merge of two
// files, the histories of both, and random edits on two copies.
#include "base/datetext.h"
#include "base/system.h"
#include "core/docmerge.h"
#include "core/document.h"
#include "core/extbytes.h"
#include "core/fileidentity.h"
#include "core/historymerge.h"
#include "core/pagepaths.h"
#include "core/savemerge.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

using namespace zt;
namespace fs = std::filesystem;

namespace {

// Now() returns a value the tests set by hand. Because of this, creation stamps and revision times
// can be stepped exactly; the tests only ever add to it.
class TestClock : public Clock {
public:
    int64_t now = 1700000000;
    int64_t Now() const override { return now; }
};

// The clock is installed for the scope's lifetime and reset to nullptr on exit, so no later test
// sees it. Each test declares the scope before its documents so it outlives them.
struct ClockScope {
    TestClock clock;
    ClockScope() { SetClock(&clock); }
    ~ClockScope() { SetClock(nullptr); }
};

// A document with a prompter of its own.
struct Doc {
    // prompter stays above doc because doc is constructed with it and members are initialized in
    // declaration order.
    test::ScriptedPrompter prompter;
    CZTDocument doc{prompter};

    Doc() = default;
    // A failed Open is recorded through EXPECT and does not abort, so the object still exists with
    // whatever Open left behind.
    explicit Doc(const std::string& path) { EXPECT_TRUE(doc.Open(path)) << path; }

    // Resolves an absolute path from the root; it yields nullptr for a missing page, which Text
    // and File turn into marker strings.
    CZTPageNode* Page(const std::string& path) const { return ResolvePath(doc.Tree(), nullptr, path); }
    CZTPageNode* Add(const std::string& parent, const std::string& title, const std::string& text = {}) {
        // An empty parent string means the root. Text is set only when one is given, so the
        // default leaves the new page's text as AddPage made it.
        CZTPageNode* node = doc.AddPage(parent.empty() ? nullptr : Page(parent), title);
        if (node && !text.empty()) doc.SetPageText(node, text);
        return node;
    }
    std::string Text(const std::string& path) {
        CZTPageNode* n = Page(path);
        // Returns a marker instead of touching a null page, so a missing page shows up as a
        // readable mismatch in the failure output.
        return n ? doc.PageText(n) : "<no page " + path + ">";
    }
    void SetText(const std::string& path, const std::string& text) {
        ASSERT_NE(Page(path), nullptr) << path;
        doc.SetPageText(Page(path), text);
    }
    void Attach(const std::string& path, const std::string& name, const std::string& content) {
        AttachTo(Page(path), name, content);
    }
    // The record is made and filled under the archive's user before it is attached; a zero return
    // from AttachFile fails the test.
    void AttachTo(CZTPageNode* node, const std::string& name, const std::string& content) {
        ASSERT_NE(node, nullptr);
        CZTFileRecord f = CZTFileRecord::New(name, doc.Archive().User());
        f.SetContent(content, doc.Archive().User());
        ASSERT_NE(doc.AttachFile(node, f), 0);
    }
    std::string File(const std::string& path, const std::string& name) {
        CZTPageNode* n = Page(path);
        if (!n) return "<no page>";
        CZTFileRecord f = doc.Archive().GetFile(n->Ident(), name);
        // GetText is only asked of a valid record, and a null text becomes "<no file>" just like a
        // missing record.
        const std::string* t = f.valid ? f.GetText() : nullptr;
        return t ? *t : "<no file>";
    }
    std::string Property(const std::string& path, uint32_t kind) {
        std::string_view data;
        // An empty path maps to ident -1; the properties row uses it for the item that belongs to
        // the document rather than to a page.
        const int32_t ident = path.empty() ? -1 : Page(path)->Ident();
        return doc.Archive().GetExtItem(ident, kind, data) ? std::string(data) : std::string();
    }
    void SetProperty(const std::string& path, uint32_t kind, const std::string& data) {
        const int32_t ident = path.empty() ? -1 : Page(path)->Ident();
        ASSERT_TRUE(doc.Archive().SetExtItem(ident, kind, data));
        // The item goes straight into the archive, so SetModified makes the document count as
        // changed before its save.
        doc.SetModified();
    }
    // "A(A1 A2) B C": titles in tree order, children in brackets.
    std::string Shape() const { return ShapeOf(doc.Tree().RootPages()); }
    // Recurses into children inside brackets. For BuildBase's tree the result is "A(A1 A2) B C".
    static std::string ShapeOf(const std::vector<CZTPageNode*>& pages) {
        std::string s;
        for (const CZTPageNode* p : pages) {
            if (!s.empty()) s += " ";
            s += p->Title();
            if (p->HasChildren()) s += "(" + ShapeOf(p->Children()) + ")";
        }
        return s;
    }
    std::set<CZTDigest> Bodies() const {
        std::set<CZTDigest> out;
        // Collects the body digest of every revision in the history. The tests then check that no
        // revision of either side is lost in the merge.
        for (const auto& [time, r] : doc.Archive().Core().history.Revisions()) out.insert(r.body);
        return out;
    }
};

// The base of the table: every page made in a second of its own, so that
// each has a creation stamp of its own.
void BuildBase(Doc& d, TestClock& clock) {
    auto add = [&](const std::string& parent, const std::string& title, const std::string& text) {
        // Each page gets a second of its own, so its creation stamp identifies it in every copy of
        // the file.
        ++clock.now;
        ASSERT_NE(d.Add(parent, title, text), nullptr);
    };
    add("", "A", "text a");
    add("/A", "A1", "text a1");
    add("/A", "A2", "text a2");
    add("", "B", "text b");
    add("", "C", "text c");
    d.Attach("/A", "f.txt", "file f");
    d.Attach("/B", "g.txt", "file g");
}

// Conflict titles without their date and user: "A (Konflikt)".
std::string ShapeWithoutDates(const std::string& shape) {
    // Scans for " (Konflikt " and the next ")" after it, keeps the text before it, writes "
    // (Konflikt)" and resumes past the bracket. For example, "X (Konflikt d, u) Y" becomes "X
    // (Konflikt) Y". If there is no marker or no closing bracket, the rest is appended unchanged.
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t at = shape.find(" (Konflikt ", pos);
        const size_t end = at == std::string::npos ? at : shape.find(')', at);
        if (end == std::string::npos) return out + shape.substr(pos);
        out += shape.substr(pos, at - pos) + " (Konflikt)";
        pos = end + 1;
    }
}

// ours and theirs are the edits of each side. shape is the merged tree compared after
// ShapeWithoutDates, and check, when set, inspects the document and the report.
struct Row {
    const char* name;
    std::function<void(Doc&)> ours;
    std::function<void(Doc&)> theirs;
    const char* shape; // the merged tree
    std::function<void(Doc&, const MergeReport&)> check;
};

} // namespace

// Every rule of the merge, as the program meets it: both open the same file,
// the other program saves first, then ours saves and merges.
TEST(Merge, TableOfEditsOnBothSides) {
    // The conflict copy's title names the current user, so the expected title is built from it.
    const std::string user = CurrentUserName();
    // Rows without extra checks still fix the shape. When both sides move the same page, or each
    // moves one page under the other, ours's position wins. A page theirs deleted without its
    // subtree leaves its children at its place, carrying ours's edits. A text changed on one side
    // and deleted on the other comes back with that text.
    const std::vector<Row> rows = {
        {"add/add", [](Doc& d) { d.Add("/A", "Ours"); }, [](Doc& d) { d.Add("", "Theirs", "t"); },
         "A(A1 A2 Ours) B C Theirs",
         [](Doc& d, const MergeReport& r) {
             EXPECT_EQ(d.Text("/Theirs"), "t");
             // Additions on different pages of each side combine without a conflict.
             EXPECT_FALSE(r.HasConflicts());
         }},
        {"add under a page the other side added",
         [](Doc& d) { d.Add("/B", "Ours"); },
         [](Doc& d) {
             // A page theirs added, together with a child under it, arrives whole with the child's
             // text.
             d.Add("/C", "New");
             d.Add("/C/New", "Inner", "inner");
         },
         "A(A1 A2) B(Ours) C(New(Inner))", [](Doc& d, const MergeReport&) { EXPECT_EQ(d.Text("/C/New/Inner"), "inner"); }},
        {"delete/unchanged", [](Doc&) {}, [](Doc& d) { d.doc.DeletePage(d.Page("/B"), true); }, "A(A1 A2) C",
         [](Doc&, const MergeReport& r) {
             // Theirs deleted a page that ours left untouched, so the deletion is applied and
             // reported as a single Deleted item under the page's old path.
             ASSERT_EQ(r.items.size(), 1u);
             EXPECT_EQ(r.items[0].kind, MergeReport::Kind::Deleted);
             EXPECT_EQ(r.items[0].path, "/B");
         }},
        {"nothing here, much there: the other state as it is",
         [](Doc&) {},
         [](Doc& d) {
             // Ours changed nothing, so every change of theirs is taken as is: a move, a rename, a
             // text, file content, a deletion and an addition.
             d.doc.MovePage(d.Page("/C"), d.Page("/A"), CZTPageTree::MoveMode::FirstChild, true);
             d.doc.RenamePage(d.Page("/A/A1"), "Eins");
             d.SetText("/B", "theirs b");
             d.Attach("/B", "g.txt", "theirs g");
             d.doc.DeletePage(d.Page("/A/A2"), true);
             d.Add("/B", "New", "new");
         },
         "A(C Eins) B(New)",
         [](Doc& d, const MergeReport& r) {
             EXPECT_EQ(d.Text("/B"), "theirs b");
             EXPECT_EQ(d.File("/B", "g.txt"), "theirs g");
             // A renamed page keeps its text, since pages are matched by identity, not by title.
             EXPECT_EQ(d.Text("/A/Eins"), "text a1");
             EXPECT_FALSE(r.HasConflicts());
         }},
        {"unchanged/delete", [](Doc& d) { d.doc.DeletePage(d.Page("/A/A2"), true); }, [](Doc&) {}, "A(A1) B C", nullptr},
        {"delete/change: kept with the change", [](Doc& d) { d.SetText("/B", "ours b"); },
         [](Doc& d) { d.doc.DeletePage(d.Page("/B"), true); }, "A(A1 A2) B C",
         [](Doc& d, const MergeReport& r) {
             // Ours changed the text of a page theirs deleted, so the page is kept with ours's
             // text and the first report item is Kept.
             EXPECT_EQ(d.Text("/B"), "ours b");
             ASSERT_FALSE(r.items.empty());
             EXPECT_EQ(r.items[0].kind, MergeReport::Kind::Kept);
         }},
        {"change/delete: it comes back", [](Doc& d) { d.doc.DeletePage(d.Page("/A/A1"), true); },
         [](Doc& d) { d.SetText("/A/A1", "theirs a1"); }, "A(A1 A2) B C",
         [](Doc& d, const MergeReport&) { EXPECT_EQ(d.Text("/A/A1"), "theirs a1"); }},
        {"page deleted alone: its children stay",
         [](Doc& d) { d.SetText("/A/A2", "ours a2"); }, [](Doc& d) { d.doc.DeletePage(d.Page("/A"), false); },
         "A1 A2 B C", [](Doc& d, const MergeReport&) { EXPECT_EQ(d.Text("/A2"), "ours a2"); }},
        {"move and rename", [](Doc& d) { d.doc.RenamePage(d.Page("/B"), "B renamed"); },
         [](Doc& d) {
             // Ours renamed B while theirs moved C behind A1 and renamed A2; all three touch
             // different pages and all survive.
             d.doc.MovePage(d.Page("/C"), d.Page("/A/A1"), CZTPageTree::MoveMode::After, true);
             d.doc.RenamePage(d.Page("/A/A2"), "A2 renamed");
         },
         "A(A1 C A2 renamed) B renamed", nullptr},
        {"moves of both: ours stays",
         [](Doc& d) { d.doc.MovePage(d.Page("/C"), d.Page("/A"), CZTPageTree::MoveMode::FirstChild, true); },
         [](Doc& d) { d.doc.MovePage(d.Page("/C"), d.Page("/B"), CZTPageTree::MoveMode::FirstChild, true); },
         "A(C A1 A2) B", nullptr},
        {"each moved one under the other: ours stays",
         [](Doc& d) { d.doc.MovePage(d.Page("/B"), d.Page("/C"), CZTPageTree::MoveMode::FirstChild, true); },
         [](Doc& d) { d.doc.MovePage(d.Page("/C"), d.Page("/B"), CZTPageTree::MoveMode::FirstChild, true); },
         "A(A1 A2) C(B)", nullptr},
        {"text on one side each", [](Doc& d) { d.SetText("/A", "ours a"); }, [](Doc& d) { d.SetText("/B", "theirs b"); },
         "A(A1 A2) B C",
         [](Doc& d, const MergeReport& r) {
             EXPECT_EQ(d.Text("/A"), "ours a");
             EXPECT_EQ(d.Text("/B"), "theirs b");
             // Only theirs's change reaches ours's document through the merge, so textChanged
             // lists one page.
             EXPECT_EQ(r.textChanged.size(), 1u);
         }},
        {"the same text on both sides", [](Doc& d) { d.SetText("/A", "same"); }, [](Doc& d) { d.SetText("/A", "same"); },
         "A(A1 A2) B C", [](Doc&, const MergeReport& r) { EXPECT_FALSE(r.HasConflicts()); }},
        {"text on both sides: a conflict copy", [](Doc& d) { d.SetText("/A", "ours a"); },
         [](Doc& d) { d.SetText("/A", "theirs a"); }, "A(A1 A2) A (Konflikt) B C",
         [user](Doc& d, const MergeReport& r) {
             // Both sides changed A's text. Ours keeps the original page, and theirs's text goes
             // into a copy placed right after it among the root pages. The copy's title carries
             // the copy's mtime as a German date and the user. The copy is listed both in the
             // report and in the document's conflictPages, and the conflict names it by path.
             ASSERT_EQ(r.conflicts.size(), 1u);
             ASSERT_EQ(d.doc.Tree().RootPages().size(), 4u);
             const CZTPageNode* copy = d.doc.Tree().RootPages()[1];
             EXPECT_EQ(d.doc.Tree().RootPages()[0]->Title(), "A");
             EXPECT_EQ(d.Text("/A"), "ours a");
             const CZTPageRecord rec = d.doc.Archive().GetPage(copy->Ident());
             EXPECT_EQ(copy->Title(), "A (Konflikt " + GermanDateTime(rec.mtime) + ", " + user + ")");
             EXPECT_EQ(d.doc.PageText(copy), "theirs a");
             EXPECT_TRUE(r.conflictPages.count(copy->Ident()));
             EXPECT_TRUE(d.doc.conflictPages.count(copy->Ident()));
             EXPECT_EQ(r.conflicts[0].copy, PagePath(copy));
         }},
        {"files on both sides",
         [](Doc& d) {
             // Ours rewrites f.txt and detaches g.txt; theirs rewrites f.txt too and adds h.txt to
             // C.
             d.Attach("/A", "f.txt", "ours f");
             d.doc.DetachFile(d.Page("/B"), "g.txt");
         },
         [](Doc& d) {
             d.Attach("/A", "f.txt", "theirs f");
             d.Attach("/C", "h.txt", "theirs h");
         },
         "A(A1 A2) B C",
         [](Doc& d, const MergeReport& r) {
             // The clash on f.txt keeps ours's content under the old name and puts theirs's under
             // "f (#1).txt", with the counter placed before the extension. The detach stands
             // because theirs left g.txt alone, and h.txt arrives. Only f.txt is reported as a
             // conflict.
             EXPECT_EQ(d.File("/A", "f.txt"), "ours f");
             EXPECT_EQ(d.File("/A", "f (#1).txt"), "theirs f");
             EXPECT_EQ(d.File("/B", "g.txt"), "<no file>");
             EXPECT_EQ(d.File("/C", "h.txt"), "theirs h");
             ASSERT_EQ(r.conflicts.size(), 1u);
             EXPECT_EQ(r.conflicts[0].file, "f.txt");
             EXPECT_EQ(r.conflicts[0].copy, "f (#1).txt");
         }},
        {"reminders and other properties",
         [](Doc& d) {
             // Items are matched by page and kind. B's reminder, C's colours and the reminders on
             // A and on the document were each set on only one side and survive as that side set
             // them. Only C's reminder was set by both.
             d.SetProperty("/B", kExtReminders, "ours on B");
             d.SetProperty("/C", kExtReminders, "ours on C");
             d.SetProperty("/C", kExtPageColours, "ours colours");
         },
         [](Doc& d) {
             d.SetProperty("/A", kExtReminders, "theirs on A");
             d.SetProperty("/C", kExtReminders, "theirs on C");
             d.SetProperty("", kExtReminders, "theirs on the document");
         },
         "A(A1 A2) B C",
         [](Doc& d, const MergeReport& r) {
             EXPECT_EQ(d.Property("/A", kExtReminders), "theirs on A");
             EXPECT_EQ(d.Property("/B", kExtReminders), "ours on B");
             // Where both sides set the same kind on one page, ours's value stays and the report
             // lists a KeptOurs item for that page.
             EXPECT_EQ(d.Property("/C", kExtReminders), "ours on C");
             EXPECT_EQ(d.Property("/C", kExtPageColours), "ours colours");
             EXPECT_EQ(d.Property("", kExtReminders), "theirs on the document");
             EXPECT_TRUE(std::any_of(r.items.begin(), r.items.end(), [](const MergeReport::Item& i) {
                 return i.kind == MergeReport::Kind::KeptOurs && i.path == "/C";
             }));
         }},
    };
    // Each row gets its own clock, directory and file. The base is saved in an inner scope before
    // both copies open it. The clock moves 100 seconds between phases, so the base, theirs's save
    // and ours's save get distinct revision times. Theirs saves first, and then ours's save finds
    // the file changed and merges.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClockScope clock;
        test::TempDir dir;
        const std::string path = dir / "doc.ztd";
        {
            Doc base;
            BuildBase(base, clock.clock);
            ASSERT_TRUE(base.doc.Save(path));
        }
        clock.clock.now += 100;
        Doc ours(path), theirs(path);
        row.theirs(theirs);
        clock.clock.now += 100;
        ASSERT_TRUE(theirs.doc.Save());
        // Taken before ours saves, so that later the reread file can be shown to hold every
        // revision theirs wrote.
        const std::set<CZTDigest> theirBodies = theirs.Bodies();
        row.ours(ours);
        clock.clock.now += 100;
        ASSERT_TRUE(ours.doc.Save());
        ASSERT_TRUE(ours.doc.LastMerge().has_value());
        const MergeReport& report = *ours.doc.LastMerge();
        if (row.shape) {
            EXPECT_EQ(ShapeWithoutDates(ours.Shape()), row.shape);
        }
        if (row.check) row.check(ours, report);
        // The file holds what the document shows, and both histories.
        Doc reread(path);
        EXPECT_EQ(reread.Shape(), ours.Shape());
        const auto bodies = reread.Bodies();
        for (const auto& b : theirBodies) EXPECT_TRUE(bodies.count(b));
        // There are three revisions: the base, theirs's save, and ours's merged save.
        EXPECT_EQ(reread.doc.Archive().Core().history.Revisions().size(), 3u);
        // Told once, after the save.
        ASSERT_FALSE(ours.prompter.messages.empty());
        // The report is shown through the prompter after the save, so it is the last message.
        EXPECT_EQ(ours.prompter.messages.back(), report.Text());
    }
}

// A save over a file nobody else wrote merges nothing; nor does one over a
// file written again with the same content.
TEST(Merge, UnchangedFileIsNotMerged) {
    test::TempDir dir;
    const std::string path = dir / "doc.ztd";
    {
        Doc base;
        base.Add("", "A", "a");
        ASSERT_TRUE(base.doc.Save(path));
    }
    // No one else wrote the file between open and save, so the save merges nothing and leaves
    // LastMerge without a value.
    Doc ours(path);
    ours.SetText("/A", "changed");
    ASSERT_TRUE(ours.doc.Save());
    EXPECT_FALSE(ours.doc.LastMerge().has_value());
    // Replaced by a copy of itself (a synchronisation tool writing it back).
    const std::string bytes = test::ReadFile(path);
    test::WriteFile(dir / "copy", bytes);
    fs::rename(dir / "copy", path);
    ours.SetText("/A", "again");
    ASSERT_TRUE(ours.doc.Save());
    // The replacement starts a merge, but with identical content it finds nothing to report and
    // asks no question.
    ASSERT_TRUE(ours.doc.LastMerge().has_value());
    EXPECT_TRUE(ours.doc.LastMerge()->Empty());
    EXPECT_TRUE(ours.prompter.choiceQuestions.empty());
    EXPECT_EQ(Doc(path).Text("/A"), "again");
}

// Two saves of ours after one merge do not merge twice; a second writer
// after that is merged on the state of the first merge.
TEST(Merge, RepeatedChangesMergeOnTheLastState) {
    ClockScope clock;
    test::TempDir dir;
    const std::string path = dir / "doc.ztd";
    {
        Doc base;
        BuildBase(base, clock.clock);
        ASSERT_TRUE(base.doc.Save(path));
    }
    Doc ours(path);
    // Each round a fresh theirs opens the file, which already holds the earlier merges, adds T<n>
    // and rewrites A's text. Ours then adds O<n> and saves, merging. Ours never touches A, so no
    // round conflicts.
    for (int round = 0; round < 3; ++round) {
        clock.clock.now += 10;
        Doc theirs(path);
        theirs.Add("", "T" + std::to_string(round));
        theirs.SetText("/A", "theirs " + std::to_string(round));
        ASSERT_TRUE(theirs.doc.Save());
        clock.clock.now += 10;
        ours.Add("", "O" + std::to_string(round));
        ASSERT_TRUE(ours.doc.Save());
        EXPECT_FALSE(ours.doc.LastMerge()->HasConflicts());
    }
    // Theirs's page from each round lands before ours's page from the same round, and A ends with
    // theirs's last text.
    EXPECT_EQ(ours.Shape(), "A(A1 A2) B C T0 O0 T1 O1 T2 O2");
    EXPECT_EQ(ours.Text("/A"), "theirs 2");
    // With no other writer since the last merge, this save finds nothing to merge.
    ASSERT_TRUE(ours.doc.Save());
    EXPECT_FALSE(ours.doc.LastMerge().has_value());
}

// Two files that went separate ways, both saved in the same second: the
// other's revision moves on by a second, and the merge is newer than both.
TEST(Merge, CollidingRevisionTimesMoveOn) {
    ClockScope clock;
    test::TempDir dir;
    const std::string a = dir / "a.ztd", b = dir / "b.ztd";
    {
        Doc base;
        BuildBase(base, clock.clock);
        ASSERT_TRUE(base.doc.Save(a));
    }
    fs::copy_file(a, b);
    clock.clock.now += 100;
    // Both copies save at this same second, since the clock is not advanced between them.
    const int32_t same = int32_t(clock.clock.now);
    {
        Doc d(a);
        d.SetText("/A", "in a");
        ASSERT_TRUE(d.doc.Save());
    }
    {
        Doc d(b);
        d.SetText("/B", "in b");
        ASSERT_TRUE(d.doc.Save());
    }
    const auto theirBodies = Doc(b).Bodies();
    Doc ours(a);
    // MergeFileInto merges file b into ours's document, using the revision the two files have in
    // common as the base.
    auto merged = MergeFileInto(ours.doc, b, MergeBase::Common, false);
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->outcome, FileMerge::Outcome::Merged);
    EXPECT_EQ(merged->report.revisionsAdded, 1);
    const auto& revisions = ours.doc.Archive().Core().history.Revisions();
    // b's revision would collide with a's revision at the same second, so it is added one second
    // later and keeps its own body.
    ASSERT_TRUE(revisions.count(same + 1));
    EXPECT_NE(revisions.at(same).body, revisions.at(same + 1).body);
    ASSERT_TRUE(ours.doc.Save());
    const Doc reread(a);
    EXPECT_EQ(reread.doc.Archive().Core().history.Revisions().size(), 4u);
    int32_t newest = 0;
    ASSERT_TRUE(reread.doc.Archive().Core().history.NewestTime(newest));
    // The merged save comes after both, at same + 2, even though the clock still reads same. The
    // history then holds four revisions: the base, a, b moved on, and the merge.
    EXPECT_EQ(newest, same + 2);
    for (const auto& body : theirBodies) EXPECT_TRUE(reread.Bodies().count(body));
}

// Without a common revision nothing is overwritten unasked; each answer does
// what it says.
TEST(Merge, NoCommonRevisionAsks) {
    // The enum values are the choice indices handed to the scripted prompter, in the order the
    // question offers them.
    enum { WithoutBase, OtherName, Overwrite, Cancel };
    for (int answer : {WithoutBase, OtherName, Overwrite, Cancel}) {
        SCOPED_TRACE(answer);
        ClockScope clock;
        test::TempDir dir;
        const std::string path = dir / "doc.ztd";
        {
            Doc base;
            base.Add("", "Shared", "same text");
            base.Add("", "Mine", "mine");
            ASSERT_TRUE(base.doc.Save(path));
        }
        Doc ours(path);
        clock.clock.now += 10;
        ours.Add("", "Ours");
        // Another program puts a document without history in its place,
        // made from the same pages plus one.
        {
            Doc other(path);
            other.Add("", "Foreign", "foreign");
            // Removing the history before SaveCopy leaves a file with no revision in common with
            // ours. The rename then puts it at ours's path.
            other.doc.Archive().Core().history.RemoveHistory();
            ASSERT_TRUE(other.doc.SaveCopy(dir / "other.ztd"));
            fs::rename(dir / "other.ztd", path);
        }
        const std::string before = test::ReadFile(path);
        ours.prompter.choices.push_back(answer);
        const bool saved = ours.doc.Save();
        // The save asks exactly once, and the question names the file.
        ASSERT_EQ(ours.prompter.choiceQuestions.size(), 1u);
        EXPECT_NE(ours.prompter.choiceQuestions[0].find("doc.ztd"), std::string::npos);
        switch (answer) {
        case WithoutBase:
            ASSERT_TRUE(saved);
            // Without a base the pages are merged two ways: identical pages appear once, and
            // Foreign and Ours are both kept.
            EXPECT_EQ(Doc(path).Shape(), "Shared Mine Foreign Ours");
            break;
        case OtherName:
            EXPECT_FALSE(saved);
            EXPECT_EQ(ours.doc.LastSaveRefusal(), kSaveUnderOtherName);
            // Both refusals leave the file's bytes untouched. Cancel also leaves ours still
            // modified.
            EXPECT_EQ(test::ReadFile(path), before);
            break;
        case Overwrite:
            ASSERT_TRUE(saved);
            // Overwrite writes ours's state alone, so the other program's Foreign page is gone.
            EXPECT_EQ(Doc(path).Shape(), "Shared Mine Ours");
            break;
        case Cancel:
            EXPECT_FALSE(saved);
            EXPECT_EQ(ours.doc.LastSaveRefusal(), kSaveCancelled);
            EXPECT_EQ(test::ReadFile(path), before);
            EXPECT_TRUE(ours.doc.IsModified());
            break;
        }
    }
}

// Two ways: identical pages once, a page of the same creation stamp changed
// on both sides merged as if it had been empty before.
TEST(Merge, TwoWayKeepsBothSides) {
    ClockScope clock;
    test::TempDir dir;
    Doc ours;
    BuildBase(ours, clock.clock);
    // theirs works on a copy of ours's unsaved document, so every page in both has the same
    // creation stamp.
    ASSERT_TRUE(ours.doc.SaveCopy(dir / "copy.ztd"));
    Doc theirs(dir / "copy.ztd");
    theirs.SetText("/A/A1", "theirs a1");
    theirs.Add("", "New", "new");
    theirs.Attach("/B", "g.txt", "theirs g");
    ASSERT_TRUE(theirs.doc.Save());
    ours.SetText("/A/A2", "ours a2");
    // With MergeBase::None there is no common revision to say which side changed a page.
    auto merged = MergeFileInto(ours.doc, dir / "copy.ztd", MergeBase::None, false);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->outcome, FileMerge::Outcome::Merged);
    const MergeReport& r = merged->report;
    // Who changed A1 and A2 cannot be known: both keep ours, with theirs as
    // a copy beside.
    EXPECT_EQ(ShapeWithoutDates(ours.Shape()), "A(A1 A1 (Konflikt) A2 A2 (Konflikt)) B C New");
    EXPECT_EQ(ours.Text("/A/A1"), "text a1");
    EXPECT_EQ(ours.doc.PageText(ours.Page("/A")->Child(1)), "theirs a1");
    EXPECT_EQ(ours.Text("/A/A2"), "ours a2");
    EXPECT_EQ(ours.Text("/New"), "new");
    EXPECT_EQ(ours.File("/B", "g.txt"), "file g");
    EXPECT_EQ(ours.File("/B", "g (#1).txt"), "theirs g");
    EXPECT_EQ(ours.File("/A", "f.txt"), "file f");
    // f.txt is identical on both sides, so A still holds one file. The three conflicts are A1, A2
    // and g.txt.
    EXPECT_EQ(ours.doc.Archive().FileCount(ours.Page("/A")->Ident()), 1);
    EXPECT_EQ(r.conflicts.size(), 3u);
}

// The merge of an encrypted document reads the other file with the user's
// credentials and keeps our key area.
TEST(Merge, EncryptedDocumentsKeepOurKeys) {
    test::TempDir dir;
    const std::string path = dir / "secret.ztd";
    const auto alice = CredentialsFromUtf8("Alice", "pw-alice");
    {
        Doc base;
        base.Add("", "A", "a");
        // The base is encrypted with Alice's credentials before the first save.
        ASSERT_TRUE(base.doc.Archive().KeyRing().CreateEncryption(alice));
        ASSERT_TRUE(base.doc.Save(path));
    }
    auto open = [&](Doc& d) {
        d.prompter.credentials.push_back(std::make_pair("Alice", "pw-alice"));
        ASSERT_TRUE(d.doc.Open(path));
    };
    Doc ours, theirs;
    open(ours);
    open(theirs);
    theirs.Add("", "Theirs");
    // Theirs adds Bob to its key ring; that key area is what the merge must not carry over.
    ASSERT_TRUE(theirs.doc.Archive().KeyRing().AddCredentials(alice, CredentialsFromUtf8("Bob", "pw-bob")));
    ASSERT_TRUE(theirs.doc.Save());
    ours.Add("", "Ours");
    // A second answer for the credential question the save asks while reading theirs's file.
    // Together with the answer used at open, that makes two questions.
    ours.prompter.credentials.push_back(std::make_pair("Alice", "pw-alice"));
    ASSERT_TRUE(ours.doc.Save()) << ::testing::PrintToString(ours.prompter.messages)
                                 << ::testing::PrintToString(ours.prompter.choiceQuestions);
    ASSERT_TRUE(ours.doc.LastMerge().has_value());
    EXPECT_EQ(ours.prompter.credentialQuestions.size(), 2u);
    Doc asAlice, asBob;
    asAlice.prompter.credentials.push_back(std::make_pair("Alice", "pw-alice"));
    ASSERT_TRUE(asAlice.doc.Open(path));
    EXPECT_EQ(asAlice.Shape(), "A Theirs Ours");
    // The merged file opens for Alice with both sides' pages and stays encrypted, while Bob is
    // refused because ours's key area without him was kept.
    EXPECT_NE(asAlice.doc.Archive().KeyRing().State(), CZtKeyRing::kUnencrypted);
    asBob.prompter.credentials.push_back(std::make_pair("Bob", "pw-bob"));
    EXPECT_FALSE(asBob.doc.Open(path));
}

// Random edits on two copies of a document, one of them saved by another
// program first: the merge holds every page either side added and every
// text either side wrote, nothing either side deleted that the other left
// unchanged, and every revision of both.
TEST(Merge, RandomEditScriptsLoseNothing) {
    // 60 fixed seeds make every run repeat the same edit scripts.
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](size_t n) { return size_t(rng() % n); };
        ClockScope clock;
        test::TempDir dir;
        const std::string path = dir / "doc.ztd";
        // Base pages are known by their creation stamp (each its own second).
        std::map<int32_t, std::string> baseTexts; // ctime -> text
        {
            Doc base;
            std::vector<CZTPageNode*> made;
            for (int i = 0; i < 14; ++i) {
                ++clock.clock.now;
                // About one page in three goes to the root, the rest under a random earlier page.
                // About one in four gets a file.
                CZTPageNode* parent = made.empty() || pick(3) == 0 ? nullptr : made[pick(made.size())];
                CZTPageNode* n = base.doc.AddPage(parent, "P" + std::to_string(i));
                base.doc.SetPageText(n, "base text " + std::to_string(i));
                if (pick(4) == 0) base.AttachTo(n, "f.txt", "base file " + std::to_string(i));
                // Base pages are keyed by creation stamp. Later pages are all made after the clock
                // jumps 100 seconds, so a stamp found in baseTexts marks a base page.
                baseTexts[int32_t(clock.clock.now)] = "base text " + std::to_string(i);
                made.push_back(n);
            }
            ASSERT_TRUE(base.doc.Save(path));
        }
        clock.clock.now += 100;

        // added holds titles expected to survive. deleted and changed hold base stamps, used to
        // decide which deletions must stick. Moves are not logged, since no check depends on
        // position.
        struct SideLog {
            std::set<std::string> added;     // titles of pages added
            std::set<int32_t> deleted;       // stamps of base pages deleted
            std::set<int32_t> changed;       // stamps of base pages changed (text, title, files)
        };
        int counter = 0;
        auto edit = [&](Doc& d, SideLog& log, const std::string& tag) {
            const int steps = 1 + int(pick(8));
            for (int s = 0; s < steps; ++s) {
                const CZTPageList pages = d.doc.Tree().BuildPageList();
                // A random page of the flattened tree, or nullptr once every page is deleted; the
                // operations that need a page then do nothing.
                CZTPageNode* node = pages.empty() ? nullptr : d.doc.Tree().FindPage(pages[pick(pages.size())].ident);
                const CZTPageRecord rec = node ? d.doc.Archive().GetPage(node->Ident()) : CZTPageRecord();
                const bool isBase = node && baseTexts.count(rec.ctime);
                switch (pick(7)) {
                case 0: { // add
                    ++clock.clock.now;
                    const std::string title = tag + std::to_string(++counter);
                    // Half the new pages go under the chosen page and half to the root; a null
                    // node sends it to the root either way.
                    CZTPageNode* n = d.doc.AddPage(pick(2) ? node : nullptr, title);
                    d.doc.SetPageText(n, "text of " + title);
                    log.added.insert(title);
                    break;
                }
                case 1: // delete
                    if (!node) break;
                    {
                        const bool subtree = pick(2);
                        // Deleting only the node leaves its children in place. gone then holds
                        // just the node, and only a subtree deletion walks the descendants.
                        std::vector<const CZTPageNode*> gone{node};
                        if (subtree) {
                            CZTPageWalker walker(d.doc.Tree(), node, true);
                            CZTWalkStep step;
                            while (walker.NextInWalk(step)) gone.push_back(step.node);
                        }
                        for (const CZTPageNode* g : gone) {
                            const CZTPageRecord r = d.doc.Archive().GetPage(g->Ident());
                            if (baseTexts.count(r.ctime)) log.deleted.insert(r.ctime);
                            // A page this side added and then deleted is no longer expected to
                            // survive.
                            if (log.added.count(g->Title())) log.added.erase(g->Title());
                        }
                        d.doc.DeletePage(node, subtree);
                    }
                    break;
                case 2: // text
                    if (!node) break;
                    d.doc.SetPageText(node, tag + " wrote " + std::to_string(++counter));
                    if (isBase) log.changed.insert(rec.ctime);
                    break;
                case 3: // rename
                    if (!node) break;
                    // The side's tag is appended, and a page this side added is tracked under its
                    // new title.
                    if (log.added.erase(node->Title())) log.added.insert(node->Title() + tag);
                    d.doc.RenamePage(node, node->Title() + tag);
                    if (isBase) log.changed.insert(rec.ctime);
                    break;
                case 4: { // move
                    if (!node || pages.size() < 2) break;
                    CZTPageNode* target = d.doc.Tree().FindPage(pages[pick(pages.size())].ident);
                    // A page cannot move onto itself or into its own subtree.
                    if (target == node || node->IsAncestorOf(target)) break;
                    d.doc.MovePage(node, target, pick(2) ? CZTPageTree::MoveMode::After : CZTPageTree::MoveMode::FirstChild,
                                   true);
                    break;
                }
                case 5: // attach
                    if (!node) break;
                    d.AttachTo(node, "f.txt", tag + " file " + std::to_string(++counter));
                    if (isBase) log.changed.insert(rec.ctime);
                    break;
                case 6: // detach
                    // Every file in this test is named f.txt, so a page with any file has that
                    // one.
                    if (!node || d.doc.Archive().FileCount(node->Ident()) == 0) break;
                    d.doc.DetachFile(node, "f.txt");
                    if (isBase) log.changed.insert(rec.ctime);
                    break;
                }
            }
        };

        Doc ours(path), theirs(path);
        SideLog oursLog, theirsLog;
        edit(theirs, theirsLog, "T");
        clock.clock.now += 10;
        ASSERT_TRUE(theirs.doc.Save());
        edit(ours, oursLog, "O");
        clock.clock.now += 10;
        // The final texts each side wrote.
        auto textsOf = [](Doc& d) {
            std::multiset<std::string> texts;
            for (const auto& e : d.doc.Tree().BuildPageList()) {
                CZTPageRecord r = d.doc.Archive().GetPage(e.ident);
                if (const std::string* t = r.GetText()) texts.insert(*t);
            }
            return texts;
        };
        const auto theirTexts = textsOf(theirs), ourTexts = textsOf(ours);
        const auto theirBodies = theirs.Bodies();
        ASSERT_TRUE(ours.doc.Save());

        Doc result(path);
        std::set<std::string> titles;
        std::set<int32_t> stamps;
        std::set<std::string> texts;
        for (const auto& e : result.doc.Tree().BuildPageList()) {
            titles.insert(e.title);
            CZTPageRecord r = result.doc.Archive().GetPage(e.ident);
            stamps.insert(r.ctime);
            if (const std::string* t = r.GetText()) texts.insert(*t);
        }
        for (const SideLog* log : {&oursLog, &theirsLog})
            for (const auto& t : log->added) EXPECT_TRUE(titles.count(t)) << "added page " << t << " lost";
        // A base page deleted on one side must stay gone unless the other side changed it. Pages
        // both sides deleted are skipped.
        for (auto [log, other] : {std::pair{&oursLog, &theirsLog}, std::pair{&theirsLog, &oursLog}})
            for (int32_t stamp : log->deleted)
                if (!other->changed.count(stamp) && !other->deleted.count(stamp)) {
                    EXPECT_FALSE(stamps.count(stamp)) << "page deleted on one side, unchanged on the other, is back";
                }
        for (const auto* side : {&ourTexts, &theirTexts})
            for (const auto& t : *side)
                if (t.rfind("base text", 0) != 0) {
                    EXPECT_TRUE(texts.count(t)) << "text lost: " << t;
                }
        const auto bodies = result.Bodies();
        for (const auto& b : theirBodies) EXPECT_TRUE(bodies.count(b));
        // After its save, ours's history already holds the merge, so this covers the revisions of
        // both sides.
        for (const auto& b : ours.Bodies()) EXPECT_TRUE(bodies.count(b));
    }
}
