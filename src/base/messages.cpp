// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/messages.h"

namespace zt {

std::string FormatText(std::string_view pattern, const std::vector<std::string>& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Arguments are used in order whatever the letter; a missing one adds nothing and extras
        // are ignored. "%s von %d" with {"3"} gives "3 von ".
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
            if (next < args.size()) out += args[next];
            ++next;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

} // namespace zt
