// SPDX-License-Identifier: GPL-3.0-or-later
// Documents opened from a revision container stay in their file: texts and
// files are read when needed, a save copies the stored chunks and chunks
// only the changed stretches of the new body. These tests hold that path
// against the one that reads the whole file and chunks the whole body: the
// same edits give the same bytes; the pages read back as they were edited;
// and a file changed under the open document is never read through stale
// positions.
#include "base/system.h"
#include "core/archive.h"
#include "core/docfile.h"
#include "core/document.h"
#include "core/revisions.h"
#include "core/verifyhistory.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>

using namespace zt;

namespace {

class FixedClock : public Clock {
public:
    int64_t now = 1700000000;
    int64_t Now() const override { return now; }
};

struct ClockScope {
    FixedClock clock;
    ClockScope() { SetClock(&clock); }
    ~ClockScope() {
        SetClock(nullptr);
        CZTArchive::SetLazyOpenForTests(true);
        SetFullRevisionRewriteForTests(false);
    }
};

std::string Prose(size_t n, uint32_t seed) {
    static const char* words[] = {"Notiz ", "Projekt ", "\\par\r\n", "{\\b fett} ", "und ", "Termin ", "Kunde "};
    std::mt19937 rng(seed);
    std::string s = "{\\rtf1\\ansi ";
    while (s.size() < n) {
        s += words[rng() % 7];
        if (rng() % 4 == 0) s += std::to_string(rng());
    }
    return s + "}";
}

std::string Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng());
    return s;
}

CZTPageNode* Nth(CZTDocument& doc, size_t i) {
    const CZTPageList list = doc.Tree().BuildPageList();
    return i < list.size() ? doc.Tree().FindPage(list[i].ident) : nullptr;
}

// 60 pages in a few levels, texts from 2 to 20 KB and three of 150 KB (over
// several chunks), files compressible and not.
void Fill(CZTDocument& doc) {
    CZTPageNode* parent = nullptr;
    for (int i = 0; i < 60; ++i) {
        if (i % 10 == 0) parent = nullptr;
        CZTPageNode* node = doc.AddPage(parent, "Seite " + std::to_string(i));
        if (i % 10 == 0) parent = node;
        const size_t size = i % 20 == 7 ? 150000 : 2000 + size_t(i) * 300;
        ASSERT_TRUE(doc.SetPageText(node, Prose(size, uint32_t(i))));
    }
    auto attach = [&](int page, const std::string& name, const std::string& content) {
        CZTFileRecord r = CZTFileRecord::New(name, doc.Archive().User());
        ASSERT_TRUE(r.SetContent(content, doc.Archive().User()));
        ASSERT_NE(doc.AttachFile(Nth(doc, size_t(page)), r), 0);
    };
    attach(3, "bericht.txt", Prose(300000, 99));
    attach(3, "foto.jpg", Random(200000, 5));
    attach(40, "klein.bin", Random(3000, 6));
    attach(59, "letzte.txt", Prose(9000, 7));
}

using Edit = std::function<void(CZTDocument&)>;

struct Case {
    const char* name;
    Edit edit;
};

std::string Text(CZTDocument& doc, size_t i) { return doc.PageText(Nth(doc, i)); }

const Case kCases[] = {
    {"nothing changed", [](CZTDocument&) {}},
    {"text grown", [](CZTDocument& d) { d.SetPageText(Nth(d, 25), Text(d, 25) + Prose(7000, 1)); }},
    {"text shrunk", [](CZTDocument& d) { d.SetPageText(Nth(d, 27), Text(d, 27).substr(0, 900) + "}"); }},
    {"large text changed in the middle",
     [](CZTDocument& d) {
         std::string t = Text(d, 47);
         t.replace(70000, 10, "GEÄNDERT");
         d.SetPageText(Nth(d, 47), t);
     }},
    {"first page changed", [](CZTDocument& d) { d.SetPageText(Nth(d, 0), Prose(5000, 2)); }},
    {"last page changed", [](CZTDocument& d) { d.SetPageText(Nth(d, 59), Prose(12000, 3)); }},
    {"page added", [](CZTDocument& d) {
         CZTPageNode* n = d.InsertPage(Nth(d, 30), CZTPageTree::Placement::AsNeighbour, "Neu");
         d.SetPageText(n, Prose(6000, 4));
     }},
    {"page removed", [](CZTDocument& d) { d.DeletePage(Nth(d, 33), false); }},
    {"subtree removed", [](CZTDocument& d) { d.DeletePage(Nth(d, 20), true); }},
    {"page moved", [](CZTDocument& d) {
         d.MovePage(Nth(d, 44), Nth(d, 12), CZTPageTree::MoveMode::After, false);
     }},
    {"page renamed", [](CZTDocument& d) { d.RenamePage(Nth(d, 15), "Umbenannt"); }},
    {"file added", [](CZTDocument& d) {
         CZTFileRecord r = CZTFileRecord::New("neu.bin", d.Archive().User());
         r.SetContent(Random(120000, 8), d.Archive().User());
         d.AttachFile(Nth(d, 22), r);
     }},
    {"file removed", [](CZTDocument& d) { d.DetachFile(Nth(d, 3), "bericht.txt"); }},
    {"everything sorted", [](CZTDocument& d) { d.SortSiblings(Nth(d, 0), true, true); }},
};

// What a reader sees of a document: titles, texts and files in tree order.
std::string Dump(CZTDocument& doc) {
    std::string out;
    for (const auto& e : doc.Tree().BuildPageList()) {
        out += e.indicator + "|" + e.title + "|" + doc.PageText(doc.Tree().FindPage(e.ident)) + "\n";
        int32_t pos = 0;
        for (std::string name = doc.Archive().FileName(e.ident, pos); pos >= 0;
             name = doc.Archive().FileName(e.ident, pos)) {
            CZTFileRecord f = doc.Archive().GetFile(e.ident, name);
            const std::string* content = f.GetText();
            out += " " + name + ":" + (content ? *content : std::string("<unreadable>")) + "\n";
        }
    }
    return out;
}

class LazyDocument : public ::testing::Test {
protected:
    void SetUp() override {
        CZTDocument doc(prompter);
        Fill(doc);
        ASSERT_TRUE(doc.Save(base));
    }

    // Opens the base document (whole or from its file), edits it and saves it
    // twice (the edit, then the edit again on the saved state) at fixed times.
    std::pair<std::string, std::string> SaveEdited(const Edit& edit, bool lazy, const std::string& name) {
        CZTArchive::SetLazyOpenForTests(lazy);
        SetFullRevisionRewriteForTests(!lazy);
        const std::string work = dir / (name + ".ztd");
        std::filesystem::copy_file(base, work, std::filesystem::copy_options::overwrite_existing);
        CZTDocument doc(prompter);
        EXPECT_TRUE(doc.Open(work));
        EXPECT_EQ(doc.Archive().DocumentFile() != nullptr, lazy);
        edit(doc);
        clock.clock.now += 100;
        EXPECT_TRUE(doc.Save(work));
        const std::string first = test::ReadFile(work);
        edit(doc);
        clock.clock.now += 100;
        EXPECT_TRUE(doc.Save(work)) << (prompter.messages.empty() ? std::string() : prompter.messages.back());
        clock.clock.now -= 200;
        return {first, test::ReadFile(work)};
    }

    ClockScope clock;
    test::TempDir dir;
    test::ScriptedPrompter prompter;
    const std::string base = dir / "base.ztd";
};

TEST_F(LazyDocument, SavesTheBytesTheWholeReadingSaveWrote) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto whole = SaveEdited(c.edit, false, "whole");
        const auto lazy = SaveEdited(c.edit, true, "lazy");
        EXPECT_TRUE(whole.first == lazy.first) << "first save differs";
        EXPECT_TRUE(whole.second == lazy.second) << "second save differs";

        // Read back both ways, the pages are those of the edited document.
        CZTArchive::SetLazyOpenForTests(false);
        CZTDocument expected(prompter);
        ASSERT_TRUE(expected.Open(dir / "whole.ztd"));
        CZTArchive::SetLazyOpenForTests(true);
        CZTDocument reread(prompter);
        ASSERT_TRUE(reread.Open(dir / "lazy.ztd"));
        EXPECT_EQ(Dump(reread), Dump(expected));
    }
}

TEST_F(LazyDocument, OnlyTheChangedStretchIsChunkedAgain) {
    const std::string work = dir / "one.ztd";
    std::filesystem::copy_file(base, work);
    CZTDocument doc(prompter);
    ASSERT_TRUE(doc.Open(work));
    kCases[1].edit(doc);
    clock.clock.now += 10;
    ASSERT_TRUE(doc.Save(work));
    // The body is about 70 chunks; the edit touches one page.
    RevisionSaveFigures f = LastRevisionSaveFigures();
    EXPECT_GT(f.reused, 60u);
    EXPECT_LE(f.cut, 5u);
    EXPECT_GT(f.copiedBytes, 500000u);
    // A second save of the same session chunks again only around the page.
    kCases[1].edit(doc);
    clock.clock.now += 10;
    ASSERT_TRUE(doc.Save(work));
    f = LastRevisionSaveFigures();
    EXPECT_GT(f.reused, 60u);
    EXPECT_LE(f.cut, 5u);
}

// Every edit kind, then reading every page of the open document again: the
// ranges it holds lead to the same texts and files as before the save.
TEST_F(LazyDocument, HeldRangesSurviveEveryEditKindAndSave) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string work = dir / "held.ztd";
        std::filesystem::copy_file(base, work, std::filesystem::copy_options::overwrite_existing);
        CZTDocument doc(prompter);
        ASSERT_TRUE(doc.Open(work));
        c.edit(doc);
        const std::string before = Dump(doc);
        clock.clock.now += 10;
        ASSERT_TRUE(doc.Save(work));
        EXPECT_EQ(Dump(doc), before);
        c.edit(doc);
        const std::string again = Dump(doc);
        clock.clock.now += 10;
        ASSERT_TRUE(doc.Save(work));
        EXPECT_EQ(Dump(doc), again);
        CZTDocument reread(prompter);
        ASSERT_TRUE(reread.Open(work));
        EXPECT_EQ(Dump(reread), again);
    }
}

// Restoring a revision makes its pages the document again and saves them as
// a new revision; the state before stays a revision, and restoring that one
// undoes the restore. Texts and files come back whole, also where the pages
// were read from the file.
TEST_F(LazyDocument, RestoredRevisionsBecomeNewRevisionsAndCanBeUndone) {
    const Case* picked[] = {&kCases[1], &kCases[6], &kCases[8], &kCases[12]};
    for (const Case* c : picked) {
        SCOPED_TRACE(c->name);
        const std::string work = dir / "restore.ztd";
        std::filesystem::copy_file(base, work, std::filesystem::copy_options::overwrite_existing);
        CZTDocument doc(prompter);
        ASSERT_TRUE(doc.Open(work));
        const std::string original = Dump(doc);
        int32_t first = 0;
        ASSERT_TRUE(doc.Archive().Core().history.NewestTime(first));
        c->edit(doc);
        const std::string edited = Dump(doc);
        ASSERT_TRUE(doc.Save(work));
        int32_t editedTime = 0;
        ASSERT_TRUE(doc.Archive().Core().history.NewestTime(editedTime));

        // In the same second as the save before: still a revision of its own.
        EXPECT_FALSE(doc.RestoreRevision(first + 12345));
        EXPECT_EQ(Dump(doc), edited);
        auto restored = doc.RestoreRevision(first);
        ASSERT_TRUE(restored) << restored.error().text;
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(Dump(doc), original);
        ASSERT_TRUE(doc.Save(work));
        std::vector<CZTRevisionKey> keys;
        doc.Archive().Core().history.ListRevisions(keys);
        ASSERT_EQ(keys.size(), 3u);
        EXPECT_EQ(keys[1].time, editedTime);
        EXPECT_GT(keys[2].time, editedTime);

        CZTDocument reread(prompter);
        ASSERT_TRUE(reread.Open(work));
        EXPECT_EQ(Dump(reread), original);
        restored = reread.RestoreRevision(editedTime);
        ASSERT_TRUE(restored) << restored.error().text;
        EXPECT_EQ(Dump(reread), edited);
        clock.clock.now += 10;
        ASSERT_TRUE(reread.Save(work));
        CZTDocument last(prompter);
        ASSERT_TRUE(last.Open(work));
        EXPECT_EQ(Dump(last), edited);
        last.Archive().Core().history.ListRevisions(keys);
        EXPECT_EQ(keys.size(), 4u);
    }
}

void Overwrite(const std::string& path, off_t at, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
    ::close(fd);
}

// Another program writes into the open document's file: nothing is read
// through the positions taken from it any more, a save fails and leaves
// that program's file as it is.
TEST_F(LazyDocument, AFileChangedInPlaceIsNeverReadThroughStalePositions) {
    struct Change {
        const char* name;
        std::function<void(const std::string&)> apply;
    } changes[] = {
        {"bytes overwritten", [](const std::string& p) { Overwrite(p, off_t(std::filesystem::file_size(p) / 2), "XXXX"); }},
        {"truncated", [](const std::string& p) { std::filesystem::resize_file(p, std::filesystem::file_size(p) / 3); }},
        {"grown", [](const std::string& p) { Overwrite(p, off_t(std::filesystem::file_size(p)), "mehr"); }},
        {"same bytes written again", [](const std::string& p) { Overwrite(p, 100, test::ReadFile(p).substr(100, 8)); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const std::string work = dir / "changed.ztd";
        std::filesystem::copy_file(base, work, std::filesystem::copy_options::overwrite_existing);
        CZTDocument doc(prompter);
        ASSERT_TRUE(doc.Open(work));
        CZTPageNode* page = Nth(doc, 10);
        change.apply(work);
        const std::string theirs = test::ReadFile(work);

        CZTPageRecord r = doc.Archive().GetPage(page->Ident());
        EXPECT_EQ(r.GetText(), nullptr);
        EXPECT_NE(r.ReadError().find("geändert"), std::string::npos) << r.ReadError();
        CZTFileRecord f = doc.Archive().GetFile(Nth(doc, 3)->Ident(), "foto.jpg");
        std::string error;
        EXPECT_EQ(f.GetText(&error), nullptr);

        doc.SetPageText(Nth(doc, 5), "{\\rtf1 neu}");
        EXPECT_FALSE(doc.Save(work));
        EXPECT_TRUE(test::ReadFile(work) == theirs);
    }
}

// A file replaced by a rename (another program's save) leaves the open
// document reading the file it opened, which did not change.
TEST_F(LazyDocument, AFileReplacedByARenameIsStillReadFromTheOpenedFile) {
    const std::string work = dir / "replaced.ztd";
    std::filesystem::copy_file(base, work);
    CZTDocument doc(prompter);
    ASSERT_TRUE(doc.Open(work));
    const std::string before = Dump(doc);
    ASSERT_FALSE(doc.Archive().DocumentFile()->Replaced());
    // The document's own save replaces the file too, and is known as its own.
    clock.clock.now += 10;
    ASSERT_TRUE(doc.Save(work));
    EXPECT_FALSE(doc.Archive().FileChangedOnDisk());
    test::WriteFile(dir / "other.ztd", "ganz anders");
    std::filesystem::rename(dir / "other.ztd", work);
    EXPECT_TRUE(doc.Archive().FileChangedOnDisk());
    EXPECT_TRUE(doc.Archive().DocumentFile()->Replaced());
    EXPECT_EQ(Dump(doc), before);
}

// A file of zeros whose body is far larger than its stored chunks (one chunk
// named again and again) stores, saves, reopens both ways and verifies; a
// record beyond what a document holds is refused with the limit named.
TEST(LargeContent, UpToTheLimitItStoresSavesReopensAndVerifies) {
    test::TempDir dir;
    test::ScriptedPrompter prompter;
    const std::string path = dir / "nullen.ztd";
    const size_t size = size_t(260) << 20;
    {
        CZTDocument doc(prompter);
        CZTPageNode* page = doc.AddPage(nullptr, "Ziel");
        CZTFileRecord r = CZTFileRecord::New("nullen.bin", doc.Archive().User());
        ASSERT_TRUE(r.SetContent(std::string(size, '\0'), doc.Archive().User()));
        ASSERT_NE(doc.AttachFile(page, r), 0);
        ASSERT_TRUE(doc.Save(path));

        CZTFileRecord big = CZTFileRecord::New("riesig.bin", doc.Archive().User());
        big.inMemory = true;
        big.method = 1;
        big.uncompressedLength = int32_t(kMaxContentBytes + 1);
        std::string error;
        EXPECT_EQ(doc.Archive().PutFile(page->Ident(), big, &error), 0);
        EXPECT_NE(error.find("2047 MB"), std::string::npos) << error;
    }
    for (const bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "from the file" : "read whole");
        CZTArchive::SetLazyOpenForTests(lazy);
        CZTDocument doc(prompter);
        ASSERT_TRUE(doc.Open(path));
        CZTFileRecord f = doc.Archive().GetFile(doc.Tree().FirstRootPage()->Ident(), "nullen.bin");
        const std::string* content = f.GetText();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->size(), size);
        EXPECT_TRUE(VerifyHistory(doc.Archive().Core().history).ok());
    }
    CZTArchive::SetLazyOpenForTests(true);
}

} // namespace
