// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/attachedfiles.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "base/names.h"
#include "base/prompter.h"
#include "base/system.h"
#include "core/coremessages.h"
#include "core/document.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zt {

namespace {

// Names in the store are Windows-1252 bytes, so messages that show a store name take them through
// this conversion first.
std::string U(std::string_view cp1252) { return Cp1252ToUtf8(cp1252); }

void Tell(Prompter& prompter, CoreMsg id, const std::string& arg) {
    prompter.Message(FormatMessage(id, {arg}), Prompter::Icon::Error);
}

// Reads a regular file of at most `maxSize` bytes; false with `error` set.
bool ReadRegularFile(const std::string& path, int64_t maxSize, std::string& bytes, std::string& error) {
    // A negative limit is passed on as 0; otherwise the limit goes through unchanged as an
    // unsigned size.
    return ReadWholeFile(path, bytes, &error, maxSize < 0 ? 0 : uint64_t(maxSize));
}

// State of one import call. The result, the cancel flag and `root` are shared by File and
// Directory across the whole walk. `root` is set before each top-level directory is walked and is
// used only by the symlink check.
struct Importer {
    CZTDocument& doc;
    ConflictResolver& conflicts;
    Prompter& prompter;
    const ImportOptions& options;
    ImportResult result;
    std::string root; // canonical directory being walked (files may link into it)

    void Status(const std::string& path) {
        // The status line gets the generic "importing files" text instead of a path longer than
        // 150 bytes.
        prompter.Status(path.size() > 150 ? MessageText(CoreMsg::ImportingFiles) : path);
    }

    // Runs the conflict rule, then reads the file and stores it. It returns true only when the
    // file was stored. Once a batch is cancelled, every later call returns false at once.
    bool File(CZTPageNode* page, const std::string& path, std::string name) {
        if (result.cancelled) return false;
        bool overwrite = false;
        auto exists = [&](const std::string& n) { return doc.Archive().GetFile(page->Ident(), n).valid; };
        auto unique = [&](const std::string& n) { return MakeUniqueFileName(doc, page->Ident(), n); };
        // Resolve may change `name`, for example to a unique " (#N)" form, and the file is then
        // stored under the new name. StoreFile replaces a file of the same name anyway, so the
        // Overwrite case needs no step of its own here.
        switch (conflicts.Resolve(name, path, exists, unique, overwrite)) {
        case ConflictResolver::Outcome::Skip: return false;
        case ConflictResolver::Outcome::Cancel: result.cancelled = true; return false;
        case ConflictResolver::Outcome::Store: break;
        }
        Status(path);
        std::string bytes, error;
        if (!ReadRegularFile(path, options.maxFileSize, bytes, error) ||
            !StoreFile(doc, page, name, bytes, NowStamp())) {
            Tell(prompter, CoreMsg::FileLoadError, path);
            return false;
        }
        ++result.imported;
        return true;
    }

    void Directory(CZTPageNode* anchor, CZTPageTree::Placement placement, const std::string& path, int depth) {
        if (result.cancelled) return;
        // The top directory has depth 0, so maxDepth 32 walks it plus 32 levels below it. A
        // directory that is too deep or too long is skipped without a message.
        if (path.size() > options.maxPathLength || depth > options.maxDepth) return;
        Status(path);
        std::string title = Utf8ToCp1252(FileNamePart(path));
        // The page is made before the directory is listed. If the listing then fails, the page
        // stays in the tree, without files.
        CZTPageNode* page = doc.InsertPage(anchor, placement, title);
        if (!page) {
            Tell(prompter, CoreMsg::FileLoadError, path);
            return;
        }
        ++result.pages;
        std::error_code ec;
        std::vector<fs::directory_entry> entries;
        // Iteration stops at the first error. The partial list is then dropped, and the whole
        // directory counts as failed.
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
        if (ec) {
            Tell(prompter, CoreMsg::FileLoadError, path);
            return;
        }
        // Byte order of the names; directory pages are each put first, so
        // they are made in reverse to end up in order.
        std::sort(entries.begin(), entries.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
        std::vector<std::string> dirs;
        for (const auto& e : entries) {
            if (result.cancelled) return;
            const std::string p = e.path().string();
            if (p.size() > options.maxPathLength) continue;
            std::error_code sec;
            // symlink_status does not follow links. A link to a directory is therefore classed as
            // a symlink and never lands in `dirs`, so directory links are never walked.
            fs::file_status st = e.symlink_status(sec);
            if (sec) continue;
            if (fs::is_directory(st)) {
                dirs.push_back(p);
            } else if (fs::is_regular_file(st)) {
                File(page, p, Utf8ToCp1252(FileNamePart(p)));
            } else if (fs::is_symlink(st)) {
                // A link is followed only to a regular file inside the tree.
                fs::path target = fs::canonical(e.path(), sec);
                if (sec || !fs::is_regular_file(target, sec)) continue;
                const std::string t = target.string();
                // The target must lie strictly below the root, with a '/' right after the prefix.
                // For root "/a/b", "/a/b/c.txt" passes but "/a/bc/x" and "/a/b" itself fail.
                if (t.compare(0, root.size(), root) != 0 || t.size() <= root.size() || t[root.size()] != '/') continue;
                File(page, p, Utf8ToCp1252(FileNamePart(p)));
            }
        }
        // Subdirectories are walked only after all files of this directory are stored, one level
        // deeper each time.
        for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
            Directory(page, CZTPageTree::Placement::AsChild, *it, depth + 1);
    }
};

} // namespace

// ---- binary test

FileKind LooksBinary(std::string_view head) {
    // Only the first 60 bytes count. A NUL in byte 61 still gives Text.
    head = head.substr(0, 60);
    for (char ch : head) {
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0x7F) return FileKind::Binary;
    }
    // For example, "{\rtf1\ansi ..." gives Rtf, "{\rtf2" gives Text and "ab\0" gives Binary.
    return head.substr(0, 6) == "{\\rtf1" ? FileKind::Rtf : FileKind::Text;
}

FileKind LooksBinaryFile(const std::string& path) {
    // O_NONBLOCK keeps a FIFO or device from blocking the open. Such a file then fails the S_ISREG
    // check and counts as binary.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FileKind::Binary;
    struct stat st;
    char buf[60];
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size_t got = 0;
        // The loop reads until 60 bytes or end of file, so a 10-byte file is tested on its 10
        // bytes. A read error sets the size_t(-1) marker, which becomes n = -1 and so Binary.
        while (got < sizeof buf) {
            ssize_t r = ::read(fd, buf + got, sizeof buf - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                if (r < 0) got = size_t(-1);
                break;
            }
            got += size_t(r);
        }
        n = got == size_t(-1) ? -1 : ssize_t(got);
    }
    ::close(fd);
    return n < 0 ? FileKind::Binary : LooksBinary(std::string_view(buf, size_t(n)));
}

// ---- names

std::string SafeDiskName(std::string_view name) {
    // Control bytes are replaced after the disk name rule, so no byte below 0x20 and no 0x7F
    // reaches the disk name.
    std::string s = DiskNameRule(name);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '-';
    // A name of "." or ".." would point to the folder itself or to its parent. "!" turns it into
    // an ordinary file name such as "..!".
    if (s == "." || s == "..") s += "!";
    // The conversion comes before the length cut, so the 200-byte limit counts UTF-8 bytes. A
    // Windows-1252 byte of 0x80 or above can grow to two or three bytes here.
    s = Cp1252ToUtf8(s);
    constexpr size_t kMax = 200;
    if (s.size() > kMax) {
        size_t dot = s.rfind('.');
        // The extension is kept only when the last dot is within the final 20 bytes. A dot further
        // back leaves no extension, and the name is simply cut.
        std::string ext = dot != std::string::npos && s.size() - dot <= 20 ? s.substr(dot) : std::string();
        size_t keep = kMax - ext.size();
        while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep; // whole characters
        s = s.substr(0, keep) + ext;
    }
    return s;
}

std::string MakeUniqueFileName(CZTDocument& doc, int32_t ident, std::string_view name) {
    // A name counts as taken when the page's store returns a valid record for it.
    return MakeUniqueName(name, [&](const std::string& n) { return doc.Archive().GetFile(ident, n).valid; });
}

// ---- conflicts

ConflictResolver::Outcome ConflictResolver::Resolve(std::string& name, const std::string& source,
                                                    const std::function<bool(const std::string&)>& exists,
                                                    const std::function<std::string(const std::string&)>& unique,
                                                    bool& overwrite) {
    overwrite = false;
    // A cancel holds for the resolver's whole life. Every later call returns Cancel without
    // checking the name.
    if (cancelled_) return Outcome::Cancel;
    for (;;) {
        // A free, non-empty name is stored at once. An empty name always goes on to the answer
        // step.
        if (!name.empty() && !exists(name)) return Outcome::Store;
        ConflictAnswer answer = ConflictAnswer::Unique;
        // The "all" modes and the no-asker default settle only non-empty names. An empty name is
        // asked for, or skipped when there is no asker.
        if (mode_ == Mode::OverwriteAll && !name.empty()) answer = ConflictAnswer::Overwrite;
        else if (mode_ == Mode::UniqueAll && !name.empty()) answer = ConflictAnswer::Unique;
        else if (asker_) answer = asker_->Ask(name, source);
        else if (name.empty()) return Outcome::Skip;
        switch (answer) {
        case ConflictAnswer::OverwriteAll: mode_ = Mode::OverwriteAll; [[fallthrough]];
        case ConflictAnswer::Overwrite:
            // An Overwrite answer with an empty name loops. With an asker that means asking again;
            // without one, the next pass returns Skip.
            if (name.empty()) continue; // an emptied name is asked for again
            overwrite = true;
            return Outcome::Store;
        case ConflictAnswer::UniqueAll: mode_ = Mode::UniqueAll; [[fallthrough]];
        case ConflictAnswer::Unique:
            if (name.empty()) continue;
            name = unique(name);
            return Outcome::Store;
        // Retry checks the name again, which the asker may have edited.
        case ConflictAnswer::Retry: continue;
        case ConflictAnswer::Skip: return Outcome::Skip;
        case ConflictAnswer::Cancel: cancelled_ = true; return Outcome::Cancel;
        }
    }
}

// ---- storing and importing

bool StoreFile(CZTDocument& doc, CZTPageNode* page, const std::string& name, std::string_view bytes, int32_t time) {
    // Content over INT32_MAX bytes, an empty name and a missing page are refused before anything
    // is stored.
    if (!page || name.empty() || bytes.size() > size_t(INT32_MAX)) return false;
    const std::string& user = doc.Archive().User();
    CZTFileRecord r = CZTFileRecord::New(name, user);
    if (!r.SetContent(bytes, user)) return false;
    r.mtime = PositiveStamp(time);
    // A new file is created and modified at the same stamp. For a replaced file, the lines below
    // put back the old creator and creation time.
    r.ctime = r.mtime;
    CZTFileRecord old = doc.Archive().GetFile(page->Ident(), name);
    if (old.valid) { // a replaced file keeps who made it and when
        r.createdBy = old.createdBy;
        r.ctime = old.ctime;
    }
    // AttachFile reports success as a non-zero result.
    return doc.AttachFile(page, r) != 0;
}

ImportResult ImportFiles(CZTDocument& doc, CZTPageNode* page, const std::vector<std::string>& paths,
                         ConflictResolver& conflicts, Prompter& prompter, const ImportOptions& options) {
    // Both the result and `root` start empty. Every path in the list shares one Importer, so a
    // cancel stops the rest of the list.
    Importer im{doc, conflicts, prompter, options, {}, {}};
    if (!page) return im.result;
    for (const std::string& path : paths) {
        if (im.result.cancelled) break;
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            if (path.size() > options.maxPathLength) { // its entries would be longer still
                Tell(prompter, CoreMsg::FileLoadError, path);
                continue;
            }
            fs::path canon = fs::canonical(path, ec);
            // When canonical fails, the path as given serves as the root for the symlink check.
            im.root = ec ? path : canon.string();
            std::string p = path;
            while (p.size() > 1 && p.back() == '/') p.pop_back();
            im.Directory(page, options.placement, p, 0);
        } else {
            im.File(page, path, Utf8ToCp1252(FileNamePart(path)));
        }
    }
    prompter.Status({});
    // The result also reports a resolver that was already cancelled before this call, or that was
    // cancelled during it.
    im.result.cancelled = im.result.cancelled || conflicts.Cancelled();
    return im.result;
}

bool ImportFile(CZTDocument& doc, CZTPageNode* page, const std::string& path, std::string name,
                ConflictResolver& conflicts, Prompter& prompter, const ImportOptions& options) {
    if (!page) return false;
    Importer im{doc, conflicts, prompter, options, {}, {}};
    // Options matter here only for the size limit; placement and depth do not apply to a single
    // file.
    bool ok = im.File(page, path, std::move(name));
    prompter.Status({});
    return ok;
}

// ---- exporting

bool FileContent(CZTDocument& doc, int32_t ident, const std::string& name, std::string& bytes, Prompter& prompter) {
    CZTFileRecord r = doc.Archive().GetFile(ident, name);
    if (!r.valid) {
        Tell(prompter, CoreMsg::AttachedFileNotFound, U(name));
        return false;
    }
    // No text means either an empty file that has no content source, which is returned as empty
    // bytes, or content that cannot be read, which is reported as damaged.
    const std::string* text = r.GetText();
    if (!text) {
        if (r.uncompressedLength == 0 && !r.HasContentSource()) {
            bytes.clear();
            return true;
        }
        prompter.Message(MessageText(CoreMsg::FileDamaged), Prompter::Icon::Error);
        return false;
    }
    bytes = *text;
    return true;
}

bool ExportFile(CZTDocument& doc, int32_t ident, const std::string& name, const std::string& path,
                Prompter& prompter) {
    std::string bytes, error;
    if (!FileContent(doc, ident, name, bytes, prompter)) return false;
    if (!WriteFileReplacing(path, bytes, &error)) {
        prompter.Message(FormatMessage(CoreMsg::FileWriteFailed, {path + "\n" + error}), Prompter::Icon::Error);
        return false;
    }
    return true;
}

int ExportFiles(CZTDocument& doc, int32_t ident, const std::vector<std::string>& names, const std::string& folder,
                ConflictResolver& conflicts, Prompter& prompter) {
    int written = 0;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Existence is checked on disk under the safe name. lstat also finds a dangling link, so that
    // path counts as taken.
    auto exists = [&](const std::string& n) {
        struct stat st;
        return ::lstat(JoinPath(base, "/" + SafeDiskName(n)).c_str(), &st) == 0;
    };
    auto unique = [&](const std::string& n) {
        return MakeUniqueName(n, [&](const std::string& c) { return exists(c); });
    };
    for (const std::string& name : names) {
        // `target` is the name on disk and may be changed by the conflict rule. `name` still picks
        // the stored file to read.
        std::string target = name;
        bool overwrite = false;
        auto outcome = conflicts.Resolve(target, name, exists, unique, overwrite);
        // A cancel stops the whole batch, and the count of files written so far is returned.
        if (outcome == ConflictResolver::Outcome::Cancel) break;
        if (outcome == ConflictResolver::Outcome::Skip) continue;
        const std::string path = JoinPath(base, "/" + SafeDiskName(target));
        prompter.Status(path.size() > 150 ? MessageText(CoreMsg::ExportingFiles) : path);
        if (ExportFile(doc, ident, name, path, prompter)) ++written;
    }
    prompter.Status({});
    return written;
}

// ---- temporary copies

CZTTempFiles::~CZTTempFiles() { Clear(); }

std::string& CZTTempFiles::DirectoryFor(bool privateContent) {
    std::string& dir = privateContent ? privateDir_ : plainDir_;
    struct stat st;
    // An existing directory is reused only while lstat still finds a real directory there.
    // Otherwise a new one is made.
    if (!dir.empty() && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    std::string parent = TempDirectory();
    if (privateContent) {
        const char* run = std::getenv("XDG_RUNTIME_DIR");
        // Only private content moves to the runtime directory. When it is unset or not a
        // directory, the temporary directory is used.
        if (run && *run && ::stat(run, &st) == 0 && S_ISDIR(st.st_mode)) parent = run;
    }
    std::string tmpl = parent + "/zettrix-files-XXXXXX";
    // On failure the directory stays empty, so the next call tries mkdtemp again.
    dir = ::mkdtemp(tmpl.data()) ? tmpl : std::string(); // mode 0700
    return dir;
}

std::string CZTTempFiles::NewPath(const std::string& diskName, bool privateContent) {
    const std::string& dir = DirectoryFor(privateContent);
    if (dir.empty()) return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = MakeUniquePath(dir + "/" + diskName);
        // O_EXCL creates the file only if it does not exist yet. A file appearing between
        // MakeUniquePath and open gives EEXIST and a new attempt, up to 100. Any other error gives
        // up.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            paths_.push_back(path);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

void CZTTempFiles::Forget(const std::string& path) {
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
}

void CZTTempFiles::Remove(const std::string& path) {
    // Only copies this object recorded are deleted, so a path from elsewhere is never unlinked.
    if (!Contains(path)) return;
    ::chmod(path.c_str(), 0600);
    ::unlink(path.c_str());
    Forget(path);
}

bool CZTTempFiles::Contains(const std::string& path) const {
    return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

void CZTTempFiles::Clear() {
    for (const std::string& p : paths_) {
        ::chmod(p.c_str(), 0600);
        ::unlink(p.c_str());
    }
    paths_.clear();
    for (std::string* dir : {&plainDir_, &privateDir_}) {
        if (dir->empty()) continue;
        std::error_code ec;
        // remove_all is run only for a directory this object made, and it is skipped while no
        // directory was made.
        fs::remove_all(*dir, ec); // our own directory: whatever else landed in it goes too
        dir->clear();
    }
}

std::string WriteTempCopy(CZTDocument& doc, int32_t ident, const std::string& name, CZTTempFiles& temps,
                          Prompter& prompter) {
    std::string bytes;
    if (!FileContent(doc, ident, name, bytes, prompter)) return {};
    // An encrypted document's copy goes into the private directory.
    std::string path = temps.NewPath(SafeDiskName(name), doc.Archive().IsEncrypted());
    // This starting text is shown when the failure sets no errno text of its own, for example when
    // the path is empty.
    std::string error = SystemErrorText(EIO);
    bool ok = !path.empty();
    if (ok) {
        // Without O_CREAT and with O_NOFOLLOW, only the file NewPath made can be opened. A link
        // put in its place makes open fail.
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        ok = fd >= 0;
        size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A zero-byte write is treated as failure, which keeps the loop from spinning.
            if (n <= 0) {
                error = SystemErrorText(errno);
                ok = false;
            } else {
                done += size_t(n);
            }
        }
        if (fd >= 0 && ::close(fd) != 0) ok = false;
    }
    if (!ok) {
        // A failed copy is deleted and forgotten, so no half-written file stays recorded.
        if (!path.empty()) temps.Remove(path);
        prompter.Message(FormatMessage(CoreMsg::FileWriteFailed, {path + "\n" + error}), Prompter::Icon::Error);
        return {};
    }
    return path;
}

bool ReadBackFile(CZTDocument& doc, CZTPageNode* page, const std::string& name, const std::string& path,
                  Prompter& prompter) {
    std::string bytes, error;
    // Read-back uses the default 1 GiB import limit, and the file's modification time is the
    // moment of reading it back.
    if (!page || !ReadRegularFile(path, ImportOptions{}.maxFileSize, bytes, error) ||
        !StoreFile(doc, page, name, bytes, NowStamp())) {
        Tell(prompter, CoreMsg::FileLoadError, path);
        return false;
    }
    return true;
}

} // namespace zt
