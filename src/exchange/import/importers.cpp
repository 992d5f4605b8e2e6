// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/import/importers.h"

#include "base/cp1252.h"
#include "core/document.h"
#include "exchange/import/importmessages.h"
#include "exchange/import/readers.h"

namespace zt::import {

namespace {

// One row per format: the key that names it, the label shown in the dialog, and whether it can be
// read from a folder or from a file.
struct FormatRow {
    ForeignFormat format;
    const char* key;
    const char* label;
    bool folder, file;
};

constexpr FormatRow kFormats[] = {
    {ForeignFormat::Markdown, "markdown", "Markdown (Datei oder Ordner, auch Obsidian)", true, true},
    {ForeignFormat::CherryTree, "cherrytree", "CherryTree (.ctd, .ctb, .ctz, .ctx)", false, true},
    {ForeignFormat::Joplin, "joplin", "Joplin (JEX-Archiv oder RAW-Ordner)", true, true},
    {ForeignFormat::Zim, "zim", "Zim (Notizbuch-Ordner)", true, false},
};

const FormatRow& Row(ForeignFormat f) {
    for (const FormatRow& r : kFormats)
        if (r.format == f) return r;
    // A value that matches no row falls back to the first row, Markdown.
    return kFormats[0];
}

} // namespace

// The name is lowered (ASCII only) and compared with each key. format is left as it was when
// nothing matches.
bool ForeignFormatFromName(std::string_view name, ForeignFormat& format) {
    std::string n(name);
    for (char& c : n)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    for (const FormatRow& r : kFormats)
        if (n == r.key) {
            format = r.format;
            return true;
        }
    return false;
}

const char* ForeignFormatKey(ForeignFormat f) { return Row(f).key; }
const char* ForeignFormatLabel(ForeignFormat f) { return Row(f).label; }
bool ForeignFormatTakesFolder(ForeignFormat f) { return Row(f).folder; }
bool ForeignFormatTakesFile(ForeignFormat f) { return Row(f).file; }

std::vector<ForeignFormat> ForeignFormats() {
    std::vector<ForeignFormat> out;
    for (const FormatRow& r : kFormats) out.push_back(r.format);
    return out;
}

Result<ImportReport> ImportFromProgram(CZTDocument& doc, ForeignFormat format, const std::string& source,
                                       const ForeignImportOptions& options, Prompter& prompter) {
    ReadContext context;
    context.progress = options.progress;
    context.prompter = &prompter;
    // tree starts as the unknown-format error, so a format value the switch does not handle
    // returns that error.
    Result<ImportedTree> tree = ImportFailure(ImportMsg::UnknownFormat, {ForeignFormatKey(format)});
    switch (format) {
    case ForeignFormat::Markdown: tree = ReadMarkdown(source, context); break;
    case ForeignFormat::CherryTree: tree = ReadCherryTree(source, context); break;
    case ForeignFormat::Joplin: tree = ReadJoplin(source, context); break;
    case ForeignFormat::Zim: tree = ReadZim(source, context); break;
    }
    // Read errors, then cancellation, then an empty tree are all checked before the document is
    // touched, so each of them leaves it unchanged.
    if (!tree) return Fail(std::move(tree.error()));
    if (context.cancelled) return ImportFailure(ImportMsg::Cancelled);
    if (tree->pages.empty()) return ImportFailure(ImportMsg::NothingFound, {source});
    InsertOptions insert;
    insert.progress = options.progress;
    if (options.newDocument) {
        // A new document ignores parent and wrap: the pages go to the root, and the source's
        // title, converted to CP-1252, becomes the document's title.
        doc.New();
        doc.Archive().Header().title = Utf8ToCp1252(tree->title);
    } else {
        insert.parent = options.parent;
        if (tree->wrap) {
            ImportedPage top;
            top.title = tree->title;
            top.children = std::move(tree->pages);
            // The moved-from vector is cleared so that it is surely empty before the wrapping page
            // becomes its only entry.
            tree->pages.clear();
            tree->pages.push_back(std::move(top));
        }
    }
    return InsertImportedTree(doc, std::move(*tree), insert);
}

} // namespace zt::import
