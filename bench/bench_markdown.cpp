// SPDX-License-Identifier: GPL-3.0-or-later
// The Markdown export of the ~100 MB benchmark document against what the
// bytes need in the same run: RTF to HTML of every page plus writing the
// pages and the attached files (inflated) as plain files, synced once (the
// limit the HTML site is measured against). Both on the disk (TMPDIR) and in
// memory (/dev/shm). Times are the best of several runs: bench_markdown [RUNS].
// Prints a table.
#include "docgen.h"

#include "base/fileio.h"
#include "base/prompter.h"
#include "benchutil.h"
#include "core/document.h"
#include "exchange/markdown/markdownexport.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "text/pagertf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

using zt::bench::WritePlain;

// Files are named from one running counter, so pages and attached files share a single number
// sequence; returns the bytes of HTML and file contents written.
uint64_t HtmlAndFiles(CZTDocument& doc, const std::string& dir) {
    uint64_t written = 0;
    int n = 0;
    zt::RtfConverter converter;
    for (const auto& e : doc.Tree().BuildPageList()) {
        std::string html;
        CZTPageRecord r = doc.Archive().GetPage(e.ident);
        if (const std::string* t = r.GetText()) converter.RtfToHtml(zt::TextToPageRtf(*t, 10, false), html);
        WritePlain(dir + "/" + std::to_string(n++) + ".htm", html);
        written += html.size();
        int32_t pos = 0;
        for (std::string name = doc.Archive().FileName(e.ident, pos); pos >= 0;
             name = doc.Archive().FileName(e.ident, pos)) {
            CZTFileRecord f = doc.Archive().GetFile(e.ident, name);
            const std::string* bytes = f.GetText();
            WritePlain(dir + "/" + std::to_string(n++), bytes ? *bytes : std::string());
            written += bytes ? bytes->size() : 0;
        }
    }
    // One sync for the whole directory after every file is written.
    zt::SyncFileSystem(dir);
    return written;
}

// Adds user and system time; the microsecond parts are summed separately and then divided by 1e6,
// so a carry past one second still counts.
double ProcessorSeconds() {
    struct rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Pair {
    // Starting at 1e30 lets the first std::min take the first run's value.
    double markdown = 1e30, limit = 1e30;
    double markdownCpu = 1e30, limitCpu = 1e30; // the least processor time of the runs
    uint64_t markdownBytes = 0, limitBytes = 0;
    size_t files = 0;
};

// Adds up the sizes of the regular files anywhere below dir.
uint64_t TreeBytes(const std::string& dir) {
    uint64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

// Each run empties the directory and measures the export and then the limit back to back; wall and
// processor minimums are kept separately and may come from different runs.
Pair Measure(CZTDocument& doc, const std::string& dir, int runs) {
    Pair p;
    zt::SilentPrompter prompter(true);
    for (int i = 0; i < runs; ++i) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string written;
        // Read around the whole BestSeconds call; with RUSAGE_SELF it covers every thread of the
        // process, not just the calling one.
        double cpu = ProcessorSeconds();
        p.markdown = std::min(p.markdown, zt::bench::BestSeconds(1, [&] {
            zt::MarkdownExportOptions options;
            auto r = zt::ExportMarkdown(doc, dir, options, prompter);
            if (!r) std::fprintf(stderr, "markdown export failed: %s\n", r.error().text.c_str());
            else written = r->written, p.files = r->files;
        }));
        p.markdownCpu = std::min(p.markdownCpu, ProcessorSeconds() - cpu);
        // Sizes the tree at the path the export reports; if the export failed, written stays empty
        // and the byte count keeps its earlier value.
        if (!written.empty()) p.markdownBytes = TreeBytes(written);
        fs::remove_all(dir);
        fs::create_directories(dir);
        cpu = ProcessorSeconds();
        p.limit = std::min(p.limit, zt::bench::BestSeconds(1, [&] { p.limitBytes = HtmlAndFiles(doc, dir); }));
        p.limitCpu = std::min(p.limitCpu, ProcessorSeconds() - cpu);
    }
    fs::remove_all(dir);
    return p;
}

} // namespace

int main(int argc, char** argv) {
    // At least one run, since std::atoi gives 0 for text that is not a number.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string disk = fs::temp_directory_path() / "zt-bench-markdown";
    // Without /dev/shm the memory row measures the same disk directory again.
    const std::string memory = fs::is_directory("/dev/shm") ? "/dev/shm/zt-bench-markdown" : disk;
    double load = 0;
    ::getloadavg(&load, 1);
    zt::SilentPrompter prompter(true);
    CZTDocument big(prompter);
    big.New();
    const uint64_t raw = zt::bench::Generate(big, zt::bench::HundredMegabytes());
    // Both measurements use the same generated document, so only the target directory differs.
    const Pair onDisk = Measure(big, disk, runs);
    const Pair inMemory = Measure(big, memory, runs);
    std::printf("Document: %zu pages, %.1f MB (texts and files). Load average when the run began: %.2f. "
                "Wall times are the best of %d runs.\n\n",
                big.Tree().CountPages(), double(raw) / 1e6, load, runs);
    std::printf("| measurement | time | limit (same run) | ratio | goal |\n|---|---|---|---|---|\n");
    std::printf("| Markdown export of the 100 MB document on the disk (%zu files, %.1f MB) | %.3f s (processor %.3f s) "
                "| RTF to HTML of every page + writing pages and files, synced (%.1f MB), %.3f s (processor %.3f s) "
                "| %.2f (processor %.2f) | <= 1.5 |\n",
                onDisk.files, double(onDisk.markdownBytes) / 1e6, onDisk.markdown, onDisk.markdownCpu,
                double(onDisk.limitBytes) / 1e6, onDisk.limit, onDisk.limitCpu, onDisk.markdown / onDisk.limit,
                onDisk.markdownCpu / onDisk.limitCpu);
    std::printf("| the same in memory (/dev/shm) | %.3f s (processor %.3f s) | %.3f s (processor %.3f s) "
                "| %.2f (processor %.2f) | |\n",
                inMemory.markdown, inMemory.markdownCpu, inMemory.limit, inMemory.limitCpu,
                inMemory.markdown / inMemory.limit, inMemory.markdownCpu / inMemory.limitCpu);
    return 0;
}
