// SPDX-License-Identifier: GPL-3.0-or-later
// Search and replace across a document: titles, page texts and file names.
#include "ztd.h"

#include "base/cp1252.h"
#include "core/pagepaths.h"
#include "search/hitlist.h"
#include "search/searcher.h"
#include "search/textcache.h"

#include <iostream>

namespace ztd {

namespace {

// Options and scope from the command line; `pathIndex` is the position of
// the optional page path. False (usage) when the path names no page.
bool TakeOptions(Context& c, const Args& a, size_t textIndex, size_t pathIndex, zt::CZTSearchOptions& o,
                 CZTPageNode*& current, int& rc) {
    // Searches a document's titles, page texts and attached file names, or replaces the matches,
    // and prints each hit as a tab-separated line or as JSON. Both commands read their options
    // through TakeOptions and search with RunSearch on a fresh text cache. Replace gathers the
    // hits into a CZTHitList, replaces every row through it, and saves only when at least one
    // replacement was made.
    o.text = zt::Utf8ToCp1252(a.positional[textIndex]);
    // The three flags pick the fields to search, and InFor combines them.
    o.in = zt::CZTSearchOptions::InFor(a.Has("--titles"), a.Has("--texts"), a.Has("--files"));
    o.matchCase = a.Has("--case");
    o.wholeWord = a.Has("--word");
    o.scope = zt::CZTSearchScope::Document;
    current = nullptr;
    // A page path narrows the search to that page's subtree, or to the page alone with --page;
    // without a path the whole document is searched and current stays null.
    if (a.positional.size() > pathIndex) {
        current = c.Page(a.positional[pathIndex]);
        if (!current) {
            rc = kDocError;
            return false;
        }
        o.scope = a.Has("--page") ? zt::CZTSearchScope::Page : zt::CZTSearchScope::Subtree;
    }
    // The empty text is checked after the path, so a wrong path reports kDocError even when the
    // text is also empty.
    if (o.text.empty()) {
        rc = kUsage;
        return false;
    }
    return true;
}

void PrintHits(CZTDocument& doc, const std::vector<zt::CZTSearchHit>& hits, bool json) {
    if (json) std::cout << "[";
    bool first = true;
    for (const zt::CZTSearchHit& h : hits) {
        // A hit whose ident names no page prints an empty link.
        const CZTPageNode* node = doc.Tree().FindPage(h.ident);
        const std::string link = node ? zt::LinkPath(node) : std::string();
        // Every kind other than Title and Text is printed as "file".
        const char* kind = h.kind == zt::CZTSearchHit::Kind::Title ? "title"
                         : h.kind == zt::CZTSearchHit::Kind::Text  ? "text"
                                                                   : "file";
        if (json) {
            std::cout << (first ? "" : ",") << "\n  {\"page\":" << JsonString(U8(link)) << ",\"path\":"
                      << JsonString(U8(h.path)) << ",\"ident\":" << h.ident << ",\"kind\":\"" << kind
                      << "\",\"offset\":" << h.offset << ",\"line\":" << h.line << ",\"column\":" << h.column;
            if (h.kind == zt::CZTSearchHit::Kind::File) std::cout << ",\"file\":" << JsonString(U8(h.fileName));
            std::cout << ",\"context\":" << JsonString(U8(h.context));
            // The replacement field appears only on rows that were actually replaced.
            if (h.replaced) std::cout << ",\"replacement\":" << JsonString(U8(h.replacement));
            std::cout << "}";
        } else {
            std::cout << U8(link) << "\t" << kind;
            // Text hits add line and column, and file hits add the file name, before the offset
            // and context.
            if (h.kind == zt::CZTSearchHit::Kind::Text) std::cout << ":" << h.line << ":" << h.column;
            if (h.kind == zt::CZTSearchHit::Kind::File) std::cout << ":" << U8(h.fileName);
            std::cout << "\t" << h.offset << "\t" << U8(h.context) << "\n";
        }
        first = false;
    }
    // An empty hit list prints "[]".
    if (json) std::cout << (first ? "]\n" : "\n]\n");
}

int Search(Context& c, const Args& a) {
    if (!c.Open(a.positional[1])) return kDocError;
    zt::CZTSearchOptions o;
    CZTPageNode* current = nullptr;
    int rc = kOk;
    if (!TakeOptions(c, a, 2, 3, o, current, rc)) return rc;
    // Each run starts from a new, empty text cache.
    auto hits = zt::RunSearch(c.doc, current, o, std::make_shared<zt::CZTSearchTextCache>(), 2, true);
    PrintHits(c.doc, hits, a.Has("--json"));
    return kOk;
}

int Replace(Context& c, const Args& a) {
    if (!c.Open(a.positional[1])) return kDocError;
    zt::CZTSearchOptions o;
    CZTPageNode* current = nullptr;
    int rc = kOk;
    // Replace has the new text at index 3, so the optional page path moves to index 4.
    if (!TakeOptions(c, a, 2, 4, o, current, rc)) return rc;
    const std::string replacement = zt::Utf8ToCp1252(a.positional[3]);
    zt::CZTHitList list;
    // The list's cache is the one RunSearch fills, and the replacement below works from the same
    // list.
    list.SetCache(std::make_shared<zt::CZTSearchTextCache>());
    list.Begin(o, current);
    zt::CZTSearchCounters counters;
    auto hits = zt::RunSearch(c.doc, current, o, list.Cache(), 2, true, &counters);
    list.Append(std::move(hits), counters);
    // A dry run prints the hits found and returns without changing or saving anything.
    if (a.Has("--dry-run")) {
        PrintHits(c.doc, list.Rows(), a.Has("--json"));
        return kOk;
    }
    std::vector<size_t> rows;
    // Every row is selected, so every hit is replaced.
    for (size_t i = 0; i < list.Size(); ++i) rows.push_back(i);
    // The last argument is true only for an empty replacement, which the help text describes as
    // deleting.
    auto result = list.Replace(c.doc, c.prompter, rows, replacement, replacement.empty());
    PrintHits(c.doc, list.Rows(), a.Has("--json"));
    // Nothing replaced means nothing to save; the hits are printed either way.
    if (result.replaced == 0) return kOk;
    return c.SaveBack();
}

} // namespace

void AddSearchCommands(std::vector<Command>& commands) {
    commands.push_back({"search", 2, Search,
                        "search DOC TEXT [PFAD] [--page] [--titles|--texts|--files] [--case] [--word] [--json]  "
                        "Fundstellen: Seite, Art, Position, Umgebung",
                        Flags("--page --titles --texts --files --case --word --json")});
    commands.push_back({"replace", 3, Replace,
                        "replace DOC TEXT NEU [PFAD] [--page] [--titles|--texts|--files] [--case] [--word] "
                        "[--dry-run] [--json]  ersetzt (NEU leer: löscht) und speichert",
                        Flags("--page --titles --texts --files --case --word --dry-run --json"), true});
}

} // namespace ztd
