// SPDX-License-Identifier: GPL-3.0-or-later
#include "olecf.h"

#include "base/bytes.h"
#include "base/cp1252.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zt {

namespace {

// Sector numbers up to this value address real sectors. The values above it are markers, such as
// the end of a chain and the absent stream below, so a real index is never larger.
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

// The header fills the first 512 bytes. Its fields are read at fixed offsets, the last of them the
// 109 FAT sector numbers from offset 76, which end exactly at byte 512.
constexpr size_t kHeaderSize = 512;
constexpr size_t kHeaderFatEntries = 109;
// A directory sector holds sectorSize_ / 128 entries, which is 4 with 512-byte sectors.
constexpr size_t kDirEntrySize = 128;
constexpr size_t kMiniSectorSize = 64;

// Object types, read from byte 66 of a directory entry.
constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;

// Simple case folding of UTF-16 code units: ASCII and the Latin-1 letters.
char16_t FoldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return char16_t(c - 0x20);
    // Latin-1 small letters 0xE0 to 0xFE map to 0xC0 to 0xDE. 0xF7 is a sign rather than a letter,
    // and 0xFF stays as it is because its capital lies outside Latin-1.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
    return c;
}

// Directory names are UTF-16, so the wanted name is converted once. Code points from 0x10000 up
// become a surrogate pair: 0x1F600 gives 0xD83D 0xDE00.
std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp = DecodeUtf8(s, pos);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// Serves one Read call. Read loads the header, the FAT and the directory into members, finds the
// stream, and then reads it from regular sectors or from the mini stream. Each failing step sets
// `error` through Fail and returns false.
class CompoundReader {
  public:
    // Only a view is kept, so the caller's bytes must outlive the reader.
    explicit CompoundReader(std::string_view file) : file_(file) {}

    bool Read(std::string_view streamName, std::string& out) {
        if (!ReadHeader() || !LoadFat() || !LoadDirectory()) return false;
        const uint32_t entry = FindStream(Utf8ToUtf16(streamName));
        if (entry == kNoStream) return Fail("no stream of that name");
        const unsigned char* e = DirEntry(entry);
        // Bytes 116 and 120 of a directory entry hold the first sector and the size of its stream.
        const uint32_t start = GetLE32(e + 116);
        const uint64_t size = StreamSize(e);
        // No stream holds more bytes than the whole file, so a damaged size is rejected before any
        // reserve allocates for it.
        if (size > file_.size()) return Fail("stream larger than the file");
        // An empty stream gives true with `out` left empty, and no chain is followed.
        if (size == 0) return true;
        // Streams smaller than the header's cutoff are kept in the mini stream. The others are
        // kept in regular sectors.
        if (size < miniCutoff_) {
            if (!LoadMiniStream()) return false;
            return ReadMiniStream(start, size, out);
        }
        return ReadRegularStream(start, size, out);
    }

    std::string error;

  private:
    // Always returns false, so callers can write return Fail(...).
    bool Fail(const char* what) {
        error = std::string("compound file: ") + what;
        return false;
    }

    // Sector `index` starts one sector size into the file (the header's sector).
    uint64_t SectorOffset(uint32_t index) const { return (uint64_t(index) + 1) << sectorShift_; }

    bool ReadHeader() {
        if (file_.size() < kHeaderSize) return Fail("file too short");
        if (file_.substr(0, 8) != kCompoundFileSignature) return Fail("signature missing");
        const auto* h = reinterpret_cast<const unsigned char*>(file_.data());
        // Bytes 28 and 29 must be FE FF, the little-endian mark that GetLE16 and GetLE32 rely on.
        if (GetLE16(h + 28) != 0xFFFE) return Fail("unknown byte order");
        majorVersion_ = GetLE16(h + 26);
        sectorShift_ = GetLE16(h + 30);
        // Only two combinations are read: version 3 with 2^9 = 512-byte sectors and version 4 with
        // 2^12 = 4096-byte sectors.
        if (!((majorVersion_ == 3 && sectorShift_ == 9) || (majorVersion_ == 4 && sectorShift_ == 12)))
            return Fail("unsupported version or sector size");
        // A mini sector shift of 6 gives the 64-byte mini sectors that kMiniSectorSize assumes.
        if (GetLE16(h + 32) != 6) return Fail("unsupported mini sector size");
        sectorSize_ = size_t(1) << sectorShift_;
        // Counts the sectors after the header, including a partial last one. A 1512-byte file with
        // 512-byte sectors gives (1512 - 512 + 511) / 512 = 2. FullSector and the read loops then
        // check how much of a sector exists.
        sectorCount_ =
            file_.size() > sectorSize_ ? (file_.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_ : 0;
        // Sector numbers at or above the special values cannot be addressed.
        if (sectorCount_ > kMaxRegularSector) sectorCount_ = kMaxRegularSector;
        fatSectorCount_ = GetLE32(h + 44);
        firstDirSector_ = GetLE32(h + 48);
        miniCutoff_ = GetLE32(h + 56);
        firstMiniFatSector_ = GetLE32(h + 60);
        firstDifatSector_ = GetLE32(h + 68);
        return true;
    }

    // A sector that must be wholly inside the file.
    const unsigned char* FullSector(uint32_t index) {
        // A short last sector passes the index test but fails the offset test below.
        if (index >= sectorCount_) return nullptr;
        const uint64_t offset = SectorOffset(index);
        if (offset + sectorSize_ > file_.size()) return nullptr;
        return reinterpret_cast<const unsigned char*>(file_.data() + offset);
    }

    bool AddFatSector(uint32_t index) {
        const unsigned char* s = FullSector(index);
        if (!s) return Fail("FAT sector outside the file");
        // Each FAT sector adds sectorSize_ / 4 next-sector numbers, 128 with 512-byte sectors, so
        // fat_[i] is the sector after sector i.
        for (size_t i = 0; i < sectorSize_ / 4; ++i)
            fat_.push_back(GetLE32(s + 4 * i));
        return true;
    }

    bool LoadFat() {
        if (fatSectorCount_ == 0) return Fail("no FAT");
        // Every FAT sector is a sector of the file, so a larger count is damage. This test also
        // bounds the reserve below.
        if (fatSectorCount_ > sectorCount_) return Fail("FAT larger than the file");
        fat_.reserve(size_t(fatSectorCount_) * (sectorSize_ / 4));
        const auto* h = reinterpret_cast<const unsigned char*>(file_.data());
        size_t found = 0;
        // `found` counts the FAT sectors taken, so the DIFAT loop continues where this stops. With
        // 200 FAT sectors, 109 come from here and 91 from the first DIFAT sector.
        for (size_t i = 0; i < kHeaderFatEntries && found < fatSectorCount_; ++i, ++found) {
            uint32_t index = GetLE32(h + 76 + 4 * i);
            if (index > kMaxRegularSector) return Fail("FAT sector list ends early");
            if (!AddFatSector(index)) return false;
        }
        // The rest of the list is in the DIFAT sectors, each ending with the
        // number of the next one.
        uint32_t difat = firstDifatSector_;
        // An end-of-chain marker in `difat` while sectors are still missing fails the range check
        // below.
        std::vector<bool> seen(sectorCount_);
        while (found < fatSectorCount_) {
            if (difat >= sectorCount_) return Fail("DIFAT sector out of range");
            if (seen[difat]) return Fail("DIFAT chain loops");
            seen[difat] = true;
            const unsigned char* s = FullSector(difat);
            if (!s) return Fail("DIFAT sector outside the file");
            // The last four bytes of a DIFAT sector link to the next one, which leaves 127 entries
            // with 512-byte sectors.
            const size_t perSector = sectorSize_ / 4 - 1;
            for (size_t i = 0; i < perSector && found < fatSectorCount_; ++i, ++found) {
                uint32_t index = GetLE32(s + 4 * i);
                if (index > kMaxRegularSector) return Fail("FAT sector list ends early");
                if (!AddFatSector(index)) return false;
            }
            difat = GetLE32(s + 4 * perSector);
        }
        return true;
    }

    // Follows a chain from `start` until its end or until `limit` sectors are
    // collected. Every index is checked and a loop is an error.
    bool CollectChain(uint32_t start, uint64_t limit, std::vector<uint32_t>& sectors) {
        sectors.clear();
        std::vector<bool> seen(sectorCount_);
        uint32_t current = start;
        // Stopping at `limit` means a chain longer than the size needs is not an error. Passing
        // sectorCount_ collects the whole chain, since no loop-free chain is longer.
        while (sectors.size() < limit && current != kEndOfChain) {
            // fat_ may cover fewer sectors than the file holds, so both bounds are checked before
            // fat_[current] is read.
            if (current >= sectorCount_ || current >= fat_.size()) return Fail("sector index out of range");
            if (seen[current]) return Fail("sector chain loops");
            seen[current] = true;
            sectors.push_back(current);
            current = fat_[current];
        }
        return true;
    }

    bool ReadRegularStream(uint32_t start, uint64_t size, std::string& out) {
        // Rounds up: a 1000-byte stream with 512-byte sectors needs 2 sectors, and only 488 bytes
        // are taken from the second.
        const uint64_t needed = (size + sectorSize_ - 1) / sectorSize_;
        if (needed > sectorCount_) return Fail("stream larger than the file");
        std::vector<uint32_t> sectors;
        if (!CollectChain(start, needed, sectors)) return false;
        if (sectors.size() < needed) return Fail("sector chain ends early");
        out.reserve(size_t(size));
        for (uint32_t s : sectors) {
            const uint64_t take = std::min<uint64_t>(sectorSize_, size - out.size());
            const uint64_t offset = SectorOffset(s);
            // The last sector may be the partial one at the end of the file, so only the bytes
            // actually taken are checked.
            if (offset + take > file_.size()) return Fail("file truncated");
            out.append(file_.data() + offset, size_t(take));
        }
        return true;
    }

    bool LoadDirectory() {
        std::vector<uint32_t> sectors;
        // The header gives no size for the directory, so its whole chain is read.
        if (!CollectChain(firstDirSector_, sectorCount_, sectors)) return false;
        if (sectors.empty()) return Fail("no directory");
        directory_.reserve(sectors.size() * sectorSize_);
        for (uint32_t s : sectors) {
            const unsigned char* p = FullSector(s);
            if (!p) return Fail("file truncated");
            directory_.append(reinterpret_cast<const char*>(p), sectorSize_);
        }
        // `sectors` is not empty, so at least one full sector is present and entry 0 exists for
        // the root check.
        entryCount_ = directory_.size() / kDirEntrySize;
        if (DirEntry(0)[66] != kTypeRoot) return Fail("root entry missing");
        return true;
    }

    // Has no bounds check; the callers pass only indexes below entryCount_.
    const unsigned char* DirEntry(uint32_t index) const {
        return reinterpret_cast<const unsigned char*>(directory_.data()) + size_t(index) * kDirEntrySize;
    }

    uint64_t StreamSize(const unsigned char* e) const {
        const uint64_t low = GetLE32(e + 120);
        // Version 3 files keep only the low half; the high half may hold anything.
        if (majorVersion_ == 3) return low;
        return low | (uint64_t(GetLE32(e + 124)) << 32);
    }

    bool NameMatches(const unsigned char* e, const std::u16string& wanted) const {
        const uint16_t bytes = GetLE16(e + 64);
        // Byte 64 counts the name's bytes including the terminating zero. A name of 18 bytes, such
        // as "Contents", gives 8 units to compare.
        if (bytes < 2 || bytes > 64 || bytes % 2 != 0) return false;
        const size_t units = bytes / 2 - 1;
        if (units != wanted.size()) return false;
        for (size_t i = 0; i < units; ++i)
            if (FoldCase(char16_t(GetLE16(e + 2 * i))) != FoldCase(wanted[i])) return false;
        return true;
    }

    // Walks the directory tree level by level from the root: the siblings of
    // each storage form a binary tree below its child entry. Each entry is
    // visited at most once, so damaged links cannot make the walk loop.
    uint32_t FindStream(const std::u16string& wanted) const {
        std::vector<bool> visited(entryCount_);
        visited[0] = true;
        // `level` holds the storages of one depth and their child storages go to `next`, so a
        // match at a lesser depth is found before any deeper one.
        std::vector<uint32_t> level{0}, next, pending;
        while (!level.empty()) {
            next.clear();
            for (uint32_t storage : level) {
                // Byte 76 of a storage is the root of its children's sibling tree, which `pending`
                // walks as a stack.
                pending.assign(1, GetLE32(DirEntry(storage) + 76));
                while (!pending.empty()) {
                    const uint32_t id = pending.back();
                    pending.pop_back();
                    // A marker such as kNoStream in an empty link fails the range check and ends
                    // that branch.
                    if (id >= entryCount_ || visited[id]) continue;
                    visited[id] = true;
                    const unsigned char* e = DirEntry(id);
                    if (e[66] == kTypeStream && NameMatches(e, wanted)) return id;
                    if (e[66] == kTypeStorage) next.push_back(id);
                    pending.push_back(GetLE32(e + 72)); // right sibling
                    // Pushed last, the left sibling is popped first. Entries of other types are
                    // not matched, but their siblings are still followed.
                    pending.push_back(GetLE32(e + 68)); // left sibling
                }
            }
            level.swap(next);
        }
        return kNoStream;
    }

    // The mini stream lives in regular sectors starting at the root entry's
    // sector; the mini FAT chains its 64-byte sectors.
    bool LoadMiniStream() {
        const unsigned char* root = DirEntry(0);
        // The root entry's size and start sector describe the mini stream itself.
        miniStreamSize_ = StreamSize(root);
        if (miniStreamSize_ > file_.size()) return Fail("mini stream larger than the file");
        const uint64_t needed = (miniStreamSize_ + sectorSize_ - 1) / sectorSize_;
        if (!CollectChain(GetLE32(root + 116), needed, miniStreamSectors_)) return false;
        if (miniStreamSectors_.size() < needed) return Fail("sector chain ends early");
        std::vector<uint32_t> sectors;
        // The mini FAT's whole chain is collected. A kEndOfChain start gives an empty table.
        if (!CollectChain(firstMiniFatSector_, sectorCount_, sectors)) return false;
        miniFat_.reserve(sectors.size() * (sectorSize_ / 4));
        for (uint32_t s : sectors) {
            const unsigned char* p = FullSector(s);
            if (!p) return Fail("file truncated");
            for (size_t i = 0; i < sectorSize_ / 4; ++i)
                miniFat_.push_back(GetLE32(p + 4 * i));
        }
        return true;
    }

    bool ReadMiniStream(uint32_t start, uint64_t size, std::string& out) {
        if (size > miniStreamSize_) return Fail("stream larger than the mini stream");
        // Mini sector indexes must lie inside the mini stream: 1000 bytes give 16 mini sectors,
        // numbered 0 to 15.
        const uint64_t miniSectors = (miniStreamSize_ + kMiniSectorSize - 1) / kMiniSectorSize;
        std::vector<bool> seen(static_cast<size_t>(miniSectors));
        out.reserve(size_t(size));
        uint32_t current = start;
        while (out.size() < size) {
            // kEndOfChain exceeds any count, so this one test catches both the end marker and a
            // bad index.
            if (current >= miniSectors) {
                return Fail(current == kEndOfChain ? "mini sector chain ends early"
                                                   : "mini sector index out of range");
            }
            if (seen[current]) return Fail("mini sector chain loops");
            seen[current] = true;
            const uint64_t position = uint64_t(current) * kMiniSectorSize;
            const uint64_t take = std::min<uint64_t>(kMiniSectorSize, size - out.size());
            if (position + take > miniStreamSize_) return Fail("mini stream truncated");
            // A mini sector never straddles two regular sectors.
            const uint32_t sector = miniStreamSectors_[size_t(position >> sectorShift_)];
            // With 512-byte sectors, mini sector 9 is at position 576. That is entry 576 >> 9 = 1
            // of the mini stream's chain, 576 & 511 = 64 bytes in. The size check above keeps the
            // entry inside miniStreamSectors_.
            const uint64_t offset = SectorOffset(sector) + (position & (sectorSize_ - 1));
            if (offset + take > file_.size()) return Fail("file truncated");
            out.append(file_.data() + offset, size_t(take));
            // The next link is read only while bytes are missing, so the last mini sector's mini
            // FAT entry need not be valid.
            if (out.size() < size) {
                if (current >= miniFat_.size()) return Fail("mini sector index out of range");
                current = miniFat_[current];
            }
        }
        return true;
    }

    std::string_view file_;
    uint16_t majorVersion_ = 0;
    uint16_t sectorShift_ = 0;
    size_t sectorSize_ = 0;
    uint64_t sectorCount_ = 0;
    uint32_t fatSectorCount_ = 0;
    uint32_t firstDirSector_ = kEndOfChain;
    // Replaced by the header value in ReadHeader.
    uint32_t miniCutoff_ = 4096;
    uint32_t firstMiniFatSector_ = kEndOfChain;
    uint32_t firstDifatSector_ = kEndOfChain;
    std::vector<uint32_t> fat_;
    // The directory sectors copied one after another, so an entry is found by index times 128.
    std::string directory_;
    size_t entryCount_ = 0;
    uint64_t miniStreamSize_ = 0;
    std::vector<uint32_t> miniStreamSectors_;
    std::vector<uint32_t> miniFat_;
};

} // namespace

bool IsCompoundFile(std::string_view fileBytes) {
    // substr of a shorter input is shorter than the signature, so input under 8 bytes is never a
    // compound file.
    return fileBytes.substr(0, kCompoundFileSignature.size()) == kCompoundFileSignature;
}

bool ReadCompoundStream(std::string_view fileBytes, std::string_view streamName, std::string& out,
                        std::string* error) {
    // Cleared first, so earlier content of `out` is never mixed with the stream.
    out.clear();
    CompoundReader reader(fileBytes);
    if (reader.Read(streamName, out)) return true;
    out.clear();
    // Also frees what a failed read reserved. `out` is empty whenever false is returned.
    out.shrink_to_fit();
    if (error) *error = reader.error;
    return false;
}

} // namespace zt
