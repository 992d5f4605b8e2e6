// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an export of this program back (a directory or zip archive with
// the export's list of pages, exchange/exportmanifest.h): the pages come back
// in their order with their titles, texts, times and attached files. What
// the folder or archive holds beyond the list (files the user added) is
// handed to the caller, which imports it by the usual rules.
#pragma once

#include "base/result.h"
#include "exchange/exchange.h"
#include "exchange/exportmanifest.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

class CZTDocument;
class CZTPageNode;

namespace zt {

class ImportJournal;
class Prompter;

// Where the files of an export are read from.
class ExportSource {
public:
    virtual ~ExportSource() = default;
    // The bytes of the file at `rel` (UTF-8, relative), at most `limit`.
    virtual Result<std::string> Read(const std::string& rel, uint64_t limit) = 0;
    // The file as a compressed buffer (a zip member's deflate stream unchanged).
    virtual Result<std::string> Buffer(const std::string& rel) = 0;
    // The comment of the directory `rel` (zip archives), empty elsewhere.
    virtual std::string Comment(const std::string& rel) { (void)rel; return {}; }
};

// Places the pages at the top of an import one after another: the first
// as the first child of `anchor` or right after it (at the end of the root
// without an anchor), each next one after the previous.
struct PagePlacer {
    CZTDocument* doc;
    CZTPageNode* anchor = nullptr;
    bool asChild = false;
    CZTPageNode* previous = nullptr;
    CZTPageNode* Next(const std::string& title);
    // A placer that appends to the children of `page` (the root's end without one).
    static PagePlacer Appending(CZTDocument& doc, CZTPageNode* page);
    PagePlacer(CZTDocument& d, CZTPageNode* a = nullptr, bool child = false) : doc(&d), anchor(a), asChild(child) {}
};

struct ManifestImportResult {
    std::unordered_map<std::string, CZTPageNode*> dirs; // a page's directory (relative) to the page
    std::unordered_set<std::string> used;               // every path the list names, the list itself
    CZTPageNode* lastTop = nullptr;                     // the last page made at the top
};

// Makes the pages of `manifest` with `placer` for the top ones. A page text
// or file that cannot be read is left out and named in outcome.failures; the
// import goes on. False (told) when a page cannot be made.
Result<ManifestImportResult> ImportManifest(CZTDocument& doc, const ExportManifest& manifest, ExportSource& source,
                                            PagePlacer& placer, ImportJournal& journal, ImportOutcome& outcome,
                                            ExchangeProgress* progress);

// Reads the list in the directory `dir` (UTF-8): none when there is no
// list; an error naming it when it is damaged (the caller tells it and reads
// the folder without it).
Result<std::optional<ExportManifest>> ReadManifestIn(const std::string& dir);

} // namespace zt
