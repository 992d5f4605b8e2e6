// SPDX-License-Identifier: GPL-3.0-or-later
#include "lazybody.h"
#include "core/coremessages.h"

#include "base/messages.h"
#include "core/compress.h"
#include "core/ztexception.h"

#include <algorithm>
#include <cstring>

namespace zt {

CZTLazyBody::CZTLazyBody(std::shared_ptr<const CZTDocFile> file, std::vector<Chunk> chunks)
    : file_(std::move(file)), chunks_(std::move(chunks)) {
    // The size is where the last chunk ends, since chunks come in body order with offsets set; no
    // chunks leaves it 0.
    if (!chunks_.empty()) size_ = chunks_.back().bodyOffset + chunks_.back().place.size;
}

size_t CZTLazyBody::ChunkAt(uint64_t offset) const {
    // upper_bound finds the first chunk starting after `offset`; the one before it holds the
    // offset. Chunks at 0, 100, 250 and offset 100: the first starting after is index 2, so 1 is
    // returned. An offset before every chunk gives 0.
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), offset,
                               [](uint64_t o, const Chunk& c) { return o < c.bodyOffset; });
    return it == chunks_.begin() ? 0 : size_t(it - chunks_.begin()) - 1;
}

Status CZTLazyBody::InflateChunk(size_t index, std::string& scratch, char* out) const {
    const CZTChunkPlace& p = chunks_[index].place;
    // The scratch buffer is reused between calls and only resized to the stored length.
    scratch.resize(p.storedSize);
    ZT_TRY(file_->ReadAtUnchecked(p.fileOffset, scratch.data(), p.storedSize));
    // A stored-plain chunk is copied as it is; only p.size bytes go to `out`.
    if (!p.compressed) {
        std::memcpy(out, scratch.data(), p.size);
        return {};
    }
    std::string why;
    // A failed inflation becomes a FileDamaged status naming the chunk's offset in the file.
    if (!DecompressBufferTo(scratch, out, p.size, &why))
        return Fail(MsgId{MsgDomain::Core, int(CoreMsg::FileDamaged)}, MessageText(CoreMsg::FileDamaged),
                    "chunk at byte " + std::to_string(p.fileOffset) + ": " + why);
    return {};
}

std::shared_ptr<const std::string> CZTLazyBody::Cached(size_t index) const {
    std::lock_guard lock(m_);
    auto it = cache_.find(index);
    if (it == cache_.end()) return nullptr;
    // A hit moves its entry to the front of the list, so the back is always the least recently
    // used chunk.
    lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->second;
}

bool CZTLazyBody::Read(uint64_t offset, size_t length, char* out, std::string* error) const {
    // Written as length > size_ - offset, after offset <= size_ is known, so the sum offset +
    // length is never formed and cannot overflow.
    if (offset > size_ || length > size_ - offset) {
        if (error) *error = "range beyond the body";
        return false;
    }
    if (length == 0) return true;
    // The file is checked before and after the reads, because InflateChunk itself makes no
    // identity check.
    if (auto ok = file_->Unchanged(); !ok) {
        if (error) *error = ok.error().text;
        return false;
    }
    std::string scratch;
    for (size_t i = ChunkAt(offset); length > 0; ++i) {
        const Chunk& c = chunks_[i];
        std::shared_ptr<const std::string> plain = Cached(i);
        if (!plain) {
            // Inflated without the lock, so two readers may inflate the same chunk at once; only
            // the first to take the lock stores it in the cache.
            auto made = std::make_shared<std::string>(c.place.size, '\0');
            if (auto ok = InflateChunk(i, scratch, made->data()); !ok) {
                if (error) *error = ok.error().Describe(true);
                return false;
            }
            plain = made;
            std::lock_guard lock(m_);
            if (!cache_.count(i)) {
                lru_.emplace_front(i, plain);
                cache_[i] = lru_.begin();
                cachedBytes_ += plain->size();
                // Evicts from the back until within kCacheBytes, but keeps at least the entry just
                // added, so a chunk larger than the limit is still cached.
                while (cachedBytes_ > kCacheBytes && lru_.size() > 1) {
                    cachedBytes_ -= lru_.back().second->size();
                    cache_.erase(lru_.back().first);
                    lru_.pop_back();
                }
            }
        }
        // Only the first chunk can be entered past its start; after it, offset has advanced
        // exactly to the next chunk's bodyOffset, so `from` is 0.
        const size_t from = size_t(offset - c.bodyOffset);
        const size_t k = std::min(length, plain->size() - from);
        std::memcpy(out, plain->data() + from, k);
        out += k;
        offset += k;
        length -= k;
    }
    // A change during the reads shows now.
    if (auto ok = file_->Unchanged(); !ok) {
        if (error) *error = ok.error().text;
        return false;
    }
    return true;
}

// ------------------------------------------------------------ chunk stream

namespace {
// Bounds how far the helper runs ahead: chunk i uses slot i % kSlots, reused only after the
// consumer has moved past the chunk before.
constexpr size_t kSlots = 32;
}

struct CZTChunkStream::Slot {
    enum State { Free, Busy, Ready, Failed } state = Free;
    std::string bytes;
    std::string error;
};

CZTChunkStream::CZTChunkStream(const CZTLazyBody& body, size_t first, size_t last)
    : body_(body), first_(first), last_(std::min(last, body.Chunks().size())), current_(first), claimed_(first) {
    for (size_t i = 0; i < kSlots; ++i) slots_.push_back(std::make_unique<Slot>());
    // A helper thread starts only for more than two chunks; otherwise Next inflates every chunk
    // itself.
    if (last_ - std::min(first_, last_) > 2) helper_ = std::thread([this] { Work(); });
}

CZTChunkStream::~CZTChunkStream() {
    {
        // stop_ is set under the lock so the helper's wait sees it; a chunk the helper is
        // inflating is finished first, as join waits for it.
        std::lock_guard lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    if (helper_.joinable()) helper_.join();
}

bool CZTChunkStream::InflateInto(size_t index, Slot& slot) {
    // thread_local gives the helper and the consumer each their own read buffer.
    thread_local std::string scratch;
    slot.bytes.resize(body_.Chunks()[index].place.size);
    auto ok = body_.InflateChunk(index, scratch, slot.bytes.data());
    if (!ok) slot.error = ok.error().Describe(true);
    return bool(ok);
}

void CZTChunkStream::Work() {
    std::unique_lock lock(m_);
    for (;;) {
        // The slots run from the chunk the consumer holds (it was given last).
        cv_.wait(lock, [&] {
            // Before the first Next, held is first_. With first 0 and current 5, held is 4 and the
            // helper may claim up to chunk 35, whose slot 3 the call that returned chunk 4 freed;
            // slot 4 stays with the consumer.
            const size_t held = current_ > first_ ? current_ - 1 : first_;
            return stop_ || (claimed_ < last_ && claimed_ < held + kSlots);
        });
        if (stop_) return;
        const size_t index = claimed_++;
        Slot& slot = *slots_[index % kSlots];
        slot.state = Slot::Busy;
        // The lock is dropped while inflating so the consumer can take other ready slots
        // meanwhile.
        lock.unlock();
        const bool ok = InflateInto(index, slot);
        lock.lock();
        slot.state = ok ? Slot::Ready : Slot::Failed;
        cv_.notify_all();
    }
}

std::string_view CZTChunkStream::Next() {
    std::unique_lock lock(m_);
    // Freeing the previous chunk's slot only on entry is what keeps the returned bytes valid until
    // the next call; the notify lets the helper claim into it.
    if (current_ > first_) slots_[(current_ - 1) % kSlots]->state = Slot::Free;
    cv_.notify_all();
    if (current_ >= last_) return {};
    const size_t index = current_;
    Slot& slot = *slots_[index % kSlots];
    // claimed_ equal to the index means the helper has not reached this chunk, so the consumer
    // inflates it instead of waiting; with no helper this always holds.
    if (claimed_ == index) {
        // Nobody took it yet: inflate it here.
        ++claimed_;
        slot.state = Slot::Busy;
        lock.unlock();
        const bool ok = InflateInto(index, slot);
        lock.lock();
        slot.state = ok ? Slot::Ready : Slot::Failed;
        cv_.notify_all();
    } else {
        // The helper has claimed this chunk; wait until it is done either way.
        cv_.wait(lock, [&] { return slot.state == Slot::Ready || slot.state == Slot::Failed; });
    }
    ++current_;
    // current_ is advanced before throwing, so Index() names the chunk that failed.
    if (slot.state == Slot::Failed) ThrowDamaged(slot.error);
    return slot.bytes;
}

} // namespace zt
