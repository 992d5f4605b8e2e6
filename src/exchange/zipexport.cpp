// SPDX-License-Identifier: GPL-3.0-or-later
// The zip export.
#include "exchange/exchange.h"

#include "base/cp1252.h"
#include "base/names.h"
#include "base/prompter.h"
#include "core/compress.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "exchange/exchangemessages.h"
#include "exchange/exchangeutil.h"
#include "exchange/oemcodepage.h"
#include "exchange/zip.h"

#include <sys/stat.h>

namespace zt {

namespace {

// Drops one leading "/" so the member name is relative: "/a/b" becomes "a/b", while "" and "a/b"
// are returned unchanged.
std::string MemberName(const std::string& relative) {
    return relative.empty() || relative[0] != '/' ? relative : relative.substr(1);
}

// A file's content in the compressed-buffer layout, as it is stored (no
// inflating, no deflating unless the store holds it uncompressed).
bool StoredBuffer(CZTDocument& doc, int32_t ident, size_t index, std::string& copy, std::string_view& buffer) {
    // There are three paths. A file held in memory with low method 1 is viewed in place. An empty
    // file with no content source gives an empty buffer. Any other file is loaded into `copy`, and
    // deflated there if the store had it raw. `buffer` may then view `copy`, so the caller must
    // keep `copy` alive while it uses `buffer`.
    const CZTNode* n = doc.Archive().Core().Node(ident);
    if (!n || index >= n->files.size()) return false;
    const CZTFileEntry& e = n->files[index];
    if (e.inMemory && e.MethodLow() == 1) {
        buffer = e.data.str();
        return true;
    }
    if (e.uncompressedLength == 0 && !e.HasContentSource()) {
        buffer = {};
        return true;
    }
    CZTFileRecord r = doc.Archive().GetFile(ident, e.name);
    bool raw = false;
    if (!r.valid || !r.LoadCompressed(copy, raw)) return false;
    if (raw) copy = CompressBuffer(copy);
    buffer = copy;
    return true;
}

} // namespace

ExportOutcome ExportToZip(CZTDocument& doc, const std::string& archivePath, const ExportOptions& options,
                          Prompter& prompter) {
    // Stays at its default result unless the export completes or is cancelled with a partial
    // archive kept.
    ExportOutcome out;
    auto tell = [&](const std::string& text) {
        if (options.showMessages) prompter.Message(text, Prompter::Icon::Error);
    };
    const std::vector<ExportStep> steps = BuildExportSteps(doc.Tree(), options.what, options.page);
    const ExportContent content = options.content;
    // Only plain text export honours the chosen format; page text used for comments is always
    // converted to DOS text.
    const int format = content == ExportContent::Text ? options.format : kFormatDosText;

    // Count the members first: an archive that would be too large for its
    // form is refused before anything is written.
    uint64_t members = 0, total = 0;
    // This pass mirrors the writing loop. Each page adds a directory member (when comments are
    // exported, or the page has files or children), one text member in Text mode, and one member
    // per file. Progress totals one unit per page plus the stored lengths. For example, a Text
    // page with children and files stored as 100 and 0 bytes adds 4 members and 101 units.
    for (const auto& s : steps) {
        const int32_t ident = s.node->Ident();
        const int files = doc.Archive().FileCount(ident);
        const bool hasDir = content == ExportContent::ZipComments || files > 0 || s.node->HasChildren();
        members += uint64_t(hasDir) + (content == ExportContent::Text ? 1 : 0) + uint64_t(files);
        total += 1;
        if (const CZTNode* n = doc.Archive().Core().Node(ident))
            for (const auto& f : n->files) total += uint64_t(f.storedLength > 0 ? f.storedLength : 0);
    }
    // Checked before Open, so no file is created for an archive that cannot be written.
    if (members > ZipArchive::kMaxEntries) {
        tell(FormatMessage(ExchangeMsg::ZipTooManyMembers, {archivePath}));
        return out;
    }

    ZipArchive zip;
    if (!zip.Open(archivePath, ZipArchive::kCreate)) {
        tell(MessageText(ExchangeMsg::ZipOpenFailed));
        return out;
    }
    prompter.Status(MessageText(CoreMsg::ExportingFiles));
    ProgressMeter meter(options.progress, total);
    ExportNameTable names;
    const std::string ext = TextFormatExtension(format);
    bool failed = false;
    // Turns the archive's last error into the matching message and marks the export failed; every
    // caller then leaves the page loop with break.
    auto writeFailed = [&]() {
        const auto e = zip.LastError();
        if (e == ZipArchive::Error::TooLarge) tell(FormatMessage(ExchangeMsg::ZipNeedsZip64, {archivePath}));
        else if (e == ZipArchive::Error::TooManyMembers) tell(FormatMessage(ExchangeMsg::ZipTooManyMembers, {archivePath}));
        else tell(MessageText(ExchangeMsg::ZipCloseFailed));
        failed = true;
    };

    for (const auto& s : steps) {
        const CZTPageNode* node = s.node;
        const int32_t ident = node->Ident();
        const CZTNode* n = doc.Archive().Core().Node(ident);
        const size_t count = n ? n->files.size() : 0;
        const bool hasDir = content == ExportContent::ZipComments || count > 0 || node->HasChildren();
        // Only the page's time is needed here (its text comes converted).
        const int32_t pageTime = n && n->mtime > 0 ? n->mtime : 1;
        uint16_t dirEntry = ZipArchive::kNoEntry;
        if (hasDir) {
            const std::string rel = RegisterExportName(names, s.code, node->Title());
            // The trailing "/" makes this a directory member; 0x10 below sets its directory
            // attribute.
            dirEntry = zip.AddEntry(MemberName(rel) + "/", {});
            if (dirEntry == ZipArchive::kNoEntry) {
                writeFailed();
                break;
            }
            zip.Entry(dirEntry).externalAttributes = 0x10;
            zip.SetEntryTime(dirEntry, pageTime);
            // In ZipComments mode the directory member is written only after its comment is filled
            // from the page text further down.
            if (content != ExportContent::ZipComments && !zip.WriteEntry(dirEntry)) {
                writeFailed();
                break;
            }
            ++out.directories;
        }
        if (content == ExportContent::FilesOnly) {
            // A page without a directory member still registers its title, just as every other
            // branch registers each page once under its code.
            if (!hasDir) RegisterExportName(names, s.code, node->Title());
        } else {
            std::string text;
            if (!PageTextInFormat(doc, ident, format, text)) {
                tell(FormatMessage(CoreMsg::FileWriteFailed,
                                   {Cp1252ToUtf8(node->Title()) + "\n" + MessageText(ExchangeMsg::TextNotConvertible)}));
                failed = true;
                break;
            }
            if (content == ExportContent::Text) {
                // With a directory the text member is registered under "f", like the page's files;
                // without one it takes the page's own code.
                const std::string rel = RegisterExportName(names, hasDir ? "f" : s.code, node->Title() + ext);
                const uint16_t i = zip.AddEntry(MemberName(rel), text);
                if (i == ZipArchive::kNoEntry) {
                    writeFailed();
                    break;
                }
                zip.SetEntryTime(i, pageTime);
                if (!zip.WriteEntry(i)) {
                    writeFailed();
                    break;
                }
                ++out.files;
            } else {
                // In ZipComments mode hasDir is always true, so dirEntry is valid. Name and
                // comment share 65535 bytes here: a 10-byte name leaves the comment at most 65525.
                ZipEntry& d = zip.Entry(dirEntry);
                const size_t room = 65535 - d.name.size();
                if (text.size() > room) {
                    text.resize(room);
                    if (options.showMessages)
                        prompter.Message(FormatMessage(ExchangeMsg::ZipCommentCut, {Cp1252ToUtf8(OemToAnsi(d.name))}),
                                         Prompter::Icon::Warning);
                }
                d.comment = std::move(text);
                if (!zip.WriteEntry(dirEntry)) {
                    writeFailed();
                    break;
                }
            }
        }
        uint64_t work = 1;
        // The condition also tests `failed`, so a failure already set on this page skips its
        // files.
        for (size_t k = 0; k < count && !failed; ++k) {
            const std::string name = n->files[k].name;
            const int32_t fileTime = n->files[k].mtime;
            std::string copy;
            std::string_view buffer;
            if (!StoredBuffer(doc, ident, k, copy, buffer)) {
                tell(FormatMessage(CoreMsg::FileWriteFailed,
                                   {Cp1252ToUtf8(node->Title() + "/" + name) + "\n" + MessageText(CoreMsg::FileDamaged)}));
                failed = true;
                break;
            }
            uint32_t length = 0, crc = 0;
            // The first 8 bytes hold length and CRC-32. When they cannot be read the member is
            // written empty with both zero; otherwise substr(8) passes only the raw deflate
            // stream.
            if (!buffer.empty() && !BufferPrefix(buffer, length, crc)) buffer = {};
            const std::string rel = RegisterExportName(names, "f", name);
            const uint16_t i = zip.WriteCompressedEntry(MemberName(rel), buffer.empty() ? buffer : buffer.substr(8),
                                                        crc, length, fileTime > 0 ? fileTime : 1);
            if (i == ZipArchive::kNoEntry) {
                writeFailed();
                break;
            }
            // Progress counts the bytes actually written, prefix included, against the stored
            // lengths counted earlier.
            work += buffer.size();
            ++out.files;
        }
        // Advance returning false ends the export early; Stopped below tells a cancel from a
        // failure.
        if (failed || !meter.Advance(work)) break;
    }
    prompter.Status({});
    if (failed) {
        // The partial file is dropped and the target is left untouched.
        zip.Abandon();
        return out;
    }
    if (meter.Stopped()) {
        std::string stem = archivePath;
        std::string suffix;
        // Only ".zip" or ".ZIP" is split off: "out.zip" becomes "out" plus the incomplete suffix
        // plus ".zip"; any other case stays in the stem.
        if (stem.size() > 4 && (stem.compare(stem.size() - 4, 4, ".zip") == 0 || stem.compare(stem.size() - 4, 4, ".ZIP") == 0)) {
            suffix = stem.substr(stem.size() - 4);
            stem.resize(stem.size() - 4);
        }
        std::string incomplete = MakeUniqueName(stem + MessageText(ExchangeMsg::ExportIncompleteSuffix) + suffix,
                                                [](const std::string& p) {
                                                    struct stat st;
                                                    return ::lstat(p.c_str(), &st) == 0;
                                                });
        // Archive comments are kept in the OEM code page, so the message text is converted from
        // UTF-8 through cp1252.
        zip.SetArchiveComment(AnsiToOem(Utf8ToCp1252(MessageText(ExchangeMsg::ExportIncompleteSuffix))));
        // With a name to keep, the partial archive takes that name and the requested target stays
        // as it was.
        if (!zip.Close(incomplete)) {
            tell(MessageText(ExchangeMsg::ZipCloseFailed));
            return out;
        }
        out.result = ExchangeResult::Cancelled;
        out.written = incomplete;
        if (options.showMessages)
            prompter.Message(FormatMessage(ExchangeMsg::ExportCancelled, {incomplete}), Prompter::Icon::Warning);
        return out;
    }
    // Close writes the remaining members, the central directory and the end record, so size and
    // member-count errors can still surface here.
    if (!zip.Close()) {
        writeFailed();
        return out;
    }
    out.result = ExchangeResult::Ok;
    out.written = archivePath;
    return out;
}

} // namespace zt
