// SPDX-License-Identifier: GPL-3.0-or-later
#include "docmerge.h"
#include "core/coremessages.h"

#include "base/cp1252.h"
#include "base/datetext.h"
#include "base/messages.h"
#include "base/system.h"
#include "core/attachedfiles.h"
#include "core/document.h"
#include "core/extbytes.h"
#include "core/pagepaths.h"
#include "core/treeentrystyle.h"

#include <algorithm>
#include <map>
#include <optional>

namespace zt {

namespace {

// Tree paths are in Windows-1252; the report holds UTF-8.
std::string Path8(const CZTPageNode* node) { return Cp1252ToUtf8(PagePath(node)); }

// The first attached file whose name matches exactly, or null when the page has none of that name.
const CZTFileEntry* FindFile(const CZTNode& n, const std::string& name) {
    for (const auto& f : n.files)
        if (f.name == name) return &f;
    return nullptr;
}

// Two missing files count as the same; a missing and a present one never do.
bool SameFileOrNone(const CZTFileEntry* a, const CZTFileEntry* b) {
    if (!a || !b) return !a && !b;
    return SameFile(*a, *b);
}

// A kind that is absent gives nullopt, which compares unequal to any present value, even empty
// data, so removing an item counts as a change.
std::optional<std::string_view> ItemOf(const std::vector<ExtItem>& items, uint32_t kind) {
    for (const auto& i : items)
        if (i.kind == kind) return i.data;
    return std::nullopt;
}

// The union of kinds over all lists, in first-seen order and without duplicates.
std::vector<uint32_t> KindsOf(std::initializer_list<const std::vector<ExtItem>*> lists) {
    std::vector<uint32_t> kinds;
    for (const auto* list : lists)
        for (const auto& i : *list)
            if (std::find(kinds.begin(), kinds.end(), i.kind) == kinds.end()) kinds.push_back(i.kind);
    return kinds;
}

class Merger {
public:
    Merger(CZTDocument& doc, MergeSide base, MergeSide ours, MergeSide theirs, const MergeOptions& options)
        : doc_(doc), tree_(doc.Tree()), archive_(doc.Archive()), base_(std::move(base)), O_(std::move(ours)),
          T_(std::move(theirs)), options_(options) {}

    MergeReport Run();

private:
    // parent is -2 when the side's parent page has no base page; prev skips siblings that are not
    // common to both sides.
    struct Position {
        int parent; // base index, -1 root, -2 a page the side added
        int prev;   // base index of the previous sibling all three share, -1 none
        bool operator==(const Position&) const = default;
    };
    struct Target {
        CZTPageNode* parent = nullptr; // null: the root level
        CZTPageNode* after = nullptr;  // null: first child
    };
    // Conflicts are collected during the field merge and turned into copies only after all pages
    // are placed.
    struct PendingConflict {
        CZTPageNode* node;
        int theirs;
        bool reminders; // the reminders conflicted too: the copy keeps theirs
    };

    void LinkTwoWay();
    // A base page both sides still have.
    bool Common(int b) const { return O_.ofBase[size_t(b)] >= 0 && T_.ofBase[size_t(b)] >= 0; }
    Position PositionIn(const MergeSide& side, int i, bool isBase) const;
    std::vector<bool> MovedIn(const MergeSide& side) const;
    bool ChangedVsBase(const MergeSide& side, int i, int b) const;
    // Looks the page up in the live tree by ident, so a page removed meanwhile gives null.
    CZTPageNode* OursNode(int o) const { return o < 0 ? nullptr : tree_.FindPage(O_.pages[size_t(o)].ident); }

    void MergeFields(int b, int o, int t);
    bool MergeProperties(CZTPageNode* node, std::string_view base, std::string_view ours, std::string_view theirs,
                         bool& remindersConflict);
    bool MergeFiles(CZTPageNode* node, int b, int o, int t);
    void MergeDocumentProperties();
    void TakeText(int32_t ident, const CZTNode& from);
    bool PutCopy(int32_t ident, const CZTFileEntry& file, const std::string& name);
    void ApplyStyle(CZTPageNode* node);

    Target PlaceOf(int t, const CZTPageNode* self) const;
    CZTPageNode* Insert(const Target& where, const std::string& title, int32_t ident);
    void MoveTo(CZTPageNode* node, const Target& where);
    CZTPageNode* CreateFrom(int t, const Target& where);
    void AddConflictCopy(const PendingConflict& c);
    // Every noted item also sets changed_, which makes Run mark the document modified.
    void Note(MergeReport::Kind kind, const CZTPageNode* node, std::string what = {}) {
        report_.items.push_back({kind, Path8(node), std::move(what)});
        changed_ = true;
    }

    CZTDocument& doc_;
    CZTPageTree& tree_;
    CZTArchive& archive_;
    // For each side, ofBase[b] is the side's index of base page b (-1 when the side lacks it) and
    // pages[i].base is the reverse.
    MergeSide base_, O_, T_;
    const MergeOptions& options_;
    MergeReport report_;
    // resultOfT_[t] is the node in the merged tree that stands for their page t, or null when
    // there is none.
    std::vector<CZTPageNode*> resultOfT_;
    std::vector<PendingConflict> conflicts_;
    bool changed_ = false;
};

// Without a common revision a base is made up from what the two sides share, so the three-way
// steps of Run can work on it.
void Merger::LinkTwoWay() {
    // The common part: the pages the same in both.
    MergeSide oursAsBase = O_;
    // Ours serves as the base here: afterwards each of theirs' base fields is an index into ours.
    MatchIdentical(oursAsBase, T_);
    std::vector<std::pair<int, int>> pairs; // ours, theirs
    std::vector<bool> oursTaken(O_.pages.size()), theirsTaken(T_.pages.size());
    for (int t = 0; t < int(T_.pages.size()); ++t) {
        const int o = T_.pages[size_t(t)].base;
        if (o < 0) continue;
        pairs.push_back({o, t});
        oursTaken[size_t(o)] = theirsTaken[size_t(t)] = true;
    }
    // Pairs before this count are identical pages; those after it only matched by creation stamp
    // and title or text.
    const size_t identical = pairs.size();
    // Pages of the same creation stamp and title or text that differ
    // otherwise: merged as if they had been empty before. (Both sides make
    // new pages in the same seconds, so the stamp alone is no evidence here.)
    MergeSide oursRest, theirsRest;
    oursRest.core = O_.core;
    theirsRest.core = T_.core;
    std::vector<int> oursIndex, theirsIndex;
    for (int o = 0; o < int(O_.pages.size()); ++o)
        if (!oursTaken[size_t(o)]) {
            // The unmatched pages are copied into reduced sides with only ident and title, and
            // oursIndex and theirsIndex map a reduced index back to the full one.
            oursRest.pages.push_back({O_.pages[size_t(o)].ident, -1, -1, O_.pages[size_t(o)].title, -1});
            oursIndex.push_back(o);
        }
    for (int t = 0; t < int(T_.pages.size()); ++t)
        if (!theirsTaken[size_t(t)]) {
            theirsRest.pages.push_back({T_.pages[size_t(t)].ident, -1, -1, T_.pages[size_t(t)].title, -1});
            theirsIndex.push_back(t);
        }
    MatchToBase(oursRest, theirsRest, false);
    for (int r = 0; r < int(theirsRest.pages.size()); ++r)
        if (const int o = theirsRest.pages[size_t(r)].base; o >= 0)
            pairs.push_back({oursIndex[size_t(o)], theirsIndex[size_t(r)]});

    // One base page per pair: identical pairs take ours' ident and title, the others stay empty,
    // so both sides' differing titles or texts end up as conflicts.
    base_ = MergeSide{};
    base_.core = O_.core;
    for (size_t i = 0; i < pairs.size(); ++i) {
        MergePage p;
        if (i < identical) {
            p.ident = O_.pages[size_t(pairs[i].first)].ident;
            p.title = O_.pages[size_t(pairs[i].first)].title;
        } // else the empty page (ident 0 names no page)
        base_.pages.push_back(std::move(p));
    }
    // Links are rebuilt from scratch so that base page i links ours pairs[i].first and theirs
    // pairs[i].second.
    O_.ResetLinks(pairs.size());
    T_.ResetLinks(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        O_.Link(pairs[i].first, int(i));
        T_.Link(pairs[i].second, int(i));
    }
}

// With isBase the indexes already are base indexes; otherwise each page is translated through its
// base field.
Merger::Position Merger::PositionIn(const MergeSide& side, int i, bool isBase) const {
    auto baseOf = [&](int j) { return isBase ? j : side.pages[size_t(j)].base; };
    Position pos;
    const int p = side.pages[size_t(i)].parent;
    pos.parent = p < 0 ? -1 : (baseOf(p) >= 0 ? baseOf(p) : -2);
    int j = side.pages[size_t(i)].prev;
    while (j >= 0 && !(baseOf(j) >= 0 && Common(baseOf(j)))) j = side.pages[size_t(j)].prev;
    pos.prev = j < 0 ? -1 : baseOf(j);
    return pos;
}

// A page a side moved: one under another parent, or one out of the longest
// run of siblings (of those all three have) that kept their order, so that
// moving one page does not count its neighbours as moved too.
std::vector<bool> Merger::MovedIn(const MergeSide& side) const {
    const size_t count = base_.pages.size();
    std::vector<bool> moved(count);
    std::vector<int> rank(count);
    {
        // rank is a page's place among its base siblings; slot p + 1 lets the root level (-1) use
        // slot 0, e.g. parents -1, -1, 0 give ranks 0, 1, 0.
        std::vector<int> children(count + 1);
        for (size_t b = 0; b < count; ++b) {
            const int p = base_.pages[b].parent;
            rank[b] = children[size_t(p + 1)]++;
        }
    }
    // The common pages under an unchanged parent, by parent, in the side's order.
    std::map<int, std::vector<int>> groups;
    for (int i = 0; i < int(side.pages.size()); ++i) {
        const int b = side.pages[size_t(i)].base;
        if (b < 0 || !Common(b)) continue;
        const int p = side.pages[size_t(i)].parent;
        const int parent = p < 0 ? -1 : (side.pages[size_t(p)].base >= 0 ? side.pages[size_t(p)].base : -2);
        // A page under another parent counts as moved and stays out of the run.
        if (parent != base_.pages[size_t(b)].parent) {
            moved[size_t(b)] = true;
            continue;
        }
        groups[parent].push_back(b);
    }
    for (const auto& [parent, pages] : groups) {
        // Longest increasing run of base ranks (patience sorting).
        std::vector<int> tails, tailAt, before(pages.size(), -1);
        for (int k = 0; k < int(pages.size()); ++k) {
            const int r = rank[size_t(pages[size_t(k)])];
            auto it = std::lower_bound(tails.begin(), tails.end(), r);
            const size_t pos = size_t(it - tails.begin());
            if (pos > 0) before[size_t(k)] = tailAt[pos - 1];
            if (it == tails.end()) {
                tails.push_back(r);
                tailAt.push_back(k);
            } else {
                *it = r;
                tailAt[pos] = k;
            }
        }
        std::vector<bool> inRun(pages.size());
        // Walking back from the last tail marks one longest run: ranks 0, 2, 1, 3 give the run 0,
        // 1, 3, so only the page of rank 2 is moved.
        for (int k = tailAt.empty() ? -1 : tailAt.back(); k >= 0; k = before[size_t(k)]) inRun[size_t(k)] = true;
        for (size_t k = 0; k < pages.size(); ++k)
            if (!inRun[k]) moved[size_t(pages[k])] = true;
    }
    return moved;
}

// A page changed when its title, text, properties or attached files differ from the base page.
bool Merger::ChangedVsBase(const MergeSide& side, int i, int b) const {
    const CZTNode& n = side.Node(i);
    const CZTNode& nb = base_.Node(b);
    return side.pages[size_t(i)].title != base_.pages[size_t(b)].title || !SameText(n, nb) ||
           !SameProperties(n.ext, nb.ext) || !SameFiles(n, nb);
}

// The text and its storage fields, modification time and user are copied into our record; a page
// without a valid record is left alone.
void Merger::TakeText(int32_t ident, const CZTNode& from) {
    CZTPageRecord r = archive_.GetPage(ident);
    if (!r.valid) return;
    r.content = from.content;
    r.storedLength = from.storedLength;
    r.crc = from.crc;
    r.method = from.method;
    r.uncompressedLength = from.uncompressedLength;
    r.mtime = from.mtime;
    r.modifiedBy = from.modifiedBy;
    archive_.PutPage(ident, std::move(r));
    report_.textChanged.insert(ident);
}

bool Merger::PutCopy(int32_t ident, const CZTFileEntry& file, const std::string& name) {
    CZTFileRecord r;
    // The file's data part is copied over, then the name replaced, so a copy can be stored under a
    // new name.
    static_cast<CZTFileData&>(r) = file;
    r.valid = true;
    r.name = name;
    std::string error;
    // A non-zero result from PutFile counts as stored.
    if (archive_.PutFile(ident, r, &error) != 0) return true;
    // The other side's content could not be read: its file stays out, and
    // the message names it.
    report_.items.push_back({MergeReport::Kind::KeptOurs, Cp1252ToUtf8(name), error});
    return false;
}

void Merger::ApplyStyle(CZTPageNode* node) {
    std::string_view data;
    std::optional<TreeEntryStyle> style;
    // Without a style item the page gets the default style.
    if (archive_.GetExtItem(node->Ident(), TreeEntryStyle::kExtKind, data)) style = TreeEntryStyle::Decode(data);
    tree_.SetStyle(node, style ? *style : TreeEntryStyle{});
}

bool Merger::MergeProperties(CZTPageNode* node, std::string_view base, std::string_view ours,
                             std::string_view theirs, bool& remindersConflict) {
    const auto b = ExtItems(base), o = ExtItems(ours), t = ExtItems(theirs);
    bool changed = false, styleChanged = false, kept = false;
    std::vector<std::pair<uint32_t, std::string>> take;
    // Per kind: theirs as base keeps ours; ours as base takes theirs; both changed differently
    // keeps ours and notes it. E.g. base red, ours red, theirs blue gives blue.
    for (uint32_t kind : KindsOf({&o, &t, &b})) {
        const auto vb = ItemOf(b, kind), vo = ItemOf(o, kind), vt = ItemOf(t, kind);
        if (vt == vb) continue;
        if (vo == vb) {
            // An item theirs removed is written with empty data.
            take.push_back({kind, std::string(vt ? *vt : std::string_view())});
        } else if (vo != vt) {
            if (kind == kExtReminders) remindersConflict = true;
            kept = true;
        }
    }
    // The writes wait until every kind is decided, so the comparisons all see ours as it was.
    for (const auto& [kind, data] : take) {
        archive_.SetExtItem(node->Ident(), kind, data);
        changed = true;
        if (kind == TreeEntryStyle::kExtKind) styleChanged = true;
    }
    // The tree style is read again only when the style item itself was taken.
    if (styleChanged) ApplyStyle(node);
    if (kept) Note(MergeReport::Kind::KeptOurs, node, MessageText(CoreMsg::MergeWhatProperties));
    return changed;
}

bool Merger::MergeFiles(CZTPageNode* node, int b, int o, int t) {
    const int32_t ident = node->Ident();
    std::vector<std::string> names;
    // Names are gathered from ours, theirs and base, each once.
    auto add = [&](const CZTNode& n) {
        for (const auto& f : n.files)
            if (std::find(names.begin(), names.end(), f.name) == names.end()) names.push_back(f.name);
    };
    add(O_.Node(o));
    add(T_.Node(t));
    add(base_.Node(b));
    bool changed = false;
    for (const auto& name : names) {
        // The nodes are looked up again each time: storing a file changes ours.
        const CZTFileEntry* fb = FindFile(base_.Node(b), name);
        const CZTFileEntry* fo = FindFile(O_.Node(o), name);
        const CZTFileEntry* ft = FindFile(T_.Node(t), name);
        // Nothing to do when both sides agree or theirs is as it was in the base.
        if (SameFileOrNone(fo, ft) || SameFileOrNone(ft, fb)) continue;
        if (SameFileOrNone(fo, fb)) {
            // Only theirs changed (added, replaced or removed) the file.
            if (ft) changed |= PutCopy(ident, *ft, name);
            else changed |= archive_.DeleteFile(ident, name);
        } else if (!ft) {
            // Changed here, deleted there: it stays.
        } else if (!fo) {
            // Deleted here, changed there: kept with the change.
            changed |= PutCopy(ident, *ft, name);
        } else {
            // Both changed it: theirs comes in under a free name.
            const std::string other = MakeUniqueFileName(doc_, ident, name);
            if (PutCopy(ident, *ft, other)) {
                changed = true;
                report_.conflicts.push_back({Path8(node), Cp1252ToUtf8(other), Cp1252ToUtf8(name)});
            }
        }
    }
    return changed;
}

void Merger::MergeFields(int b, int o, int t) {
    CZTPageNode* node = OursNode(o);
    if (!node) return;
    const int32_t ident = node->Ident();
    const CZTNode& nb = base_.Node(b);
    const CZTNode& nt = T_.Node(t);
    const std::string& tb = base_.pages[size_t(b)].title;
    const std::string& tt = T_.pages[size_t(t)].title;
    // The title is copied, since SetTitle below changes the node.
    const std::string to = node->Title();
    bool changed = false, conflict = false, remindersConflict = false;
    // E.g. base "A", ours "A", theirs "B" gives "B"; ours "C" instead is a conflict; ours "B"
    // needs nothing.
    if (tt != tb) {
        if (to == tb) {
            tree_.SetTitle(node, tt);
            changed = true;
        } else if (to != tt) {
            conflict = true;
        }
    }
    if (!SameText(nt, nb)) {
        if (SameText(O_.Node(o), nb)) {
            TakeText(ident, nt);
            changed = true;
        } else if (!SameText(O_.Node(o), nt)) {
            conflict = true;
        }
    }
    // Ours' properties are copied before MergeProperties writes this page's items.
    const std::string oursExt = O_.Node(o).ext;
    changed |= MergeProperties(node, nb.ext, oursExt, nt.ext, remindersConflict);
    const bool filesChanged = MergeFiles(node, b, o, t);
    if (changed) tree_.ApplyMark(node, CZTMarkEvent::PageChanged);
    if (filesChanged) tree_.ApplyMark(node, CZTMarkEvent::FilesChanged);
    if (changed || filesChanged) Note(MergeReport::Kind::Changed, node);
    // A conflicting title or text leaves ours untouched; theirs comes in later as a copy next to
    // it.
    if (conflict) conflicts_.push_back({node, t, remindersConflict});
}

void Merger::MergeDocumentProperties() {
    const auto o = ExtItems(archive_.Core().docExt);
    const auto t = ExtItems(T_.core->docExt);
    std::vector<ExtItem> b;
    // Without a base the merge is two-way: theirs fills only kinds ours lacks, and any kind both
    // have with different values keeps ours.
    if (options_.baseDocExt) b = ExtItems(*options_.baseDocExt);
    bool kept = false;
    std::vector<std::pair<uint32_t, std::string>> take;
    for (uint32_t kind : KindsOf({&o, &t, &b})) {
        // The key area is always our own: the merged document stays
        // encrypted as it was (or unencrypted).
        if (kind == kExtKeyArea) continue;
        const auto vo = ItemOf(o, kind), vt = ItemOf(t, kind);
        if (vo == vt) continue;
        if (options_.baseDocExt) {
            const auto vb = ItemOf(b, kind);
            if (vt == vb) continue;
            if (vo == vb) take.push_back({kind, std::string(vt ? *vt : std::string_view())});
            else kept = true;
        } else if (!vo) {
            // vt is present here, since vo is absent and differs from it.
            take.push_back({kind, std::string(*vt)});
        } else {
            kept = true;
        }
    }
    // Ident -1 writes the document's own items rather than a page's.
    for (const auto& [kind, data] : take) archive_.SetExtItem(-1, kind, data);
    if (!take.empty()) {
        report_.documentChanged = true;
        changed_ = true;
    }
    if (kept) report_.items.push_back({MergeReport::Kind::KeptOurs, "/", MessageText(CoreMsg::MergeWhatDocument)});
}

// E.g. theirs has P/Q/R where P is here but Q is not: R goes under P where Q was, after the
// nearest earlier sibling of Q that is here.
Merger::Target Merger::PlaceOf(int t, const CZTPageNode* self) const {
    // The nearest ancestor (in theirs) that is here; the page goes where the
    // first missing one was, after the nearest previous sibling that is here.
    int x = t;
    Target where;
    for (;;) {
        const int p = T_.pages[size_t(x)].parent;
        if (p < 0) break;
        if (resultOfT_[size_t(p)]) {
            where.parent = resultOfT_[size_t(p)];
            break;
        }
        x = p;
    }
    for (int j = T_.pages[size_t(x)].prev; j >= 0; j = T_.pages[size_t(j)].prev) {
        CZTPageNode* n = resultOfT_[size_t(j)];
        // Self, pages under another parent and pages inside self's subtree are passed over, so a
        // page is never placed after itself or inside itself.
        if (n && n != self && n->Parent() == where.parent && !(self && self->IsAncestorOf(n))) {
            where.after = n;
            break;
        }
    }
    return where;
}

CZTPageNode* Merger::Insert(const Target& where, const std::string& title, int32_t ident) {
    if (where.after) return tree_.InsertPage(where.after, CZTPageTree::Placement::AsNeighbour, {}, title, ident);
    return tree_.InsertPage(where.parent, CZTPageTree::Placement::AsChild, {}, title, ident);
}

void Merger::MoveTo(CZTPageNode* node, const Target& where) {
    if (where.parent && (where.parent == node || node->IsAncestorOf(where.parent))) {
        // Each side moved one page under the other: ours stays.
        Note(MergeReport::Kind::KeptOurs, node, MessageText(CoreMsg::MergeWhatPosition));
        return;
    }
    // Already in place: same parent, and either right after the target sibling or, with none, the
    // first child.
    if (node->Parent() == where.parent &&
        (where.after ? node->PrevSibling() == where.after : node->Row() == 0))
        return; // there already
    CZTPageNode* moved = where.after ? tree_.MovePage(node, where.after, CZTPageTree::MoveMode::After, true)
                                     : tree_.MovePage(node, where.parent, CZTPageTree::MoveMode::FirstChild, true);
    if (moved) Note(MergeReport::Kind::Moved, moved);
}

CZTPageNode* Merger::CreateFrom(int t, const Target& where) {
    const CZTNode& nt = T_.Node(t);
    // The new page gets a fresh ident and theirs' record and files; if the tree refuses it, the
    // record is deleted again.
    const int32_t ident = archive_.AppendNode();
    CZTPageRecord r;
    static_cast<CZTPageData&>(r) = nt;
    r.valid = true;
    archive_.PutPage(ident, std::move(r));
    for (const auto& f : nt.files) PutCopy(ident, f, f.name);
    CZTPageNode* node = Insert(where, T_.pages[size_t(t)].title, ident);
    if (!node) {
        archive_.DeletePage(ident);
        return nullptr;
    }
    ApplyStyle(node);
    // The Inserted mark is told whether the page came with attached files.
    tree_.ApplyMark(node, CZTMarkEvent::Inserted, archive_.FileCount(ident) > 0);
    return node;
}

void Merger::AddConflictCopy(const PendingConflict& c) {
    const CZTNode& nt = T_.Node(c.theirs);
    const int32_t ident = archive_.AppendNode();
    CZTPageRecord r;
    static_cast<CZTPageData&>(r) = nt;
    r.valid = true;
    // A page of its own: made now, by whoever merges.
    r.createdBy = archive_.User();
    // PositiveStamp is applied to the current time to give the copy's creation stamp.
    r.ctime = PositiveStamp(NowStamp());
    // Reminders would ring twice; the copy keeps them only when they conflicted too.
    if (!c.reminders) r.ext = SetExtItem(r.ext, kExtReminders, {});
    archive_.PutPage(ident, std::move(r));
    // The copy's title is built from theirs' title, modification time and user.
    const std::string title = ConflictTitle(T_.pages[size_t(c.theirs)].title, nt.mtime, nt.modifiedBy);
    // The copy goes right next to our conflicting page.
    CZTPageNode* copy = tree_.InsertPage(c.node, CZTPageTree::Placement::AsNeighbour, {}, title, ident);
    if (!copy) {
        archive_.DeletePage(ident);
        return;
    }
    ApplyStyle(copy);
    tree_.ApplyMark(copy, CZTMarkEvent::Inserted, false);
    report_.conflicts.push_back({Path8(c.node), Path8(copy), {}});
    report_.conflictPages.insert(ident);
    changed_ = true;
}

// Order matters: links, moves measured on the unchanged sides, fields, placement and moves in
// theirs' order, conflict copies, deletions, then document properties.
MergeReport Merger::Run() {
    report_.source = options_.source;
    if (options_.twoWay) LinkTwoWay();
    const int baseCount = int(base_.pages.size());
    // Resizing only adds -1 entries for base pages a side's links did not cover.
    O_.ofBase.resize(size_t(baseCount), -1);
    T_.ofBase.resize(size_t(baseCount), -1);

    // Which side moved which page, before anything changes.
    const std::vector<bool> movedO = MovedIn(O_), movedT = MovedIn(T_);

    // Pages both have: field by field.
    for (int b = 0; b < baseCount; ++b)
        if (Common(b)) MergeFields(b, O_.ofBase[size_t(b)], T_.ofBase[size_t(b)]);

    // Pages deleted here and changed there come back.
    std::vector<bool> revive(T_.pages.size());
    // A page deleted here but changed there is revived rather than lost.
    for (int b = 0; b < baseCount; ++b) {
        const int t = T_.ofBase[size_t(b)];
        if (O_.ofBase[size_t(b)] < 0 && t >= 0 && ChangedVsBase(T_, t, b)) revive[size_t(t)] = true;
    }

    // Theirs in tree order: new pages placed, moves taken over.
    resultOfT_.assign(T_.pages.size(), nullptr);
    // Going through theirs in order lets PlaceOf find earlier siblings and parents already in
    // resultOfT_.
    for (int t = 0; t < int(T_.pages.size()); ++t) {
        const int b = T_.pages[size_t(t)].base;
        if (b >= 0 && O_.ofBase[size_t(b)] >= 0) {
            CZTPageNode* node = OursNode(O_.ofBase[size_t(b)]);
            resultOfT_[size_t(t)] = node;
            // A made-up base has no positions, so two-way merges take no moves; when both sides
            // moved a page to different places, ours stays and it is noted.
            if (!node || options_.twoWay || !movedT[size_t(b)]) continue;
            if (!movedO[size_t(b)]) MoveTo(node, PlaceOf(t, node));
            else if (PositionIn(T_, t, false) != PositionIn(O_, O_.ofBase[size_t(b)], false))
                Note(MergeReport::Kind::KeptOurs, node, MessageText(CoreMsg::MergeWhatPosition));
        } else if (b < 0 || revive[size_t(t)]) {
            // New pages are reported as Added, revived ones as Kept.
            CZTPageNode* node = CreateFrom(t, PlaceOf(t, nullptr));
            resultOfT_[size_t(t)] = node;
            if (node) Note(b < 0 ? MergeReport::Kind::Added : MergeReport::Kind::Kept, node);
        }
    }

    // Copies are made after placement so they land beside the page in its final position.
    for (const auto& c : conflicts_) AddConflictCopy(c);

    // Pages deleted there: gone when unchanged here.
    for (int b = 0; b < baseCount; ++b) {
        const int o = O_.ofBase[size_t(b)];
        // Only pages ours has and theirs lacks are considered.
        if (o < 0 || T_.ofBase[size_t(b)] >= 0) continue;
        CZTPageNode* node = OursNode(o);
        if (!node) continue;
        if (ChangedVsBase(O_, o, b)) {
            Note(MergeReport::Kind::Kept, node);
            continue;
        }
        Note(MergeReport::Kind::Deleted, node);
        const int32_t ident = node->Ident();
        // The deleted node must not stay in resultOfT_, or theirIdents would name a page that is
        // gone.
        for (auto& r : resultOfT_)
            if (r == node) r = nullptr;
        doc_.DeletePage(node, false);
        report_.removed.insert(ident);
    }

    MergeDocumentProperties();

    report_.theirIdents.resize(T_.pages.size());
    for (size_t t = 0; t < T_.pages.size(); ++t)
        report_.theirIdents[t] = resultOfT_[t] ? resultOfT_[t]->Ident() : 0;
    if (changed_) doc_.SetModified();
    return std::move(report_);
}

} // namespace

MergeReport MergeDocuments(CZTDocument& ours, MergeSide base, MergeSide oursSide, MergeSide theirs,
                           const MergeOptions& options) {
    // The merger lives only for this call; it changes the document in place and returns what it
    // did.
    return Merger(ours, std::move(base), std::move(oursSide), std::move(theirs), options).Run();
}

std::string ConflictTitle(const std::string& title, int32_t time, const std::string& user) {
    // A time that is not positive is replaced by the current time; the text is formatted in UTF-8
    // and converted back to Windows-1252 for the tree.
    const int64_t when = time > 0 ? time : NowStamp();
    return Utf8ToCp1252(
        FormatMessage(CoreMsg::MergeConflictTitle, {Cp1252ToUtf8(title), GermanDateTime(when), Cp1252ToUtf8(user)}));
}

} // namespace zt
