// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exchangeutil.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "base/names.h"
#include "base/prompter.h"
#include "core/document.h"
#include "exchange/exchangemessages.h"
#include "text/pagertf.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zt {

namespace {

// A single path component that cannot climb or split. Empty, ".", "..", any '/' or '\\', and an
// embedded NUL are all rejected, so each component stays one step below its parent.
bool PlainComponent(std::string_view c) {
    return !c.empty() && c != "." && c != ".." && c.find('/') == std::string_view::npos &&
           c.find('\\') == std::string_view::npos && c.find('\0') == std::string_view::npos;
}

} // namespace

// Base and relative path joined as a UTF-8 disk path, used only for messages. Export table paths
// start with "/", so base "/tmp/x" and "/a/b" give "/tmp/x/a/b". A path without the leading slash
// gets one inserted.
std::string SafeTree::DiskPath(std::string_view relative) const {
    std::string p = base_;
    if (!relative.empty() && relative.front() != '/') p += "/";
    return p + Cp1252ToUtf8(relative);
}

// Walks down from the base one component at a time. Each openat uses O_NOFOLLOW, and the parent
// descriptor is closed after each step, so at most two descriptors are open at once. An empty
// `relative` returns the base itself. Only the base path is resolved normally; everything below it
// must be a real directory.
int SafeTree::OpenDirectory(std::string_view relative, std::string& error) const {
    int fd = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    size_t pos = 0;
    while (pos < relative.size()) {
        size_t slash = relative.find('/', pos);
        if (slash == std::string_view::npos) slash = relative.size();
        std::string_view c = relative.substr(pos, slash - pos);
        pos = slash + 1;
        // Only an empty first component is skipped. "a//b" reaches PlainComponent with an empty
        // component and is refused.
        if (c.empty() && slash == 0) continue; // the leading "/"
        if (!PlainComponent(c)) {
            ::close(fd);
            error = FormatMessage(ExchangeMsg::ExportUnsafePath, {DiskPath(relative)});
            return -1;
        }
        int next = ::openat(fd, Cp1252ToUtf8(c).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved before close, which could overwrite it. ELOOP (a symbolic link) and
        // ENOTDIR are reported as an unsafe path; other errors are reported as the system text.
        const int err = errno;
        ::close(fd);
        if (next < 0) {
            error = err == ELOOP || err == ENOTDIR ? FormatMessage(ExchangeMsg::ExportUnsafePath, {DiskPath(relative)})
                                                   : std::string(std::strerror(err));
            return -1;
        }
        fd = next;
    }
    return fd;
}

SafeTree::~SafeTree() {
    if (dirFd_ >= 0) ::close(dirFd_);
}

// The returned descriptor stays owned by the SafeTree and is closed on the next change of
// directory or by the destructor, so callers must not close it. Asking for the same directory
// again reuses it; asking after a failure opens it again.
int SafeTree::Directory(std::string_view relative, std::string& error) {
    if (dirFd_ >= 0 && dirName_ == relative) return dirFd_;
    if (dirFd_ >= 0) ::close(dirFd_);
    dirFd_ = OpenDirectory(relative, error);
    dirName_.assign(relative);
    return dirFd_;
}

bool SafeTree::MakeDirectory(std::string_view relative, std::string& error) {
    std::string_view rel = relative;
    const size_t slash = rel.rfind('/');
    std::string_view parent = slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
    std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    // EINVAL is set so that MakeFreshDirectory, which goes on numbering only on EEXIST, stops
    // instead of retrying.
    if (!PlainComponent(name)) {
        error = FormatMessage(ExchangeMsg::ExportUnsafePath, {DiskPath(relative)});
        errno = EINVAL;
        return false;
    }
    const int fd = Directory(parent, error);
    if (fd < 0) return false;
    // mkdirat is given 0777, and the process umask still narrows it.
    if (::mkdirat(fd, Cp1252ToUtf8(name).c_str(), 0777) == 0) return true;
    error = std::strerror(errno);
    return false;
}

bool SafeTree::Sync(std::string& error) const { return SyncFileSystem(base_, &error); }

bool SafeTree::WriteFile(std::string_view relative, std::string_view bytes, int64_t mtime, std::string& error) {
    const size_t slash = relative.rfind('/');
    std::string_view parent = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    if (!PlainComponent(name)) {
        error = FormatMessage(ExchangeMsg::ExportUnsafePath, {DiskPath(relative)});
        return false;
    }
    const int dir = Directory(parent, error);
    if (dir < 0) return false;
    // The umask can only be read by setting it, so it is set to 0 and restored at once. It is read
    // on the first file only; a mask of 022 gives 0644.
    if (fileMode_ < 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        fileMode_ = int(0666 & ~mask);
    }
    // A short temporary name beside the file (so that any name the disk
    // takes can be written); the export syncs the whole tree once when it is
    // written.
    static std::atomic<unsigned> counter{0};
    const std::string disk = Cp1252ToUtf8(name);
    std::string temp;
    int fd = -1;
    // "name" is the process id plus the counter. O_EXCL with O_NOFOLLOW never reuses an existing
    // file or link. A clash (EEXIST) tries the next number, up to 100 times, and any other error
    // stops at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = ".ztw-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(fileMode_));
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = SystemErrorText(errno);
        return false;
    }
    std::string why;
    bool ok = WriteAll(fd, bytes, &why);
    if (ok) {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = time_t(mtime);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::futimens(fd, times);
        // A failing close counts as a failed write, since a delayed write error can first show up
        // there.
        if (::close(fd) != 0) {
            why = SystemErrorText(errno);
            ok = false;
        }
        fd = -1;
    }
    // The complete file replaces any existing file of that name in the same directory in one step.
    if (ok && ::renameat(dir, temp.c_str(), dir, disk.c_str()) != 0) {
        why = SystemErrorText(errno);
        ok = false;
    }
    // On any failure the temporary file is closed if still open and removed, so only complete
    // files keep their names.
    if (!ok) {
        if (fd >= 0) ::close(fd);
        ::unlinkat(dir, temp.c_str(), 0);
        error = why;
    }
    return ok;
}

namespace {

// lstat, so a dangling symbolic link also counts as a name already taken.
bool PathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

// Makes a new directory `name` (Windows-1252) in `parent`, numbered " (#N)"
// after the whole name until it is free. Returns the name taken, empty on
// failure (`error` set).
std::string MakeFreshDirectory(const std::string& parent, const std::string& name, bool numberWhole,
                               std::string& error) {
    // Try 0 is the plain name, and try n adds number n. A name that is already there is skipped
    // without touching it; a mkdir that fails with EEXIST (taken in between) moves on to the next
    // number; any other error ends the search.
    for (int n = 0; n < 100000; ++n) {
        std::string candidate = name;
        if (n > 0) {
            // Without numberWhole the numbering is left to NumberedName on the UTF-8 name, and
            // only the last path part of its result is converted back to Windows-1252.
            candidate = numberWhole ? name + " (#" + std::to_string(n) + ")"
                                    : Utf8ToCp1252(FileNamePart(NumberedName(Cp1252ToUtf8(name), n)));
        }
        const std::string path = parent + "/" + Cp1252ToUtf8(candidate);
        if (PathExists(path)) continue;
        SafeTree tree(parent);
        if (tree.MakeDirectory(candidate, error)) return candidate;
        if (errno != EEXIST) return {};
    }
    error = std::strerror(EEXIST);
    return {};
}

// Renames the top directory of a stopped export and says so.
std::string MarkIncomplete(const std::string& parent, const std::string& name, Prompter& prompter, bool tell) {
    const std::string from = parent + "/" + Cp1252ToUtf8(name);
    std::string to = MakeUniqueName(from + MessageText(ExchangeMsg::ExportIncompleteSuffix),
                                    [](const std::string& p) { return PathExists(p); });
    // If the rename fails, the original path is kept and reported, so the message always names
    // where the files are.
    if (::rename(from.c_str(), to.c_str()) != 0) to = from;
    if (tell) prompter.Message(FormatMessage(ExchangeMsg::ExportCancelled, {to}), Prompter::Icon::Warning);
    return to;
}

// 315532800 is midnight at the start of 1980 in Unix seconds. For example, t = -5 becomes 1 and
// then 315532800, while any later time passes unchanged.
int64_t ExportFileTime(int64_t t) {
    if (t < 1) t = 1;
    return t < 315532800 ? 315532800 : t;
}

std::string DocumentExportName(const CZTDocument& doc) {
    // Only the last extension is cut, so "Notes.v2.ztd" becomes "Notes.v2".
    std::string name = FileNamePart(doc.Archive().FilePath());
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    name = ExportSafeName(Utf8ToCp1252(name));
    // A path with no file name, or one reduced by ExportSafeName to "!", falls back to the
    // "Unbenannt" text.
    if (name.empty() || name == "!") name = Utf8ToCp1252(MessageText(ExchangeMsg::ExportUnnamed));
    return name;
}

std::string RtfEscape(std::string_view text) {
    std::string out;
    AppendRtfEscaped(out, text);
    return out;
}

std::string AppendRtf(std::string_view pageText, std::string_view rtfBody) {
    std::string rtf = TextToPageRtf(pageText, 10, false);
    // The body goes before the last '}', inside the outermost RTF group. If the RTF has no '}', it
    // is returned without the body.
    size_t end = rtf.rfind('}');
    if (end == std::string::npos) return rtf;
    rtf.insert(end, std::string(rtfBody));
    return rtf;
}

} // namespace zt
