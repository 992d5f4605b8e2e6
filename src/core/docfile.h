// SPDX-License-Identifier: GPL-3.0-or-later
// The document file held open while the document read from it is open: its
// pages' texts and files, and the chunks of its history, are read from it when
// they are needed rather than kept in memory.
//
// Every read first checks that the file is still the one that was read
// (device, inode, size and modification time). A file that another
// program changed in place is never read through the positions taken from
// it: the read fails with a message that says so, and whatever depended on it
// (showing a page, a save) fails cleanly. A file replaced by a rename leaves
// the open descriptor on the old file, which stays consistent; whether the
// name now leads to another file is what Replaced() tells before a save.
#pragma once

#include "core/fileidentity.h"

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <sys/types.h>

namespace zt {

// What identifies a file's state (core/fileidentity.h): a write changes its
// size or its modification time (in nanoseconds). The change time is left
// out: it also moves when the file loses its name (a save replaces it by a
// rename), which does not change a byte.

// The identity of an open descriptor, or of the file a path names now.
Result<FileIdentity> IdentityOfFd(int fd);
Result<FileIdentity> IdentityOfPath(const std::string& path);

class CZTDocFile {
public:
    // Opens a regular file for reading (no FIFOs or devices).
    static Result<std::shared_ptr<CZTDocFile>> Open(const std::string& path);
    ~CZTDocFile();
    CZTDocFile(const CZTDocFile&) = delete;
    CZTDocFile& operator=(const CZTDocFile&) = delete;

    const std::string& Path() const { return path_; }
    const FileIdentity& Identity() const { return identity_; }
    uint64_t Size() const { return uint64_t(identity_.size); }
    int Fd() const { return fd_; }

    // Whether the file is still what was read.
    Status Unchanged() const;
    // Reads exactly n bytes at `offset` after checking the identity.
    // Thread-safe.
    Status ReadAt(uint64_t offset, void* out, size_t n) const;
    // The same without the identity check, for a caller that checks once for
    // a run of reads (and again after them).
    Status ReadAtUnchecked(uint64_t offset, void* out, size_t n) const;
    // Whether the path now names another file than the one held open (a
    // save by another program replaces the file by a rename).
    bool Replaced() const;

    // Test hook: the identity recorded at the open, as another process's
    // change would make it differ.
    void ForgetIdentityForTests() { identity_.size = -1; }

private:
    CZTDocFile() = default;
    std::string path_;
    int fd_ = -1;
    FileIdentity identity_;
};

// The error of a document file that was changed under the open document.
Error FileChangedError(const std::string& path);

} // namespace zt
