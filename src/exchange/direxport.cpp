// SPDX-License-Identifier: GPL-3.0-or-later
// The directory export and the special directory ("ZT-Verzeichnis").
#include "exchange/exchange.h"

#include "base/cp1252.h"
#include "base/names.h"
#include "base/prompter.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "exchange/exchangemessages.h"
#include "exchange/exchangeutil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zt {

namespace {

// Strips trailing slashes but never empties the root: "/tmp//" becomes "/tmp", and "/" stays "/".
std::string StripTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Weighs a page for the progress meter as 1 plus its text bytes plus its attached file bytes, with
// negative lengths counted as zero. Example: text 1000 and files of 500 and -1 give 1501. The base
// of 1 makes empty pages still move the meter.
uint64_t PageWork(CZTDocument& doc, int32_t ident) {
    uint64_t work = 1;
    if (const CZTNode* n = doc.Archive().Core().Node(ident)) {
        work += uint64_t(n->uncompressedLength > 0 ? n->uncompressedLength : 0);
        for (const auto& f : n->files) work += uint64_t(f.uncompressedLength > 0 ? f.uncompressedLength : 0);
    }
    return work;
}

} // namespace

// A document export makes a fresh directory named after the document and writes everything under
// it. A partial export writes into the target itself, with the first step's page getting a fresh
// directory there. A page gets its own directory when it leads a part, has attached files or has
// children. Its text then goes inside that directory; otherwise the text file sits beside its
// siblings under the page's code.
ExportOutcome ExportToDirectory(CZTDocument& doc, const std::string& targetIn, const ExportOptions& options,
                                Prompter& prompter) {
    ExportOutcome out;
    const std::string target = StripTrailingSlashes(targetIn);
    // Messages are shown only when options.showMessages is set; the outcome is returned either
    // way.
    auto tell = [&](auto id, const std::string& arg) {
        if (options.showMessages) prompter.Message(FormatMessage(id, {arg}), Prompter::Icon::Error);
    };
    std::vector<ExportStep> steps = BuildExportSteps(doc.Tree(), options.what, options.page);
    const bool documentExport = options.what == ExportWhat::Document;
    std::string baseDir = target, topName, error;
    if (documentExport) {
        topName = MakeFreshDirectory(target, DocumentExportName(doc), false, error);
        if (topName.empty()) {
            tell(ExchangeMsg::ExportMainDirFailed, target + "/" + Cp1252ToUtf8(DocumentExportName(doc)) + "\n" + error);
            return out;
        }
        baseDir = target + "/" + Cp1252ToUtf8(topName);
        out.written = baseDir;
        ++out.directories;
    } else if (steps.empty()) {
        return out;
    }
    prompter.Status(MessageText(CoreMsg::ExportingFiles));
    uint64_t total = 0;
    for (const auto& s : steps) total += PageWork(doc, s.node->Ident());
    ProgressMeter meter(options.progress, total);
    // For a partial export, baseDir is the target itself, so names registered for the leading page
    // resolve beneath it.
    SafeTree tree(baseDir);
    ExportNameTable names;
    const std::string ext = TextFormatExtension(options.format);
    bool failed = false;

    for (size_t i = 0; i < steps.size() && !failed; ++i) {
        const CZTPageNode* node = steps[i].node;
        const int32_t ident = node->Ident();
        const std::string& code = steps[i].code;
        const bool firstOfPart = i == 0 && !documentExport;
        const int fileCount = doc.Archive().FileCount(ident);
        // Whether the page is written as a directory; a page with files or children needs one to
        // hold them.
        const bool hasDir = firstOfPart || fileCount > 0 || node->HasChildren();
        CZTPageRecord page = doc.Archive().GetPage(ident);
        const int64_t mtime = ExportFileTime(page.mtime);

        if (hasDir) {
            std::string title = node->Title();
            if (firstOfPart) {
                title = MakeFreshDirectory(target, ExportSafeName(title), true, error);
                if (title.empty()) {
                    tell(ExchangeMsg::ExportMainDirFailed, target + "/" + Cp1252ToUtf8(ExportSafeName(node->Title())) +
                                                       "\n" + error);
                    return out;
                }
                topName = title;
                out.written = target + "/" + Cp1252ToUtf8(title);
                ++out.directories;
                // Registering the fresh name under the page's code makes its children's relative
                // paths resolve into the directory just made.
                RegisterExportName(names, code, title);
                // Made beside the base: the tree's base is the target itself.
            } else {
                const std::string rel = RegisterExportName(names, code, title);
                if (!tree.MakeDirectory(rel, error)) {
                    tell(ExchangeMsg::ExportDirFailed, tree.DiskPath(rel) + "\n" + error);
                    failed = true;
                    break;
                }
                ++out.directories;
            }
        }
        if (options.content == ExportContent::FilesOnly) {
            // No text is written here, but a page without a directory still has its name
            // registered under its code, as the text branch does.
            if (!hasDir) RegisterExportName(names, code, node->Title());
        } else {
            std::string text;
            if (!PageTextInFormat(doc, ident, options.format, text)) {
                tell(CoreMsg::FileWriteFailed, Cp1252ToUtf8(node->Title()) + "\n" + MessageText(ExchangeMsg::TextNotConvertible));
                failed = true;
                break;
            }
            // The key is "f" when the page has its own directory, so the text lands inside it;
            // otherwise the page's code places the file beside its siblings.
            const std::string rel = RegisterExportName(names, hasDir ? "f" : code, node->Title() + ext);
            if (!tree.WriteFile(rel, text, mtime, error)) {
                tell(CoreMsg::FileWriteFailed, tree.DiskPath(rel) + "\n" + error);
                failed = true;
                break;
            }
            ++out.files;
        }
        // FileName walks the attached files through `pos` and sets it negative after the last one.
        int32_t pos = 0;
        for (std::string name = doc.Archive().FileName(ident, pos); pos >= 0 && !failed;
             name = doc.Archive().FileName(ident, pos)) {
            CZTFileRecord f = doc.Archive().GetFile(ident, name);
            std::string err;
            const std::string* bytes = f.GetText(&err);
            const std::string rel = RegisterExportName(names, "f", name);
            // A missing content is accepted only for a zero-length file without a content source,
            // which is then written as an empty file.
            if (!bytes && !(f.uncompressedLength == 0 && !f.HasContentSource())) {
                tell(CoreMsg::FileWriteFailed, tree.DiskPath(rel) + "\n" + MessageText(CoreMsg::FileDamaged));
                failed = true;
                break;
            }
            if (!tree.WriteFile(rel, bytes ? std::string_view(*bytes) : std::string_view(), mtime, error)) {
                tell(CoreMsg::FileWriteFailed, tree.DiskPath(rel) + "\n" + error);
                failed = true;
                break;
            }
            ++out.files;
        }
        // The meter advances by the same weight that went into `total`. A stop leaves the loop
        // without setting `failed`, so the sync and the incomplete marking below still run.
        if (!failed && !meter.Advance(PageWork(doc, ident))) break;
    }
    prompter.Status({});
    // After a failure, `out` is returned without its result being set to Ok.
    if (failed) return out;
    // The files were written without a flush each; one sync makes the whole
    // tree durable before the export counts as done.
    if (!tree.Sync(error)) {
        tell(CoreMsg::FileWriteFailed, baseDir + "\n" + error);
        return out;
    }
    // A stopped export has already been synced; the partial tree is then marked incomplete, and
    // its path replaces out.written.
    if (meter.Stopped()) {
        out.result = ExchangeResult::Cancelled;
        out.written = MarkIncomplete(target, topName, prompter, options.showMessages);
        return out;
    }
    out.result = ExchangeResult::Ok;
    return out;
}

// Returns the path of the new directory, or an empty string after a failure.
std::string ExportSpecialDirectory(CZTDocument& doc, const std::string& targetIn, Prompter& prompter) {
    const std::string target = StripTrailingSlashes(targetIn);
    const std::string name = DocumentExportName(doc);
    std::string error;
    const std::string dirName = MakeFreshDirectory(target, name, false, error);
    if (dirName.empty()) {
        prompter.Message(FormatMessage(ExchangeMsg::ExportMainDirFailed, {target + "/" + Cp1252ToUtf8(name) + "\n" + error}),
                         Prompter::Icon::Error);
        return {};
    }
    const std::string dir = target + "/" + Cp1252ToUtf8(dirName);
    prompter.Status(MessageText(CoreMsg::ExportingFiles));
    // The copy is written and read back by a store of its own, which then
    // saves itself in directory form: the open document keeps its own form,
    // files and modified state, and never refers to the exported directory.
    const std::string copyPath = dir + "/.copy.ztd";
    CZTArchive::CopyOptions copy;
    copy.keepHeader = true;
    bool ok = doc.Archive().SaveCopy(copyPath, doc.Tree().BuildPageList(), copy);
    if (ok) {
        CZTArchive store(prompter);
        CZTPageList pages;
        ok = store.Open(copyPath, pages);
        ::unlink(copyPath.c_str());
        if (ok) {
            // Switching the store to directory form with `dir` as its path makes Save write the
            // directory layout inside the exported directory.
            store.Core().directoryForm = true;
            store.Core().tempDirectory = false;
            store.Core().path = dir;
            ok = store.Save(dir + "/" + Cp1252ToUtf8(name) + ".ztd", pages);
        }
    }
    ::unlink(copyPath.c_str());
    prompter.Status({});
    return ok ? dir : std::string();
}

} // namespace zt
