// SPDX-License-Identifier: GPL-3.0-or-later
// Checks a document's version history beyond what reading it checked (the
// container's grammar and its Adler-32): every stored chunk against its
// SHA-1, every revision's chunk list against the store, and the newest
// revision's body against its SHA-1.
#pragma once

#include "base/result.h"
#include "core/history.h"

#include <cstdint>

namespace zt {

struct HistoryCheck {
    uint64_t chunks = 0;    // stored chunks checked
    uint64_t bodyBytes = 0; // bytes of the newest body
};

// Inflates every stored chunk once (the newest body's on two threads).
Result<HistoryCheck> VerifyHistory(const CZTHistory& history);

} // namespace zt
