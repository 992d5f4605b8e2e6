// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/manifestimport.h"
#include "exchange/exchangemessages.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "core/coremessages.h"
#include "base/prompter.h"
#include "base/system.h"
#include "core/compress.h"
#include "core/document.h"
#include "exchange/exchangeutil.h"
#include "exchange/exporttexts.h"
#include "exchange/importjournal.h"
#include "exchange/oemcodepage.h"
#include "exchange/textfiles.h"
#include "text/pagertf.h"

#include <sys/stat.h>

namespace zt {

// The first call places the page by anchor and asChild; later calls put it right after the last
// page made. A failed insert leaves previous as it was, so the next title takes the same place.
CZTPageNode* PagePlacer::Next(const std::string& title) {
    CZTPageNode* page =
        previous ? doc->InsertPage(previous, CZTPageTree::Placement::AsNeighbour, title)
                 : doc->InsertPage(anchor, asChild ? CZTPageTree::Placement::AsChild : CZTPageTree::Placement::AsNeighbour,
                                   title);
    if (page) previous = page;
    return page;
}

// When page has children, the placer goes after its last child. When it has none, the first page
// becomes its child. With no page, the placer follows the last top page, or gets a null anchor
// when the root is empty.
PagePlacer PagePlacer::Appending(CZTDocument& doc, CZTPageNode* page) {
    if (page && page->HasChildren()) return PagePlacer(doc, page->LastChild(), false);
    if (page) return PagePlacer(doc, page, true);
    const auto& roots = doc.Tree().RootPages();
    return PagePlacer(doc, roots.empty() ? nullptr : roots.back(), false);
}

namespace {

// An RTF page text file of our own export taken as the page's text in its
// compressed form, straight from the archive (never inflated and deflated
// again; its CRC-32 is checked when the text is first read, as for attached
// files). False when it cannot be taken this way (the caller reads it).
bool TakeStoredRtf(CZTDocument& doc, CZTPageNode* page, ExportSource& source, const std::string& rel) {
    auto buffer = source.Buffer(rel);
    uint32_t length = 0, crc = 0;
    // The buffer must carry a prefix whose length lies in 1..kMaxTextPageBytes; otherwise false
    // tells the caller to read the text itself.
    if (!buffer || buffer->empty() || !BufferPrefix(*buffer, length, crc) || length == 0 ||
        length > kMaxTextPageBytes)
        return false;
    CZTPageRecord record = doc.Archive().GetPage(page->Ident());
    // A record that is not valid, or that refuses the compressed text, leaves the archive
    // unchanged.
    if (!record.valid || !record.SetCompressedText(std::move(*buffer), doc.Archive().User())) return false;
    doc.Archive().PutPage(page->Ident(), std::move(record));
    return true;
}

} // namespace

Result<ManifestImportResult> ImportManifest(CZTDocument& doc, const ExportManifest& m, ExportSource& source,
                                            PagePlacer& placer, ImportJournal& journal, ImportOutcome& outcome,
                                            ExchangeProgress* progress) {
    (void)journal; // every page is new: the journal takes them back by their idents
    ManifestImportResult result;
    result.used.insert(kManifestName);
    // stack[d] holds the last page made at depth d, which is the parent for the next page at depth
    // d + 1. Depths 0, 1, 2, 1 give A, then B under A, C under B, and D under A again.
    std::vector<CZTPageNode*> stack;
    ProgressMeter meter(progress, m.pages.size());
    for (const ManifestPage& p : m.pages) {
        CZTPageNode* page = nullptr;
        if (p.depth == 0) {
            page = placer.Next(p.title);
        } else if (size_t(p.depth) <= stack.size()) {
            page = doc.AddPage(stack[size_t(p.depth) - 1], p.title);
        }
        // A depth more than one below the last page's finds no parent on the stack, so page stays
        // null and the import fails here; a failed insert ends the same way.
        if (!page) return ExchangeFail(ExchangeMsg::ImportPageFailed, {}, "manifest page");
        // Cutting the stack to the page's depth before pushing the page forgets the deeper pages
        // of the previous branch.
        stack.resize(size_t(p.depth));
        stack.push_back(page);
        ++outcome.pages;
        // first is set only while it is still empty, so an outcome that already holds a page keeps
        // that page.
        if (!outcome.first) outcome.first = page;
        if (p.depth == 0) {
            outcome.last = page;
            result.lastTop = page;
        }
        // Directories named in the list map to their pages, so the caller can put extra files
        // found there onto those pages.
        if (!p.dir.empty()) {
            result.dirs[p.dir] = page;
            result.used.insert(p.dir);
        }
        const std::string where = Cp1252ToUtf8(p.title);
        std::string rtf;
        if (m.content == ExportContent::ZipComments && !p.dir.empty()) {
            const std::string comment = source.Comment(p.dir);
            if (!comment.empty()) rtf = TextToPageRtf(OemToAnsi(comment), 10, false);
        } else if (!p.text.empty() && m.format == kFormatRtf && TakeStoredRtf(doc, page, source, p.text)) {
            result.used.insert(p.text);
        } else if (!p.text.empty()) {
            result.used.insert(p.text);
            auto bytes = source.Read(p.text, kMaxTextPageBytes);
            // A text that cannot be read or converted is only reported; the page is kept without
            // it.
            if (!bytes) {
                outcome.failures.push_back(FormatMessage(ExchangeMsg::ReportImportLeftOut, {p.text, bytes.error().text}));
            } else {
                auto converted = ExportFileToPageRtf(*bytes, m.format, p.text);
                if (!converted) outcome.failures.push_back(converted.error().text);
                else rtf = std::move(*converted);
            }
        }
        if (!rtf.empty() && !doc.SetPageText(page, rtf)) return ExchangeFail(CoreMsg::TextSaveFailed, {}, where);
        CZTPageRecord record = doc.Archive().GetPage(page->Ident());
        // A missing modification time becomes now; a missing creation time leaves the record's own
        // value.
        record.mtime = PositiveStamp(p.mtime > 0 ? p.mtime : NowStamp());
        if (p.ctime > 0) record.ctime = PositiveStamp(p.ctime);
        doc.Archive().PutPage(page->Ident(), std::move(record));
        for (const ManifestFile& f : p.files) {
            result.used.insert(f.path);
            auto buffer = source.Buffer(f.path);
            if (!buffer) {
                outcome.failures.push_back(FormatMessage(ExchangeMsg::ReportImportLeftOut, {f.path, buffer.error().text}));
                continue;
            }
            const std::string name = AttachBuffer(doc, page, f.name, std::move(*buffer), f.mtime);
            // An empty name from AttachBuffer means the file could not be attached.
            if (name.empty()) {
                outcome.failures.push_back(
                    FormatMessage(ExchangeMsg::ReportImportLeftOut, {f.path, MessageText(ExchangeMsg::ImportFileFailed)}));
                continue;
            }
            ++outcome.files;
        }
        // Stopping returns a failure; the pages made so far are left for the journal to take back.
        if (!meter.Advance(1)) return ExchangeFail(ExchangeMsg::ImportCancelled, {}, "cancelled", 1);
    }
    return result;
}

Result<std::optional<ExportManifest>> ReadManifestIn(const std::string& dir) {
    const std::string path = dir + "/" + kManifestName;
    struct stat st;
    // lstat does not follow links, so a symlink or any other non-regular file under the list's
    // name counts as no list.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<ExportManifest>();
    std::string bytes, why;
    // The list is read whole, up to 256 << 20 bytes (268435456).
    if (!ReadWholeFile(path, bytes, &why, uint64_t(256) << 20))
        return ExchangeFail(ExchangeMsg::ExportManifestDamaged, {path, why}, "manifest unreadable");
    auto m = ExportManifest::Parse(bytes);
    if (!m) return ExchangeFail(ExchangeMsg::ExportManifestDamaged, {path, m.error().text}, "manifest");
    return std::optional<ExportManifest>(std::move(*m));
}

} // namespace zt
