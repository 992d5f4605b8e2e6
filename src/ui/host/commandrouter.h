// SPDX-License-Identifier: GPL-3.0-or-later
// Where a command goes: each part of the program registers one handler for
// the commands the command table gives it, and the window asks the table's
// part for a command's state and runs it there. Conditions that hold for
// every command of a kind (a server document fetches every page before a
// command that reads them all) are registered once, as checks.
#pragma once

#include "ui/host/commands.h"

#include <array>
#include <functional>
#include <vector>

namespace zt::ui {

struct CommandHandler {
    // Whether the command is enabled; `checked` (may be null) gets its check
    // mark.
    std::function<bool(int id, bool* checked)> enabled;
    std::function<void(int id)> run;
};

class CommandRouter {
  public:
    // `part` handles the commands of the table that name it (a later
    // registration replaces an earlier one).
    void Register(Part part, CommandHandler handler);
    // Runs before every command; a false answer stops the command.
    void AddCheck(std::function<bool(const CommandInfo& command)> check);

    // Whether a handler takes the command.
    bool Handles(int id) const { return HandlerOf(id) != nullptr; }
    // False for commands of no table entry or of a part nobody registered.
    bool IsEnabled(int id, bool* checked = nullptr) const;
    // Runs the checks, then the part's handler; false when nothing ran.
    bool Execute(int id) const;

  private:
    const CommandHandler* HandlerOf(int id) const;
    std::array<CommandHandler, size_t(Part::Count)> handlers_;
    std::vector<std::function<bool(const CommandInfo&)>> checks_;
};

} // namespace zt::ui
