// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/import/tar.h"

#include "exchange/import/importmessages.h"

#include <cstring>

namespace zt::import {

namespace {

// Headers and member data are laid out in 512-byte blocks, and each member's data is padded up to
// a whole block.
constexpr size_t kBlock = 512;

// An octal field (NUL or space ended), or GNU's base-256 form.
bool Number(std::string_view field, uint64_t& v) {
    // Base-256 form: a first byte of exactly 0x80 marks a positive value, and the remaining bytes
    // are read big-endian. The v >> 55 test refuses a further byte once shifting by 8 would push
    // bits past 64.
    v = 0;
    if (!field.empty() && (uint8_t(field[0]) & 0x80)) {
        if (uint8_t(field[0]) != 0x80) return false; // negative
        for (size_t i = 1; i < field.size(); ++i) {
            if (v >> 55) return false;
            v = (v << 8) | uint8_t(field[i]);
        }
        return true;
    }
    // Octal form: leading spaces are skipped, then digits are read until a NUL or a space. For
    // example, "0000644" followed by a NUL gives 6*64 + 4*8 + 4 = 420.
    size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    bool any = false;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\0' || c == ' ') break;
        // Refuses another digit once v reaches 2^60, which keeps v * 8 + 7 within 64 bits.
        if (c < '0' || c > '7' || (v >> 60)) return false;
        v = v * 8 + uint64_t(c - '0');
        any = true;
    }
    return any || i <= field.size();
}

// Copies a fixed-width header field up to its first NUL. A field with no NUL, such as a 100-byte
// name that fills its field, is copied whole.
std::string Field(std::string_view block, size_t at, size_t size) {
    std::string_view f = block.substr(at, size);
    const size_t nul = f.find('\0');
    return std::string(nul == std::string_view::npos ? f : f.substr(0, nul));
}

// The stored checksum at bytes 148..155 is the sum of all 512 header bytes taken as unsigned
// values, with those eight bytes themselves counted as spaces.
bool ChecksumOk(std::string_view block) {
    uint64_t stored = 0;
    if (!Number(block.substr(148, 8), stored)) return false;
    uint64_t sum = 0;
    for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? uint8_t(' ') : uint8_t(block[i]);
    return sum == stored;
}

// "path" and "mtime" of a pax header's records ("LEN key=value\n").
void ReadPax(std::string_view data, std::string& path, int64_t& mtime) {
    // Each record starts with its own total length in decimal, which counts the digits, the space
    // and the closing newline. For "12 path=a/b\n", len is 12 and sp is 2, so the record is
    // substr(3, 8), "path=a/b", without the newline.
    size_t pos = 0;
    while (pos < data.size()) {
        size_t sp = data.find(' ', pos);
        if (sp == std::string_view::npos) return;
        uint64_t len = 0;
        for (size_t i = pos; i < sp; ++i) {
            // Stops as soon as the running length passes the data size, so the accumulated length
            // cannot overflow.
            if (data[i] < '0' || data[i] > '9' || len > data.size()) return;
            len = len * 10 + uint64_t(data[i] - '0');
        }
        // A zero length, a record running past the data, or a record with no room after the space
        // ends parsing. Values taken from earlier records are kept.
        if (len == 0 || pos + len > data.size() || sp + 1 >= pos + len) return;
        std::string_view rec = data.substr(sp + 1, pos + len - sp - 2);
        const size_t eq = rec.find('=');
        if (eq != std::string_view::npos) {
            if (rec.substr(0, eq) == "path") path = std::string(rec.substr(eq + 1));
            // strtoll stops at the first non-digit, so a fractional time such as "12.5" gives 12.
            if (rec.substr(0, eq) == "mtime") mtime = std::strtoll(std::string(rec.substr(eq + 1)).c_str(), nullptr, 10);
        }
        pos += len;
    }
}

} // namespace

// Both '/' and '\\' count as separators, so "a\\..\\b" is refused and "./a//b" becomes "a/b". A
// ':' as the second character marks a drive letter.
bool SafeMemberName(std::string_view name, std::string& normalized) {
    normalized.clear();
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t pos = 0;
    // Running to pos == size also reads the component after the last separator. Each pass moves
    // pos one past the separator just found.
    while (pos <= name.size()) {
        size_t sep = name.find_first_of("/\\", pos);
        if (sep == std::string_view::npos) sep = name.size();
        std::string_view c = name.substr(pos, sep - pos);
        pos = sep + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") return false;
        if (!normalized.empty()) normalized += '/';
        normalized.append(c);
    }
    // A name made only of separators and "." components normalizes to nothing and is refused.
    return !normalized.empty();
}

// Reads header blocks in order. A pax ('x') or GNU long-name ('L') record sets the name or time
// for the next header only, and both are cleared after that header is used. Member data are views
// into `archive`, so the archive must outlive the result.
Result<std::vector<TarMember>> ReadTar(std::string_view archive, const std::string& name) {
    std::vector<TarMember> out;
    auto damaged = [&](const char* what) {
        return ImportFailure(ImportMsg::NotebookDamaged, {name, what}, "tar");
    };
    size_t pos = 0;
    std::string longName;
    int64_t paxTime = 0;
    bool sawHeader = false;
    while (pos + kBlock <= archive.size()) {
        std::string_view h = archive.substr(pos, kBlock);
        // An all-zero block ends the archive, and nothing after it is read.
        if (h.find_first_not_of('\0') == std::string_view::npos) break; // the end blocks
        if (!ChecksumOk(h)) {
            // A bad checksum on the very first block means the input is not a tar at all. A bad
            // checksum on a later block means the archive is damaged.
            if (!sawHeader) return ImportFailure(ImportMsg::NotANotebook, {name, "Joplin (JEX)"}, "no tar header");
            return damaged("ein Kopfblock ist beschädigt");
        }
        sawHeader = true;
        uint64_t size = 0, mtime = 0;
        if (!Number(h.substr(124, 12), size)) return damaged("eine Größenangabe ist ungültig");
        // An unreadable time does not fail the member.
        Number(h.substr(136, 12), mtime);
        // Type byte at offset 156: '0' or NUL is a regular file, '7' contiguous, '5' a directory,
        // 'x' a pax header, 'g' a global pax header, 'L' a GNU long name.
        const char type = h[156];
        pos += kBlock;
        // The size is compared with the bytes that remain rather than computing pos + size, so a
        // huge size cannot overflow.
        if (size > archive.size() - pos) return damaged("das Archiv endet vorzeitig");
        std::string_view data = archive.substr(pos, size_t(size));
        const uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;
        // Padding rounds up to a multiple of 512, so a size of 700 advances 1024 bytes. When the
        // last member's padding is cut off, pos moves to the end of the archive instead of past
        // it.
        pos = padded > archive.size() - pos ? archive.size() : pos + size_t(padded);
        if (type == 'x') {
            ReadPax(data, longName, paxTime);
            continue;
        }
        if (type == 'g') continue;
        if (type == 'L') {
            longName = std::string(data.substr(0, std::min(data.find('\0'), data.size())));
            continue;
        }
        std::string member = longName;
        if (member.empty()) {
            member = Field(h, 0, 100);
            // In ustar headers, a non-empty 155-byte prefix at offset 345 is joined in front of
            // the name with a '/'.
            if (std::memcmp(h.data() + 257, "ustar", 5) == 0) {
                const std::string prefix = Field(h, 345, 155);
                if (!prefix.empty()) member = prefix + "/" + member;
            }
        }
        // A pax mtime of zero counts as absent, and the header's own time is used instead.
        const int64_t time = paxTime ? paxTime : int64_t(mtime);
        longName.clear();
        paxTime = 0;
        std::string normalized;
        if (!SafeMemberName(member, normalized)) {
            // A directory entry for the archive root itself normalizes to nothing, so it is
            // skipped here rather than refusing the whole archive.
            if (type == '5' && (member == "./" || member == ".")) continue;
            return ImportFailure(ImportMsg::UnsafeMember, {member});
        }
        // Names are checked before this type filter, so an unsafe link or directory name still
        // refuses the whole archive.
        if (type != '0' && type != '\0' && type != '7') continue; // links, directories, devices
        if (out.size() >= kMaxTarMembers) return damaged("zu viele Einträge");
        out.push_back({normalized, data, time});
    }
    // An archive shorter than one block, or one holding only end blocks, is reported as not a
    // notebook.
    if (!sawHeader) return ImportFailure(ImportMsg::NotANotebook, {name, "Joplin (JEX)"}, "empty tar");
    return out;
}

} // namespace zt::import
