// SPDX-License-Identifier: GPL-3.0-or-later
// CherryTree's node content, the same in both of its notebook forms: the
// text as runs of "rich_text" with their attributes, and the objects anchored
// at character offsets in it (tables, code boxes, pictures, embedded files,
// anchors). Written into page RTF here, once for the XML and the SQLite
// reader.
#pragma once

#include "exchange/import/importmodel.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zt::xml {
struct Node;
}

namespace zt::import {

struct CtRun {
    std::string text;
    std::string weight, style, underline, strike, foreground, background, scale, justification, family, link;
};

struct CtObject {
    enum class Kind { Table, Codebox, Picture, File, Anchor } kind = Kind::Picture;
    int64_t offset = 0;
    std::string justification;
    std::vector<std::vector<std::string>> rows; // Table: the header row last, as stored
    std::string text;                           // Codebox
    std::string bytes;                          // Picture, File
    std::string name;                           // File: its name; Anchor: the anchor
    int64_t time = 0;                           // File
};

struct CtNode {
    int64_t id = 0;
    std::string name;
    std::string progLang; // "custom-colors" for rich text, "plain-text" or a language otherwise
    int64_t ctime = 0, mtime = 0;
    std::vector<CtRun> runs;
    std::vector<CtObject> objects;
};

// CherryTree node ids and the page ids of the tree being built.
class CtIds {
public:
    // The page id of a node, given out on first sight.
    int PageId(int64_t nodeId);
    // The page id already given, -1 for none (safe to call from several threads).
    int Find(int64_t nodeId) const {
        auto it = ids_.find(nodeId);
        return it == ids_.end() ? -1 : it->second;
    }

private:
    std::map<int64_t, int> ids_;
};

// The run's attributes from a "rich_text" element.
CtRun RunFromElement(const xml::Node& element);
// A table's rows from a "table" element.
std::vector<std::vector<std::string>> RowsFromElement(const xml::Node& table);
// Base64 (line breaks and blanks skipped); false for other characters.
bool DecodeBase64(std::string_view text, std::string& out);

// Fills the page (title, times, text, files, notes) from the node. Links to
// nodes become page links through `ids`, which must know every node of the
// notebook; links to other nodes are noted. Pages may be filled on several
// threads at once.
void CtNodeToPage(CtNode& node, ImportedPage& page, const CtIds& ids);

} // namespace zt::import
