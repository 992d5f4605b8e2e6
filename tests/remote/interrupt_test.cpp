// SPDX-License-Identifier: GPL-3.0-or-later
// Saves to the server interrupted at random moments: the client killed
// (a forked child doing the save) or the server killed under it, on SQLite
// and PostgreSQL, for a whole-document put and for a program save of an
// edited local copy. Every outcome must be sound: the old state, the new
// state, or the old one with parts of the new where nothing the old state
// had is missing (every page text and every file still there, old or new).
// The next save completes it.
#include "fixture.h"

#include "core/document.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

using namespace zt;
using namespace zt::remote;
using namespace zt::test;

namespace {

struct PageState {
    std::string text;
    std::map<std::string, std::string> files;
    bool operator==(const PageState&) const = default;
};
using DocState = std::map<std::string, PageState>; // by page path

void PrintTo(const PageState& p, std::ostream* os) {
    *os << "{" << p.text;
    for (const auto& [name, content] : p.files) *os << ", " << name << " (" << content.size() << " bytes)";
    *os << "}";
}

std::string Noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    return s;
}

const std::string kBig = Noise(300000, 7);
const std::string kNewBig = Noise(120000, 9);

DocState Version1() {
    return {{"/Eins", {"Eins v1", {{"big.bin", kBig}}}},
            {"/Zwei", {"Zwei v1", {{"a.txt", "A v1"}}}},
            {"/Alt", {"Alt v1", {{"alt.txt", "alt"}}}}};
}

DocState Version2() {
    return {{"/Eins", {"Eins v2", {{"big.bin", kBig}, {"b.txt", "B v2"}}}},
            {"/Zwei", {"Zwei v2", {}}},
            {"/Neu", {"Neu v2", {{"c.bin", kNewBig}}}}};
}

void Build(CZTDocument& local, const DocState& state) {
    local.New();
    for (const auto& [path, page] : state) {
        CZTPageNode* n = local.AddPage(nullptr, path.substr(1));
        local.SetPageText(n, page.text);
        for (const auto& [name, content] : page.files) local.AttachFile(n, FileWith(name, content));
    }
}

// A sound state between `from` and `to`: everything `from` had is there,
// with its old or its new content, and nothing else is foreign.
bool Sound(const DocState& got, const DocState& from, const DocState& to, std::string& why) {
    if (got == to) return true;
    auto allowed = [&](const std::string& path, const std::string* name, const std::string& value) {
        for (const DocState* s : {&from, &to}) {
            auto p = s->find(path);
            if (p == s->end()) continue;
            if (!name && p->second.text == value) return true;
            if (name) {
                auto f = p->second.files.find(*name);
                if (f != p->second.files.end() && f->second == value) return true;
            }
        }
        return false;
    };
    for (const auto& [path, page] : from) {
        auto g = got.find(path);
        if (g == got.end()) return why = "page " + path + " lost", false;
        for (const auto& [name, content] : page.files)
            if (!g->second.files.count(name)) return why = "file " + path + "/" + name + " lost", false;
    }
    for (const auto& [path, page] : got) {
        if (!allowed(path, nullptr, page.text)) return why = "foreign text on " + path, false;
        for (const auto& [name, content] : page.files)
            if (!allowed(path, &name, content)) return why = "foreign file " + path + "/" + name, false;
    }
    return true;
}

class InterruptedSave : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {
  protected:
    void SetUp() override {
        engine_ = std::get<0>(GetParam());
        kind_ = std::get<1>(GetParam());
        if (engine_ == "postgresql") {
            if (CPgCluster::BinDir().empty()) GTEST_SKIP() << "PostgreSQL (initdb) is not installed";
            pg_ = std::make_unique<CPgCluster>();
            ASSERT_TRUE(pg_->Ok()) << pg_->Error();
            db_ = pg_->NewDatabase();
        } else {
            db_ = dir_ / "zt.db";
        }
        server_ = std::make_unique<CServerProcess>(db_, dir_.path());
        ASSERT_TRUE(server_->AddUser("alice", "alice-pw", 2));
        ASSERT_TRUE(server_->Start({"--lease", "30"})) << server_->LogText();
        port_ = server_->Port();
        auto link = Link();
        ASSERT_TRUE(link->CreateDocument("Doc"));
        srv::GetContentAnswer list;
        ASSERT_TRUE(link->LoadContentList(list));
        ident_ = list.docs.at(0).ident;
        ASSERT_TRUE(Put(Version1()));
        ASSERT_EQ(Read(), Version1());
    }
    void TearDown() override {
        server_.reset();
        pg_.reset();
    }

    std::string Messages() const {
        std::string all;
        for (const auto& m : prompter_.messages) all += m + "\n";
        return all;
    }

    std::unique_ptr<CServerLink> Link() {
        Connection c;
        c.user = "alice";
        c.password = "alice-pw";
        c.hostPort = "127.0.0.1:" + std::to_string(port_);
        c.scriptPath = std::string(srv::kDefaultScriptPath);
        return std::make_unique<CServerLink>(prompter_, c);
    }

    // Moves the server's clock past every lease, so that a killed writer's
    // lock has lapsed.
    void LapseLocks() {
        clock_ += 40;
        server_->SetClockOffset(clock_);
    }

    bool Put(const DocState& state) {
        // A killed client's last request may still be at work in the server
        // and take the lock after the clock was moved: then move it again.
        for (int attempt = 0; attempt < 20; ++attempt) {
            auto link = Link();
            CRemoteDocument doc(*link);
            CZTDocument local(prompter_);
            Build(local, state);
            if (!doc.Open("Doc", ident_, true)) return false;
            if (!doc.Writable()) {
                doc.Close();
                LapseLocks();
                continue;
            }
            bool ok = doc.ReplaceWith(local) && doc.Save();
            doc.Close();
            return ok;
        }
        return false;
    }

    // The program's way: a local copy, edited into Version2, taken back.
    bool Edit(CRemoteDocument& doc) {
        CZTDocument local(prompter_);
        std::map<int32_t, int> positions;
        if (!doc.CopyToLocal(local, &positions)) return false;
        CZTPageNode* eins = nullptr;
        CZTPageNode* zwei = nullptr;
        CZTPageNode* alt = nullptr;
        CZTPageNode* first = local.Tree().FirstRootPage();
        if (!first) return false;
        for (CZTPageNode* n : first->Siblings()) {
            if (n->Title() == "Eins") eins = n;
            if (n->Title() == "Zwei") zwei = n;
            if (n->Title() == "Alt") alt = n;
        }
        if (!eins || !zwei || !alt) return false;
        local.SetPageText(eins, "Eins v2");
        local.AttachFile(eins, FileWith("b.txt", "B v2"));
        local.SetPageText(zwei, "Zwei v2");
        local.DetachFile(zwei, "a.txt");
        local.DeletePage(alt, true);
        CZTPageNode* neu = local.AddPage(nullptr, "Neu");
        local.SetPageText(neu, "Neu v2");
        local.AttachFile(neu, FileWith("c.bin", kNewBig));
        return doc.MergeLocal(local, positions);
    }

    // Opens doc for writing and prepares the change to Version2.
    bool Prepare(CRemoteDocument& doc) {
        if (!doc.Open("Doc", ident_, true) || !doc.Writable()) return false;
        if (kind_ == "put") {
            CZTDocument local(prompter_);
            Build(local, Version2());
            return doc.ReplaceWith(local);
        }
        return Edit(doc);
    }

    DocState Read() {
        auto link = Link();
        CRemoteDocument doc(*link);
        DocState s;
        if (!doc.Open("Doc", ident_, false)) return {{"?", {"not readable", {}}}};
        for (int p = 1; p <= doc.PageCount(); ++p) {
            PageState page;
            page.text = TextOf(doc.GetPage(p));
            for (const auto& name : doc.FileNames(p)) {
                CZTFileRecord f = doc.GetFile(p, name);
                const std::string* t = f.GetText();
                page.files[name] = t ? *t : "?";
            }
            s[doc.Entry(p).path] = page;
        }
        doc.Close();
        return s;
    }

    std::string engine_, kind_;
    TempDir dir_;
    std::unique_ptr<CPgCluster> pg_;
    std::string db_, ident_;
    std::unique_ptr<CServerProcess> server_;
    int port_ = 0;
    long clock_ = 0;
    ScriptedPrompter prompter_;
};

TEST_P(InterruptedSave, EveryOutcomeIsSoundAndTheNextSaveCompletesIt) {
    int trials = 50;
    if (const char* n = std::getenv("ZT_KILL_TRIALS")) trials = std::max(2, std::atoi(n));
    // How long a save takes here, to spread the kills over all of it.
    auto t0 = std::chrono::steady_clock::now();
    {
        auto link = Link();
        CRemoteDocument doc(*link);
        ASSERT_TRUE(Prepare(doc));
        ASSERT_TRUE(doc.Save());
        doc.Close();
    }
    double span = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(Read(), Version2());
    ASSERT_TRUE(Put(Version1()));
    std::mt19937 rng(12345);
    std::map<std::string, int> outcomes;
    int reported = 0, serverKills = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        prompter_.messages.clear();
        int delay = int(std::uniform_real_distribution<double>(0, span * 1.2)(rng));
        bool killServer = trial % 2 == 1;
        bool resumed = false;
        if (!killServer) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto link = Link();
                CRemoteDocument doc(*link);
                bool ok = Prepare(doc) && doc.Save();
                _exit(ok ? 0 : 1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            LapseLocks();
        } else {
            ++serverKills;
            auto link = Link();
            CRemoteDocument doc(*link);
            ASSERT_TRUE(Prepare(doc));
            std::thread killer([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                kill(server_->Pid(), SIGKILL);
            });
            bool ok = doc.Save();
            killer.join();
            server_->Stop();
            ASSERT_TRUE(server_->Start({"--lease", "30", "--listen", "127.0.0.1:" + std::to_string(port_)}))
                << server_->LogText();
            if (!ok && doc.SaveIncomplete()) ++reported;
            // The same session goes on: its next save completes the change.
            DocState got = Read();
            std::string why;
            EXPECT_TRUE(Sound(got, Version1(), Version2(), why)) << why;
            if (!ok) {
                resumed = doc.Save();
                if (!resumed) {
                    // The lock may have gone with a request the kill cut.
                    doc.Close();
                    LapseLocks();
                }
            }
            doc.Close();
        }
        DocState got = Read();
        std::string why;
        bool sound = Sound(got, Version1(), Version2(), why);
        EXPECT_TRUE(sound) << why;
        outcomes[got == Version1() ? "old" : got == Version2() ? "new" : "partial"]++;
        // The next put completes what was cut off (the program's edits died
        // with a killed program; its own next save was tried above).
        if (got != Version2()) EXPECT_TRUE(Put(Version2())) << Messages();
        EXPECT_EQ(Read(), Version2());
        ASSERT_TRUE(Put(Version1())) << Messages();
        if (HasFailure()) break;
    }
    std::printf("%s %s: %d trials (%d with the server killed, %d incomplete saves reported): old %d, new %d, "
                "partial %d\n",
                engine_.c_str(), kind_.c_str(), trials, serverKills, reported, outcomes["old"], outcomes["new"],
                outcomes["partial"]);
}

INSTANTIATE_TEST_SUITE_P(Saves, InterruptedSave,
                         ::testing::Combine(::testing::Values("sqlite", "postgresql"), ::testing::Values("put", "edit")),
                         [](const auto& info) { return std::get<0>(info.param) + "_" + std::get<1>(info.param); });

} // namespace
