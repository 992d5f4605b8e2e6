// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the files of a folder that another program wrote (a Markdown vault,
// a Zim notebook, a Joplin export folder) without ever leaving it: every path
// a note names is resolved (symbolic links included) and taken only when it
// lies inside the folder and is a regular file; listings leave out hidden
// entries and links that point outside; reads are bounded.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt::import {

inline constexpr uint64_t kMaxNoteBytes = uint64_t(64) << 20;    // one note's text
inline constexpr uint64_t kMaxAttachmentBytes = uint64_t(1) << 30; // one attached file

struct SourceEntry {
    std::string name; // as on the disk (UTF-8 mostly)
    std::string path; // the full path
    bool directory = false;
    int64_t mtime = 0, ctime = 0;
    uint64_t size = 0;
};

class SourceTree {
public:
    // The folder `root` (made canonical); an error when it is no directory.
    static Result<SourceTree> Open(const std::string& root);

    const std::string& Root() const { return root_; }
    // Whether a canonical path is the root or lies below it.
    bool Inside(std::string_view canonical) const;
    // The canonical path that `relative` (decoded, "/" separated; starting
    // with "/" from the root) names from the directory `fromDir`; empty when
    // it does not exist or resolves outside the root. `outside` tells which.
    std::string Resolve(const std::string& fromDir, std::string_view relative, bool* outside = nullptr) const;
    // The entries of a directory in natural order (case ignored, numbers by
    // value); hidden entries and links that resolve outside left out.
    std::vector<SourceEntry> List(const std::string& dir) const;
    // A regular file inside the root, at most `limit` bytes.
    Result<std::string> Read(const std::string& path, uint64_t limit) const;
    // Whether the canonical path is a directory / a regular file.
    static bool IsDirectory(const std::string& path);
    static bool IsFile(const std::string& path);

private:
    std::string root_;
};

// Natural order of names: case ignored, digit runs compared by value.
bool NaturalLess(std::string_view a, std::string_view b);

// Percent-decoding of a link's path ("%20" -> " "); "+" stays.
std::string PercentDecode(std::string_view text);
// A file name as the target of a "ztf:" link: Windows-1252 bytes,
// everything but letters, digits and "-._~" percent-encoded.
std::string FileLinkTarget(std::string_view utf8Name);

// The extension of a name in lower case, without the dot.
std::string LowerExtension(std::string_view name);
// The name without its extension.
std::string StemOf(std::string_view name);

} // namespace zt::import
