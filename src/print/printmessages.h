// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of printing.
// Each entry is UTF-8; "%s" and "%d" are filled in with zt::FormatMessage.
#pragma once

#include "base/messages.h"

namespace zt {

enum class PrintMsg {
    // printing
    CommandFailed,
    PrintSheetNumber,        // "%d": the sheet number
    PrintMarginsNoRoom,
    PrintNothingToPrint,
    Count_
};

const char* MessageText(PrintMsg id);
constexpr MsgDomain MessageDomain(PrintMsg) { return MsgDomain::Print; }

} // namespace zt
