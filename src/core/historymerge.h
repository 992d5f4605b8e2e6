// SPDX-License-Identifier: GPL-3.0-or-later
// The histories of two states of a document side by side: the revision both
// hold (by the SHA-1 of its body), and one history made of both.
#pragma once

#include "core/history.h"

#include <cstdint>
#include <optional>

namespace zt {

struct CommonRevision {
    int32_t time = 0; // the revision's time in the history it is read from
    CZTDigest body{};
};

// The newest revision of `ours` whose body `theirs` holds too. When
// `preferred` is given and `theirs` holds a revision of that body, that one
// (the state the open document was read from).
std::optional<CommonRevision> FindCommonRevision(const CZTHistory& ours, const CZTHistory& theirs,
                                                 const CZTDigest* preferred = nullptr);
// The time of the revision of `history` whose body is `body`, if any.
std::optional<int32_t> RevisionWithBody(const CZTHistory& history, const CZTDigest& body);
// The body SHA-1 of the newest revision, if there is one.
std::optional<CZTDigest> NewestBody(const CZTHistory& history);

// Takes every revision and chunk of `theirs` into `ours`. A revision of the
// same time and body is there already; one whose time ours uses for another
// body moves on by a second (to the first second free in both). Hidden
// revisions stay hidden. Afterwards the next save makes a revision of its own
// after all of them, never in place of one. Returns how many revisions came in.
int UniteHistories(CZTHistory& ours, const CZTHistory& theirs);

} // namespace zt
