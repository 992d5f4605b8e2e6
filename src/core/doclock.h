// SPDX-License-Identifier: GPL-3.0-or-later
// The advisory lock on a document file. Every process of ours that changes a
// document holds it from reading the document (or, for the program, from
// looking at the file before a save) until its new file has taken the
// document's name, so two writers serialize instead of one losing the
// other's change.
//
// The lock is an open file description lock (fcntl F_OFD_SETLK) over the
// whole file; a file this user may only read is locked with flock on a
// read-only descriptor instead. Both are advisory: programs that do not lock
// can still write, and the save notices them by the file's identity (see
// savemerge.h). A save replaces the file with a new one by rename, so after
// waiting for the lock the locker checks that the name still names the file
// it locked, and locks the new file otherwise.
//
// Locks are held per process and file: a second lock of a file this process
// holds already is granted at once and counted.
#pragma once

#include "base/result.h"
#include "core/fileidentity.h"

#include <string>

namespace zt {

class CDocumentLock {
public:
    CDocumentLock() = default;
    ~CDocumentLock() { Release(); }
    CDocumentLock(const CDocumentLock&) = delete;
    CDocumentLock& operator=(const CDocumentLock&) = delete;
    CDocumentLock(CDocumentLock&& other) noexcept : key_(other.key_), held_(other.held_) { other.held_ = false; }
    CDocumentLock& operator=(CDocumentLock&& other) noexcept;

    // Waits at most `timeoutMs` for the lock of the file `path` names. A file
    // that does not exist needs no lock: success without holding one. An
    // error when the lock did not come free in time or cannot be taken.
    Status Acquire(const std::string& path, int timeoutMs);
    bool Held() const { return held_; }
    void Release();

    // Whether this process holds the lock of the file `path` names.
    static bool HeldByThisProcess(const std::string& path);

private:
    FileIdentity key_;
    bool held_ = false;
};

} // namespace zt
