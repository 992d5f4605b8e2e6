// SPDX-License-Identifier: GPL-3.0-or-later
// The newest revision's body as it lies in the document file: its chunks in
// body order, each with its place in the file. Page texts and file contents
// of a document opened from a revision container are ranges of this body
// (see CZTContent); a range is read by inflating the chunks it touches, and a
// small cache keeps the chunks last inflated.
#pragma once

#include "base/result.h"
#include "core/content.h"
#include "core/docfile.h"
#include "security/crypto.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zt {

// Where a stored chunk lies in the document file.
struct CZTChunkPlace {
    uint64_t fileOffset = 0; // the chunk item's data (compressed buffer or plain bytes)
    uint32_t storedSize = 0; // its length in the file
    uint32_t size = 0;       // the chunk's uncompressed length
    uint32_t crc = 0;        // compressed chunks: the CRC-32 their buffer states
    bool compressed = true;
};

class CZTLazyBody : public CZTTextSource {
public:
    struct Chunk {
        uint64_t bodyOffset = 0;
        CZTChunkPlace place;
        std::array<uint8_t, 20> hash{};
    };

    // The revision the body belongs to, and whether its page list opened
    // with 30 80 at its start and closed with 00 00 at its end.
    int32_t revisionTime = 0;
    bool canonicalEnds = false;
    // The body's SHA-1 as it stood after its first bytes, about every MB, kept
    // when the body was read: a save whose new body begins with the same
    // bytes takes the hash up from there instead of hashing them again.
    struct HashPoint {
        uint64_t offset = 0;
        Sha1Hasher hash;
    };
    std::vector<HashPoint> hashPoints;
    static constexpr uint64_t kHashPointStep = uint64_t(1) << 20;

    // `chunks` in body order, their offsets set.
    CZTLazyBody(std::shared_ptr<const CZTDocFile> file, std::vector<Chunk> chunks);

    uint64_t Size() const { return size_; }
    const std::vector<Chunk>& Chunks() const { return chunks_; }
    const std::shared_ptr<const CZTDocFile>& File() const { return file_; }
    // The index of the chunk that holds body offset `offset` (< Size()).
    size_t ChunkAt(uint64_t offset) const;

    bool Read(uint64_t offset, size_t length, char* out, std::string* error) const override;
    // Inflates chunk `index` into `out` (its size), reading its bytes into
    // `scratch`; without the identity check (the caller checks around a run).
    Status InflateChunk(size_t index, std::string& scratch, char* out) const;

    // Chunks kept inflated for the reads that follow (bytes).
    static constexpr size_t kCacheBytes = size_t(8) << 20;

private:
    std::shared_ptr<const std::string> Cached(size_t index) const;

    std::shared_ptr<const CZTDocFile> file_;
    std::vector<Chunk> chunks_;
    uint64_t size_ = 0;
    mutable std::mutex m_;
    mutable std::list<std::pair<size_t, std::shared_ptr<const std::string>>> lru_;
    mutable std::unordered_map<size_t, decltype(lru_)::iterator> cache_;
    mutable size_t cachedBytes_ = 0;
};

// Hands out the chunks [first, last) of a lazy body in order, inflated by the
// caller and one helper thread ahead of it. Next() throws
// CZTDocCoreException (code 2) for a chunk that cannot be read.
class CZTChunkStream {
public:
    CZTChunkStream(const CZTLazyBody& body, size_t first, size_t last);
    ~CZTChunkStream();
    CZTChunkStream(const CZTChunkStream&) = delete;
    CZTChunkStream& operator=(const CZTChunkStream&) = delete;

    // The next chunk's bytes, valid until the next call; empty at the end.
    std::string_view Next();
    // The index of the chunk Next() returned last.
    size_t Index() const { return current_ - 1; }

private:
    struct Slot;
    void Work();
    bool InflateInto(size_t index, Slot& slot);

    const CZTLazyBody& body_;
    const size_t first_, last_;
    size_t current_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::mutex m_;
    std::condition_variable cv_;
    size_t claimed_; // chunks below this are taken by a thread
    bool stop_ = false;
    std::string scratch_;
    std::thread helper_;
};

} // namespace zt
