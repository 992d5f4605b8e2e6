// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the Markdown reader (front matter, cmark-gfm and
// the walk into page RTF): the result must be page RTF whose groups balance.
#include "exchange/import/frontmatter.h"
#include "exchange/import/markdownreader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool Balanced(const std::string& rtf) {
    long depth = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            ++i;
            continue;
        }
        if (rtf[i] == '{') ++depth;
        if (rtf[i] == '}' && --depth < 0) return false;
    }
    return depth == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zt::import::FrontMatter fm;
    const std::string_view body = zt::import::ReadFrontMatter(text, fm);
    zt::import::ImportedPage page;
    zt::import::WebOnlyTargets targets;
    const std::string rtf = zt::import::MarkdownToRtf(body, targets, page);
    if (rtf.rfind("{\\rtf1", 0) != 0 || !Balanced(rtf)) __builtin_trap();
    return 0;
}
