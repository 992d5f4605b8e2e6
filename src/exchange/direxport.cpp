// SPDX-License-Identifier: GPL-3.0-or-later
// The directory export and the special directory ("ZT-Verzeichnis").
#include "exchange/exchange.h"
#include "exchange/exchangemessages.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "base/system.h"
#include "core/coremessages.h"
#include "base/names.h"
#include "base/prompter.h"
#include "core/document.h"
#include "exchange/exchangeutil.h"
#include "exchange/exportmanifest.h"
#include "exchange/exportstage.h"
#include "exchange/exporttexts.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zt {

namespace {

std::string StripTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

uint64_t PageWork(CZTDocument& doc, int32_t ident) {
    uint64_t work = 1;
    if (const CZTNode* n = doc.Archive().Core().Node(ident)) {
        work += uint64_t(n->uncompressedLength > 0 ? n->uncompressedLength : 0);
        for (const auto& f : n->files) work += uint64_t(f.uncompressedLength > 0 ? f.uncompressedLength : 0);
    }
    return work;
}

// The depth of each step of the walk (0 for the first).
int StepDepth(int previous, const std::string& code, bool first) {
    if (first) return 0;
    if (code == "c") return previous + 1;
    if (!code.empty() && code[0] == 'p') return std::max(0, previous - int(code.size()));
    return previous;
}

// A path of the export name table ("/A/B", Windows-1252) relative to the
// directory `top` ("" or "/A"), in UTF-8; "." for `top` itself.
std::string Relative(const std::string& rel, const std::string& top) {
    std::string r = rel;
    if (!top.empty()) {
        if (r == top) return ".";
        if (r.compare(0, top.size() + 1, top + "/") == 0) r.erase(0, top.size());
    }
    if (!r.empty() && r[0] == '/') r.erase(0, 1);
    return Cp1252ToUtf8(r);
}

// Checks the target before anything is written: made when missing, asked
// about when it holds something. False (told) when the export must not go on.
bool PrepareTarget(const std::string& target, const ExportOptions& options, Prompter& prompter,
                   ExportOutcome& out) {
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        Status made = MakeDirectories(target);
        if (!made) {
            if (options.showMessages) prompter.Message(made.error().text, Prompter::Icon::Error);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (options.showMessages)
            prompter.Message(FormatMessage(ExchangeMsg::ExportMainDirFailed, {target + "\n" + SystemErrorText(ENOTDIR)}),
                             Prompter::Icon::Error);
        return false;
    }
    RemoveStaleStages(target);
    if (DirectoryHasEntries(target) && !prompter.AskYesNo(FormatMessage(ExchangeMsg::ExportTargetNotEmpty, {target}))) {
        out.result = ExchangeResult::Cancelled;
        return false;
    }
    return true;
}

} // namespace

void TellReport(const ExportOutcome& out, bool showMessages, Prompter& prompter) {
    if (!showMessages || out.failures.empty()) return;
    std::string lines;
    for (const auto& f : out.failures) lines += (lines.empty() ? "" : "\n") + f;
    prompter.Message(FormatMessage(ExchangeMsg::ExportReport, {out.written, lines}), Prompter::Icon::Warning);
}

ExportOutcome ExportToDirectory(CZTDocument& doc, const std::string& targetIn, const ExportOptions& options,
                                Prompter& prompter) {
    ExportOutcome out;
    const std::string target = StripTrailingSlashes(targetIn);
    auto tell = [&](auto id, const std::string& arg) {
        if (options.showMessages) prompter.Message(FormatMessage(id, {arg}), Prompter::Icon::Error);
    };
    const std::vector<ExportStep> steps = BuildExportSteps(doc.Tree(), options.what, options.page);
    const bool documentExport = options.what == ExportWhat::Document;
    if (!documentExport && steps.empty()) return out;
    if (!PrepareTarget(target, options, prompter, out)) return out;

    StagedDirectory stage;
    if (Status begun = stage.Begin(target); !begun) {
        if (options.showMessages) prompter.Message(begun.error().text, Prompter::Icon::Error);
        return out;
    }
    // A document export builds its main directory in the stage; the first
    // page of a subtree or page export is the top directory itself.
    std::string topName = documentExport ? DocumentExportName(doc) : std::string();
    std::string error;
    SafeTree stageTree(stage.Path());
    if (documentExport && !stageTree.MakeDirectory(topName, error)) {
        tell(ExchangeMsg::ExportMainDirFailed, target + "/" + Cp1252ToUtf8(topName) + "\n" + error);
        return out;
    }
    SafeTree tree(documentExport ? stage.Path() + "/" + Cp1252ToUtf8(topName) : stage.Path());

    prompter.Status(MessageText(CoreMsg::ExportingFiles));
    uint64_t total = 0;
    for (const auto& s : steps) total += PageWork(doc, s.node->Ident());
    ProgressMeter meter(options.progress, total);
    ExportNameTable names;
    const bool withText = options.content != ExportContent::FilesOnly;
    ExportTexts texts(doc, options.format, options.encoding);
    if (withText) {
        ConverterRun run;
        if (options.progress) run.keepGoing = [&] { return options.progress->Step(0, total); };
        texts.Prepare(steps, run, prompter);
    }
    ExportManifest manifest;
    manifest.scope = options.what;
    manifest.format = options.format;
    manifest.encoding = options.encoding;
    manifest.content = withText ? ExportContent::Text : ExportContent::FilesOnly;
    std::string top; // the top directory in the name table ("" for a document)
    // The list's name is taken first in its directory: no page or file takes it.
    if (documentExport) RegisterExportName(names, "f", kManifestName);
    bool failed = false;
    int depth = 0;

    for (size_t i = 0; i < steps.size() && !failed; ++i) {
        const CZTPageNode* node = steps[i].node;
        const int32_t ident = node->Ident();
        const std::string& code = steps[i].code;
        const bool firstOfPart = i == 0 && !documentExport;
        const CZTNode* n = doc.Archive().Core().Node(ident);
        const size_t fileCount = n ? n->files.size() : 0;
        const bool hasDir = firstOfPart || fileCount > 0 || node->HasChildren();
        const int64_t pageTime = n ? n->mtime : 0;
        const int64_t mtime = ExportFileTime(pageTime);
        depth = StepDepth(depth, code, i == 0);
        ManifestPage mp;
        mp.depth = depth;
        mp.title = node->Title();
        mp.mtime = pageTime;
        mp.ctime = n ? n->ctime : 0;

        if (hasDir) {
            const std::string rel = RegisterExportName(names, code, node->Title());
            if (firstOfPart) {
                top = rel;
                topName = rel.substr(1);
                RegisterExportName(names, "f", kManifestName);
            }
            if (!tree.MakeDirectory(rel, error)) {
                tell(firstOfPart ? ExchangeMsg::ExportMainDirFailed : ExchangeMsg::ExportDirFailed,
                     (firstOfPart ? target + rel : tree.DiskPath(rel)) + "\n" + error);
                failed = true;
                break;
            }
            mp.dir = Relative(rel, top);
            ++out.directories;
        }
        if (!withText) {
            if (!hasDir) RegisterExportName(names, code, node->Title());
        } else {
            ExportTexts::PageText text = texts.Get(node);
            const std::string rel = RegisterExportName(names, hasDir ? "f" : code, node->Title() + text.extension);
            if (!tree.WriteFile(rel, text.bytes, mtime, error)) {
                tell(CoreMsg::FileWriteFailed, tree.DiskPath(rel) + "\n" + error);
                failed = true;
                break;
            }
            mp.text = Relative(rel, top);
            ++out.files;
        }
        for (size_t k = 0; k < fileCount && !failed; ++k) {
            const std::string name = n->files[k].name;
            CZTFileRecord f = doc.Archive().GetFile(ident, name);
            std::string err;
            const std::string* bytes = f.GetText(&err);
            if (!bytes && !(f.uncompressedLength == 0 && !f.HasContentSource())) {
                out.failures.push_back(FormatMessage(ExchangeMsg::ReportFileDamaged, {ReportPageName(node), Cp1252ToUtf8(name)}));
                continue;
            }
            const std::string rel = RegisterExportName(names, "f", name);
            if (!tree.WriteFile(rel, bytes ? std::string_view(*bytes) : std::string_view(),
                                ExportFileTime(f.mtime), error)) {
                tell(CoreMsg::FileWriteFailed, tree.DiskPath(rel) + "\n" + error);
                failed = true;
                break;
            }
            mp.files.push_back({name, Relative(rel, top), f.mtime});
            ++out.files;
        }
        manifest.pages.push_back(std::move(mp));
        if (!failed && !meter.Advance(PageWork(doc, ident))) break;
    }
    prompter.Status({});
    if (!failed && !tree.WriteFile(top + "/" + kManifestName, manifest.Write(), NowStamp(), error)) {
        tell(CoreMsg::FileWriteFailed, tree.DiskPath(top + "/" + kManifestName) + "\n" + error);
        failed = true;
    }
    // The files were written without a flush each; one sync makes the whole
    // tree durable before the export counts as done.
    if (!failed && !tree.Sync(error)) {
        tell(CoreMsg::FileWriteFailed, stage.Path() + "\n" + error);
        failed = true;
    }
    // A failed export leaves nothing behind (the stage goes with `stage`).
    if (failed) return out;
    out.failures.insert(out.failures.begin(), texts.failures.begin(), texts.failures.end());
    out.notes = texts.notes;
    if (meter.Stopped()) {
        auto kept = stage.KeepIncomplete(topName);
        if (!kept) {
            tell(ExchangeMsg::ExportMainDirFailed, kept.error().text);
            return out;
        }
        out.result = ExchangeResult::Cancelled;
        out.written = *kept;
        if (options.showMessages)
            prompter.Message(FormatMessage(ExchangeMsg::ExportCancelled, {out.written}), Prompter::Icon::Warning);
        return out;
    }
    auto done = stage.Finish(topName, !documentExport);
    if (!done) {
        if (options.showMessages) prompter.Message(done.error().text, Prompter::Icon::Error);
        return out;
    }
    out.written = *done;
    if (documentExport) ++out.directories;
    out.result = ExchangeResult::Ok;
    TellReport(out, options.showMessages, prompter);
    return out;
}

std::string ExportSpecialDirectory(CZTDocument& doc, const std::string& targetIn, Prompter& prompter) {
    const std::string target = StripTrailingSlashes(targetIn);
    const std::string name = DocumentExportName(doc);
    auto tellFailure = [&](const std::string& text) { prompter.Message(text, Prompter::Icon::Error); };
    if (Status made = MakeDirectories(target); !made) {
        tellFailure(made.error().text);
        return {};
    }
    StagedDirectory stage;
    if (Status begun = stage.Begin(target); !begun) {
        tellFailure(begun.error().text);
        return {};
    }
    const std::string inStage = stage.Path() + "/" + Cp1252ToUtf8(name);
    if (::mkdir(inStage.c_str(), 0777) != 0) {
        tellFailure(FormatMessage(ExchangeMsg::ExportMainDirFailed, {inStage + "\n" + SystemErrorText(errno)}));
        return {};
    }
    prompter.Status(MessageText(CoreMsg::ExportingFiles));
    // The copy is written and read back by a store of its own, which then
    // saves itself in directory form: the open document keeps its own form,
    // files and modified state, and never refers to the exported directory.
    // Content files are named by the store's rule, which keeps names short.
    const std::string copyPath = inStage + "/.copy.ztd";
    CZTArchive::CopyOptions copy;
    copy.keepHeader = true;
    bool ok = doc.Archive().SaveCopy(copyPath, doc.Tree().BuildPageList(), copy);
    if (ok) {
        CZTArchive store(prompter);
        CZTPageList pages;
        ok = store.Open(copyPath, pages);
        ::unlink(copyPath.c_str());
        if (ok) {
            store.Core().directoryForm = true;
            store.Core().tempDirectory = false;
            store.Core().path = inStage;
            ok = store.Save(inStage + "/" + Cp1252ToUtf8(name) + ".ztd", pages);
        }
    }
    ::unlink(copyPath.c_str());
    prompter.Status({});
    if (!ok) return {};
    auto done = stage.Finish(name, false);
    if (!done) {
        tellFailure(done.error().text);
        return {};
    }
    return *done;
}

} // namespace zt
