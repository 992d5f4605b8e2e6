// SPDX-License-Identifier: GPL-3.0-or-later
// The 7z program as the key to CherryTree's protected notebooks (.ctz, .ctx:
// a 7-Zip archive with a password holding one .ctd or .ctb). The archive is
// listed first and must hold exactly one notebook under a plain name; that
// member is then unpacked to a pipe, never to the disk, and read up to a
// limit. The password goes to the program's standard input, not its command
// line. The program is looked for on PATH only in absolute directories.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>

namespace zt::import {

struct ReadContext;

// The full path of 7z (or 7za, 7zz), empty when none is installed.
std::string SevenZipCommand();

struct ArchiveMember {
    std::string name;
    std::string bytes;
};

// The notebook inside `archive`. Asks the password through the context's
// prompter (again after a wrong one, three times at most).
Result<ArchiveMember> UnpackNotebook(const std::string& archive, ReadContext& context, uint64_t limit);

} // namespace zt::import
