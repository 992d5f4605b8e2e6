// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/print/printui.h"
#include "ui/host/plainexport.h"

#include <QMainWindow>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPageSetupDialog>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "base/fileio.h"
#include "core/document.h"
#include "ui/host/commandrouter.h"
#include "ui/host/commands.h"
#include "ui/tree/leftview.h"
#include "ui/host/host.h"
#include "print/printmessages.h"
#include "ui/host/settings.h"
#include "ui/text/textview.h"
#include "ui/tree/leftview.h"

namespace zt::ui {

namespace {

// Turns a path into the local 8-bit file-name encoding with QFile::encodeName, for the
// std::string-based file functions and for FooterDate.
std::string Path8(const QString& path) { return QFile::encodeName(path).toStdString(); }

} // namespace

// ---- the options dialog

CZTPrintOptionsDialog::CZTPrintOptionsDialog(bool wholeDocument, bool subtree, bool titles, bool headerFooter,
                                             QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("printOptionsDialog"));
    setWindowTitle(QStringLiteral("Unterbaum + Titel"));
    auto* layout = new QVBoxLayout(this);
    // For a whole-document print the box is labelled "Dokument", always checked and disabled, so
    // the choice cannot be changed; otherwise it is labelled "Unterbaum" and starts from the
    // `subtree` argument.
    subtreeBox = new QCheckBox(wholeDocument ? QStringLiteral("&Dokument") : QStringLiteral("&Unterbaum"), this);
    subtreeBox->setObjectName(QStringLiteral("subtreeBox"));
    subtreeBox->setChecked(wholeDocument || subtree);
    subtreeBox->setEnabled(!wholeDocument);
    titlesBox = new QCheckBox(QStringLiteral("&Titel einfügen"), this);
    titlesBox->setObjectName(QStringLiteral("titlesBox"));
    titlesBox->setChecked(titles);
    // "&&" shows a literal ampersand in the label instead of marking a shortcut.
    headerBox = new QCheckBox(QStringLiteral("&Kopf- && Fußzeilen einfügen"), this);
    headerBox->setObjectName(QStringLiteral("headerBox"));
    headerBox->setChecked(headerFooter);
    layout->addWidget(subtreeBox);
    layout->addWidget(titlesBox);
    layout->addWidget(headerBox);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// ---- the preview window

CZTPrintPreviewDialog::CZTPrintPreviewDialog(QPrinter& printer, Painter paint, QWidget* parent)
    : QDialog(parent), paint_(std::move(paint)) {
    setObjectName(QStringLiteral("printPreviewDialog"));
    setWindowTitle(QStringLiteral("Seitenansicht"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    // Makes one bar button. setAutoDefault(false) keeps a focused button from becoming the
    // default, so Enter does not press, say, "Schließen".
    auto button = [&](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    printButton = button(QStringLiteral("&Drucken..."), "printButton");
    nextButton = button(QStringLiteral("&Nächste"), "nextButton");
    previousButton = button(QStringLiteral("&Vorherige"), "previousButton");
    twoSheetsButton = button(QStringLiteral("&Zwei Seiten"), "twoSheetsButton");
    zoomInButton = button(QStringLiteral("Ver&größern"), "zoomInButton");
    zoomOutButton = button(QStringLiteral("Ver&kleinern"), "zoomOutButton");
    closeButton = button(QStringLiteral("&Schließen"), "closeButton");
    bar->addStretch(1);
    layout->addLayout(bar);
    preview_ = new QPrintPreviewWidget(&printer, this);
    preview_->setObjectName(QStringLiteral("previewWidget"));
    layout->addWidget(preview_, 1);
    // The widget asks for a render whenever it needs the sheets. Without a `paint_` callback the
    // preview stays empty.
    connect(preview_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) {
        if (p && paint_) paint_(*p);
    });
    // A re-render can change the page count, so the enabled state of the navigation buttons is
    // worked out again.
    connect(preview_, &QPrintPreviewWidget::previewChanged, this, [this] { UpdateButtons(); });
    // "Drucken..." only sets a flag and closes. The caller reads it through PrintRequested and
    // does the printing itself.
    connect(printButton, &QPushButton::clicked, this, [this] {
        printRequested_ = true;
        accept();
    });
    connect(nextButton, &QPushButton::clicked, this, [this] {
        // In facing-pages view one step moves by a pair of sheets.
        preview_->setCurrentPage(preview_->currentPage() + (twoSheets_ ? 2 : 1));
        UpdateButtons();
    });
    connect(previousButton, &QPushButton::clicked, this, [this] {
        preview_->setCurrentPage(preview_->currentPage() - (twoSheets_ ? 2 : 1));
        UpdateButtons();
    });
    connect(twoSheetsButton, &QPushButton::clicked, this, [this] {
        twoSheets_ = !twoSheets_;
        preview_->setViewMode(twoSheets_ ? QPrintPreviewWidget::FacingPagesView : QPrintPreviewWidget::SinglePageView);
        twoSheetsButton->setText(twoSheets_ ? QStringLiteral("&Eine Seite") : QStringLiteral("&Zwei Seiten"));
        UpdateButtons();
    });
    connect(zoomInButton, &QPushButton::clicked, this, [this] { preview_->zoomIn(1.25); });
    connect(zoomOutButton, &QPushButton::clicked, this, [this] { preview_->zoomOut(1.25); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // The view starts as single pages scaled to fit, which matches `twoSheets_` starting as false.
    preview_->setViewMode(QPrintPreviewWidget::SinglePageView);
    preview_->fitInView();
    resize(720, 860);
}

int CZTPrintPreviewDialog::SheetCount() const { return preview_->pageCount(); }
int CZTPrintPreviewDialog::CurrentSheet() const { return preview_->currentPage(); }

// Pages are counted from 1. Next is enabled while the last sheet is not yet in view. With n = 5 in
// single view, at = 5 gives 5 < 5, so it is disabled. In two-sheet view, at = 3 gives 4 < 5, so it
// is enabled, and at = 4 gives 5 < 5, so it is disabled. Previous is enabled from sheet 2 on.
void CZTPrintPreviewDialog::UpdateButtons() {
    const int n = preview_->pageCount(), at = preview_->currentPage();
    nextButton->setEnabled(at + (twoSheets_ ? 1 : 0) < n);
    previousButton->setEnabled(at > 1);
}

// Unmodified or keypad PageDown/PageUp go through the buttons, so the same enabled rules apply.
// The key is consumed even when the button is disabled.
void CZTPrintPreviewDialog::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_PageDown) {
            if (nextButton->isEnabled()) nextButton->click();
            return;
        }
        if (event->key() == Qt::Key_PageUp) {
            if (previousButton->isEnabled()) previousButton->click();
            return;
        }
    }
    // Every other key goes to QDialog, where Esc rejects the dialog.
    QDialog::keyPressEvent(event); // Esc closes
}

// ---- the commands

CZTPrintUi::CZTPrintUi(Host& host) : QObject(&host.Window()), host_(host) {
    // Registers the enable check and the executor for the print commands with the command router.
    // The window parents this object, so it lives as long as the window.
    host.Commands().Register(Part::Print, {[this](int id, bool*) { return IsEnabled(id); },
                                           [this](int id) { Execute(id); }});
}
CZTPrintUi::~CZTPrintUi() = default;

// Nothing is enabled without a text view. Printer setup is always enabled. Document-wide commands
// need a root page, page commands need a selected tree page, and unknown ids are disabled.
bool CZTPrintUi::IsEnabled(int id) const {
    if (!host_.TextView()) return false;
    CZTDocument& doc = host_.Document();
    switch (id) {
    case ID_FILE_PRINT_SETUP:
        return true;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW:
    case ID_FILE_PRINT_PDF:
    case ID_PRINT_AFTER_PREVIEW:
        return doc.Tree().FirstRootPage() != nullptr;
    case ID_PAGE_PRINT:
    case ID_PAGE_PREVIEW:
        return host_.TreeView()->CurrentPage() != nullptr;
    default:
        return false;
    }
}

void CZTPrintUi::Execute(int id) {
    // The enable check is repeated because Execute is also reached through the deferred call from
    // Preview, when the document may have changed.
    if (!IsEnabled(id)) return;
    CZTPrintJob job;
    switch (id) {
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW:
        if (!AskJob(true, job)) return;
        id == ID_FILE_PRINT ? Print(job) : Preview(job);
        break;
    case ID_PAGE_PRINT:
    case ID_PAGE_PREVIEW:
        if (!AskJob(false, job)) return;
        id == ID_PAGE_PRINT ? Print(job) : Preview(job);
        break;
    case ID_PRINT_AFTER_PREVIEW:
        // Mode and titles for this print only; the header choice went into
        // the settings when the preview's options were confirmed.
        host_.Settings().prefs.header = previewJob_.headerFooter ? 1 : 0;
        Print(previewJob_);
        break;
    case ID_FILE_PRINT_PDF: PrintPdf(); break;
    case ID_FILE_PRINT_SETUP: PrinterSetup(); break;
    default: break;
    }
}

// Created on first use and then shared by print, preview, PDF and setup, so the setup dialog's
// choices carry over. Full-page mode puts the origin at the paper corner, and the preference
// margins are passed separately in SheetOptionsFor.
QPrinter& CZTPrintUi::Printer() {
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setPageSize(QPageSize(QPageSize::A4));
        printer_->setFullPage(true);
    }
    return *printer_;
}

// The checkboxes start from the preferences: `drag` 0 checks the subtree box, and `caption` and
// `header` set the other two. A page command with no selected page fails at once. The `runOptions`
// hook, when set, replaces the modal exec.
bool CZTPrintUi::AskJob(bool wholeDocument, CZTPrintJob& job) {
    CZTPreferences& prefs = host_.Settings().prefs;
    CZTPageNode* page = host_.TreeView()->CurrentPage();
    if (!wholeDocument && !page) return false;
    CZTPrintOptionsDialog dialog(wholeDocument, prefs.drag == 0, prefs.caption != 0, prefs.header != 0, &host_.Window());
    const bool ok = runOptions ? runOptions(dialog) : dialog.exec() == QDialog::Accepted;
    if (!ok) return false;
    // Whole document gives Document mode. Otherwise the subtree box chooses between Subtree and
    // Page.
    job.mode = wholeDocument                      ? zt::print::ComposeMode::Document
               : dialog.subtreeBox->isChecked() ? zt::print::ComposeMode::Subtree
                                                : zt::print::ComposeMode::Page;
    // The anchor is kept as an ident, not a pointer, because the job can outlive the dialog, for
    // instance when it is printed after the preview.
    job.anchor = wholeDocument ? 0 : page->Ident();
    job.titles = dialog.titlesBox->isChecked(); // this command only: `caption` keeps its value
    job.headerFooter = dialog.headerBox->isChecked();
    // Only the header choice is written back to the preferences.
    prefs.header = job.headerFooter ? 1 : 0;
    return true;
}

// Document mode has no anchor. For the other modes this returns null if no page with the ident is
// found any more, which PrintJob reports as nothing to print.
const CZTPageNode* CZTPrintUi::Anchor(const CZTPrintJob& job) const {
    if (job.mode == zt::print::ComposeMode::Document) return nullptr;
    return host_.Document().Tree().FindPage(job.anchor);
}

// The margins come from the preferences. The title and the footer date come from the open
// document, the date being taken from its file path.
zt::print::SheetOptions CZTPrintUi::SheetOptionsFor(const CZTPrintJob& job, QPagedPaintDevice&) const {
    const CZTPreferences& prefs = host_.Settings().prefs;
    zt::print::SheetOptions o;
    o.marginLeft = prefs.marginLeft;
    o.marginTop = prefs.marginTop;
    o.marginRight = prefs.marginRight;
    o.marginBottom = prefs.marginBot;
    o.headerFooter = job.headerFooter;
    o.title = host_.DocumentTitle();
    o.date = zt::print::FooterDate(Path8(host_.DocumentPath()));
    return o;
}

// `from` and `to` limit the sheets that are output; Print passes 0 and 0 when no page range was
// chosen. A missing anchor or a failed composition gives the "nothing to print" error, with `ok`
// left unset.
zt::print::SheetResult CZTPrintUi::PrintJob(const CZTPrintJob& job, QPagedPaintDevice& device, int from, int to) {
    zt::print::SheetResult result;
    CZTDocument& doc = host_.Document();
    const CZTPageNode* anchor = Anchor(job);
    if (job.mode != zt::print::ComposeMode::Document && !anchor) {
        result.error = QString::fromUtf8(MessageText(PrintMsg::PrintNothingToPrint));
        return result;
    }
    // The text being edited is printed as it stands.
    if (CZettrixView* text = host_.TextView()) text->SaveCurrentPage();
    const CZTPreferences& prefs = host_.Settings().prefs;
    zt::print::ComposeOptions compose;
    compose.mode = job.mode;
    compose.titles = job.titles;
    compose.face = prefs.defaultFont;
    compose.sizeTwips = prefs.defaultFontSize;
    QTextDocument composed;
    std::vector<zt::print::ComposedPage> record;
    if (!zt::print::ComposePages(doc, anchor, compose, composed, record)) {
        result.error = QString::fromUtf8(MessageText(PrintMsg::PrintNothingToPrint));
        return result;
    }
    zt::print::SheetOptions sheets = SheetOptionsFor(job, device);
    sheets.fromSheet = from;
    sheets.toSheet = to;
    return zt::print::PrintSheets(composed, record, sheets, device);
}

void CZTPrintUi::Print(const CZTPrintJob& job) {
    QPrinter& printer = Printer();
    // A count found by the preview is the highest sheet offered, once.
    const int maxSheet = knownPageCount_;
    knownPageCount_ = -1;
    bool ok = false;
    if (runPrinterDialog) {
        ok = runPrinterDialog(printer, maxSheet);
    } else {
        QPrintDialog dialog(&printer, &host_.Window());
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        // The range is limited only when a preview found a positive count; otherwise the dialog
        // keeps its own bounds.
        if (maxSheet > 0) dialog.setMinMax(1, maxSheet);
        ok = dialog.exec() == QDialog::Accepted;
    }
    if (!ok) return;
    int from = 0, to = 0;
    // Any range mode other than PageRange prints all sheets (0, 0).
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const zt::print::SheetResult r = PrintJob(job, printer, from, to);
    QApplication::restoreOverrideCursor();
    if (!r.ok) host_.CurrentPrompter().Message(r.error.toStdString(), Prompter::Icon::Error);
}

void CZTPrintUi::Preview(const CZTPrintJob& job) {
    // `previewPossible` is an optional hook. When it is set and says no, the command fails with a
    // message.
    if (previewPossible && !previewPossible()) {
        host_.CurrentPrompter().Message(MessageText(PrintMsg::CommandFailed), Prompter::Icon::Error);
        return;
    }
    // Kept so that ID_PRINT_AFTER_PREVIEW can print the same job once this dialog is gone.
    previewJob_ = job;
    int sheets = 0;
    CZTPrintPreviewDialog dialog(
        Printer(),
        [this, job, &sheets](QPrinter& printer) {
            const zt::print::SheetResult r = PrintJob(job, printer);
            sheets = r.ok ? r.sheetCount : 0;
        },
        &host_.Window());
    if (runPreview) {
        // With a hook in place of exec nothing would trigger the first render, so it is forced
        // here.
        dialog.Preview()->updatePreview();
        runPreview(dialog);
    } else {
        dialog.exec();
    }
    if (!dialog.PrintRequested()) return;
    // "&Drucken...": the window is closed, its options and sheet count stay
    // with the main window, which prints them.
    knownPageCount_ = dialog.SheetCount() > 0 ? dialog.SheetCount() : sheets;
    // Deferred to the event loop so the print dialog opens after this preview dialog has been
    // destroyed, and routed through the host so the enable check runs again.
    QTimer::singleShot(0, &host_.Window(), [host = &host_] { host->Execute(ID_PRINT_AFTER_PREVIEW); });
}

// The PDF is built in memory first, so a failed composition leaves any existing file untouched.
bool CZTPrintUi::PrintToPdf(const CZTPrintJob& job, const QString& path, QString* error) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setResolution(600);
        // Uses the shared printer's paper with zero margins, matching the printer's full-page
        // mode, so PDF and paper sheets are laid out alike.
        QPageLayout layout = Printer().pageLayout();
        layout.setMargins(QMarginsF(0, 0, 0, 0));
        layout.setMinimumMargins(QMarginsF(0, 0, 0, 0));
        pdf.setPageLayout(layout);
        pdf.setTitle(host_.DocumentTitle());
        pdf.setCreator(QStringLiteral("Zettrix"));
        const zt::print::SheetResult r = PrintJob(job, pdf);
        if (!r.ok) {
            if (error) *error = r.error;
            return false;
        }
    }
    std::string why;
    const QByteArray& bytes = buffer.data();
    if (!zt::WriteFileReplacing(Path8(path), std::string_view(bytes.constData(), size_t(bytes.size())), &why)) {
        if (error) *error = QString::fromStdString(why);
        return false;
    }
    return true;
}

void CZTPrintUi::PrintPdf() {
    // An encrypted document needs the user's consent before it is written out unencrypted.
    if (!ConfirmPlainExport(host_.Document().Archive().IsEncrypted(), host_.CurrentPrompter())) return;
    CZTPrintJob job;
    if (!AskJob(true, job)) return;
    QString suggestion = host_.DocumentPath();
    // "/home/a/notes.v2.zt" suggests "/home/a/notes.v2.pdf", since completeBaseName drops only the
    // last suffix. An unsaved document suggests its title plus ".pdf".
    suggestion = suggestion.isEmpty() ? host_.DocumentTitle() + QStringLiteral(".pdf")
                                      : QFileInfo(suggestion).path() + QLatin1Char('/') +
                                            QFileInfo(suggestion).completeBaseName() + QStringLiteral(".pdf");
    QString path = choosePdfFile ? choosePdfFile(suggestion)
                                 : QFileDialog::getSaveFileName(&host_.Window(), QStringLiteral("Als PDF drucken"), suggestion,
                                                                QStringLiteral("PDF-Dateien (*.pdf)"));
    if (path.isEmpty()) return;
    // "report" becomes "report.pdf", but a name with any suffix, such as "report.txt", is kept as
    // typed.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = PrintToPdf(job, path, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) host_.CurrentPrompter().Message(error.toStdString(), Prompter::Icon::Error);
}

void CZTPrintUi::PrinterSetup() {
    // Changes the shared printer in place, so later prints, previews and the PDF page layout use
    // the chosen paper.
    QPageSetupDialog dialog(&Printer(), &host_.Window());
    dialog.exec();
}

} // namespace zt::ui
