// SPDX-License-Identifier: GPL-3.0-or-later
#include "rechunk.h"

#include "core/chunker.h"
#include "core/ztexception.h"

#include <algorithm>
#include <cstring>

namespace zt {

namespace {
uint64_t PieceSize(const BodyPiece& p) { return p.copy ? p.length : p.bytes.size(); }
} // namespace

CZTRechunker::CZTRechunker(const CZTLazyBody& old, Pull pull) : old_(old), pull_(std::move(pull)) {}

uint64_t CZTRechunker::Ahead(uint64_t n) {
    while (queued_ < n && !ended_) {
        BodyPiece p;
        if (!pull_(p)) {
            ended_ = true;
            break;
        }
        const uint64_t size = PieceSize(p);
        if (size == 0) continue;
        queued_ += size;
        // Adjacent copies become one stretch, so that a chunk and the byte
        // after it can be seen to lie inside it.
        if (p.copy && !pieces_.empty() && pieces_.back().copy &&
            pieces_.back().offset + pieces_.back().length == p.offset) {
            pieces_.back().length += p.length;
        } else {
            pieces_.push_back(std::move(p));
        }
    }
    return std::min(queued_, n);
}

void CZTRechunker::Peek(size_t n, std::string& out) {
    out.resize(n);
    size_t done = 0;
    uint64_t at = head_;
    for (size_t i = 0; done < n; ++i, at = 0) {
        const BodyPiece& p = pieces_[i];
        const size_t k = size_t(std::min<uint64_t>(n - done, PieceSize(p) - at));
        if (p.copy) {
            std::string error;
            if (!old_.Read(p.offset + at, k, out.data() + done, &error)) ThrowDamaged(error);
        } else {
            std::memcpy(out.data() + done, p.bytes.data() + at, k);
        }
        done += k;
    }
}

void CZTRechunker::Advance(uint64_t n) {
    queued_ -= n;
    while (n > 0) {
        const uint64_t left = PieceSize(pieces_.front()) - head_;
        if (n < left) {
            head_ += n;
            return;
        }
        n -= left;
        pieces_.pop_front();
        head_ = 0;
    }
}

bool CZTRechunker::ReusableRun(size_t& k, size_t& j) {
    if (pieces_.empty() || !pieces_.front().copy) return false;
    const uint64_t start = pieces_.front().offset + head_;
    if (start >= old_.Size()) return false;
    k = old_.ChunkAt(start);
    const auto& chunks = old_.Chunks();
    if (chunks[k].bodyOffset != start) return false;
    j = k;
    while (j < chunks.size()) {
        const uint64_t end = pieces_.front().offset + pieces_.front().length;
        const uint64_t chunkEnd = chunks[j].bodyOffset + chunks[j].place.size;
        // The chunk and the byte that decided its end lie in the stretch.
        if (chunkEnd < end) {
            ++j;
            continue;
        }
        // The stretch may go on in the pieces still to come.
        if (pieces_.size() == 1 && !ended_) {
            Ahead(queued_ + 1);
            if (pieces_.size() == 1 && pieces_.front().offset + pieces_.front().length > end) continue;
        }
        // The old body's last chunk ended with the body: so must the new one.
        if (chunkEnd == end && end == old_.Size() && pieces_.size() == 1 && ended_) ++j;
        break;
    }
    return j > k;
}

void CZTRechunker::Reuse(size_t k, size_t j, std::vector<CZTDigest>& order) {
    const auto& chunks = old_.Chunks();
    // Their bytes are needed for the body's SHA-1 only, from where it is not
    // taken up from a hash point on.
    size_t first = k;
    while (first < j && chunks[first].bodyOffset + chunks[first].place.size <= hashedTo_) ++first;
    if (first < j) {
        CZTChunkStream stream(old_, first, j);
        for (size_t i = first; i < j; ++i) {
            std::string_view bytes = stream.Next();
            if (chunks[i].bodyOffset < hashedTo_) bytes.remove_prefix(size_t(hashedTo_ - chunks[i].bodyOffset));
            bodyHash_.Update(bytes);
        }
    }
    for (size_t i = k; i < j; ++i) order.push_back(chunks[i].hash);
    reused_ += j - k;
    Advance(chunks[j - 1].bodyOffset + chunks[j - 1].place.size - chunks[k].bodyOffset);
}

void CZTRechunker::Run(std::vector<CZTDigest>& order, CZTDigest& body, const Cut& cut) {
    std::vector<size_t> candidates;
    Sha1Hasher chunkHash;
    bool atStart = true;
    for (;;) {
        if (AtEnd()) break;
        size_t k = 0, j = 0;
        const bool reusable = ReusableRun(k, j);
        // The new body begins with the old body's first chunks: its hash is
        // taken up from the last hash point inside them.
        if (atStart && reusable && k == 0 && pieces_.front().offset + head_ == 0) {
            const uint64_t same = old_.Chunks()[j - 1].bodyOffset + old_.Chunks()[j - 1].place.size;
            for (const auto& point : old_.hashPoints)
                if (point.offset <= same && point.offset > hashedTo_) {
                    bodyHash_ = point.hash;
                    hashedTo_ = point.offset;
                }
        }
        atStart = false;
        if (reusable) {
            Reuse(k, j, order);
            continue;
        }
        // One chunk from here, by the rules of CZTChunker: the first cut
        // candidate that leaves more than 4095 bytes in the chunk, else at
        // 65533 bytes, else the rest of the body.
        const size_t n = size_t(Ahead(kChunkMaxSize));
        Peek(n, buf_);
        size_t length = n;
        if (n > kChunkMinCut) {
            candidates.clear();
            FindCutCandidates(reinterpret_cast<const uint8_t*>(buf_.data()), kChunkMinCut, n, candidates);
            if (!candidates.empty()) length = candidates.front();
        }
        const std::string_view chunk(buf_.data(), length);
        CZTDigest d;
        chunkHash.Update(chunk);
        chunkHash.Final(d.data());
        bodyHash_.Update(chunk);
        order.push_back(d);
        cut(d, chunk);
        ++cutCount_;
        Advance(length);
    }
    bodyHash_.Final(body.data());
}

} // namespace zt
