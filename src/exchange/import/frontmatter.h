// SPDX-License-Identifier: GPL-3.0-or-later
// The YAML front matter that Markdown tools put before the text ("---" lines
// around "key: value" pairs): title, dates, authors and tags. Only the flat
// part of YAML that these blocks use is read (scalars, quoted scalars, flow
// lists "[a, b]" and block lists "- a"); anything else is skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt::import {

struct FrontMatter {
    bool present = false;
    std::string title;
    int64_t created = 0, updated = 0; // seconds since 1970, 0: not given
    std::string author;
    std::vector<std::string> tags;
    int order = 0; // the page's place among its siblings (1, 2, ...), 0: not given
};

// Splits `text` into its front matter and the Markdown after it; without a
// front matter the text is returned whole.
std::string_view ReadFrontMatter(std::string_view text, FrontMatter& out);

// "2023-11-14", "2023-11-14T22:13", "2023-11-14 22:13:05", with seconds'
// fractions and "Z" or "+01:00"; without a zone the local time. 0 when the
// text is no such date; a number alone counts as seconds (or milliseconds
// when it is that large).
int64_t ParseDateTime(std::string_view text);

} // namespace zt::import
