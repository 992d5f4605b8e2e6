// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exportstage.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "exchange/exchangemessages.h"
#include "base/names.h"
#include "exchange/exchangeutil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zt {

namespace {

constexpr std::string_view kStagePrefix = ".zt-export-";

// Accepts the prefix followed by exactly six letters or digits, the form `mkdtemp` makes of
// "XXXXXX".
bool IsStageName(std::string_view name) {
    if (name.size() != kStagePrefix.size() + 6 || name.substr(0, kStagePrefix.size()) != kStagePrefix) return false;
    for (char c : name.substr(kStagePrefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Tries unlink first, so files and symbolic links go without being followed, and ENOENT counts as
// done. Only on EISDIR or EPERM is the entry opened as a directory (O_NOFOLLOW) and emptied. A
// failing child doesn't stop its siblings, but the result is then false. Recursion deeper than
// 4096 levels gives up.
bool RemoveTreeAt(int parent, const char* name, int depth) {
    if (depth > 4096) return false;
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        ok = RemoveTreeAt(fd, e->d_name, depth + 1) && ok;
    }
    ::closedir(d);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 && ok;
}

// n 0 keeps the name. `numberWhole` appends " (#n)" to the whole name; otherwise `NumberedName`
// numbers it, worked through UTF-8 and back to Windows-1252.
std::string Candidate(const std::string& name, int n, bool numberWhole) {
    if (n == 0) return name;
    if (numberWhole) return name + " (#" + std::to_string(n) + ")";
    return Utf8ToCp1252(FileNamePart(NumberedName(Cp1252ToUtf8(name), n)));
}

} // namespace

// Splits at the last '/': "x" opens ".", "/x" opens "/", and "a/b" opens "a" and removes "b" in
// it.
bool RemoveTree(const std::string& path) {
    std::string parent = path, name = path;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        parent = ".";
    } else {
        parent = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = RemoveTreeAt(fd, name.c_str(), 0);
    ::close(fd);
    return ok;
}

// Removes only stage-named directories owned by the effective user that can be locked without
// waiting. A running export holds LOCK_EX from `Begin`, so flock fails there. Closing `fd` drops
// the lock taken here.
int RemoveStaleStages(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    const uid_t me = ::geteuid();
    int removed = 0;
    const int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (!IsStageName(e->d_name)) continue;
        int fd = ::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // An export that runs holds its stage locked.
        if (::fstat(fd, &st) == 0 && st.st_uid == me && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            RemoveTreeAt(dfd, e->d_name, 0))
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

// True at the first entry other than ".", ".." or any stage-named one. A directory that cannot be
// opened gives false.
bool DirectoryHasEntries(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return false;
    bool any = false;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 || IsStageName(e->d_name)) continue;
        any = true;
        break;
    }
    ::closedir(d);
    return any;
}

// Checks each prefix ending before a '/', then the whole path: "/a/b" checks "", "/a" and "/a/b",
// skipping the empty root. An existing non-directory fails with ENOTDIR's text. EEXIST from mkdir
// is accepted for a directory made meanwhile.
Status MakeDirectories(const std::string& path) {
    if (path.empty()) return ExchangeFail(ExchangeMsg::ExportMainDirFailed, {path}, "empty path");
    std::string sofar;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        sofar = path.substr(0, slash);
        pos = slash + 1;
        if (sofar.empty()) continue; // the root
        struct stat st;
        if (::stat(sofar.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return ExchangeFail(ExchangeMsg::ExportMainDirFailed, {sofar + "\n" + SystemErrorText(ENOTDIR)}, "not a directory");
            continue;
        }
        if (::mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST)
            return ExchangeFail(ExchangeMsg::ExportMainDirFailed, {sofar + "\n" + SystemErrorText(errno)}, "mkdir");
    }
    return {};
}

StagedDirectory::~StagedDirectory() { Abandon(); }

// Abandons any earlier stage first. Trailing slashes are trimmed but "/" stays, and `mkdtemp`
// fills in `pattern` in place.
Status StagedDirectory::Begin(const std::string& folderIn) {
    Abandon();
    std::string folder = folderIn;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    RemoveStaleStages(folder);
    std::string pattern = folder + "/" + std::string(kStagePrefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return ExchangeFail(ExchangeMsg::ExportMainDirFailed, {folder + "\n" + SystemErrorText(errno)}, "mkdtemp");
    fd_ = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is saved because close and rmdir may change it, and the empty stage is removed.
    // `folder_` and `path_` are set only on success.
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        ::rmdir(pattern.c_str());
        return ExchangeFail(ExchangeMsg::ExportMainDirFailed, {folder + "\n" + SystemErrorText(err)}, "stage lock");
    }
    folder_ = folder;
    path_ = pattern;
    return {};
}

Result<std::string> StagedDirectory::MoveOut(const std::string& name, const std::string& finalName,
                                            bool numberWhole) {
    if (path_.empty()) return ExchangeFail(ExchangeMsg::ExportMainDirFailed, {folder_}, "no stage");
    const std::string from = path_ + "/" + Cp1252ToUtf8(name);
    // The directories inside were made with the process's umask; the stage
    // itself is private, and what moves out is not the stage.
    for (int n = 0; n < 100000; ++n) {
        const std::string to = folder_ + "/" + Cp1252ToUtf8(Candidate(finalName, n, numberWhole));
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            Abandon();
            return to;
        }
        if (errno == EEXIST || errno == ENOTEMPTY) continue;
        // Any other error returns and leaves the stage until `Abandon` or the destructor.
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the exchange-free rename: check, then rename.
            struct stat st;
            if (::lstat(to.c_str(), &st) == 0) continue;
            if (::rename(from.c_str(), to.c_str()) == 0) {
                Abandon();
                return to;
            }
        }
        return ExchangeFail(ExchangeMsg::ExportMainDirFailed, {to + "\n" + SystemErrorText(errno)}, "rename");
    }
    return ExchangeFail(ExchangeMsg::ExportMainDirFailed, {folder_ + "/" + Cp1252ToUtf8(finalName)}, "no free name");
}

Result<std::string> StagedDirectory::Finish(const std::string& name, bool numberWhole) {
    return MoveOut(name, name, numberWhole);
}

Result<std::string> StagedDirectory::KeepIncomplete(const std::string& name) {
    // The suffix comes from the message table, and any number goes after it because `numberWhole`
    // is true.
    return MoveOut(name, name + Utf8ToCp1252(MessageText(ExchangeMsg::ExportIncompleteSuffix)), true);
}

// A second call does nothing, since `path_` is cleared and `fd_` set to -1. Closing `fd_` releases
// the stage lock.
void StagedDirectory::Abandon() {
    if (!path_.empty()) RemoveTree(path_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

} // namespace zt
