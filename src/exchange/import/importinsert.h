// SPDX-License-Identifier: GPL-3.0-or-later
// Puts what a reader read into the document: the pages (with their texts,
// times, authors and attached files) below a page or at the root, page links
// between them made "zt:" links, pictures given their twins as the text view
// stores them. Either everything goes in or the document stays as it was
// (the directory import's journal takes a failed or cancelled import back).
#pragma once

#include "base/result.h"
#include "exchange/import/importmodel.h"

#include <string>
#include <utility>
#include <vector>

class CZTDocument;
class CZTPageNode;

namespace zt {
class ExchangeProgress;
class Prompter;
} // namespace zt

namespace zt::import {

// What an import did and what it could not carry over.
struct ImportReport {
    size_t pages = 0, files = 0, pictures = 0;
    CZTPageNode* first = nullptr; // the first page made
    std::vector<std::string> general;
    std::vector<std::pair<std::string, std::vector<std::string>>> pageNotes; // page path (UTF-8), notes
    bool Lossless() const { return general.empty() && pageNotes.empty(); }
    // The report as the user reads it (German, UTF-8).
    std::string Text() const;
};

struct InsertOptions {
    CZTPageNode* parent = nullptr;        // the new pages go last below it; null: last at the root
    ExchangeProgress* progress = nullptr; // told (done, total) per page
};

Result<ImportReport> InsertImportedTree(CZTDocument& doc, ImportedTree tree, const InsertOptions& options);

} // namespace zt::import
