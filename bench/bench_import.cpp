// SPDX-License-Identifier: GPL-3.0-or-later
// Importing a CherryTree notebook of 5,000 pages and 9.6 MB of text, made
// with a fixed seed: reading it into pages, and the whole import into a new
// document. The limit measured in the same run is reading the file and
// parsing its XML alone, which every import of it has to do.
#include "base/fileio.h"
#include "base/prompter.h"
#include "base/xml.h"
#include "benchutil.h"
#include "core/document.h"
#include "exchange/import/importers.h"
#include "exchange/import/readers.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace {

// These give 100 * (49 + 1) = 5,000 nodes, the count that main's exit status checks for.
constexpr int kTop = 100, kChildren = 49; // 100 + 100 * 49 = 5,000 pages
constexpr size_t kTextBytes = 9400000; // gives 9.6 MB of text with the words used

// Includes multi-byte UTF-8 words and words with '<' and '&', so Escaped has characters to rewrite
// and the character count differs from the byte count.
const char* kWords[] = {"Notiz", "Seite", "und", "der", "die", "das", "Größe", "München", "für", "Bäume", "Zettel",
                        "Projekt", "Termin", "morgen", "heute", "wichtig", "Besprechung", "Kunde", "Angebot",
                        "Rechnung", "€", "Straße", "Öffnungszeiten", "Liste", "Text", "ein", "eine", "mit", "ohne",
                        "nach", "vor", "Maßnahme", "Ende", "a < b", "x & y"};

// Appends to out; it rewrites only '<', '>' and '&', since quotes never appear inside element
// text.
void Escaped(std::string& out, std::string_view s) {
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
}

// One node's runs: about `bytes` of text with bold, italic, colour, links,
// headings and now and then a table or a code box.
std::string NodeContent(std::mt19937& rng, size_t bytes, int id, size_t& text) {
    std::string out, plain;
    size_t made = 0, chars = 0;
    std::string table, code;
    // The loop stops only after made reaches bytes, so a node can overshoot its target by up to
    // one run.
    while (made < bytes) {
        std::string run;
        // A single draw sets both the run length (6 to 15 words through r % 10) and the attributes
        // through (r >> 8) % 12; each word takes a draw of its own.
        const unsigned r = rng();
        for (int w = 0; w < 6 + int(r % 10); ++w) {
            run += kWords[rng() % (sizeof kWords / sizeof *kWords)];
            // About one separator in 12 is a line break.
            run += rng() % 12 == 0 ? "\n" : " ";
        }
        made += run.size();
        // Counts characters rather than bytes by skipping UTF-8 continuation bytes: "Größe" is 7
        // bytes but adds 5.
        for (unsigned char c : run) chars += (c & 0xC0) != 0x80;
        std::string attrs;
        // Cases 0 to 6 add attributes, and values 7 to 11 leave the run plain, so about 5 runs in
        // 12 carry no formatting.
        switch ((r >> 8) % 12) {
        case 0: attrs = " weight=\"heavy\""; break;
        case 1: attrs = " style=\"italic\""; break;
        case 2: attrs = " foreground=\"#c00000\""; break;
        case 3: attrs = " link=\"webs https://example.org/" + std::to_string(r % 1000) + "\""; break;
        // The target is an id from 1 to 5000, so it always names a node of this notebook.
        case 4: attrs = " link=\"node " + std::to_string(1 + r % 5000) + "\""; break;
        case 5: attrs = " scale=\"h2\""; break;
        case 6: attrs = " background=\"#ffff00\" underline=\"single\""; break;
        default: break;
        }
        out += "<rich_text" + attrs + ">";
        Escaped(out, run);
        out += "</rich_text>";
    }
    // Every 7th node gets a table anchored halfway through its characters, and every 11th a code
    // box at its end; a node such as 77 gets both.
    if (id % 7 == 0)
        out += "<table char_offset=\"" + std::to_string(chars / 2) +
               "\" justification=\"left\" col_min=\"40\" col_max=\"400\"><row><cell>1</cell><cell>Apfel</cell></row>"
               "<row><cell>2</cell><cell>Birne</cell></row><row><cell>Nr</cell><cell>Obst</cell></row></table>";
    if (id % 11 == 0)
        out += "<codebox char_offset=\"" + std::to_string(chars) +
               "\" justification=\"left\" frame_width=\"500\" frame_height=\"100\" width_in_pixels=\"1\" "
               "syntax_highlighting=\"python3\">def f(x):\n    return x &lt; 3\n</codebox>";
    // Adds the run bytes before escaping, so the reported text size leaves out markup and the
    // longer escaped forms.
    text += made;
    return out;
}

std::string MakeNotebook(size_t& text) {
    // The fixed seed yields the same notebook on every run.
    std::mt19937 rng(20261213);
    // 9,400,000 / 5,000 = 1,880 bytes of text aimed at per node.
    const size_t perNode = kTextBytes / (kTop * (kChildren + 1));
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cherrytree>\n  <bookmarks list=\"\"/>\n";
    int id = 1;
    for (int t = 0; t < kTop; ++t) {
        const int top = id++;
        // Each chapter node stays open while its 49 children are written inside it, and it is
        // closed after them.
        xml += "  <node name=\"Kapitel " + std::to_string(t + 1) + "\" unique_id=\"" + std::to_string(top) +
               "\" prog_lang=\"custom-colors\" tags=\"\" readonly=\"0\" ts_creation=\"1700000000\" "
               "ts_lastsave=\"1700003600\">\n";
        xml += NodeContent(rng, perNode, top, text);
        for (int c = 0; c < kChildren; ++c) {
            const int child = id++;
            xml += "\n    <node name=\"Abschnitt " + std::to_string(t + 1) + "." + std::to_string(c + 1) +
                   "\" unique_id=\"" + std::to_string(child) +
                   "\" prog_lang=\"custom-colors\" tags=\"\" readonly=\"0\" ts_creation=\"1700000000\" "
                   "ts_lastsave=\"1700003600\">";
            xml += NodeContent(rng, perNode, child, text);
            xml += "</node>";
        }
        xml += "\n  </node>\n";
    }
    xml += "</cherrytree>\n";
    return xml;
}

} // namespace

int main() {
    size_t text = 0;
    const std::string notebook = MakeNotebook(text);
    const std::string path = (std::filesystem::temp_directory_path() / "bench_import.ctd").string();
    zt::bench::WritePlain(path, notebook);

    // The limit: the file read and its XML parsed.
    size_t nodes = 0;
    const double tParse = zt::bench::BestSeconds(5, [&] {
        std::string bytes;
        zt::ReadWholeFile(path, bytes);
        zt::xml::Limits limits;
        // Sets the node limit to 2^24 (16,777,216).
        limits.maxNodes = size_t(1) << 24;
        nodes = zt::xml::Parse(bytes, limits).NodeCount();
    });
    size_t pages = 0;
    // Times reading into pages only, without putting them into a document.
    const double tRead = zt::bench::BestSeconds(5, [&] {
        zt::import::ReadContext context;
        auto tree = zt::import::ReadCherryTree(path, context);
        pages = tree ? tree->PageCount() : 0;
    });
    // InsertImportedTree takes the tree by move, so each of the five runs reads a fresh tree and
    // makes a new document outside the timed part, and the least time is kept.
    double tInsert = 1e30;
    for (int run = 0; run < 5; ++run) {
        zt::import::ReadContext context;
        auto tree = zt::import::ReadCherryTree(path, context);
        zt::SilentPrompter prompter;
        CZTDocument doc(prompter);
        doc.New();
        tInsert = std::min(tInsert, zt::bench::BestSeconds(1, [&] {
            auto report = zt::import::InsertImportedTree(doc, std::move(*tree), {});
        }));
    }
    size_t imported = 0;
    // The full path through ImportFromProgram: reading, inserting and the new document together.
    const double tImport = zt::bench::BestSeconds(5, [&] {
        zt::SilentPrompter prompter;
        CZTDocument doc(prompter);
        zt::import::ForeignImportOptions options;
        options.newDocument = true;
        auto report = zt::import::ImportFromProgram(doc, zt::import::ForeignFormat::CherryTree, path, options, prompter);
        imported = report ? report->pages : 0;
    });
    std::filesystem::remove(path);

    std::printf("Notebook: %zu pages, %.1f MB of text, %.1f MB of XML (%zu XML nodes).\n\n", imported,
                double(text) / 1e6, double(notebook.size()) / 1e6, nodes);
    std::printf("| operation | time | limit in the same run | ratio | goal |\n|---|---|---|---|---|\n");
    std::printf("| reading the notebook into pages (RTF made) | %.3f s | reading the file and parsing its XML %.3f s | %.2f | |\n",
                tRead, tParse, tRead / tParse);
    std::printf("| putting the pages into a document (links, packing) | %.3f s | reading the file and parsing its XML %.3f s | %.2f | |\n",
                tInsert, tParse, tInsert / tParse);
    std::printf("| CherryTree import into a new document | %.3f s | reading the file and parsing its XML %.3f s | %.2f | <= 1.0 s |\n",
                tImport, tParse, tImport / tParse);
    // Exits with 1 unless both the reading and the whole import produced 5,000 pages.
    return pages == 5000 && imported == 5000 ? 0 : 1;
}
