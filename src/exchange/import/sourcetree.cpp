// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/import/sourcetree.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "exchange/import/importmessages.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace zt::import {

namespace {

// realpath resolves symbolic links, "." and "..", and the result is empty when the path does not
// exist or cannot be resolved. The buffer realpath allocates is freed after it is copied.
std::string Canonical(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string r = real;
    std::free(real);
    return r;
}

// ASCII only: the bytes of multibyte UTF-8 characters pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

} // namespace

// Digit runs are compared by value without converting them. Leading zeros are skipped, the longer
// run of significant digits is the larger, and runs of equal length compare digit by digit, so
// "page9" < "page10" for numbers of any length. Other bytes compare with case ignored.
bool NaturalLess(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a[i] >= '0' && a[i] <= '9', db = b[j] >= '0' && b[j] <= '9';
        if (da && db) {
            size_t ie = i, je = j;
            while (ie < a.size() && a[ie] == '0') ++ie;
            while (je < b.size() && b[je] == '0') ++je;
            size_t is = ie, js = je;
            while (ie < a.size() && a[ie] >= '0' && a[ie] <= '9') ++ie;
            while (je < b.size() && b[je] >= '0' && b[je] <= '9') ++je;
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.substr(is, ie - is).compare(b.substr(js, je - js));
            if (c != 0) return c < 0;
            i = ie;
            j = je;
            continue;
        }
        const char x = Lower(a[i]), y = Lower(b[j]);
        // Compared unsigned, so the bytes of non-ASCII characters sort after every ASCII one.
        if (x != y) return uint8_t(x) < uint8_t(y);
        ++i;
        ++j;
    }
    // When one name runs out, the one with less left is smaller: "ab" < "abc". Names that are
    // equal in this order, such as "a07" and "a7" or "A" and "a", fall back to plain byte order,
    // so two distinct names never compare equal.
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

std::string PercentDecode(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        // A "%" counts only with two hex digits after it; otherwise it is copied, so "50%" and
        // "%zz" stay as they are, while "%41" yields "A".
        if (t[i] == '%' && i + 2 < t.size() && hex(t[i + 1]) >= 0 && hex(t[i + 2]) >= 0) {
            // The decoded byte may be anything, NUL included, and Resolve refuses a path holding
            // NUL.
            out += char(hex(t[i + 1]) * 16 + hex(t[i + 2]));
            i += 2;
        } else {
            out += t[i];
        }
    }
    return out;
}

std::string FileLinkTarget(std::string_view utf8Name) {
    static const char kHex[] = "0123456789ABCDEF";
    // The Windows-1252 bytes are encoded, not the UTF-8 ones: "é" becomes "%E9" and a space
    // becomes "%20".
    const std::string bytes = Utf8ToCp1252(utf8Name);
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string LowerExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    // There is no extension when the only dot starts the name, as in ".hidden", or when the last
    // dot lies in a directory part, as in "a.d/file". "Notes.CTD" gives "ctd".
    if (dot == std::string_view::npos || dot == 0 || name.find('/', dot) != std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = Lower(c);
    return ext;
}

std::string StemOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    // "a.b.txt" gives "a.b"; a name whose last dot is its first character stays whole.
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

Result<SourceTree> SourceTree::Open(const std::string& root) {
    SourceTree t;
    // The root is stored canonical so that Inside can compare it by prefix with other canonical
    // paths.
    t.root_ = Canonical(root);
    if (t.root_.empty()) return ImportFailure(ImportMsg::SourceNotFound, {root}, std::strerror(errno));
    if (!IsDirectory(t.root_)) return ImportFailure(ImportMsg::SourceUnreadable, {root, "kein Ordner"}, "not a directory");
    return t;
}

bool SourceTree::Inside(std::string_view c) const {
    if (c == root_) return true;
    if (root_ == "/") return !c.empty() && c[0] == '/';
    // The separator check keeps "/data/notes2" from counting as inside "/data/notes".
    return c.size() > root_.size() && c.compare(0, root_.size(), root_) == 0 && c[root_.size()] == '/';
}

bool SourceTree::IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SourceTree::IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string SourceTree::Resolve(const std::string& fromDir, std::string_view relative, bool* outside) const {
    if (outside) *outside = false;
    // Empty paths, paths holding NUL and paths over 4096 bytes are refused at once; a NUL would
    // cut the path short at the system call.
    if (relative.empty() || relative.find('\0') != std::string_view::npos || relative.size() > 4096) return {};
    // A leading "/" is taken from the root, not from the file system's root.
    std::string joined = relative[0] == '/' ? root_ + std::string(relative) : fromDir + "/" + std::string(relative);
    // Canonicalising resolves links and ".." before the Inside check, so a link inside the folder
    // that points out of it is refused too.
    const std::string c = Canonical(joined);
    if (c.empty()) {
        // Not there; but say "outside" for a path that climbs out on its face.
        if (outside && relative.find("..") != std::string_view::npos) {
            // For a missing target the verdict rests on fromDir alone: it is outside when fromDir
            // does not resolve or lies outside the root.
            const std::string parent = Canonical(fromDir);
            *outside = parent.empty() || !Inside(parent);
        }
        return {};
    }
    if (!Inside(c)) {
        if (outside) *outside = true;
        return {};
    }
    return c;
}

std::vector<SourceEntry> SourceTree::List(const std::string& dir) const {
    std::vector<SourceEntry> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        // Skips ".", ".." and every hidden name.
        if (n.empty() || n[0] == '.') continue;
        SourceEntry en;
        en.name = n;
        en.path = dir + "/" + n;
        struct stat st;
        // lstat sees a link itself. A link is then followed only to an existing target inside the
        // root: stat replaces st with the target's type, times and size, and the entry's path
        // becomes that canonical target.
        if (::lstat(en.path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            const std::string c = Canonical(en.path);
            if (c.empty() || !Inside(c) || ::stat(c.c_str(), &st) != 0) continue;
            en.path = c;
        }
        // Sockets, FIFOs and devices are left out.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        en.directory = S_ISDIR(st.st_mode);
        en.mtime = int64_t(st.st_mtime);
        en.ctime = int64_t(st.st_ctime);
        en.size = uint64_t(st.st_size);
        out.push_back(std::move(en));
        // Reading stops after 100001 entries.
        if (out.size() > 100000) break;
    }
    ::closedir(d);
    // Sorted after reading, because readdir returns entries in no set order.
    std::sort(out.begin(), out.end(), [](const SourceEntry& a, const SourceEntry& b) { return NaturalLess(a.name, b.name); });
    return out;
}

Result<std::string> SourceTree::Read(const std::string& path, uint64_t limit) const {
    const std::string c = Canonical(path);
    // Canonicalising before the check catches links and ".." that lead out of the root.
    if (c.empty() || !Inside(c)) return ImportFailure(ImportMsg::NoteFileOutside, {path}, "outside the source");
    struct stat st;
    if (::stat(c.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return ImportFailure(ImportMsg::NoteFileMissing, {path}, "no regular file");
    // A file over the limit is refused by its stated size before any reading, and the limit is
    // passed to the read as well.
    if (uint64_t(st.st_size) > limit) return ImportFailure(ImportMsg::NoteFileTooLarge, {path}, "too large");
    std::string bytes, error;
    if (!ReadWholeFile(c, bytes, &error, limit))
        return ImportFailure(ImportMsg::SourceUnreadable, {path, error}, "read failed");
    return bytes;
}

} // namespace zt::import
