// SPDX-License-Identifier: GPL-3.0-or-later
#include "historymerge.h"

#include <algorithm>
#include <unordered_set>

namespace zt {

// Walks the time map from the greatest time down, so when several revisions share the body, the
// time of the newest of them is returned.
std::optional<int32_t> RevisionWithBody(const CZTHistory& history, const CZTDigest& body) {
    const auto& revisions = history.Revisions();
    for (auto it = revisions.rbegin(); it != revisions.rend(); ++it)
        if (it->second.body == body) return it->first;
    return std::nullopt;
}

// The map is ordered by time, so rbegin is the revision with the greatest time.
std::optional<CZTDigest> NewestBody(const CZTHistory& history) {
    if (history.Revisions().empty()) return std::nullopt;
    return history.Revisions().rbegin()->second.body;
}

std::optional<CommonRevision> FindCommonRevision(const CZTHistory& ours, const CZTHistory& theirs,
                                                 const CZTDigest* preferred) {
    // The preferred body wins over any newer shared body, but only when theirs holds a revision of
    // it; otherwise the search falls back to the newest body both share.
    if (preferred)
        if (auto t = RevisionWithBody(theirs, *preferred)) return CommonRevision{*t, *preferred};
    // A set of their bodies lets each of our revisions be tested once, instead of scanning theirs
    // for each.
    std::unordered_set<CZTDigest, CZTDigestHash> theirBodies;
    for (const auto& [time, revision] : theirs.Revisions()) theirBodies.insert(revision.body);
    const auto& revisions = ours.Revisions();
    // Newest first, so the first match is the newest revision of ours whose body theirs also has;
    // the time returned is the one in theirs.
    for (auto it = revisions.rbegin(); it != revisions.rend(); ++it)
        if (theirBodies.count(it->second.body)) {
            // Read from theirs: the other history has it whole for sure.
            if (auto t = RevisionWithBody(theirs, it->second.body)) return CommonRevision{*t, it->second.body};
        }
    return std::nullopt;
}

int UniteHistories(CZTHistory& ours, const CZTHistory& theirs) {
    // Chunks go in first; AddChunk keeps a chunk already stored, so chunks both share are held
    // once.
    for (const auto& chunk : theirs.Chunks()) ours.AddChunk(chunk);
    int added = 0;
    // Theirs keep their order: a revision moved on by a taken second pushes
    // the ones after it along when they would land on or before it.
    bool placedAny = false;
    int32_t lastPlaced = 0;
    for (const auto& [time, revision] : theirs.Revisions()) {
        int32_t at = time;
        // Keeps their order: if theirs has 100 and 101 and ours holds 100 with another body, 100
        // lands on 101 and the next is pushed to 102. The INT32_MAX test keeps the +1 from
        // overflowing.
        if (placedAny && at <= lastPlaced && lastPlaced < INT32_MAX) at = lastPlaced + 1;
        bool present = false;
        // Steps over seconds ours uses for other bodies; stops on a free second, or on a revision
        // with the same body, which counts as already there.
        while (ours.HasRevision(at)) {
            if (ours.Revisions().at(at).body == revision.body) {
                present = true;
                break;
            }
            // No second follows INT32_MAX; the loop leaves with `at` still taken, and the test
            // below skips the revision.
            if (at == INT32_MAX) break;
            ++at;
        }
        placedAny = true;
        lastPlaced = at;
        if (present || ours.HasRevision(at)) continue;
        ours.PutRevision(at, revision);
        ++added;
    }
    // keepThrough becomes at least the newest time now in ours, so the next save makes a revision
    // after every one taken in.
    int32_t newest = 0;
    if (ours.NewestTime(newest)) ours.keepThrough = std::max(ours.keepThrough, newest);
    return added;
}

} // namespace zt
