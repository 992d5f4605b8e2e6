// SPDX-License-Identifier: GPL-3.0-or-later
// Chunking a new revision body against the body the pages were read from.
//
// A chunk's end depends only on the bytes from its start up to the byte that
// follows it (see chunker.h). So where the new body, at one of its chunk
// starts, goes on with a stretch of the old body that begins at one of the old
// chunk starts, every old chunk that lies wholly inside that stretch, together
// with the byte after it, is a chunk of the new body too: its hash is taken
// over without chunking or hashing its bytes again. Only the stretches around
// changes are chunked, from the chunk start before a change until the cuts
// meet the old ones again. The result is the chunk list the whole body would
// give. The body's SHA-1 still runs over every byte, so the old chunks are
// inflated (on two threads) for it.
#pragma once

#include "core/history.h"
#include "core/lazybody.h"
#include "security/crypto.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// A piece of a new body: bytes, or a copy of [offset, offset + length) of
// the old body.
struct BodyPiece {
    std::string bytes;
    bool copy = false;
    uint64_t offset = 0;
    uint64_t length = 0;
};

class CZTRechunker {
public:
    // `pull` gives the next piece of the new body; false at its end.
    using Pull = std::function<bool(BodyPiece&)>;
    // Receives every chunk cut anew, with its bytes (valid during the call).
    using Cut = std::function<void(const CZTDigest& hash, std::string_view chunk)>;

    CZTRechunker(const CZTLazyBody& old, Pull pull);

    // Chunks the whole new body: `order` gets every chunk's hash in body
    // order, `body` the SHA-1 of the whole body. Throws CZTDocCoreException
    // when the old body cannot be read.
    void Run(std::vector<CZTDigest>& order, CZTDigest& body, const Cut& cut);

    // How many chunks were taken over and how many cut anew.
    size_t Reused() const { return reused_; }
    size_t CutCount() const { return cutCount_; }

private:
    // Makes at least n bytes (or all that is left) of the new body available
    // from the current position; returns how many are.
    uint64_t Ahead(uint64_t n);
    bool AtEnd() { return Ahead(1) == 0; }
    // Copies n available bytes from the current position into `out`.
    void Peek(size_t n, std::string& out);
    void Advance(uint64_t n);
    // Old chunks that can be taken over from the current position: [k, j).
    bool ReusableRun(size_t& k, size_t& j);
    void Reuse(size_t k, size_t j, std::vector<CZTDigest>& order);

    const CZTLazyBody& old_;
    Pull pull_;
    // The new body's bytes before this offset are in bodyHash_ already (a
    // hash point of the old body the new one begins like).
    uint64_t hashedTo_ = 0;
    std::deque<BodyPiece> pieces_;
    uint64_t head_ = 0;   // position inside pieces_.front()
    uint64_t queued_ = 0; // bytes in pieces_ from head_ on
    bool ended_ = false;
    Sha1Hasher bodyHash_;
    std::string buf_, scratch_;
    size_t reused_ = 0, cutCount_ = 0;
};

} // namespace zt
