// SPDX-License-Identifier: GPL-3.0-or-later
// Prints, for every RTF file given (files or folders, searched through) and
// for the pages of the benchmark document, the CRC-32 and length of each
// converter output: HTML into memory (with its pictures' bytes), and plain
// text in the text, search (with its source map) and UTF-8 forms. Two
// builds' lists compare the converter's output byte for byte.
// With --no-pictures the HTML is made without picture files (the form the
// converter test compares with tests/data/rtf/converter_outputs.tsv).
//   rtf_outputs [--pages N] [--no-pictures] PATH...
#include "exchange/rtfhtml/rtfconverter.h"
#include "core/compress.h"
#include "base/prompter.h"
#include "docgen.h"

#include <algorithm>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Line(const std::string& name, const char* form, bool ok, std::string_view bytes) {
    std::printf("%s\t%s\t%d\t%zu\t%08x\n", name.c_str(), form, ok ? 1 : 0, bytes.size(),
                unsigned(zt::Crc32(bytes)));
}

bool gPictures = true;

// The HTML and, with pictures, the pictures' names and bytes after it.
void ConvertHtml(zt::RtfConverter& c, const std::string& name, const std::string& rtf, const fs::path& scratch) {
    std::string out;
    if (!gPictures) {
        const bool ok = c.RtfToHtml(rtf, out);
        Line(name, "html", ok, out);
        return;
    }
    // Pictures go beside a base in a fresh folder.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const bool ok = c.RtfToHtml(rtf, out, (scratch / "page").string());
    std::string pictures;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(scratch)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) pictures += f.filename().string() + ":" + ReadAll(f);
    Line(name, "html", ok, out + "\n--pictures--\n" + pictures);
}

void Convert(const std::string& name, const std::string& rtf, const fs::path& scratch) {
    zt::RtfConverter c;
    ConvertHtml(c, name, rtf, scratch);
    std::string out;
    bool ok;
    const struct {
        zt::RtfTextMode mode;
        const char* form;
    } kForms[] = {{zt::RtfTextMode::Text, "text"}, {zt::RtfTextMode::Search, "search"},
                  {zt::RtfTextMode::Utf8, "utf8"}};
    for (const auto& f : kForms) {
        ok = c.RtfToText(rtf, f.mode, out);
        Line(name, f.form, ok, out);
    }
    std::vector<zt::RtfTextSpan> spans;
    ok = c.RtfToText(rtf, zt::RtfTextMode::Search, out, spans);
    std::string map;
    for (const auto& s : spans) {
        map.append(reinterpret_cast<const char*>(&s.begin), 4);
        map.append(reinterpret_cast<const char*>(&s.end), 4);
        map.push_back(s.ansi ? 1 : 0);
    }
    Line(name, "spans", ok, out + map);
}

} // namespace

int main(int argc, char** argv) {
    int pages = 0;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) pages = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--no-pictures") == 0) gPictures = false;
        else inputs.emplace_back(argv[i]);
    }
    const fs::path scratch = fs::temp_directory_path() / ("rtf_outputs-" + std::to_string(::getpid()));
    std::vector<fs::path> files;
    for (const auto& in : inputs) {
        if (fs::is_directory(in)) {
            for (const auto& e : fs::recursive_directory_iterator(in))
                if (e.is_regular_file()) files.push_back(e.path());
        } else {
            files.push_back(in);
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::string bytes = ReadAll(f);
        if (bytes.rfind("{\\rtf", 0) != 0) continue;
        Convert(f.string(), bytes, scratch);
    }
    if (pages > 0) {
        zt::SilentPrompter prompter;
        CZTDocument doc(prompter);
        doc.New();
        zt::bench::DocLayout layout = zt::bench::HundredMegabytes();
        layout.pages = pages;
        layout.fileSizes.clear();
        zt::bench::Generate(doc, layout);
        int n = 0;
        CZTPageWalker walker(doc.Tree());
        CZTWalkStep step;
        while (walker.NextInWalk(step)) {
            const CZTPageNode* node = step.node;
            CZTPageRecord r = doc.Archive().GetPage(node->Ident());
            const std::string* text = r.GetText();
            if (text) Convert("page-" + std::to_string(++n), *text, scratch);
        }
    }
    fs::remove_all(scratch);
    return 0;
}
