// SPDX-License-Identifier: GPL-3.0-or-later
#include "revisions.h"

#include "base/bytes.h"
#include "base/cp1252.h"
#include "base/system.h"
#include "base/xml.h"
#include "core/chunker.h"
#include "core/revisionformat.h"
#include "core/compress.h"
#include "core/coremessages.h"
#include "core/ztexception.h"
#include "security/crypto.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <initializer_list>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>

namespace zt {

namespace {

using namespace rev;

[[noreturn]] void Damaged(const std::string& what) { ThrowDamaged("Versionsspeicher: " + what); }


// ------------------------------------------------------------ container input

// Where the container's bytes come from: the loaded stream, or the document
// file read through a window (the chunks' data then stay in the file).
class ContainerInput {
public:
    virtual ~ContainerInput() = default;
    // The next n bytes; n is small for the file (a length is checked first).
    virtual std::string_view View(size_t n) = 0;
    virtual uint64_t Position() const = 0;
    virtual uint64_t Remaining() const = 0;
    // Hands the next n bytes to `f` in pieces.
    virtual void Pass(uint64_t n, const std::function<void(std::string_view)>& f) = 0;
    // The loaded bytes that views point into, when chunks may keep them.
    virtual std::shared_ptr<const std::string> Owner() const { return nullptr; }
    // Whether chunks are left in the file rather than kept.
    virtual bool Lazy() const { return false; }
};

class StreamInput : public ContainerInput {
public:
    explicit StreamInput(CZTDocStream& s) : s_(s) {}
    std::string_view View(size_t n) override { return s_.ReadView(int64_t(n)); }
    uint64_t Position() const override { return s_.Position(); }
    uint64_t Remaining() const override { return s_.Remaining(); }
    void Pass(uint64_t n, const std::function<void(std::string_view)>& f) override {
        f(s_.ReadView(int64_t(n)));
    }
    std::shared_ptr<const std::string> Owner() const override { return s_.LoadedBytes(); }

private:
    CZTDocStream& s_;
};

// The document file from `start` to its end, read in blocks.
class FileInput : public ContainerInput {
public:
    static constexpr size_t kWindow = size_t(4) << 20;
    FileInput(const CZTDocFile& file, uint64_t start) : file_(file), pos_(start), end_(file.Size()) {}
    std::string_view View(size_t n) override {
        if (n > end_ - pos_) ThrowDamaged("length beyond the end of data"); // as the loaded stream says
        if (n > kWindow) Damaged("Element zu lang");
        Fill(n);
        std::string_view v(buf_.data() + at_, n);
        at_ += n;
        pos_ += n;
        return v;
    }
    uint64_t Position() const override { return pos_; }
    uint64_t Remaining() const override { return end_ - pos_; }
    void Pass(uint64_t n, const std::function<void(std::string_view)>& f) override {
        if (n > end_ - pos_) ThrowDamaged("length beyond the end of data");
        while (n > 0) {
            const size_t k = size_t(std::min<uint64_t>(n, kWindow));
            f(View(k));
            n -= k;
        }
    }
    bool Lazy() const override { return true; }

private:
    // Makes n bytes from pos_ on available at buf_[at_].
    void Fill(size_t n) {
        if (buf_.size() - at_ >= n) return;
        std::string next(size_t(std::min<uint64_t>(kWindow + 64, std::max<uint64_t>(n, end_ - pos_))), '\0');
        const size_t kept = buf_.size() - at_;
        std::memcpy(next.data(), buf_.data() + at_, kept);
        const size_t want = std::min<size_t>(next.size() - kept, size_t(end_ - pos_ - kept));
        next.resize(kept + want);
        if (auto ok = file_.ReadAtUnchecked(pos_ + kept, next.data() + kept, want); !ok)
            throw CZTDocCoreException(CZTDocCoreException::Damaged, ok.error().Describe(true));
        buf_ = std::move(next);
        at_ = 0;
    }
    const CZTDocFile& file_;
    uint64_t pos_;
    const uint64_t end_;
    std::string buf_;
    size_t at_ = 0;
};

// Reads the container's elements and keeps the running Adler-32 of what it
// read.
class ContainerReader {
public:
    explicit ContainerReader(ContainerInput& s) : s_(s) {}

    struct Sequence {
        bool indefinite = true;
        uint64_t end = 0;
    };

    uint8_t Byte() { return uint8_t(View(1)[0]); }
    std::string Bytes(size_t n) { return std::string(View(n)); }
    std::string_view View(size_t n) {
        std::string_view b = s_.View(n);
        Sum(b);
        return b;
    }
    // The contents of a primitive element whose tag was read, sharing the
    // stream's bytes instead of copying them.
    CZTBytes SharedPrimitive() {
        std::string_view v = View(Length());
        if (auto owner = s_.Owner()) return CZTBytes(owner, v);
        return CZTBytes(std::string(v));
    }
    // A chunk's data whose tag was read, left in the file: its place, the
    // stated size and CRC of a compressed buffer, and whether its length was
    // written in the shortest form.
    CZTChunkPlace PlacedPrimitive(bool compressed, bool& shortLength) {
        const uint64_t lengthAt = s_.Position();
        const size_t n = Length();
        shortLength = s_.Position() - lengthAt == MinimalLengthBytes(n);
        CZTChunkPlace place;
        place.fileOffset = s_.Position();
        place.storedSize = uint32_t(n);
        place.compressed = compressed;
        char prefix[8];
        size_t got = 0;
        s_.Pass(n, [&](std::string_view piece) {
            Sum(piece);
            const size_t k = std::min(piece.size(), sizeof prefix - std::min(got, sizeof prefix));
            std::memcpy(prefix + got, piece.data(), k);
            got += k;
        });
        if (!compressed) {
            place.size = uint32_t(n);
        } else if (got >= 8) {
            place.size = GetLE32(prefix);
            place.crc = GetLE32(prefix + 4);
        }
        return place;
    }
    static size_t MinimalLengthBytes(uint64_t n) {
        return n < 0x80 ? 1 : n <= 0xFF ? 2 : n <= 0xFFFF ? 3 : n <= 0xFFFFFF ? 4 : 5;
    }
    // A definite BER length.
    size_t Length() {
        uint8_t first = Byte();
        if (first < 0x80) return first;
        int count = first - 0x80;
        if (count < 1 || count > 4) Damaged("ungültige Länge");
        uint64_t n = 0;
        for (int i = 0; i < count; ++i) n = (n << 8) | Byte();
        if (n > s_.Remaining()) Damaged("Länge hinter dem Ende der Daten");
        return size_t(n);
    }
    // The contents of a primitive element whose tag was read.
    std::string Primitive() { return Bytes(Length()); }
    // A sequence whose tag was read.
    Sequence Open() {
        Sequence seq;
        uint8_t first = Byte();
        if (first == 0x80) return seq;
        int count = first < 0x80 ? 0 : first - 0x80;
        if (count > 4) Damaged("ungültige Länge");
        uint64_t n = first < 0x80 ? first : 0;
        for (int i = 0; i < count; ++i) n = (n << 8) | Byte();
        if (n > s_.Remaining()) Damaged("Länge hinter dem Ende der Daten");
        seq.indefinite = false;
        seq.end = s_.Position() + n;
        return seq;
    }
    // The tag of the next element of `seq`, or 0 when the sequence ends here
    // (its close is read).
    uint8_t Next(const Sequence& seq) {
        if (!seq.indefinite) {
            if (s_.Position() == seq.end) return 0;
            if (s_.Position() > seq.end) Damaged("Element ragt über seine Folge hinaus");
            uint8_t t = Byte();
            if (t == 0) Damaged("unerwartetes Ende einer Folge");
            return t;
        }
        uint8_t t = Byte();
        if (t == 0 && Byte() != 0) Damaged("ungültiges Folgenende");
        return t;
    }
    void ExpectTag(const Sequence& seq, uint8_t tag, const char* what) {
        if (Next(seq) != tag) Damaged(std::string(what) + " fehlt");
    }
    void ExpectEnd(const Sequence& seq, const char* what) {
        if (Next(seq) != 0) Damaged(std::string("überzähliges Element in ") + what);
    }
    std::string Sha1Element(const Sequence& seq, const char* what) {
        ExpectTag(seq, kOctets, what);
        std::string h = Primitive();
        if (h.size() != kShaSize) Damaged(std::string(what) + " hat eine falsche Länge");
        return h;
    }

    void StopSum() { summing_ = false; }
    uint32_t Adler() const { return adler_; }
    uint64_t Remaining() const { return s_.Remaining(); }
    uint64_t Position() const { return s_.Position(); }
    bool Lazy() const { return s_.Lazy(); }

private:
    void Sum(std::string_view b) {
        if (summing_) adler_ = Adler32(b, adler_);
    }
    ContainerInput& s_;
    uint32_t adler_ = 1;
    bool summing_ = true;
};

// An entry from its visibility element on (the tag after the time was read
// into `tag`).
void ReadEntryRest(ContainerReader& in, const ContainerReader::Sequence& entry, uint8_t tag, int32_t time,
                   CZTHistory& history) {
    CZTRevision revision;
    if (tag == kContext1) {
        std::string flag = in.Primitive();
        if (flag.size() != 1) Damaged("Sichtbarkeit hat eine falsche Länge");
        revision.visible = flag[0] != 0;
        tag = in.Next(entry);
    }
    if (tag != kSequence) Damaged("Versionsdaten fehlen");
    auto data = in.Open();
    in.ExpectTag(data, kSequence, "Blockliste");
    auto items = in.Open();
    for (uint8_t t; (t = in.Next(items)) != 0;) {
        if (t != kSequence) Damaged("Block erwartet");
        const uint64_t itemStart = in.Position() - 1;
        auto item = in.Open();
        CZTStoredChunk chunk;
        chunk.hash = DigestOf(in.Sha1Element(item, "Blockprüfsumme"));
        uint8_t kind = in.Next(item);
        if (kind != kContext0 && kind != kOctets) Damaged("Blockinhalt fehlt");
        chunk.compressed = kind == kContext0;
        if (in.Lazy()) {
            // The data stay in the file; a save copies an item written as it
            // writes one (30 80 04 14 SHA-1 80 LENGTH DATA 00 00) unchanged.
            bool shortLength = false;
            chunk.place = in.PlacedPrimitive(chunk.compressed, shortLength);
            chunk.inFile = true;
            chunk.itemStart = itemStart;
            chunk.canonical = item.indefinite && chunk.compressed && shortLength &&
                              chunk.place.fileOffset - itemStart == 4 + kShaSize + 1 +
                                                                      ContainerReader::MinimalLengthBytes(chunk.place.storedSize);
            if (chunk.compressed && (chunk.place.storedSize < 8 ||
                                     chunk.place.size > MaxInflatedSize(chunk.place.storedSize - 8)))
                Damaged("Block ist beschädigt");
        } else {
            chunk.bytes = in.SharedPrimitive();
        }
        in.ExpectEnd(item, "Block");
        history.AddChunk(std::move(chunk));
    }
    in.ExpectTag(data, kSequence, "Prüfsummenliste");
    auto hashes = in.Open();
    revision.body = DigestOf(in.Sha1Element(hashes, "Inhaltsprüfsumme"));
    in.ExpectTag(hashes, kSequence, "Blockfolge");
    auto list = in.Open();
    for (uint8_t t; (t = in.Next(list)) != 0;) {
        if (t != kOctets) Damaged("Blockprüfsumme erwartet");
        std::string h = in.Primitive();
        if (h.size() != kShaSize) Damaged("Blockprüfsumme hat eine falsche Länge");
        revision.chunks.push_back(DigestOf(h));
    }
    in.ExpectEnd(hashes, "Prüfsummenliste");
    in.ExpectEnd(data, "Versionsdaten");
    history.PutRevision(time, std::move(revision));
}

void ReadEntry(ContainerReader& in, CZTHistory& history) {
    auto entry = in.Open();
    in.ExpectTag(entry, kInteger, "Eintragsversion");
    std::string version = in.Primitive();
    if (version.size() != 1 || version[0] != 2) Damaged("unbekannte Eintragsversion");
    in.ExpectTag(entry, kContext0, "Versionszeit");
    std::string time = in.Primitive();
    if (time.size() != 4) Damaged("Versionszeit hat eine falsche Länge");
    ReadEntryRest(in, entry, in.Next(entry), int32_t(GetBE32(time.data())), history);
    in.ExpectEnd(entry, "Versionseintrag");
}

// The older delta form: a checksum, a flag byte and a payload of records; a
// record of type 2 holds the rest of a revision entry.
void ReadDeltaForm(ContainerReader& in, CZTHistory& history) {
    const uint8_t n = in.Byte();
    if (n != 4 && n != 32) Damaged("unbekannte Prüfsumme der Deltaform");
    // The checksum names the body buffer of the reading core; that buffer is
    // empty whenever a file is read (bodies are streamed while they are
    // written), so there is nothing to compare it with.
    in.Bytes(n);
    history.deltaFlag = in.Byte();
    std::string size = in.Bytes(4);
    const int32_t m = int32_t(GetLE32(size.data()));
    if (m < 0) Damaged("negative Länge der Deltaform");
    const std::string payload = in.Bytes(size_t(m));
    size_t pos = 0;
    while (payload.size() - pos >= 10) {
        const uint8_t type = uint8_t(payload[pos]);
        const int32_t key = int32_t(GetLE32(payload.data() + pos + 1));
        const int32_t length = int32_t(GetLE32(payload.data() + pos + 5));
        if (length <= 0 || type >= 3) break;
        pos += 9;
        if (size_t(length) > payload.size() - pos) Damaged("Deltasatz ragt über das Ende hinaus");
        if (type == 2) {
            CZTDocStream record = CZTDocStream::Loading(payload.substr(pos, size_t(length)));
            StreamInput recordInput(record);
            ContainerReader rin(recordInput);
            rin.StopSum();
            // The record is the inside of an entry after its time.
            ContainerReader::Sequence rest;
            rest.indefinite = false;
            rest.end = uint64_t(length);
            ReadEntryRest(rin, rest, rin.Next(rest), key, history);
        }
        pos += size_t(length);
    }
}

// ------------------------------------------------------------ body input

// The pieces of a body in order.
class PieceSource {
public:
    virtual ~PieceSource() = default;
    virtual uint64_t Size() const = 0;
    // The next piece; empty at the end. Throws code 2 for a damaged body.
    virtual std::string_view Next() = 0;
};

class MemorySource : public PieceSource {
public:
    explicit MemorySource(std::string_view body) : body_(body) {}
    uint64_t Size() const override { return body_.size(); }
    std::string_view Next() override {
        std::string_view p = done_ ? std::string_view() : body_;
        done_ = true;
        return p;
    }

private:
    std::string_view body_;
    bool done_ = false;
};

// The chunks of a body in the document file, inflated ahead on a helper
// thread.
class LazySource : public PieceSource {
public:
    explicit LazySource(CZTLazyBody& body) : body_(body), stream_(body, 0, body.Chunks().size()) {}
    uint64_t Size() const override { return body_.Size(); }
    std::string_view Next() override {
        const std::string_view piece = stream_.Next();
        hash_.Update(piece);
        hashed_ += piece.size();
        if (hashed_ >= nextPoint_) {
            body_.hashPoints.push_back({hashed_, hash_});
            nextPoint_ = hashed_ + CZTLazyBody::kHashPointStep;
        }
        return piece;
    }
    // Whether the pieces handed out were the body the revision names.
    bool Intact(const CZTRevision& revision) {
        uint8_t digest[kSha1Size];
        hash_.Final(digest);
        return std::memcmp(digest, revision.body.data(), kSha1Size) == 0;
    }

private:
    CZTLazyBody& body_;
    CZTChunkStream stream_;
    Sha1Hasher hash_;
    uint64_t hashed_ = 0;
    uint64_t nextPoint_ = CZTLazyBody::kHashPointStep;
};

// Reads the BER elements of a body from its pieces.
class BodyCursor {
public:
    explicit BodyCursor(PieceSource& source) : source_(source), size_(source.Size()) {}
    // The source hands out `block` itself in one piece: page texts are then
    // kept as ranges of it instead of being copied.
    // The same for a body read from the document file chunk by chunk: texts
    // are kept as ranges of it, and their CRC-32 is taken as they pass.
    BodyCursor(PieceSource& source, std::shared_ptr<const CZTTextSource> block)
        : source_(source), size_(source.Size()), block_(std::move(block)) {}

    struct Sequence {
        bool indefinite = true;
        uint64_t end = 0;
    };

    uint8_t Byte() {
        if (cur_.empty() && !Fill()) Fail("unerwartetes Ende");
        const uint8_t b = uint8_t(cur_[0]);
        cur_.remove_prefix(1);
        ++pos_;
        if (record_) record_->push_back(char(b));
        return b;
    }
    // Hands the next n bytes to `f` in pieces.
    template <class F>
    void Take(size_t n, F&& f) {
        while (n > 0) {
            if (cur_.empty() && !Fill()) Fail("unerwartetes Ende");
            const size_t k = std::min(n, cur_.size());
            if (record_ && !mute_) record_->append(cur_.data(), k);
            f(cur_.substr(0, k));
            cur_.remove_prefix(k);
            pos_ += k;
            n -= k;
        }
    }
    // A definite BER length whose first byte is `first`.
    size_t Length(uint8_t first) {
        if (first < 0x80) return first;
        const int count = first - 0x80;
        if (count < 1 || count > 4) Fail("ungültige Länge");
        uint64_t n = 0;
        for (int i = 0; i < count; ++i) n = (n << 8) | Byte();
        if (n > size_ - pos_) Fail("Länge hinter dem Ende");
        return size_t(n);
    }
    // A sequence whose tag was read.
    Sequence Open() {
        Sequence seq;
        const uint8_t first = Byte();
        if (first == 0x80) return seq;
        seq.indefinite = false;
        seq.end = pos_ + Length(first);
        return seq;
    }
    Sequence OpenList() {
        if (Byte() != kSequence) Fail("Seitenliste fehlt");
        return Open();
    }
    // The tag of the next element of `seq`; 0 at its end (the close is read).
    uint8_t Next(const Sequence& seq) {
        if (!seq.indefinite) {
            if (pos_ == seq.end) return 0;
            if (pos_ > seq.end) Fail("Element ragt über seine Folge hinaus");
            const uint8_t t = Byte();
            if (t == 0) Fail("unerwartetes Folgenende");
            return t;
        }
        const uint8_t t = Byte();
        if (t == 0 && Byte() != 0) Fail("ungültiges Folgenende");
        return t;
    }
    void Expect(const Sequence& seq, uint8_t tag) {
        if (Next(seq) != tag) Fail("Element fehlt");
    }
    void ExpectEnd(const Sequence& seq) {
        if (Next(seq) != 0) Fail("überzähliges Element");
    }
    // The length of a primitive element of `seq` with that tag.
    size_t Primitive(const Sequence& seq, uint8_t tag) {
        Expect(seq, tag);
        return Length(Byte());
    }
    std::string String(const Sequence& seq, uint8_t tag = kBodyString) {
        std::string s;
        const size_t n = Primitive(seq, tag);
        s.reserve(n);
        Take(n, [&](std::string_view p) { s.append(p); });
        return s;
    }
    int32_t Integer(const Sequence& seq) {
        const size_t n = Primitive(seq, kBodyInteger);
        if (n > 4) Fail("Zahl zu lang");
        uint32_t x = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = Byte();
            if (i == 0 && (b & 0x80)) x = 0xFFFFFFFFu;
            x = (x << 8) | b;
        }
        return int32_t(x);
    }
    // A text element taken into a buffer of stored blocks (see StoreBuffer):
    // one copy and the CRC-32, no compression.
    void Text(const Sequence& seq, std::string& buffer, int32_t& stored, uint32_t& crc, int32_t& length,
              int32_t& method) {
        const size_t n = Primitive(seq, kContext1);
        if (n > size_t(INT32_MAX) - 4096) Fail("Text zu lang");
        buffer.clear();
        crc = 0;
        if (n > 0) {
            constexpr size_t kBlock = 65535;
            buffer.reserve(8 + 5 * ((n + kBlock - 1) / kBlock) + n);
            buffer.append(8, '\0');
            for (size_t at = 0; at < n; at += kBlock) {
                const size_t k = std::min(kBlock, n - at);
                const char head[5] = {char(at + k == n ? 1 : 0), char(k & 0xFF), char(k >> 8), char(~k & 0xFF),
                                      char((~k >> 8) & 0xFF)};
                buffer.append(head, 5);
                Take(k, [&](std::string_view p) {
                    buffer.append(p);
                    crc = Crc32(p, crc);
                });
            }
            SetLE32(buffer.data(), uint32_t(n));
            SetLE32(buffer.data() + 4, crc);
        }
        stored = int32_t(buffer.size());
        length = int32_t(n);
        method = n > 0 ? 1 : 0;
    }
    // A page text: shared with the block when there is one (its CRC-32 is
    // left for the caller to fill in), else copied.
    void Text(const Sequence& seq, CZTContent& content, int32_t& stored, uint32_t& crc, int32_t& length,
              int32_t& method) {
        if (!block_) {
            std::string buffer;
            Text(seq, buffer, stored, crc, length, method);
            content = std::move(buffer);
            return;
        }
        const size_t n = Primitive(seq, kContext1);
        if (n > size_t(INT32_MAX) - 4096) Fail("Text zu lang");
        const uint64_t at = pos_;
        crc = 0;
        mute_ = true;
        if (block_->Memory())
            Take(n, [](std::string_view) {});
        else
            Take(n, [&](std::string_view p) { crc = Crc32(p, crc); });
        mute_ = false;
        content.clear();
        if (n > 0) content.Share(block_, at, n);
        stored = int32_t(StoredBufferSize(n));
        length = int32_t(n);
        method = n > 0 ? 1 : 0;
    }
    // The next byte, left unread.
    uint8_t Peek() {
        if (cur_.empty() && !Fill()) Fail("unerwartetes Ende");
        return uint8_t(cur_[0]);
    }
    // Reads the rest of the body (so that all of it is checked).
    void Drain() {
        while (Fill()) pos_ += cur_.size();
        cur_ = {};
    }

    [[noreturn]] void Fail(const char* what) {
        ThrowDamaged(std::string("Versionsinhalt: ") + what + " bei Byte " + std::to_string(pos_));
    }
    uint64_t Position() const { return pos_; }
    // Keeps every byte read from now on in `into` (texts and contents but
    // their element heads left out); null stops.
    void Record(std::string* into) { record_ = into; }
    bool Lazy() const { return block_ && !block_->Memory(); }

private:
    bool Fill() {
        cur_ = source_.Next();
        return !cur_.empty();
    }
    PieceSource& source_;
    const uint64_t size_;
    std::shared_ptr<const CZTTextSource> block_;
    std::string_view cur_;
    uint64_t pos_ = 0;
    std::string* record_ = nullptr;
    bool mute_ = false;
};

// Sets a page text or file content given whole (XML bodies).
void TakeText(std::string_view text, std::string& buffer, int32_t& stored, uint32_t& crc, int32_t& length,
              int32_t& method) {
    if (text.size() > size_t(INT32_MAX) - 4096) ThrowDamaged("Versionsinhalt: Text zu lang");
    buffer = StoreBuffer(text);
    uint32_t len = 0;
    crc = 0;
    BufferPrefix(buffer, len, crc);
    stored = int32_t(buffer.size());
    length = int32_t(text.size());
    method = buffer.empty() ? 0 : 1;
}

// A page entry's bytes other than its texts and contents, as CZTBodyOrigin
// keeps them.
std::array<uint8_t, 16> LiteralDigest(std::string_view bytes) {
    Sha1Hasher h;
    h.Update(bytes);
    uint8_t d[kSha1Size];
    h.Final(d);
    std::array<uint8_t, 16> out{};
    std::memcpy(out.data(), d, out.size());
    return out;
}

// Reads the page list; with `lazy` (a body read from the document file) each
// page's origin is kept. Returns whether the list opened with 30 80 at the
// body's start and closed with 00 00 at its end.
bool ReadBerBody(BodyCursor& in, CZTDocCore& core, CZTPageList& pages, bool lazy = false) {
    auto list = in.OpenList();
    bool canonical = list.indefinite && in.Position() == 2;
    std::string literal;
    for (uint8_t t; (t = in.Next(list)) != 0;) {
        if (t != kSequence) in.Fail("Seite erwartet");
        const uint64_t entryStart = in.Position() - 1;
        literal.assign(1, char(kSequence));
        if (lazy) in.Record(&literal);
        auto page = in.Open();
        CZTPageListEntry entry;
        entry.indicator = in.String(page);
        entry.title = in.String(page);
        in.Integer(page); // record version
        const int32_t ident = core.AppendNode();
        CZTNode& node = *core.Node(ident);
        node.createdBy = in.String(page);
        node.modifiedBy = in.String(page);
        node.ctime = in.Integer(page);
        node.mtime = in.Integer(page);
        node.ext = in.String(page, kContext1);
        in.Text(page, node.content, node.storedLength, node.crc, node.uncompressedLength, node.method);
        in.Expect(page, kSequence);
        auto files = in.Open();
        for (uint8_t ft; (ft = in.Next(files)) != 0;) {
            if (ft != kSequence) in.Fail("Datei erwartet");
            auto file = in.Open();
            CZTFileEntry f;
            f.name = in.String(file);
            in.Integer(file); // record version
            f.mtime = in.Integer(file);
            f.ctime = in.Integer(file);
            f.createdBy = in.String(file);
            f.modifiedBy = in.String(file);
            f.ext = in.String(file, kContext1);
            in.Text(file, f.data, f.storedLength, f.crc, f.uncompressedLength, f.method);
            f.inMemory = true;
            in.ExpectEnd(file);
            node.files.push_back(std::move(f));
        }
        in.ExpectEnd(page);
        in.Record(nullptr);
        if (lazy) {
            node.origin.start = entryStart;
            node.origin.length = in.Position() - entryStart;
            node.origin.literal = LiteralDigest(literal);
        }
        entry.ident = ident;
        pages.push_back(std::move(entry));
    }
    return canonical;
}

// XML bodies: a root element whose children are `node` elements.
class XmlBodyReader {
public:
    XmlBodyReader(CZTDocCore& core, CZTPageList& pages) : core_(core), pages_(pages) {}

    void Read(std::string_view text) {
        xml::Document doc = xml::Parse(text);
        const xml::Node* root = FirstElement(doc.Root());
        if (root && !root->name.empty() && root->name[0] == '?') root = FirstElement(*root);
        if (!root) return;
        for (const xml::Node* child : root->children) {
            if (child->IsText()) continue;
            if (!xml::NamesEqual(child->name, "node") || !ReadPage(*child)) return;
        }
    }

private:
    static const xml::Node* FirstElement(const xml::Node& n) {
        for (const xml::Node* c : n.children)
            if (!c->IsText()) return c;
        return nullptr;
    }

    // The element children of `n` in order, which must carry the given names.
    static bool Elements(const xml::Node& n, std::initializer_list<const char*> names,
                         std::vector<const xml::Node*>& out) {
        out.clear();
        auto want = names.begin();
        for (const xml::Node* c : n.children) {
            if (c->IsText()) continue;
            if (want == names.end()) break;
            if (!xml::NamesEqual(c->name, *want)) return false;
            out.push_back(c);
            ++want;
        }
        return want == names.end();
    }

    // The value of an element: its text, or its hexadecimal text decoded when
    // it says enc="hex". False for another encoding (the document ends there).
    static bool Value(const xml::Node& n, std::string& out) {
        std::string enc = xml::AttributeOf(n, "enc");
        std::string text = xml::TextOf(n);
        out.clear();
        if (enc.empty()) {
            out = std::move(text);
            return true;
        }
        if (!xml::NamesEqual(enc, "hex")) return false;
        std::string digits;
        for (char c : text)
            if (!std::isspace(uint8_t(c))) digits.push_back(c);
        if (digits.size() % 2) return true;
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        out.reserve(digits.size() / 2);
        for (size_t i = 0; i < digits.size(); i += 2) {
            int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
            if (hi < 0 || lo < 0) {
                out.clear();
                return true;
            }
            out.push_back(char(hi << 4 | lo));
        }
        return true;
    }

    static int32_t Number(const std::string& s) {
        long long v = std::strtoll(s.c_str(), nullptr, 10);
        return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    }

    // A text with its method: method 1 and a valid compressed buffer are taken
    // as they are, anything else is the text itself.
    static void Content(const std::string& method, std::string value, std::string& buffer, int32_t& stored,
                        uint32_t& crc, int32_t& length, int32_t& outMethod) {
        std::string text;
        if (Number(method) == 1 && DecompressBuffer(value, text)) {
            uint32_t len = 0;
            BufferPrefix(value, len, crc);
            buffer = std::move(value);
            stored = int32_t(buffer.size());
            length = int32_t(len);
            outMethod = 1;
            return;
        }
        TakeText(value, buffer, stored, crc, length, outMethod);
    }

    bool ReadPage(const xml::Node& n) {
        std::vector<const xml::Node*> e;
        if (!Elements(n, {"treeindicator", "nodename", "nMethod", "userC", "userM", "pageCTime", "pageMTime",
                          "extBytes", "page", "files"},
                      e))
            return false;
        std::string v[9];
        for (int i = 0; i < 9; ++i)
            if (!Value(*e[size_t(i)], v[i])) return false;
        CZTNode node;
        node.used = true;
        node.createdBy = v[3];
        node.modifiedBy = v[4];
        node.ctime = Number(v[5]);
        node.mtime = Number(v[6]);
        node.ext = v[7];
        std::string content;
        Content(v[2], std::move(v[8]), content, node.storedLength, node.crc, node.uncompressedLength, node.method);
        node.content = std::move(content);
        std::vector<const xml::Node*> fe;
        for (const xml::Node* f : e[9]->children) {
            if (f->IsText()) continue;
            if (!xml::NamesEqual(f->name, "file") ||
                !Elements(*f, {"name", "nMethod", "MTime", "CTime", "userCName", "userMName", "ExtBytes", "fileData"},
                          fe))
                return false;
            std::string w[8];
            for (int i = 0; i < 8; ++i)
                if (!Value(*fe[size_t(i)], w[i])) return false;
            CZTFileEntry file;
            file.name = w[0];
            file.mtime = Number(w[2]);
            file.ctime = Number(w[3]);
            file.createdBy = w[4];
            file.modifiedBy = w[5];
            file.ext = w[6];
            std::string data;
            Content(w[1], std::move(w[7]), data, file.storedLength, file.crc, file.uncompressedLength, file.method);
            file.data = std::move(data);
            file.inMemory = true;
            node.files.push_back(std::move(file));
        }
        const int32_t ident = core_.AppendNode();
        *core_.Node(ident) = std::move(node);
        pages_.push_back({v[0], v[1], ident, {}});
        return true;
    }

    CZTDocCore& core_;
    CZTPageList& pages_;
};

void FillSharedCrcs(CZTDocCore& core, int32_t firstNode) {
    std::vector<CZTNode*> nodes;
    std::vector<uint64_t> sizes;
    uint64_t total = 0;
    for (int32_t i = std::max(firstNode, 1); i < core.NodeCount(); ++i) {
        CZTNode* n = core.Node(i);
        if (!n) continue;
        uint64_t bytes = n->content.SharedText().size();
        for (const auto& f : n->files) bytes += f.data.SharedText().size();
        if (bytes == 0) continue;
        nodes.push_back(n);
        sizes.push_back(bytes);
        total += bytes;
    }
    auto fill = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            CZTNode& n = *nodes[i];
            if (n.content.IsShared()) n.crc = Crc32(n.content.SharedText());
            for (auto& f : n.files)
                if (f.data.IsShared()) f.crc = Crc32(f.data.SharedText());
        }
    };
    if (total < (uint64_t(4) << 20)) {
        fill(0, nodes.size());
        return;
    }
    // Splits where half of the bytes lie.
    size_t split = 0;
    for (uint64_t seen = 0; split < nodes.size() && seen < total / 2; ++split) seen += sizes[split];
    std::thread helper(fill, split, nodes.size());
    fill(0, split);
    helper.join();
}

} // namespace

// ------------------------------------------------------------ reading

namespace {

void ReadContainer(ContainerInput& input, CZTHistory& history) {
    ContainerReader in(input);
    const uint8_t version = in.Byte();
    if (version == 0) {
        ReadDeltaForm(in, history);
        return;
    }
    if (version != 1) Damaged("unbekannte Containerversion");
    if (in.Byte() != kSequence) Damaged("äußere Folge fehlt");
    auto outer = in.Open();
    in.ExpectTag(outer, kSequence, "Versionsliste");
    auto list = in.Open();
    for (uint8_t t; (t = in.Next(list)) != 0;) {
        if (t != kSequence) Damaged("Versionseintrag erwartet");
        ReadEntry(in, history);
    }
    in.ExpectTag(outer, kContext0, "Prüfsumme");
    if (in.Byte() != 4) Damaged("Prüfsumme hat eine falsche Länge");
    const uint32_t expected = in.Adler();
    in.StopSum();
    std::string sum = in.Bytes(4);
    if (GetBE32(sum.data()) != expected) Damaged("Prüfsumme stimmt nicht");
    in.ExpectEnd(outer, "Container");
}

} // namespace

void ReadRevisionContainer(CZTDocStream& stream, CZTHistory& history) {
    history.Clear();
    StreamInput input(stream);
    ReadContainer(input, history);
}

void ReadRevisionContainerFromFile(std::shared_ptr<const CZTDocFile> file, uint64_t start, CZTHistory& history) {
    history.Clear();
    FileInput input(*file, start);
    ReadContainer(input, history);
    history.SetFile(std::move(file));
}

namespace {

// Opening from the document file: the history is read with its chunks left
// in the file, and the newest body's pages are read as a stream over its
// chunks, keeping each text and file content as a range of the body rather
// than its bytes. Every chunk's CRC-32 is checked as it is inflated, and the
// body's SHA-1 as the pieces pass.
void ReadLazyDocument(const std::shared_ptr<const CZTDocFile>& file, uint64_t start, CZTDocCore& core,
                      CZTPageList& pages, CZTHistory& history, bool historyOnly, int32_t& newest, bool& inBody) {
    ReadRevisionContainerFromFile(file, start, history);
    if (historyOnly || !history.NewestTime(newest)) return;
    inBody = true;
    const CZTRevision& revision = history.Revisions().rbegin()->second;
    for (const CZTDigest& d : revision.chunks)
        if (!history.HasChunk(d)) ThrowDamaged("Block " + DigestHex(d) + " fehlt");
    std::shared_ptr<CZTLazyBody> body = history.MakeNewestBody();
    if (!body) ThrowDamaged("Inhalt nicht lesbar");
    std::string first;
    if (!body->Chunks().empty()) {
        first.resize(std::min<uint64_t>(body->Chunks().front().place.size, 16));
        std::string error;
        if (!body->Read(0, first.size(), first.data(), &error)) ThrowDamaged(error);
    }
    if (body->Size() > 10 && !first.empty() && first[0] == '<') {
        // An XML body (other producers, older revisions) is read whole.
        std::shared_ptr<CZTBlock> joined;
        std::string error;
        if (!history.JoinBlock(revision, joined, &error)) ThrowDamaged(error);
        if (!CZTHistory::CheckBody(revision, joined->View(), &error)) ThrowDamaged(error);
        XmlBodyReader(core, pages).Read(joined->View());
        return;
    }
    LazySource source(*body);
    BodyCursor in(source, body);
    bool canonical = false;
    try {
        canonical = ReadBerBody(in, core, pages, true);
    } catch (const CZTDocCoreException&) {
        // A body that does not parse because it is not the body the revision
        // names is told as such.
        in.Drain();
        if (!source.Intact(revision)) ThrowDamaged("Prüfsumme des Inhalts stimmt nicht");
        throw;
    }
    const uint64_t listEnd = in.Position();
    in.Drain();
    if (!source.Intact(revision)) ThrowDamaged("Prüfsumme des Inhalts stimmt nicht");
    if (auto ok = file->Unchanged(); !ok) ThrowDamaged(ok.error().text);
    body->canonicalEnds = canonical && listEnd == body->Size();
    history.SetPagesBody(std::move(body));
}

} // namespace

void ReadRevisionDocument(CZTDocStream& stream, CZTDocCore& core, CZTPageList& pages, bool opening,
                          bool historyOnly) {
    CZTHistory inserted;
    CZTHistory& history = opening ? core.history : inserted;
    const int32_t nodesBefore = core.NodeCount();
    const size_t pagesBefore = pages.size();
    int32_t newest = 0;
    bool inBody = false;
    try {
        if (const auto& file = stream.BackingFile()) {
            ReadLazyDocument(file, stream.Position(), core, pages, history, historyOnly, newest, inBody);
            return;
        }
        ReadRevisionContainer(stream, history);
        if (historyOnly || !history.NewestTime(newest)) return;
        inBody = true;
        // The newest body is joined into one block on two threads; its texts
        // stay there (see CZTContent) and its SHA-1 is checked on a second
        // thread while this one reads the pages.
        const CZTRevision& revision = history.Revisions().rbegin()->second;
        std::shared_ptr<CZTBlock> joined;
        std::string error;
        if (!history.JoinBlock(revision, joined, &error)) ThrowDamaged(error);
        const std::string_view body = joined->View();
        if (body.size() > 10 && body[0] == '<') {
            if (!CZTHistory::CheckBody(revision, body, &error)) ThrowDamaged(error);
            XmlBodyReader(core, pages).Read(body);
            return;
        }
        bool intact = true;
        std::string hashError;
        std::thread checker([&] { intact = CZTHistory::CheckBody(revision, body, &hashError); });
        try {
            MemorySource source(body);
            BodyCursor in(source, joined);
            ReadBerBody(in, core, pages);
            in.Drain();
        } catch (...) {
            checker.join();
            if (!intact) ThrowDamaged(hashError);
            throw;
        }
        checker.join();
        if (!intact) ThrowDamaged(hashError);
        FillSharedCrcs(core, nodesBefore);
    } catch (const CZTDocCoreException& e) {
        core.Truncate(nodesBefore);
        pages.resize(pagesBefore);
        history.Clear();
        if (!inBody || e.Code() != CZTDocCoreException::Damaged) throw;
        ThrowDamaged(FormatMessage(CoreMsg::RevisionDamaged, {CZTHistory::RevisionLabel(newest), e.Detail()}));
    } catch (...) {
        core.Truncate(nodesBefore);
        pages.resize(pagesBefore);
        history.Clear();
        throw;
    }
}

void ReadRevisionBody(std::string_view body, CZTDocCore& core, CZTPageList& pages) {
    const int32_t before = core.NodeCount();
    const size_t pagesBefore = pages.size();
    try {
        if (body.size() > 10 && body[0] == '<') {
            XmlBodyReader(core, pages).Read(body);
        } else {
            MemorySource source(body);
            BodyCursor in(source);
            ReadBerBody(in, core, pages);
        }
    } catch (...) {
        core.Truncate(before);
        pages.resize(pagesBefore);
        throw;
    }
}

} // namespace zt
