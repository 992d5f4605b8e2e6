// SPDX-License-Identifier: GPL-3.0-or-later
// Page texts may nest groups deeper than the RTF reader follows (the text
// view accepts them). Before such a text is converted its groups below a
// depth are dissolved: their braces go, their text and control words stay,
// so the conversion reads all of the text, losing only the formatting that
// those groups would have ended.
#pragma once

#include <string>
#include <string_view>

namespace zt::rtfhtml {

// Whether `rtf` opens groups deeper than `maxDepth` (escapes and \binN data
// skipped). Cheap for texts with fewer braces than that.
bool NestsDeeperThan(std::string_view rtf, int maxDepth);

// `rtf` with the braces of every group deeper than `keepDepth` removed.
std::string FlattenDeepGroups(std::string_view rtf, int keepDepth);

} // namespace zt::rtfhtml
