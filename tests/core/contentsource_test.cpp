// SPDX-License-Identifier: GPL-3.0-or-later
// Pages whose content is kept elsewhere: a pending node is fetched from the
// core's content source the first time it is read, a node that cannot be had
// reads as not there and refuses changes, and whatever writes every page
// fetches first and writes nothing without it.
#include "core/document.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

using namespace zt;

namespace {

class CFakeSource : public CZTContentSource {
public:
    std::map<int32_t, std::string> texts;
    std::set<int32_t> failing;
    int single = 0, bulk = 0;

    bool FetchNode(CZTDocCore& core, int32_t ident, std::string& error) override {
        ++single;
        return Store(core, ident, error);
    }
    bool FetchNodes(CZTDocCore& core, std::set<int32_t>& idents, std::string& error) override {
        ++bulk;
        bool ok = true;
        for (auto i = idents.begin(); i != idents.end();) {
            if (Store(core, *i, error)) {
                i = idents.erase(i);
            } else {
                ok = false;
                ++i;
            }
        }
        return ok;
    }
    int32_t PendingFileCount(int32_t) const override { return 2; }

private:
    bool Store(CZTDocCore& core, int32_t ident, std::string& error) {
        if (failing.count(ident)) {
            error = "server gone";
            return false;
        }
        CZTPageRecord r = CZTPageRecord::New("u");
        r.SetText(texts[ident], "u");
        return core.PutPage(ident, std::move(r));
    }
};

struct Fixture {
    test::ScriptedPrompter prompter;
    CZTDocument doc{prompter};
    CFakeSource source;
    CZTPageNode* a = nullptr;
    CZTPageNode* b = nullptr;
    Fixture() {
        a = doc.AddPage(nullptr, "A");
        b = doc.AddPage(nullptr, "B");
        source.texts = {{a->Ident(), "Text A"}, {b->Ident(), "Text B"}};
        doc.Archive().Core().SetContentSource(&source, {a->Ident(), b->Ident()});
    }
    CZTDocCore& Core() { return doc.Archive().Core(); }
};

} // namespace

TEST(ContentSource, APendingPageIsFetchedOnceWhenRead) {
    Fixture f;
    // Counting files and reading properties fetch nothing.
    EXPECT_EQ(f.doc.Archive().FileCount(f.a->Ident()), 2);
    std::string_view data;
    EXPECT_FALSE(f.doc.Archive().GetExtItem(f.a->Ident(), 1, data));
    EXPECT_EQ(f.source.single, 0);
    EXPECT_EQ(f.doc.PageText(f.a), "Text A");
    EXPECT_EQ(f.doc.PageText(f.a), "Text A");
    EXPECT_EQ(f.source.single, 1);
    EXPECT_FALSE(f.Core().Pending(f.a->Ident()));
    EXPECT_TRUE(f.Core().Pending(f.b->Ident()));
    EXPECT_EQ(f.doc.Archive().FileCount(f.a->Ident()), 0);
    // Deleting a page that never arrived fetches nothing.
    f.doc.DeletePage(f.b, false);
    EXPECT_FALSE(f.Core().AnyPending());
    EXPECT_EQ(f.source.single, 1);
}

TEST(ContentSource, AFailedPageRefusesChangesUntilFetchedAgain) {
    Fixture f;
    f.source.failing = {f.a->Ident()};
    EXPECT_FALSE(f.doc.Archive().GetPage(f.a->Ident()).valid);
    ASSERT_TRUE(f.Core().FetchFailure(f.a->Ident()));
    EXPECT_EQ(*f.Core().FetchFailure(f.a->Ident()), "server gone");
    EXPECT_FALSE(f.doc.SetPageText(f.a, "leer"));
    EXPECT_EQ(f.doc.AttachFile(f.a, CZTFileRecord::New("x.txt", "u")), 0);
    EXPECT_FALSE(f.doc.Archive().SetExtItem(f.a->Ident(), 1, "p"));
    // Read again: not asked for on every read.
    f.doc.PageText(f.a);
    EXPECT_EQ(f.source.single, 1);
    // Fetching everything tries again; once the source answers, all is here.
    EXPECT_FALSE(f.Core().EnsureAllContent());
    EXPECT_FALSE(f.Core().Pending(f.b->Ident())); // what arrived is kept
    f.source.failing.clear();
    EXPECT_TRUE(f.Core().EnsureAllContent());
    EXPECT_FALSE(f.Core().FetchFailure(f.a->Ident()));
    EXPECT_TRUE(f.doc.SetPageText(f.a, "neu"));
}

TEST(ContentSource, SavesAndCopiesFetchFirstAndWriteNothingWithoutIt) {
    test::TempDir dir;
    {
        Fixture f;
        ASSERT_TRUE(f.doc.Save(dir / "all.ztd"));
        EXPECT_EQ(f.source.bulk, 1);
        CZTDocument back(f.prompter);
        ASSERT_TRUE(back.Open(dir / "all.ztd"));
        EXPECT_EQ(back.PageText(back.Tree().FirstRootPage()), "Text A");
    }
    {
        Fixture f;
        f.source.failing = {f.b->Ident()};
        EXPECT_FALSE(f.doc.Save(dir / "failed.ztd"));
        EXPECT_FALSE(f.doc.SaveCopy(dir / "copy.ztd"));
        EXPECT_FALSE(std::filesystem::exists(dir / "failed.ztd"));
        EXPECT_FALSE(std::filesystem::exists(dir / "copy.ztd"));
    }
    {
        // The source gone (the server document let go): what did not arrive
        // stays not there, and no save writes it empty.
        Fixture f;
        EXPECT_EQ(f.doc.PageText(f.a), "Text A");
        f.Core().DropContentSource();
        EXPECT_FALSE(f.doc.Archive().GetPage(f.b->Ident()).valid);
        EXPECT_FALSE(f.doc.SetPageText(f.b, "leer"));
        EXPECT_FALSE(f.doc.Save(dir / "dropped.ztd"));
        EXPECT_FALSE(std::filesystem::exists(dir / "dropped.ztd"));
        EXPECT_FALSE(f.prompter.messages.empty());
    }
}

namespace {

// A source whose pages arrive with their files listed but not fetched; the
// files' content comes with FetchFiles (or with FetchNodes).
class CFileSource : public CZTContentSource {
public:
    std::map<std::string, std::string> contents; // file name to content
    bool fail = false;
    int single = 0, files = 0, bulk = 0;
    std::vector<std::vector<std::string>> asked;

    bool FetchNode(CZTDocCore& core, int32_t ident, std::string& error) override {
        ++single;
        CZTPageRecord r = CZTPageRecord::New("u");
        r.SetText("Seite", "u");
        if (!core.PutPage(ident, std::move(r))) return false;
        for (const auto& [name, content] : contents) {
            CZTFileData listed;
            listed.name = name;
            listed.uncompressedLength = int32_t(content.size());
            listed.mtime = listed.ctime = 1000;
            if (!core.AddPendingFile(ident, listed)) return false;
        }
        return true;
    }
    bool FetchFiles(CZTDocCore& core, int32_t ident, const std::vector<std::string>& names,
                    std::string& error) override {
        ++files;
        asked.push_back(names);
        if (fail) {
            error = "server gone";
            return false;
        }
        for (const auto& n : names) {
            CZTFileRecord f = CZTFileRecord::New(n, "u");
            f.SetContent(contents[n], "u");
            if (core.PutFile(ident, f) == 0) return false;
        }
        return true;
    }
    bool FetchNodes(CZTDocCore& core, std::set<int32_t>& idents, std::string& error) override {
        ++bulk;
        for (auto i = idents.begin(); i != idents.end();) {
            std::vector<std::string> names;
            for (const auto& [name, content] : contents)
                if (core.FilePending(*i, name)) names.push_back(name);
            if (!names.empty() && FetchFiles(core, *i, names, error))
                i = idents.erase(i);
            else
                ++i;
        }
        return idents.empty();
    }
    int32_t PendingFileCount(int32_t) const override { return int32_t(contents.size()); }
};

} // namespace

// A page's files are listed with it (name, size) and their content comes when
// it is first needed: one file read alone, several in one go, all of them
// before a save; a replaced or deleted file is no longer asked for, and
// without the source a save writes nothing rather than empty files.
TEST(ContentSource, FilesComeWhenTheirContentIsNeeded) {
    test::TempDir dir;
    test::ScriptedPrompter prompter;
    auto make = [&](CZTDocument& doc, CFileSource& source) {
        CZTPageNode* p = doc.AddPage(nullptr, "A");
        source.contents = {{"a.txt", "Inhalt A"}, {"b.txt", "Inhalt B"}, {"c.txt", "Inhalt C"}};
        doc.Archive().Core().SetContentSource(&source, {p->Ident()});
        return p->Ident();
    };
    {
        CZTDocument doc(prompter);
        CFileSource source;
        const int32_t page = make(doc, source);
        CZTDocCore& core = doc.Archive().Core();
        // The page is read: its files are listed, none is fetched.
        ASSERT_TRUE(doc.Archive().GetPage(page).valid);
        EXPECT_EQ(core.FileCount(page), 3);
        EXPECT_EQ(core.Node(page)->files[0].uncompressedLength, 8);
        EXPECT_TRUE(core.FilePending(page, "a.txt"));
        EXPECT_TRUE(core.AnyPending());
        EXPECT_EQ(source.files, 0);
        // One file read: only that one comes.
        CZTFileRecord a = core.GetFile(page, "a.txt");
        ASSERT_TRUE(a.valid && a.GetText());
        EXPECT_EQ(*a.GetText(), "Inhalt A");
        EXPECT_EQ(source.asked, (std::vector<std::vector<std::string>>{{"a.txt"}}));
        EXPECT_FALSE(core.FilePending(page, "a.txt"));
        EXPECT_TRUE(core.GetFile(page, "a.txt").valid);
        EXPECT_EQ(source.files, 1);
        // Several wanted at once: one call for those still missing.
        EXPECT_TRUE(core.EnsureFiles(page, {"a.txt", "b.txt"}));
        EXPECT_EQ(source.asked.back(), std::vector<std::string>{"b.txt"});
        EXPECT_EQ(source.files, 2);
        // A file replaced or deleted is not fetched any more.
        CZTFileRecord mine = CZTFileRecord::New("c.txt", "u");
        mine.SetContent("eigener Inhalt", "u");
        EXPECT_EQ(core.PutFile(page, mine), -1);
        EXPECT_FALSE(core.AnyPending());
        EXPECT_EQ(*core.GetFile(page, "c.txt").GetText(), "eigener Inhalt");
        EXPECT_EQ(source.files, 2);
    }
    {
        // A save fetches every file still missing first.
        CZTDocument doc(prompter);
        CFileSource source;
        const int32_t page = make(doc, source);
        ASSERT_TRUE(doc.Archive().GetPage(page).valid);
        ASSERT_TRUE(doc.Save(dir / "all.ztd"));
        EXPECT_EQ(source.bulk, 1);
        CZTDocument back(prompter);
        ASSERT_TRUE(back.Open(dir / "all.ztd"));
        const int32_t p = back.Tree().FirstRootPage()->Ident();
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) {
            CZTFileRecord r = back.Archive().GetFile(p, n);
            ASSERT_TRUE(r.valid && r.GetText()) << n;
            EXPECT_EQ(*r.GetText(), source.contents[n]);
        }
    }
    {
        // A file that cannot be had reads as not there and is asked for
        // again next time; without the source nothing is written.
        CZTDocument doc(prompter);
        CFileSource source;
        const int32_t page = make(doc, source);
        CZTDocCore& core = doc.Archive().Core();
        ASSERT_TRUE(doc.Archive().GetPage(page).valid);
        source.fail = true;
        EXPECT_FALSE(core.GetFile(page, "b.txt").valid);
        EXPECT_FALSE(core.EnsureFiles(page));
        EXPECT_TRUE(core.FilePending(page, "b.txt"));
        EXPECT_TRUE(core.DeleteFile(page, "a.txt"));
        EXPECT_FALSE(core.FilePending(page, "a.txt"));
        core.DropContentSource();
        EXPECT_FALSE(doc.Save(dir / "dropped.ztd"));
        EXPECT_FALSE(std::filesystem::exists(dir / "dropped.ztd"));
    }
}
