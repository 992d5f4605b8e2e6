// SPDX-License-Identifier: GPL-3.0-or-later
// Moving in from other note programs: a Markdown file or folder (an Obsidian
// vault, any tool's Markdown export, our own), a CherryTree notebook, a
// Joplin export or a Zim notebook read into the open document, below a page
// or as a new document. Reading comes first and changes nothing; the pages
// then go in whole or not at all, and a report says what could not be
// carried over, page by page.
#pragma once

#include "base/result.h"
#include "exchange/import/importinsert.h"

#include <string>
#include <string_view>
#include <vector>

class CZTDocument;
class CZTPageNode;

namespace zt {
class ExchangeProgress;
class Prompter;
} // namespace zt

namespace zt::import {

enum class ForeignFormat { Markdown, CherryTree, Joplin, Zim };

// "markdown", "cherrytree", "joplin", "zim" (case ignored).
bool ForeignFormatFromName(std::string_view name, ForeignFormat& format);
const char* ForeignFormatKey(ForeignFormat format);
// The name shown in the dialog ("CherryTree (.ctd, .ctb, .ctz, .ctx)").
const char* ForeignFormatLabel(ForeignFormat format);
// Whether the source is a folder (Markdown may be either; Joplin a JEX file
// or a folder).
bool ForeignFormatTakesFolder(ForeignFormat format);
bool ForeignFormatTakesFile(ForeignFormat format);
std::vector<ForeignFormat> ForeignFormats();

struct ForeignImportOptions {
    CZTPageNode* parent = nullptr;        // below this page; null: at the root
    bool newDocument = false;             // the document becomes new, titled after the source
    ExchangeProgress* progress = nullptr; // reading and inserting; false stops
};

// Reads `source` and puts it into the document. Into an open document the
// source's pages go under one new page named after the source (a single
// Markdown file: its page alone). Errors are German messages; a cancelled
// import gives the error IsCancelled() knows.
Result<ImportReport> ImportFromProgram(CZTDocument& doc, ForeignFormat format, const std::string& source,
                                       const ForeignImportOptions& options, Prompter& prompter);

} // namespace zt::import
