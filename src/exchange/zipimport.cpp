// SPDX-License-Identifier: GPL-3.0-or-later
// The zip import.
#include "exchange/exchange.h"

#include "base/cp1252.h"
#include "base/names.h"
#include "base/prompter.h"
#include "base/system.h"
#include "core/attachedfiles.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "exchange/exchangemessages.h"
#include "exchange/exchangeutil.h"
#include "exchange/importjournal.h"
#include "exchange/oemcodepage.h"
#include "exchange/zip.h"
#include "text/pagertf.h"

#include <climits>

namespace zt {

namespace {

// Splits a member name into its components; false for a name that is
// absolute, names a drive, climbs with "..", or holds a NUL byte.
bool SplitMemberName(std::string_view name, std::vector<std::string>& parts) {
    // The vector is cleared first because the caller hands in one slot per entry; after a false
    // return it may still hold the components split before the bad one.
    parts.clear();
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    // A colon in the second position rejects drive-qualified names such as "C:x" and "C:/x", even
    // though they do not begin with a separator.
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t pos = 0;
    // The loop runs while pos <= size so that the text after the last separator, or the whole name
    // when there is none, becomes a component. Empty and "." components are dropped, so "a//./b/"
    // yields {"a", "b"}, and a name such as "./" yields no parts at all.
    while (pos <= name.size()) {
        size_t sep = name.find_first_of("/\\", pos);
        if (sep == std::string_view::npos) sep = name.size();
        std::string_view c = name.substr(pos, sep - pos);
        pos = sep + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") return false;
        parts.emplace_back(c);
    }
    return true;
}

// Bundles the target document with the prompter, the journal and the outcome counters, so that
// page lookup and text changes update all of them together.
struct ZipImporter {
    CZTDocument& doc;
    Prompter& prompter;
    ImportJournal& journal;
    ImportOutcome& outcome;

    // Follows the first `count` parts down from `anchor`. At each level it reuses the first child
    // whose title matches the part, or else adds a page and counts it in outcome.pages. A count of
    // 0 returns `anchor` itself, and a failed AddPage ends the walk with null.
    CZTPageNode* FindOrCreate(CZTPageNode* anchor, const std::vector<std::string>& parts, size_t count) {
        CZTPageNode* page = anchor;
        for (size_t i = 0; i < count && page; ++i) {
            CZTPageNode* found = nullptr;
            for (CZTPageNode* child : page->Children())
                if (child->Title() == parts[i]) {
                    found = child;
                    break;
                }
            if (!found) {
                found = doc.AddPage(page, parts[i]);
                if (found) ++outcome.pages;
            }
            page = found;
        }
        return page;
    }

    // The journal is told before the text changes, so Rollback can restore the earlier text of the
    // page.
    bool SetText(CZTPageNode* page, const std::string& rtf) {
        journal.PageChanging(page);
        return doc.SetPageText(page, rtf);
    }
};

} // namespace

// Returns false after showing a message, or with `cancelled` set. Whatever was already added stays
// in the document, but it is recorded in `journal`, so the caller can undo it.
bool ImportZipInto(CZTDocument& doc, const std::string& archive, CZTPageNode* into, Prompter& prompter,
                   ImportJournal& journal, ImportOutcome& outcome, ExchangeProgress* progress, bool& cancelled) {
    cancelled = false;
    if (!into) return false;
    ZipArchive zip;
    // Shows the message for the archive's last error and always returns false, so `return
    // refuse(zip)` ends the import.
    auto refuse = [&](const ZipArchive& z) {
        switch (z.LastError()) {
        case ZipArchive::Error::Zip64: prompter.Message(FormatMessage(ExchangeMsg::ZipNeedsZip64, {archive})); break;
        case ZipArchive::Error::TooManyMembers:
            prompter.Message(FormatMessage(ExchangeMsg::ZipTooManyMembers, {archive}));
            break;
        case ZipArchive::Error::Damaged:
        case ZipArchive::Error::Method:
            prompter.Message(FormatMessage(ExchangeMsg::ZipDamaged, {archive, z.ErrorDetail()}));
            break;
        default: prompter.Message(MessageText(ExchangeMsg::ZipOpenFailed)); break;
        }
        return false;
    };
    if (!zip.Open(archive, ZipArchive::kReadOnDemand)) return refuse(zip);
    // Every name is checked before anything changes.
    std::vector<std::vector<std::string>> names(zip.EntryCount());
    uint64_t total = 0;
    for (size_t i = 0; i < zip.EntryCount(); ++i) {
        const std::string name = zip.EntryName(i);
        if (!SplitMemberName(name, names[i])) {
            prompter.Message(FormatMessage(ExchangeMsg::ZipUnsafeName, {Cp1252ToUtf8(name)}));
            return false;
        }
        // Uncompressed sizes larger than INT32_MAX are refused because the record keeps the length
        // as int32_t, below.
        if (zip.Entry(i).uncompressedSize > uint32_t(INT32_MAX)) {
            prompter.Message(FormatMessage(ExchangeMsg::ZipDamaged, {archive, "size"}));
            return false;
        }
        // Each entry adds 1 plus its compressed size, so entries with no data still move the
        // meter. For example, entries of 0 and 99 compressed bytes give a total of 101. The loop
        // advances the meter by the same amounts.
        total += 1 + zip.Entry(i).compressedSize;
    }
    ZipImporter im{doc, prompter, journal, outcome};
    ProgressMeter meter(progress, total);
    // The archive comment, converted from the OEM code page, replaces the text of `into`.
    if (!zip.ArchiveComment().empty())
        im.SetText(into, TextToPageRtf(OemToAnsi(zip.ArchiveComment()), 10, false));
    const std::string& user = doc.Archive().User();
    for (size_t i = 0; i < zip.EntryCount(); ++i) {
        const ZipEntry& e = zip.Entry(i);
        const std::vector<std::string>& parts = names[i];
        const std::string comment = OemToAnsi(e.comment);
        // Directory entries, and names that split to nothing, only find or create pages. With
        // empty parts the page is `into` itself, which then takes the entry comment.
        if (e.IsDirectory() || parts.empty()) {
            CZTPageNode* page = im.FindOrCreate(into, parts, parts.size());
            if (!page) return false;
            if (!comment.empty()) im.SetText(page, TextToPageRtf(comment, 10, false));
        } else {
            // The last part is the file's own name, so only the parts before it become pages.
            CZTPageNode* page = im.FindOrCreate(into, parts, parts.size() - 1);
            if (!page) return false;
            std::string buffer;
            if (!zip.GetEntryBuffer(i, buffer)) return refuse(zip);
            // The stored name is made unique among the files of the target page, so two members
            // with the same name can both be kept.
            const std::string fileName = MakeUniqueFileName(doc, page->Ident(), parts.back());
            CZTFileRecord r = CZTFileRecord::New(fileName, user);
            r.mtime = PositiveStamp(zip.EntryTime(i));
            // An empty member is recorded with method 0 and with zero uncompressed length and crc;
            // any other member takes the entry's own size and crc.
            r.method = buffer.empty() ? 0 : 1;
            r.storedLength = int32_t(buffer.size());
            r.uncompressedLength = buffer.empty() ? 0 : int32_t(e.uncompressedSize);
            r.crc = buffer.empty() ? 0 : e.crc;
            CZTNode* node = doc.Archive().Core().Node(page->Ident());
            // When the document is not in directory form and the page has a core node, the entry
            // is appended to the node directly. In that case the node is marked used, the page is
            // marked for changed files and the document is set modified by hand. Otherwise
            // AttachFile does the storing.
            if (!doc.Archive().Core().directoryForm && node) {
                // The buffer moves into the store as it is (a document in
                // directory form writes it to a content file instead).
                CZTFileEntry entry;
                // Copies only the CZTFileData part of the record into the entry; the data and the
                // in-memory flag are set right after.
                static_cast<CZTFileData&>(entry) = static_cast<const CZTFileData&>(r);
                entry.data = std::move(buffer);
                entry.inMemory = true;
                node->used = true;
                node->files.push_back(std::move(entry));
                doc.Tree().ApplyMark(page, CZTMarkEvent::FilesChanged);
                doc.SetModified();
            } else {
                r.data = std::move(buffer);
                r.inMemory = true;
                // AttachFile returning 0 is taken as failure, and the whole import stops.
                if (doc.AttachFile(page, r) == 0) {
                    prompter.Message(FormatMessage(CoreMsg::FileLoadError, {Cp1252ToUtf8(zip.EntryName(i))}));
                    return false;
                }
            }
            // The file is journalled only after it has been stored, on either path.
            journal.FileAdded(page, fileName);
            ++outcome.files;
            if (!comment.empty()) {
                // The entry comment is appended after the page's text as a bold heading with the
                // file name, followed by a smaller paragraph. Both are escaped for RTF.
                const std::string body = "\\par\\par{\\fs24\\b " + RtfEscape(fileName) + "}\\par\\par{\\fs20 " +
                                         RtfEscape(comment) + "}\r\n";
                im.SetText(page, AppendRtf(doc.PageText(page), body));
            }
        }
        // A false return from Advance means the user cancelled; the work done so far is left for
        // the caller to roll back.
        if (!meter.Advance(1 + e.compressedSize)) {
            cancelled = true;
            return false;
        }
    }
    return true;
}

// Called after an import attempt. On success it only sets Ok. On failure or cancel it rolls back
// the journal, clears the counts and the first/last pages, and shows a cancel notice or a failure
// error.
void FinishImport(ImportJournal& journal, ImportOutcome& outcome, bool ok, bool cancelled, Prompter& prompter) {
    prompter.Status({});
    if (ok && !cancelled) {
        outcome.result = ExchangeResult::Ok;
        return;
    }
    journal.Rollback();
    outcome.first = outcome.last = nullptr;
    outcome.pages = outcome.files = 0;
    outcome.result = cancelled ? ExchangeResult::Cancelled : ExchangeResult::Failed;
    prompter.Message(MessageText(cancelled ? ExchangeMsg::ImportCancelled : ExchangeMsg::ImportFailedUnchanged),
                     cancelled ? Prompter::Icon::Information : Prompter::Icon::Error);
}

ImportOutcome ImportZip(CZTDocument& doc, const std::string& archive, CZTPageNode* into, Prompter& prompter,
                        ExchangeProgress* progress) {
    ImportOutcome outcome;
    ImportJournal journal(doc);
    prompter.Status(MessageText(CoreMsg::ImportingFiles));
    bool cancelled = false;
    const bool ok = ImportZipInto(doc, archive, into, prompter, journal, outcome, progress, cancelled);
    FinishImport(journal, outcome, ok, cancelled, prompter);
    return outcome;
}

// Each archive gets a new page placed after the previous one and titled with its file name. All
// archives share one journal, so a failure in any of them also rolls back the pages of the earlier
// archives.
ImportOutcome ImportZipFiles(CZTDocument& doc, const std::vector<std::string>& archives, CZTPageNode* after,
                             Prompter& prompter, ExchangeProgress* progress) {
    ImportOutcome outcome;
    ImportJournal journal(doc);
    prompter.Status(MessageText(CoreMsg::ImportingFiles));
    bool ok = true, cancelled = false;
    CZTPageNode* previous = after;
    for (const std::string& path : archives) {
        CZTPageNode* page = doc.InsertPage(previous, CZTPageTree::Placement::AsNeighbour,
                                           Utf8ToCp1252(FileNamePart(path)));
        if (!page) {
            ok = false;
            break;
        }
        ++outcome.pages;
        if (!outcome.first) outcome.first = page;
        outcome.last = page;
        previous = page;
        // The first failing archive stops the loop; `cancelled` tells FinishImport whether it was
        // a cancel.
        ok = ImportZipInto(doc, path, page, prompter, journal, outcome, progress, cancelled);
        if (!ok) break;
    }
    FinishImport(journal, outcome, ok, cancelled, prompter);
    return outcome;
}

// Starts a new document and takes its title from the first archive's file name without the last
// extension. A name that starts with its only dot keeps that dot, so "Notes.v2.zip" gives
// "Notes.v2" and ".zip" stays ".zip".
ImportOutcome ImportZipAsDocument(CZTDocument& doc, const std::vector<std::string>& archives, Prompter& prompter,
                                  ExchangeProgress* progress) {
    doc.New();
    if (!archives.empty()) {
        std::string title = FileNamePart(archives.front());
        const size_t dot = title.rfind('.');
        if (dot != std::string::npos && dot > 0) title.resize(dot);
        doc.Archive().Header().title = Utf8ToCp1252(title);
    }
    ImportOutcome outcome = ImportZipFiles(doc, archives, nullptr, prompter, progress);
    // On success, outcome.first becomes the document's first root page.
    if (outcome.result == ExchangeResult::Ok) {
        outcome.first = doc.Tree().FirstRootPage();
        doc.SetModified();
    }
    return outcome;
}

} // namespace zt
