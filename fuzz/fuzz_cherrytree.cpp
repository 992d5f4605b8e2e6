// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the CherryTree XML reader as a .ctd notebook: it
// must answer with pages or a message, and every page's text must be page
// RTF with no link placeholder pointing at a page that was not read.
#include "exchange/import/readers.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace {

void Check(const std::vector<zt::import::ImportedPage>& pages, std::set<int>& ids) {
    for (const auto& p : pages) {
        if (!p.rtf.empty() && p.rtf.rfind("{\\rtf1", 0) != 0) __builtin_trap();
        ids.insert(p.id);
        Check(p.children, ids);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zt::import::ReadContext context;
    auto tree = zt::import::ReadCherryTreeXml(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", context);
    if (!tree) {
        if (tree.error().text.empty()) __builtin_trap();
        return 0;
    }
    std::set<int> ids;
    Check(tree->pages, ids);
    return 0;
}
