// SPDX-License-Identifier: GPL-3.0-or-later
// What an import from another program reads before anything touches the
// document: a tree of pages with their titles, their text already in the
// program's page RTF, their attached files and times, and per page the notes
// of what could not be carried over. The readers fill it; the inserter
// (importinsert.h) puts it into a document in one step that is taken back
// whole when it fails.
//
// Links between pages of the tree are written into the RTF as placeholders
// naming the target's `id` (PageLinkPlaceholder); the inserter replaces them
// with the target's "zt:" link path once every page has its place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt::import {

struct ImportedFile {
    std::string name;  // UTF-8, a plain file name, unique on its page
    std::string bytes;
    int64_t ctime = 0; // seconds since 1970; 0: unknown
    int64_t mtime = 0;
};

struct ImportedPage {
    int id = -1;        // the number page links name; -1 for a page nobody links to
    std::string title;  // UTF-8
    std::string rtf;    // page RTF, empty for a page without text
    std::vector<ImportedFile> files;
    int64_t ctime = 0, mtime = 0;
    std::string author; // UTF-8, empty: the current user
    std::vector<std::string> notes; // German, UTF-8: what could not be carried over
    std::vector<ImportedPage> children;
    size_t pictures = 0; // pictures placed in the text

    // Adds a file under a name not yet used on the page ("a.png", "a (2).png"
    // ...) and returns that name; folders in the name given are dropped.
    std::string AddFile(ImportedFile file);
    const ImportedFile* FindFile(std::string_view name) const;
    void Note(std::string text);
};

struct ImportedTree {
    std::string title; // the source's name: the document title of a new document
    // Into an open document the pages go below one new page named `title`,
    // unless the source is a single page of its own (one Markdown file).
    bool wrap = true;
    std::vector<ImportedPage> pages;
    std::vector<std::string> notes; // not tied to a page

    size_t PageCount() const;
    // Gives every page without an id a fresh one above every id in use.
    int NextId() const;
};

// The text written as the target of a link to the page with `id` (inside an
// RTF HYPERLINK field). It holds bytes that page RTF never carries as text.
std::string PageLinkPlaceholder(int id);
// Calls `replace(id)` for every placeholder in `rtf` and puts its answer in
// the placeholder's place. Returns whether any was found.
template <class F>
bool ReplacePageLinks(std::string& rtf, F&& replace);

inline constexpr std::string_view kPlaceholderStart = "\x01zt-import:";

template <class F>
bool ReplacePageLinks(std::string& rtf, F&& replace) {
    size_t at = rtf.find(kPlaceholderStart);
    if (at == std::string::npos) return false;
    std::string out;
    out.reserve(rtf.size() + 64);
    size_t from = 0;
    while (at != std::string::npos) {
        out.append(rtf, from, at - from);
        size_t p = at + kPlaceholderStart.size();
        int id = 0;
        while (p < rtf.size() && rtf[p] >= '0' && rtf[p] <= '9' && id < 100000000) id = id * 10 + (rtf[p++] - '0');
        if (p < rtf.size() && rtf[p] == '\x01') ++p;
        out += replace(id);
        from = p;
        at = rtf.find(kPlaceholderStart, from);
    }
    out.append(rtf, from, std::string::npos);
    rtf.swap(out);
    return true;
}

} // namespace zt::import
