// SPDX-License-Identifier: GPL-3.0-or-later
// The manual's pages: reading the Markdown, the anchors of headings, the
// links, and the two jobs of zt-manual (HTML pages, the check).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ztman {

// The anchor a forge gives a heading: lower case, letters, digits, "-" and
// "_" kept, spaces become "-", everything else goes.
std::string Slug(std::string_view heading);

// Renders every page of `src` into `out`; 0 on success.
int WriteHtml(const std::string& src, const std::string& out);

// Checks links and reachability; prints each fault, 0 when there is none.
int Check(const std::string& src);

} // namespace ztman
