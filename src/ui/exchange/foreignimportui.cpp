// "Datei > Importieren > Aus anderem Programm...": the dialog, the import
// with the status bar's progress and cancel button, and the report of what
// could not be carried over.
#include "base/cp1252.h"
#include "base/prompter.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/exchange.h"
#include "exchange/import/importers.h"
#include "exchange/import/importmessages.h"
#include "ui/app/mainframe.h"
#include "ui/exchange/exchangeui.h"
#include "ui/exchange/foreignimportdialog.h"
#include "ui/tree/leftview.h"

namespace zt::ui {

namespace {

class CZTStepProgress : public ExchangeProgress {
public:
    explicit CZTStepProgress(std::function<bool(uint64_t, uint64_t)> f) : f_(std::move(f)) {}
    bool Step(uint64_t done, uint64_t total) override { return f_(done, total); }

private:
    std::function<bool(uint64_t, uint64_t)> f_;
};

} // namespace

void CZTExchangeUi::ImportForeign() {
    CZTPageNode* page = frame_.TreeView()->CurrentPage();
    CZTForeignImportDialog dialog(&frame_, page ? QString::fromStdString(Cp1252ToUtf8(PagePath(page))) : QString());
    if (runForeignDialog) {
        if (!runForeignDialog(dialog)) return;
    } else if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const CZTForeignImportDialog::Target where = dialog.Where();
    if (dialog.Source().isEmpty()) return;
    if (where == CZTForeignImportDialog::Target::NewDocument && !frame_.SaveModified()) return;
    zt::import::ForeignImportOptions options;
    CZTStepProgress progress([this](uint64_t done, uint64_t total) { return Step(done, total); });
    options.progress = &progress;
    if (where == CZTForeignImportDialog::Target::NewDocument) {
        frame_.NewDocument();
        options.newDocument = true;
    } else if (where == CZTForeignImportDialog::Target::BelowPage) {
        options.parent = page;
    }
    Prompter& prompter = frame_.CurrentPrompter();
    BeginWork();
    Result<zt::import::ImportReport> report = zt::import::ImportFromProgram(
        frame_.Document(), dialog.Format(), dialog.Source().toStdString(), options, prompter);
    EndWork();
    if (options.newDocument) frame_.SetDocumentTitle(QString::fromStdString(Cp1252ToUtf8(frame_.Document().Archive().Header().title)));
    if (!report) {
        prompter.Message(report.error().text, IsCancelled(report.error()) ? Prompter::Icon::Information : Prompter::Icon::Error);
        return;
    }
    frame_.Document().SetModified();
    if (report->first) frame_.TreeView()->SelectPage(report->first);
    prompter.Message(report->Text(), report->Lossless() ? Prompter::Icon::Information : Prompter::Icon::Warning);
}

} // namespace zt::ui
