// SPDX-License-Identifier: GPL-3.0-or-later
#include "docfile.h"
#include "base/basemessages.h"
#include "core/coremessages.h"

#include "base/messages.h"
#include "base/fileio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zt {

namespace {

FileIdentity FromStat(const struct stat& st) {
    FileIdentity id;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = int64_t(st.st_size);
    // Seconds and nanoseconds are folded into one count, e.g. 12 s and 500000000 ns give
    // 12500000000, so two writes within the same second still differ.
    id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

Error SystemError(const std::string& path, int err) {
    // The path and the system's text for errno go in both as message arguments and in the plain
    // text, with errno kept alongside.
    return MakeError(CoreMsg::OpenFailed, {path, SystemErrorText(err)}, path + ": " + SystemErrorText(err), err);
}

} // namespace

Error FileChangedError(const std::string& path) {
    return MakeError(CoreMsg::DocumentFileChanged, {path}, "document file changed while open: " + path);
}

Result<FileIdentity> IdentityOfFd(int fd) {
    struct stat st;
    // Only a descriptor is known here, so the error names an empty path.
    if (::fstat(fd, &st) != 0) return Fail(SystemError("", errno));
    return FromStat(st);
}

Result<FileIdentity> IdentityOfPath(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Fail(SystemError(path, errno));
    return FromStat(st);
}

Result<std::shared_ptr<CZTDocFile>> CZTDocFile::Open(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; the S_ISREG check below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(SystemError(path, errno));
    // The object owns fd from here on, so the early returns below close it through the destructor.
    std::shared_ptr<CZTDocFile> file(new CZTDocFile());
    file->fd_ = fd;
    file->path_ = path;
    struct stat st;
    if (::fstat(fd, &st) != 0) return Fail(SystemError(path, errno));
    if (!S_ISREG(st.st_mode))
        return Fail(CoreMsg::OpenFailed, {path, MessageText(BaseMsg::ErrNotRegular)}, "not a regular file: " + path);
    file->identity_ = FromStat(st);
    return file;
}

CZTDocFile::~CZTDocFile() {
    if (fd_ >= 0) ::close(fd_);
}

Status CZTDocFile::Unchanged() const {
    auto now = IdentityOfFd(fd_);
    // An fstat that fails counts as a change as well.
    if (!now || !(*now == identity_)) return Fail(FileChangedError(path_));
    return {};
}

Status CZTDocFile::ReadAt(uint64_t offset, void* out, size_t n) const {
    ZT_TRY(Unchanged());
    return ReadAtUnchecked(offset, out, n);
}

Status CZTDocFile::ReadAtUnchecked(uint64_t offset, void* out, size_t n) const {
    // Bounds are checked against the size recorded at open, and written as n > Size() - offset so
    // offset + n cannot overflow: a read past that size fails as a change rather than returning
    // short.
    if (offset > Size() || n > Size() - offset) return Fail(FileChangedError(path_));
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        const ssize_t got = ::pread(fd_, p, n, off_t(offset));
        // An interrupted pread is simply repeated with the same arguments.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Fail(SystemError(path_, errno));
        // The file ends before the size it had: it was changed.
        if (got == 0) return Fail(FileChangedError(path_));
        p += got;
        offset += uint64_t(got);
        n -= size_t(got);
    }
    return {};
}

bool CZTDocFile::Replaced() const {
    auto now = IdentityOfPath(path_);
    // A path that no longer exists or cannot be examined also counts as replaced.
    return !now || !(*now == identity_);
}

} // namespace zt
