// SPDX-License-Identifier: GPL-3.0-or-later
// Dates and times as the German user interface writes them. Every German
// date of a message, a title or a listing goes through here, so that the
// program, ztd and the merge of documents write them alike.
#pragma once

#include <cstdint>
#include <string>

namespace zt {

// "13.12.2026 12:54" in local time.
std::string GermanDateTime(int64_t seconds);
// "13.12.2026 12:54:07" in local time.
std::string GermanDateTimeSeconds(int64_t seconds);

} // namespace zt
