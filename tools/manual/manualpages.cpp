// SPDX-License-Identifier: GPL-3.0-or-later
#include "manualpages.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace ztman {

namespace {

// One heading of a page, filled by LoadPage in document order: level as cmark reports it, text as
// CollectText gathers it, and slug as the unique anchor (Slug, with "-N" added for repeats).
// WriteHtml pairs these entries by position with the heading nodes it finds, so both walks must
// keep the same order.
struct Heading {
    int level = 0;
    std::string text, slug;
};

// One link or picture as written in the source: url is kept raw and may be empty, and line is the
// node's start line that Check prints in its fault lines.
struct Link {
    std::string url;
    bool image = false;
    int line = 0;
};

// These deleters let unique_ptr free cmark objects with cmark's own free functions.
struct NodeDeleter {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct ParserDeleter {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};

// doc is declared after parser, so it is destroyed first when a Page goes away.
struct Page {
    std::string name; // file name without ".md"
    std::string title;
    std::vector<Heading> headings;
    std::vector<Link> links;
    std::unique_ptr<cmark_parser, ParserDeleter> parser; // holds the extensions the renderer needs
    std::unique_ptr<cmark_node, NodeDeleter> doc;
};

// Reads the whole file as bytes; it returns false only when the file cannot be opened, and then
// out is left as it was.
bool ReadFile(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// The file is truncated first, and the result is the stream state after flushing, so a failed open
// or write gives false.
bool WriteFile(const fs::path& p, const std::string& data) {
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o << data;
    return bool(o.flush());
}

// The literal text below a node (text, code, line breaks as blanks).
void CollectText(cmark_node* node, std::string& out) {
    // Recursion goes into inline containers such as emphasis or links, so "Termine *&* Mail"
    // yields "Termine & Mail".
    for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c)) {
        switch (cmark_node_get_type(c)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
            if (const char* l = cmark_node_get_literal(c)) out += l;
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            out += ' ';
            break;
        default:
            CollectText(c, out);
        }
    }
}

// The scheme must match at position 0 and is case-sensitive, so a URL starting "HTTP:" is treated
// as a link inside the manual.
bool IsExternal(const std::string& url) {
    for (const char* scheme : {"http:", "https:", "mailto:", "zt:", "ztf:", "file:"})
        if (url.rfind(scheme, 0) == 0) return true;
    return false;
}

// Used for page titles in the title element and in the navigation link texts; only these four
// characters are replaced.
std::string HtmlEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Reads one page: its tree, headings with their anchors and its links.
bool LoadPage(const fs::path& file, Page& page) {
    std::string text;
    if (!ReadFile(file, text)) {
        std::fprintf(stderr, "%s: cannot read\n", file.c_str());
        return false;
    }
    // Must run before cmark_find_syntax_extension, which otherwise finds nothing, and an extension
    // that is not found is simply not attached.
    cmark_gfm_core_extensions_ensure_registered();
    // The parser is owned by the page, so its extension list is still there when WriteHtml
    // renders.
    page.parser.reset(cmark_parser_new(CMARK_OPT_DEFAULT));
    cmark_parser* parser = page.parser.get();
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    cmark_parser_feed(parser, text.data(), text.size());
    // The root node that cmark returns is owned by page.doc from here on.
    page.doc.reset(cmark_parser_finish(parser));
    // The stem is the page's key, so "termine.md" becomes "termine", the name that links with
    // ".md" removed are compared against.
    page.name = file.stem().string();

    // Counts earlier uses of each slug: a first "Export" gets "export", a second "export-1" and a
    // third "export-2".
    std::map<std::string, int> used;
    cmark_iter* it = cmark_iter_new(page.doc.get());
    // The iterator reports each node once on enter and once on exit; only enter events are
    // handled, so each node is taken once.
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        if (ev != CMARK_EVENT_ENTER) continue;
        cmark_node* n = cmark_iter_get_node(it);
        const cmark_node_type type = cmark_node_get_type(n);
        if (type == CMARK_NODE_HEADING) {
            Heading h;
            h.level = cmark_node_get_heading_level(n);
            CollectText(n, h.text);
            std::string slug = Slug(h.text);
            const int k = used[slug]++;
            h.slug = k == 0 ? slug : slug + "-" + std::to_string(k);
            // The title is the text of the first level-1 heading and stays empty if there is none.
            if (page.title.empty() && h.level == 1) page.title = h.text;
            page.headings.push_back(h);
        } else if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) {
            const char* url = cmark_node_get_url(n);
            // A null URL is stored as an empty string, which Check then reports as an empty link.
            page.links.push_back({url ? url : "", type == CMARK_NODE_IMAGE, cmark_node_get_start_line(n)});
        }
    }
    cmark_iter_free(it);
    return true;
}

bool LoadPages(const std::string& src, std::map<std::string, Page>& pages) {
    std::error_code ec;
    bool ok = true;
    // With the error_code form, an error ends the loop quietly and sets ec, which is checked after
    // the loop.
    for (const auto& e : fs::directory_iterator(src, ec)) {
        if (e.path().extension() != ".md") continue;
        Page p;
        if (!LoadPage(e.path(), p)) {
            ok = false;
            continue;
        }
        pages.emplace(p.name, std::move(p));
    }
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", src.c_str(), ec.message().c_str());
        return false;
    }
    if (!pages.count("index")) {
        std::fprintf(stderr, "%s: no index.md\n", src.c_str());
        return false;
    }
    return ok;
}

// A relative link split into its page (or file) and anchor.
void SplitUrl(const std::string& url, std::string& path, std::string& anchor) {
    // "seite.md#teil" gives path "seite.md" and anchor "teil"; "#teil" gives an empty path; a URL
    // without '#' is all path with an empty anchor.
    const size_t hash = url.find('#');
    path = url.substr(0, hash);
    anchor = hash == std::string::npos ? std::string() : url.substr(hash + 1);
}

// The pages in reading order: index, then as index.md names them, then the
// rest by name.
std::vector<std::string> ReadingOrder(const std::map<std::string, Page>& pages) {
    // Duplicates are skipped, so a page that index.md names twice keeps its first place. Names
    // that are not loaded pages, such as "a/b" from "a/b.md", are dropped.
    std::vector<std::string> order{"index"};
    auto add = [&](const std::string& name) {
        if (pages.count(name) && std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    };
    for (const Link& l : pages.at("index").links) {
        std::string path, anchor;
        SplitUrl(l.url, path, anchor);
        // The length test excludes a bare ".md"; pictures and external links never set the order.
        if (!l.image && !IsExternal(l.url) && path.size() > 3 && path.compare(path.size() - 3, 3, ".md") == 0)
            add(path.substr(0, path.size() - 3));
    }
    // The map iterates by name, so pages that index.md does not name come last in alphabetical
    // order.
    for (const auto& [name, page] : pages) add(name);
    return order;
}

// Written to OUT/manual.css by WriteHtml; every page links to it.
const char* const kStyle = R"(body { font-family: sans-serif; max-width: 46em; margin: 0 auto; padding: 0 1em; line-height: 1.45; color: #1d1d1d; }
h1, h2, h3 { color: #1f5a80; }
nav { font-size: 90%; padding: 0.4em 0; border-bottom: 1px solid #c8d6e0; }
nav.bottom { border-top: 1px solid #c8d6e0; border-bottom: none; margin-top: 2em; }
code, pre { font-family: monospace; background: #f1f4f6; }
pre { padding: 0.5em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #c8d6e0; padding: 0.2em 0.5em; vertical-align: top; }
th { background: #e8eef3; }
img { max-width: 100%; }
)";

} // namespace

// Works byte by byte on UTF-8. For example, "Termine & Mail" becomes "termine", then "-" for the
// space, then nothing for "&", then "-" and "mail", which gives "termine--mail". ASCII punctuation
// other than "-" and "_" is dropped because no branch takes it.
std::string Slug(std::string_view heading) {
    std::string out;
    for (size_t i = 0; i < heading.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(heading[i]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out += char(c);
        } else if (c >= 'A' && c <= 'Z') {
            out += char(c - 'A' + 'a');
        } else if (c == ' ') {
            out += '-';
        } else if (c == 0xC3 && i + 1 < heading.size()) {
            // Latin letters with marks (U+00C0..U+00FF): kept, capitals in
            // lower case; the signs × and ÷ go.
            unsigned char d = static_cast<unsigned char>(heading[++i]);
            if (d == 0x97 || d == 0xB7) continue;
            // Second bytes 0x80..0x9E are the capitals U+00C0..U+00DE, and adding 0x20 gives their
            // small letters ("Ä", C3 84, becomes "ä", C3 A4). "ß" (C3 9F) is outside this range
            // and is kept as it is.
            if (d >= 0x80 && d <= 0x9E && d != 0x9F) d += 0x20;
            out += char(0xC3);
            out += char(d);
        } else if (c >= 0x80) {
            // Any other character: its bytes go (punctuation such as dashes
            // and quotes in the manual's headings).
            while (i + 1 < heading.size() && (static_cast<unsigned char>(heading[i + 1]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

// Every page is processed even after a fault; the result is 1 if any picture copy or file write
// failed.
int WriteHtml(const std::string& src, const std::string& out) {
    std::map<std::string, Page> pages;
    if (!LoadPages(src, pages)) return 1;
    std::error_code ec;
    fs::create_directories(fs::path(out) / "images", ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    const std::vector<std::string> order = ReadingOrder(pages);
    std::string contents;
    int faults = 0;
    // The index into order is needed for the previous and next links.
    for (size_t idx = 0; idx < order.size(); ++idx) {
        Page& page = pages.at(order[idx]);
        // Anchors into the headings, page links to .html, pictures copied.
        std::vector<cmark_node*> headings, links;
        // Heading and link nodes are collected first and changed only after the walk, so the tree
        // is not altered while the iterator runs.
        cmark_iter* it = cmark_iter_new(page.doc.get());
        for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
            if (ev != CMARK_EVENT_ENTER) continue;
            cmark_node* n = cmark_iter_get_node(it);
            const cmark_node_type type = cmark_node_get_type(n);
            if (type == CMARK_NODE_HEADING) headings.push_back(n);
            if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) links.push_back(n);
        }
        cmark_iter_free(it);
        // The h-th heading node is matched with the h-th Heading from LoadPage, because both come
        // from walks in the same order; the bound on both sizes keeps the index in range.
        for (size_t h = 0; h < headings.size() && h < page.headings.size(); ++h) {
            cmark_node* a = cmark_node_new(CMARK_NODE_HTML_INLINE);
            const std::string& slug = page.headings[h].slug;
            // The anchor is raw inline HTML placed first in the heading. It survives rendering
            // only because the page is rendered with CMARK_OPT_UNSAFE.
            const std::string tag = "<a id=\"" + slug + "\" name=\"" + slug + "\"></a>";
            cmark_node_set_literal(a, tag.c_str());
            cmark_node_prepend_child(headings[h], a);
            const Heading& hd = page.headings[h];
            // Only levels 1 to 3 go into contents.tsv. A level-1 heading points at the page
            // itself, so its line looks like "1\ttermine.html\tTermine", while a level-2 line
            // looks like "2\ttermine.html#termine--mail\tTermine & Mail".
            if (hd.level <= 3)
                contents += std::to_string(hd.level) + "\t" + page.name + ".html" +
                            (hd.level == 1 ? std::string() : "#" + hd.slug) + "\t" + hd.text + "\n";
        }
        for (cmark_node* n : links) {
            const std::string url = cmark_node_get_url(n) ? cmark_node_get_url(n) : "";
            // Empty and external URLs stay as they are in the output.
            if (url.empty() || IsExternal(url)) continue;
            std::string path, anchor;
            SplitUrl(url, path, anchor);
            // Pictures, and also plain links to a ".png" file, are copied; other links that are
            // neither ".md" nor ".png", including "#anchor" links, stay unchanged.
            if (cmark_node_get_type(n) == CMARK_NODE_IMAGE ||
                (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0)) {
                const fs::path from = fs::path(src) / path;
                // Only the file name is kept under images/, so "bilder/a.png" ends up as
                // "images/a.png".
                const fs::path to = fs::path(out) / "images" / from.filename();
                // Overwriting lets a rerun replace earlier copies. If the copy fails, the link
                // keeps its source URL and the fault is counted.
                fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
                if (ec) {
                    std::fprintf(stderr, "%s.md: %s: %s\n", page.name.c_str(), path.c_str(), ec.message().c_str());
                    ++faults;
                    continue;
                }
                cmark_node_set_url(n, ("images/" + from.filename().string()).c_str());
            } else if (path.size() > 3 && path.compare(path.size() - 3, 3, ".md") == 0) {
                // "seite.md#teil" becomes "seite.html#teil".
                std::string html = path.substr(0, path.size() - 3) + ".html";
                if (!anchor.empty()) html += "#" + anchor;
                cmark_node_set_url(n, html.c_str());
            }
        }
        // The extensions come from the page's own parser, so tables and the other extensions
        // render; the buffer is malloc'd and freed with std::free once it has been copied.
        char* body = cmark_render_html(page.doc.get(), CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(page.parser.get()));
        // The contents link is always present. The first page in order has no "Zurück" link and
        // the last has no "Weiter" link.
        std::string nav = "<a href=\"index.html\">Inhalt</a>";
        if (idx > 0)
            nav += " | <a href=\"" + order[idx - 1] + ".html\">Zurück: " + HtmlEscape(pages.at(order[idx - 1]).title) +
                   "</a>";
        if (idx + 1 < order.size())
            nav += " | <a href=\"" + order[idx + 1] + ".html\">Weiter: " + HtmlEscape(pages.at(order[idx + 1]).title) +
                   "</a>";
        // The same navigation is placed above and below the body.
        std::string html = "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                           HtmlEscape(page.title) +
                           " – Zettrix-Handbuch</title>\n<link rel=\"stylesheet\" href=\"manual.css\">\n</head>\n<body>\n"
                           "<nav class=\"top\">" + nav + "</nav>\n" + body + "<nav class=\"bottom\">" + nav +
                           "</nav>\n</body>\n</html>\n";
        std::free(body);
        if (!WriteFile(fs::path(out) / (page.name + ".html"), html)) {
            std::fprintf(stderr, "%s: cannot write %s.html\n", out.c_str(), page.name.c_str());
            ++faults;
        }
    }
    // One message covers both files; the stylesheet is written only if contents.tsv was written.
    if (!WriteFile(fs::path(out) / "contents.tsv", contents) || !WriteFile(fs::path(out) / "manual.css", kStyle)) {
        std::fprintf(stderr, "%s: cannot write the contents\n", out.c_str());
        ++faults;
    }
    return faults == 0 ? 0 : 1;
}

// Faults go to standard output as "NAME.md:LINE: text"; errors from loading go to standard error,
// and then the function returns 1 before checking anything.
int Check(const std::string& src) {
    std::map<std::string, Page> pages;
    if (!LoadPages(src, pages)) return 1;
    int faults = 0;
    auto fault = [&](const Page& p, int line, const std::string& what) {
        std::printf("%s.md:%d: %s\n", p.name.c_str(), line, what.c_str());
        ++faults;
    };
    auto hasAnchor = [](const Page& p, const std::string& anchor) {
        return std::any_of(p.headings.begin(), p.headings.end(), [&](const Heading& h) { return h.slug == anchor; });
    };
    for (const auto& [name, page] : pages) {
        if (page.headings.empty() || page.headings.front().level != 1)
            fault(page, 1, "the page does not begin with a heading of level 1");
        for (const Link& l : page.links) {
            if (l.url.empty()) {
                fault(page, l.line, "empty link");
                continue;
            }
            // External links are not checked.
            if (IsExternal(l.url)) continue;
            std::string path, anchor;
            SplitUrl(l.url, path, anchor);
            // A URL made only of "#anchor" must match a slug on the same page.
            if (path.empty()) {
                if (!hasAnchor(page, anchor)) fault(page, l.line, "no heading for #" + anchor);
            } else if (path.size() > 3 && path.compare(path.size() - 3, 3, ".md") == 0) {
                const std::string target = path.substr(0, path.size() - 3);
                auto t = pages.find(target);
                // All pages are in one directory, so any page path with '/' is reported as
                // missing.
                if (path.find('/') != std::string::npos || t == pages.end())
                    fault(page, l.line, "no page " + path);
                else if (!anchor.empty() && !hasAnchor(t->second, anchor))
                    fault(page, l.line, "no heading for " + l.url);
            } else {
                // Everything else counts as a file relative to src. With error_code,
                // is_regular_file returns false on error, so an unreadable path is reported as
                // missing.
                std::error_code ec;
                if (!fs::is_regular_file(fs::path(src) / path, ec)) fault(page, l.line, "no file " + path);
            }
        }
    }
    // Reachable from the contents.
    std::set<std::string> seen{"index"};
    // Depth-first walk over links from index; the seen set stops revisits and cycles, and only
    // non-image links to ".md" files are followed.
    std::vector<std::string> todo{"index"};
    while (!todo.empty()) {
        const std::string name = todo.back();
        todo.pop_back();
        for (const Link& l : pages.at(name).links) {
            std::string path, anchor;
            SplitUrl(l.url, path, anchor);
            if (l.image || IsExternal(l.url) || path.size() <= 3 || path.compare(path.size() - 3, 3, ".md") != 0)
                continue;
            const std::string target = path.substr(0, path.size() - 3);
            // Links to pages that do not exist are skipped here because the link check above
            // already reported them.
            if (pages.count(target) && seen.insert(target).second) todo.push_back(target);
        }
    }
    for (const auto& [name, page] : pages)
        if (!seen.count(name)) fault(page, 1, "not reachable from index.md");
    if (faults == 0) std::printf("manual: %zu pages, every link resolves\n", pages.size());
    return faults == 0 ? 0 : 1;
}

} // namespace ztman
