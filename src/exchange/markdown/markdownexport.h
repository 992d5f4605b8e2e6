// SPDX-License-Identifier: GPL-3.0-or-later
// The Markdown export: a page, a subtree or the document as a folder of
// Markdown files (CommonMark with GitHub's tables, strikethrough and task
// lists). A page is "Titel.md"; a page with children has a folder "Titel"
// beside it for them, and its pictures and attached files go into
// "Titel.assets" ("bild-1.png", ...). Titles become names by the rules of the
// directory export (numbered " (#N)" where a name of the folder matches
// without regard to case). Page links ("zt:", "ztf:") become relative links
// to the other files; links to pages outside the export stay text. With
// front matter every file starts with YAML holding the page's title, times
// and authors.
//
// The export writes into a new folder below the target: named after the
// document file for a document export, after the page otherwise.
#pragma once

#include "exchange/formats.h"
#include "exchange/rtfhtml/rtfconverter.h"

#include <string>

namespace zt {

struct MarkdownExportOptions {
    ExportWhat what = ExportWhat::Document;
    const CZTPageNode* page = nullptr;
    bool frontMatter = false;
    ExchangeProgress* progress = nullptr;
};

// Writes the export below `target` (UTF-8). The report names the folder and
// says what could not be carried over (colours, merged cells, pictures that
// could not be drawn, texts that could not be read).
Result<FormatReport> ExportMarkdown(CZTDocument& doc, const std::string& target, const MarkdownExportOptions& options,
                                    Prompter& prompter);

// A page's text as Markdown for the clipboard ("Als Markdown kopieren"):
// links stay as they are written, pictures are left out.
bool RtfToMarkdownText(std::string_view rtf, std::string& markdown, RtfMarkdownReport* report = nullptr);

} // namespace zt
