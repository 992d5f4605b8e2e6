// SPDX-License-Identifier: GPL-3.0-or-later
// zettrix-server driven over loopback with the program's own message
// builders, against SQLite and against a throw-away PostgreSQL cluster.
#include "harness.h"

#include "base/xml.h"
#include "security/protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

using namespace zt;
using namespace zt::srv;
using namespace zt::test;

namespace {

// The errno an answer carries: unsealed (envelope) or sealed (answer element);
// 0 for none, -1 when the answer could not be opened at all.
int ErrnoOf(const OpenedAnswer& o, Kind kind) {
    // If the server refused before sealing, its errno is in the envelope; -1 means the answer
    // could not be opened.
    if (o.serverError) return o.errnum;
    if (!o.error.empty()) return -1;
    // An ERROR_MSG counts only inside the answer element for kind, so an answer of another kind
    // gives 0. The first ERROR_MSG returns, and a missing or unreadable errno attribute gives -2.
    for (const xml::Node* a : xml::FindElements(o.document.Root(), AnswerElement(kind), -1))
        for (const xml::Node* e : xml::FindElements(*a, "ERROR_MSG", 0))
            return int(ParseInt(xml::AttributeOf(*e, "errno")).value_or(-2));
    return 0;
}

// True only for an answer that was sealed and then opened without error, as opposed to an unsealed
// refusal.
bool Sealed(const OpenedAnswer& o) { return o.sealed && o.error.empty(); }

class ServerTest : public ::testing::TestWithParam<std::string> {
  protected:
    // The users are added before the server starts, and each test then calls Start with its own
    // options. Level 2 lets alice create documents, while level 1 (bob, carol) is refused in
    // EveryErrno. root's level 4 manages every document, as RightsEdits checks.
    void SetUp() override {
        if (GetParam() == "postgresql") {
            if (CPgCluster::BinDir().empty()) GTEST_SKIP() << "PostgreSQL (initdb) is not installed";
            pg_ = std::make_unique<CPgCluster>();
            ASSERT_TRUE(pg_->Ok()) << pg_->Error();
            db_ = pg_->NewDatabase();
            // An empty name means no database was created in the cluster.
            ASSERT_FALSE(db_.empty());
        } else {
            db_ = dir_ / "zt.db";
        }
        server_ = std::make_unique<CServerProcess>(db_, dir_.path());
        ASSERT_TRUE(server_->AddUser("alice", "alice-pw", 2));
        ASSERT_TRUE(server_->AddUser("bob", "bob-pw", 1));
        ASSERT_TRUE(server_->AddUser("carol", "carol-pw", 1));
        ASSERT_TRUE(server_->AddUser("root", "root-pw", 4));
    }
    void TearDown() override {
        server_.reset();
        pg_.reset();
    }

    // The round-trip test relies on the --inline-files 1000 default. Its 10-byte file travels with
    // its page, while the 5000-byte noise file is fetched on its own.
    void Start(const std::vector<std::string>& extra = {"--inline-files", "1000"}) {
        ASSERT_TRUE(server_->Start(extra)) << server_->LogText();
    }

    // Each CClient is a separate session, so two clients of the same user compete for the lock.
    CClient Client(const std::string& user) const { return CClient(server_->Port(), user, user + "-pw"); }

    // Creates a document and returns its ident.
    std::string AddDoc(const CClient& c, const std::string& name) {
        // A failure is only recorded with EXPECT, so the test goes on and gets whatever ident the
        // failed read left. Callers that depend on it check it themselves.
        AdminRequest r;
        r.command = AdminCommand::DocAdd;
        r.docName = name;
        auto o = c.Send(r);
        AdminAnswer a;
        auto res = ReadAdminAnswer(o.document, r, a);
        EXPECT_TRUE(res.ok()) << res.text << o.error;
        return a.docIdent;
    }

    GetDocAnswer Open(const CClient& c, const std::string& name, const std::string& ident, bool write,
                      int64_t docTime = 0, int* errnum = nullptr) {
        // With write set, the answer's write flag tells whether the lock was granted; a refusal is
        // not an error. A nonzero docTime states the client's copy, and an unchanged document then
        // gives kErrUnchanged. With errnum given, success is not expected and the errno is stored
        // instead.
        GetDocRequest r{write, ident, name, docTime};
        auto o = c.Send(r);
        GetDocAnswer a;
        auto res = ReadGetDocAnswer(o.document, r, a);
        if (errnum) *errnum = ErrnoOf(o, Kind::GetDoc);
        else EXPECT_TRUE(res.ok()) << res.text << o.error;
        return a;
    }

    static SaveNode Page(std::string ident, bool temp, std::string title, std::string body) {
        SaveNode n;
        n.ident = std::move(ident);
        n.identIsTemp = temp;
        n.title = std::move(title);
        // An empty body sends no content, and the server keeps the stored body, as the second save
        // in the round-trip test shows for A.
        if (!body.empty()) {
            n.hasContent = true;
            // A fixed page time of 1000, which the round-trip test reads back.
            n.time = n.ctime = 1000;
            n.cuser = n.muser = "alice";
            n.length = int64_t(body.size());
            n.content = Compressed(body);
        }
        n.filesLoaded = true;
        return n;
    }

    SaveDocRequest Save(const DocHeader& h, std::vector<SaveNode> nodes) {
        // The nodes form the whole tree. A page left out is dropped, as C is in the round-trip
        // test. docTime must be the copy's time: an older copy is refused with kErrStale.
        SaveDocRequest r;
        r.docName = h.docName;
        r.docIdent = h.docIdent;
        r.docMuser = "alice";
        r.docCtime = h.ctime;
        r.docMtime = 2000;
        r.docTime = h.docTime;
        r.docTitle = "Title";
        r.nodes = std::move(nodes);
        return r;
    }

    static SetPageFileRequest Upload(const DocHeader& h, const std::string& node, std::string ident, bool temp,
                                     std::string name, const std::string& data) {
        // One file for the given page. A temporary ident is answered with its real ident in
        // identn.
        SetPageFileRequest r;
        r.docName = h.docName;
        r.docIdent = h.docIdent;
        r.docMuser = "alice";
        r.docTime = h.docTime;
        r.nodeIdent = node;
        r.file.name = std::move(name);
        r.file.ident = std::move(ident);
        r.file.identIsTemp = temp;
        r.file.length = int64_t(data.size());
        r.file.cuser = r.file.muser = "alice";
        r.file.content = Compressed(data);
        return r;
    }

    TempDir dir_;
    std::unique_ptr<CPgCluster> pg_;
    std::string db_;
    std::unique_ptr<CServerProcess> server_;
};

std::string Noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
        // The state wraps modulo 2^32, and each byte is bits 16 to 23 of the state. The same seed
        // always gives the same bytes, so sizes are repeatable, and the 413 test needs the
        // compressed noise to stay above the limit.
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    return s;
}

TEST_P(ServerTest, EveryRequestKindRoundTrips) {
    Start();
    CClient alice = Client("alice");
    std::string ident = AddDoc(alice, "Notes");
    ASSERT_FALSE(ident.empty());

    {
        // The creator of a document has kGrantGrant on it.
        auto o = alice.Send(GetContentRequest{});
        GetContentAnswer a;
        ASSERT_TRUE(ReadGetContentAnswer(o.document, a).ok());
        EXPECT_EQ(a.user, "alice");
        EXPECT_EQ(a.level, 2);
        ASSERT_EQ(a.docs.size(), 1u);
        EXPECT_EQ(a.docs[0].name, "Notes");
        EXPECT_EQ(a.docs[0].ident, ident);
        EXPECT_EQ(a.docs[0].right, kGrantGrant);
    }

    // t0 is kept to show that the save advances the document time.
    GetDocAnswer doc = Open(alice, "Notes", ident, true);
    EXPECT_TRUE(doc.write);
    EXPECT_TRUE(doc.nodes.empty());
    int64_t t0 = doc.header.docTime;

    // A tree of three new pages: A with the child B, then C.
    SaveNode a = Page("TMPA", true, "A <&> \xe4", "{\\rtf1 page A}");
    a.children.push_back(Page("TMPB", true, "B", "{\\rtf1 page B}"));
    SaveNode c = Page("TMPC", true, "C", "{\\rtf1 page C}");
    // A and C are top-level pages, and B is A's child. All three idents are temporary.
    auto saveReq = Save(doc.header, {a, c});
    SaveDocAnswer saved;
    {
        auto o = alice.Send(saveReq);
        auto res = ReadSaveDocAnswer(o.document, saveReq, saved);
        ASSERT_TRUE(res.ok()) << res.text;
    }
    // One temporary-to-real ident pair for each of the three new pages.
    ASSERT_EQ(saved.identn.size(), 3u);
    EXPECT_GT(saved.header.docTime, t0);
    EXPECT_EQ(saved.header.docTitle, "Title");
    std::map<std::string, std::string> ids;
    for (auto& p : saved.identn) ids[p.key] = p.val;

    // Another session reads the tree.
    CClient reader = Client("alice");
    GetDocAnswer tree = Open(reader, "Notes", ident, false);
    EXPECT_FALSE(tree.write);
    // Two top-level pages, in the order saved: A, then C.
    ASSERT_EQ(tree.nodes.size(), 2u);
    EXPECT_EQ(tree.nodes[0].title, "A <&> \xe4");
    EXPECT_EQ(tree.nodes[0].ident, ids["TMPA"]);
    ASSERT_EQ(tree.nodes[0].children.size(), 1u);
    EXPECT_EQ(tree.nodes[0].children[0].title, "B");
    EXPECT_EQ(tree.nodes[1].ident, ids["TMPC"]);

    // pageTime 0 asks for the content.
    GetPageRequest gp{"Notes", saved.header.docTime, ident, ids["TMPA"], 0};
    GetPageAnswer page;
    {
        auto o = reader.Send(gp);
        auto res = ReadGetPageAnswer(o.document, gp, page);
        ASSERT_TRUE(res.ok()) << res.text;
    }
    EXPECT_TRUE(page.page.hasContent);
    EXPECT_EQ(page.page.content, Compressed("{\\rtf1 page A}"));
    EXPECT_EQ(page.page.time, 1000);
    // A current copy is not sent again.
    gp.pageTime = page.page.time;
    {
        auto o = reader.Send(gp);
        GetPageAnswer again;
        ASSERT_TRUE(ReadGetPageAnswer(o.document, gp, again).ok());
        EXPECT_FALSE(again.page.hasContent);
    }

    // A small file travels with its page, a large one on request.
    DocHeader h = saved.header;
    std::string small = "small file", large = Noise(5000, 7);
    SetPageFileAnswer up;
    // Each upload must carry the current document time, so h is updated after every answer.
    for (auto [name, data] : {std::pair<std::string, std::string>{"small.txt", small}, {"large.bin", large}}) {
        auto req = Upload(h, ids["TMPA"], "TMPF" + name, true, name, data);
        auto o = alice.Send(req);
        auto res = ReadSetPageFileAnswer(o.document, req, up);
        ASSERT_TRUE(res.ok()) << res.text;
        ASSERT_EQ(up.identn.size(), 1u);
        EXPECT_EQ(up.identn[0].key, "TMPF" + name);
        EXPECT_GT(up.header.docTime, h.docTime);
        h = up.header;
    }
    // pageTime is reset to get the content again, and docTime is now the latest.
    gp.pageTime = 0;
    gp.docTime = h.docTime;
    {
        auto o = reader.Send(gp);
        ASSERT_TRUE(ReadGetPageAnswer(o.document, gp, page).ok());
    }
    // The files come in upload order. The small one arrives with its content; the large one only
    // with its compressed length.
    ASSERT_EQ(page.files.size(), 2u);
    EXPECT_TRUE(page.files[0].hasContent);
    EXPECT_EQ(page.files[0].content, Compressed(small));
    EXPECT_FALSE(page.files[1].hasContent);
    EXPECT_EQ(page.files[1].lengthCompr, int64_t(Compressed(large).size()));
    // The large file is fetched separately by its ident.
    GetPageFileRequest gf{"Notes", ident, h.docTime, page.files[1].ident};
    {
        auto o = reader.Send(gf);
        GetPageFileAnswer f;
        auto res = ReadGetPageFileAnswer(o.document, gf, f);
        ASSERT_TRUE(res.ok()) << res.text;
        EXPECT_EQ(f.file.name, "large.bin");
        EXPECT_EQ(f.file.content, Compressed(large));
    }

    // The next save drops C and the large file, renames the small one, and
    // leaves the body of A as it was.
    SaveNode a2 = Page(ids["TMPA"], false, "A2", "");
    // Only the small file is listed, under a new name, so the large file is removed.
    a2.files = {{"renamed.txt", page.files[0].ident}};
    SaveNode b2 = Page(ids["TMPB"], false, "B", "");
    b2.filesLoaded = false;
    a2.children.push_back(b2);
    auto save2 = Save(h, {a2});
    {
        auto o = alice.Send(save2);
        SaveDocAnswer s2;
        auto res = ReadSaveDocAnswer(o.document, save2, s2);
        ASSERT_TRUE(res.ok()) << res.text;
        // This save has no temporary idents, so no pairs come back.
        EXPECT_TRUE(s2.identn.empty());
        EXPECT_GT(s2.header.docTime, h.docTime);
        h = s2.header;
    }
    gp.docTime = h.docTime;
    {
        auto o = reader.Send(gp);
        ASSERT_TRUE(ReadGetPageAnswer(o.document, gp, page).ok());
        EXPECT_EQ(page.page.title, "A2");
        EXPECT_EQ(page.page.content, Compressed("{\\rtf1 page A}"));
        ASSERT_EQ(page.files.size(), 1u);
        EXPECT_EQ(page.files[0].name, "renamed.txt");
    }
    gp.nodeIdent = ids["TMPC"];
    // C was left out of the second save and is now gone.
    EXPECT_EQ(ErrnoOf(reader.Send(gp), Kind::GetPage), kErrNotFound);

    // Keep-alive renews, release frees the lock for another session.
    AliveRequest alive{true, "Notes", ident, h.docTime};
    {
        // hold=true renews alice's lock, and the answer confirms she still writes.
        auto o = alice.Send(alive);
        AliveAnswer aa;
        EXPECT_TRUE(ReadAliveAnswer(o.document, alive, aa).ok());
        EXPECT_TRUE(aa.write);
    }
    // While alice holds the lock, reader's write open gets write=false, not an error.
    EXPECT_FALSE(Open(reader, "Notes", ident, true).write);
    alive.hold = false;
    {
        auto o = alice.Send(alive);
        AliveAnswer aa;
        EXPECT_TRUE(ReadAliveAnswer(o.document, alive, aa).ok());
        EXPECT_FALSE(aa.write);
    }
    // After the release, reader gets the lock and keeps it for the delete below.
    EXPECT_TRUE(Open(reader, "Notes", ident, true).write);

    // Deleting needs the lock to be free or one's own.
    AdminRequest del;
    del.command = AdminCommand::DocDel;
    del.docName = "Notes";
    del.docIdent = ident;
    // alice's session does not hold the lock, so her delete is refused. reader, who holds it,
    // deletes the document.
    EXPECT_EQ(ErrnoOf(alice.Send(del), Kind::Admin), kErrLocked);
    {
        auto o = reader.Send(del);
        AdminAnswer da;
        auto res = ReadAdminAnswer(o.document, del, da);
        EXPECT_TRUE(res.ok()) << res.text;
    }
    {
        auto o = alice.Send(GetContentRequest{});
        GetContentAnswer ga;
        ASSERT_TRUE(ReadGetContentAnswer(o.document, ga).ok());
        EXPECT_TRUE(ga.docs.empty());
    }
    std::string log = server_->LogText();
    // The server log has one line for each request, in this key=value form.
    EXPECT_NE(log.find("user=alice kind=Q_SAVEDOC doc=Notes result=ok"), std::string::npos) << log;
}

TEST_P(ServerTest, EveryErrno) {
    Start();
    CClient alice = Client("alice");
    std::string ident = AddDoc(alice, "Doc");
    GetDocAnswer doc = Open(alice, "Doc", ident, true);
    auto save = Save(doc.header, {Page("T1", true, "P", "{\\rtf1 x}")});
    SaveDocAnswer saved;
    ASSERT_TRUE(ReadSaveDocAnswer(alice.Send(save).document, save, saved).ok());
    DocHeader h = saved.header;
    std::string pageId = saved.identn.at(0).val;

    // 10: unknown user and wrong password are refused unsealed; a wrong HAUTH,
    // a stale ZTTIME and a replayed envelope sealed.
    CClient nobody(server_->Port(), "mallory", "x");
    // An unknown user and a wrong password are both refused before sealing, so serverError and
    // errnum are checked directly.
    auto o = nobody.Send(GetContentRequest{});
    EXPECT_TRUE(o.serverError);
    EXPECT_EQ(o.errnum, kErrAuth);
    CClient wrong(server_->Port(), "alice", "wrong");
    o = wrong.Send(GetContentRequest{});
    EXPECT_TRUE(o.serverError);
    EXPECT_EQ(o.errnum, kErrAuth);
    {
        Request r;
        // The request text is built by hand with a HAUTH for the wrong password. The envelope is
        // sealed with the right one, so the answer is sealed and only the inner check fails.
        r.head = {alice.ident, int64_t(std::time(nullptr)), "alice", std::string(std::string_view(Hauth("alice", "x")))};
        r.body = GetContentRequest{};
        HttpAnswer a = alice.Post(BuildEnvelope(BuildRequestText(r), alice.ident, "alice", "alice-pw"));
        OpenedAnswer oa;
        ASSERT_TRUE(OpenAnswer(a.body, a.headers, "alice", "alice-pw", oa));
        EXPECT_EQ(ErrnoOf(oa, Kind::GetContent), kErrAuth);
        r.head.hauth = std::string(std::string_view(Hauth("alice", "alice-pw")));
        // The HAUTH is now correct, but ZTTIME is one hour old.
        r.head.zttime -= 3600;
        a = alice.Post(BuildEnvelope(BuildRequestText(r), alice.ident, "alice", "alice-pw"));
        ASSERT_TRUE(OpenAnswer(a.body, a.headers, "alice", "alice-pw", oa));
        EXPECT_EQ(ErrnoOf(oa, Kind::GetContent), kErrAuth);
    }
    std::string envelope;
    // The exact posted envelope is kept, so posting it again is a replay.
    o = alice.Send(GetContentRequest{}, &envelope);
    EXPECT_EQ(ErrnoOf(o, Kind::GetContent), 0);
    {
        HttpAnswer a = alice.Post(envelope);
        OpenedAnswer oa;
        ASSERT_TRUE(OpenAnswer(a.body, a.headers, "alice", "alice-pw", oa));
        EXPECT_EQ(ErrnoOf(oa, Kind::GetContent), kErrAuth);
    }

    // 20: no such document, page or file.
    int err = 0;
    // An unknown name with an empty ident is not found. So is the right ident under another name:
    // both must match.
    Open(alice, "Nope", "", false, 0, &err);
    EXPECT_EQ(err, kErrNotFound);
    Open(alice, "Other name", ident, false, 0, &err);
    EXPECT_EQ(err, kErrNotFound);
    EXPECT_EQ(ErrnoOf(alice.Send(GetPageRequest{"Doc", h.docTime, ident, "99999", 0}), Kind::GetPage), kErrNotFound);
    EXPECT_EQ(ErrnoOf(alice.Send(GetPageFileRequest{"Doc", ident, h.docTime, "4711"}), Kind::GetPageFile),
              kErrNotFound);

    // 30: no right on the document; level too low to create one.
    CClient bob = Client("bob");
    // bob is level 1 with no right on Doc. add is reused below for the taken-name case.
    Open(bob, "Doc", ident, false, 0, &err);
    EXPECT_EQ(err, kErrNoRight);
    AdminRequest add;
    add.command = AdminCommand::DocAdd;
    add.docName = "Bobs";
    EXPECT_EQ(ErrnoOf(bob.Send(add), Kind::Admin), kErrNoRight);

    // 40: a save from a session without the lock.
    CClient other = Client("alice");
    // This second alice session cannot get the lock that alice's first session took, so its save
    // is refused as locked, not as stale.
    EXPECT_FALSE(Open(other, "Doc", ident, true).write);
    auto save2 = Save(h, {Page(pageId, false, "P changed", "")});
    EXPECT_EQ(ErrnoOf(other.Send(save2), Kind::SaveDoc), kErrLocked);

    // 50: the document did not change since the client's copy.
    Open(other, "Doc", ident, false, h.docTime, &err);
    EXPECT_EQ(err, kErrUnchanged);

    // 60: a readable envelope around a malformed text, a text whose ZTIDENT
    // differs, missing headers, and junk.
    {
        // The DOC_TIME line moves to just before the closing Q_GETPAGE tag. Every element is still
        // there, but the server refuses the reordered text as malformed.
        std::string text = alice.RequestText(GetPageRequest{"Doc", h.docTime, ident, pageId, 0});
        auto swap = text.find("<DOC_TIME>");
        auto swapEnd = text.find('\n', swap);
        std::string line = text.substr(swap, swapEnd - swap + 1);
        text.erase(swap, line.size());
        text.insert(text.find("</Q_GETPAGE>"), line);
        HttpAnswer a = alice.Post(BuildEnvelope(text, alice.ident, "alice", "alice-pw"));
        OpenedAnswer oa;
        ASSERT_TRUE(OpenAnswer(a.body, a.headers, "alice", "alice-pw", oa));
        EXPECT_EQ(ErrnoOf(oa, Kind::GetPage), kErrMalformed);
        // The sealed text names alice's session, while the envelope names "ZT: another"; the
        // mismatch is malformed.
        a = alice.Post(BuildEnvelope(alice.RequestText(GetContentRequest{}), "ZT: another", "alice", "alice-pw"));
        ASSERT_TRUE(OpenAnswer(a.body, a.headers, "alice", "alice-pw", oa));
        EXPECT_EQ(ErrnoOf(oa, Kind::GetContent), kErrMalformed);
    }
    for (bool headers : {false, true}) {
        // headers=false posts a valid envelope around "x" without the protocol headers;
        // headers=true posts "<junk" with them. Both are refused unsealed.
        HttpAnswer a = alice.Post(headers ? "<junk" : BuildEnvelope("x", alice.ident, "alice", "alice-pw"), headers);
        OpenedAnswer oa;
        EXPECT_FALSE(OpenAnswer(a.body, a.headers, "alice", "alice-pw", oa));
        EXPECT_TRUE(oa.serverError);
        EXPECT_EQ(oa.errnum, kErrMalformed);
    }

    // 70: a document name that is taken.
    add.docName = "Doc";
    // add still has the DocAdd command from above, now with a name that exists.
    EXPECT_EQ(ErrnoOf(alice.Send(add), Kind::Admin), kErrNameTaken);

    // None of this changed the document.
    GetDocAnswer after = Open(other, "Doc", ident, false);
    EXPECT_EQ(after.header.docTime, h.docTime);
    ASSERT_EQ(after.nodes.size(), 1u);
    EXPECT_EQ(after.nodes[0].title, "P");
}

TEST_P(ServerTest, LeaseExpiresWithTheInjectedClock) {
    Start();
    CClient alice = Client("alice");
    std::string ident = AddDoc(alice, "Leased");
    CClient second = Client("alice");
    GetDocAnswer held = Open(alice, "Leased", ident, true);
    ASSERT_TRUE(held.write);
    // A second session of the same user neither gets the lock nor may renew it.
    EXPECT_FALSE(Open(second, "Leased", ident, true).write);
    EXPECT_EQ(ErrnoOf(second.Send(AliveRequest{true, "Leased", ident, held.header.docTime}), Kind::Alive),
              kErrLocked);
    // A minute before the lease ends (real seconds pass too on a busy machine).
    server_->SetClockOffset(240);
    EXPECT_FALSE(Open(second, "Leased", ident, true).write);
    // 301 seconds is just past the lease, so the second session's write open now takes the lock.
    server_->SetClockOffset(301);
    GetDocAnswer taken = Open(second, "Leased", ident, true);
    EXPECT_TRUE(taken.write);
    // The first session lost its lock: its save and keep-alive are refused.
    auto save = Save(held.header, {Page("T", true, "late", "{\\rtf1 late}")});
    // The old holder is refused as locked, not as stale.
    EXPECT_EQ(ErrnoOf(alice.Send(save), Kind::SaveDoc), kErrLocked);
    EXPECT_EQ(ErrnoOf(alice.Send(AliveRequest{true, "Leased", ident, held.header.docTime}), Kind::Alive),
              kErrLocked);
    // The new holder saves.
    auto save2 = Save(taken.header, {Page("T", true, "on time", "{\\rtf1 ok}")});
    EXPECT_EQ(ErrnoOf(second.Send(save2), Kind::SaveDoc), 0);
    // Renewed leases keep it: 200 s later the keep-alive is still accepted.
    server_->SetClockOffset(501);
    // The open is read-only and only supplies the current docTime for the keep-alive.
    GetDocAnswer now = Open(second, "Leased", ident, false);
    EXPECT_EQ(ErrnoOf(second.Send(AliveRequest{true, "Leased", ident, now.header.docTime}), Kind::Alive), 0);
}

// A save or upload whose answer was lost is repeated with the document time
// the client last saw: the lock holder's own changes since it took the lock
// do not make its copy stale, and the repeated temporary idents find the
// page and file made the first time. A copy older than the holder's lock
// (errno 45) and a session without the lock (errno 40) are told apart.
TEST_P(ServerTest, RepeatedSavesOfTheLockHolder) {
    Start();
    CClient alice = Client("alice");
    std::string ident = AddDoc(alice, "Again");
    GetDocAnswer held = Open(alice, "Again", ident, true);
    ASSERT_TRUE(held.write);
    // A 32-character temporary ident; repeating it must find the same page.
    const std::string temp(32, 'A');
    auto save = Save(held.header, {Page(temp, true, "Neu", "{\\rtf1 eins}")});
    auto first = alice.Send(save);
    SaveDocAnswer a1;
    ASSERT_TRUE(ReadSaveDocAnswer(first.document, save, a1).ok());
    ASSERT_EQ(a1.identn.size(), 1u);
    // The same request again, as if the answer had never arrived.
    auto second = alice.Send(save);
    SaveDocAnswer a2;
    ASSERT_TRUE(ReadSaveDocAnswer(second.document, save, a2).ok()) << ErrnoOf(second, Kind::SaveDoc);
    ASSERT_EQ(a2.identn.size(), 1u);
    EXPECT_EQ(a2.identn[0].val, a1.identn[0].val);
    GetDocAnswer now = Open(alice, "Again", ident, false);
    // Still one page, not a copy.
    ASSERT_EQ(now.nodes.size(), 1u);
    // An upload repeated the same way updates its file.
    const std::string fileTemp(32, 'B');
    auto up = Upload(a2.header, a1.identn[0].val, fileTemp, true, "f.txt", "eins");
    auto u1 = alice.Send(up);
    SetPageFileAnswer f1;
    ASSERT_TRUE(ReadSetPageFileAnswer(u1.document, up, f1).ok());
    // New content under the same temporary file ident; the answer is read against up, whose idents
    // are the same.
    auto u2 = alice.Send(Upload(a2.header, a1.identn[0].val, fileTemp, true, "f.txt", "zwei"));
    SetPageFileAnswer f2;
    ASSERT_TRUE(ReadSetPageFileAnswer(u2.document, up, f2).ok()) << ErrnoOf(u2, Kind::SetPageFile);
    ASSERT_EQ(f2.identn.size(), 1u);
    EXPECT_EQ(f2.identn[0].val, f1.identn[0].val);
    GetPageAnswer page;
    GetPageRequest gp{"Again", f2.header.docTime, ident, a1.identn[0].val, 0};
    auto po = alice.Send(gp);
    ASSERT_TRUE(ReadGetPageAnswer(po.document, gp, page).ok());
    ASSERT_EQ(page.files.size(), 1u);

    // Another session takes the lock after the lease and saves; the first
    // takes it back by opening again but saves from its old copy: errno 45.
    server_->SetClockOffset(301);
    CClient other = Client("alice");
    GetDocAnswer taken = Open(other, "Again", ident, true);
    ASSERT_TRUE(taken.write);
    EXPECT_EQ(ErrnoOf(alice.Send(save), Kind::SaveDoc), kErrLocked);
    auto otherSave = Save(taken.header, {Page(a1.identn[0].val, false, "Von anderen", "{\\rtf1 anders}")});
    ASSERT_EQ(ErrnoOf(other.Send(otherSave), Kind::SaveDoc), 0);
    // hold=false releases other's lock; docTime 0 is sent here.
    ASSERT_EQ(ErrnoOf(other.Send(AliveRequest{false, "Again", ident, 0}), Kind::Alive), 0);
    ASSERT_TRUE(Open(alice, "Again", ident, true).write);
    // alice holds the lock again, but save still carries held.header's time, which is older than
    // other's save.
    EXPECT_EQ(ErrnoOf(alice.Send(save), Kind::SaveDoc), kErrStale);
    // other's save is what remains.
    GetDocAnswer last = Open(other, "Again", ident, false);
    ASSERT_EQ(last.nodes.size(), 1u);
    EXPECT_EQ(last.nodes[0].title, "Von anderen");
}

TEST_P(ServerTest, RightsEdits) {
    Start();
    CClient alice = Client("alice"), bob = Client("bob"), carol = Client("carol"), root = Client("root");
    std::string ident = AddDoc(alice, "Shared");
    AdminRequest pre;
    pre.command = AdminCommand::ChgDocPre;
    pre.docName = "Shared";
    pre.docIdent = ident;
    {
        AdminAnswer a;
        // The creator is the only user with a right, and allUsers lists everyone in the user
        // table.
        auto res = ReadAdminAnswer(alice.Send(pre).document, pre, a);
        ASSERT_TRUE(res.ok()) << res.text;
        EXPECT_EQ(a.docUsers, (std::vector<UserRight>{{"alice", kGrantGrant}}));
        EXPECT_EQ(a.allUsers, (std::vector<std::string>{"alice", "bob", "carol", "root"}));
    }
    // carol has no right on the document, so she may not see its rights.
    EXPECT_EQ(ErrnoOf(carol.Send(pre), Kind::Admin), kErrNoRight);

    // One ChgDocPost request renames the document and replaces its whole rights list. The lambda
    // returns 0 on success or the answer's errno.
    auto post = [&](const CClient& c, std::string from, std::string to, std::vector<UserRight> users) {
        AdminRequest r;
        r.command = AdminCommand::ChgDocPost;
        r.docIdent = ident;
        r.docName = std::move(from);
        r.docNameNew = std::move(to);
        r.users = std::move(users);
        auto o = c.Send(r);
        AdminAnswer a;
        auto res = ReadAdminAnswer(o.document, r, a);
        return res.ok() ? 0 : ErrnoOf(o, Kind::Admin);
    };
    // bob's content list shows both the new name and his kGrant.
    EXPECT_EQ(post(alice, "Shared", "Renamed", {{"alice", kGrantGrant}, {"bob", kGrant}, {"carol", kRead}}), 0);
    {
        GetContentAnswer a;
        ASSERT_TRUE(ReadGetContentAnswer(bob.Send(GetContentRequest{}).document, a).ok());
        ASSERT_EQ(a.docs.size(), 1u);
        EXPECT_EQ(a.docs[0].name, "Renamed");
        EXPECT_EQ(a.docs[0].right, kGrant);
    }
    // GRANT moves rights up to WRITE only.
    EXPECT_EQ(post(bob, "Renamed", "Renamed", {{"alice", kGrantGrant}, {"bob", kGrant}, {"carol", kWrite}}), 0);
    EXPECT_EQ(post(bob, "Renamed", "Renamed", {{"alice", kGrantGrant}, {"bob", kGrant}, {"carol", kGrant}}),
              kErrNoRight);
    // bob may not lower alice's GRANTGRANT or drop carol. Leaving out bob and carol is refused as
    // well.
    EXPECT_EQ(post(bob, "Renamed", "Renamed", {{"alice", kWrite}, {"bob", kGrant}}), kErrNoRight);
    EXPECT_EQ(post(bob, "Renamed", "Renamed", {{"alice", kGrantGrant}}), kErrNoRight);
    // Unknown users, taken names, and a document left without GRANTGRANT.
    EXPECT_EQ(post(alice, "Renamed", "Renamed", {{"alice", kGrantGrant}, {"zoe", kRead}}), kErrNotFound);
    AddDoc(alice, "Taken");
    EXPECT_EQ(post(alice, "Renamed", "Taken", {{"alice", kGrantGrant}}), kErrNameTaken);
    EXPECT_EQ(post(alice, "Renamed", "Renamed", {{"alice", kGrant}}), kErrNoRight);
    EXPECT_EQ(post(alice, "Wrong name", "X", {{"alice", kGrantGrant}}), kErrNotFound);
    // Level 4 manages every document.
    pre.docName = "Renamed";
    {
        AdminAnswer a;
        // root has no entry on the document, yet level 4 may read its rights as bob's accepted
        // edit left them.
        auto res = ReadAdminAnswer(root.Send(pre).document, pre, a);
        ASSERT_TRUE(res.ok()) << res.text;
        EXPECT_EQ(a.docUsers, (std::vector<UserRight>{{"alice", kGrantGrant}, {"bob", kGrant}, {"carol", kWrite}}));
    }
    // carol may now write.
    EXPECT_TRUE(Open(carol, "Renamed", ident, true).write);
}

TEST_P(ServerTest, PasswordChange) {
    Start();
    CClient alice = Client("alice");
    AdminRequest r;
    r.command = AdminCommand::ChgPwd;
    // pskNew must be hex, so this change is refused before sealing.
    r.pskNew = "not hex";
    r.hauthNew = std::string(std::string_view(Hauth("alice", "new-pw")));
    auto o = alice.Send(r);
    EXPECT_TRUE(o.serverError) << "a refused change is answered unsealed";
    EXPECT_EQ(o.errnum, kErrMalformed);

    r.pskNew = std::string(std::string_view(ProtocolPsk("", "alice", "new-pw")));
    std::string newPw = "new-pw";
    // An answer to a password change is sealed under the new password.
    std::string envelope;
    // newPw is the password the answer is opened with.
    o = alice.Send(r, &envelope, &newPw);
    AdminAnswer a;
    ASSERT_TRUE(Sealed(o)) << o.error;
    EXPECT_TRUE(ReadAdminAnswer(o.document, r, a).ok());

    // The old password no longer authenticates, and a client with the new one does.
    o = alice.Send(GetContentRequest{});
    EXPECT_TRUE(o.serverError);
    EXPECT_EQ(o.errnum, kErrAuth);
    CClient renewed(server_->Port(), "alice", "new-pw");
    o = renewed.Send(GetContentRequest{});
    ASSERT_TRUE(Sealed(o)) << o.error;
    GetContentAnswer ga;
    EXPECT_TRUE(ReadGetContentAnswer(o.document, ga).ok());
}

TEST_P(ServerTest, ConcurrentWritersGetOneLock) {
    Start();
    CClient alice = Client("alice");
    std::string ident = AddDoc(alice, "Busy");
    constexpr int kN = 8;
    std::vector<CClient> sessions;
    for (int i = 0; i < kN; ++i) sessions.push_back(Client("alice"));
    std::vector<GetDocAnswer> opened(kN);
    {
        std::vector<std::thread> ts;
        // Eight sessions open for writing at once. Each thread writes only its own slot, and all
        // are joined before reading.
        for (int i = 0; i < kN; ++i) ts.emplace_back([&, i] { opened[i] = Open(sessions[i], "Busy", ident, true); });
        for (auto& t : ts) t.join();
    }
    int writers = 0;
    for (auto& o : opened) writers += o.write;
    EXPECT_EQ(writers, 1);
    // Atomic because all the save threads count into them.
    std::atomic<int> ok{0}, locked{0};
    {
        std::vector<std::thread> ts;
        for (int i = 0; i < kN; ++i)
            ts.emplace_back([&, i] {
                // Each session saves a new page from its own copy. Only the lock holder succeeds,
                // and the rest get kErrLocked, so one page results.
                auto save = Save(opened[i].header, {Page("T", true, "from " + std::to_string(i), "{\\rtf1 x}")});
                int e = ErrnoOf(sessions[i].Send(save), Kind::SaveDoc);
                if (e == 0) ++ok;
                else if (e == kErrLocked) ++locked;
            });
        for (auto& t : ts) t.join();
    }
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(locked.load(), kN - 1);
    GetDocAnswer after = Open(alice, "Busy", ident, false);
    ASSERT_EQ(after.nodes.size(), 1u);
}

TEST_P(ServerTest, BadInputLeavesTheDocumentAlone) {
    // 65536 is the limit the 100000-byte noise page must exceed.
    Start({"--max-request", "65536"});
    CClient alice = Client("alice");
    std::string ident = AddDoc(alice, "Safe");
    GetDocAnswer doc = Open(alice, "Safe", ident, true);
    auto save = Save(doc.header, {Page("T", true, "P", "{\\rtf1 original}")});
    SaveDocAnswer saved;
    ASSERT_TRUE(ReadSaveDocAnswer(alice.Send(save).document, save, saved).ok());
    DocHeader h = saved.header;
    std::string pageId = saved.identn.at(0).val;

    // A valid save of a new body; each case spoils one part of it.
    SaveNode changed = Page(pageId, false, "P", "{\\rtf1 changed}");
    struct Case {
        const char* what;
        std::function<void(SaveNode&)> spoil;
    } cases[] = {
        {"stated length too large", [](SaveNode& n) { n.length += 1; }},
        {"stated length too small", [](SaveNode& n) { n.length -= 1; }},
        {"not a compressed buffer", [](SaveNode& n) { n.content = std::string(n.content.size(), 'x'); }},
        {"damaged deflate stream", [](SaveNode& n) { n.content[n.content.size() - 2] ^= 0x55; }},
        {"truncated buffer", [](SaveNode& n) { n.content.resize(n.content.size() - 3); }},
    };
    for (const auto& c : cases) {
        SaveNode n = changed;
        c.spoil(n);
        auto bad = Save(h, {n});
        EXPECT_EQ(ErrnoOf(alice.Send(bad), Kind::SaveDoc), kErrMalformed) << c.what;
    }
    // A tampered envelope, a truncated one and an oversized one.
    std::string env = BuildEnvelope(alice.RequestText(Save(h, {changed})), alice.ident, "alice", "alice-pw");
    std::string tampered = env;
    // Flips one bit 20 characters past the start of "<CIPHER>", inside the sealed data.
    tampered[tampered.find("<CIPHER>") + 20] ^= 1;
    for (const std::string& body : {tampered, env.substr(0, env.size() / 2)}) {
        HttpAnswer a = alice.Post(body);
        OpenedAnswer oa;
        // Both the tampered and the halved envelope are refused before sealing.
        EXPECT_FALSE(OpenAnswer(a.body, a.headers, "alice", "alice-pw", oa));
        EXPECT_TRUE(oa.serverError);
    }
    // Even compressed, 100000 bytes of noise stay over the 65536 limit, so the answer is HTTP 413.
    auto big = Save(h, {Page(pageId, false, "P", Noise(100000, 3))});
    EXPECT_EQ(alice.Post(BuildEnvelope(alice.RequestText(big), alice.ident, "alice", "alice-pw")).status, 413);

    GetPageRequest gp{"Safe", h.docTime, ident, pageId, 0};
    GetPageAnswer page;
    ASSERT_TRUE(ReadGetPageAnswer(alice.Send(gp).document, gp, page).ok());
    // No spoiled save, tampered envelope or oversized body changed the body or the document time.
    EXPECT_EQ(page.page.content, Compressed("{\\rtf1 original}"));
    EXPECT_EQ(Open(alice, "Safe", ident, false).header.docTime, h.docTime);
}

TEST_P(ServerTest, Https) {
    std::string cert = dir_ / "cert.pem", key = dir_ / "key.pem";
    std::string out;
    ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                          "-days", "2", "-subj", "/CN=127.0.0.1"},
                         {}, &out),
              0)
        << out;
    Start({"--cert", cert, "--key", key});
    // The last argument makes the client use TLS.
    CClient alice(server_->Port(), "alice", "alice-pw", true);
    AddDoc(alice, "Secure");
    auto o = alice.Send(GetContentRequest{});
    GetContentAnswer a;
    ASSERT_TRUE(ReadGetContentAnswer(o.document, a).ok()) << o.error;
    ASSERT_EQ(a.docs.size(), 1u);
    EXPECT_EQ(a.docs[0].name, "Secure");
    CClient plain(server_->Port(), "alice", "alice-pw", false);
    // A plain-HTTP client gets no HTTP status (0) from the TLS port.
    EXPECT_EQ(plain.Post(BuildEnvelope(plain.RequestText(GetContentRequest{}), plain.ident, "alice", "alice-pw")).status,
              0);
}

TEST_P(ServerTest, TwoServersShareOneDatabase) {
    Start();
    // The second server uses the same database and no extra options.
    CServerProcess second(db_, dir_.path());
    ASSERT_TRUE(second.Start({}));
    CClient viaFirst = Client("alice");
    CClient viaSecond(second.Port(), "alice", "alice-pw");
    std::string ident = AddDoc(viaFirst, "Both");
    GetDocAnswer held = Open(viaFirst, "Both", ident, true);
    ASSERT_TRUE(held.write);
    // A lock taken through the first server is seen by the second, which refuses the write open
    // and then the save.
    EXPECT_FALSE(Open(viaSecond, "Both", ident, true).write);
    auto save = Save(held.header, {Page("T", true, "P", "{\\rtf1 x}")});
    EXPECT_EQ(ErrnoOf(viaSecond.Send(save), Kind::SaveDoc), kErrLocked);
    EXPECT_EQ(ErrnoOf(viaFirst.Send(save), Kind::SaveDoc), 0);
    // The save made through the first server is visible through the second.
    EXPECT_EQ(Open(viaSecond, "Both", ident, false).nodes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(ServerCommands, UsersAreManagedFromTheCommandLine) {
    TempDir dir;
    std::string db = dir / "u.db", out;
    // The subcommands run the server binary directly on a SQLite file, and the password comes from
    // ZT_PASSWORD. Adding an existing user fails.
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN, "--db", db, "adduser", "dora", "--level", "3"}, {"ZT_PASSWORD=pw"}), 0);
    EXPECT_NE(RunProgram({ZT_SERVER_BIN, "--db", db, "adduser", "dora"}, {"ZT_PASSWORD=pw"}), 0);
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN, "--db", db, "list"}, {}, &out), 0);
    // list prints one line per user: name, tab, level.
    EXPECT_EQ(out, "dora\t3\n");
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN, "--db", db, "passwd", "dora"}, {"ZT_PASSWORD=pw2"}), 0);
    // Changing the password of an unknown user fails.
    EXPECT_NE(RunProgram({ZT_SERVER_BIN, "--db", db, "passwd", "nobody"}, {"ZT_PASSWORD=pw2"}), 0);
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN, "--db", db, "deluser", "dora"}), 0);
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN, "--db", db, "list"}, {}, &out), 0);
    EXPECT_EQ(out, "");
    // The database keeps no password.
    std::string bytes = ReadFile(db);
    // The raw database file must not contain the current password as plain bytes.
    EXPECT_EQ(bytes.find("pw2"), std::string::npos);
}

} // namespace
