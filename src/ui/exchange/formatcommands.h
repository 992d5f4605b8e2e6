// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of the registered formats: each export format without a
// dialog of its own gets an entry in the document menu's "Exportieren" (the
// whole document) and in the tree's (the selected page and its subtree),
// with its menu text from the registry. For every export command the
// registry says whether a server document must fetch all its pages first.
#pragma once

#include "exchange/formats.h"
#include "ui/host/commands.h"

#include <vector>

namespace zt::ui {

// The command infos of the generic format commands (both menus).
const std::vector<CommandInfo>& FormatCommandInfos();
// The format a command exports to (the generic commands and the commands of
// the formats with dialogs of their own), or null; `pages`: the command
// works on the selected page.
const FormatEntry* FormatOfCommand(int id, bool* pages = nullptr);
// Whether the command's format needs every page of a server document.
bool CommandNeedsAllPages(int id);

} // namespace zt::ui
