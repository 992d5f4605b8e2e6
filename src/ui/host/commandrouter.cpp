// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/host/commandrouter.h"

namespace zt::ui {

void CommandRouter::Register(Part part, CommandHandler handler) {
    // Indexed by Part; registering the same part again overwrites its handler.
    handlers_[size_t(part)] = std::move(handler);
}

void CommandRouter::AddCheck(std::function<bool(const CommandInfo&)> check) {
    checks_.push_back(std::move(check));
}

const CommandHandler* CommandRouter::HandlerOf(int id) const {
    const CommandInfo* c = FindCommand(id);
    // Commands missing from the table, and those of Part::None, have no handler.
    if (!c || c->part == Part::None) return nullptr;
    const CommandHandler& h = handlers_[size_t(c->part)];
    // A part counts as registered only when both callbacks are set; a default-built entry has
    // neither.
    return h.enabled && h.run ? &h : nullptr;
}

bool CommandRouter::IsEnabled(int id, bool* checked) const {
    if (checked) *checked = false;
    const CommandHandler* h = HandlerOf(id);
    return h && h->enabled(id, checked);
}

bool CommandRouter::Execute(int id) const {
    const CommandHandler* h = HandlerOf(id);
    if (!h) return false;
    // Checks run in the order they were added, and the first false stops the command before the
    // handler runs.
    for (const auto& check : checks_)
        if (!check(*FindCommand(id))) return false;
    h->run(id);
    return true;
}

} // namespace zt::ui
