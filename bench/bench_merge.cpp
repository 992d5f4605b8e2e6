// SPDX-License-Identifier: GPL-3.0-or-later
// Documents changed by two programs: the check a save makes before it writes
// (is the file still what was read?) and the merge of two ~100 MB documents
// that went separate ways in ten pages, set against opening both in the same
// run. Prints a Markdown table.
#include "docgen.h"

#include "base/prompter.h"
#include "core/doclock.h"
#include "core/fileidentity.h"
#include "core/pagepaths.h"
#include "core/savemerge.h"
#include "benchutil.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a;
    f >> a;
    return a.empty() ? "?" : a;
}

// Changes the text of `count` pages, starting at page `first`, every `step` pages.
void EditPages(CZTDocument& doc, int first, int count, int step, const std::string& tag) {
    const CZTPageList pages = doc.Tree().BuildPageList();
    for (int i = 0; i < count; ++i) {
        CZTPageNode* node = doc.Tree().FindPage(pages[size_t(first + i * step) % pages.size()].ident);
        std::string text = doc.PageText(node);
        text.insert(text.size() / 2, "{\\b " + tag + " " + std::to_string(i) + "}");
        doc.SetPageText(node, text);
    }
}

} // namespace

int main() {
    zt::SilentPrompter prompter;
    const fs::path dir = fs::temp_directory_path() / ("zt-bench-merge-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string base = (dir / "base.ztd").string(), a = (dir / "a.ztd").string(),
                      b = (dir / "b.ztd").string(), out = (dir / "out.ztd").string();
    uint64_t bytes = 0;
    {
        CZTDocument doc(prompter);
        bytes = zt::bench::Generate(doc, zt::bench::HundredMegabytes());
        doc.Save(base);
    }
    // Two copies that went separate ways: five pages changed in each.
    for (auto [path, first, tag] : {std::tuple{a, 10, "A"}, std::tuple{b, 500, "B"}}) {
        fs::copy_file(base, path, fs::copy_options::overwrite_existing);
        CZTDocument doc(prompter);
        doc.Open(path);
        EditPages(doc, first, 5, 97, tag);
        doc.Save();
    }

    // The check before a save: the file's identity and its lock.
    const int checks = 2000;
    auto t0 = std::chrono::steady_clock::now();
    int same = 0;
    const zt::FileIdentity read = zt::FileIdentity::Of(a);
    for (int i = 0; i < checks; ++i) {
        zt::CDocumentLock lock;
        if (!lock.Acquire(a, 1000)) return 1;
        same += zt::FileIdentity::Of(a) == read ? 1 : 0;
    }
    const double check = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / checks;

    const double openBoth = zt::bench::BestSeconds(3, [&] {
        CZTDocument da(prompter), db(prompter);
        da.Open(a);
        db.Open(b);
    });
    int conflicts = -1;
    size_t items = 0;
    double mergeOnly = 1e30;
    const double whole = zt::bench::BestSeconds(3, [&] {
        CZTDocument doc(prompter);
        doc.Open(a);
        auto m0 = std::chrono::steady_clock::now();
        auto merged = zt::MergeFileInto(doc, b, zt::MergeBase::Common, false);
        mergeOnly = std::min(mergeOnly, std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count());
        if (merged) {
            conflicts = int(merged->report.conflicts.size());
            items = merged->report.items.size();
        }
        doc.Save(out);
    });

    std::printf("Load average when the run began: %s (%u cores).\n\n", LoadAverage().c_str(),
                std::thread::hardware_concurrency());
    std::printf("| figure | value | against | ratio | goal |\n|---|---|---|---|---|\n");
    std::printf("| documents: two copies of %.1f MB (uncompressed) that differ in 10 pages | | | | |\n", bytes / 1e6);
    std::printf("| check before a save, file unchanged (lock + identity; %d of %d alike) | %.3f ms | 1 ms | %.3f | <= 1 |\n",
                same, checks, check * 1e3, check * 1e3);
    std::printf("| opening both documents | %.3f s | | | |\n", openBoth);
    std::printf("| merge (open, read the other, merge, save: ztd merge A B -o OUT) | %.3f s | opening both %.3f s | "
                "%.2f | <= 1.5 |\n",
                whole, openBoth, whole / openBoth);
    std::printf("| of it the merge itself (the other read, base, pages compared) | %.3f s | | | |\n", mergeOnly);
    std::printf("| pages taken over, conflicts | %zu, %d | | | |\n", items, conflicts);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
