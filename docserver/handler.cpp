// SPDX-License-Identifier: GPL-3.0-or-later
#include "handler.h"

#include "base/cp1252.h"
#include "docservermessages.h"
#include "security/protocol.h"
#include "security/securebytes.h"
#include "server/answers.h"
#include "server/envelope.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>

namespace zt::docsrv {

using namespace zt::srv;

namespace {

// Formats in UTF-8 and then converts to CP1252, the encoding the answers use. Names that arrive in
// CP1252 are converted to UTF-8 by the callers before being passed here.
std::string Txt(DocServerMsg id, const std::vector<std::string>& args = {}) {
    return Utf8ToCp1252(FormatMessage(id, args));
}

// A refusal raised inside a transaction; the transaction is rolled back.
struct Refusal {
    // The protocol error number sent back to the client.
    int errnum;
    // Already CP1252, ready to go into the answer.
    std::string text;
};

// Throws instead of returning, so rule code can stop at any depth. HandleOpened catches the throw
// after the transaction has been left.
[[noreturn]] void Refuse(int errnum, DocServerMsg id, const std::vector<std::string>& args = {}) {
    throw Refusal{errnum, Txt(id, args)};
}

// Only positive integers are idents. "0", "-3" and "abc" all give -1, so callers test for > 0
// before any lookup.
int64_t IdentOf(const std::string& s) {
    auto v = ParseInt(s);
    return v && *v > 0 ? *v : -1;
}

// Exactly 64 characters from 0-9 and a-f. Upper case is refused.
bool IsLowerHex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The id goes out as decimal text. The lock fields are not part of the header.
DocHeader HeaderOf(const DocRow& d) {
    DocHeader h;
    h.docName = d.name;
    h.docIdent = std::to_string(d.id);
    h.docTime = d.docTime;
    h.docTitle = d.title;
    h.muser = d.muser;
    h.cuser = d.cuser;
    h.ctime = d.ctime;
    h.mtime = d.mtime;
    return h;
}

} // namespace

// The environment is read once. The file itself is read each time Offset is called.
CServerClock::CServerClock() {
    if (const char* f = std::getenv("ZT_SERVER_CLOCK_FILE")) file_ = f;
}

// Rereading the file lets the offset change while the server runs. A file holding "3600" moves Now
// one hour ahead. A missing file, or text that is not a number, gives 0.
int64_t CServerClock::Offset() const {
    if (file_.empty()) return 0;
    std::ifstream in(file_);
    long long v = 0;
    if (in >> v) return v;
    return 0;
}

// Everything one request needs while it is handled.
struct CDocServer::Ctx {
    // The outer envelope: user, ztident, cadd and MAC.
    EnvelopeParts parts;
    Request request;
    UserRow user;
    // Derived from the user's stored short PSK and the envelope's cadd. Both sealing and opening
    // use it.
    SecureBytes psk;
    // The wall clock of this process. It is used for the freshness window and the nonces, never
    // for document times.
    int64_t realNow = 0;
    // Set by the password change: the answer is sealed under the new PSK.
    std::optional<SecureBytes> newPsk;
};

// The engine name decides where nonces are kept: in memory for SQLite, in the nonces table
// otherwise.
CDocServer::CDocServer(CSqlDb& db, ServerConfig config)
    : db_(db), store_(db), config_(config), memoryNonces_(std::string(db.EngineName()) == "sqlite") {}

bool CDocServer::FreshNonce(const std::string& mac, int64_t realNow) {
    // A request is accepted while its zttime lies within freshnessSeconds of the current time.
    // With a window of 300, a request stamped now+300 stays acceptable until now+600, so
    // remembering its MAC until now+601 covers every moment it could be replayed.
    int64_t until = realNow + 2 * config_.freshnessSeconds + 1;
    if (!memoryNonces_) {
        // A statement of its own (autocommit), tried once more when the
        // connection broke under it.
        try {
            // A lost connection gets one more try. An error on the second try, or any other
            // SqlError, reaches the caller.
            return store_.RememberNonce(mac, realNow, until);
        } catch (const SqlError& e) {
            if (!e.lost) throw;
        }
        return store_.RememberNonce(mac, realNow, until);
    }
    std::lock_guard<std::mutex> g(nonceMutex_);
    // Entries are appended in arrival order, so the oldest are at the front. Pruning stops at the
    // first entry still live. The `< realNow` test matches the table's `until_time < ?`.
    while (!nonceOrder_.empty() && nonceOrder_.front().first < realNow) {
        nonces_.erase(nonceOrder_.front().second);
        nonceOrder_.pop_front();
    }
    // A MAC already present is a replay.
    if (!nonces_.emplace(mac, until).second) return false;
    nonceOrder_.emplace_back(until, mac);
    return true;
}

// Deriving a PSK takes work, so results are cached per (short PSK, cadd) pair. The key contains
// the secret and is wiped on a hit. On a miss it is moved into the map.
SecureBytes CDocServer::PskFor(const std::string& shortPsk, const std::string& cadd) {
    std::string key = shortPsk + '\n' + cadd;
    {
        std::lock_guard<std::mutex> g(pskMutex_);
        auto it = pskCache_.find(key);
        if (it != pskCache_.end()) {
            WipeString(key);
            return it->second;
        }
    }
    // Derived outside the lock, so several requests can derive at once. If two threads derive the
    // same key, emplace keeps the first result.
    SecureBytes psk = ProtocolPskFromShort(cadd, shortPsk);
    std::lock_guard<std::mutex> g(pskMutex_);
    // Clearing the whole cache at 4096 entries bounds its size. Later requests simply derive
    // again.
    if (pskCache_.size() >= 4096) pskCache_.clear();
    pskCache_.emplace(std::move(key), psk);
    return psk;
}

// Parses the envelope, finds the user, derives the PSK, and verifies and opens the envelope before
// HandleOpened applies the request.
Outcome CDocServer::Handle(std::string_view envelope) {
    Outcome out;
    Ctx ctx;
    ctx.realNow = int64_t(std::time(nullptr));
    std::string err;
    // Builds an error envelope without sealing it. At this point the sender has not been verified,
    // so no key can be used.
    auto unsealed = [&](int errnum, std::string text) {
        out.errnum = errnum;
        out.body = BuildErrorEnvelope(ctx.parts.ztident, errnum, text);
        return out;
    };
    if (!ReadRequestEnvelope(envelope, ctx.parts, err)) return unsealed(kErrMalformed, Txt(DocServerMsg::SrvMalformed, {err}));
    out.user = ctx.parts.user;
    std::optional<UserRow> user;
    try {
        // A read-only transaction of its own, separate from the one the request later runs in.
        user = InTransaction(db_, false, [&] { return store_.FindUser(ctx.parts.user); });
    } catch (const SqlError& e) {
        // Database failures are marked internal, and the exception text is put in the body.
        out.internal = true;
        out.body = e.what();
        return out;
    }
    // An unknown user gets the same answer as a failed MAC check, so the two cannot be told apart.
    if (!user) return unsealed(kErrAuth, Txt(DocServerMsg::SrvAuthFailed));
    ctx.user = *user;
    ctx.psk = PskFor(ctx.user.psk, ctx.parts.cadd);
    if (!VerifyEnvelope(ctx.parts, ctx.parts.user, ctx.psk)) return unsealed(kErrAuth, Txt(DocServerMsg::SrvAuthFailed));
    auto plain = OpenEnvelope(ctx.parts, ctx.psk);
    if (!plain) return unsealed(kErrAuth, Txt(DocServerMsg::SrvAuthFailed));
    HandleOpened(ctx, *plain, out);
    return out;
}

// The rules of one request kind, applied inside one transaction.
class CRules {
  public:
    CRules(CDocStore& store, const ServerConfig& config, CServerClock& clock, CDocServer::Ctx& ctx)
        : store_(store), db_(store.Db()), config_(config), clock_(clock), ctx_(ctx) {}

    using Result = std::variant<AnswerBody, ErrorAnswer>;

    // The second argument of InTransaction is true for the kinds that change rows. GetDoc passes
    // it only when writing was asked for.
    Result Run() {
        const RequestBody& body = ctx_.request.body;
        switch (ctx_.request.kind()) {
        case Kind::GetContent: return InTransaction(db_, false, [&] { return GetContent(); });
        case Kind::GetDoc: {
            const auto& r = std::get<GetDocRequest>(body);
            return InTransaction(db_, r.openForWrite, [&] { return GetDoc(r); });
        }
        case Kind::GetPage:
            return InTransaction(db_, false, [&] { return GetPage(std::get<GetPageRequest>(body)); });
        case Kind::GetPageFile:
            return InTransaction(db_, false, [&] { return GetPageFile(std::get<GetPageFileRequest>(body)); });
        case Kind::SaveDoc:
            return InTransaction(db_, true, [&] { return SaveDoc(std::get<SaveDocRequest>(body)); });
        case Kind::SetPageFile:
            return InTransaction(db_, true, [&] { return SetPageFile(std::get<SetPageFileRequest>(body)); });
        case Kind::Alive: return InTransaction(db_, true, [&] { return Alive(std::get<AliveRequest>(body)); });
        case Kind::Admin: return InTransaction(db_, true, [&] { return Admin(std::get<AdminRequest>(body)); });
        }
        // Reached only for a kind the switch does not cover.
        return ErrorAnswer{kErrMalformed, Txt(DocServerMsg::SrvMalformed, {"kind"})};
    }

    std::string docName; // for the log line

  private:
    // Document and lock times follow the database clock plus the configured offset, not realNow.
    int64_t Now() { return db_.DbNow() + clock_.Offset(); }

    // docName is set first, so the log line names the document even when the lookup fails.
    DocRow LoadDoc(const std::string& ident, const std::string& name, bool forUpdate) {
        docName = name;
        std::optional<DocRow> doc;
        if (!ident.empty()) {
            int64_t id = IdentOf(ident);
            if (id > 0) doc = store_.FindDoc(id, forUpdate);
            // With an ident given, the name must match as well. An ident paired with another
            // document's name is not found.
            if (doc && doc->name != name) doc.reset();
        } else {
            doc = store_.FindDocByName(name, forUpdate);
        }
        if (!doc) Refuse(kErrNotFound, DocServerMsg::SrvNoSuchDocument);
        return *doc;
    }

    // A missing rights row counts as 0, below every right.
    int RightOn(const DocRow& doc) { return store_.RightOf(doc.id, ctx_.user.id); }
    // The right for administration: level 4 may manage every document.
    int AdminRightOn(const DocRow& doc) { return ctx_.user.level >= 4 ? kGrantGrant : RightOn(doc); }

    // Held means this user and session (ztident) hold a lease that has not run out.
    bool Held(const DocRow& doc, int64_t now) const {
        return doc.lockUser == ctx_.user.name && doc.lockIdent == ctx_.request.head.ztident && doc.lockUntil > now;
    }
    // Free means no holder, or a lease ended at or before now. Both Free and Held are false while
    // another session holds a live lease.
    static bool Free(const DocRow& doc, int64_t now) { return doc.lockUser.empty() || doc.lockUntil <= now; }

    // The lock row names this session (its lease may have run out).
    bool Named(const DocRow& doc) const {
        return doc.lockUser == ctx_.user.name && doc.lockIdent == ctx_.request.head.ztident;
    }

    // A session that renews its own lapsed lease keeps its lock base and temporary idents. Only a
    // different holder starts a new lock session.
    void TakeLock(DocRow& doc, int64_t now) {
        // A new holder: every change from now on is its own.
        if (!Named(doc)) store_.StartLockSession(doc.id, doc.docTime);
        doc.lockUser = ctx_.user.name;
        doc.lockIdent = ctx_.request.head.ztident;
        // Each take or renewal extends the lease by leaseSeconds from now.
        doc.lockUntil = now + config_.leaseSeconds;
    }

    // Whether the client's copy of DOC_TIME `docTime` may be written over:
    // it is the document's, or it is older only by changes this session made
    // itself under its lock (a save whose answer never arrived). Nobody else
    // can have written since, as the lock row still names this session.
    bool CopyCurrent(const DocRow& doc, int64_t docTime) {
        // Example: the lock is taken at DOC_TIME 100, so the base is 100. A save raises DOC_TIME
        // to 105 and its answer is lost. A retry sending 100 passes, because it is not above 105
        // and not below the base. A copy at 90 fails.
        if (docTime == doc.docTime) return true;
        if (!Named(doc) || docTime > doc.docTime) return false;
        int64_t base = store_.LockBase(doc.id);
        return base >= 0 && docTime >= base;
    }

    // A change needs WRITE, this session's lock and a copy that is current.
    // A lease that ran out unclaimed is taken again, as the keep-alive does.
    void NeedWriter(DocRow& doc, int64_t docTime, int64_t now) {
        // The checks run in order: right, then lock, then copy, then taking the lock.
        if (RightOn(doc) < kWrite) Refuse(kErrNoRight, DocServerMsg::SrvNoRight);
        if (!Held(doc, now) && !Free(doc, now)) Refuse(kErrLocked, DocServerMsg::SrvLocked);
        // kErrStale is used only when this session holds a live lease. Otherwise the document
        // counts as locked.
        if (!CopyCurrent(doc, docTime)) Refuse(Held(doc, now) ? kErrStale : kErrLocked, DocServerMsg::SrvStaleDocTime);
        if (!Held(doc, now)) TakeLock(doc, now);
    }

    // DOC_TIME always increases. With a DOC_TIME of 1000 and now at 1000 it becomes 1001. The
    // client's mtime is kept, but never below 1.
    void Touch(DocRow& doc, const std::string& muser, int64_t mtime, int64_t now) {
        doc.muser = muser.empty() ? ctx_.user.name : muser;
        doc.mtime = std::max<int64_t>(1, mtime);
        // Keeping DOC_TIME strictly increasing lets CopyCurrent compare times as an order of
        // changes.
        doc.docTime = std::max(now, doc.docTime + 1);
        TakeLock(doc, now);
        // The lease is renewed and the whole row written in this one update.
        store_.UpdateDoc(doc);
    }

    // Lists every document the user has a rights row on, with the right and the user's level.
    Result GetContent() {
        GetContentAnswer a;
        a.user = ctx_.user.name;
        a.level = ctx_.user.level;
        for (auto& [doc, right] : store_.DocsOf(ctx_.user.id))
            a.docs.push_back({doc.name, std::to_string(doc.id), right});
        return AnswerBody(std::move(a));
    }

    // `done` keeps a page from appearing twice and breaks parent cycles. The depth cap of 200
    // stops runaway recursion. Pages whose parent chain never reaches 0 are left out of the tree.
    void BuildTree(std::vector<TreeNode>& out, int64_t parent, const std::map<int64_t, std::vector<const PageRow*>>& kids,
                   const std::map<int64_t, int64_t>& counts, std::set<int64_t>& done, int depth) {
        auto it = kids.find(parent);
        if (it == kids.end() || depth > 200) return;
        for (const PageRow* p : it->second) {
            if (!done.insert(p->id).second) continue;
            TreeNode n;
            n.ident = std::to_string(p->id);
            n.title = p->title;
            auto c = counts.find(p->id);
            n.nfiles = c == counts.end() ? 0 : c->second;
            // The children are filled in before the node is moved into `out`.
            BuildTree(n.children, p->id, kids, counts, done, depth + 1);
            out.push_back(std::move(n));
        }
    }

    // Loads the document with a row lock only when writing was asked for.
    Result GetDoc(const GetDocRequest& r) {
        DocRow doc = LoadDoc(r.docIdent, r.docName, r.openForWrite);
        int right = RightOn(doc);
        if (right < kRead) Refuse(kErrNoRight, DocServerMsg::SrvNoRight);
        int64_t now = Now();
        // The client's copy is current: "unchanged", unless writing was asked
        // for and can no longer be granted (another session holds the lock,
        // or the right went). Then the whole answer tells it that the
        // document is read-only now.
        const bool canWrite = right >= kWrite && (Free(doc, now) || Held(doc, now));
        // A DOC_TIME of 0 means the client has no copy, so it always gets the full document.
        if (r.docTime != 0 && r.docTime == doc.docTime && (!r.openForWrite || canWrite)) {
            if (r.openForWrite) {
                TakeLock(doc, now);
                // An unchanged copy opened for writing still takes or renews the lock.
                store_.UpdateDoc(doc);
            }
            return ErrorAnswer{kErrUnchanged, Txt(DocServerMsg::SrvUnchanged)};
        }
        GetDocAnswer a;
        // Writing is granted on the same condition as canWrite. Otherwise the document is sent
        // read-only, with a.write left false.
        if (r.openForWrite && right >= kWrite && (Free(doc, now) || Held(doc, now))) {
            TakeLock(doc, now);
            store_.UpdateDoc(doc);
            a.write = true;
        }
        a.header = HeaderOf(doc);
        auto pages = store_.Pages(doc.id);
        std::map<int64_t, std::vector<const PageRow*>> kids;
        // The pointers point into `pages`, which is not changed after this point.
        for (const auto& p : pages) kids[p.parent].push_back(&p);
        std::map<int64_t, int64_t> counts;
        for (auto [page, n] : store_.FileCounts(doc.id)) counts[page] = n;
        std::set<int64_t> done;
        BuildTree(a.nodes, 0, kids, counts, done, 0);
        return AnswerBody(std::move(a));
    }

    // Copies a file row into the protocol form, content included when the row has it.
    static FileInfo InfoOf(const FileRow& f) {
        FileInfo i;
        i.name = f.name;
        i.ident = std::to_string(f.id);
        i.length = f.length;
        i.lengthCompr = f.lengthCompr;
        i.cuser = f.cuser;
        i.muser = f.muser;
        i.mtime = f.mtime;
        i.ctime = f.ctime;
        i.stime = f.stime;
        i.hasContent = f.hasContent;
        i.content = f.content;
        return i;
    }

    // Reads one page of the document with its body and the list of its files.
    Result GetPage(const GetPageRequest& r) {
        DocRow doc = LoadDoc(r.docIdent, r.docName, false);
        if (RightOn(doc) < kRead) Refuse(kErrNoRight, DocServerMsg::SrvNoRight);
        int64_t id = IdentOf(r.nodeIdent);
        auto page = id > 0 ? store_.FindPage(doc.id, id, true) : std::nullopt;
        if (!page) Refuse(kErrNotFound, DocServerMsg::SrvNoSuchPage);
        GetPageAnswer a;
        a.docName = doc.name;
        a.docIdent = std::to_string(doc.id);
        a.docTime = doc.docTime;
        a.nodeIdent = r.nodeIdent;
        a.page.title = page->title;
        a.page.time = page->time;
        a.page.ctime = page->ctime;
        a.page.cuser = page->cuser;
        a.page.muser = page->muser;
        // The body is left out when the client's copy is at least as new. A client with page time
        // 500 gets no body for a page stored at 480.
        a.page.hasContent = !(r.pageTime != 0 && r.pageTime >= page->time);
        if (a.page.hasContent) a.page.content = std::move(page->content);
        // Only files up to inlineFileLimit compressed bytes come with their content.
        for (const auto& f : store_.Files(page->id, config_.inlineFileLimit)) a.files.push_back(InfoOf(f));
        return AnswerBody(std::move(a));
    }

    // FindFile is asked for content, so the answer always carries the file's bytes.
    Result GetPageFile(const GetPageFileRequest& r) {
        DocRow doc = LoadDoc(r.docIdent, r.docName, false);
        if (RightOn(doc) < kRead) Refuse(kErrNoRight, DocServerMsg::SrvNoRight);
        int64_t id = IdentOf(r.fileIdent);
        auto file = id > 0 ? store_.FindFile(doc.id, id, true) : std::nullopt;
        if (!file) Refuse(kErrNotFound, DocServerMsg::SrvNoSuchFile);
        GetPageFileAnswer a;
        a.docName = doc.name;
        a.docIdent = std::to_string(doc.id);
        a.docTime = doc.docTime;
        a.file = InfoOf(*file);
        return AnswerBody(std::move(a));
    }

    // `existing` holds the pages before the save and `seen` the pages placed so far. `temps` holds
    // the temporary idents used in this request. `pairs` maps each temporary ident to the real
    // one.
    struct SaveState {
        int64_t docId = 0, now = 0;
        std::map<int64_t, PageRow> existing;
        std::set<int64_t> seen;
        std::set<std::string> temps;
        std::vector<IdentPair> pairs;
    };

    // Positions restart at 0 for each parent. The recursion follows the nesting of the request.
    void SaveNodes(const std::vector<SaveNode>& nodes, int64_t parent, SaveState& st) {
        int64_t pos = 0;
        for (const SaveNode& n : nodes) {
            int64_t id = 0;
            // A temporary ident this session sent before names the page made
            // for it then (a save repeated after its answer was lost).
            std::optional<int64_t> made;
            if (n.identIsTemp) {
                // A temporary ident used twice in one save is malformed.
                if (!st.temps.insert(n.ident).second) Refuse(kErrMalformed, DocServerMsg::SrvMalformed, {"NODE_IDENTN twice"});
                made = store_.FindTemp(st.docId, CDocStore::TempKind::Page, n.ident);
                // A remembered page is ignored if it no longer exists or was already placed in
                // this save.
                if (made && (!st.existing.count(*made) || st.seen.count(*made))) made.reset();
            }
            if (made) st.pairs.push_back({n.ident, std::to_string(*made)});
            if (n.identIsTemp && !made) {
                PageRow p;
                p.parent = parent;
                p.pos = pos;
                p.title = n.title;
                // Without a body the client's times and users are not used; the server's time and
                // the session user go in their place.
                p.time = n.hasContent ? std::max<int64_t>(1, n.time) : st.now;
                p.ctime = n.hasContent ? std::max<int64_t>(1, n.ctime) : st.now;
                p.cuser = n.hasContent ? n.cuser : ctx_.user.name;
                p.muser = n.hasContent ? n.muser : ctx_.user.name;
                p.length = n.length;
                p.content = n.content;
                id = store_.AddPage(st.docId, p, n.hasContent);
                store_.RememberTemp(st.docId, CDocStore::TempKind::Page, n.ident, id);
                st.pairs.push_back({n.ident, std::to_string(id)});
                // A page just made can have no files, so a non-empty file list names files that
                // are not there.
                if (n.filesLoaded && !n.files.empty()) Refuse(kErrNotFound, DocServerMsg::SrvNoSuchFile);
            } else {
                // IdentOf yields -1 for text that is not an ident, and -1 is never in `existing`.
                // `existing` holds only this document's pages, so another document's page is
                // refused too.
                id = made ? *made : IdentOf(n.ident);
                if (!st.existing.count(id)) Refuse(kErrNotFound, DocServerMsg::SrvNoSuchPage);
                if (st.seen.count(id)) Refuse(kErrMalformed, DocServerMsg::SrvMalformed, {"NODE_IDENT twice"});
                store_.MovePage(id, parent, pos, n.title);
                if (n.hasContent) {
                    PageRow p;
                    p.time = std::max<int64_t>(1, n.time);
                    p.ctime = std::max<int64_t>(1, n.ctime);
                    p.cuser = n.cuser;
                    p.muser = n.muser;
                    p.length = n.length;
                    p.content = n.content;
                    store_.SetPageContent(id, p);
                }
                // A loaded file list is the page's complete set. Listed files may be renamed, and
                // unlisted ones are deleted.
                if (n.filesLoaded) {
                    // A limit of -1 fetches no content, since only the ids and names are needed.
                    auto files = store_.Files(id, -1);
                    std::map<int64_t, const FileRow*> byId;
                    for (const auto& f : files) byId[f.id] = &f;
                    std::set<int64_t> kept;
                    for (const auto& ref : n.files) {
                        int64_t fid = IdentOf(ref.ident);
                        auto it = byId.find(fid);
                        if (it == byId.end()) Refuse(kErrNotFound, DocServerMsg::SrvNoSuchFile);
                        if (!kept.insert(fid).second) Refuse(kErrMalformed, DocServerMsg::SrvMalformed, {"FILE_IDENT twice"});
                        if (!ref.name.empty() && ref.name != it->second->name) store_.RenameFile(fid, ref.name);
                    }
                    for (const auto& f : files)
                        if (!kept.count(f.id)) store_.DeleteFile(f.id);
                }
            }
            // Marked only after the checks above have passed.
            st.seen.insert(id);
            SaveNodes(n.children, id, st);
            ++pos;
        }
    }

    // Replaces the document's page tree with the tree in the request.
    Result SaveDoc(const SaveDocRequest& r) {
        // The row lock holds the document until the transaction ends.
        DocRow doc = LoadDoc(r.docIdent, r.docName, true);
        int64_t now = Now();
        NeedWriter(doc, r.docTime, now);
        SaveState st;
        st.docId = doc.id;
        st.now = now;
        for (auto& p : store_.Pages(doc.id)) st.existing.emplace(p.id, std::move(p));
        SaveNodes(r.nodes, 0, st);
        // Pages the save did not place are deleted, together with their files.
        for (const auto& [id, p] : st.existing)
            if (!st.seen.count(id)) store_.DeletePage(id);
        doc.title = r.docTitle;
        // Touch raises DOC_TIME, renews the lock and writes the new title together.
        Touch(doc, r.docMuser, r.docMtime, now);
        SaveDocAnswer a;
        a.header = HeaderOf(doc);
        a.identn = std::move(st.pairs);
        return AnswerBody(std::move(a));
    }

    // Adds or replaces one file of a page. File names must stay unique within the page.
    Result SetPageFile(const SetPageFileRequest& r) {
        DocRow doc = LoadDoc(r.docIdent, r.docName, true);
        int64_t now = Now();
        NeedWriter(doc, r.docTime, now);
        int64_t pageId = IdentOf(r.nodeIdent);
        auto page = pageId > 0 ? store_.FindPage(doc.id, pageId, false) : std::nullopt;
        if (!page) Refuse(kErrNotFound, DocServerMsg::SrvNoSuchPage);
        auto files = store_.Files(page->id, -1);
        const FileData& d = r.file;
        FileRow f;
        f.page = page->id;
        f.name = d.name;
        f.length = d.length;
        // The compressed length is taken from the bytes received, not from the client.
        f.lengthCompr = int64_t(d.content.size());
        f.mtime = std::max<int64_t>(1, d.mtime);
        f.ctime = std::max<int64_t>(1, d.ctime);
        // The store time is always the server's.
        f.stime = now;
        f.cuser = d.cuser;
        f.muser = d.muser;
        f.content = d.content;
        SetPageFileAnswer a;
        // An upload repeated after its answer was lost finds its file again.
        std::optional<int64_t> made;
        if (d.identIsTemp) {
            made = store_.FindTemp(doc.id, CDocStore::TempKind::File, d.ident);
            // A remembered file that is no longer on this page is ignored.
            if (made && std::none_of(files.begin(), files.end(), [&](const FileRow& o) { return o.id == *made; }))
                made.reset();
        }
        if (d.identIsTemp && !made) {
            // A new file may not take a name already used on the page.
            for (const auto& o : files)
                if (o.name == d.name) Refuse(kErrNameTaken, DocServerMsg::SrvNameTaken, {Cp1252ToUtf8(d.name)});
            int64_t id = store_.AddFile(doc.id, f);
            store_.RememberTemp(doc.id, CDocStore::TempKind::File, d.ident, id);
            a.identn.push_back({d.ident, std::to_string(id)});
        } else {
            if (made) a.identn.push_back({d.ident, std::to_string(*made)});
            f.id = made ? *made : IdentOf(d.ident);
            bool found = false;
            // The file must be on the page, and no other file there may have the new name.
            for (const auto& o : files) {
                if (o.id == f.id) found = true;
                else if (o.name == d.name) Refuse(kErrNameTaken, DocServerMsg::SrvNameTaken, {Cp1252ToUtf8(d.name)});
            }
            if (!found) Refuse(kErrNotFound, DocServerMsg::SrvNoSuchFile);
            store_.UpdateFile(f);
        }
        Touch(doc, r.docMuser, r.docMtime, now);
        a.header = HeaderOf(doc);
        return AnswerBody(std::move(a));
    }

    // Keeps, takes or releases the write lock without changing the document's content.
    Result Alive(const AliveRequest& r) {
        DocRow doc = LoadDoc(r.docIdent, r.docName, true);
        if (RightOn(doc) < kWrite) Refuse(kErrNoRight, DocServerMsg::SrvNoRight);
        int64_t now = Now();
        AliveAnswer a;
        a.docName = doc.name;
        a.docIdent = std::to_string(doc.id);
        if (r.hold) {
            // A session taking the lock anew needs a free document and a current copy. A stale
            // copy is answered as locked here, not as stale.
            if (!Held(doc, now)) {
                if (!Free(doc, now)) Refuse(kErrLocked, DocServerMsg::SrvLocked);
                if (!CopyCurrent(doc, r.docTime)) Refuse(kErrLocked, DocServerMsg::SrvStaleDocTime);
            }
            TakeLock(doc, now);
            store_.UpdateDoc(doc);
            a.write = true;
        } else if (Held(doc, now)) {
            doc.lockUser.clear();
            doc.lockIdent.clear();
            doc.lockUntil = 0;
            store_.UpdateDoc(doc);
        }
        return AnswerBody(std::move(a));
    }

    Result Admin(const AdminRequest& r) {
        AdminAnswer a;
        a.command = r.command;
        switch (r.command) {
        case AdminCommand::DocAdd: {
            docName = r.docName;
            // Users below level 2 may not create documents.
            if (ctx_.user.level < 2) Refuse(kErrNoRight, DocServerMsg::SrvLevelTooLow);
            if (r.docName.empty()) Refuse(kErrMalformed, DocServerMsg::SrvMalformed, {"DOC_NAME"});
            if (store_.FindDocByName(r.docName, true))
                Refuse(kErrNameTaken, DocServerMsg::SrvNameTaken, {Cp1252ToUtf8(r.docName)});
            int64_t now = Now();
            DocRow d;
            d.name = r.docName;
            d.title = r.docName;
            d.cuser = d.muser = ctx_.user.name;
            d.ctime = d.mtime = d.docTime = std::max<int64_t>(1, now);
            // A document of the same name created between the check above and this insert shows up
            // as a unique violation. It gets the same answer.
            try {
                d.id = store_.AddDoc(d);
            } catch (const SqlError& e) {
                if (e.unique) Refuse(kErrNameTaken, DocServerMsg::SrvNameTaken, {Cp1252ToUtf8(r.docName)});
                throw;
            }
            // The creator gets the full right, kGrantGrant.
            store_.SetRights(d.id, {{ctx_.user.id, kGrantGrant}});
            a.docName = d.name;
            a.docIdent = std::to_string(d.id);
            break;
        }
        case AdminCommand::DocDel: {
            DocRow doc = LoadDoc(r.docIdent, r.docName, true);
            // Deleting needs kGrantGrant, or level 4.
            if (AdminRightOn(doc) < kGrantGrant) Refuse(kErrNoRight, DocServerMsg::SrvNoRight);
            int64_t now = Now();
            // A document leased by another live session cannot be deleted.
            if (!Free(doc, now) && !Held(doc, now)) Refuse(kErrLocked, DocServerMsg::SrvLocked);
            store_.DeleteDoc(doc.id);
            a.docName = doc.name;
            a.docIdent = std::to_string(doc.id);
            break;
        }
        // Returns the document's current rights and all user names, for an edit that follows.
        case AdminCommand::ChgDocPre: {
            DocRow doc = LoadDoc(r.docIdent, r.docName, false);
            if (AdminRightOn(doc) < kGrant) Refuse(kErrNoRight, DocServerMsg::SrvNoRight);
            a.docName = doc.name;
            a.docIdent = std::to_string(doc.id);
            for (auto& [name, rw] : store_.RightsOf(doc.id)) a.docUsers.push_back({name, rw});
            for (auto& u : store_.Users()) a.allUsers.push_back(u.name);
            break;
        }
        case AdminCommand::ChgDocPost: {
            DocRow doc = LoadDoc(r.docIdent, r.docName, true);
            int mine = AdminRightOn(doc);
            if (mine < kGrant) Refuse(kErrNoRight, DocServerMsg::SrvNoRight);
            if (r.docNameNew.empty()) Refuse(kErrMalformed, DocServerMsg::SrvMalformed, {"DOC_NAME_NEW"});
            if (r.docNameNew != doc.name && store_.FindDocByName(r.docNameNew, true))
                Refuse(kErrNameTaken, DocServerMsg::SrvNameTaken, {Cp1252ToUtf8(r.docNameNew)});
            std::map<std::string, int> wanted;
            std::vector<std::pair<int64_t, int>> rights;
            for (const auto& u : r.users) {
                auto row = store_.FindUser(u.name);
                if (!row) Refuse(kErrNotFound, DocServerMsg::SrvNoSuchUser, {Cp1252ToUtf8(u.name)});
                if (!wanted.emplace(u.name, u.right).second)
                    Refuse(kErrMalformed, DocServerMsg::SrvMalformed, {"user twice in USERDOC"});
                rights.emplace_back(row->id, u.right);
            }
            std::map<std::string, int> old;
            for (auto& [name, rw] : store_.RightsOf(doc.id)) old[name] = rw;
            // Without kGrantGrant, a user may change only rights that stay at or below kWrite
            // before and after. A change that goes above kWrite on either side is refused.
            if (mine < kGrantGrant) {
                std::set<std::string> names;
                for (auto& [n, rw] : old) names.insert(n);
                for (auto& [n, rw] : wanted) names.insert(n);
                for (const auto& n : names) {
                    int o = old.count(n) ? old[n] : 0, w = wanted.count(n) ? wanted[n] : 0;
                    if (o != w && (o > kWrite || w > kWrite)) Refuse(kErrNoRight, DocServerMsg::SrvNoRight);
                }
            }
            // At least one user must keep kGrantGrant, so the document always has someone who can
            // manage it fully.
            bool keeper = std::any_of(r.users.begin(), r.users.end(), [](const UserRight& u) {
                return u.right == kGrantGrant;
            });
            if (!keeper) Refuse(kErrNoRight, DocServerMsg::SrvNoRight);
            doc.name = r.docNameNew;
            // UpdateDoc writes the full row as loaded, with only the name changed.
            store_.UpdateDoc(doc);
            store_.SetRights(doc.id, rights);
            a.docName = doc.name;
            a.docIdent = std::to_string(doc.id);
            docName = doc.name;
            break;
        }
        case AdminCommand::ChgPwd: {
            // The new secrets must be 64 lower-case hex characters.
            if (!IsLowerHex64(r.pskNew) || !IsLowerHex64(r.hauthNew))
                Refuse(kErrMalformed, DocServerMsg::SrvMalformed, {"PSK_NEW or HAUTH_NEW"});
            store_.SetUserSecrets(ctx_.user.id, r.pskNew, r.hauthNew);
            // The answer to this request is sealed under the new PSK.
            ctx_.newPsk = ProtocolPskFromShort(ctx_.parts.cadd, r.pskNew);
            break;
        }
        }
        return AnswerBody(std::move(a));
    }

    CDocStore& store_;
    CSqlDb& db_;
    const ServerConfig& config_;
    CServerClock& clock_;
    CDocServer::Ctx& ctx_;
};

// The checks run in order: parse, ztident, user and HAUTH, time window, nonce. After them the
// rules run, and every result is sealed.
void CDocServer::HandleOpened(Ctx& ctx, const std::string& plain, Outcome& out) {
    std::string err;
    bool readOk = ReadRequestText(plain, ctx.request, err);
    Kind kind = ctx.request.kind();
    out.kind = RequestElement(kind);
    // DocAdd is only a placeholder when the kind is not Admin.
    AdminCommand command = AdminCommand::DocAdd;
    if (kind == Kind::Admin) command = std::get<AdminRequest>(ctx.request.body).command;
    bool passwordChange = kind == Kind::Admin && command == AdminCommand::ChgPwd;
    AnswerHead head{ctx.parts.ztident, ctx.realNow};
    auto seal = [&](const std::string& text, std::string_view psk) {
        out.body = BuildEnvelopeWithPsk(text, ctx.parts.ztident, ctx.parts.user, psk, ctx.parts.cadd, true);
    };
    auto refuse = [&](int errnum, std::string text) {
        out.errnum = errnum;
        // Errors of a password change go out unsealed, as an error envelope.
        if (passwordChange) out.body = BuildErrorEnvelope(ctx.parts.ztident, errnum, text);
        else seal(BuildErrorAnswerText(head, kind, {errnum, std::move(text)}, command), ctx.psk);
    };
    if (!readOk) return refuse(kErrMalformed, Txt(DocServerMsg::SrvMalformed, {err}));
    const RequestHead& h = ctx.request.head;
    if (h.ztident != ctx.parts.ztident) return refuse(kErrMalformed, Txt(DocServerMsg::SrvMalformed, {"ZTIDENT"}));
    // HAUTH is compared in constant time.
    if (h.user != ctx.parts.user || !ConstantTimeEqual(h.hauth, ctx.user.hauth))
        return refuse(kErrAuth, Txt(DocServerMsg::SrvAuthFailed));
    // With freshnessSeconds 300 and realNow 10000, zttime 9700 through 10300 is accepted.
    if (h.zttime < ctx.realNow - config_.freshnessSeconds || h.zttime > ctx.realNow + config_.freshnessSeconds)
        return refuse(kErrAuth, Txt(DocServerMsg::SrvAuthFailed));
    CRules rules(store_, config_, clock_, ctx);
    try {
        // Only requests that passed every check above are recorded. It is inside the try because
        // FreshNonce can throw SqlError.
        if (!FreshNonce(ctx.parts.mac, ctx.realNow)) return refuse(kErrAuth, Txt(DocServerMsg::SrvAuthFailed));
        auto result = rules.Run();
        out.doc = rules.docName;
        if (auto* e = std::get_if<ErrorAnswer>(&result)) return refuse(e->errnum, e->text);
        std::string text = BuildAnswerText(head, std::get<AnswerBody>(result));
        // After a password change the new PSK seals the answer.
        seal(text, ctx.newPsk ? std::string_view(*ctx.newPsk) : std::string_view(ctx.psk));
    } catch (const Refusal& r) {
        out.doc = rules.docName;
        refuse(r.errnum, r.text);
    } catch (const SqlError& e) {
        out.doc = rules.docName;
        out.internal = true;
        out.body = e.what();
    }
}

} // namespace zt::docsrv
