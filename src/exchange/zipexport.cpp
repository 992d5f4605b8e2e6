// SPDX-License-Identifier: GPL-3.0-or-later
// The zip export.
#include "exchange/exchange.h"
#include "exchange/exchangemessages.h"

#include "base/cp1252.h"
#include "core/coremessages.h"
#include "base/names.h"
#include "base/prompter.h"
#include "core/compress.h"
#include "core/document.h"
#include "exchange/exchangeutil.h"
#include "exchange/exportmanifest.h"
#include "exchange/exportstage.h"
#include "exchange/exporttexts.h"
#include "exchange/oemcodepage.h"
#include "exchange/zip.h"

#include <sys/stat.h>

namespace zt {

namespace {

std::string MemberName(const std::string& relative) {
    return relative.empty() || relative[0] != '/' ? relative : relative.substr(1);
}

// A file's content in the compressed-buffer layout, as it is stored (no
// inflating, no deflating unless the store holds it uncompressed).
bool StoredBuffer(CZTDocument& doc, int32_t ident, size_t index, std::string& copy, std::string_view& buffer) {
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

int StepDepth(int previous, const std::string& code, bool first) {
    if (first) return 0;
    if (code == "c") return previous + 1;
    if (!code.empty() && code[0] == 'p') return std::max(0, previous - int(code.size()));
    return previous;
}

} // namespace

ExportOutcome ExportToZip(CZTDocument& doc, const std::string& archivePath, const ExportOptions& options,
                          Prompter& prompter) {
    ExportOutcome out;
    auto tell = [&](const std::string& text) {
        if (options.showMessages) prompter.Message(text, Prompter::Icon::Error);
    };
    const std::vector<ExportStep> steps = BuildExportSteps(doc.Tree(), options.what, options.page);
    const ExportContent content = options.content;
    const int format = content == ExportContent::Text ? options.format : kFormatDosText;

    uint64_t total = 0;
    for (const auto& s : steps) {
        total += 1;
        if (const CZTNode* n = doc.Archive().Core().Node(s.node->Ident()))
            for (const auto& f : n->files) total += uint64_t(f.storedLength > 0 ? f.storedLength : 0);
    }
    // The folder of the archive is made when it is missing.
    const size_t slash = archivePath.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        struct stat st;
        const std::string folder = archivePath.substr(0, slash);
        if (::stat(folder.c_str(), &st) != 0) {
            if (Status made = MakeDirectories(folder); !made) {
                tell(made.error().text);
                return out;
            }
        }
    }

    ZipArchive zip;
    if (!zip.Open(archivePath, ZipArchive::kCreate)) {
        tell(zip.ErrorText());
        return out;
    }
    prompter.Status(MessageText(CoreMsg::ExportingFiles));
    ProgressMeter meter(options.progress, total);
    ExportTexts texts(doc, format, options.encoding);
    if (content != ExportContent::FilesOnly) {
        ConverterRun run;
        if (options.progress) run.keepGoing = [&] { return options.progress->Step(0, total); };
        texts.Prepare(steps, run, prompter);
    }
    ExportManifest manifest;
    manifest.scope = options.what;
    manifest.format = format;
    manifest.encoding = options.encoding;
    manifest.content = content;
    ExportNameTable names;
    // The list's name is taken first: no page or file takes it.
    RegisterExportName(names, "f", kManifestName);
    bool failed = false;
    auto writeFailed = [&]() {
        tell(zip.ErrorText());
        failed = true;
    };
    int depth = 0;

    for (size_t si = 0; si < steps.size(); ++si) {
        const ExportStep& s = steps[si];
        const CZTPageNode* node = s.node;
        const int32_t ident = node->Ident();
        const CZTNode* n = doc.Archive().Core().Node(ident);
        const size_t count = n ? n->files.size() : 0;
        const bool hasDir = content == ExportContent::ZipComments || count > 0 || node->HasChildren();
        // Only the page's time is needed here (its text comes converted).
        const int32_t pageTime = n && n->mtime > 0 ? n->mtime : 1;
        depth = StepDepth(depth, s.code, si == 0);
        ManifestPage mp;
        mp.depth = depth;
        mp.title = node->Title();
        mp.mtime = n ? n->mtime : 0;
        mp.ctime = n ? n->ctime : 0;
        size_t dirEntry = ZipArchive::kNoEntry;
        if (hasDir) {
            const std::string rel = RegisterExportName(names, s.code, node->Title());
            dirEntry = zip.AddEntry(MemberName(rel) + "/", {});
            if (dirEntry == ZipArchive::kNoEntry) {
                writeFailed();
                break;
            }
            zip.Entry(dirEntry).externalAttributes = 0x10;
            zip.SetEntryTime(dirEntry, pageTime);
            if (content != ExportContent::ZipComments && !zip.WriteEntry(dirEntry)) {
                writeFailed();
                break;
            }
            mp.dir = Cp1252ToUtf8(MemberName(rel));
            ++out.directories;
        }
        if (content == ExportContent::FilesOnly) {
            if (!hasDir) RegisterExportName(names, s.code, node->Title());
        } else if (content == ExportContent::Text && format == kFormatRtf && n && n->method == 1 &&
                   n->uncompressedLength > 0) {
            // The stored text is the RTF file: its deflate stream goes into
            // the archive as it is, never inflated and deflated again.
            std::string_view buffer = n->content.str();
            uint32_t length = 0, crc = 0;
            if (!BufferPrefix(buffer, length, crc)) {
                out.failures.push_back(FormatMessage(ExchangeMsg::ReportPageDamaged, {ReportPageName(node)}));
                buffer = {};
            }
            const std::string rel =
                RegisterExportName(names, hasDir ? "f" : s.code, node->Title() + TextFormatExtension(format));
            const size_t i = zip.WriteCompressedEntry(MemberName(rel), buffer.empty() ? buffer : buffer.substr(8), crc,
                                                      buffer.empty() ? 0 : length, pageTime);
            if (i == ZipArchive::kNoEntry) {
                writeFailed();
                break;
            }
            mp.text = Cp1252ToUtf8(MemberName(rel));
            ++out.files;
        } else {
            ExportTexts::PageText text = texts.Get(node);
            if (content == ExportContent::Text) {
                const std::string rel = RegisterExportName(names, hasDir ? "f" : s.code, node->Title() + text.extension);
                const size_t i = zip.AddEntry(MemberName(rel), text.bytes);
                if (i == ZipArchive::kNoEntry) {
                    writeFailed();
                    break;
                }
                zip.SetEntryTime(i, pageTime);
                if (!zip.WriteEntry(i)) {
                    writeFailed();
                    break;
                }
                mp.text = Cp1252ToUtf8(MemberName(rel));
                ++out.files;
            } else {
                ZipEntry& d = zip.Entry(dirEntry);
                const size_t room = 65535 - d.name.size();
                if (text.bytes.size() > room) {
                    text.bytes.resize(room);
                    if (options.showMessages)
                        prompter.Message(FormatMessage(ExchangeMsg::ZipCommentCut, {zip.EntryNameUtf8(dirEntry)}),
                                         Prompter::Icon::Warning);
                    out.notes.push_back(FormatMessage(ExchangeMsg::ZipCommentCut, {zip.EntryNameUtf8(dirEntry)}));
                }
                d.comment = std::move(text.bytes);
                if (!zip.WriteEntry(dirEntry)) {
                    writeFailed();
                    break;
                }
            }
        }
        uint64_t work = 1;
        for (size_t k = 0; k < count && !failed; ++k) {
            const std::string name = n->files[k].name;
            const int32_t fileTime = n->files[k].mtime;
            std::string copy;
            std::string_view buffer;
            if (!StoredBuffer(doc, ident, k, copy, buffer)) {
                out.failures.push_back(FormatMessage(ExchangeMsg::ReportFileDamaged, {ReportPageName(node), Cp1252ToUtf8(name)}));
                continue;
            }
            uint32_t length = 0, crc = 0;
            if (!buffer.empty() && !BufferPrefix(buffer, length, crc)) buffer = {};
            const std::string rel = RegisterExportName(names, "f", name);
            const size_t i = zip.WriteCompressedEntry(MemberName(rel), buffer.empty() ? buffer : buffer.substr(8),
                                                      crc, length, fileTime > 0 ? fileTime : 1);
            if (i == ZipArchive::kNoEntry) {
                writeFailed();
                break;
            }
            mp.files.push_back({name, Cp1252ToUtf8(MemberName(rel)), fileTime});
            work += buffer.size();
            ++out.files;
        }
        manifest.pages.push_back(std::move(mp));
        if (failed || !meter.Advance(work)) break;
    }
    prompter.Status({});
    if (!failed) {
        const size_t m = zip.AddEntry(kManifestName, manifest.Write());
        if (m == ZipArchive::kNoEntry || !zip.WriteEntry(m)) writeFailed();
    }
    if (failed) {
        zip.Abandon();
        return out;
    }
    out.failures.insert(out.failures.begin(), texts.failures.begin(), texts.failures.end());
    out.notes.insert(out.notes.end(), texts.notes.begin(), texts.notes.end());
    if (meter.Stopped()) {
        std::string stem = archivePath;
        std::string suffix;
        if (stem.size() > 4 && (stem.compare(stem.size() - 4, 4, ".zip") == 0 || stem.compare(stem.size() - 4, 4, ".ZIP") == 0)) {
            suffix = stem.substr(stem.size() - 4);
            stem.resize(stem.size() - 4);
        }
        std::string incomplete = MakeUniqueName(stem + MessageText(ExchangeMsg::ExportIncompleteSuffix) + suffix,
                                                [](const std::string& p) {
                                                    struct stat st;
                                                    return ::lstat(p.c_str(), &st) == 0;
                                                });
        zip.SetArchiveComment(AnsiToOem(Utf8ToCp1252(MessageText(ExchangeMsg::ExportIncompleteSuffix))));
        if (!zip.Close(incomplete)) {
            tell(zip.ErrorText());
            return out;
        }
        out.result = ExchangeResult::Cancelled;
        out.written = incomplete;
        if (options.showMessages)
            prompter.Message(FormatMessage(ExchangeMsg::ExportCancelled, {incomplete}), Prompter::Icon::Warning);
        return out;
    }
    if (!zip.Close()) {
        writeFailed();
        return out;
    }
    out.result = ExchangeResult::Ok;
    out.written = archivePath;
    TellReport(out, options.showMessages, prompter);
    return out;
}

} // namespace zt
