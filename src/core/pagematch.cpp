// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagematch.h"

#include "base/bytes.h"
#include "core/compress.h"
#include "core/extbytes.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>

namespace zt {

namespace {

// Node returns a reference even for a missing page, so it hands out this default-constructed node,
// which lives for the whole program.
const CZTNode& EmptyNode() {
    static const CZTNode node;
    return node;
}

// The uncompressed text of a page; nullopt when it cannot be had.
std::optional<std::string_view> TextOf(const CZTPageData& p, std::string& scratch) {
    // A method other than 1, or empty content, counts as empty text and gives an empty view rather
    // than nullopt.
    if (p.method != 1 || p.content.empty()) return std::string_view();
    if (p.content.IsShared()) return p.content.SharedText();
    // The view then points into `scratch`, which must outlive it. A failed decompression gives
    // nullopt.
    if (!DecompressBuffer(p.content, scratch)) return std::nullopt;
    return std::string_view(scratch);
}

// The uncompressed content of an attached file; nullopt when it cannot be had.
std::optional<std::string_view> ContentOf(const CZTFileData& f, std::string& scratch) {
    if (f.inMemory) {
        if (f.data.IsShared()) return f.data.SharedText();
        if (f.data.empty()) return std::string_view();
        // Content with method 0 in its low part is used as stored, without a copy.
        if (f.MethodLow() == 0) return std::string_view(f.data.str());
        if (!DecompressBuffer(f.data, scratch)) return std::nullopt;
        return std::string_view(scratch);
    }
    if (!f.HasContentSource()) return std::string_view();
    // A file that is not in memory is read through a record copied from it and marked valid. Its
    // text is then copied into `scratch`.
    CZTFileRecord r;
    static_cast<CZTFileData&>(r) = f;
    r.valid = true;
    const std::string* text = r.GetText();
    if (!text) return std::nullopt;
    scratch = *text;
    return std::string_view(scratch);
}

// The key is the creator's name, a zero byte, and then the low 32 bits of ctime as four
// little-endian bytes.
std::string StampKey(const CZTNode& n) {
    std::string key = n.createdBy;
    key.push_back('\0');
    PutLE32(key, uint32_t(n.ctime));
    return key;
}

// Eight bytes: the length and CRC of the uncompressed text. SameText confirms real equality where
// it is needed.
std::string TextKey(const CZTNode& n) {
    std::string key;
    PutLE32(key, uint32_t(n.uncompressedLength));
    PutLE32(key, n.crc);
    return key;
}

// One pass of the matching: every unlinked side page takes the first
// unlinked base page of the same key that `confirm` accepts.
void MatchPass(const MergeSide& base, MergeSide& side, const std::function<std::string(const MergeSide&, int)>& key,
               const std::function<bool(int b, int s)>& confirm) {
    // Groups the base pages not yet linked by key, in base order, so each side page takes the
    // earliest acceptable one. side.ofBase must already hold base.pages.size() entries, as
    // ResetLinks gives it.
    std::unordered_map<std::string, std::deque<int>> candidates;
    for (int b = 0; b < int(base.pages.size()); ++b)
        if (side.ofBase[size_t(b)] < 0) candidates[key(base, b)].push_back(b);
    if (candidates.empty()) return;
    for (int s = 0; s < int(side.pages.size()); ++s) {
        if (side.pages[size_t(s)].base >= 0) continue;
        auto it = candidates.find(key(side, s));
        if (it == candidates.end()) continue;
        auto& list = it->second;
        for (auto c = list.begin(); c != list.end(); ++c) {
            // A rejected candidate stays in the list for later side pages.
            if (side.ofBase[size_t(*c)] >= 0 || !confirm(*c, s)) continue;
            side.Link(s, *c);
            list.erase(c);
            break;
        }
    }
}

} // namespace

MergeSide MergeSide::FromList(const CZTDocCore& core, const CZTPageList& list) {
    MergeSide side;
    side.core = &core;
    side.pages.reserve(list.size());
    // The last page seen at each depth: the parent of a page is the last page
    // one level up, its previous sibling the last page on its own level.
    std::vector<int> lastAt;
    // Trace of c, c, n, p: A is at depth 0; B is at 1 under A; C is at 1 under A after B; p climbs
    // to depth 0, where D follows A.
    int depth = -1;
    for (const auto& e : list) {
        if (e.indicator == "f") continue;
        // The first page is at depth 0 whatever its indicator. Indicators other than c, n and runs
        // of p keep the depth, as n does.
        if (side.pages.empty() || e.indicator == "c") {
            depth = side.pages.empty() ? 0 : depth + 1;
        } else if (e.indicator == "n") {
        } else if (!e.indicator.empty() && e.indicator.find_first_not_of('p') == std::string::npos) {
            // Climbing past the top stays at depth 0.
            depth = std::max(0, depth - int(e.indicator.size()));
        }
        if (int(lastAt.size()) <= depth) lastAt.resize(size_t(depth) + 1, -1);
        MergePage p;
        p.ident = e.ident;
        p.title = e.title;
        p.parent = depth > 0 ? lastAt[size_t(depth) - 1] : -1;
        // A first child: the level below the parent was last used under another parent.
        const int before = lastAt[size_t(depth)];
        p.prev = (before >= 0 && side.pages[size_t(before)].parent == p.parent) ? before : -1;
        const int index = int(side.pages.size());
        side.pages.push_back(std::move(p));
        lastAt[size_t(depth)] = index;
        // Drops the deeper levels, so a following c finds no previous sibling at the new depth.
        lastAt.resize(size_t(depth) + 1);
    }
    return side;
}

const CZTNode& MergeSide::Node(int i) const {
    // An index out of range, a missing core, or an ident the core does not know all give the empty
    // node.
    if (!core || i < 0 || size_t(i) >= pages.size()) return EmptyNode();
    const CZTNode* n = core->Node(pages[size_t(i)].ident);
    return n ? *n : EmptyNode();
}

void MergeSide::Link(int i, int b) {
    pages[size_t(i)].base = b;
    // A negative b only marks the page unlinked. ofBase grows when b lies beyond it.
    if (b >= 0) {
        if (size_t(b) >= ofBase.size()) ofBase.resize(size_t(b) + 1, -1);
        ofBase[size_t(b)] = i;
    }
}

void MergeSide::ResetLinks(size_t baseCount) {
    // Must run before matching, because MatchPass indexes ofBase by base index.
    ofBase.assign(baseCount, -1);
    for (auto& p : pages) p.base = -1;
}

void MatchToBase(const MergeSide& base, MergeSide& side, bool byOrder) {
    side.ResetLinks(base.pages.size());
    auto stamp = [](const MergeSide& m, int i) { return StampKey(m.Node(i)); };
    auto stampTitleText = [](const MergeSide& m, int i) {
        return StampKey(m.Node(i)) + '\0' + TextKey(m.Node(i)) + m.pages[size_t(i)].title;
    };
    auto stampTitle = [](const MergeSide& m, int i) { return StampKey(m.Node(i)) + '\0' + m.pages[size_t(i)].title; };
    auto stampText = [](const MergeSide& m, int i) { return StampKey(m.Node(i)) + '\0' + TextKey(m.Node(i)); };
    auto sameText = [&](int b, int s) { return SameText(base.Node(b), side.Node(s)); };
    // Without order as a last resort, an empty text is no evidence either.
    auto sameNonEmptyText = [&](int b, int s) {
        const CZTNode& n = base.Node(b);
        return (byOrder || (n.method == 1 && !n.content.empty())) && sameText(b, s);
    };
    auto any = [](int, int) { return true; };
    // Passes run from strict to loose, so the clearest evidence links first. If two pages share a
    // stamp and one was renamed but kept its non-empty text, the third pass links it once the
    // first two have paired the rest.
    MatchPass(base, side, stampTitleText, sameText);
    MatchPass(base, side, stampTitle, any);
    MatchPass(base, side, stampText, sameNonEmptyText);
    if (byOrder) MatchPass(base, side, stamp, any);
}

void MatchByIdents(const std::vector<int32_t>& baseIdents, MergeSide& side, size_t baseCount) {
    side.ResetLinks(baseCount);
    std::unordered_map<int32_t, int> byIdent;
    // Idents of 0 or less are skipped. If an ident repeats, the later base index wins.
    for (size_t b = 0; b < baseIdents.size() && b < baseCount; ++b)
        if (baseIdents[b] > 0) byIdent[baseIdents[b]] = int(b);
    for (int i = 0; i < int(side.pages.size()); ++i) {
        auto it = byIdent.find(side.pages[size_t(i)].ident);
        if (it != byIdent.end()) side.Link(i, it->second);
    }
}

void MatchIdentical(const MergeSide& base, MergeSide& side) {
    side.ResetLinks(base.pages.size());
    auto key = [](const MergeSide& m, int i) {
        return StampKey(m.Node(i)) + '\0' + TextKey(m.Node(i)) + m.pages[size_t(i)].title;
    };
    // A single pass, whose key is confirmed by a full comparison of title, text, properties and
    // files.
    MatchPass(base, side, key, [&](int b, int s) { return SamePage(base, b, side, s); });
}

bool SameText(const CZTPageData& a, const CZTPageData& b) {
    const bool emptyA = a.method != 1 || a.content.empty();
    const bool emptyB = b.method != 1 || b.content.empty();
    // Two empty texts are equal; an empty and a non-empty text are not.
    if (emptyA || emptyB) return emptyA == emptyB;
    // A different length or CRC proves different text without decompressing.
    if (a.uncompressedLength != b.uncompressedLength || a.crc != b.crc) return false;
    // Equal stored bytes prove equal text. Otherwise both sides are decompressed, and a failure on
    // either side counts as different.
    if (!a.content.IsShared() && !b.content.IsShared() && a.content.str() == b.content.str()) return true;
    std::string sa, sb;
    const auto ta = TextOf(a, sa);
    const auto tb = TextOf(b, sb);
    return ta && tb && *ta == *tb;
}

bool SameFile(const CZTFileData& a, const CZTFileData& b) {
    if (a.uncompressedLength != b.uncompressedLength || a.crc != b.crc) return false;
    if (!SameProperties(a.ext, b.ext)) return false;
    // The same stored bytes under the same method prove the same content.
    if (a.inMemory && b.inMemory && !a.data.IsShared() && !b.data.IsShared() && a.MethodLow() == b.MethodLow() &&
        a.data.str() == b.data.str())
        return true;
    // Two references to one external file hold the same content.
    if (a.inExternal && b.inExternal && a.ExternalFile() == b.ExternalFile()) return true;
    std::string sa, sb;
    const auto ca = ContentOf(a, sa);
    const auto cb = ContentOf(b, sb);
    return ca && cb && *ca == *cb;
}

std::vector<ExtItem> ExtItems(std::string_view ext) {
    std::vector<ExtItem> items;
    size_t pos = 0;
    // Each item is a four-byte kind and a four-byte size, both little-endian, followed by that
    // many bytes. A size running past the end stops parsing, and the items before it are kept.
    while (ext.size() - pos > 8) {
        const uint32_t kind = GetLE32(ext.data() + pos);
        const uint32_t size = GetLE32(ext.data() + pos + 4);
        if (size > ext.size() - pos - 8) break;
        const bool seen = std::any_of(items.begin(), items.end(), [&](const ExtItem& i) { return i.kind == kind; });
        if (!seen && kind != kExtSealedHeader) items.push_back({kind, ext.substr(pos + 8, size)});
        pos += 8 + size_t(size);
    }
    return items;
}

bool SameProperties(std::string_view a, std::string_view b) {
    if (a == b) return true;
    auto ia = ExtItems(a), ib = ExtItems(b);
    // Kinds are unique after ExtItems, so sorting by kind puts both lists in one order, whatever
    // the order of the bytes.
    if (ia.size() != ib.size()) return false;
    auto byKind = [](const ExtItem& x, const ExtItem& y) { return x.kind < y.kind; };
    std::sort(ia.begin(), ia.end(), byKind);
    std::sort(ib.begin(), ib.end(), byKind);
    for (size_t i = 0; i < ia.size(); ++i)
        if (ia[i].kind != ib[i].kind || ia[i].data != ib[i].data) return false;
    return true;
}

bool SameFiles(const CZTNode& a, const CZTNode& b) {
    // Each file of `a` is compared with the first file of that name in `b`.
    if (a.files.size() != b.files.size()) return false;
    for (const auto& fa : a.files) {
        auto it = std::find_if(b.files.begin(), b.files.end(), [&](const CZTFileEntry& fb) { return fb.name == fa.name; });
        if (it == b.files.end() || !SameFile(fa, *it)) return false;
    }
    return true;
}

bool SamePage(const MergeSide& a, int i, const MergeSide& b, int j) {
    const CZTNode& na = a.Node(i);
    const CZTNode& nb = b.Node(j);
    // Titles are compared as bytes. The file comparison runs last.
    return a.pages[size_t(i)].title == b.pages[size_t(j)].title && SameText(na, nb) &&
           SameProperties(na.ext, nb.ext) && SameFiles(na, nb);
}

} // namespace zt
