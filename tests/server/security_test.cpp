// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile and broken requests against the real server on both engines: each
// is refused with its errno (or HTTP status) and changes nothing. The
// payload is a save that would change the document if it were taken.
#include "harness.h"

#include "base/xml.h"
#include "security/protocol.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zt;
using namespace zt::srv;
using namespace zt::test;

namespace {

// The errno of the refusal, unsealed or sealed in whatever answer element
// the server chose (a request it could not read has no kind of its own).
int ErrnoOf(const OpenedAnswer& o, Kind) {
    // A refusal the server sent before sealing carries its errno in the envelope. An answer that
    // could not be opened gives -1, which matches no expected errno.
    if (o.serverError) return o.errnum;
    if (!o.error.empty()) return -1;
    // The whole tree is searched (depth -1), whatever answer element holds the ERROR_MSG. The
    // first hit returns at once. A missing or unreadable errno attribute gives -2, and an answer
    // without ERROR_MSG gives 0, the value for an accepted request.
    for (const xml::Node* e : xml::FindElements(o.document.Root(), "ERROR_MSG", -1))
        return int(ParseInt(xml::AttributeOf(*e, "errno")).value_or(-2));
    return 0;
}

// Each run gets a fresh server and database on the engine named by the parameter. The database
// holds one document with one page, so every hostile request has something it could change.
class ServerSecurity : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            // Without initdb the PostgreSQL run is skipped, not failed. The cluster stays alive in
            // pg_ until TearDown.
            if (CPgCluster::BinDir().empty()) GTEST_SKIP() << "PostgreSQL (initdb) is not installed";
            pg_ = std::make_unique<CPgCluster>();
            ASSERT_TRUE(pg_->Ok()) << pg_->Error();
            db_ = pg_->NewDatabase();
        } else {
            // SQLite keeps its database file in the per-test temp directory.
            db_ = dir_ / "zt.db";
        }
        server_ = std::make_unique<CServerProcess>(db_, dir_.path());
        // Both users are level 2. bob is never given a right on Geheim, and the "no right on the
        // document" case depends on that.
        ASSERT_TRUE(server_->AddUser("alice", "alice-pw", 2));
        ASSERT_TRUE(server_->AddUser("bob", "bob-pw", 2));
        // The 65536-byte limit is what the oversized-body case crosses with its 100000-byte title,
        // so that case gets HTTP 413 instead of an errno.
        ASSERT_TRUE(server_->Start({"--max-request", "65536"})) << server_->LogText();
        CClient alice = Client("alice");
        AdminRequest add;
        add.command = AdminCommand::DocAdd;
        add.docName = "Geheim";
        AdminAnswer a;
        ASSERT_TRUE(ReadAdminAnswer(alice.Send(add).document, add, a).ok());
        // Every later request names the document by this server-assigned ident together with its
        // name.
        ident_ = a.docIdent;
        // One page, saved by alice; the lock is released again.
        GetDocRequest open{true, ident_, "Geheim", 0};
        GetDocAnswer opened;
        ASSERT_TRUE(ReadGetDocAnswer(alice.Send(open).document, open, opened).ok());
        SaveDocAnswer saved;
        // page_ is still empty here, so the node is given a 32-character temporary ident. The
        // server then creates the page and reports its real ident in identn.
        auto first = SaveOf(opened.header, "erste Fassung");
        first.nodes[0].ident = "0123456789ABCDEF0123456789ABCDEF";
        first.nodes[0].identIsTemp = true;
        ASSERT_TRUE(ReadSaveDocAnswer(alice.Send(first).document, first, saved).ok());
        header_ = saved.header;
        // Later SaveOf calls use the real ident and so change this page instead of adding one.
        page_ = saved.identn.at(0).val;
        // hold=false releases the lock. Every case therefore starts from an unlocked document, and
        // the replayed save at the end is accepted without anyone opening the document for
        // writing.
        alice.Send(AliveRequest{false, "Geheim", ident_, header_.docTime});
    }
    void TearDown() override {
        // The server is stopped before the PostgreSQL cluster holding its database goes away.
        server_.reset();
        pg_.reset();
    }

    CClient Client(const std::string& user, const std::string& password = "") const {
        // An empty password falls back to the "<user>-pw" convention used in SetUp, so an empty
        // password cannot be tested through this helper.
        return CClient(server_->Port(), user, password.empty() ? user + "-pw" : password);
    }

    SaveDocRequest SaveOf(const DocHeader& h, const std::string& text) const {
        // The header times come from h, so the save claims to be based on the copy h describes.
        // The node's length is the uncompressed size, and its content is compressed.
        SaveDocRequest s{"Geheim", ident_, "alice", h.ctime, h.mtime, h.docTime, "Geheim", {}};
        SaveNode n;
        n.ident = page_;
        n.title = "P";
        n.hasContent = true;
        n.length = int64_t(text.size());
        n.content = Compressed(text);
        n.filesLoaded = true;
        s.nodes = {n};
        return s;
    }

    // What the document holds now: its time and its page text.
    std::string Snapshot() {
        // A fresh session opened read-only, so taking a snapshot neither needs nor takes the lock.
        CClient alice = Client("alice");
        GetDocRequest open{false, ident_, "Geheim", 0};
        GetDocAnswer doc;
        if (!ReadGetDocAnswer(alice.Send(open).document, open, doc).ok()) return "unreadable";
        // The result has the form docTime/pageCount/title=content for each page. A change of time,
        // page count, title or body changes the string, and a failed read gives "unreadable".
        std::string s = std::to_string(doc.header.docTime) + "/" + std::to_string(doc.nodes.size());
        for (const auto& n : doc.nodes) {
            // pageTime 0 asks for the page content, whatever copy the client has.
            GetPageRequest r{"Geheim", doc.header.docTime, ident_, n.ident, 0};
            GetPageAnswer p;
            // A page that cannot be read adds nothing to the string.
            if (ReadGetPageAnswer(alice.Send(r).document, r, p).ok()) s += "/" + n.title + "=" + p.page.content;
        }
        return s;
    }

    // dir_ is declared first, so it is destroyed last, after pg_ and server_, which use files in
    // it.
    TempDir dir_;
    std::unique_ptr<CPgCluster> pg_;
    std::string db_, ident_, page_;
    DocHeader header_;
    std::unique_ptr<CServerProcess> server_;
};

TEST_P(ServerSecurity, HostileRequestsAreRefusedAndChangeNothing) {
    CClient alice = Client("alice");
    // One unsealed save request text. Most cases alter it or its envelope, and its ZTTIME and
    // HAUTH stay as they were when it was built.
    const std::string text = alice.RequestText(SaveOf(header_, "geändert"));
    auto sealAs = [&](const std::string& t, const std::string& user, const std::string& password) {
        // The envelope always carries alice's session ident but may be sealed with any user and
        // password.
        return BuildEnvelope(t, alice.ident, user, password);
    };
    // The answer is opened with the reader's keys; bob's refusal is sealed for bob.
    auto open = [&](const HttpAnswer& a, const std::string& reader = "alice") {
        OpenedAnswer o;
        OpenAnswer(a.body, a.headers, reader, reader + "-pw", o);
        return o;
    };
    // Only the first match is replaced. When from does not occur, s comes back unchanged.
    auto replace = [](std::string s, const std::string& from, const std::string& to) {
        size_t at = s.find(from);
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    std::string deep;
    // 5000 unclosed <a> elements, inserted ahead of DOC_TITLE to test nesting depth.
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    struct Case {
        std::string what;
        // A nonzero status means only the HTTP status is checked; otherwise the answer must be
        // HTTP 200 carrying errnum.
        std::function<HttpAnswer()> send;
        int errnum;     // expected errno, or
        int status = 0; // an HTTP status instead
        std::string reader = "alice"; // whose keys open the answer
    };
    const std::vector<Case> cases = {
        {"no envelope (no authentication)", [&] { return alice.Post(text); }, kErrMalformed},
        {"without the protocol's headers", [&] { return alice.Post(sealAs(text, "alice", "alice-pw"), false); },
         kErrMalformed},
        {"wrong password", [&] { return alice.Post(sealAs(text, "alice", "falsch")); }, kErrAuth},
        {"unknown user", [&] { return alice.Post(sealAs(replace(text, "<USER>alice<", "<USER>mallory<"), "mallory",
                                                        "x")); },
         kErrAuth},
        {"no right on the document",
         [&] {
             CClient bob = Client("bob");
             // A correctly sealed save from bob's own session; it fails only because bob has no
             // right on the document.
             return bob.Post(BuildEnvelope(bob.RequestText(SaveOf(header_, "von bob")), bob.ident, "bob", "bob-pw"));
         },
         kErrNoRight, 0, "bob"},
        {"sealed with another user's keys", [&] { return alice.Post(sealAs(text, "alice", "bob-pw")); }, kErrAuth},
        {"another user's HAUTH inside",
         [&] {
             CClient bob = Client("bob");
             std::string other = bob.RequestText(SaveOf(header_, "x"));
             // 7 + 64 + 8 spans the <HAUTH> tag, a 64-character value and the </HAUTH> tag. The
             // envelope is then sealed correctly for alice, so only the inner authentication is
             // wrong.
             std::string hb = other.substr(other.find("<HAUTH>"), 7 + 64 + 8);
             std::string ha = text.substr(text.find("<HAUTH>"), 7 + 64 + 8);
             return alice.Post(sealAs(replace(text, ha, hb), "alice", "alice-pw"));
         },
         kErrAuth},
        {"a time far from now",
         [&] {
             // The new ZTTIME is one hour before now.
             std::string zt = "ZTTIME=\"" + std::to_string(std::time(nullptr) - 3600) + "\"";
             size_t at = text.find("ZTTIME=\"");
             // The old attribute runs from ZTTIME=" up to and including its closing quote. The
             // search starts 8 characters on, past the opening quote. For example, at=100 with the
             // closing quote at 119 gives a 20-character substring.
             std::string old = text.substr(at, text.find('"', at + 8) + 1 - at);
             return alice.Post(sealAs(replace(text, old, zt), "alice", "alice-pw"));
         },
         kErrAuth},
        {"nested without end", [&] { return alice.Post(sealAs(replace(text, "<DOC_TITLE>", deep + "<DOC_TITLE>"),
                                                              "alice", "alice-pw")); },
         kErrMalformed},
        {"an entity declaration",
         [&] {
             // An internal entity is declared before the root, and the title becomes a reference
             // to it. The whole request must be refused as malformed.
             std::string t = replace(text, "<XML_ZETTRIX", "<!DOCTYPE x [<!ENTITY e \"boom\">]>\n<XML_ZETTRIX");
             return alice.Post(sealAs(replace(t, "<DOC_TITLE>Geheim", "<DOC_TITLE>&e;"), "alice", "alice-pw"));
         },
         kErrMalformed},
        {"a huge stated length",
         [&] {
             size_t at = text.find("<PAGE_LENGTH>");
             // old covers the opening tag and the stated value, up to the closing tag. It is
             // replaced by 2^40 bytes, far more than the content holds.
             std::string old = text.substr(at, text.find("</PAGE_LENGTH>") - at);
             return alice.Post(sealAs(replace(text, old, "<PAGE_LENGTH>1099511627776"), "alice", "alice-pw"));
         },
         kErrMalformed},
        {"a truncated request text",
         [&] { return alice.Post(sealAs(text.substr(0, text.size() / 2), "alice", "alice-pw")); }, kErrMalformed},
        {"a truncated envelope",
         [&] {
             std::string env = sealAs(text, "alice", "alice-pw");
             // Cutting the last 40 characters leaves an envelope that cannot be read.
             return alice.Post(env.substr(0, env.size() - 40));
         },
         kErrMalformed},
        {"another request version",
         [&] { return alice.Post(sealAs(replace(text, "VERSION=\"2\"", "VERSION=\"3\""), "alice", "alice-pw")); },
         kErrMalformed},
        {"another envelope version",
         [&] { return alice.Post(replace(sealAs(text, "alice", "alice-pw"), "VERSION=\"2\"", "VERSION=\"1\"")); },
         kErrMalformed},
        {"an oversized body",
         [&] {
             // A 100000-byte title makes the body exceed the 65536-byte limit, so the expected
             // answer is HTTP 413.
             return alice.Post(sealAs(replace(text, "<DOC_TITLE>Geheim", "<DOC_TITLE>" + std::string(100000, 'y')),
                                      "alice", "alice-pw"));
         },
         0, 413},
    };
    // Taken once; every case must leave the document exactly as this string describes it.
    const std::string before = Snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpAnswer a = c.send();
        if (c.status) {
            EXPECT_EQ(a.status, c.status);
        } else {
            // Every non-status case must still reach the server and get a readable HTTP 200
            // answer.
            ASSERT_EQ(a.status, 200) << a.body;
            EXPECT_EQ(ErrnoOf(open(a, c.reader), Kind::SaveDoc), c.errnum) << a.body.substr(0, 400);
        }
        EXPECT_EQ(Snapshot(), before);
    }

    // Replayed: the same envelope (same ZTTIME and HAUTH) a second time.
    std::string env = sealAs(text, "alice", "alice-pw");
    // The first post is accepted and changes the document. This shows the payload is a real
    // change, so an unchanged snapshot after a case means a refusal.
    ASSERT_EQ(ErrnoOf(open(alice.Post(env)), Kind::SaveDoc), 0);
    const std::string after = Snapshot();
    EXPECT_NE(after, before);
    // The identical second envelope is refused, and the document stays as the first post left it.
    EXPECT_EQ(ErrnoOf(open(alice.Post(env)), Kind::SaveDoc), kErrAuth);
    EXPECT_EQ(Snapshot(), after);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerSecurity, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

} // namespace
