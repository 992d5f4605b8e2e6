// SPDX-License-Identifier: GPL-3.0-or-later
#include "verifyhistory.h"
#include "core/coremessages.h"

#include "base/messages.h"
#include "core/compress.h"
#include "security/crypto.h"

#include <atomic>
#include <mutex>
#include <cstring>
#include <thread>
#include <unordered_set>

namespace zt {

namespace {

Failure Damaged(const std::string& detail) {
    return Fail(MsgId{MsgDomain::Core, int(CoreMsg::FileDamaged)}, std::string(MessageText(CoreMsg::FileDamaged)) + " " + detail,
                detail);
}

bool SameDigest(const uint8_t* d, const CZTDigest& expected) { return std::memcmp(d, expected.data(), 20) == 0; }

// Inflates a stored chunk into `out`; false with `why` when it is damaged.
bool Inflate(const CZTHistory& history, const CZTStoredChunk& c, std::string& scratch, std::string& out,
             std::string& why) {
    auto bytes = history.ChunkBytes(c, scratch);
    if (!bytes) {
        why = bytes.error().Describe(true);
        return false;
    }
    if (!c.compressed) {
        out.assign(*bytes);
        return true;
    }
    return DecompressBuffer(*bytes, out, &why);
}

} // namespace

Result<HistoryCheck> VerifyHistory(const CZTHistory& history) {
    HistoryCheck check;
    // Before anything is inflated, every digest listed by any revision must have a stored chunk;
    // this is what lets the later FindChunk results be dereferenced without a check.
    for (const auto& [time, revision] : history.Revisions())
        for (const CZTDigest& d : revision.chunks)
            if (!history.HasChunk(d))
                return Damaged("Version " + CZTHistory::RevisionLabel(time) + ": Block " + DigestHex(d) + " fehlt");

    // Holds the digests the newest-body pass has already verified, so the threaded pass below
    // skips them.
    std::unordered_set<CZTDigest, CZTDigestHash> checked;
    Sha1Hasher bodyHash, chunkHash;
    uint8_t digest[kSha1Size];
    std::string why;
    // The newest body in order: its SHA-1, and each of its chunks' own.
    if (!history.Revisions().empty()) {
        const CZTRevision& newest = history.Revisions().rbegin()->second;
        auto check1 = [&](const CZTDigest& d, std::string_view plain) -> Status {
            bodyHash.Update(plain);
            check.bodyBytes += plain.size();
            // A chunk that repeats within the body still feeds the body hash each time, but its
            // own digest is checked only once.
            if (!checked.insert(d).second) return {};
            chunkHash.Update(plain);
            chunkHash.Final(digest);
            if (!SameDigest(digest, d)) return Damaged("Block " + DigestHex(d) + ": Prüfsumme stimmt nicht");
            return {};
        };
        auto lazy = history.MakeNewestBody();
        // The lazy body is used only when its chunk count matches the newest revision's list;
        // otherwise each listed chunk is found and inflated one by one.
        if (lazy && lazy->Chunks().size() == newest.chunks.size()) {
            CZTChunkStream stream(*lazy, 0, lazy->Chunks().size());
            try {
                // An exception thrown while streaming the body becomes a damage failure instead of
                // leaving the function.
                for (size_t i = 0; i < lazy->Chunks().size(); ++i) ZT_TRY(check1(lazy->Chunks()[i].hash, stream.Next()));
            } catch (const std::exception& e) {
                return Damaged(e.what());
            }
        } else {
            std::string scratch, plain;
            for (const CZTDigest& d : newest.chunks) {
                if (!Inflate(history, *history.FindChunk(d), scratch, plain, why))
                    return Damaged("Block " + DigestHex(d) + ": " + why);
                ZT_TRY(check1(d, plain));
            }
        }
        bodyHash.Final(digest);
        // The stored body digest is the SHA-1 of all chunk plaintexts concatenated in body order.
        if (!SameDigest(digest, newest.body))
            return Damaged("Version " + CZTHistory::RevisionLabel(history.Revisions().rbegin()->first) +
                           ": Prüfsumme des Inhalts stimmt nicht");
    }
    // The other stored chunks, on two threads.
    std::vector<const CZTStoredChunk*> rest;
    for (const auto& c : history.Chunks())
        if (!checked.count(c.hash)) rest.push_back(&c);
    std::atomic<size_t> next{0};
    // rest.size() marks "no failure yet"; the first failure to take the lock stores its index
    // here, which also stops both workers' loops.
    std::atomic<size_t> bad{rest.size()};
    std::string badWhy;
    std::mutex m;
    auto work = [&] {
        std::string scratch, plain, w;
        Sha1Hasher h;
        uint8_t dg[kSha1Size];
        // fetch_add gives each index to exactly one of the two threads; a worker stops when the
        // list runs out or a failure is recorded.
        for (size_t i; (i = next.fetch_add(1)) < rest.size() && bad.load() == rest.size();) {
            bool ok = Inflate(history, *rest[i], scratch, plain, w);
            if (ok) {
                h.Update(plain);
                h.Final(dg);
                ok = SameDigest(dg, rest[i]->hash);
                if (!ok) w = "Prüfsumme stimmt nicht";
            }
            if (!ok) {
                std::lock_guard lock(m);
                if (bad.load() == rest.size()) {
                    bad = i;
                    badWhy = "Block " + DigestHex(rest[i]->hash) + ": " + w;
                }
            }
        }
    };
    // The calling thread runs the same loop as the helper, so the stored chunks are checked on two
    // threads.
    std::thread helper(work);
    work();
    helper.join();
    if (bad.load() != rest.size()) return Damaged(badWhy);
    // The total counts the chunks verified in the body pass plus every chunk left for the threaded
    // pass.
    check.chunks = checked.size() + rest.size();
    return check;
}

} // namespace zt
