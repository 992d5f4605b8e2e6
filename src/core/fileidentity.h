// SPDX-License-Identifier: GPL-3.0-or-later
// What a document file was when it was read or written: device, inode, size
// and modification time. A file that still has them was not touched since;
// one that has others may have been replaced or written by another program
// (which the body's SHA-1 then settles, see savemerge.h).
#pragma once

#include <cstdint>
#include <string>

namespace zt {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;    // -1: there was no such file
    int64_t mtimeNs = 0;  // modification time in nanoseconds since 1970

    bool Exists() const { return size >= 0; }
    bool operator==(const FileIdentity&) const = default;

    // The file a path names (symbolic links followed); no file gives an
    // identity that does not exist.
    static FileIdentity Of(const std::string& path);
    // The file behind an open descriptor.
    static FileIdentity OfDescriptor(int fd);
};

} // namespace zt
