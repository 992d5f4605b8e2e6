// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/zip.h"
#include "exchange/exchangemessages.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "base/basemessages.h"
#include "core/compress.h"
#include "exchange/oemcodepage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zt {

namespace {

constexpr uint32_t kLocalSig = 0x04034B50;
constexpr uint32_t kCentralSig = 0x02014B50;
constexpr uint32_t kEndSig = 0x06054B50;
constexpr uint32_t kZip64EndSig = 0x06064B50;
constexpr uint32_t kZip64LocatorSig = 0x07064B50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kMaxComment = 65535;
constexpr uint16_t kZip64Tag = 0x0001;
constexpr uint16_t kTimeTag = 0x5455;
constexpr uint16_t kUnicodePathTag = 0x7075;
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFF;
// Create mode gathers headers and small members up to this many bytes
// before it hands them to the writer; larger data goes out directly.
constexpr size_t kOutBuffer = size_t(1) << 20;
constexpr size_t kDirectWrite = size_t(64) << 10;

uint16_t Get16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Get64(const unsigned char* p) { return uint64_t(Get32(p)) | (uint64_t(Get32(p + 4)) << 32); }

void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void Put64(std::string& s, uint64_t v) {
    Put32(s, uint32_t(v & kMax32));
    Put32(s, uint32_t(v >> 32));
}

uint32_t Clip32(uint64_t v) { return v >= kMax32 ? kMax32 : uint32_t(v); }

// The data of the extra field block `tag`, empty view when there is none.
bool FindExtra(std::string_view extra, uint16_t tag, std::string_view& data) {
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(extra.data() + pos);
        const uint16_t t = Get16(p), n = Get16(p + 2);
        if (pos + 4 + n > extra.size()) return false;
        if (t == tag) {
            data = extra.substr(pos + 4, n);
            return true;
        }
        pos += 4 + size_t(n);
    }
    return false;
}

void AppendExtra(std::string& extra, uint16_t tag, std::string_view data) {
    Put16(extra, tag);
    Put16(extra, uint16_t(data.size()));
    extra.append(data);
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The extended timestamp field with the modification time alone.
std::string TimeField(int64_t t) {
    std::string d(1, char(1));
    Put32(d, uint32_t(int32_t(t < 1 ? 1 : (t > INT32_MAX ? INT32_MAX : t))));
    return d;
}

std::string Quoted(std::string_view utf8) { return "\xE2\x80\x9E" + std::string(utf8) + "\xE2\x80\x9C"; }

} // namespace

bool ZipEntry::IsDirectory() const {
    return (externalAttributes & 0x10) != 0 || (!name.empty() && (name.back() == '/' || name.back() == '\\'));
}

ZipArchive::ZipArchive() = default;

ZipArchive::~ZipArchive() {
    if (mode_ == kCreate) Abandon();
    else if (file_) std::fclose(file_);
}

bool ZipArchive::Fail(Error e, std::string detail) {
    error_ = e;
    detail_ = std::move(detail);
    return false;
}

std::string ZipArchive::ErrorText() const {
    switch (error_) {
    case Error::None: return {};
    case Error::CannotOpen:
    case Error::NotRegular: return FormatMessage(ExchangeMsg::ZipCannotOpen, {path_, detail_});
    case Error::NotZip:
    case Error::Damaged: return FormatMessage(ExchangeMsg::ZipDamaged, {path_, detail_});
    case Error::Method: return FormatMessage(ExchangeMsg::ZipUnsupported, {path_, detail_});
    case Error::TooManyMembers: return FormatMessage(ExchangeMsg::ZipTooManyMembers, {path_, std::to_string(kMaxEntries)});
    case Error::Write: return FormatMessage(ExchangeMsg::ZipWriteFailed, {path_, detail_});
    }
    return {};
}

// "Eintrag 3 („a/b.txt“)" for messages.
std::string ZipArchive::Where(size_t index) const {
    std::string w = "Eintrag " + std::to_string(index + 1);
    if (index < entries_.size() && !entries_[index].name.empty()) {
        std::string name = EntryNameUtf8(index);
        if (name.size() > 120) name = name.substr(0, 117) + "...";
        w += " (" + Quoted(name) + ")";
    }
    return w;
}

bool ZipArchive::Open(const std::string& path, int mode) {
    if (file_ || writer_) return Fail(Error::CannotOpen, "already open");
    entries_.clear();
    comment_.clear();
    error_ = Error::None;
    detail_.clear();
    path_ = path;
    offset_ = 0;
    zip64_ = false;
    if (mode == kCreate) {
        // What a killed export of this archive left behind goes first.
        RemoveStaleTempFiles(path);
        writer_ = std::make_unique<CAtomicFileWriter>();
        if (!writer_->Open(path, CAtomicFileWriter::Direct::Refuse)) {
            const std::string why = writer_->Error();
            writer_.reset();
            return Fail(Error::CannotOpen, why);
        }
        out_.clear();
        out_.reserve(kOutBuffer);
        mode_ = kCreate;
        return true;
    }
    if (mode != kReadAll && mode != kReadOnDemand) return Fail(Error::CannotOpen, "mode");
    // Not blocking: a FIFO is refused at once instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail(Error::CannotOpen, SystemErrorText(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(Error::CannotOpen, SystemErrorText(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(Error::NotRegular, MessageText(BaseMsg::ErrNotRegular));
    }
    file_ = ::fdopen(fd, "rb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        return Fail(Error::CannotOpen, SystemErrorText(err));
    }
    fileSize_ = uint64_t(st.st_size);
    mode_ = mode;
    if (!ReadDirectory()) {
        std::fclose(file_);
        file_ = nullptr;
        mode_ = -1;
        entries_.clear();
        return false;
    }
    if (mode == kReadAll) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            ZipEntry& e = entries_[i];
            if (!ReadMember(e, e.data)) {
                const std::string where = Where(i);
                Close();
                entries_.clear();
                return Fail(Error::Damaged, where + ": Daten unvollständig");
            }
            e.loaded = true;
        }
    }
    return true;
}

bool ZipArchive::ReadAt(uint64_t offset, void* out, size_t n) {
    if (!file_ || offset > fileSize_ || n > fileSize_ - offset) return false;
    int fd = fileno(file_);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, static_cast<char*>(out) + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

bool ZipArchive::ReadDirectory() {
    if (fileSize_ == 0) return Fail(Error::NotZip, "leere Datei");
    if (fileSize_ < kEndSize)
        return Fail(Error::NotZip, "nur " + std::to_string(fileSize_) + " Bytes, kein Verzeichnisende");
    // The end record lies within the last 22 + 65535 bytes.
    const uint64_t window = std::min<uint64_t>(fileSize_, kEndSize + kMaxComment);
    std::string tail(size_t(window), '\0');
    const uint64_t tailStart = fileSize_ - window;
    if (!ReadAt(tailStart, tail.data(), tail.size())) return Fail(Error::Damaged, "Lesefehler am Dateiende");
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    size_t endPos = std::string::npos;
    bool commentPastEnd = false;
    for (size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
        if (Get32(t + i) != kEndSig) continue;
        const size_t commentLength = Get16(t + i + 20);
        if (i + kEndSize + commentLength > tail.size()) {
            commentPastEnd = true;
            continue;
        }
        endPos = i;
        break;
    }
    if (endPos == std::string::npos)
        return commentPastEnd ? Fail(Error::Damaged, "der Archivkommentar reicht über das Dateiende")
                              : Fail(Error::NotZip, "kein Verzeichnisende gefunden: keine ZIP-Datei oder abgeschnitten");
    const unsigned char* end = t + endPos;
    const uint64_t endOffset = tailStart + endPos;
    uint32_t disk = Get16(end + 4), cdDisk = Get16(end + 6);
    uint64_t onDisk = Get16(end + 8), total = Get16(end + 10);
    uint64_t cdSize = Get32(end + 12), cdOffset = Get32(end + 16);
    comment_.assign(reinterpret_cast<const char*>(end + 22), Get16(end + 20));
    const std::string endWhere = "Verzeichnisende bei Byte " + std::to_string(endOffset);
    // The zip64 form: a locator right before the end record names the zip64
    // end record, whose counts and offsets replace the saturated ones.
    uint64_t cdEnd = endOffset;
    unsigned char loc[kZip64LocatorSize];
    if (endOffset >= kZip64LocatorSize && ReadAt(endOffset - kZip64LocatorSize, loc, sizeof loc) &&
        Get32(loc) == kZip64LocatorSig) {
        const uint64_t at = Get64(loc + 8);
        unsigned char z[kZip64EndSize];
        if (Get32(loc + 4) != 0 || Get32(loc + 16) > 1) return Fail(Error::Damaged, endWhere + ": mehrere Teile");
        if (at + kZip64EndSize > endOffset - kZip64LocatorSize || !ReadAt(at, z, sizeof z) ||
            Get32(z) != kZip64EndSig)
            return Fail(Error::Damaged, "zip64-Verzeichnisende bei Byte " + std::to_string(at) + " fehlt");
        const uint64_t recordSize = Get64(z + 4);
        if (recordSize < kZip64EndSize - 12 || at + 12 + recordSize != endOffset - kZip64LocatorSize)
            return Fail(Error::Damaged, "zip64-Verzeichnisende bei Byte " + std::to_string(at) + ": falsche Länge");
        disk = Get32(z + 16);
        cdDisk = Get32(z + 20);
        onDisk = Get64(z + 24);
        total = Get64(z + 32);
        cdSize = Get64(z + 40);
        cdOffset = Get64(z + 48);
        cdEnd = at;
        zip64_ = true;
    } else if (total == kMax16 || onDisk == kMax16 || cdSize == kMax32 || cdOffset == kMax32) {
        return Fail(Error::Damaged, endWhere + ": zip64-Angaben ohne zip64-Verzeichnisende");
    }
    if (disk != 0 || cdDisk != 0 || onDisk != total) return Fail(Error::Damaged, endWhere + ": mehrere Teile");
    if (cdOffset > cdEnd || cdEnd - cdOffset != cdSize)
        return Fail(Error::Damaged, endWhere + ": das Zentralverzeichnis liegt nicht, wo es angegeben ist");
    if (total > cdSize / 46 || total > kMaxEntries)
        return Fail(Error::Damaged, endWhere + ": " + std::to_string(total) + " Einträge passen nicht ins Zentralverzeichnis");

    std::string cd;
    try {
        cd.resize(size_t(cdSize));
    } catch (const std::bad_alloc&) {
        return Fail(Error::Damaged, "Zentralverzeichnis zu groß");
    }
    if (!ReadAt(cdOffset, cd.data(), cd.size()))
        return Fail(Error::Damaged, "Zentralverzeichnis bei Byte " + std::to_string(cdOffset) + " unvollständig");
    const auto* c = reinterpret_cast<const unsigned char*>(cd.data());
    size_t pos = 0;
    entries_.reserve(size_t(total));
    for (size_t k = 0; k < total; ++k) {
        const std::string recordWhere =
            "Zentralverzeichnis, Eintrag " + std::to_string(k + 1) + " bei Byte " + std::to_string(cdOffset + pos);
        if (cd.size() - pos < 46 || Get32(c + pos) != kCentralSig) return Fail(Error::Damaged, recordWhere + " fehlt");
        const unsigned char* r = c + pos;
        ZipEntry e;
        e.versionMadeBy = Get16(r + 4);
        e.versionNeeded = Get16(r + 6);
        e.flags = Get16(r + 8);
        e.method = Get16(r + 10);
        e.time = Get16(r + 12);
        e.date = Get16(r + 14);
        e.crc = Get32(r + 16);
        e.compressedSize = Get32(r + 20);
        e.uncompressedSize = Get32(r + 24);
        const size_t n = Get16(r + 28), x = Get16(r + 30), m = Get16(r + 32);
        e.diskStart = Get16(r + 34);
        e.internalAttributes = Get16(r + 36);
        e.externalAttributes = Get32(r + 38);
        e.localHeaderOffset = Get32(r + 42);
        if (cd.size() - pos - 46 < n + x + m) return Fail(Error::Damaged, recordWhere + " unvollständig");
        e.name.assign(cd, pos + 46, n);
        e.extra.assign(cd, pos + 46 + n, x);
        e.comment.assign(cd, pos + 46 + n + x, m);
        pos += 46 + n + x + m;
        entries_.push_back(std::move(e));
        ZipEntry& en = entries_.back();
        const size_t index = entries_.size() - 1;
        // Saturated fields come from the zip64 extra field, in this order.
        if (en.uncompressedSize == kMax32 || en.compressedSize == kMax32 || en.localHeaderOffset == kMax32 ||
            en.diskStart == kMax16) {
            std::string_view z64;
            if (!FindExtra(en.extra, kZip64Tag, z64))
                return Fail(Error::Damaged, Where(index) + ": zip64-Angaben fehlen");
            size_t at = 0;
            auto take = [&](uint64_t& field, size_t width) {
                if (at + width > z64.size()) return false;
                const auto* p = reinterpret_cast<const unsigned char*>(z64.data() + at);
                field = width == 8 ? Get64(p) : Get32(p);
                at += width;
                return true;
            };
            uint64_t diskStart = en.diskStart;
            if ((en.uncompressedSize == kMax32 && !take(en.uncompressedSize, 8)) ||
                (en.compressedSize == kMax32 && !take(en.compressedSize, 8)) ||
                (en.localHeaderOffset == kMax32 && !take(en.localHeaderOffset, 8)) ||
                (en.diskStart == kMax16 && !take(diskStart, 4)))
                return Fail(Error::Damaged, Where(index) + ": zip64-Angaben unvollständig");
            en.diskStart = uint32_t(diskStart);
            zip64_ = true;
        }
        std::string_view ut;
        if (FindExtra(en.extra, kTimeTag, ut) && ut.size() >= 5 && (ut[0] & 1))
            en.unixTime = int32_t(Get32(reinterpret_cast<const unsigned char*>(ut.data() + 1)));
        if (en.diskStart != 0) return Fail(Error::Damaged, Where(index) + ": auf einem anderen Teil");
        if (en.flags & 0x41) return Fail(Error::Method, Where(index) + ": verschlüsselt");
        if (en.method != 0 && en.method != 8)
            return Fail(Error::Method, Where(index) + ": Verfahren " + std::to_string(en.method));
        if (en.method == 0 && en.compressedSize != en.uncompressedSize)
            return Fail(Error::Damaged, Where(index) + ": Größen eines gespeicherten Eintrags verschieden");
        if (en.method == 8 && en.uncompressedSize > MaxInflatedSize(en.compressedSize))
            return Fail(Error::Damaged, Where(index) + ": unglaubwürdige Größe");
    }
    if (pos != cd.size()) return Fail(Error::Damaged, endWhere + ": falsche Größe des Zentralverzeichnisses");

    // Local headers: each must be where the directory says, agree with it, and
    // hold its data before the next member and the central directory.
    std::vector<size_t> order(entries_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries_[a].localHeaderOffset < entries_[b].localHeaderOffset; });
    for (size_t k = 0; k < order.size(); ++k) {
        ZipEntry& e = entries_[order[k]];
        const std::string where = Where(order[k]);
        unsigned char h[30];
        if (e.localHeaderOffset + 30 > cdOffset || !ReadAt(e.localHeaderOffset, h, 30) || Get32(h) != kLocalSig)
            return Fail(Error::Damaged,
                        where + ": lokaler Kopf bei Byte " + std::to_string(e.localHeaderOffset) + " fehlt");
        const uint16_t flags = Get16(h + 6), method = Get16(h + 8);
        const uint32_t crc = Get32(h + 14), csize = Get32(h + 18), usize = Get32(h + 22);
        if (method != e.method) return Fail(Error::Damaged, where + ": Verfahren im lokalen Kopf verschieden");
        if (!(flags & 0x08) && csize == e.compressedSize && usize == e.uncompressedSize && crc != e.crc)
            return Fail(Error::Damaged, where + ": Prüfsumme im lokalen Kopf verschieden");
        e.dataOffset = e.localHeaderOffset + 30 + Get16(h + 26) + Get16(h + 28);
        const uint64_t limit = k + 1 < order.size() ? entries_[order[k + 1]].localHeaderOffset : cdOffset;
        if (e.dataOffset > limit || e.compressedSize > limit - e.dataOffset)
            return Fail(Error::Damaged, where + ": Daten reichen über den nächsten Eintrag hinaus");
    }
    return true;
}

bool ZipArchive::ReadMember(const ZipEntry& e, std::string& data) {
    if (e.loaded) {
        data = e.data;
        return true;
    }
    if (mode_ != kReadAll && mode_ != kReadOnDemand) return false;
    try {
        data.resize(size_t(e.compressedSize));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!ReadAt(e.dataOffset, data.data(), data.size())) {
        data.clear();
        return false;
    }
    return true;
}

bool ZipArchive::GetEntryBuffer(size_t index, std::string& buffer) {
    buffer.clear();
    if (index >= entries_.size()) return false;
    const ZipEntry& e = entries_[index];
    if (e.uncompressedSize == 0) return e.crc == 0 || Fail(Error::Damaged, Where(index) + ": Prüfsumme falsch");
    if (e.uncompressedSize > kMax32) return Fail(Error::Damaged, Where(index) + ": zu groß");
    if (e.method == 0) {
        std::string data;
        if (!ReadMember(e, data)) return Fail(Error::Damaged, Where(index) + ": Daten unvollständig");
        if (Crc32(data) != e.crc) return Fail(Error::Damaged, Where(index) + ": Prüfsumme falsch");
        buffer = CompressBuffer(data);
        return true;
    }
    // The prefix, then the deflate stream read straight behind it.
    Put32(buffer, uint32_t(e.uncompressedSize));
    Put32(buffer, e.crc);
    if (e.loaded) {
        buffer += e.data;
        return true;
    }
    buffer.resize(8 + size_t(e.compressedSize));
    if (!ReadAt(e.dataOffset, buffer.data() + 8, size_t(e.compressedSize))) {
        buffer.clear();
        return Fail(Error::Damaged, Where(index) + ": Daten unvollständig");
    }
    return true;
}

bool ZipArchive::ReadEntryData(size_t index, std::string& out) {
    out.clear();
    if (index >= entries_.size()) return false;
    const ZipEntry& e = entries_[index];
    if (e.uncompressedSize == 0) return e.crc == 0 || Fail(Error::Damaged, Where(index) + ": Prüfsumme falsch");
    std::string data;
    if (!ReadMember(e, data)) return Fail(Error::Damaged, Where(index) + ": Daten unvollständig");
    if (e.method == 0) {
        if (Crc32(data) != e.crc) return Fail(Error::Damaged, Where(index) + ": Prüfsumme falsch");
        out = std::move(data);
        return true;
    }
    std::string buffer;
    if (!GetEntryBuffer(index, buffer)) return false;
    try {
        out.resize(size_t(e.uncompressedSize));
    } catch (const std::bad_alloc&) {
        return Fail(Error::Damaged, Where(index) + ": zu groß");
    }
    if (!DecompressBufferTo(buffer, out.data(), out.size())) {
        out.clear();
        return Fail(Error::Damaged, Where(index) + ": Daten beschädigt");
    }
    return true;
}

std::string ZipArchive::EntryNameUtf8(size_t index) const {
    const ZipEntry& e = entries_[index];
    // The Unicode path field counts only while it belongs to the name beside
    // it (a tool that renamed the member without knowing it left it stale).
    std::string_view up;
    if (FindExtra(e.extra, kUnicodePathTag, up) && up.size() > 5 && up[0] == 1 &&
        Get32(reinterpret_cast<const unsigned char*>(up.data() + 1)) == Crc32(e.name) && IsUtf8(up.substr(5)))
        return std::string(up.substr(5));
    const int host = e.versionMadeBy >> 8;
    if (((e.flags & kUtf8Flag) || host == 3 || host == 19) && IsUtf8(e.name)) return e.name;
    return Cp1252ToUtf8(OemToAnsi(e.name));
}

std::string ZipArchive::EntryName(size_t index) const {
    std::string s = Utf8ToCp1252(EntryNameUtf8(index), '_');
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

int64_t ZipArchive::EntryTime(size_t index) const {
    const ZipEntry& e = entries_[index];
    return e.unixTime > 0 ? e.unixTime : FromDosTime(e.time, e.date);
}

void ZipArchive::ToDosTime(int64_t time, uint16_t& dosTime, uint16_t& dosDate) {
    std::time_t t = std::time_t(time < 1 ? 1 : time);
    std::tm tm{};
    localtime_r(&t, &tm);
    const int year = tm.tm_year + 1900 <= 1980 ? 0 : (tm.tm_year + 48) & 0x7F;
    dosDate = uint16_t(tm.tm_mday + 32 * (tm.tm_mon + 1) + 512 * year);
    dosTime = uint16_t(tm.tm_sec / 2 + 32 * tm.tm_min + 2048 * tm.tm_hour);
}

int64_t ZipArchive::FromDosTime(uint16_t dosTime, uint16_t dosDate) {
    std::tm tm{};
    tm.tm_year = 80 + (dosDate >> 9);
    tm.tm_mon = std::max(1, (dosDate >> 5) & 0x0F) - 1;
    tm.tm_mday = std::max(1, dosDate & 0x1F);
    tm.tm_hour = dosTime >> 11;
    tm.tm_min = (dosTime >> 5) & 0x3F;
    tm.tm_sec = (dosTime & 0x1F) * 2;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    return t == std::time_t(-1) ? 1 : int64_t(t);
}

// ---- writing

size_t ZipArchive::Add(std::string_view ansiName) {
    if (mode_ != kCreate) return kNoEntry;
    if (entries_.size() >= kMaxEntries) {
        Fail(Error::TooManyMembers);
        return kNoEntry;
    }
    ZipEntry e;
    std::string name = ansiName.empty() ? "file" + std::to_string(entries_.size()) : std::string(ansiName);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (IsAscii(name)) {
        e.name = std::move(name);
    } else if (FitsOem(name)) {
        // Windows tools read the OEM name, others the UTF-8 one beside it.
        e.name = AnsiToOem(name);
        std::string field(1, char(1));
        Put32(field, Crc32(e.name));
        field += Cp1252ToUtf8(name);
        AppendExtra(e.extra, kUnicodePathTag, field);
    } else {
        e.name = Cp1252ToUtf8(name);
        e.flags |= kUtf8Flag;
    }
    entries_.push_back(std::move(e));
    SetEntryTime(entries_.size() - 1, std::time(nullptr));
    return entries_.size() - 1;
}

size_t ZipArchive::AddEntry(std::string_view name, std::string_view data) {
    const size_t i = Add(name);
    if (i == kNoEntry) return i;
    ZipEntry& e = entries_[i];
    if (!data.empty()) {
        std::string buffer = CompressBuffer(data);
        e.method = 8;
        e.crc = Crc32(data);
        e.uncompressedSize = data.size();
        e.data = buffer.substr(8);
        e.compressedSize = e.data.size();
    }
    e.loaded = true;
    return i;
}

size_t ZipArchive::AddCompressedEntry(std::string_view name, std::string_view compressed, uint32_t crc,
                                      uint64_t uncompressedLength) {
    const size_t i = Add(name);
    if (i == kNoEntry) return i;
    ZipEntry& e = entries_[i];
    if (!compressed.empty()) {
        e.method = 8;
        e.crc = crc;
        e.uncompressedSize = uncompressedLength;
        e.data.assign(compressed);
        e.compressedSize = e.data.size();
    }
    e.loaded = true;
    return i;
}

void ZipArchive::SetEntryTime(size_t index, int64_t time) {
    if (index >= entries_.size()) return;
    ZipEntry& e = entries_[index];
    ToDosTime(time, e.time, e.date);
    e.unixTime = time < 1 ? 1 : time;
}

bool ZipArchive::Flush() {
    if (!writer_) return Fail(Error::Write, "not open");
    if (out_.empty()) return true;
    const bool ok = writer_->Write(out_);
    out_.clear();
    return ok || Fail(Error::Write, writer_->Error());
}

bool ZipArchive::Put(const void* p, size_t n) {
    if (!writer_) return Fail(Error::Write, "not open");
    // Large data goes out as it is, without a copy into the buffer.
    if (n >= kDirectWrite || out_.size() + n > kOutBuffer) {
        if (!Flush()) return false;
        if (n >= kDirectWrite) {
            if (!writer_->Write(std::string_view(static_cast<const char*>(p), n)))
                return Fail(Error::Write, writer_->Error());
            offset_ += n;
            return true;
        }
    }
    out_.append(static_cast<const char*>(p), n);
    offset_ += n;
    return true;
}

size_t ZipArchive::WriteCompressedEntry(std::string_view name, std::string_view compressed, uint32_t crc,
                                        uint64_t uncompressedLength, int64_t time) {
    const size_t i = AddCompressedEntry(name, {}, 0, 0);
    if (i == kNoEntry) return i;
    ZipEntry& e = entries_[i];
    if (!compressed.empty()) {
        e.method = 8;
        e.crc = crc;
        e.uncompressedSize = uncompressedLength;
        e.compressedSize = compressed.size();
    }
    SetEntryTime(i, time);
    return WriteEntryData(i, compressed) ? i : kNoEntry;
}

bool ZipArchive::WriteEntry(size_t index) {
    if (mode_ != kCreate || index >= entries_.size()) return false;
    if (entries_[index].written) return true;
    std::string data = std::move(entries_[index].data);
    return WriteEntryData(index, data);
}

bool ZipArchive::WriteEntryData(size_t index, std::string_view data) {
    ZipEntry& e = entries_[index];
    // The time field goes into both headers; the zip64 sizes into the local
    // one when a size needs them (the central record gets its own below).
    std::string_view ut;
    if (!FindExtra(e.extra, kTimeTag, ut) && e.unixTime > 0) AppendExtra(e.extra, kTimeTag, TimeField(e.unixTime));
    std::string localExtra = e.extra;
    const bool bigSizes = e.compressedSize >= kMax32 || e.uncompressedSize >= kMax32;
    if (bigSizes) {
        std::string z;
        Put64(z, e.uncompressedSize);
        Put64(z, e.compressedSize);
        AppendExtra(localExtra, kZip64Tag, z);
    }
    if (e.name.size() > 65535 || e.name.size() + e.comment.size() > 65535 || localExtra.size() > 65535 - 28)
        return Fail(Error::Write, Where(index) + ": Name und Kommentar zu lang");
    e.localHeaderOffset = offset_;
    if (bigSizes || offset_ >= kMax32) e.versionNeeded = 45;
    std::string h;
    Put32(h, kLocalSig);
    Put16(h, e.versionNeeded);
    Put16(h, e.flags);
    Put16(h, e.method);
    Put16(h, e.time);
    Put16(h, e.date);
    Put32(h, e.crc);
    Put32(h, bigSizes ? kMax32 : uint32_t(e.compressedSize));
    Put32(h, bigSizes ? kMax32 : uint32_t(e.uncompressedSize));
    Put16(h, uint16_t(e.name.size()));
    Put16(h, uint16_t(localExtra.size()));
    h += e.name;
    h += localExtra;
    if (!Put(h.data(), h.size()) || !Put(data.data(), data.size())) return false;
    std::string().swap(e.data);
    e.loaded = false;
    e.written = true;
    return true;
}

bool ZipArchive::Close(const std::string& keepAs) {
    if (mode_ != kCreate) {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        mode_ = -1;
        return true;
    }
    bool ok = error_ == Error::None || error_ == Error::TooManyMembers;
    for (size_t i = 0; ok && i < entries_.size(); ++i) ok = WriteEntry(i);
    const uint64_t cdOffset = offset_;
    std::string cd;
    for (size_t i = 0; ok && i < entries_.size(); ++i) {
        const ZipEntry& e = entries_[i];
        std::string extra = e.extra;
        std::string z;
        if (e.uncompressedSize >= kMax32) Put64(z, e.uncompressedSize);
        if (e.compressedSize >= kMax32) Put64(z, e.compressedSize);
        if (e.localHeaderOffset >= kMax32) Put64(z, e.localHeaderOffset);
        if (!z.empty()) {
            AppendExtra(extra, kZip64Tag, z);
            zip64_ = true;
        }
        if (extra.size() > 65535 - e.name.size() - e.comment.size()) {
            ok = Fail(Error::Write, Where(i) + ": Name und Kommentar zu lang");
            break;
        }
        Put32(cd, kCentralSig);
        Put16(cd, e.versionMadeBy);
        Put16(cd, z.empty() ? e.versionNeeded : uint16_t(45));
        Put16(cd, e.flags);
        Put16(cd, e.method);
        Put16(cd, e.time);
        Put16(cd, e.date);
        Put32(cd, e.crc);
        Put32(cd, Clip32(e.compressedSize));
        Put32(cd, Clip32(e.uncompressedSize));
        Put16(cd, uint16_t(e.name.size()));
        Put16(cd, uint16_t(extra.size()));
        Put16(cd, uint16_t(e.comment.size()));
        Put16(cd, uint16_t(e.diskStart));
        Put16(cd, e.internalAttributes);
        Put32(cd, e.externalAttributes);
        Put32(cd, Clip32(e.localHeaderOffset));
        cd += e.name;
        cd += extra;
        cd += e.comment;
        // The directory of a large archive goes out in pieces.
        if (cd.size() >= kOutBuffer) {
            ok = Put(cd.data(), cd.size());
            cd.clear();
        }
    }
    const uint64_t count = entries_.size();
    if (ok && comment_.size() > kMaxComment) ok = Fail(Error::Write, "Archivkommentar zu lang");
    if (ok) ok = Put(cd.data(), cd.size());
    if (ok) {
        const uint64_t cdSize = offset_ - cdOffset;
        std::string end;
        if (count >= kMax16 || cdOffset >= kMax32 || cdSize >= kMax32) {
            zip64_ = true;
            const uint64_t zipEnd = offset_;
            Put32(end, kZip64EndSig);
            Put64(end, kZip64EndSize - 12);
            Put16(end, 45);
            Put16(end, 45);
            Put32(end, 0);
            Put32(end, 0);
            Put64(end, count);
            Put64(end, count);
            Put64(end, cdSize);
            Put64(end, cdOffset);
            Put32(end, kZip64LocatorSig);
            Put32(end, 0);
            Put64(end, zipEnd);
            Put32(end, 1);
        }
        Put32(end, kEndSig);
        Put16(end, 0);
        Put16(end, 0);
        Put16(end, count >= kMax16 ? kMax16 : uint16_t(count));
        Put16(end, count >= kMax16 ? kMax16 : uint16_t(count));
        Put32(end, Clip32(cdSize));
        Put32(end, Clip32(cdOffset));
        Put16(end, uint16_t(comment_.size()));
        end += comment_;
        ok = Put(end.data(), end.size());
    }
    if (ok) ok = Flush();
    if (ok) {
        ok = keepAs.empty() ? writer_->Commit() : writer_->KeepAs(keepAs);
        if (!ok) Fail(Error::Write, writer_->Error());
    } else {
        writer_->Abandon();
    }
    if (ok) path_ = keepAs.empty() ? path_ : keepAs;
    writer_.reset();
    std::string().swap(out_);
    mode_ = -1;
    return ok;
}

void ZipArchive::Abandon() {
    if (mode_ != kCreate) return;
    if (writer_) writer_->Abandon();
    writer_.reset();
    std::string().swap(out_);
    mode_ = -1;
}

} // namespace zt
