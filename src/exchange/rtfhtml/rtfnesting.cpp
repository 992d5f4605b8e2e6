// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/rtfhtml/rtfnesting.h"

#include "text/rtfwords.h"

#include <algorithm>

namespace zt::rtfhtml {

// Gives every cell a colspan counted against the grid of all distinct cell edges in the table, and
// gives a cell that starts a vertical merge a rowspan. For example, row one has cells 0–100 and
// 100–300, and row two has 0–200 and 200–300. The edges are then 0, 100, 200, 300, so the cell
// 100–300 spans columns 1 to 3: a colspan of 2.
void ComputeSpans(TableLayout& layout) {
    std::vector<int> edges;
    for (const auto& r : layout.rows)
        for (const auto& c : r) {
            edges.push_back(c.left);
            edges.push_back(c.right);
        }
    std::sort(edges.begin(), edges.end());
    // Sorting and removing duplicates makes each edge position one column boundary, so cells in
    // different rows that share an edge line up on the same column.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Returns an edge's index in the sorted list. Every left and right was inserted above, so the
    // lookup always finds an exact match.
    auto column = [&](int x) { return int(std::lower_bound(edges.begin(), edges.end(), x) - edges.begin()); };
    for (size_t r = 0; r < layout.rows.size(); ++r) {
        for (size_t i = 0; i < layout.rows[r].size(); ++i) {
            TableCell& c = layout.rows[r][i];
            // A colspan is never below 1, even if two cells collapse onto the same boundary.
            c.colspan = std::max(1, column(c.right) - column(c.left));
            // A cell marked 1 opens a merge. It absorbs the cells at the same index (not the same
            // x position) in the following rows for as long as they are marked 2. A row too short
            // to have that index stops the run.
            if (c.merge == 1) {
                size_t k = r + 1;
                while (k < layout.rows.size() && i < layout.rows[k].size() && layout.rows[k][i].merge == 2) ++k;
                c.rowspan = int(k - r);
            }
        }
    }
}

namespace {

// Destination groups are skipped while prescanning, except these. Their contents can hold the text
// and table words that belong to the table being measured.
bool SkippedInPrescan(RtfKw kw) {
    if (RtfWordKind(kw) != RtfKwKind::Dest) return false;
    switch (kw) {
    case RtfKw::field:
    case RtfKw::fldrslt:
    case RtfKw::footnote:
    case RtfKw::result:
    case RtfKw::shprslt:
        return false;
    default:
        return true;
    }
}

} // namespace

// Reads ahead from offset on a copy of the tokenizer, so the caller's position is untouched, and
// builds the outer table's rows and cells. endOffset is the offset of the token that ended the
// table, or SIZE_MAX if the input ran out first. budget is passed by reference and reduced by the
// bytes read, so successive prescans draw on one allowance.
TableLayout PrescanTable(const RtfTokenizer& reader, size_t offset, size_t& budget, size_t maxCellsPerRow,
                         size_t maxCells) {
    TableLayout layout;
    RtfTokenizer s = reader;
    int baseDepth = reader.Depth();
    s.Seek(offset, baseDepth);
    std::vector<TableCell> cur, prev;
    bool defined = false, afterRow = false;
    int left = 0;
    uint8_t merge = 0;
    size_t total = 0;
    RtfToken t;
    bool ended = false;
    while (!ended && s.Next(t)) {
        // Once the bytes read since offset pass the remaining budget, the scan stops at the
        // current token.
        if (s.Position() - offset > budget) {
            // Input that keeps starting tables again has used up what the
            // prescans may read: the table ends here.
            ended = true;
            layout.endOffset = t.offset;
            break;
        }
        // Looks at the first token inside a group to decide whether to skip the whole group,
        // ignore an empty group, or go on with that token as if the group brace were not there.
        if (t.type == RtfTokenType::GroupOpen) {
            int depth = s.Depth();
            RtfToken n;
            if (!s.Next(n)) break;
            if (n.type == RtfTokenType::GroupClose) continue;
            bool skip = (n.type == RtfTokenType::Symbol && n.symbol == '*') ||
                        (n.type == RtfTokenType::Word && SkippedInPrescan(LookupRtfWord(n.word)));
            if (skip) {
                // Reads until the depth falls below the group's own depth, which consumes the
                // group's closing brace as well.
                while (s.Depth() >= depth && s.Next(n)) {
                }
                continue;
            }
            t = n;
        }
        switch (t.type) {
        case RtfTokenType::GroupClose:
            // Closing the group that holds the whole text also closes the table.
            if (s.Depth() == 0) ended = true;
            break;
        case RtfTokenType::Text:
        case RtfTokenType::Hex:
            // Text right after a row, with no new row definition or intbl in between, belongs to
            // an ordinary paragraph, so the table ends before it.
            if (afterRow) ended = true;
            break;
        case RtfTokenType::Error:
            ended = true;
            break;
        case RtfTokenType::Word: {
            RtfKw kw = LookupRtfWord(t.word);
            int32_t v = t.hasParam ? t.param : 0;
            switch (kw) {
            // A new row definition drops the cells defined so far and resets the left offset and
            // the pending merge flag.
            case RtfKw::trowd:
                afterRow = false;
                cur.clear();
                defined = true;
                left = 0;
                merge = 0;
                break;
            case RtfKw::trleft: left = v; break;
            case RtfKw::clvmgf: merge = 1; break;
            case RtfKw::clvmrg: merge = 2; break;
            case RtfKw::cellx:
                afterRow = false;
                defined = true;
                if (total >= maxCells) {
                    // A table this large ends here; what follows starts a new one.
                    ended = true;
                    break;
                }
                if (cur.size() < maxCellsPerRow) {
                    TableCell c;
                    // Each cell starts where the previous one ended; the first starts at trleft.
                    // If a cellx does not move right, the cell is given a width of 100, capped at
                    // INT32_MAX. For example, left 500 with cellx 400 gives right 600.
                    c.left = cur.empty() ? left : cur.back().right;
                    c.right = v;
                    if (c.right <= c.left) c.right = c.left > INT32_MAX - 100 ? INT32_MAX : c.left + 100;
                    c.merge = merge;
                    cur.push_back(c);
                    ++total;
                }
                // A merge flag applies only to the cellx that follows it.
                merge = 0;
                break;
            case RtfKw::intbl: afterRow = false; break;
            case RtfKw::row:
                // A row with no cell definitions of its own repeats the previous row's cells.
                // Those repeated cells still count toward maxCells, and a row that would pass the
                // limit ends the table instead.
                if (!defined) {
                    if (total + prev.size() > maxCells) {
                        ended = true;
                        break;
                    }
                    cur = prev;
                    total += cur.size();
                }
                layout.rows.push_back(cur);
                prev = std::move(cur);
                cur.clear();
                defined = false;
                afterRow = true;
                break;
            default:
                // After a row, a word that produces output (a special character or u) means
                // content outside the table, so the table ends there. Cell and nested-table words
                // are the exceptions.
                if (afterRow && (RtfWordKind(kw) == RtfKwKind::Special || kw == RtfKw::u) &&
                    kw != RtfKw::cell && kw != RtfKw::nestcell && kw != RtfKw::nestrow)
                    ended = true;
                break;
            }
            break;
        }
        default:
            break;
        }
        if (ended) {
            layout.endOffset = t.offset;
            break;
        }
    }
    // Running out of tokens without an end condition is reported as SIZE_MAX.
    if (!ended) layout.endOffset = SIZE_MAX;
    size_t scanned = (ended ? layout.endOffset : s.Position()) - offset;
    // The subtraction is clamped so the budget stops at zero and does not wrap around.
    budget -= std::min(budget, scanned);
    rtfhtml::ComputeSpans(layout);
    return layout;
}

// Measures the nested table at the given level. Cell layouts come only from nesttableprops groups
// that are read while the paragraph level equals level; each nestrow inside such a group adds one
// row. It scans a copy of the tokenizer and charges the shared budget in the same way as
// PrescanTable.
TableLayout PrescanNested(const RtfTokenizer& reader, size_t offset, int level, size_t& budget,
                          size_t maxCellsPerRow, size_t maxCells) {
    TableLayout layout;
    RtfTokenizer s = reader;
    const int baseDepth = reader.Depth();
    s.Seek(offset, baseDepth);
    int para = level;       // the level of the paragraph read
    int propsDepth = -1;    // group depth inside the nested row definition, -1 outside
    std::vector<TableCell> def;
    int left = 0;
    uint8_t merge = 0;
    size_t total = 0;
    bool ended = false;
    RtfToken t;
    while (!ended && s.Next(t)) {
        if (s.Position() - offset > budget) {
            ended = true;
            break;
        }
        if (t.type == RtfTokenType::GroupOpen) {
            const int depth = s.Depth();
            RtfToken n;
            if (!s.Next(n)) break;
            if (n.type == RtfTokenType::GroupClose) continue;
            bool skip = false;
            if (n.type == RtfTokenType::Symbol && n.symbol == '*') {
                RtfToken w;
                if (!s.Next(w)) break;
                // A nesttableprops group opens a definition only at this level and only when no
                // definition is already open. Groups for deeper levels and other ignorable groups
                // are skipped whole.
                if (propsDepth < 0 && para == level && w.type == RtfTokenType::Word &&
                    LookupRtfWord(w.word) == RtfKw::nesttableprops) {
                    propsDepth = depth;
                    def.clear();
                    left = 0;
                    merge = 0;
                    continue;
                }
                // Ignorable groups and the definitions of deeper levels.
                skip = true;
            } else if (n.type == RtfTokenType::Word && RtfWordKind(LookupRtfWord(n.word)) == RtfKwKind::Dest) {
                // Destinations, the text for readers without nested tables among them.
                skip = true;
            }
            if (skip) {
                while (s.Depth() >= depth && s.Next(n)) {
                }
                continue;
            }
            t = n;
        }
        switch (t.type) {
        case RtfTokenType::GroupClose:
            // Leaving the group where the definition began closes the definition.
            if (propsDepth >= 0 && s.Depth() < propsDepth) propsDepth = -1;
            // The text's last group closes: so does the table.
            if (s.Depth() == 0) ended = true;
            break;
        case RtfTokenType::Text:
        case RtfTokenType::Hex:
            // Text in a paragraph below this level lies outside the nested table.
            if (propsDepth < 0 && para < level) ended = true;
            break;
        case RtfTokenType::Error: ended = true; break;
        case RtfTokenType::Word: {
            const RtfKw kw = LookupRtfWord(t.word);
            const int32_t v = t.hasParam ? t.param : 0;
            // While inside a definition, only row and cell words are taken; paragraph-level
            // tracking pauses.
            if (propsDepth >= 0) {
                switch (kw) {
                case RtfKw::trowd:
                    def.clear();
                    left = 0;
                    merge = 0;
                    break;
                case RtfKw::trleft: left = v; break;
                case RtfKw::clvmgf: merge = 1; break;
                case RtfKw::clvmrg: merge = 2; break;
                case RtfKw::cellx:
                    if (def.size() < maxCellsPerRow && total < maxCells) {
                        TableCell c;
                        c.left = def.empty() ? left : def.back().right;
                        c.right = v;
                        if (c.right <= c.left) c.right = c.left > INT32_MAX - 100 ? INT32_MAX : c.left + 100;
                        c.merge = merge;
                        def.push_back(c);
                        ++total;
                    }
                    merge = 0;
                    break;
                case RtfKw::nestrow: layout.rows.push_back(def); break;
                default: break;
                }
                break;
            }
            switch (kw) {
            case RtfKw::pard: para = 0; break;
            case RtfKw::intbl: para = std::max(para, 1); break;
            // An itap outside 0 to kMaxTableNesting + 1 is clamped into that range.
            case RtfKw::itap: para = std::clamp(v, 0, kMaxTableNesting + 1); break;
            // A cell or row word of the outermost table ends any nested table.
            case RtfKw::cell:
            case RtfKw::row: ended = true; break;
            case RtfKw::nestcell:
            case RtfKw::nestrow:
                // A nested cell or row belongs at least to level 2. If the paragraph level, raised
                // to 2, is still below this level, the cell belongs to a shallower table. For
                // example, level 3 with para 2 ends the table; level 2 with para 0 does not.
                if (std::max(para, 2) < level) ended = true;
                break;
            default:
                // Output words in a paragraph below this level end the table, as text does.
                if (para < level && (RtfWordKind(kw) == RtfKwKind::Special || kw == RtfKw::u)) ended = true;
                break;
            }
            break;
        }
        default: break;
        }
        if (ended) break;
    }
    layout.endOffset = ended ? t.offset : SIZE_MAX;
    // The smaller of offset and the end position is subtracted, so the count cannot wrap if the
    // end lies before offset.
    const size_t scanned = (ended ? t.offset : s.Position()) - std::min(offset, ended ? t.offset : s.Position());
    budget -= std::min(budget, scanned);
    ComputeSpans(layout);
    return layout;
}

} // namespace zt::rtfhtml
