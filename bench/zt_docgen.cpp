// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a benchmark document: `zt_docgen OUT.ztd [PAGES]` makes the
// "gigabyte" mix at PAGES pages (100000 by default), `zt_docgen OUT.ztd
// --hundred` the 100 MB document. The same arguments give the same bytes
// (a fixed clock and fixed seeds).
#include "docgen.h"

#include "base/prompter.h"
#include "base/system.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
struct FixedClock : zt::Clock {
    int64_t Now() const override { return 1765000000; }
};
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zt_docgen OUT.ztd [PAGES | --hundred]\n");
        return 1;
    }
    const std::string out = argv[1];
    const std::string arg = argc > 2 ? argv[2] : "100000";
    FixedClock clock;
    zt::SetClock(&clock);
    zt::bench::DocLayout layout =
        arg == "--hundred" ? zt::bench::HundredMegabytes() : zt::bench::Gigabyte(std::atoi(arg.c_str()));
    zt::SilentPrompter prompter(true);
    CZTDocument doc(prompter);
    const uint64_t raw = zt::bench::Generate(doc, layout);
    if (!doc.Save(out)) {
        std::fprintf(stderr, "zt_docgen: cannot write %s\n", out.c_str());
        return 2;
    }
    std::printf("%s: %d pages, %zu files, %.1f MB of texts and files\n", out.c_str(), layout.pages,
                layout.fileSizes.size(), double(raw) / 1e6);
    return 0;
}
