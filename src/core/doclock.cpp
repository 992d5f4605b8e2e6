// SPDX-License-Identifier: GPL-3.0-or-later
#include "doclock.h"
#include "core/coremessages.h"

#include "base/fileio.h"
#include "base/messages.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zt {

namespace {

// One entry per file this process has locked: fd carries the system lock and count is how many
// CDocumentLock objects share it; both go away when count returns to zero.
struct HeldLock {
    int fd = -1;
    int count = 0;
};

using Key = std::pair<uint64_t, uint64_t>; // device, inode

// gMutex guards every access to the map returned by Locks().
std::mutex gMutex;
std::map<Key, HeldLock>& Locks() {
    static std::map<Key, HeldLock> locks;
    return locks;
}

Key KeyOf(const FileIdentity& id) { return {id.device, id.inode}; }

// The reason becomes a second message argument only when it is not empty, and the plain text gets
// the errno only when err is non-zero.
Error LockError(CoreMsg msg, const std::string& path, const std::string& reason, int err) {
    std::vector<std::string> args{path};
    if (!reason.empty()) args.push_back(reason);
    return MakeError(msg, args, "document lock of " + path + (err ? ": errno " + std::to_string(err) : std::string()),
                     err);
}

// Tries once; 1 locked, 0 taken by someone else, -1 failed (errno set).
int TryLock(int fd, bool writable) {
    // The zero-initialized flock has l_start and l_len 0, which covers the whole file however it
    // grows; an OFD lock belongs to this open file description.
    if (writable) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 1;
        return (errno == EAGAIN || errno == EACCES) ? 0 : -1;
    }
    // A read-only descriptor cannot take an fcntl write lock, so flock's exclusive lock is used
    // instead.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    return errno == EWOULDBLOCK ? 0 : -1;
}

} // namespace

// Whatever this object held is released before it takes over other's key; other is left not
// holding, so only one of them releases.
CDocumentLock& CDocumentLock::operator=(CDocumentLock&& other) noexcept {
    if (this != &other) {
        Release();
        key_ = other.key_;
        held_ = other.held_;
        other.held_ = false;
    }
    return *this;
}

// Files are compared by device and inode only, so another name of the same file answers true as
// well.
bool CDocumentLock::HeldByThisProcess(const std::string& path) {
    const FileIdentity id = FileIdentity::Of(path);
    if (!id.Exists()) return false;
    std::lock_guard<std::mutex> guard(gMutex);
    return Locks().count(KeyOf(id)) != 0;
}

Status CDocumentLock::Acquire(const std::string& path, int timeoutMs) {
    // A lock this object already holds is released first, so calling Acquire twice never counts it
    // twice.
    Release();
    const std::string target = ResolveLinks(path);
    // A negative timeout becomes zero: one attempt, then a timeout error if the file is taken.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        struct stat st;
        if (::stat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return {}; // a new file: nobody to wait for
            return Fail(LockError(CoreMsg::DocumentLockFailed, path, SystemErrorText(errno), errno));
        }
        if (!S_ISREG(st.st_mode)) return {}; // saves refuse anything else themselves
        {
            std::lock_guard<std::mutex> guard(gMutex);
            // An entry means another object of this process holds the lock already: only the count
            // grows, and the file is not opened.
            auto it = Locks().find({uint64_t(st.st_dev), uint64_t(st.st_ino)});
            if (it != Locks().end()) {
                ++it->second.count;
                // Only device and inode are filled in, since Release looks the entry up by those
                // two.
                key_ = FileIdentity{};
                key_.device = it->first.first;
                key_.inode = it->first.second;
                held_ = true;
                return {};
            }
        }
        bool writable = true;
        int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        // Without write permission the file is opened read-only and then locked with flock.
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            writable = false;
            fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        }
        if (fd < 0) {
            if (errno == ENOENT) continue; // replaced between stat and open
            return Fail(LockError(CoreMsg::DocumentLockFailed, path, SystemErrorText(errno), errno));
        }
        const int got = TryLock(fd, writable);
        if (got < 0) {
            const int err = errno;
            ::close(fd);
            return Fail(LockError(CoreMsg::DocumentLockFailed, path, SystemErrorText(err), err));
        }
        if (got == 1) {
            // The name must still name the file locked: a save that held the
            // lock before may have put a new file in its place.
            const FileIdentity locked = FileIdentity::OfDescriptor(fd);
            const FileIdentity now = FileIdentity::Of(target);
            // If either identity is missing or they differ, the name now leads to another file;
            // the descriptor is closed and the loop locks whatever the name names now.
            if (locked.Exists() && now.Exists() && KeyOf(locked) == KeyOf(now)) {
                std::lock_guard<std::mutex> guard(gMutex);
                HeldLock& h = Locks()[KeyOf(locked)];
                if (h.count == 0) {
                    h.fd = fd;
                } else {
                    ::close(fd); // another thread of ours got there first
                }
                ++h.count;
                key_ = locked;
                held_ = true;
                return {};
            }
            ::close(fd);
            continue;
        }
        ::close(fd);
        // The deadline is checked only after a failed attempt, so even a zero timeout tries once.
        if (std::chrono::steady_clock::now() >= deadline)
            return Fail(LockError(CoreMsg::DocumentLockTimeout, path, {}, EAGAIN));
        std::this_thread::sleep_for(pause);
        // The pause doubles up to a cap: 1, 2, 4, 8, 16, 32, then 50 ms for each further wait.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

void CDocumentLock::Release() {
    // held_ is cleared first, so a second Release or the destructor does nothing.
    if (!held_) return;
    held_ = false;
    std::lock_guard<std::mutex> guard(gMutex);
    auto it = Locks().find(KeyOf(key_));
    if (it == Locks().end()) return;
    // Only the last holder closes the descriptor, which gives up the system lock.
    if (--it->second.count > 0) return;
    ::close(it->second.fd);
    Locks().erase(it);
}

} // namespace zt
