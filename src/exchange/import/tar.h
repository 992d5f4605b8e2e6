// SPDX-License-Identifier: GPL-3.0-or-later
// Reading tar archives (ustar, with pax and GNU long names) from memory, as
// Joplin's JEX export writes them. Every header is checked (checksum, octal
// or base-256 sizes, data inside the archive) and every member name is
// checked as zip members are: no absolute names, no drive letters, no "..",
// no NUL; an archive with such a name is refused whole. Only regular files
// are returned; links, devices and directories are skipped.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt::import {

struct TarMember {
    std::string name;      // "/" separated, "." components dropped
    std::string_view data; // inside the archive's bytes
    int64_t mtime = 0;
};

inline constexpr size_t kMaxTarMembers = 200000;

// The regular files of the archive; `name` is what messages call it.
Result<std::vector<TarMember>> ReadTar(std::string_view archive, const std::string& name);

// Splits a member name into components; false for a name that is absolute,
// names a drive, climbs with "..", or holds a NUL byte.
bool SafeMemberName(std::string_view name, std::string& normalized);

} // namespace zt::import
