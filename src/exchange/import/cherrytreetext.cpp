// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/import/cherrytreetext.h"

#include "base/cp1252.h"
#include "base/xml.h"
#include "exchange/import/importmessages.h"
#include "exchange/import/readers.h"
#include "exchange/import/rtfbuilder.h"
#include "exchange/import/sourcetree.h"

#include <algorithm>
#include <cstdlib>

namespace zt::import {

namespace {

// Turns CherryTree's node content into page RTF for both notebook readers. Writer walks a node's
// runs and lays each object in at its character offset, counted in code points, writing through
// one RtfBuilder per page. ParseColor, StyleOf and AlignOf map run attributes to builder styles,
// and BeginLink maps CherryTree link strings to RTF links or notes. CtIds gives page ids in
// first-seen order. CtNodeToPage needs every node already known to its CtIds so that node links
// resolve. ParseColor returns 0xRRGGBB or -1 for an empty or unreadable value. The 12-digit form
// keeps the high byte of each 16-bit channel, so "#ffff00000000" gives 0xff0000; the 3-digit form
// repeats each digit, so "#f80" gives 0xff8800.
int32_t ParseColor(const std::string& c) {
    if (c.size() < 2 || c[0] != '#') return -1;
    auto hex = [](char ch) {
        return ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    };
    const std::string h = c.substr(1);
    for (char ch : h)
        if (hex(ch) < 0) return -1;
    if (h.size() == 6) return int32_t(std::strtol(h.c_str(), nullptr, 16));
    if (h.size() == 12) // GTK's 16 bits a channel
        return (int32_t(std::strtol(h.substr(0, 2).c_str(), nullptr, 16)) << 16) |
               (int32_t(std::strtol(h.substr(4, 2).c_str(), nullptr, 16)) << 8) |
               int32_t(std::strtol(h.substr(8, 2).c_str(), nullptr, 16));
    if (h.size() == 3)
        return (hex(h[0]) * 17 << 16) | (hex(h[1]) * 17 << 8) | hex(h[2]) * 17;
    return -1;
}

// Unknown or empty values give left alignment.
Align AlignOf(const std::string& j) {
    if (j == "center") return Align::Center;
    if (j == "right") return Align::Right;
    if (j == "fill") return Align::Justify;
    return Align::Left;
}

// Runs whose scale is h1 to h6 become bold headings; only one of heading, small, superscript or
// subscript applies, chosen by the scale attribute.
CharStyle StyleOf(const CtRun& r) {
    CharStyle s;
    s.bold = r.weight == "heavy" || r.weight == "bold";
    s.italic = r.style == "italic";
    s.underline = !r.underline.empty() && r.underline != "none";
    s.strike = r.strike == "true";
    s.fg = ParseColor(r.foreground);
    s.bg = ParseColor(r.background);
    s.mono = r.family == "monospace";
    if (r.scale.size() == 2 && r.scale[0] == 'h' && r.scale[1] >= '1' && r.scale[1] <= '6') {
        s.halfPoints = HeadingHalfPoints(r.scale[1] - '0');
        s.bold = true;
    } else if (r.scale == "small") {
        s.halfPoints = 16;
    } else if (r.scale == "sup") {
        s.super = true;
    } else if (r.scale == "sub") {
        s.sub = true;
    }
    return s;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx); the result is in the same
// units as object offsets.
size_t CodePoints(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The byte length of the first `count` code points.
size_t PrefixBytes(std::string_view s, int64_t count) {
    // Each step moves past one lead byte and its continuation bytes: for "aéb" (bytes 61 C3 A9 62)
    // and a count of 2 it returns 3. A count of zero or less returns 0, and a count past the end
    // returns the whole size.
    size_t i = 0;
    while (i < s.size() && count > 0) {
        ++i;
        while (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) ++i;
        --count;
    }
    return i;
}

// Writes one node into RTF; used once per page, since Run calls Finish on the builder.
class Writer {
public:
    Writer(CtNode& node, ImportedPage& page, const CtIds& ids) : node_(node), page_(page), ids_(ids) {}

    std::string Run() {
        // Any non-empty language other than "custom-colors" marks a code node: objects are ignored
        // and all run text becomes one monospace block.
        if (node_.progLang != "custom-colors" && !node_.progLang.empty()) {
            // A code node: its text in a fixed font.
            CharStyle mono;
            mono.mono = true;
            std::string all;
            for (const CtRun& r : node_.runs) all += r.text;
            b_.Text(all, mono);
            return b_.Finish();
        }
        // The stable sort keeps objects that share an offset in the order they were read.
        std::stable_sort(node_.objects.begin(), node_.objects.end(),
                         [](const CtObject& a, const CtObject& b) { return a.offset < b.offset; });
        size_t next = 0;
        int64_t pos = 0;
        for (const CtRun& r : node_.runs) {
            std::string_view text = r.text;
            while (!text.empty()) {
                // Each object takes one position in the offset space, hence ++pos. For runs "ab"
                // and an object at offset 1: "a" is written, pos becomes 1, the object is written,
                // pos becomes 2, then "b" follows.
                while (next < node_.objects.size() && node_.objects[next].offset <= pos) {
                    Object(node_.objects[next++]);
                    ++pos;
                }
                size_t take = text.size();
                // Cuts the text just before the next object's offset, so an object can split a run
                // in the middle.
                if (next < node_.objects.size()) take = PrefixBytes(text, node_.objects[next].offset - pos);
                const std::string_view piece = text.substr(0, take);
                Piece(r, piece);
                pos += int64_t(CodePoints(piece));
                text.remove_prefix(take);
            }
        }
        while (next < node_.objects.size()) Object(node_.objects[next++]);
        return b_.Finish();
    }

private:
    // Each '\n' ends a paragraph; empty lines write nothing but still end a paragraph. The link
    // and the alignment are applied line by line.
    void Piece(const CtRun& r, std::string_view piece) {
        const CharStyle style = StyleOf(r);
        const bool link = !r.link.empty();
        size_t from = 0;
        while (from < piece.size()) {
            size_t nl = piece.find('\n', from);
            const std::string_view line = piece.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
            if (!r.justification.empty() && !line.empty()) b_.Para().align = AlignOf(r.justification);
            if (!line.empty()) {
                if (link) BeginLink(r.link);
                b_.Text(line, style);
                if (link) b_.EndLink();
            }
            if (nl == std::string_view::npos) break;
            b_.EndParagraph();
            from = nl + 1;
        }
    }

    void BeginLink(const std::string& link) {
        // "webs URL", "file BASE64", "fold BASE64", "node ID [ANCHOR]"
        const size_t sp = link.find(' ');
        const std::string kind = link.substr(0, sp);
        const std::string rest = sp == std::string::npos ? std::string() : link.substr(sp + 1);
        if (kind == "webs") return b_.BeginLink(rest);
        if (kind == "file" || kind == "fold") {
            std::string path;
            // File and folder paths are base64 in the link; an undecodable or empty path writes no
            // link.
            if (DecodeBase64(rest, path) && !path.empty()) return b_.BeginLink("file://" + path);
            return;
        }
        if (kind == "node") {
            const size_t sp2 = rest.find(' ');
            const int64_t id = std::strtoll(rest.substr(0, sp2).c_str(), nullptr, 10);
            // A link to an anchor keeps only the node part; the anchor name is noted as dropped.
            if (sp2 != std::string::npos && sp2 + 1 < rest.size())
                page_.Note(ImportText(ImportMsg::NoteAnchorDropped, {rest.substr(sp2 + 1)}));
            const int page = ids_.Find(id);
            // Node ids unknown to ids_ (Find gives -1) become a note instead of a link.
            if (page >= 0) return b_.BeginLink(PageLinkPlaceholder(page));
            page_.Note(ImportText(ImportMsg::NoteLinkTarget, {link}));
        }
    }

    void Object(const CtObject& o) {
        switch (o.kind) {
        case CtObject::Kind::Table: Table(o); break;
        case CtObject::Kind::Codebox: {
            // A code box is written as a one-column table row, with its lines as paragraphs in a
            // single monospace cell.
            b_.EndParagraphIfAny();
            CharStyle mono;
            mono.mono = true;
            b_.BeginRow(1);
            std::string_view code = o.text;
            size_t from = 0;
            while (true) {
                const size_t nl = code.find('\n', from);
                b_.Text(code.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from), mono);
                if (nl == std::string_view::npos) break;
                b_.EndParagraph();
                from = nl + 1;
            }
            b_.EndCell();
            b_.EndRow();
            break;
        }
        case CtObject::Kind::Picture:
            if (!o.justification.empty()) b_.Para().align = AlignOf(o.justification);
            // If the builder does not take the bytes, the form returned by PictureForText is tried
            // once; if that also fails, the picture is replaced by a note.
            if (b_.Picture(o.bytes)) {
                ++page_.pictures;
            } else {
                std::string jpeg = PictureForText(o.bytes);
                if (!jpeg.empty() && b_.Picture(jpeg)) ++page_.pictures;
                else page_.Note(ImportText(ImportMsg::NotePictureUnreadable, {node_.name}));
            }
            break;
        case CtObject::Kind::File: {
            ImportedFile f;
            f.name = o.name;
            f.bytes = o.bytes;
            f.mtime = f.ctime = o.time;
            // The link and the shown text use the name AddFile returns, not o.name.
            const std::string name = page_.AddFile(std::move(f));
            b_.BeginLink("ztf:" + FileLinkTarget(name));
            CharStyle plain;
            b_.Text(name, plain);
            b_.EndLink();
            break;
        }
        // Anchors write nothing, but they still take their position in Run's offset count.
        case CtObject::Kind::Anchor: break;
        }
    }

    // Columns are the widest row's cell count, at least 1 and at most 63. Each column's weight is
    // its longest cell in bytes, between 3 and 60: cells "id" and a 70-byte text give weights 3
    // and 60.
    void Table(const CtObject& o) {
        if (o.rows.empty()) return;
        b_.EndParagraphIfAny();
        size_t cols = 1;
        for (const auto& row : o.rows) cols = std::max(cols, row.size());
        cols = std::min<size_t>(cols, 63);
        std::vector<int> weights(cols, 3);
        for (const auto& row : o.rows)
            for (size_t c = 0; c < row.size() && c < cols; ++c)
                weights[c] = std::max(weights[c], std::min<int>(int(row[c].size()), 60));
        // The header is stored last.
        std::vector<const std::vector<std::string>*> order;
        // The last stored row is the header, so it is written first and in bold, followed by the
        // other rows in stored order.
        order.push_back(&o.rows.back());
        for (size_t i = 0; i + 1 < o.rows.size(); ++i) order.push_back(&o.rows[i]);
        bool ragged = false;
        for (size_t i = 0; i < order.size(); ++i) {
            b_.BeginRow(int(cols), weights);
            CharStyle style;
            style.bold = i == 0;
            // Rows with fewer cells write fewer cells, and cells beyond the column cap are
            // dropped; either case adds one note per table.
            if (order[i]->size() != cols) ragged = true;
            for (size_t c = 0; c < order[i]->size() && c < cols; ++c) {
                b_.Text((*order[i])[c], style);
                b_.EndCell();
            }
            b_.EndRow();
        }
        if (ragged) page_.Note(ImportText(ImportMsg::NoteTableCellsMerged));
    }

    CtNode& node_;
    ImportedPage& page_;
    const CtIds& ids_;
    RtfBuilder b_;
};

} // namespace

// Ids are handed out in order 0, 1, 2 and so on by first call; a repeated node id gets its earlier
// id back.
int CtIds::PageId(int64_t nodeId) {
    auto it = ids_.find(nodeId);
    if (it != ids_.end()) return it->second;
    const int id = int(ids_.size());
    ids_.emplace(nodeId, id);
    return id;
}

// Accepts both the standard alphabet (+ /) and the URL-safe one (- _); padding and whitespace are
// skipped anywhere. Bits are gathered six at a time, and a byte is emitted once eight are present:
// "TWE=" gives "Ma". Trailing bits that do not make a full byte are dropped.
bool DecodeBase64(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+' || c == '-') v = 62;
        else if (c == '/' || c == '_') v = 63;
        else if (c == '=' || c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
        else return false;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return true;
}

// Attributes not listed here are ignored; a repeated attribute keeps its last value.
CtRun RunFromElement(const xml::Node& e) {
    CtRun r;
    r.text = xml::TextOf(e);
    for (const xml::Attribute& a : e.attributes) {
        const std::string& n = a.name;
        if (n == "weight") r.weight = a.value;
        else if (n == "style") r.style = a.value;
        else if (n == "underline") r.underline = a.value;
        else if (n == "strikethrough") r.strike = a.value;
        else if (n == "foreground") r.foreground = a.value;
        else if (n == "background") r.background = a.value;
        else if (n == "scale") r.scale = a.value;
        else if (n == "justification") r.justification = a.value;
        else if (n == "family") r.family = a.value;
        else if (n == "link") r.link = a.value;
    }
    return r;
}

// Only element children named "row" and "cell" count; a row with no cells is kept as an empty row.
std::vector<std::vector<std::string>> RowsFromElement(const xml::Node& table) {
    std::vector<std::vector<std::string>> rows;
    for (const xml::Node* row : table.children) {
        if (row->IsText() || !xml::NamesEqual(row->name, "row")) continue;
        std::vector<std::string> cells;
        for (const xml::Node* cell : row->children)
            if (!cell->IsText() && xml::NamesEqual(cell->name, "cell")) cells.push_back(xml::TextOf(*cell));
        rows.push_back(std::move(cells));
    }
    return rows;
}

void CtNodeToPage(CtNode& node, ImportedPage& page, const CtIds& ids) {
    // A node unknown to ids gets page id -1.
    page.id = ids.Find(node.id);
    page.title = node.name;
    page.ctime = node.ctime;
    page.mtime = node.mtime;
    // The node is taken by non-const reference because Writer sorts its objects in place.
    page.rtf = Writer(node, page, ids).Run();
}

} // namespace zt::import
