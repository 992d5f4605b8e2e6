// SPDX-License-Identifier: GPL-3.0-or-later
#include "reminders/reminderstore.h"

#include "base/fileio.h"
#include "base/prompter.h"
#include "base/system.h"
#include "core/document.h"
#include "core/extbytes.h"
#include "core/pagepaths.h"
#include "reminders/remindermessages.h"
#include "security/crypto.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zt {

namespace {

// Length of an HMAC-SHA256 tag, and also the length of the approval key that is read from or
// written to disk.
constexpr size_t kTagSize = 32;
// One stored answer is one answer byte plus the tag, so N entries need 8 + N * 33 bytes after the
// two 4-byte header ints.
constexpr size_t kApprovalEntry = 1 + kTagSize;
// Cap on stored answers: WriteApprovals drops the oldest ones beyond it.
constexpr size_t kMaxApprovals = 512;

// Little-endian 32-bit encoding, for example v = 1 gives the bytes 01 00 00 00.
void PutInt(std::string& out, int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
}
// Reverse of PutInt; the caller must ensure that at + 4 does not exceed in.size().
int32_t GetInt(std::string_view in, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(uint8_t(in[at + size_t(i)])) << (8 * i);
    return int32_t(u);
}

struct ApprovalEntry {
    bool allowed;
    std::string tag;
};

// Returns an empty list when the item is missing, shorter than the header, of another version, or
// not exactly as long as the count requires; for example, a count of 2 needs exactly 8 + 66 = 74
// bytes.
std::vector<ApprovalEntry> ReadApprovals(const CZTDocument& doc) {
    std::vector<ApprovalEntry> out;
    std::string_view data;
    if (!doc.Archive().GetExtItem(-1, kExtMailApprovals, data) || data.size() < 8) return out;
    if (GetInt(data, 0) != 1) return out;
    const int64_t n = GetInt(data, 4);
    if (n < 0 || data.size() != 8 + uint64_t(n) * kApprovalEntry) return out;
    for (int64_t i = 0; i < n; ++i) {
        const size_t at = 8 + size_t(i) * kApprovalEntry;
        // Any answer byte other than 1 counts as refused.
        out.push_back({data[at] == 1, std::string(data.substr(at + 1, kTagSize))});
    }
    return out;
}

// Appended answers sit at the end, so trimming from the front keeps the newest kMaxApprovals. An
// empty list stores empty data. Returns whether the stored bytes changed, so callers mark the
// document modified only on a real change.
bool WriteApprovals(CZTDocument& doc, std::vector<ApprovalEntry> entries) {
    if (entries.size() > kMaxApprovals) entries.erase(entries.begin(), entries.end() - kMaxApprovals);
    std::string data;
    if (!entries.empty()) {
        PutInt(data, 1);
        PutInt(data, int32_t(entries.size()));
        for (const auto& e : entries) {
            data.push_back(e.allowed ? 1 : 0);
            data += e.tag;
        }
    }
    std::string_view old;
    const bool had = doc.Archive().GetExtItem(-1, kExtMailApprovals, old);
    // A missing item and empty data compare equal, so clearing an absent item is not a change.
    if ((had ? std::string(old) : std::string()) == data) return false;
    doc.Archive().SetExtItem(-1, kExtMailApprovals, data);
    return true;
}

// The fields are joined with NUL separators so that none can run into the next. Only the mail
// flags enter the tag, so changing a reminder's time or other flags keeps its answer valid, while
// changing the address, recipient, mail flags or page path makes it unknown again.
std::string Tag(const CZTApproval& a, bool allowed, const CZTDocument& doc, const CZTReminder& r) {
    std::string msg = "zettrix-mail-approval\n";
    msg += a.user + '\0' + (allowed ? "1" : "0") + '\0' + r.address + '\0' + r.recipient + '\0' +
           std::to_string(r.flags & (kReminderMail | kReminderAttach | kReminderSubtree)) + '\0' +
           ReminderPagePath(doc, r.page);
    return std::string(HmacSha256(a.key, msg).view());
}

// 1 allowed, 0 refused, -1 unknown.
int Lookup(const std::vector<ApprovalEntry>& entries, const CZTApproval& a, const CZTDocument& doc,
           const CZTReminder& r) {
    // Without a key no tag can be computed, so every reminder is unknown.
    if (a.key.empty()) return -1;
    const std::string yes = Tag(a, true, doc, r), no = Tag(a, false, doc, r);
    // Scans newest first, so when both an allow tag and a refuse tag match, the later answer wins.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->allowed && it->tag == yes) return 1;
        if (!it->allowed && it->tag == no) return 0;
    }
    return -1;
}

// Gives an empty string both for a missing item and for an empty one.
std::string PropertyOf(const CZTDocument& doc, int32_t ident) {
    std::string_view data;
    return doc.Archive().GetExtItem(ident, kExtReminders, data) ? std::string(data) : std::string();
}

// Writes only when the content differs and returns whether it did.
bool SetProperty(CZTDocument& doc, int32_t ident, const std::string& data) {
    if (PropertyOf(doc, ident) == data) return false;
    doc.Archive().SetExtItem(ident, kExtReminders, data);
    return true;
}

} // namespace

// An empty XDG_DATA_HOME counts as unset; without HOME the base falls back to /tmp.
std::string DefaultApprovalKeyPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base = data && *data ? data : "";
    if (base.empty()) {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "/tmp") + "/.local/share";
    }
    return base + "/zettrix/reminder.key";
}

namespace {

// The key when `path` holds one (32 bytes or more).
bool ReadApprovalKey(const std::string& path, std::string& key) {
    // The key is sized to 32 bytes even when reading fails, because LoadApprovalKey then fills
    // this same buffer with random bytes.
    key.assign(kTagSize, '\0');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t got = 0;
    // Loops because read may return fewer bytes than asked, and stops at end of file or on error.
    // A longer file yields its first 32 bytes.
    while (got < key.size()) {
        const ssize_t n = read(fd, key.data() + got, key.size() - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    return got == key.size();
}

} // namespace

std::string LoadApprovalKey(const std::string& path) {
    std::string key;
    if (ReadApprovalKey(path, key)) return key;
    struct stat st;
    // A path that exists but could not be read to 32 bytes counts as damaged, and the new key
    // overwrites it.
    const bool damaged = stat(path.c_str(), &st) == 0;
    const std::string dir = path.substr(0, path.rfind('/'));
    // Creates each ancestor in turn with mode 0700 and ignores errors such as an existing
    // directory; Open reports real failures. For "/a/b/key", mkdir runs for "/a" and then "/a/b".
    for (size_t p = 1; p <= dir.size(); ++p)
        if (p == dir.size() || dir[p] == '/') mkdir(dir.substr(0, p).c_str(), 0700);
    // Empty result when no random bytes can be had.
    if (!RandomBytes(key.data(), key.size())) return {};
    // Readable by the user alone, also when it replaces a damaged key file.
    CAtomicFileWriter file;
    file.SetMode(0600, CAtomicFileWriter::ModeFor::Always);
    if (!file.Open(path, CAtomicFileWriter::Direct::Refuse) || !file.Write(key)) return {};
    // Commit replaces the damaged file unconditionally.
    if (damaged) return file.Commit() ? key : std::string();
    // A new key never replaces one that another instance made meanwhile:
    // then that one counts.
    if (file.KeepAs(file.Target())) return key;
    // When keeping fails because the file now exists, the key in that file is read and returned;
    // any other failure gives an empty key.
    return file.ErrorNumber() == EEXIST && ReadApprovalKey(path, key) ? key : std::string();
}

std::string ReminderPagePath(const CZTDocument& doc, int32_t page) {
    // Page 0 means the reminder has no page.
    if (page == 0) return {};
    const CZTPageNode* node = doc.Tree().FindPage(page);
    return node ? PagePath(node) : std::string();
}

void LoadReminders(CZTDocument& doc, CZTReminderList& list, const CZTReminderOptions& options) {
    // Owner -1 is the document level; the pages follow in BuildPageList order.
    std::vector<int32_t> owners{-1};
    for (const auto& e : doc.Tree().BuildPageList()) owners.push_back(e.ident);
    std::vector<CZTReminder> read;
    for (int32_t ident : owners) {
        std::string_view data;
        if (!doc.Archive().GetExtItem(ident, kExtReminders, data)) continue;
        if (!options.openAll) {
            // With openAll off, each property is cleared instead of decoded, so the next save
            // drops those reminders.
            doc.Archive().SetExtItem(ident, kExtReminders, {});
            continue;
        }
        // Document-level reminders get page 0.
        DecodeReminders(data, ident < 0 ? 0 : ident, read); // a malformed property is ignored
    }
    // Permission always starts undecided, whatever the stored data held; ApproveMailReminders has
    // to run afterwards to decide it.
    for (auto& r : read) {
        r.decided = false;
        r.mayMail = false;
    }
    for (auto& r : read) list.Add(std::move(r));
}

bool ApproveMailReminders(CZTDocument& doc, CZTReminderList& list, const CZTApproval& approval,
                          Prompter& prompter) {
    std::vector<ApprovalEntry> entries = ReadApprovals(doc);
    std::vector<CZTReminder*> unknown;
    for (auto& r : list.Items()) {
        if (!r.Mail()) continue;
        // Known answers apply directly; only reminders with no matching tag are collected for the
        // question.
        const int state = Lookup(entries, approval, doc, r);
        r.mayMail = state == 1;
        r.decided = state != -1;
        if (state == -1) unknown.push_back(&r);
    }
    if (unknown.empty()) return false;
    // One question covers all unknown reminders at once.
    const bool yes = prompter.AskYesNo(MessageText(ReminderMsg::ReminderMailApproval));
    for (CZTReminder* r : unknown) {
        r->mayMail = yes;
        r->decided = true;
    }
    // Without a key the answer holds for this run only and nothing is written.
    if (!approval.key.empty()) {
        for (CZTReminder* r : unknown) entries.push_back({yes, Tag(approval, yes, doc, *r)});
        if (WriteApprovals(doc, std::move(entries))) doc.SetModified();
    }
    return true;
}

bool StoreReminders(CZTDocument& doc, CZTReminderList& list, int64_t now, const CZTApproval* approval) {
    // Rescheduled before the time comparison below.
    list.Reschedule(now);
    bool changed = false;
    // Holds pointers into list.Items(), which stay usable because the list is not changed after
    // Reschedule.
    std::set<const CZTReminder*> written;
    for (const auto& e : doc.Tree().BuildPageList()) {
        std::vector<const CZTReminder*> mine;
        for (const auto& r : list.Items())
            if (r.page == e.ident && r.time > now) mine.push_back(&r);
        changed |= SetProperty(doc, e.ident, mine.empty() ? std::string() : EncodeReminders(mine));
        written.insert(mine.begin(), mine.end());
    }
    std::vector<const CZTReminder*> rest;
    for (const auto& r : list.Items())
        if (!written.count(&r)) rest.push_back(&r);
    changed |= SetProperty(doc, -1, rest.empty() ? std::string() : EncodeReminders(rest));

    if (approval && !approval->key.empty()) {
        std::vector<ApprovalEntry> entries = ReadApprovals(doc);
        for (const auto& r : list.Items()) {
            // Appends a tag only for a decided mail reminder whose stored answer differs from the
            // current one. For example, mayMail true with Lookup giving 0 appends an allow tag,
            // which then wins because Lookup scans newest first.
            if (!r.Mail() || !r.decided || Lookup(entries, *approval, doc, r) == (r.mayMail ? 1 : 0)) continue;
            entries.push_back({r.mayMail, Tag(*approval, r.mayMail, doc, r)});
        }
        // Not marked modified here; the single SetModified below covers both the reminder and
        // approval changes.
        changed |= WriteApprovals(doc, std::move(entries));
    }
    if (changed) doc.SetModified();
    return changed;
}

// Copies the whole document-level ext before clearing anything, so the destructor can restore it
// exactly.
CZTPartialReminderGuard::CZTPartialReminderGuard(CZTDocument& doc, const CZTReminderOptions& options) : doc_(doc) {
    CZTDocCore& core = doc.Archive().Core();
    docExt_ = core.docExt;
    if (!options.expRoot) {
        core.SetExtItem(-1, kExtReminders, {});
        core.SetExtItem(-1, kExtMailApprovals, {});
    }
    if (!options.expPage) {
        for (const auto& e : doc.Tree().BuildPageList()) {
            std::string_view data;
            if (!core.GetExtItem(e.ident, kExtReminders, data)) continue;
            // Saves a page's ext only when it holds a reminder item, and before clearing it; pages
            // without one are left alone.
            pageExt_.emplace_back(e.ident, core.Node(e.ident)->ext);
            core.SetExtItem(e.ident, kExtReminders, {});
        }
    }
}

// Restores the document ext and each saved page ext, skipping pages that no longer exist. The
// guard must live until the partial write is done.
CZTPartialReminderGuard::~CZTPartialReminderGuard() {
    CZTDocCore& core = doc_.Archive().Core();
    core.docExt = docExt_;
    for (auto& [ident, ext] : pageExt_)
        if (CZTNode* n = core.Node(ident)) n->ext = std::move(ext);
}

} // namespace zt
