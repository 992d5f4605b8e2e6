// SPDX-License-Identifier: GPL-3.0-or-later
#include "document.h"

#include "base/basemessages.h"
#include "core/coremessages.h"
#include "core/extbytes.h"
#include "core/revisions.h"
#include "core/ztexception.h"
#include "core/savemerge.h"

#include <algorithm>
#include <new>

namespace {

// Opening and saving may need much memory; running out is told, never an abort.
template <typename F>
bool GuardMemory(zt::Prompter& prompter, F&& f) {
    // Only std::bad_alloc is caught; any other exception from f reaches the caller. A false that f
    // returns itself is passed on unchanged and shows no message.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        // The user is told here, so callers can treat running out of memory as an ordinary failed
        // result without a message of their own.
        prompter.Message(zt::MessageText(zt::BaseMsg::OutOfMemory), zt::Prompter::Icon::Error);
        return false;
    }
}

} // namespace

// The prompter is kept by the archive only. Prompter() reads it back from there, so the document
// holds no reference of its own.
CZTDocument::CZTDocument(zt::Prompter& prompter) : archive_(prompter) {}
CZTDocument::~CZTDocument() = default;

void CZTDocument::New() {
    // The tree is emptied together with the archive, so no node of the previous document is left
    // over.
    tree_.Clear();
    archive_.NewDocument();
}

void CZTDocument::TakePageList(CZTPageNode* anchor, bool asChild, const CZTPageList& pages, bool inserted) {
    // InsertPageList returns the nodes it created. Each one is then brought in line with what its
    // record in the archive says.
    auto result = tree_.InsertPageList(anchor, asChild, pages);
    for (CZTPageNode* node : result.pages) {
        std::string_view style;
        // A stored kind 1 item changes the node only when Decode yields a style. Otherwise the
        // node keeps the style it was inserted with.
        if (archive_.GetExtItem(node->Ident(), zt::kExtTreeEntryStyle, style))
            if (auto s = TreeEntryStyle::Decode(style)) tree_.SetStyle(node, *s);
        // Pages read into an open document (copies, inserted document
        // files) bring their reminders only when the user wants them taken
        // over; by default a copy carries none.
        std::string_view reminders;
        // The GetExtItem check limits the write to pages that actually carry reminders. Storing
        // empty data for kind 4 drops them from such a page.
        if (inserted && !takeOverPageReminders &&
            archive_.GetExtItem(node->Ident(), zt::kExtReminders, reminders))
            archive_.SetExtItem(node->Ident(), zt::kExtReminders, {});
        // An opened page gets the Reset mark, an inserted one Inserted. hasFiles lets the mark
        // reflect whether the page has attached files.
        bool hasFiles = archive_.FileCount(node->Ident()) > 0;
        tree_.ApplyMark(node, inserted ? CZTMarkEvent::Inserted : CZTMarkEvent::Reset, hasFiles);
    }
}

bool CZTDocument::Open(const std::string& path) {
    // A failed open leaves the open document as it was; only running out of
    // memory after the new document was read (while the tree is rebuilt)
    // leaves a new, empty one.
    bool opened = false;
    const bool ok = GuardMemory(Prompter(), [&] {
        CZTPageList pages;
        if (!archive_.Open(path, pages)) return false;
        // From here on the archive holds the new document, so an out-of-memory during the tree
        // rebuild can no longer fall back to the old one.
        opened = true;
        tree_.Clear();
        TakePageList(nullptr, true, pages, false);
        return true;
    });
    // The archive was already replaced but the tree is incomplete. Both are reset to an empty new
    // document so that they agree again.
    if (!ok && opened) {
        tree_.Clear();
        archive_.NewDocument();
    }
    return ok;
}

bool CZTDocument::OpenRevisionBody(std::string_view body, const std::string& title) {
    tree_.Clear();
    CZTPageList pages;
    if (!archive_.OpenRevisionBody(body, title, pages)) return false;
    TakePageList(nullptr, true, pages, false);
    return true;
}

zt::Status CZTDocument::RestoreRevision(int32_t time) {
    CZTDocCore& core = archive_.Core();
    const CZTHistory& history = core.history;
    const std::string label = CZTHistory::RevisionLabel(time);
    // Every failure carries the formatted time of the revision as well as its reason.
    auto damaged = [&](std::string why) { return zt::Fail(zt::CoreMsg::RevisionDamaged, {label, why}, why); };
    auto it = history.Revisions().find(time);
    // The lookup is by time alone, and the body is then fetched with the revision's own visible
    // flag, so hidden revisions can be restored too.
    if (it == history.Revisions().end()) return damaged("no revision of that time");
    if (core.ContentSource()) return damaged("pages held by a server");
    std::string error;
    const bool ok = GuardMemory(Prompter(), [&] {
        std::string body;
        // GetRevisionBody joins the chunks and checks the result against the revision's SHA-1, so
        // a damaged body stops here.
        if (!history.GetRevisionBody(time, it->second.visible, body, &error)) return false;
        // The body is parsed into a separate core. A parse error therefore leaves the current
        // pages untouched until SwapPages.
        CZTDocCore fresh;
        CZTPageList pages;
        try {
            zt::ReadRevisionBody(body, fresh, pages);
        } catch (const CZTDocCoreException& e) {
            error = e.what();
            return false;
        }
        // The header sealed into an encrypted save is no page property.
        for (const auto& e : pages)
            if (CZTNode* n = fresh.Node(e.ident)) n->ext = zt::SetExtItem(n->ext, zt::kExtSealedHeader, {});
        core.SwapPages(fresh);
        core.history.SetPagesBody(nullptr);
        // The restored state comes after every revision there is, even one
        // saved in this very second.
        if (int32_t newest = 0; core.history.NewestTime(newest))
            core.history.keepThrough = std::max(core.history.keepThrough, newest);
        // The page set is replaced, so conflict marks from earlier merges are dropped.
        conflictPages.clear();
        tree_.Clear();
        TakePageList(nullptr, true, pages, false);
        // The document is marked modified so that the next save writes the restored state.
        archive_.SetModified(true);
        return true;
    });
    // After an out-of-memory the prompter has already shown a message, and error may be empty.
    if (!ok) return damaged(error);
    return {};
}

bool CZTDocument::Save(const std::string& path) {
    return GuardMemory(Prompter(), [&] { return SaveUnguarded(path); });
}

bool CZTDocument::SaveUnguarded(const std::string& path) {
    const std::string target = path.empty() ? archive_.FilePath() : path;
    // Both results are reset before any early return, so LastMerge and LastSaveRefusal never
    // describe an earlier save.
    lastMerge_.reset();
    lastRefusal_ = 0;
    // An untitled document saved without a path fails here, with no refusal code.
    if (target.empty()) return false;
    if (archive_.Core().directoryForm && target != archive_.FilePath()) {
        CZTPageList pages = tree_.BuildPageList();
        // Save As of a directory-form document: a single-file copy under the
        // new name; the document keeps its name, form and modified state.
        CZTArchive::CopyOptions options;
        options.kind = CZTArchive::CopyKind::External;
        options.wholeDocument = true;
        options.keepEncryption = true;
        return archive_.SaveCopy(target, pages, options);
    }
    // What another program wrote into the file meanwhile is merged in first;
    // the guard keeps the file locked until the new one has its name.
    std::optional<zt::OwnSaveGuard> guard;
    // Only a save over the document's own file goes through the merge and the lock. A save to
    // another name writes directly.
    if (target == archive_.FilePath()) {
        auto prepared = zt::PrepareOwnSave(*this, target);
        if (!prepared) {
            // Nothing has been written yet; the caller reads the reason through LastSaveRefusal.
            lastRefusal_ = prepared.error().code;
            return false;
        }
        // The guard lives to the end of the function, so the lock spans both the archive save and
        // Saved.
        guard.emplace(std::move(*prepared));
        lastMerge_ = guard->Report();
    }
    // When the write fails, the guard is dropped without Saved and the page marks stay as they
    // were.
    if (!archive_.Save(target, tree_.BuildPageList())) return false;
    // After the save every mark is reset, and the callback tells the tree which pages still have
    // files.
    tree_.ResetMarks([this](int32_t ident) { return archive_.FileCount(ident) > 0; });
    // Saved runs only after the archive save succeeded.
    if (guard) guard->Saved(*this);
    return true;
}

bool CZTDocument::SaveCopy(const std::string& path) {
    return GuardMemory(Prompter(), [&] { return archive_.SaveCopy(path, tree_.BuildPageList(), {}); });
}

bool CZTDocument::InsertFile(const std::string& path, CZTPageNode* anchor, bool asChild) {
    return GuardMemory(Prompter(), [&] {
        CZTPageList pages;
        if (!archive_.Insert(path, pages)) return false;
        // Passing true applies the rule for inserted pages: reminders are dropped unless
        // takeOverPageReminders is set, and the pages get the Inserted mark.
        TakePageList(anchor, asChild, pages, true);
        return true;
    });
}

CZTPageNode* CZTDocument::AddPage(CZTPageNode* parent, std::string title, bool first) {
    // The ident is taken before the placement is known. If the tree refuses the page, no record is
    // written for it.
    int32_t ident = archive_.AppendNode();
    CZTPageNode* node = nullptr;
    // The page becomes a first child when asked, or when there is nothing to follow: an empty
    // tree, or a parent without children. Otherwise it follows the last child or the last root
    // page. Example: a parent with children A and B and first false gives A, B, new.
    if (first || (!parent && tree_.IsEmpty()) || (parent && !parent->HasChildren())) {
        node = tree_.InsertPage(parent, CZTPageTree::Placement::AsChild, {}, std::move(title), ident);
    } else {
        CZTPageNode* last = parent ? parent->LastChild() : tree_.RootPages().back();
        node = tree_.InsertPage(last, CZTPageTree::Placement::AsNeighbour, {}, std::move(title), ident);
    }
    if (node) {
        // The page's record exists from the start, stamped with its creator.
        archive_.PutPage(ident, CZTPageRecord::New(archive_.User()));
        tree_.ApplyMark(node, CZTMarkEvent::Inserted, false);
        archive_.SetModified();
    }
    return node;
}

CZTPageTree::DeleteResult CZTDocument::DeletePage(CZTPageNode* node, bool withSubtree) {
    CZTPageTree::DeleteResult result = tree_.DeletePage(node, withSubtree);
    // Each ident that the tree removed also loses its record in the archive. Children that only
    // moved up keep theirs.
    for (int32_t ident : result.removed) archive_.DeletePage(ident);
    if (!result.removed.empty()) archive_.SetModified();
    return result;
}

CZTPageNode* CZTDocument::CopyPages(CZTPageNode* source, bool withSubtree, CZTPageNode* target, bool asChild) {
    if (!source) return nullptr;
    // With withSubtree the count covers the source and all its descendants; without it, just the
    // source page.
    CZTPageList pages = tree_.BuildPageList(source, withSubtree ? tree_.CountPages(source) : 1);
    CZTArchive::CopyOptions options;
    options.kind = CZTArchive::CopyKind::Internal;
    options.wholeDocument = false;
    options.subtreeTitle = source->Title();
    std::string bytes;
    // The pages are written out as a copy and read back with InsertBytes; the round trip is what
    // gives them new idents. Empty bytes count as failure.
    if (!archive_.WriteCopy(pages, options, bytes) || bytes.empty()) return nullptr;
    CZTPageList inserted;
    bool ok = archive_.InsertBytes(std::move(bytes), inserted);
    // Success depends only on whether any pages came in; ok is not consulted.
    if (inserted.empty()) return nullptr;
    TakePageList(target, asChild, inserted, true);
    archive_.SetModified();
    (void)ok;
    // The first inserted entry belongs to the source page, and its node is returned.
    return tree_.FindPage(inserted.front().ident);
}

CZTPageNode* CZTDocument::MovePage(CZTPageNode* node, CZTPageNode* target, CZTPageTree::MoveMode mode,
                                   bool withSubtree) {
    CZTPageNode* moved = tree_.MovePage(node, target, mode, withSubtree);
    if (moved) archive_.SetModified();
    return moved;
}

bool CZTDocument::RenamePage(CZTPageNode* node, std::string_view title) {
    auto r = tree_.RenamePage(node, title);
    if (r == CZTPageTree::RenameResult::Renamed) archive_.SetModified();
    // Any result other than Empty counts as success, an unchanged title included. Only an actual
    // rename marks the document modified.
    return r != CZTPageTree::RenameResult::Empty;
}

std::string CZTDocument::PageText(const CZTPageNode* node) {
    if (!node) return {};
    // GetPage returns a record by value, and the text is copied out of it.
    CZTPageRecord r = archive_.GetPage(node->Ident());
    const std::string* t = r.GetText();
    return t ? *t : std::string();
}

bool CZTDocument::SetPageText(CZTPageNode* node, std::string_view text) {
    if (!node) return false;
    CZTPageRecord r = archive_.GetPage(node->Ident());
    // Both SetText and PutPage can refuse. The page is marked and the document modified only when
    // both succeed.
    if (!r.SetText(text, archive_.User())) return false;
    if (!archive_.PutPage(node->Ident(), std::move(r))) return false;
    tree_.ApplyMark(node, CZTMarkEvent::PageChanged);
    archive_.SetModified();
    return true;
}

int CZTDocument::AttachFile(CZTPageNode* node, const CZTFileRecord& record) {
    if (!node) return 0;
    int r = archive_.PutFile(node->Ident(), record);
    // PutFile reports 1 or -1 for a stored file and 0 for none. Only a non-zero result marks the
    // page and the document.
    if (r != 0) {
        tree_.ApplyMark(node, CZTMarkEvent::FilesChanged);
        archive_.SetModified();
    }
    return r;
}

bool CZTDocument::DetachFile(CZTPageNode* node, std::string_view name) {
    // A name that is not attached changes nothing and returns false, before any delete is tried.
    if (!node || !archive_.GetFile(node->Ident(), name).valid) return false;
    archive_.DeleteFile(node->Ident(), name);
    tree_.ApplyMark(node, CZTMarkEvent::FilesChanged);
    archive_.SetModified();
    return true;
}

CZTPageNode* CZTDocument::InsertPage(CZTPageNode* anchor, CZTPageTree::Placement placement, std::string title) {
    // PositionCode is refused before an ident is allocated.
    if (placement == CZTPageTree::Placement::PositionCode) return nullptr;
    int32_t ident = archive_.AppendNode();
    CZTPageNode* node = tree_.InsertPage(anchor, placement, {}, std::move(title), ident);
    if (!node) return nullptr;
    archive_.PutPage(ident, CZTPageRecord::New(archive_.User()));
    tree_.ApplyMark(node, CZTMarkEvent::Inserted, false);
    archive_.SetModified();
    return node;
}

CZTPageNode* CZTDocument::MoveUp(CZTPageNode* node) {
    CZTPageNode* moved = tree_.MoveUp(node);
    if (moved) archive_.SetModified();
    return moved;
}

CZTPageNode* CZTDocument::MoveDown(CZTPageNode* node) {
    CZTPageNode* moved = tree_.MoveDown(node);
    if (moved) archive_.SetModified();
    return moved;
}

CZTPageNode* CZTDocument::MoveLeft(CZTPageNode* node) {
    CZTPageNode* moved = tree_.MoveLeft(node);
    if (moved) archive_.SetModified();
    return moved;
}

CZTPageNode* CZTDocument::MoveRight(CZTPageNode* node) {
    std::vector<int32_t> created;
    // The tree asks for an ident only when it needs a new page to nest under. Each ident handed
    // out is noted in created.
    CZTPageNode* moved = tree_.MoveRight(node, [&] {
        int32_t ident = archive_.AppendNode();
        created.push_back(ident);
        return ident;
    });
    for (int32_t ident : created) {
        CZTPageNode* page = tree_.FindPage(ident);
        if (!page) continue; // the ident was not used
        archive_.PutPage(ident, CZTPageRecord::New(archive_.User()));
        tree_.ApplyMark(page, CZTMarkEvent::Inserted, false);
    }
    if (moved) archive_.SetModified();
    return moved;
}

// The document is marked modified even when sorting leaves the order unchanged.
void CZTDocument::SortSiblings(CZTPageNode* node, bool allLevels, bool descending) {
    if (!node) return;
    tree_.SortSiblings(node, allLevels, descending);
    archive_.SetModified();
}

void CZTDocument::SetTreeEntryStyle(CZTPageNode* node, const TreeEntryStyle& style, bool siblings, bool subtrees) {
    if (!node) return;
    // Only the pages whose style the tree changed are stored. A style that is not set writes empty
    // data for kind 1.
    for (CZTPageNode* page : tree_.SetTreeEntryStyle(node, style, siblings, subtrees))
        archive_.SetExtItem(page->Ident(), zt::kExtTreeEntryStyle, page->Style().IsSet() ? page->Style().Encode() : "");
    archive_.SetModified();
}

TreeBackground CZTDocument::Background() const {
    std::string_view data;
    // Ident -1 addresses the document's own ext items. Without a kind 3 item, a default background
    // is returned.
    if (!archive_.GetExtItem(-1, zt::kExtTreeBackground, data)) return {};
    return TreeBackground::Decode(data);
}

void CZTDocument::SetBackground(int32_t rgb) {
    TreeBackground bg;
    // White clears colorSet, but the colour is stored and the item written in both cases.
    bg.colorSet = rgb != TreeBackground::kWhite;
    bg.color = rgb;
    archive_.SetExtItem(-1, zt::kExtTreeBackground, bg.Encode());
    archive_.SetModified();
}
