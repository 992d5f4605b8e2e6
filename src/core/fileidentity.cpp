// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileidentity.h"

#include <sys/stat.h>

namespace zt {

namespace {

FileIdentity FromStat(const struct stat& st) {
    FileIdentity id;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = int64_t(st.st_size);
    // Seconds and nanoseconds are joined into one count. Example: 2 s and 5 ns give 2000000005.
    id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

} // namespace

FileIdentity FileIdentity::Of(const std::string& path) {
    struct stat st;
    // A path that cannot be stat'ed gives the default identity: size -1, so Exists is false.
    if (::stat(path.c_str(), &st) != 0) return {};
    return FromStat(st);
}

FileIdentity FileIdentity::OfDescriptor(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return FromStat(st);
}

} // namespace zt
