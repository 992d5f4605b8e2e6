// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/remotedoc.h"

#include "base/system.h"
#include "base/urlcode.h"
#include "base/xml.h"
#include "core/compress.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "remote/remotemessages.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

namespace zt::remote {

namespace {

// Clamps a 64-bit time into the 32-bit stamp range, with 1 as the floor. For example, 0 or -5
// gives 1, and 5000000000 gives INT32_MAX (2147483647).
int32_t Stamp(int64_t t) { return t < 1 ? 1 : t > INT32_MAX ? INT32_MAX : int32_t(t); }
// Same floor of 1 as Stamp but without the upper clamp; used for the times put into requests.
int64_t AtLeast1(int64_t t) { return t < 1 ? 1 : t; }
// Seconds since the epoch from std::time; used as the page time of local edits.
int64_t Now() { return int64_t(std::time(nullptr)); }

// Records what a thread without a user meets, for the main thread to show.
class CollectingPrompter : public Prompter {
public:
    // Appends under the mutex because the keep-alive thread writes here while the main thread
    // copies the list through AliveMessages.
    void Message(std::string_view text, Icon) override {
        std::lock_guard<std::mutex> g(mutex);
        messages.emplace_back(text);
    }
    // Always answers no: there is no user on this thread, so every question takes its refusing
    // path.
    bool AskYesNo(std::string_view) override { return false; }
    std::mutex mutex;
    std::vector<std::string> messages;
};

// A file record holding a compressed buffer from the server.
bool FileFromServer(const srv::FileInfo& f, const std::string& content, CZTFileRecord& r) {
    // The record is reset before the buffer is checked, so on a false return `r` holds only the
    // fresh record with name and user.
    r = CZTFileRecord::New(f.name, f.cuser);
    uint32_t len = 0, crc = 0;
    // A non-empty buffer must start with the prefix BufferPrefix reads (uncompressed length and
    // CRC); an empty one is accepted as an empty file with method 0 and both lengths 0.
    if (!content.empty() && !BufferPrefix(content, len, crc)) return false;
    r.data = content;
    r.method = content.empty() ? 0 : 1;
    r.storedLength = int32_t(content.size());
    r.uncompressedLength = int32_t(len);
    r.crc = crc;
    r.inMemory = true;
    r.mtime = Stamp(f.mtime);
    r.ctime = Stamp(f.ctime);
    r.createdBy = f.cuser;
    r.modifiedBy = f.muser;
    return true;
}

// Flattens the NODES tree into entries with tree indicators.
void Flatten(const std::vector<srv::TreeNode>& nodes, std::vector<ServerPageEntry>& out, int& climb, bool& first) {
    // Walks the tree depth-first, parents before children. The first entry of each sibling list
    // gets "c", a later sibling gets "n", and a sibling after closed subtrees gets one 'p' per
    // closed level. For A{B{C}} followed by D: A "c", B "c", C "c", D "pp", which IndicatorDepths
    // reads back as 0, 1, 2, 0.
    for (size_t i = 0; i < nodes.size(); ++i) {
        ServerPageEntry e;
        e.title = nodes[i].title;
        e.ident = nodes[i].ident;
        e.nfiles = nodes[i].nfiles;
        if (i == 0 && first) e.indicator = "c";
        else if (i == 0) e.indicator = "c";
        else if (climb > 0) e.indicator = std::string(size_t(climb), 'p');
        else e.indicator = "n";
        // Reset after each entry, so the 'p' count reflects only the levels closed just before
        // this entry.
        climb = 0;
        first = false;
        out.push_back(std::move(e));
        if (!nodes[i].children.empty()) {
            Flatten(nodes[i].children, out, climb, first);
            // Counted after the recursion returns: each nested list that closes adds one 'p'. For
            // A{B} followed by C, C gets "p" (depth 1-1=0). A sibling after a childless node gets
            // "n" and keeps the depth.
            ++climb;
        }
    }
}

} // namespace

// Turns indicator codes into depths. The first entry is depth 0 whatever its code. "c" goes one
// level deeper. A run of k 'p' climbs k levels, floored at 0. Any other code, such as "n" or "",
// keeps the depth. One depth is returned per indicator; an empty input gives an empty result.
std::vector<int> IndicatorDepths(const std::vector<std::string>& indicators) {
    std::vector<int> depths;
    int depth = -1;
    for (size_t i = 0; i < indicators.size(); ++i) {
        const std::string& code = indicators[i];
        if (i == 0) depth = 0;
        else if (code == "c") ++depth;
        else if (!code.empty() && code[0] == 'p') depth = std::max(0, depth - int(code.size()));
        depths.push_back(depth);
    }
    return depths;
}

// The keep-alive's own view: connection copy, stop flag, what it met.
struct CRemoteDocument::AliveShared {
    // Guards `stop` and the `docTime` updates made from the main thread; `wake` is waited on with
    // it between keep-alive requests.
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    // Collects what the thread would otherwise have shown; AliveMessages copies it under its own
    // mutex.
    CollectingPrompter prompter;
    // A separate link with its own transport and the collecting prompter, so keep-alive transfers
    // never use the user's prompter.
    std::unique_ptr<CServerLink> link;
    std::string name, ident;
    int64_t docTime = 0;
    // Points at the busy mark of the user's link, so keep-alive exchanges and user requests never
    // overlap.
    std::timed_mutex* busy = nullptr;
};

// Holds `link` by reference; the link must outlive this document.
CRemoteDocument::CRemoteDocument(CServerLink& link) : link_(link) {}

// Stops the keep-alive first: its thread captures `this` and writes `lockLost_` and
// `aliveRunning_`.
CRemoteDocument::~CRemoteDocument() { StopKeepAlive(); }

// Modified when the tree or title changed, anything waits to be removed, or any page or file
// carries its changed mark.
bool CRemoteDocument::IsModified() const {
    if (structureChanged_ || HasDropped()) return true;
    for (const auto& e : entries_) {
        if (e.changed) return true;
        for (const auto& f : e.files)
            if (f.changed) return true;
    }
    return false;
}

// A page key whose file vector was emptied by TakeDroppedFile counts as nothing dropped.
bool CRemoteDocument::HasDropped() const {
    if (!droppedPages_.empty()) return true;
    for (const auto& [page, files] : droppedFiles_)
        if (!files.empty()) return true;
    return false;
}

void CRemoteDocument::DropPage(const ServerPageEntry& e) {
    // Pages without a server ident were never saved, so there is nothing to remove on the server.
    if (e.ident.empty()) return;
    // The page takes its files with it when it is removed.
    droppedFiles_.erase(e.ident);
    // The title is kept because BuildSave sends the dropped page as a trailing node until the last
    // save request.
    droppedPages_.push_back({e.ident, e.title});
}

void CRemoteDocument::DropFile(const ServerPageEntry& e, const ServerFileEntry& f) {
    // Only files known to the server, on pages known to it, are remembered for removal.
    if (e.ident.empty() || f.ident.empty()) return;
    droppedFiles_[e.ident].push_back({f.name, f.ident});
}

// Returns the server ident of a dropped file of that name on the page and forgets the drop. A file
// added again under the same name is then saved onto its existing server file instead of a new
// one. Only the first match is taken; the result is empty when there is none.
std::string CRemoteDocument::TakeDroppedFile(const ServerPageEntry& e, const std::string& name) {
    auto it = droppedFiles_.find(e.ident);
    if (e.ident.empty() || it == droppedFiles_.end()) return {};
    for (auto f = it->second.begin(); f != it->second.end(); ++f)
        if (f->name == name) {
            std::string ident = f->ident;
            it->second.erase(f);
            return ident;
        }
    return {};
}

void CRemoteDocument::TakeHeader(const srv::DocHeader& h) {
    // Reset with the modifying user, then overwritten field by field from the answer.
    header_.Reset(h.muser);
    header_.title = h.docTitle;
    header_.createdBy = h.cuser;
    header_.modifiedBy = h.muser;
    header_.ctime = Stamp(h.ctime);
    header_.mtime = Stamp(h.mtime);
    // An answer without a document ident keeps the one the document was opened with.
    header_.serverString = h.docIdent.empty() ? docIdent_ : h.docIdent;
    // A zero or missing time leaves the previous document time, so an answer without one does not
    // wipe it.
    if (h.docTime > 0) docTime_ = h.docTime;
}

// Gives each entry a path built from its ancestors' form-encoded titles, such as "/Parent/Child".
// A title repeated at the same place gets a counter: two top pages titled A become "/A" and
// "/A(1)".
void CRemoteDocument::AssignPaths() {
    std::vector<std::string> indicators;
    for (const auto& e : entries_) indicators.push_back(e.indicator);
    std::vector<int> depths = IndicatorDepths(indicators);
    std::vector<std::string> parents; // path of the open page at each depth
    std::set<std::string> used;
    for (size_t i = 0; i < entries_.size(); ++i) {
        int d = depths[i];
        // Keeps only the ancestors above depth d; parents[d-1] is then the open parent. Depth
        // rises at most by one per entry, so d never exceeds parents.size().
        parents.resize(size_t(d));
        std::string base = (d > 0 ? parents[size_t(d - 1)] : std::string()) + "/";
        std::string enc = UrlFormEncode(entries_[i].title);
        std::string path = base + enc;
        // Counts upwards from 1 until the path is unused.
        for (int n = 1; used.count(path); ++n) path = base + enc + "(" + std::to_string(n) + ")";
        used.insert(path);
        entries_[i].path = path;
        parents.push_back(path);
    }
}

// Replaces the whole state from an open answer and always returns true. The tree is flattened
// aside first; the cache is cleared because its nodes belonged to the old entries (node 0 means no
// cached body).
bool CRemoteDocument::ReadDoc(const srv::GetDocAnswer& a) {
    std::vector<ServerPageEntry> entries;
    int climb = 0;
    bool first = true;
    Flatten(a.nodes, entries, climb, first);
    cache_.Clear();
    entries_ = std::move(entries);
    droppedPages_.clear();
    droppedFiles_.clear();
    incomplete_ = false;
    write_ = a.write;
    lockLost_ = false;
    lockLostShown_ = false;
    structureChanged_ = false;
    TakeHeader(a.header);
    AssignPaths();
    open_ = true;
    return true;
}

bool CRemoteDocument::Open(const std::string& name, const std::string& ident, bool forWrite) {
    // A keep-alive that ended on its own has cleared aliveRunning_; its thread is joined so a new
    // one can be assigned.
    if (aliveThread_.joinable() && !aliveRunning_) aliveThread_.join();
    // A running keep-alive holds the lock of the current document, so another document cannot be
    // opened until it is stopped.
    if (aliveRunning_ && (name != name_ || ident != docIdent_)) {
        link_.Show(MessageText(RemoteMsg::RemoteStillAlive));
        return false;
    }
    srv::GetDocRequest req;
    req.openForWrite = forWrite;
    req.docIdent = ident;
    req.docName = name;
    // The same document again: an unchanged one is answered with errno 50.
    const bool again = !reopen_ && open_ && name == name_ && ident == docIdent_ && forWrite == writeRequested_;
    req.docTime = again ? docTime_ : 0;
    srv::GetDocAnswer answer;
    bool ok = false, unchanged = false;
    link_.RunLocked([&] {
        // An open is a single request, so the progress display gets no title, length or following
        // items.
        link_.runner ? link_.runner->NextItem("", 0, 0) : void();
        xml::Document doc;
        // Quiet when `again`, so an unchanged answer is not shown as an error; other server errors
        // are then shown below.
        auto ex = link_.Exchange(req, doc, again);
        // The unchanged answer is looked for both at the transfer level and in the parsed answer,
        // since either may report the server's error.
        if (ex.result == CServerLink::Result::ServerError && again) {
            if (ex.errnum == srv::kErrUnchanged) {
                unchanged = true;
                return true;
            }
            link_.Show(ex.message);
        }
        if (ex.result != CServerLink::Result::Ok) return false;
        srv::AnswerResult r = srv::ReadGetDocAnswer(doc, req, answer);
        if (r.code == srv::AnswerResult::ServerError && again && r.errnum == srv::kErrUnchanged) {
            unchanged = true;
            return true;
        }
        if (!r.ok()) {
            link_.Show(CServerLink::OutcomeText(r));
            return false;
        }
        ok = true;
        return true;
    });
    // Read by Reload to tell Unchanged from Reloaded.
    lastUnchanged_ = unchanged;
    // Unchanged leaves entries, cache and lock state as they were.
    if (unchanged) return true;
    if (!ok) return false;
    ReadDoc(answer);
    name_ = name;
    docIdent_ = ident;
    writeRequested_ = forWrite;
    // Without write access there is no lock to keep alive.
    if (!write_) {
        StopKeepAlive();
    } else if (aliveRunning_ && alive_) {
        // A reload of the document we hold: the running keep-alive goes on.
        std::lock_guard<std::mutex> g(alive_->mutex);
        alive_->docTime = docTime_;
    } else {
        StartKeepAlive();
    }
    return true;
}

CRemoteDocument::ReloadResult CRemoteDocument::Reload() {
    // Reload needs an open document; it reuses its name, ident and write mode.
    if (!open_) return ReloadResult::Failed;
    // Open with the stored values sends the document time. After a lost
    // lock the write lock is asked for again, with the whole document (the
    // copy here may be older than what the new holder saved); whether it was
    // granted is Writable() afterwards.
    reopen_ = lockLost_;
    // Open sends the stored document time unless reopen_ is set, which it is only after a lost
    // lock.
    const bool ok = Open(name_, docIdent_, writeRequested_);
    reopen_ = false;
    if (!ok) return ReloadResult::Failed;
    return lastUnchanged_ ? ReloadResult::Unchanged : ReloadResult::Reloaded;
}

void CRemoteDocument::Close() {
    // Stopped first; the keep-alive's last request asks the server to release the lock. Name and
    // ident stay for a later Open.
    StopKeepAlive();
    cache_.Clear();
    entries_.clear();
    droppedPages_.clear();
    droppedFiles_.clear();
    open_ = write_ = false;
    structureChanged_ = false;
}

// ---------------------------------------------------------------- keep-alive

void CRemoteDocument::StartKeepAlive() {
    // Any earlier keep-alive is stopped and joined before its shared state is replaced.
    StopKeepAlive();
    alive_ = std::make_shared<AliveShared>();
    alive_->link = std::make_unique<CServerLink>(alive_->prompter, link_.connection);
    // Same session ident, so the server sees the keep-alive as this session.
    alive_->link->ident = link_.ident;
    // Silent, and given the user link's certificate trust, because no questions can be asked on
    // the thread.
    alive_->link->silent = true;
    alive_->link->Transport().trust = link_.Transport().trust;
    alive_->name = name_;
    alive_->ident = docIdent_;
    alive_->docTime = docTime_;
    alive_->busy = &link_.Busy();
    aliveRunning_ = true;
    // The thread holds its own shared_ptr, so its state lives as long as the thread even when
    // alive_ is replaced.
    auto shared = alive_;
    auto interval = keepAliveInterval;
    aliveThread_ = std::thread([this, shared, interval] {
        // Returns whether the loop goes on: false ends the keep-alive as a lost lock.
        auto send = [&](bool hold) -> bool {
            srv::AliveRequest req;
            req.hold = hold;
            req.docName = shared->name;
            req.docIdent = shared->ident;
            req.docTime = shared->docTime;
            xml::Document doc;
            CServerLink::Exchanged ex;
            {
                // Waits without limit for the busy mark, unlike user requests, which give up after
                // 60 s.
                std::lock_guard<std::timed_mutex> g(*shared->busy);
                ex = shared->link->Exchange(req, doc, true);
            }
            if (ex.result == CServerLink::Result::TransferFailed) return true; // the loop goes on
            if (ex.result == CServerLink::Result::ServerError) {
                // Shows the text after the first newline of the message. Without a newline, find
                // gives npos and npos+1 is 0, so the whole message is shown.
                shared->prompter.Message(FormatMessage(RemoteMsg::RemoteAliveXmlDataErrorServer,
                                                       {ex.message.substr(ex.message.find('\n') + 1)}),
                                         Prompter::Icon::Error);
                return false;
            }
            // A refusal is reported but the loop goes on to try again at the next interval.
            if (ex.result == CServerLink::Result::Refused) {
                shared->prompter.Message(MessageText(RemoteMsg::RemoteAliveXmlDataError), Prompter::Icon::Error);
                return true;
            }
            srv::AliveAnswer a;
            srv::AnswerResult r = srv::ReadAliveAnswer(doc, req, a);
            if (!r.ok()) {
                shared->prompter.Message(CServerLink::OutcomeText(r, true), Prompter::Icon::Error);
                // A server error in the parsed answer ends the loop; any other reader fault is
                // reported and the loop goes on.
                return r.code != srv::AnswerResult::ServerError;
            }
            // With `hold`, the loop goes on only while the server still grants write access; the
            // closing release always counts as success.
            return !hold || a.write;
        };
        for (;;) {
            {
                std::unique_lock<std::mutex> lk(shared->mutex);
                // Sleeps for the interval, or wakes at once when StopKeepAlive sets `stop` and
                // notifies.
                shared->wake.wait_for(lk, interval, [&] { return shared->stop; });
                if (shared->stop) break;
            }
            if (!send(true)) {
                // The server no longer holds the lock for us.
                lockLost_ = true;
                if (onLockLost) onLockLost();
                // Cleared so Open and Poll join the finished thread.
                aliveRunning_ = false;
                return;
            }
        }
        // Reached only through `stop`: one last request with hold false releases the lock, and its
        // result is ignored.
        send(false);
        aliveRunning_ = false;
    });
}

void CRemoteDocument::StopKeepAlive() {
    // Without a started thread there is nothing to stop.
    if (!aliveThread_.joinable()) return;
    {
        std::lock_guard<std::mutex> g(alive_->mutex);
        // Set under the mutex so the predicate in wait_for sees it, then every waiter is woken.
        alive_->stop = true;
    }
    alive_->wake.notify_all();
    // Waits for the thread to finish, including its final release request.
    aliveThread_.join();
    for (auto& m : AliveMessages()) (void)m;
}

void CRemoteDocument::CancelKeepAlive() {
    // Copies the pointer so the state stays alive during the call, then aborts the transfer the
    // keep-alive link may be waiting in.
    std::shared_ptr<AliveShared> shared = alive_;
    if (shared && shared->link) shared->link->Transport().Cancel();
}

// Returns a copy and does not clear the list, so later calls return earlier messages again.
std::vector<std::string> CRemoteDocument::AliveMessages() {
    if (!alive_) return {};
    std::lock_guard<std::mutex> g(alive_->prompter.mutex);
    return alive_->prompter.messages;
}

bool CRemoteDocument::LockRefused(bool serverError, int errnum) {
    // errno 40: the lock is another session's or ran out and was taken;
    // errno 45: the server's document is newer than this copy by changes
    // not made under this session's lock. Either way this copy may no
    // longer be written back: it turns read-only and keeps its changes.
    // Every other refusal leaves the lock alone.
    if (!serverError || (errnum != srv::kErrLocked && errnum != srv::kErrStale)) return false;
    // Marks the lock as lost and shows the warning once through Poll.
    LoseLock();
    return true;
}

void CRemoteDocument::LoseLock() {
    lockLost_ = true;
    Poll();
}

void CRemoteDocument::Poll() {
    // Shows the lost-lock warning at most once on the calling thread; ReadDoc resets
    // lockLostShown_ when the document is opened again.
    if (lockLost_ && !lockLostShown_) {
        lockLostShown_ = true;
        // A keep-alive that ended after losing the lock is joined here.
        if (aliveThread_.joinable() && !aliveRunning_) aliveThread_.join();
        link_.prompter.Message(MessageText(RemoteMsg::RemoteLockLost), Prompter::Icon::Warning);
    }
}

// ---------------------------------------------------------------- pages

CZTPageList CRemoteDocument::PageList() const {
    // The list ident is the 1-based position of the entry, not its server ident, so it changes
    // whenever entries_ is rebuilt.
    CZTPageList list;
    for (size_t i = 0; i < entries_.size(); ++i) {
        CZTPageListEntry e;
        e.indicator = entries_[i].indicator;
        e.title = entries_[i].title;
        e.ident = int32_t(i + 1);
        list.push_back(std::move(e));
    }
    return list;
}

bool CRemoteDocument::PageLoaded(int position) const {
    // Positions out of range report loaded, so callers do not try to fetch them.
    if (position < 1 || position > PageCount()) return true;
    const auto& e = Entry(position);
    // A read-only copy counts as not loaded even with a cached body, since GetPage fetches such
    // pages again.
    return e.node != 0 && write_;
}

// Needs the busy mark held (through RunLocked) and a position in range. On failure the reason goes
// to e.failure instead of being shown.
bool CRemoteDocument::FetchPageLocked(int position) {
    ServerPageEntry& e = entries_[size_t(position - 1)];
    srv::GetPageRequest req;
    req.docName = name_;
    req.docTime = docTime_;
    req.docIdent = docIdent_;
    req.nodeIdent = e.ident;
    // The page time is sent only when a body is cached, so the server can answer an unchanged page
    // without its content.
    req.pageTime = e.node ? e.pageTime : 0;
    // Each request of a batch takes one from the batch count for the progress display.
    if (link_.runner) link_.runner->NextItem("", 0, ItemsLeft());
    xml::Document doc;
    auto ex = link_.Exchange(req, doc, true);
    if (ex.result != CServerLink::Result::Ok) {
        e.failure = ex.message.empty() ? MessageText(CoreMsg::ErrorReadingData) : ex.message;
        return false;
    }
    srv::GetPageAnswer a;
    srv::AnswerResult r = srv::ReadGetPageAnswer(doc, req, a);
    // Forgets the cached body and files, so the next access fetches the page afresh.
    auto dropNode = [&] {
        if (e.node) cache_.DeletePage(e.node);
        e.node = 0;
        e.files.clear();
    };
    if (!r.ok()) {
        e.failure = CServerLink::OutcomeText(r);
        // Only a malformed answer drops the cached node; other failures keep what was cached.
        if (r.code == srv::AnswerResult::Malformed) dropNode();
        return false;
    }
    // An answer without content is accepted only when a cached body is at least as new as the
    // server's. For example, cached time 100 with answer time 120 and no content is a data error.
    if (!a.page.hasContent && (e.node == 0 || e.pageTime < a.page.time)) {
        e.failure = MessageText(RemoteMsg::RemoteXmlDataError);
        return false;
    }
    // Build the new state aside; the cache changes only when all of it is good.
    CZTPageRecord rec;
    if (a.page.hasContent) {
        rec = CZTPageRecord::New(a.page.muser);
        // Plain and compressed bodies are both read; an empty text or buffer leaves the new record
        // empty.
        bool good = a.page.plainText ? a.page.text.empty() || rec.SetText(a.page.text, a.page.muser)
                                     : a.page.content.empty() || rec.SetCompressedText(a.page.content, a.page.muser);
        if (!good) {
            e.failure = MessageText(RemoteMsg::RemoteXmlDataError);
            dropNode();
            return false;
        }
    } else {
        // No content: the cached body is kept and only its times and users are refreshed.
        rec = cache_.GetPage(e.node);
    }
    rec.valid = true;
    rec.mtime = Stamp(a.page.time);
    rec.ctime = Stamp(a.page.ctime);
    rec.createdBy = a.page.cuser;
    rec.modifiedBy = a.page.muser;
    std::vector<ServerFileEntry> files;
    std::vector<CZTFileRecord> loaded;
    for (const auto& f : a.files) {
        ServerFileEntry fe;
        fe.name = f.name;
        fe.ident = f.ident;
        fe.lengthCompr = f.lengthCompr;
        fe.length = f.length;
        fe.mtime = f.mtime;
        fe.ctime = f.ctime;
        fe.cuser = f.cuser;
        fe.muser = f.muser;
        // The server may send a file's content with the page; such files are marked loaded.
        if (f.hasContent) {
            CZTFileRecord fr;
            if (!FileFromServer(f, f.content, fr)) {
                e.failure = MessageText(RemoteMsg::RemoteXmlDataError);
                dropNode();
                return false;
            }
            fe.loaded = true;
            loaded.push_back(std::move(fr));
        }
        files.push_back(std::move(fe));
    }
    // A new node is taken only after every part of the answer has been read.
    if (e.node == 0) e.node = cache_.AppendNode();
    // Files the server no longer lists leave the cache.
    std::vector<std::string> old;
    // FileName advances `p` itself and turns it negative when there is no further file.
    for (int32_t p = 0;;) {
        std::string n = cache_.FileName(e.node, p);
        if (p < 0) break;
        old.push_back(n);
    }
    // A cached file stays only when it is still listed and its content did not come now; files
    // that came are written below with PutFile, and unlisted ones are deleted.
    for (const auto& n : old) {
        bool keep = false;
        for (const auto& f : files)
            if (f.name == n && !f.loaded) keep = true;
        if (!keep) cache_.DeleteFile(e.node, n);
    }
    cache_.PutPage(e.node, std::move(rec));
    for (auto& fr : loaded) cache_.PutFile(e.node, fr);
    e.files = std::move(files);
    // nfiles is updated so FileCount agrees before and after the body is cached.
    e.nfiles = int64_t(e.files.size());
    e.pageTime = a.page.time;
    e.changed = false;
    e.failure.clear();
    // The document time is taken from the open and save answers only: a
    // page answer's time would make a copy whose tree is older look current.
    return true;
}

bool CRemoteDocument::FetchFileLocked(int position, size_t index) {
    ServerPageEntry& e = entries_[size_t(position - 1)];
    ServerFileEntry& fe = e.files[index];
    srv::GetPageFileRequest req;
    req.docName = name_;
    req.docIdent = docIdent_;
    req.docTime = docTime_;
    req.fileIdent = fe.ident;
    if (link_.runner) link_.runner->NextItem(fe.name, 0, ItemsLeft());
    xml::Document doc;
    // Not quiet: refusals and server errors are shown by Exchange itself.
    auto ex = link_.Exchange(req, doc, false);
    if (ex.result != CServerLink::Result::Ok) return false;
    srv::GetPageFileAnswer a;
    srv::AnswerResult r = srv::ReadGetPageFileAnswer(doc, req, a);
    // The file must carry the name it is listed under; any other name counts as malformed.
    if (r.ok() && a.file.name != fe.name) r = {srv::AnswerResult::Malformed, -1, "file name"};
    CZTFileRecord fr;
    if (r.ok() && !FileFromServer(a.file, a.file.content, fr)) r = {srv::AnswerResult::Malformed, -1, "content"};
    if (!r.ok()) {
        link_.Show(CServerLink::OutcomeText(r));
        return false;
    }
    // A return of 0 from PutFile means the file was not stored.
    if (cache_.PutFile(e.node, fr) == 0) return false;
    fe.loaded = true;
    return true;
}

CZTPageRecord CRemoteDocument::GetPage(int position) {
    // Positions below 1 go to the cache unchanged as node numbers.
    if (position < 1) return cache_.GetPage(position);
    if (position > PageCount()) return {};
    ServerPageEntry& e = entries_[size_t(position - 1)];
    // The cached body is used when the document is writable, the page is new (no ident) or changed
    // locally. A read-only page is fetched again, with its page time, on every call.
    if (e.node != 0 && (write_ || e.ident.empty() || e.changed)) return cache_.GetPage(e.node);
    // A new page without a cached body has nothing to fetch.
    if (e.ident.empty()) return {};
    bool ok = false;
    link_.RunLocked([&] { return ok = FetchPageLocked(position); });
    if (!ok) {
        // FetchPageLocked sets a failure on every false return, so an empty one means the busy
        // mark was not had in time.
        if (e.failure.empty()) e.failure = MessageText(CoreMsg::ErrorReadingData);
        return {};
    }
    return cache_.GetPage(e.node);
}

bool CRemoteDocument::PutPage(int position, CZTPageRecord record) {
    // Poll runs first so a lost lock is announced before Writable refuses the change.
    Poll();
    if (!Writable() || position < 1) return false;
    if (position > PageCount()) return false;
    ServerPageEntry& e = entries_[size_t(position - 1)];
    // The body and the file list come first: a save must not take an
    // unknown file list for an empty one. A page whose body cannot be had
    // is not written over.
    if (e.node == 0 && !e.ident.empty()) {
        bool ok = false;
        link_.RunLocked([&] { return ok = FetchPageLocked(position); });
        if (!ok) return false;
    }
    // Still no node after the fetch means the page has no server ident and was never cached.
    if (e.node == 0) return false;
    record.valid = true;
    if (!cache_.PutPage(e.node, std::move(record))) return false;
    e.changed = true;
    // The local edit time becomes the page time sent with the save.
    e.pageTime = Now();
    e.failure.clear();
    return true;
}

bool CRemoteDocument::SetTitle(int position, const std::string& title) {
    Poll();
    if (!Writable() || position < 1 || position > PageCount()) return false;
    entries_[size_t(position - 1)].title = title;
    structureChanged_ = true;
    // Paths are rebuilt because they are made from titles.
    AssignPaths();
    return true;
}

int CRemoteDocument::AppendPage(const std::string& title, const std::string& indicator) {
    Poll();
    if (!Writable()) return 0;
    ServerPageEntry e;
    e.title = title;
    // The first page always gets "c".
    e.indicator = entries_.empty() ? "c" : indicator;
    // A new page gets a cache node and an empty body from the cache user; it has no server ident
    // until a save maps its temporary one.
    e.node = cache_.AppendNode();
    CZTPageRecord r = CZTPageRecord::New(cache_.user);
    cache_.PutPage(e.node, std::move(r));
    e.changed = true;
    e.pageTime = Now();
    entries_.push_back(std::move(e));
    structureChanged_ = true;
    AssignPaths();
    // The new page is last, so its position is the page count.
    return PageCount();
}

int32_t CRemoteDocument::FileCount(int position) {
    if (position < 1 || position > PageCount()) return 0;
    const auto& e = Entry(position);
    // Before the body is cached, the count comes from the tree answer's nfiles.
    return e.node ? int32_t(e.files.size()) : int32_t(e.nfiles);
}

std::vector<std::string> CRemoteDocument::FileNames(int position) {
    std::vector<std::string> out;
    if (position < 1 || position > PageCount()) return out;
    // Fetches the body first when it is not cached, since the file list comes with it; a failed
    // fetch gives an empty list.
    if (Entry(position).node == 0 && !GetPage(position).valid) return out;
    for (const auto& f : Entry(position).files) out.push_back(f.name);
    return out;
}

// Fetches the page for its file list if needed, then the named file if it is not loaded yet. An
// unknown name or a failed fetch gives an empty record.
CZTFileRecord CRemoteDocument::GetFile(int position, const std::string& name) {
    if (position < 1 || position > PageCount()) return {};
    if (Entry(position).node == 0 && !GetPage(position).valid) return {};
    ServerPageEntry& e = entries_[size_t(position - 1)];
    for (size_t i = 0; i < e.files.size(); ++i) {
        if (e.files[i].name != name) continue;
        if (!e.files[i].loaded) {
            bool ok = false;
            link_.RunLocked([&] { return ok = FetchFileLocked(position, i); });
            if (!ok) return {};
        }
        return cache_.GetFile(e.node, name);
    }
    return {};
}

bool CRemoteDocument::PutFile(int position, const CZTFileRecord& record) {
    Poll();
    if (!Writable() || position < 1 || position > PageCount()) return false;
    ServerPageEntry& e = entries_[size_t(position - 1)];
    // Files can only be attached to a page whose body and file list are cached.
    if (e.node == 0) return false;
    if (cache_.PutFile(e.node, record) == 0) return false;
    for (auto& f : e.files)
        if (f.name == record.name) {
            // A known name is overwritten in place and marked for SendFiles.
            f.loaded = f.changed = true;
            return true;
        }
    ServerFileEntry fe;
    fe.name = record.name;
    // A name that was dropped earlier takes its server ident back, so the server updates that
    // file.
    fe.ident = TakeDroppedFile(e, record.name);
    fe.loaded = fe.changed = true;
    e.files.push_back(std::move(fe));
    return true;
}

bool CRemoteDocument::DeleteFile(int position, const std::string& name) {
    Poll();
    if (!Writable() || position < 1 || position > PageCount()) return false;
    ServerPageEntry& e = entries_[size_t(position - 1)];
    if (e.node == 0) return false;
    auto it = std::find_if(e.files.begin(), e.files.end(), [&](const auto& f) { return f.name == name; });
    if (it == e.files.end()) return false;
    // The server ident is remembered through DropFile so the save can remove the file.
    cache_.DeleteFile(e.node, name);
    DropFile(e, *it);
    e.files.erase(it);
    structureChanged_ = true;
    return true;
}

int64_t CRemoteDocument::ItemsLeft() {
    // Called once per request, so the value is the number of requests that follow. With a batch of
    // 3, the calls give 2, 1, 0; it never goes below 0.
    if (batchLeft_ > 0) --batchLeft_;
    return batchLeft_;
}

bool CRemoteDocument::FetchRange(int first, int last, bool withFiles) {
    // The range is clamped to existing pages; an empty range sends nothing and returns true.
    first = std::max(first, 1);
    last = std::min(last, PageCount());
    bool ok = true;
    // The requests of the batch, for the progress display's count of what
    // follows: a page without its body counts 1 and, with files, its files;
    // a page here counts its files not here.
    batchLeft_ = 0;
    for (int p = first; p <= last; ++p) {
        const ServerPageEntry& e = entries_[size_t(p - 1)];
        // Same test as the fetch loop below, so the count matches the requests sent. For example,
        // a read-only unchanged page with nfiles 2 counts 3 with files.
        const bool body = !e.ident.empty() && (e.node == 0 || (!write_ && !e.changed));
        if (body) batchLeft_ += 1 + (withFiles ? e.nfiles : 0);
        else if (withFiles)
            batchLeft_ += std::count_if(e.files.begin(), e.files.end(), [](const auto& f) { return !f.loaded; });
    }
    link_.RunLocked([&] {
        // Stops at the first failure.
        for (int p = first; p <= last && ok; ++p) {
            ServerPageEntry& e = entries_[size_t(p - 1)];
            if (!e.ident.empty() && (e.node == 0 || (!write_ && !e.changed))) {
                if (!FetchPageLocked(p)) {
                    ok = false;
                    break;
                }
            }
            if (!withFiles) continue;
            // entries_ is indexed again because FetchPageLocked replaced the page's file list.
            for (size_t i = 0; i < entries_[size_t(p - 1)].files.size() && ok; ++i)
                if (!entries_[size_t(p - 1)].files[i].loaded && !FetchFileLocked(p, i)) ok = false;
        }
        return ok;
    });
    // Reset so later single requests do not count down a finished batch.
    batchLeft_ = 0;
    // One message for the whole batch, since the fetch functions only record their failures.
    if (!ok) link_.Show(MessageText(CoreMsg::ErrorReadingData));
    return ok;
}

// An empty `names` means every file of the page. `refreshBody` lets a cached read-only body be
// fetched again.
bool CRemoteDocument::FetchPageAndFiles(int position, const std::vector<std::string>& names, bool refreshBody) {
    if (position < 1 || position > PageCount()) return false;
    bool ok = true;
    {
        const ServerPageEntry& e = entries_[size_t(position - 1)];
        const bool body = !e.ident.empty() && (e.node == 0 || (refreshBody && !write_ && !e.changed));
        // With the body: 1, plus the named count or nfiles. Without it: each unloaded wanted file.
        batchLeft_ = body ? 1 + (names.empty() ? e.nfiles : int64_t(names.size())) : 0;
        if (!body)
            for (const auto& f : e.files)
                if (!f.loaded && (names.empty() || std::find(names.begin(), names.end(), f.name) != names.end()))
                    ++batchLeft_;
    }
    link_.RunLocked([&] {
        ServerPageEntry& e = entries_[size_t(position - 1)];
        if (!e.ident.empty() && (e.node == 0 || (refreshBody && !write_ && !e.changed)) && !FetchPageLocked(position)) {
            ok = false;
            return false;
        }
        for (size_t i = 0; i < entries_[size_t(position - 1)].files.size() && ok; ++i) {
            const ServerFileEntry& f = entries_[size_t(position - 1)].files[i];
            bool wanted = names.empty() || std::find(names.begin(), names.end(), f.name) != names.end();
            if (wanted && !f.loaded && !FetchFileLocked(position, i)) ok = false;
        }
        return ok;
    });
    batchLeft_ = 0;
    if (!ok) link_.Show(MessageText(CoreMsg::ErrorReadingData));
    return ok;
}

// ---------------------------------------------------------------- save

srv::SaveDocRequest CRemoteDocument::BuildSave(bool keepDropped) {
    srv::SaveDocRequest req;
    req.docName = name_;
    req.docIdent = docIdent_;
    // Falls back to the cache user when the header names no modifying user.
    req.docMuser = header_.modifiedBy.empty() ? cache_.user : header_.modifiedBy;
    req.docCtime = AtLeast1(header_.ctime);
    req.docMtime = AtLeast1(header_.mtime);
    req.docTime = docTime_;
    req.docTitle = header_.title;
    std::vector<std::string> indicators;
    for (const auto& e : entries_) indicators.push_back(e.indicator);
    std::vector<int> depths = IndicatorDepths(indicators);
    // levels[d] is the list that an entry at depth d is added to.
    std::vector<std::vector<srv::SaveNode>*> levels{&req.nodes};
    for (size_t i = 0; i < entries_.size(); ++i) {
        ServerPageEntry& e = entries_[i];
        // The depth is clamped to the levels that exist, so a jump deeper than one level nests
        // under the last node.
        int d = std::min(depths[i], int(levels.size()) - 1);
        // Drops the pointers into deeper lists before adding, so only the last list at each level
        // grows; a reallocation then leaves no pointer behind into moved elements.
        levels.resize(size_t(d) + 1);
        srv::SaveNode n;
        if (!e.ident.empty()) {
            n.ident = e.ident;
        } else {
            // The temporary ident stays on the entry, so a repeated save sends the same one and
            // SendSave can match the answer's mapping to it.
            if (e.tempIdent.empty()) e.tempIdent = NewServerIdent();
            n.ident = e.tempIdent;
            n.identIsTemp = true;
        }
        n.title = e.title;
        // Content is sent only for changed pages with a cached body; other pages go by ident and
        // title alone.
        if (e.changed && e.node) {
            CZTPageRecord r = cache_.GetPage(e.node);
            n.hasContent = true;
            n.time = AtLeast1(r.mtime);
            n.ctime = AtLeast1(r.ctime);
            n.cuser = r.createdBy;
            n.muser = r.modifiedBy;
            // Only method 1 (compressed) bodies send content and length; other methods send none.
            n.length = r.method == 1 ? r.uncompressedLength : 0;
            n.content = r.method == 1 ? std::string(r.content.str()) : std::string();
        }
        // The file list is sent only when the body, and with it the list, is cached.
        n.filesLoaded = e.node != 0;
        if (n.filesLoaded)
            for (const auto& f : e.files)
                if (!f.ident.empty()) n.files.push_back({f.name, f.ident});
        if (n.filesLoaded && keepDropped)
            if (auto d = droppedFiles_.find(e.ident); d != droppedFiles_.end() && !e.ident.empty())
                n.files.insert(n.files.end(), d->second.begin(), d->second.end());
        std::vector<srv::SaveNode>* at = levels.back();
        at->push_back(std::move(n));
        // The new node's children become the list for an entry one level deeper.
        levels.push_back(&at->back().children);
    }
    // Pages that leave the document wait at the end, with their files, until
    // the save's last request.
    if (keepDropped)
        for (const auto& d : droppedPages_) {
            // A dropped page is sent at top level with its ident and title but no content.
            srv::SaveNode n;
            n.ident = d.ident;
            n.title = d.title;
            req.nodes.push_back(std::move(n));
        }
    return req;
}

// Sends each loaded and changed file of every cached page as its own request. Save calls it after
// the first save request has mapped new pages to server idents.
bool CRemoteDocument::SendFiles() {
    for (auto& e : entries_) {
        if (!e.node) continue;
        for (auto& f : e.files) {
            if (!f.loaded || !f.changed) continue;
            CZTFileRecord r = cache_.GetFile(e.node, f.name);
            std::string buffer;
            bool raw = false;
            // Only a valid record with a compressed buffer is sent; a raw buffer is refused.
            if (!r.valid || !r.LoadCompressed(buffer, raw) || raw) {
                link_.Show(MessageText(CoreMsg::ErrorReadingData));
                return false;
            }
            srv::SetPageFileRequest req;
            req.docName = name_;
            // Prefers the document ident from the header the server last sent.
            req.docIdent = header_.serverString.empty() ? docIdent_ : header_.serverString;
            req.docMuser = header_.modifiedBy;
            req.docCtime = AtLeast1(header_.ctime);
            req.docMtime = AtLeast1(header_.mtime);
            req.docTime = docTime_;
            req.nodeIdent = e.ident;
            req.file.name = f.name;
            if (!f.ident.empty()) {
                req.file.ident = f.ident;
            } else {
                // The temporary ident stays on the entry, so a retry sends the same one.
                if (f.tempIdent.empty()) f.tempIdent = NewServerIdent();
                req.file.ident = f.tempIdent;
                req.file.identIsTemp = true;
            }
            uint32_t len = 0, crc = 0;
            // The buffer prefix gives the uncompressed length sent with the file.
            BufferPrefix(buffer, len, crc);
            req.file.length = buffer.empty() ? 0 : len;
            req.file.mtime = AtLeast1(r.mtime);
            req.file.ctime = AtLeast1(r.ctime);
            req.file.stime = AtLeast1(r.mtime);
            req.file.cuser = r.createdBy;
            req.file.muser = r.modifiedBy;
            req.file.content = std::move(buffer);
            if (link_.runner) link_.runner->NextItem(f.name, req.file.content.size(), 0);
            xml::Document doc;
            auto ex = link_.Exchange(req, doc, true);
            // A lock refusal turns the copy read-only; only the lost-lock warning is shown.
            if (LockRefused(ex.result == CServerLink::Result::ServerError, ex.errnum)) return false;
            if (ex.result != CServerLink::Result::Ok) {
                if (!ex.message.empty()) link_.Show(ex.message);
                return false;
            }
            srv::SetPageFileAnswer a;
            srv::AnswerResult res = srv::ReadSetPageFileAnswer(doc, req, a);
            if (LockRefused(res.code == srv::AnswerResult::ServerError, res.errnum)) return false;
            if (res.ok()) {
                // The answer may map only the file that was sent: a new file
                // needs its mapping, a known file none for another ident.
                if (req.file.identIsTemp) {
                    // A new file needs exactly one mapping, from its own temporary ident to a
                    // non-empty server ident.
                    if (a.identn.size() != 1 || a.identn[0].key != f.tempIdent || a.identn[0].val.empty())
                        res = {srv::AnswerResult::Malformed, -1, "file mapping"};
                } else if (!a.identn.empty() && a.identn[0].key != f.ident) {
                    res = {srv::AnswerResult::Malformed, -1, "file mapping"};
                }
            }
            if (!res.ok()) {
                link_.Show(CServerLink::OutcomeText(res));
                return false;
            }
            // The header and document time are taken from every file answer.
            TakeHeader(a.header);
            if (req.file.identIsTemp) {
                f.ident = a.identn[0].val;
                f.tempIdent.clear();
            }
            // Cleared per file, so a failure midway leaves the rest marked for the next save.
            f.changed = false;
        }
    }
    return true;
}

// With `quietNotFound`, a not-found server error is returned as NotFound without a message.
CRemoteDocument::SaveStep CRemoteDocument::SendSave(const srv::SaveDocRequest& req, bool quietNotFound) {
    if (link_.runner) link_.runner->NextItem("", 0, 0);
    xml::Document doc;
    auto ex = link_.Exchange(req, doc, true);
    if (LockRefused(ex.result == CServerLink::Result::ServerError, ex.errnum)) return SaveStep::Failed;
    if (ex.result != CServerLink::Result::Ok) {
        if (!ex.message.empty()) link_.Show(ex.message);
        return SaveStep::Failed;
    }
    srv::SaveDocAnswer a;
    srv::AnswerResult r = srv::ReadSaveDocAnswer(doc, req, a);
    if (LockRefused(r.code == srv::AnswerResult::ServerError, r.errnum)) return SaveStep::Failed;
    if (quietNotFound && r.code == srv::AnswerResult::ServerError && r.errnum == srv::kErrNotFound)
        return SaveStep::NotFound;
    // Every mapping must name a page that was sent with a temporary ident.
    std::map<std::string, ServerPageEntry*> temps;
    for (auto& e : entries_)
        if (e.ident.empty() && !e.tempIdent.empty()) temps[e.tempIdent] = &e;
    // Every mapping must name a temporary ident that was sent and give a non-empty server ident,
    // and the counts must match.
    if (r.ok())
        for (const auto& p : a.identn)
            if (!temps.count(p.key) || p.val.empty()) r = {srv::AnswerResult::Malformed, -1, "page mapping"};
    if (r.ok() && a.identn.size() != temps.size()) r = {srv::AnswerResult::Malformed, -1, "page mapping"};
    if (!r.ok()) {
        link_.Show(CServerLink::OutcomeText(r));
        return SaveStep::Failed;
    }
    TakeHeader(a.header);
    for (const auto& p : a.identn) {
        // New pages take their server idents and lose their temporary ones.
        temps[p.key]->ident = p.val;
        temps[p.key]->tempIdent.clear();
    }
    for (auto& e : entries_) {
        e.changed = false;
        for (auto& f : e.files)
            if (!(f.loaded && f.changed)) f.changed = false;
    }
    structureChanged_ = false;
    AssignPaths();
    return SaveStep::Ok;
}

bool CRemoteDocument::Save() {
    Poll();
    if (!open_ || !Writable()) {
        // The read-only message is left out after a lost lock, since Poll has already warned.
        if (open_ && !lockLost_) link_.Show(MessageText(RemoteMsg::RemoteReadOnly));
        return false;
    }
    bool ok = false, begun = false;
    link_.RunLocked([&] {
        // First the new state with everything the server had, then the files,
        // then (only when something leaves) the state without what leaves.
        SaveStep first = SendSave(BuildSave(true), HasDropped());
        if (first == SaveStep::NotFound) {
            // The last request of an earlier save removed them on the server
            // and its answer was lost: what was dropped is gone already.
            droppedPages_.clear();
            droppedFiles_.clear();
            // Sent again without the dropped items, and this time not quiet.
            first = SendSave(BuildSave(true), false);
        }
        if (first != SaveStep::Ok) return false;
        // From here on the server holds part of the save.
        begun = true;
        if (!SendFiles()) return false;
        // Only when something leaves does a last request without it follow.
        if (HasDropped()) {
            if (SendSave(BuildSave(false), false) != SaveStep::Ok) return false;
            droppedPages_.clear();
            droppedFiles_.clear();
        }
        ok = true;
        return true;
    });
    // Once the server took a first part, it holds an incomplete save until a
    // save completes.
    if (ok) incomplete_ = false;
    else if (begun) incomplete_ = true;
    if (!ok && incomplete_) link_.Show(MessageText(RemoteMsg::RemoteSaveIncomplete));
    // The keep-alive continues with the document time of the latest answer.
    if (alive_) {
        std::lock_guard<std::mutex> g(alive_->mutex);
        alive_->docTime = docTime_;
    }
    return ok;
}

// ---------------------------------------------------------------- local copies

bool CRemoteDocument::CopyToLocal(CZTDocument& out, std::map<int32_t, int>* positions, bool partial) {
    // Asks for everything, including files. With `partial`, the copy is built from what arrived,
    // but the result stays false when something is missing.
    const bool complete = FetchAll(true);
    if (!complete && !partial) return false;
    return BuildLocal(out, positions, partial, nullptr) && complete;
}

bool CRemoteDocument::OutlineToLocal(CZTDocument& out, std::map<int32_t, int>& positions,
                                     std::set<int32_t>& pending) {
    // Builds only the tree and the bodies of fully fetched pages; the others are listed in
    // `pending` for later filling.
    pending.clear();
    return BuildLocal(out, &positions, false, &pending);
}

bool CRemoteDocument::StoreInLocal(int position, CZTDocCore& out, int32_t ident, std::string& error) {
    if (position < 1 || position > PageCount()) {
        error = "no such page";
        return false;
    }
    // Fetches the page and all its files before anything is stored, so a failure leaves the local
    // page untouched.
    CZTPageRecord r = GetPage(position);
    const ServerPageEntry& e = Entry(position);
    if (!r.valid) {
        error = e.failure.empty() ? std::string("fetch failed") : e.failure;
        return false;
    }
    // Everything arrives before anything is stored: a failed file leaves
    // the local page as it was.
    std::vector<CZTFileRecord> files;
    for (const std::string& name : FileNames(position)) {
        CZTFileRecord fr = GetFile(position, name);
        if (!fr.valid) {
            // Prefers the page's recorded failure over the generic text.
            error = e.failure.empty() ? "file " + name + " not fetched" : e.failure;
            return false;
        }
        files.push_back(std::move(fr));
    }
    if (!out.PutPage(ident, std::move(r))) {
        error = "page not stored";
        return false;
    }
    for (const auto& fr : files)
        if (out.PutFile(ident, fr, &error) == 0) return false;
    return true;
}

bool CRemoteDocument::StorePageInLocal(int position, CZTDocCore& out, int32_t ident, std::string& error) {
    if (position < 1 || position > PageCount()) {
        error = "no such page";
        return false;
    }
    CZTPageRecord r = GetPage(position);
    const ServerPageEntry& e = Entry(position);
    if (!r.valid) {
        error = e.failure.empty() ? std::string("fetch failed") : e.failure;
        return false;
    }
    // Loaded files are stored whole; the others go in as pending entries holding only the server's
    // metadata.
    std::vector<CZTFileRecord> files;
    std::vector<CZTFileData> listed;
    for (const auto& f : e.files) {
        if (f.loaded) {
            CZTFileRecord fr = cache_.GetFile(e.node, f.name);
            if (!fr.valid) {
                error = "file " + f.name + " not in the cache";
                return false;
            }
            files.push_back(std::move(fr));
            continue;
        }
        CZTFileData d;
        d.name = f.name;
        // Lengths are clamped to the 32-bit range of the local record, with negative values
        // becoming 0.
        d.uncompressedLength = int32_t(std::clamp<int64_t>(f.length, 0, INT32_MAX));
        d.storedLength = int32_t(std::clamp<int64_t>(f.lengthCompr, 0, INT32_MAX));
        // A non-zero stored length marks the file as compressed (method 1).
        d.method = d.storedLength ? 1 : 0;
        d.mtime = Stamp(f.mtime);
        d.ctime = Stamp(f.ctime);
        d.createdBy = f.cuser;
        d.modifiedBy = f.muser;
        listed.push_back(std::move(d));
    }
    if (!out.PutPage(ident, std::move(r))) {
        error = "page not stored";
        return false;
    }
    for (const auto& fr : files)
        if (out.PutFile(ident, fr, &error) == 0) return false;
    for (const auto& d : listed)
        if (!out.AddPendingFile(ident, d)) {
            error = "file " + d.name + " not listed";
            return false;
        }
    return true;
}

bool CRemoteDocument::StoreFilesInLocal(int position, CZTDocCore& out, int32_t ident,
                                        const std::vector<std::string>& names, std::string& error) {
    if (position < 1 || position > PageCount()) {
        error = "no such page";
        return false;
    }
    // True when the body is not cached or any named file is listed but not loaded. Names not
    // listed do not count here and fail below as not fetched.
    auto missing = [&] {
        const ServerPageEntry& e = Entry(position);
        // Without a cached body, the page and its files are fetched together.
        if (e.node == 0) return true;
        for (const auto& n : names) {
            auto f = std::find_if(e.files.begin(), e.files.end(), [&](const auto& x) { return x.name == n; });
            if (f != e.files.end() && !f->loaded) return true;
        }
        return false;
    };
    // Everything wanted under one transfer; it has told why it failed.
    if (missing() && !FetchPageAndFiles(position, names, false)) {
        error = MessageText(CoreMsg::ErrorReadingData);
        return false;
    }
    const ServerPageEntry& e = Entry(position);
    for (const auto& n : names) {
        CZTFileRecord fr = cache_.GetFile(e.node, n);
        if (!fr.valid) {
            error = "file " + n + " not fetched";
            return false;
        }
        if (out.PutFile(ident, fr, &error) == 0) return false;
    }
    return true;
}

bool CRemoteDocument::Fetched(int position) const {
    if (position < 1 || position > PageCount()) return false;
    const ServerPageEntry& e = Entry(position);
    // A cached page with no files counts as fetched.
    return e.node && std::all_of(e.files.begin(), e.files.end(), [](const auto& f) { return f.loaded; });
}

// Rebuilds `out` from the entries. `positions` maps each local page ident to its 1-based server
// position. With `pending`, pages not fully fetched get no content and are listed instead. With
// `partial`, files that are not cached are skipped instead of failing.
bool CRemoteDocument::BuildLocal(CZTDocument& out, std::map<int32_t, int>* positions, bool partial,
                                 std::set<int32_t>* pending) {
    out.New();
    if (positions) positions->clear();
    std::vector<std::string> indicators;
    for (const auto& e : entries_) indicators.push_back(e.indicator);
    std::vector<int> depths = IndicatorDepths(indicators);
    std::vector<CZTPageNode*> parents;
    for (size_t i = 0; i < entries_.size(); ++i) {
        int d = depths[i];
        // Keeps only the ancestors above depth d, clamped to those that exist; an empty list makes
        // the page top-level.
        parents.resize(size_t(std::min<int>(d, int(parents.size()))));
        CZTPageNode* parent = parents.empty() ? nullptr : parents.back();
        CZTPageNode* page = out.AddPage(parent, entries_[i].title);
        if (!page) return false;
        if (positions) (*positions)[page->Ident()] = int(i + 1);
        const ServerPageEntry& e = entries_[i];
        if (pending && !Fetched(int(i + 1))) {
            pending->insert(page->Ident());
        } else if (e.node) {
            CZTPageRecord r = cache_.GetPage(e.node);
            if (r.valid) out.Archive().PutPage(page->Ident(), std::move(r));
            for (const auto& f : e.files) {
                CZTFileRecord fr = cache_.GetFile(e.node, f.name);
                if (!fr.valid && partial) continue;
                if (!fr.valid || out.Archive().PutFile(page->Ident(), fr) == 0) return false;
            }
        }
        parents.push_back(page);
    }
    out.Archive().Header() = header_;
    // The local copy does not carry the server's document ident and starts unmodified.
    out.Archive().Header().serverString.clear();
    out.Archive().SetModified(false);
    return true;
}

namespace {

bool SameBody(const CZTPageRecord& a, const CZTPageRecord& b) {
    // Compares method, length and stored bytes, so the same text stored differently counts as
    // different.
    return a.method == b.method && a.uncompressedLength == b.uncompressedLength && a.content.str() == b.content.str();
}

bool SameFile(const CZTFileRecord& a, const CZTFileRecord& b) {
    std::string x, y;
    bool rawX = false, rawY = false;
    // If either buffer cannot be loaded, the files count as different.
    if (!a.LoadCompressed(x, rawX) || !b.LoadCompressed(y, rawY)) return false;
    return rawX == rawY && x == y;
}

} // namespace

// Maps each local page to a server entry through `positions`, keeps unchanged bodies and files as
// they are, and drops server pages no local page claims. On success `positions` holds the new
// position of each local page.
bool CRemoteDocument::MergeLocal(CZTDocument& local, std::map<int32_t, int>& positions) {
    Poll();
    if (!Writable()) return false;
    CZTPageList list = local.Tree().BuildPageList();
    std::vector<ServerPageEntry> entries;
    std::map<int32_t, int> placed;
    std::vector<bool> used(entries_.size(), false);
    bool structure = false;
    for (const auto& le : list) {
        if (le.indicator == "f") continue;
        auto it = positions.find(le.ident);
        int old = it == positions.end() ? 0 : it->second;
        // An unknown, out-of-range or already claimed position makes the page new.
        if (old < 1 || old > PageCount() || used[size_t(old - 1)]) old = 0;
        // A page whose body never arrived can only stand for its own server
        // page, never become a new (empty) one.
        if (!old && local.Archive().Core().Pending(le.ident)) return false;
        ServerPageEntry e;
        if (old) {
            used[size_t(old - 1)] = true;
            e = entries_[size_t(old - 1)];
        } else {
            e.node = cache_.AppendNode();
            e.changed = true;
            e.pageTime = Now();
            structure = true;
        }
        // The first page always gets "c".
        const std::string indicator = entries.empty() ? "c" : le.indicator;
        // The place of an entry is its position among the others: a moved
        // page changes the indicators around it.
        if (e.title != le.title || e.indicator != indicator || old != int(entries.size()) + 1) structure = true;
        e.title = le.title;
        e.indicator = indicator;
        // A page the local copy never fetched is unchanged (its body and
        // files stay as the server has them).
        if (e.node && !local.Archive().Core().Pending(le.ident)) {
            CZTPageRecord rec = local.Archive().GetPage(le.ident);
            rec.valid = true;
            // A body is stored and marked changed only for a new page or when it differs from the
            // cached one.
            if (!old || !SameBody(rec, cache_.GetPage(e.node))) {
                cache_.PutPage(e.node, std::move(rec));
                e.changed = true;
                e.pageTime = Now();
            }
            std::vector<ServerFileEntry> files;
            for (int32_t p = 0;;) {
                std::string name = local.Archive().FileName(le.ident, p);
                if (p < 0) break;
                // A file whose content the local copy never fetched is as
                // the server has it.
                if (local.Archive().Core().FilePending(le.ident, name)) {
                    auto known =
                        std::find_if(e.files.begin(), e.files.end(), [&](const auto& f) { return f.name == name; });
                    // A pending file the server entry does not list cannot be kept.
                    if (known == e.files.end()) return false;
                    files.push_back(*known);
                    continue;
                }
                CZTFileRecord fr = local.Archive().GetFile(le.ident, name);
                if (!fr.valid) return false;
                auto known = std::find_if(e.files.begin(), e.files.end(), [&](const auto& f) { return f.name == name; });
                ServerFileEntry fe;
                if (known != e.files.end()) {
                    fe = *known;
                } else {
                    fe.name = name;
                    // A new name takes back the server ident of a file dropped under that name.
                    fe.ident = TakeDroppedFile(e, name);
                }
                // New files, and loaded files whose buffer differs from the cached one, are stored
                // and marked for SendFiles.
                if (known == e.files.end() || (fe.loaded && !SameFile(fr, cache_.GetFile(e.node, name)))) {
                    if (cache_.PutFile(e.node, fr) == 0) return false;
                    fe.loaded = fe.changed = true;
                }
                files.push_back(std::move(fe));
            }
            if (files.size() != e.files.size()) structure = true;
            // Files no longer attached leave the cache; the save's file list
            // no longer names them.
            for (const auto& f : e.files)
                if (std::none_of(files.begin(), files.end(), [&](const auto& g) { return g.name == f.name; })) {
                    cache_.DeleteFile(e.node, f.name);
                    DropFile(e, f);
                    structure = true;
                }
            e.files = std::move(files);
        }
        // The local page's new 1-based position.
        placed[le.ident] = int(entries.size()) + 1;
        entries.push_back(std::move(e));
    }
    // Server pages that no local page claimed leave the cache and wait to be removed at the next
    // save.
    for (size_t i = 0; i < used.size(); ++i)
        if (!used[i]) {
            if (entries_[i].node) cache_.DeletePage(entries_[i].node);
            DropPage(entries_[i]);
            structure = true;
        }
    if (header_.title != local.Archive().Header().title) {
        header_.title = local.Archive().Header().title;
        structure = true;
    }
    entries_ = std::move(entries);
    if (structure) structureChanged_ = true;
    positions = std::move(placed);
    AssignPaths();
    return true;
}

namespace {

// A key for every page of a tree: the titles on its path, and for pages with
// the same title under one parent, which of them it is.
std::vector<std::string> PlaceKeys(const std::vector<std::string>& titles, const std::vector<std::string>& indicators) {
    std::vector<int> depths = IndicatorDepths(indicators);
    std::vector<std::string> keys, parents;
    std::map<std::string, int> seen;
    for (size_t i = 0; i < titles.size(); ++i) {
        // Keeps only the ancestor keys above this depth; parents.back() is then the parent's key.
        parents.resize(size_t(depths[i]));
        std::string base = (parents.empty() ? std::string() : parents.back()) + '\x01' + titles[i];
        std::string key = base + '\x02' + std::to_string(seen[base]++);
        keys.push_back(key);
        parents.push_back(key);
    }
    return keys;
}

} // namespace

// Overwrites the server copy with the local document. Pages are matched by place key, so a matched
// page keeps its server ident and is updated in place; every body and file is sent again.
bool CRemoteDocument::ReplaceWith(CZTDocument& local) {
    if (!Writable()) return false;
    // The server's file lists: a file of the same name is replaced in place.
    if (!FetchAll(false)) return false;
    CZTPageList list = local.Tree().BuildPageList();
    std::vector<std::string> titles, indicators;
    std::vector<const CZTPageListEntry*> pages;
    for (const auto& le : list) {
        if (le.indicator == "f") continue;
        pages.push_back(&le);
        titles.push_back(le.title);
        // The first page always gets "c", matching the server's first entry.
        indicators.push_back(indicators.empty() ? "c" : le.indicator);
    }
    std::vector<std::string> serverTitles, serverIndicators;
    for (const auto& e : entries_) {
        serverTitles.push_back(e.title);
        serverIndicators.push_back(e.indicator);
    }
    std::map<std::string, size_t> serverAt;
    std::vector<std::string> serverKeys = PlaceKeys(serverTitles, serverIndicators);
    for (size_t i = 0; i < serverKeys.size(); ++i) serverAt[serverKeys[i]] = i;
    std::vector<std::string> keys = PlaceKeys(titles, indicators);
    std::vector<bool> used(entries_.size(), false);
    std::vector<ServerPageEntry> entries;
    for (size_t j = 0; j < pages.size(); ++j) {
        const auto& le = *pages[j];
        ServerPageEntry e;
        auto at = serverAt.find(keys[j]);
        // Each server entry is matched at most once.
        if (at != serverAt.end() && !used[at->second]) {
            used[at->second] = true;
            e = entries_[at->second];
        }
        e.title = le.title;
        e.indicator = indicators[j];
        if (e.node == 0) e.node = cache_.AppendNode();
        CZTPageRecord r = local.Archive().GetPage(le.ident);
        r.valid = true;
        cache_.PutPage(e.node, std::move(r));
        std::vector<ServerFileEntry> files;
        for (int32_t p = 0;;) {
            std::string name = local.Archive().FileName(le.ident, p);
            if (p < 0) break;
            CZTFileRecord fr = local.Archive().GetFile(le.ident, name);
            // A file that cannot be read or stored ends the replace with false.
            if (!fr.valid || cache_.PutFile(e.node, fr) == 0) return false;
            auto known = std::find_if(e.files.begin(), e.files.end(), [&](const auto& f) { return f.name == name; });
            ServerFileEntry fe;
            if (known != e.files.end()) fe = *known;
            // A known file keeps its ident and other fields; its name and marks are set anew.
            fe.name = name;
            fe.loaded = fe.changed = true;
            files.push_back(std::move(fe));
        }
        // Server files the local page does not have are dropped for removal.
        for (const auto& f : e.files)
            if (std::none_of(files.begin(), files.end(), [&](const auto& g) { return g.name == f.name; })) {
                cache_.DeleteFile(e.node, f.name);
                DropFile(e, f);
            }
        e.files = std::move(files);
        e.changed = true;
        e.pageTime = Now();
        entries.push_back(std::move(e));
    }
    // Server pages without a match wait to be removed at the next save.
    for (size_t i = 0; i < used.size(); ++i)
        if (!used[i]) {
            if (entries_[i].node) cache_.DeletePage(entries_[i].node);
            DropPage(entries_[i]);
        }
    entries_ = std::move(entries);
    header_.title = local.Archive().Header().title;
    structureChanged_ = true;
    AssignPaths();
    return true;
}

} // namespace zt::remote
