// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/import/importinsert.h"

#include "base/cp1252.h"
#include "base/system.h"
#include "core/attachedfiles.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/exchangeutil.h"
#include "exchange/importjournal.h"
#include "exchange/import/importmessages.h"
#include "text/twinpass.h"

#include "core/compress.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>

namespace zt::import {

namespace {

// byId maps reader ids to the pages made, and paths caches the link target for each id. made lists
// each imported page with its node in creation order, parents before children. Prepare's packed
// texts and the Content calls use the same indices.
struct Inserter {
    CZTDocument& doc;
    ProgressMeter meter;
    ImportReport report;
    std::unordered_map<int, CZTPageNode*> byId;
    std::unordered_map<int, std::string> paths;
    std::vector<std::pair<ImportedPage*, CZTPageNode*>> made;

    // Control characters become spaces. Only a title that comes out empty gets the tree's
    // new-entry title.
    std::string Title(const std::string& utf8) {
        std::string t = Utf8ToCp1252(utf8);
        for (char& c : t)
            if (uint8_t(c) < 0x20) c = ' ';
        return t.empty() ? CZTPageTree::NewEntryTitle() : t;
    }

    // Depth first: each page is added, counted and mapped before its children. The first page made
    // is kept for the report, and any failure stops the walk at once.
    Status Pages(std::vector<ImportedPage>& pages, CZTPageNode* parent) {
        for (ImportedPage& p : pages) {
            CZTPageNode* node = doc.AddPage(parent, Title(p.title));
            if (!node) return ImportFailure(ImportMsg::InsertFailed, {}, "page not added");
            if (!report.first) report.first = node;
            ++report.pages;
            if (p.id >= 0) byId[p.id] = node;
            made.emplace_back(&p, node);
            if (!meter.Advance(1)) return ImportFailure(ImportMsg::Cancelled);
            ZT_TRY(Pages(p.children, node));
        }
        return {};
    }

    // An unknown id gives an empty target. Found or not, the answer is cached, so LinkPath runs
    // once per id.
    std::string LinkTo(int id) {
        auto cached = paths.find(id);
        if (cached != paths.end()) return cached->second;
        auto it = byId.find(id);
        std::string target = it == byId.end() ? std::string() : "zt:" + LinkPath(it->second);
        paths.emplace(id, target);
        return target;
    }

    // Every text in its stored form: links made, pictures twinned, held as
    // stored deflate blocks (a copy and the CRC-32), as texts read from a
    // revision body are; saving packs them (the revision container's chunks,
    // PackContents for copies). The pages are independent, so the threads
    // share the work; the link paths are all known before.
    std::vector<std::string> Prepare() {
        // Links are replaced on this thread before any helper starts, because LinkTo writes to the
        // paths map.
        for (auto& [p, node] : made)
            ReplacePageLinks(p->rtf, [this](int id) { return LinkTo(id); });
        std::vector<std::string> packed(made.size());
        std::atomic<size_t> next{0};
        std::atomic<bool> stop{false};
        auto work = [&](bool asking) {
            // fetch_add hands each index to exactly one thread. The stop flag ends every loop
            // after its current page.
            for (size_t i; !stop && (i = next.fetch_add(1)) < made.size();) {
                // The caller's thread asks whether to go on, for all.
                if (asking && !meter.Advance(1)) stop = true;
                std::string& rtf = made[i].first->rtf;
                if (rtf.empty()) continue;
                if (rtf.find("{\\pict") != std::string::npos) rtf = TwinPass(rtf);
                packed[i] = StoreBuffer(rtf);
                // Swapping with an empty string frees the text's memory, not just its length.
                std::string().swap(rtf);
            }
        };
        // Helpers are used only above 16 pages. hardware_concurrency is clamped to 1..4 (an
        // unknown 0 becomes 1), and the caller's thread counts as one, so 8 cores give 3 helpers,
        // 4 threads in all.
        const unsigned helpers = made.size() > 16 ? std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1 : 0;
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < helpers; ++t) threads.emplace_back(work, false);
        work(true);
        // The threads are joined before stop is read and before the locals they use go out of
        // scope.
        for (std::thread& t : threads) t.join();
        // An empty result tells InsertImportedTree that the import was stopped.
        if (stop) packed.clear();
        return packed;
    }

    Status Content(ImportedPage& p, CZTPageNode* node, std::string packed) {
        if (!packed.empty()) {
            CZTPageRecord r = doc.Archive().GetPage(node->Ident());
            if (!r.SetCompressedText(std::move(packed), doc.Archive().User()) ||
                !doc.Archive().PutPage(node->Ident(), std::move(r)))
                return ImportFailure(ImportMsg::InsertFailed, {}, "text not stored");
            doc.Tree().ApplyMark(node, CZTMarkEvent::PageChanged);
        }
        for (ImportedFile& f : p.files) {
            const std::string name = Utf8ToCp1252(f.name);
            if (!StoreFile(doc, node, name, f.bytes, PositiveStamp(f.mtime > 0 ? f.mtime : NowStamp())))
                return ImportFailure(ImportMsg::InsertFailed, {}, "file not stored");
            // The creation time goes in afterwards through the file's record, because StoreFile
            // takes a single stamp.
            if (f.ctime > 0) {
                CZTFileRecord r = doc.Archive().GetFile(node->Ident(), name);
                if (r.valid) {
                    r.ctime = PositiveStamp(f.ctime);
                    doc.Archive().PutFile(node->Ident(), r);
                }
            }
            std::string().swap(f.bytes);
            ++report.files;
        }
        report.pictures += p.pictures;
        // The page's own times and author, after its text and files set theirs.
        CZTPageRecord r = doc.Archive().GetPage(node->Ident());
        // mtime falls back to ctime, and a later ctime is pulled back to mtime. ctime 200 with
        // mtime 100 gives 100 for both; ctime 500 alone gives 500 for both.
        const int64_t mtime = p.mtime > 0 ? p.mtime : p.ctime;
        if (p.ctime > 0) r.ctime = PositiveStamp(p.ctime);
        if (mtime > 0) r.mtime = PositiveStamp(mtime);
        if (r.ctime > r.mtime && mtime > 0) r.ctime = r.mtime;
        if (!p.author.empty()) r.createdBy = r.modifiedBy = Utf8ToCp1252(p.author);
        doc.Archive().PutPage(node->Ident(), std::move(r));
        if (!p.notes.empty()) report.pageNotes.emplace_back(Cp1252ToUtf8(PagePath(node)), std::move(p.notes));
        if (!meter.Advance(1)) return ImportFailure(ImportMsg::Cancelled);
        return {};
    }
};

} // namespace

// A lossless import adds only the nothing-lost line. Otherwise the general notes come first, then
// each page's notes, each note indented by two spaces.
std::string ImportReport::Text() const {
    std::string t = ImportText(ImportMsg::ReportCounts,
                               {std::to_string(pages), std::to_string(files), std::to_string(pictures)});
    if (Lossless()) return t + "\n" + ImportText(ImportMsg::ReportNothingLost);
    if (!general.empty()) {
        t += "\n\n" + ImportText(ImportMsg::ReportGeneral);
        for (const std::string& n : general) t += "\n  " + n;
    }
    for (const auto& [path, notes] : pageNotes) {
        t += "\n\n" + ImportText(ImportMsg::ReportPage, {path});
        for (const std::string& n : notes) t += "\n  " + n;
    }
    return t;
}

Result<ImportReport> InsertImportedTree(CZTDocument& doc, ImportedTree tree, const InsertOptions& options) {
    const size_t count = tree.PageCount();
    // The total is three steps per page. Pages and Content each advance once per page, but Prepare
    // advances only for the pages the caller's thread handles.
    Inserter in{doc, ProgressMeter(options.progress, uint64_t(count) * 3), {}, {}, {}, {}};
    in.report.general = std::move(tree.notes);
    ImportJournal journal(doc);
    // The parent is recorded before pages go below it, so a rollback restores it too.
    if (options.parent) journal.PageChanging(options.parent);
    Status status = in.Pages(tree.pages, options.parent);
    std::vector<std::string> packed;
    if (status) {
        packed = in.Prepare();
        // A result shorter than made means the user stopped during Prepare.
        if (packed.size() != in.made.size()) status = ImportFailure(ImportMsg::Cancelled);
    }
    // Content follows made's order, which is packed's order, and stops at the first failure.
    for (size_t i = 0; status && i < in.made.size(); ++i)
        status = in.Content(*in.made[i].first, in.made[i].second, std::move(packed[i]));
    if (!status) {
        // Any failure, whether in adding, preparing or storing, rolls back the journal, so the
        // document stays as it was.
        journal.Rollback();
        return Fail(std::move(status.error()));
    }
    doc.SetModified();
    return std::move(in.report);
}

} // namespace zt::import
