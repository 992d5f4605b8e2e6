// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of search and replace over the pages.
// Each entry is UTF-8; "%s" and "%d" are filled in with zt::FormatMessage.
#pragma once

#include "base/messages.h"

namespace zt {

enum class SearchMsg {
    // search and replace
    SearchPageChanged,       // the re-search question after a page with removed rows changed
    SearchCounters,          // printf form: pages, titles, texts, files, rows
    HitDeleted,              // replacement cell of a deleted hit
    Count_
};

const char* MessageText(SearchMsg id);
constexpr MsgDomain MessageDomain(SearchMsg) { return MsgDomain::Search; }

} // namespace zt
