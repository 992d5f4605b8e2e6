// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the revision container (see revisions.h): the old revisions with
// every stored chunk, and the new revision made from the pages.
//
// Stored chunks left in the document file are copied from there as the
// compressed bytes they are. The new body is built by a second thread; when
// the pages were read from the document file, unchanged stretches of it
// reach the saving thread as ranges of the old body, and only the stretches
// around changes are chunked and hashed again (core/rechunk.h). Otherwise
// the whole body is chunked as it comes.
#include "revisions.h"

#include "base/cp1252.h"
#include "base/system.h"
#include "core/chunker.h"
#include "core/compress.h"
#include "core/rechunk.h"
#include "core/revisionformat.h"
#include "core/ztexception.h"
#include "security/crypto.h"

#include <algorithm>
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

bool gFullRewrite = false;
RevisionSaveFigures gFigures;

// Writes through the stream and keeps the Adler-32 of what it wrote.
class ContainerWriter {
public:
    explicit ContainerWriter(CZTDocStream& s) : s_(s) {}
    void Put(std::string_view b) {
        s_.WriteBytes(b);
        adler_ = Adler32(b, adler_);
    }
    // Bytes outside the checksum.
    void Raw(std::string_view b) { s_.WriteBytes(b); }
    uint32_t Adler() const { return adler_; }

private:
    CZTDocStream& s_;
    uint32_t adler_ = 1;
};

void WriteEntryHead(ContainerWriter& out, int32_t time, bool visible) {
    std::string b("\x30\x80\x02\x01\x02\x80\x04", 7);
    AppendBE32(b, uint32_t(time));
    b.append("\x81\x01", 2);
    b.push_back(visible ? char(0xFF) : char(0));
    b.append(kOpen);
    b.append(kOpen); // revision data, chunk items
    out.Put(b);
}

void WriteChunkItem(ContainerWriter& out, const CZTDigest& hash, std::string_view compressed) {
    std::string b("\x30\x80\x04\x14", 4);
    b.append(reinterpret_cast<const char*>(hash.data()), hash.size());
    b.push_back(char(kContext0));
    AppendLength(b, compressed.size());
    out.Put(b);
    out.Put(compressed);
    out.Put(kClose);
}

// Closes the chunk items, writes the hash lists and closes the entry.
void WriteEntryTail(ContainerWriter& out, const CZTDigest& body, const std::vector<CZTDigest>& chunks) {
    std::string b;
    b.reserve(16 + 22 * chunks.size());
    b.append(kClose); // chunk items
    b.append("\x30\x80\x04\x14", 4);
    b.append(reinterpret_cast<const char*>(body.data()), body.size());
    b.append(kOpen);
    for (const auto& c : chunks) {
        b.append("\x04\x14", 2);
        b.append(reinterpret_cast<const char*>(c.data()), c.size());
    }
    b.append(kClose);
    b.append(kClose);
    b.append(kClose); // revision data
    b.append(kClose); // entry
    out.Put(b);
}


// ------------------------------------------------------------ the new body

// Receives the new body in order: bytes, or stretches equal to a range of
// the body the pages were read from.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void Bytes(std::string_view piece) = 0;
    virtual void Copy(uint64_t offset, uint64_t length) = 0;
};

// Streams the BER page list. Small elements are gathered; texts and contents
// go to the sink as they are. With `old` (the body the pages were read from,
// which the sink takes ranges of), a page whose entry is unchanged, and a
// text or content still read from there, reach the sink as ranges.
class BodyWriter {
public:
    BodyWriter(CZTDocCore& core, BodySink& sink, std::vector<std::string>& problems,
               const CZTLazyBody* old = nullptr)
        : core_(core), sink_(sink), problems_(problems), old_(old) {}

    void Write(const CZTPageList& pages) {
        const bool ends = old_ && old_->canonicalEnds;
        if (ends)
            sink_.Copy(0, 2);
        else
            frame_.append(kOpen);
        for (size_t i = 0; i < pages.size(); ++i) WritePage(pages[i], i == 0);
        if (ends) {
            Flush();
            sink_.Copy(old_->Size() - 2, 2);
        } else {
            frame_.append(kClose);
        }
        Flush();
    }

private:
    void Flush() {
        if (!frame_.empty()) sink_.Bytes(frame_);
        frame_.clear();
    }
    void String(std::string_view s) { AppendString(frame_, s); }
    void Integer(int32_t v) { AppendInteger(frame_, v); }
    void Block(std::string_view data) { Pieces({data}, data.size()); }
    // A text kept as a range of the last revision's body: a range of the old
    // body when the sink takes it, else the bytes (from memory as they are,
    // from the document file in pieces).
    void Shared(const CZTContent& content) {
        const size_t total = content.SharedLength();
        if (content.SharedSource()->Memory()) {
            Block(content.SharedText());
            return;
        }
        AppendBlockHead(frame_, total);
        Flush();
        if (old_ && content.SharedSource() == old_) {
            sink_.Copy(content.SharedOffset(), total);
            return;
        }
        constexpr size_t kPiece = size_t(1) << 20;
        std::string error;
        for (size_t at = 0; at < total; at += kPiece) {
            const size_t k = std::min(kPiece, total - at);
            text_.resize(k);
            if (!content.SharedSource()->Read(content.SharedOffset() + at, k, text_.data(), &error))
                ThrowDamaged(error);
            sink_.Bytes(text_);
        }
    }
    void Pieces(const std::vector<std::string_view>& pieces, size_t total) {
        AppendBlockHead(frame_, total);
        if (total < 4096) {
            for (auto p : pieces) frame_.append(p);
            return;
        }
        Flush();
        for (auto p : pieces) sink_.Bytes(p);
    }
    // A text from a compressed buffer (or the raw bytes of method 0).
    void Content(std::string_view buffer, bool compressed, const std::string& where) {
        if (!compressed || buffer.empty()) {
            Block(buffer);
            return;
        }
        if (StoredPieces(buffer, pieces_)) {
            size_t total = 0;
            for (auto p : pieces_) total += p.size();
            Pieces(pieces_, total);
            return;
        }
        std::string error;
        if (!DecompressBuffer(buffer, text_, &error)) {
            problems_.push_back(where + ": " + error);
            text_.clear();
        }
        Block(text_);
    }

    static std::string Where(const std::string& title, const std::string& file = {}) {
        std::string w = "Seite \"" + Cp1252ToUtf8(title) + "\"";
        if (!file.empty()) w += ", Datei \"" + Cp1252ToUtf8(file) + "\"";
        return w;
    }

    // Whether the entry the page would get is the one it was read as: the
    // same bytes around its texts and contents, each still the range of the
    // old body it was.
    bool Unchanged(const CZTNode& n, std::string_view indicator, const std::string& title) const {
        if (!old_ || n.origin.length == 0) return false;
        std::string lit;
        Sha1Hasher h;
        uint64_t at = n.origin.start;
        // A text element: its head, then (when it has bytes) the range it must be.
        auto text = [&](const CZTContent& c, bool has) {
            AppendBlockHead(lit, has ? c.SharedLength() : 0);
            if (!has) return true;
            h.Update(lit);
            at += lit.size();
            lit.clear();
            if (!c.IsShared() || c.SharedSource() != old_ || c.SharedOffset() != at) return false;
            at += c.SharedLength();
            return true;
        };
        lit.append(kOpen);
        AppendString(lit, indicator);
        AppendString(lit, title);
        AppendInteger(lit, 2);
        AppendString(lit, n.createdBy);
        AppendString(lit, n.modifiedBy);
        AppendInteger(lit, n.ctime);
        AppendInteger(lit, n.mtime);
        AppendBlockHead(lit, n.ext.size());
        lit.append(n.ext);
        const bool pageText = n.method == 1 && !n.content.empty();
        if (pageText && !n.content.IsShared()) return false;
        if (!text(n.content, pageText)) return false;
        lit.append(kOpen);
        for (const auto& f : n.files) {
            const bool shared = f.inMemory && f.data.IsShared() && f.MethodLow() == 1;
            if (!shared && (f.inMemory ? !f.data.empty() : f.HasContentSource())) return false;
            lit.append(kOpen);
            AppendString(lit, f.name);
            AppendInteger(lit, 0);
            AppendInteger(lit, f.mtime);
            AppendInteger(lit, f.ctime);
            AppendString(lit, f.createdBy);
            AppendString(lit, f.modifiedBy);
            AppendBlockHead(lit, f.ext.size());
            lit.append(f.ext);
            if (!text(f.data, shared)) return false;
            lit.append(kClose);
        }
        lit.append(kClose);
        lit.append(kClose);
        h.Update(lit);
        at += lit.size();
        uint8_t digest[kSha1Size];
        h.Final(digest);
        return at - n.origin.start == n.origin.length &&
               std::equal(n.origin.literal.begin(), n.origin.literal.end(), digest);
    }

    void WritePage(const CZTPageListEntry& entry, bool first) {
        static const CZTNode kEmpty;
        const CZTNode* found = core_.Node(entry.ident);
        const CZTNode& n = found ? *found : kEmpty;
        const std::string_view indicator = first ? std::string_view("c") : std::string_view(entry.indicator);
        if (Unchanged(n, indicator, entry.title)) {
            Flush();
            sink_.Copy(n.origin.start, n.origin.length);
            return;
        }
        frame_.append(kOpen);
        String(indicator);
        String(entry.title);
        Integer(2);
        String(n.createdBy);
        String(n.modifiedBy);
        Integer(n.ctime);
        Integer(n.mtime);
        Block(n.ext);
        if (n.method == 1 && n.content.IsShared())
            Shared(n.content); // still the text read from the last revision
        else
            Content(n.method == 1 ? std::string_view(n.content) : std::string_view(), true, Where(entry.title));
        frame_.append(kOpen);
        for (const auto& f : n.files) WriteFile(f, entry.title);
        frame_.append(kClose);
        frame_.append(kClose);
    }

    void WriteFile(const CZTFileEntry& f, const std::string& title) {
        std::string loaded;
        std::string_view buffer;
        bool compressed = f.MethodLow() == 1;
        const bool shared = f.inMemory && f.data.IsShared() && compressed;
        if (shared) {
            // still the content read from the last revision
        } else if (f.inMemory) {
            buffer = f.data;
        } else if (f.HasContentSource()) {
            // Contents held in files are read for the write; one that cannot be
            // read is left out (and reported) rather than written empty.
            CZTFileRecord r;
            static_cast<CZTFileData&>(r) = f;
            std::string error;
            bool raw = false;
            if (!r.LoadCompressed(loaded, raw, &error)) {
                problems_.push_back(Where(title, f.name) + ": " + error);
                return;
            }
            buffer = loaded;
            compressed = !raw;
        }
        frame_.append(kOpen);
        String(f.name);
        Integer(0);
        Integer(f.mtime);
        Integer(f.ctime);
        String(f.createdBy);
        String(f.modifiedBy);
        Block(f.ext);
        if (shared)
            Shared(f.data);
        else
            Content(buffer, compressed, Where(title, f.name));
        frame_.append(kClose);
    }

    CZTDocCore& core_;
    BodySink& sink_;
    std::vector<std::string>& problems_;
    const CZTLazyBody* old_;
    std::string frame_;
    std::string text_;
    std::vector<std::string_view> pieces_;
};

// Carries the body from the thread that builds it to the thread that chunks
// it; only a few blocks of bytes are ever in flight.
class BodyPipe : public BodySink {
public:
    static constexpr size_t kBlock = 256 * 1024;
    static constexpr size_t kInFlight = 8;

    // Producer side.
    void Bytes(std::string_view data) override {
        while (!data.empty()) {
            if (current_.bytes.capacity() < kBlock) current_.bytes.reserve(kBlock);
            const size_t k = std::min(data.size(), kBlock - current_.bytes.size());
            current_.bytes.append(data.data(), k);
            data.remove_prefix(k);
            if (current_.bytes.size() == kBlock) Push();
        }
    }
    void Copy(uint64_t offset, uint64_t length) override {
        if (!current_.bytes.empty()) Push();
        current_.copy = true;
        current_.offset = offset;
        current_.length = length;
        Push();
    }
    void Close() {
        if (!current_.bytes.empty()) Push();
        std::lock_guard lock(m_);
        closed_ = true;
        cv_.notify_all();
    }
    // Consumer side. False once everything was taken.
    bool Pop(BodyPiece& piece) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !full_.empty() || closed_; });
        if (full_.empty()) return false;
        piece = std::move(full_.front());
        full_.pop_front();
        cv_.notify_all();
        return true;
    }
    void Recycle(BodyPiece&& piece) {
        piece.bytes.clear();
        std::lock_guard lock(m_);
        free_.push_back(std::move(piece.bytes));
    }
    // The consumer gives up; the producer's writes go nowhere from now on.
    void Abort() {
        std::lock_guard lock(m_);
        aborted_ = true;
        cv_.notify_all();
    }

private:
    void Push() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return full_.size() < kInFlight || aborted_; });
        if (aborted_) {
            current_ = {};
            return;
        }
        full_.push_back(std::move(current_));
        current_ = {};
        if (!free_.empty()) {
            current_.bytes = std::move(free_.back());
            free_.pop_back();
        }
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<BodyPiece> full_;
    std::vector<std::string> free_;
    BodyPiece current_;
    bool closed_ = false;
    bool aborted_ = false;
};

// Compresses the new chunks of a save on a helper thread while the caller
// goes on chunking; the caller writes them in the order they were added.
class ChunkCompressor {
public:
    static constexpr size_t kMaxJobs = 16;

    ChunkCompressor() : helper_([this] { Work(); }) {}
    ~ChunkCompressor() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        helper_.join();
    }

    void Add(const CZTDigest& hash, std::string_view chunk) {
        std::unique_lock lock(m_);
        // Too much in flight: lend a hand instead of waiting.
        for (TakeDone(lock); jobs_.size() >= kMaxJobs; TakeDone(lock))
            if (!CompressOne(lock)) cv_.wait(lock);
        jobs_.push_back({hash, std::string(chunk), {}, 0});
        cv_.notify_all();
    }
    // The compressed chunks finished so far, in order; with `all` every one.
    std::vector<CZTStoredChunk> Finished(bool all) {
        std::unique_lock lock(m_);
        TakeDone(lock);
        while (all && !jobs_.empty()) {
            // The first job is being compressed by the other thread when
            // there is nothing left to take on.
            if (!CompressOne(lock)) cv_.wait(lock);
            TakeDone(lock);
        }
        std::vector<CZTStoredChunk> out;
        out.swap(done_);
        return out;
    }

private:
    struct Job {
        CZTDigest hash;
        std::string plain;
        std::string packed;
        int state; // 0 waiting, 1 being compressed, 2 done
    };

    // Compresses the first waiting job (the lock is let go meanwhile); false
    // when none waits.
    bool CompressOne(std::unique_lock<std::mutex>& lock) {
        for (auto& job : jobs_) {
            if (job.state != 0) continue;
            job.state = 1;
            lock.unlock();
            std::exception_ptr failed;
            try {
                job.packed = CompressBuffer(job.plain);
                // Deflate fails only for want of memory.
                if (job.packed.empty()) throw std::bad_alloc();
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            if (failed && !error_) error_ = failed;
            job.state = 2;
            cv_.notify_all();
            return true;
        }
        return false;
    }
    // Hands the first failure of either thread to the caller.
    void TakeDone(std::unique_lock<std::mutex>&) {
        if (error_) std::rethrow_exception(error_);
        while (!jobs_.empty() && jobs_.front().state == 2) {
            CZTStoredChunk c;
            c.hash = jobs_.front().hash;
            c.bytes = std::move(jobs_.front().packed);
            done_.push_back(std::move(c));
            jobs_.pop_front();
        }
    }
    void Work() {
        std::unique_lock lock(m_);
        for (;;) {
            if (stop_) return;
            if (!CompressOne(lock)) cv_.wait(lock);
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> jobs_; // references stay valid while jobs are added and taken at the ends
    std::vector<CZTStoredChunk> done_;
    std::exception_ptr error_;
    bool stop_ = false;
    std::thread helper_;
};

// ------------------------------------------------------------ the store

// Writes every stored chunk (inside the oldest entry). Chunks left in the
// document file whose items are written as a save writes them are copied in
// runs of adjacent items; others are written anew from their bytes, plain
// chunks compressed.
void WriteStore(ContainerWriter& out, CZTHistory& history) {
    const auto& file = history.File();
    if (file) {
        if (auto ok = file->Unchanged(); !ok) ThrowDamaged(ok.error().text);
    }
    std::string buffer, scratch;
    uint64_t runStart = 0, runEnd = 0;
    auto flushRun = [&] {
        constexpr uint64_t kBlock = uint64_t(4) << 20;
        for (uint64_t at = runStart; at < runEnd; at += kBlock) {
            const size_t k = size_t(std::min(kBlock, runEnd - at));
            buffer.resize(k);
            if (auto ok = file->ReadAtUnchecked(at, buffer.data(), k); !ok) ThrowDamaged(ok.error().Describe(true));
            out.Put(buffer);
            gFigures.copiedBytes += k;
        }
        runStart = runEnd = 0;
    };
    for (auto& c : history.Chunks()) {
        if (c.inFile && c.canonical) {
            if (runEnd != c.itemStart || runEnd == 0) {
                flushRun();
                runStart = c.itemStart;
            }
            runEnd = c.place.fileOffset + c.place.storedSize + 2;
            continue;
        }
        flushRun();
        if (c.inFile) {
            auto bytes = history.ChunkBytes(c, scratch);
            if (!bytes) ThrowDamaged(bytes.error().Describe(true));
            if (c.compressed) {
                WriteChunkItem(out, c.hash, *bytes);
            } else {
                const std::string packed = CompressBuffer(*bytes);
                if (packed.empty() && !bytes->empty()) throw std::bad_alloc();
                WriteChunkItem(out, c.hash, packed);
            }
            continue;
        }
        // Chunks read as plain bytes are stored compressed from now on.
        if (!c.compressed) {
            std::string packed = CompressBuffer(c.bytes);
            if (!packed.empty()) {
                c.bytes = std::move(packed);
                c.compressed = true;
            }
        }
        WriteChunkItem(out, c.hash, c.bytes);
    }
    flushRun();
    // What was copied is what was read: the file did not change meanwhile.
    if (file) {
        if (auto ok = file->Unchanged(); !ok) ThrowDamaged(ok.error().text);
    }
}

// The body the pages were read from, when it can serve the new body: all of
// its chunks are still stored (so none of them is new to the file).
const CZTLazyBody* ReusableBody(const CZTHistory& history) {
    const auto& body = history.PagesBody();
    if (gFullRewrite || !body) return nullptr;
    for (const auto& c : body->Chunks())
        if (!history.HasChunk(c.hash)) return nullptr;
    return body.get();
}

} // namespace

void SetFullRevisionRewriteForTests(bool full) { gFullRewrite = full; }

RevisionSaveFigures LastRevisionSaveFigures() { return gFigures; }

int32_t NewRevisionTime(const CZTHistory& history, int32_t now) {
    int32_t time = PositiveStamp(now);
    int32_t newest = 0;
    if (history.NewestTime(newest) && time < newest) time = newest == INT32_MAX ? newest : newest + 1;
    if (history.keepThrough > 0 && time <= history.keepThrough && history.keepThrough < INT32_MAX)
        time = history.keepThrough + 1;
    return time;
}

void WriteRevisionBody(CZTDocCore& core, const CZTPageList& pages, const std::function<void(std::string_view)>& feed,
                       std::vector<std::string>& problems) {
    struct Feed : BodySink {
        const std::function<void(std::string_view)>& feed;
        explicit Feed(const std::function<void(std::string_view)>& f) : feed(f) {}
        void Bytes(std::string_view piece) override { feed(piece); }
        void Copy(uint64_t, uint64_t) override {} // never asked for without an old body
    } sink(feed);
    BodyWriter(core, sink, problems).Write(pages);
}

void WriteRevisionContainer(CZTDocStream& stream, CZTDocCore& core, const CZTPageList& pages,
                            std::vector<std::string>& problems) {
    CZTHistory& history = core.history;
    const int32_t time = NewRevisionTime(history, NowStamp());
    const CZTLazyBody* old = ReusableBody(history);
    gFigures = {};

    // A second thread builds the body while this one writes the old
    // revisions and then chunks, hashes and stores the new body. Without an
    // old body to take stretches from, the builder also takes the body's
    // SHA-1.
    BodyPipe pipe;
    Sha1Hasher bodyHash;
    struct HashingSink : BodySink {
        BodyPipe& pipe;
        Sha1Hasher& hash;
        HashingSink(BodyPipe& p, Sha1Hasher& h) : pipe(p), hash(h) {}
        void Bytes(std::string_view piece) override {
            hash.Update(piece);
            pipe.Bytes(piece);
        }
        void Copy(uint64_t, uint64_t) override {}
    } hashing(pipe, bodyHash);
    std::vector<std::string> bodyProblems;
    std::exception_ptr bodyError;
    std::thread builder([&] {
        try {
            if (old)
                BodyWriter(core, pipe, bodyProblems, old).Write(pages);
            else
                BodyWriter(core, hashing, bodyProblems).Write(pages);
        } catch (...) {
            bodyError = std::current_exception();
        }
        pipe.Close();
    });
    struct Joiner {
        BodyPipe& pipe;
        std::thread& thread;
        ~Joiner() {
            if (thread.joinable()) {
                pipe.Abort();
                thread.join();
            }
        }
    } joiner{pipe, builder};

    ContainerWriter out(stream);
    out.Put(std::string_view("\x01\x30\x80\x30\x80", 5));
    bool storeWritten = false;
    auto writeStore = [&] {
        WriteStore(out, history);
        storeWritten = true;
    };
    for (const auto& [t, revision] : history.Revisions()) {
        if (t == time) continue; // the new revision takes its place
        WriteEntryHead(out, t, revision.visible);
        if (!storeWritten) writeStore();
        WriteEntryTail(out, revision.body, revision.chunks);
    }
    WriteEntryHead(out, time, true);
    if (!storeWritten) writeStore();

    std::vector<CZTStoredChunk> fresh;
    std::unordered_set<CZTDigest, CZTDigestHash> freshIndex;
    std::vector<CZTDigest> order;
    ChunkCompressor compressor;
    auto writeFinished = [&](bool all) {
        for (auto& c : compressor.Finished(all)) {
            WriteChunkItem(out, c.hash, c.bytes);
            fresh.push_back(std::move(c));
        }
    };
    // A chunk of the new body: written when it is stored nowhere yet.
    auto store = [&](const CZTDigest& d, std::string_view chunk) {
        if (history.HasChunk(d) || !freshIndex.insert(d).second) return;
        compressor.Add(d, chunk);
        writeFinished(false);
    };
    CZTDigest body;
    if (old) {
        CZTRechunker rechunker(*old, [&](BodyPiece& piece) { return pipe.Pop(piece); });
        rechunker.Run(order, body, store);
        gFigures.reused = rechunker.Reused();
        gFigures.cut = rechunker.CutCount();
    } else {
        Sha1Hasher chunkHash;
        CZTChunker chunker([&](std::string_view chunk) {
            CZTDigest d;
            chunkHash.Update(chunk);
            chunkHash.Final(d.data());
            order.push_back(d);
            store(d, chunk);
        });
        BodyPiece piece;
        while (pipe.Pop(piece)) {
            chunker.Feed(piece.bytes);
            pipe.Recycle(std::move(piece));
        }
        chunker.Finish();
        gFigures.cut = order.size();
    }
    builder.join();
    if (bodyError) std::rethrow_exception(bodyError);
    if (!old) bodyHash.Final(body.data());
    problems.insert(problems.end(), bodyProblems.begin(), bodyProblems.end());
    writeFinished(true);
    WriteEntryTail(out, body, order);
    out.Put(kClose); // revision list
    out.Put(std::string_view("\x80\x04", 2));
    std::string sum;
    AppendBE32(sum, out.Adler());
    sum.append(kClose);
    out.Raw(sum);
    // The old body read for this save is what the file held all along.
    if (old) {
        if (auto ok = old->File()->Unchanged(); !ok) ThrowDamaged(ok.error().text);
    }

    if (stream.Failed()) return;
    for (auto& c : fresh) history.AddChunk(std::move(c));
    CZTRevision revision;
    revision.body = body;
    revision.chunks = std::move(order);
    history.PutRevision(time, std::move(revision));
}

} // namespace zt
