// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/exchange/formatcommands.h"

#include <deque>
#include <string>

namespace zt::ui {

const std::vector<CommandInfo>& FormatCommandInfos() {
    // A deque keeps earlier elements in place when emplace_back adds more, so the c_str pointers
    // stored in the table stay valid.
    static std::deque<std::string> texts; // the table's texts live as long as the program
    static const std::vector<CommandInfo> infos = [] {
        std::vector<CommandInfo> out;
        const auto formats = FormatsWithoutDialog(FormatDirection::Export);
        // Command IDs stop before the page range, so if ID_FORMAT_EXPORT+i would reach
        // ID_FORMAT_EXPORT_PAGES, the remaining formats get no commands.
        for (size_t i = 0; i < formats.size() && ID_FORMAT_EXPORT + int(i) < ID_FORMAT_EXPORT_PAGES; ++i) {
            const FormatEntry& f = *formats[i];
            const std::string& menu = texts.emplace_back(f.menuText.empty() ? "als " + f.name + "..." : f.menuText);
            const std::string& whole =
                texts.emplace_back("Aktuelles Dokument als " + f.name + " exportieren.\n" + f.name + " exportieren");
            const std::string& pages =
                texts.emplace_back("Aktuelle Seite(n) als " + f.name + " exportieren.\n" + f.name + " exportieren");
            const unsigned facts = f.needsAllPages ? kNeedsAllPages : 0u;
            // Each format gets a pair of commands at the same offset i: one for the whole document
            // and one for the selected pages, sharing the menu text and the needsAllPages flag.
            out.push_back({ID_FORMAT_EXPORT + int(i), menu.c_str(), whole.c_str(), "", "", Part::Exchange, facts});
            out.push_back({ID_FORMAT_EXPORT_PAGES + int(i), menu.c_str(), pages.c_str(), "", "", Part::Exchange, facts});
        }
        return out;
    }();
    return infos;
}

const FormatEntry* FormatOfCommand(int id, bool* pages) {
    const char* own = nullptr;
    bool onPages = false;
    switch (id) {
    case ID_EXPORT_TEXT: own = "text"; break;
    case ID_EXPORT_TEXT_PAGES: own = "text", onPages = true; break;
    case ID_EXPORT_DIRECTORY: own = "dir"; break;
    case ID_EXPORT_DIRECTORY_PAGES: own = "dir", onPages = true; break;
    case ID_EXPORT_SPECIAL_DIRECTORY: own = "zt-dir"; break;
    case ID_EXPORT_HTML: own = "html"; break;
    default: break;
    }
    // `*pages` is written before any lookup, so an unknown ID leaves it false.
    if (pages) *pages = onPages;
    if (own) return FormatRegistry::Global().Find(FormatDirection::Export, own);
    if (id < ID_FORMAT_EXPORT || id >= ID_FORMAT_EXPORT_END) return nullptr;
    // IDs from ID_FORMAT_EXPORT_PAGES on are the page variants; for example,
    // ID_FORMAT_EXPORT_PAGES+2 gives index 2 with pages true.
    const bool tree = id >= ID_FORMAT_EXPORT_PAGES;
    const size_t index = size_t(id - (tree ? ID_FORMAT_EXPORT_PAGES : ID_FORMAT_EXPORT));
    const auto formats = FormatsWithoutDialog(FormatDirection::Export);
    // The list is rebuilt on each call, and an index past its end gives nullptr without marking
    // pages.
    if (index >= formats.size()) return nullptr;
    if (pages) *pages = tree;
    return formats[index];
}

bool CommandNeedsAllPages(int id) {
    // An unknown ID gives no format and therefore false.
    const FormatEntry* f = FormatOfCommand(id);
    return f && f->needsAllPages;
}

} // namespace zt::ui
