// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of formats: every built-in export and import is there with
// its facts, a registered format is found and run with its options checked,
// and an export that needs every page has a server document fetch them all
// before it starts.
#include "exchange/formats.h"

#include "core/document.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <set>

using namespace zt;

namespace {

// One expected registry row: the direction and id to look up, the target kind, and one pattern and
// one option that must be among the entry's lists; an empty string skips that check.
struct Expected {
    FormatDirection direction;
    const char* id;
    FormatTarget target;
    const char* pattern; // one of its patterns, or empty
    const char* option;  // one of its options, or empty
    bool needsAllPages;
};

TEST(Formats, EveryBuiltinFormatIsRegisteredWithItsFacts) {
    using D = FormatDirection;
    using T = FormatTarget;
    // In this table every export needs every page and no import does, and the registry must agree
    // row by row.
    const Expected kExpected[] = {
        {D::Export, "dir", T::Folder, "", "--content", true},
        {D::Export, "zip", T::File, "*.zip", "--format", true},
        {D::Export, "zt-dir", T::Folder, "", "", true},
        {D::Export, "html", T::Folder, "", "--flat", true},
        {D::Export, "text", T::File, "*.rtf", "--titles", true},
        {D::Export, "csv", T::File, "*.csv", "", true},
        {D::Export, "markdown", T::Folder, "", "--front-matter", true},
        {D::Import, "dir", T::Folder, "", "--as", false},
        {D::Import, "zip", T::Files, "*.zip", "", false},
        {D::Import, "ztd", T::Files, "*.ztd", "", false},
        {D::Import, "text", T::Files, "*.txt", "--binary", false},
    };
    FormatRegistry& r = FormatRegistry::Global();
    for (const auto& e : kExpected) {
        SCOPED_TRACE(e.id);
        const FormatEntry* f = r.Find(e.direction, e.id);
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->name.empty());
        EXPECT_FALSE(f->valueName.empty());
        EXPECT_TRUE(f->run);
        EXPECT_EQ(f->target, e.target);
        EXPECT_EQ(f->needsAllPages, e.needsAllPages);
        if (*e.pattern) {
            EXPECT_NE(std::find(f->patterns.begin(), f->patterns.end(), e.pattern), f->patterns.end());
        }
        if (*e.option) {
            EXPECT_NE(f->Option(e.option), nullptr);
        }
        for (const auto& o : f->options) {
            // rfind at position 0 finds "--" only as a prefix, so every option name must start
            // with it.
            EXPECT_EQ(o.name.rfind("--", 0), 0u) << o.name;
            EXPECT_FALSE(o.help.empty()) << o.name;
        }
    }
    // Names are unique within a direction.
    for (auto d : {D::Export, D::Import}) {
        // The same id may appear in both directions, as dir and text do; insert's second member is
        // false only for a repeat within one list.
        std::set<std::string> ids;
        for (const FormatEntry* f : r.List(d)) EXPECT_TRUE(ids.insert(f->id).second) << f->id;
    }
}

// A server document's pages, fetched only when asked for.
class CountingSource : public CZTContentSource {
public:
    int bulk = 0;
    // A single fetch is sent through FetchNodes as a one-element set, so bulk counts every fetch,
    // single or bulk.
    bool FetchNode(CZTDocCore& core, int32_t ident, std::string& error) override {
        std::set<int32_t> one{ident};
        return FetchNodes(core, one, error);
    }
    // Stores a page record for each requested ident and leaves the set empty, counting one call
    // however many idents the set held.
    bool FetchNodes(CZTDocCore& core, std::set<int32_t>& idents, std::string&) override {
        ++bulk;
        for (int32_t i : idents) {
            CZTPageRecord r = CZTPageRecord::New("u");
            r.SetText("Text", "u");
            core.PutPage(i, std::move(r));
        }
        idents.clear();
        return true;
    }
    int32_t PendingFileCount(int32_t) const override { return 0; }
};

TEST(Formats, ARegisteredFormatRunsWithItsOptionsCheckedAndEveryPageFetchedWhenItNeedsThem) {
    // A fresh registry keeps the probe apart from the global built-in formats, so the list sizes
    // below count only what this test registers.
    FormatRegistry registry;
    int runs = 0;
    std::string seenText;
    FormatEntry probe;
    probe.id = "probe";
    probe.name = "Probe";
    probe.valueName = "ZIEL";
    probe.scopes = {ExportWhat::Document};
    probe.options = {{"--mode", "a|b", "Art", {"a", "b"}}};
    // Counts its runs and records whether any page was still pending on the content source at the
    // moment the run started.
    probe.run = [&](FormatJob& job) -> Result<FormatReport> {
        ++runs;
        // Whether the page is still on the server when the format starts.
        seenText = job.doc.Archive().Core().AnyPending() ? "fehlt" : "da";
        FormatReport report;
        report.written = job.paths[0];
        return report;
    };
    ASSERT_TRUE(registry.Register(probe));
    // The same id cannot be registered twice, and an empty id is refused.
    EXPECT_FALSE(registry.Register(probe)); // the id is taken
    FormatEntry nameless = probe;
    nameless.id.clear();
    EXPECT_FALSE(registry.Register(nameless));
    ASSERT_EQ(registry.List(FormatDirection::Export).size(), 1u);
    EXPECT_EQ(registry.List(FormatDirection::Import).size(), 0u);
    const FormatEntry* f = registry.Find(FormatDirection::Export, "probe");
    ASSERT_NE(f, nullptr);

    test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    CZTPageNode* a = doc.AddPage(nullptr, "A");
    CountingSource source;
    // Page a is assigned to the counting source, so the document reports a pending page until a
    // fetch stores it.
    doc.Archive().Core().SetContentSource(&source, {a->Ident()});

    // Only the first case is valid. "c" is not among the declared choices, Subtree is not in the
    // probe's scopes, and zero or two paths do not match the one target. Each of those must fail
    // with the usage error before the run function is called.
    struct Case {
        ExportWhat what;
        const char* mode;
        size_t targets;
        bool ok;
    } kCases[] = {
        {ExportWhat::Document, "a", 1, true},  {ExportWhat::Document, "c", 1, false},
        {ExportWhat::Subtree, "a", 1, false},  {ExportWhat::Document, "b", 0, false},
        {ExportWhat::Document, "b", 2, false},
    };
    for (const auto& c : kCases) {
        FormatJob job(doc, prompter);
        job.what = c.what;
        job.page = c.what == ExportWhat::Document ? nullptr : a;
        job.options.Set("--mode", c.mode);
        // An option the probe never declares is set in every case, including the valid one, so an
        // unknown option does not make a run fail.
        job.options.Set("--other-formats-option");
        job.paths.assign(c.targets, "/tmp/x");
        auto r = RunFormat(*f, job);
        EXPECT_EQ(r.ok(), c.ok) << c.mode << c.targets;
        if (!r) {
            EXPECT_EQ(r.error().code, kFormatUsageError);
        }
    }
    // Only the valid case reached the run function.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(source.bulk, 0); // the probe does not need every page
    // The usage failures leave no message in the prompter.
    EXPECT_TRUE(prompter.messages.empty());

    registry.Unregister(FormatDirection::Export, "probe");
    // The probe is registered again, now needing every page. Before it runs, the source must be
    // asked once for all pending pages, so the run sees nothing pending and records "da".
    probe.needsAllPages = true;
    ASSERT_TRUE(registry.Register(probe));
    FormatJob job(doc, prompter);
    job.paths = {"/tmp/x"};
    ASSERT_TRUE(RunFormat(*registry.Find(FormatDirection::Export, "probe"), job));
    EXPECT_EQ(source.bulk, 1);
    EXPECT_EQ(seenText, "da");
}

TEST(Formats, AFailureIsToldOnceWhenMessagesAreOn) {
    FormatRegistry registry;
    FormatEntry failing;
    failing.id = "failing";
    failing.run = [](FormatJob&) -> Result<FormatReport> {
        return Fail(MsgId{MsgDomain::Exchange, 1}, "Geht nicht.", "broken");
    };
    ASSERT_TRUE(registry.Register(failing));
    test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    // With showMessages on, the failure reaches the prompter exactly once, and with it off not at
    // all; the returned error carries the text either way.
    for (bool show : {true, false}) {
        prompter.messages.clear();
        FormatJob job(doc, prompter);
        job.paths = {"/tmp/x"};
        job.showMessages = show;
        auto r = RunFormat(*registry.Find(FormatDirection::Export, "failing"), job);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "Geht nicht.");
        EXPECT_EQ(prompter.messages.size(), show ? 1u : 0u);
    }
}

} // namespace
