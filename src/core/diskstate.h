// SPDX-License-Identifier: GPL-3.0-or-later
// What the document's own file held when the document was read from it or
// last written to it: the file's identity, the SHA-1 of its newest revision's
// body (the state the open document went on from), which page of that body
// each open page is, and the document's own properties. A save compares the
// file with it to find out whether another program wrote the file meanwhile
// (savemerge.h).
#pragma once

#include "core/fileidentity.h"
#include "core/history.h"
#include "core/pagelist.h"

#include <cstdint>
#include <string>
#include <vector>

class CZTDocCore;

namespace zt {

struct DiskState {
    FileIdentity identity;
    bool hasBody = false; // false for files without revisions
    CZTDigest body{};
    // idents[i]: the ident of the open page that is page i of that body (0: none).
    std::vector<int32_t> idents;
    std::string docExt;

    // The state of a file of `identity` that holds the core's newest revision
    // with the pages of `pages` (as read or as written).
    static DiskState Of(const FileIdentity& identity, const CZTDocCore& core, const CZTPageList& pages);
};

} // namespace zt
