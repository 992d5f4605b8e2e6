// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the Zim wiki reader as a page's text: the result
// must be page RTF whose groups balance.
#include "exchange/import/zimwiki.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace {

// Links name pages and files that exist, so the link paths are exercised.
class Targets : public zt::import::MarkdownTargets {
public:
    zt::import::LinkTarget Link(std::string_view d, bool, zt::import::ImportedPage&) override {
        if (d.empty()) return {};
        return {zt::import::LinkTarget::Kind::Page, zt::import::PageLinkPlaceholder(int(d.size()))};
    }
    zt::import::PictureTarget Picture(std::string_view s, bool, zt::import::ImportedPage&) override {
        zt::import::PictureTarget t;
        if (s.size() % 2) t = {zt::import::PictureTarget::Kind::Link, {}, {zt::import::LinkTarget::Kind::File, "ztf:x"}};
        return t;
    }
};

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
    std::map<std::string, std::string> headers;
    const std::string_view body = zt::import::ZimHeaders(text, headers);
    zt::import::ImportedPage page;
    Targets targets;
    const std::string rtf = zt::import::ZimWikiToRtf(body, targets, page);
    if (!Balanced(rtf)) __builtin_trap();
    return 0;
}
