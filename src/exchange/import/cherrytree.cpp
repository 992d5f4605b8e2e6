// SPDX-License-Identifier: GPL-3.0-or-later
// A CherryTree notebook by its file: XML, SQLite, or either inside a
// protected 7-Zip archive.
#include "exchange/import/importmessages.h"
#include "exchange/import/readers.h"
#include "exchange/import/sevenzip.h"
#include "exchange/import/sourcetree.h"

#include "base/fileio.h"
#include "base/names.h"

#include <cstring>
#include <sys/stat.h>

namespace zt::import {

namespace {

// The bound on the notebook file and on the member unpacked from an archive.
constexpr uint64_t kMaxNotebookBytes = uint64_t(1) << 30;

// Picks the reader by the leading bytes: the 16 bytes of the SQLite header (the literal's closing
// NUL included), then the archive signature, and otherwise XML.
Result<ImportedTree> ReadBytes(std::string_view bytes, const std::string& name, ReadContext& context) {
    if (bytes.size() >= 16 && std::memcmp(bytes.data(), "SQLite format 3", 16) == 0)
        return ReadCherryTreeDb(bytes, name, context);
    // Only an unpacked member can still start with the archive signature here; it is reported as
    // encrypted instead of being parsed as XML.
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "7z\xBC\xAF\x27\x1C", 6) == 0)
        return ImportFailure(ImportMsg::NotebookEncrypted, {name});
    return ReadCherryTreeXml(bytes, name, context);
}

} // namespace

// stat rejects missing, non-regular and oversized files before any reading, and the read is capped
// again because the file can change in between.
Result<ImportedTree> ReadCherryTree(const std::string& path, ReadContext& context) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return ImportFailure(ImportMsg::SourceNotFound, {path});
    if (!S_ISREG(st.st_mode)) return ImportFailure(ImportMsg::NotANotebook, {path, "CherryTree"}, "no regular file");
    if (uint64_t(st.st_size) > kMaxNotebookBytes) return ImportFailure(ImportMsg::SourceTooLarge, {path});
    std::string bytes, error;
    if (!ReadWholeFile(path, bytes, &error, kMaxNotebookBytes))
        return ImportFailure(ImportMsg::SourceUnreadable, {path, error});
    Result<ImportedTree> tree = ImportFailure(ImportMsg::NothingFound, {path});
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "7z\xBC\xAF\x27\x1C", 6) == 0) {
        // Swapping with an empty string frees the archive's bytes before unpacking, so the archive
        // and its member are not held at the same time.
        std::string().swap(bytes);
        Result<ArchiveMember> member = UnpackNotebook(path, context, kMaxNotebookBytes);
        if (!member) return Fail(std::move(member.error()));
        tree = ReadBytes(member->bytes, path, context);
        // Zeroes the unpacked bytes once they are read, so the contents do not stay in memory
        // after the member is freed.
        std::fill(member->bytes.begin(), member->bytes.end(), '\0');
    } else {
        tree = ReadBytes(bytes, path, context);
    }
    // Only a successful read gets its title, which is the file name without its extension.
    if (tree) tree->title = StemOf(FileNamePart(path));
    return tree;
}

} // namespace zt::import
