// SPDX-License-Identifier: GPL-3.0-or-later
// Zim's wiki text (format "zim 0.6") to page RTF: headings "== ... ==",
// "**bold**", "//italic//", "__marked__", "~~strike~~", "''verbatim''",
// "^{sup}", "_{sub}", lists with tabs, checkboxes "[ ]" "[*]" "[x]" "[>]",
// verbatim blocks "'''", code objects "{{{code: ...}}}", tables "|a|b|",
// links "[[target|label]]", pictures "{{./file.png}}", bare web addresses,
// tags "@tag" as text. Each line is a paragraph, as Zim shows it.
#pragma once

#include "exchange/import/markdownreader.h"

#include <map>
#include <string>
#include <string_view>

namespace zt::import {

// The header lines before the text ("Content-Type: text/x-zim-wiki",
// "Creation-Date: ...") and the text after them.
std::string_view ZimHeaders(std::string_view text, std::map<std::string, std::string>& headers);

// Links and pictures are handed to `targets` with `wiki` set: a link's
// target as Zim wrote it ("Page", ":Ns:Page", "+Sub", "./file"), a picture's
// source without its "?width=..." options.
std::string ZimWikiToRtf(std::string_view text, MarkdownTargets& targets, ImportedPage& page);

} // namespace zt::import
