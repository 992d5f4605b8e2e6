// SPDX-License-Identifier: GPL-3.0-or-later
// "Datei > Importieren > Aus anderem Programm...": the dialog, the import
// through the registered format with the status bar's progress and cancel
// button, and the report of what could not be carried over.
#include "base/cp1252.h"
#include "base/prompter.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/formats.h"
#include "exchange/import/importers.h"
#include "exchange/import/importmessages.h"
#include "ui/exchange/exchangeui.h"
#include "ui/exchange/foreignimportdialog.h"
#include "ui/host/host.h"
#include "ui/tree/leftview.h"

#include <QMainWindow>

namespace zt::ui {

namespace {

// Adapts a callable to ExchangeProgress, so the importer's steps reach CZTExchangeUi::Step;
// whatever the callable returns is passed back to the importer.
class CZTStepProgress : public ExchangeProgress {
public:
    explicit CZTStepProgress(std::function<bool(uint64_t, uint64_t)> f) : f_(std::move(f)) {}
    bool Step(uint64_t done, uint64_t total) override { return f_(done, total); }

private:
    std::function<bool(uint64_t, uint64_t)> f_;
};

} // namespace

void CZTExchangeUi::ImportForeign() {
    CZTPageNode* page = host_.TreeView()->CurrentPage();
    CZTForeignImportDialog dialog(&host_.Window(),
                                  page ? QString::fromStdString(Cp1252ToUtf8(PagePath(page))) : QString());
    if (runForeignDialog) {
        if (!runForeignDialog(dialog)) return;
    } else if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const CZTForeignImportDialog::Target where = dialog.Where();
    // This is checked again after the dialog because a test hook may accept without a source being
    // set.
    if (dialog.Source().isEmpty()) return;
    const FormatEntry* format =
        FormatRegistry::Global().Find(FormatDirection::Import, zt::import::ForeignFormatKey(dialog.Format()));
    if (!format) return;
    // Unsaved changes are settled before NewDocument replaces the document; if that is refused,
    // nothing is imported.
    if (where == CZTForeignImportDialog::Target::NewDocument && !host_.SaveModified()) return;
    Prompter& prompter = host_.CurrentPrompter();
    FormatJob job(host_.Document(), prompter);
    job.paths = {dialog.Source().toStdString()};
    job.showMessages = false; // the error and the report are told below
    CZTStepProgress progress([this](uint64_t done, uint64_t total) { return Step(done, total); });
    job.progress = &progress;
    if (where == CZTForeignImportDialog::Target::NewDocument) {
        host_.NewDocument();
        // With AtRoot neither field is set, so the job goes into the current document with no
        // target page.
        job.newDocument = true;
    } else if (where == CZTForeignImportDialog::Target::BelowPage) {
        job.page = page;
    }
    // BeginWork and EndWork surround only RunFormat, so the progress bar and cancel button are
    // active just during the import itself.
    BeginWork();
    Result<FormatReport> report = RunFormat(*format, job);
    EndWork();
    // The title is refreshed even when the import failed or was cancelled, because the new
    // document already exists.
    if (job.newDocument)
        host_.SetDocumentTitle(QString::fromStdString(Cp1252ToUtf8(host_.Document().Archive().Header().title)));
    if (!report) {
        prompter.Message(report.error().text, Prompter::Icon::Error);
        return;
    }
    if (report->cancelled) {
        prompter.Message(ImportText(ImportMsg::Cancelled), Prompter::Icon::Information);
        return;
    }
    // Only a finished import marks the document modified and selects its first page. The report
    // starts with the counts, then adds either the "nothing lost" line or one line per note; any
    // note turns the icon into a warning.
    host_.Document().SetModified();
    if (report->first) host_.TreeView()->SelectPage(report->first);
    std::string text = ImportText(ImportMsg::ReportCounts, {std::to_string(report->pages), std::to_string(report->files),
                                                            std::to_string(report->pictures)});
    if (report->notes.empty()) text += "\n" + ImportText(ImportMsg::ReportNothingLost);
    for (const std::string& note : report->notes) text += "\n" + note;
    prompter.Message(text, report->notes.empty() ? Prompter::Icon::Information : Prompter::Icon::Warning);
}

} // namespace zt::ui
