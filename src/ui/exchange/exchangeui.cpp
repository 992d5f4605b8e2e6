// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/exchange/exchangeui.h"
#include "ui/host/plainexport.h"

#include "base/cp1252.h"
#include "base/names.h"
#include "base/prompter.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/exchange.h"
#include "ui/host/commandrouter.h"
#include "ui/host/commands.h"
#include "ui/exchange/formatcommands.h"
#include "ui/tree/leftview.h"
#include "ui/host/host.h"
#include "ui/host/settings.h"
#include "ui/text/textview.h"
#include "ui/tree/leftview.h"
#include "ui/host/uimessages.h"

#include <QMainWindow>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace zt::ui {

namespace {

// P8 passes a path on as UTF-8 with no code-page conversion. Q, by contrast, decodes Windows-1252
// document text.
QString Q(const std::string& cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }
std::string P8(const QString& path) { return path.toStdString(); }

} // namespace

// ---- the two questions of the directory import

int CZTExchangeUi::AskChoice(int question, const QString& caption) {
    // When answerChoice is set, it answers the question by index and no dialog is shown.
    if (answerChoice) return answerChoice(question);
    struct Q {
        const char* title;
        const char* label;
        std::vector<const char*> options;
        int preset;
    };
    // Question 0 is the insert mode, whose answer becomes an InsertMode in ImportDirectory.
    // Question 1 is about binary files, whose answer becomes a BinaryChoice. preset is the option
    // checked at first. The index is used unchecked, so only 0 and 1 are valid.
    static const Q kQuestions[] = {
        {"Verschieben / Kopieren", "Einfügen der Dateien in die Baumansicht als",
         {"&Kindseiten", "&Nachbarseiten", "Einfügen als &Dateien in die Dateienansicht."}, 1},
        {"Frage...", "Auch Dateien im Binär-Format öffnen?",
         {"&Alle", "&Einzeln erfragen", "&Keine", "Alle als &Datei aufnehmen"}, 1},
    };
    const Q& q = kQuestions[question];
    QDialog d(&host_.Window());
    // An empty caption falls back to the question's built-in title.
    d.setWindowTitle(caption.isEmpty() ? QString::fromUtf8(q.title) : caption);
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(new QLabel(QString::fromUtf8(q.label), &d));
    auto* group = new QButtonGroup(&d);
    for (size_t i = 0; i < q.options.size(); ++i) {
        auto* b = new QRadioButton(QString::fromUtf8(q.options[i]), &d);
        // Each button's id is its option index, so checkedId below gives the index directly;
        // cancel gives -1.
        group->addButton(b, int(i));
        layout->addWidget(b);
        if (int(i) == q.preset) b->setChecked(true);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    return d.exec() == QDialog::Accepted ? group->checkedId() : -1;
}

// ---- the export dialog

CZTExportDialog::CZTExportDialog(QWidget* parent, int what, bool pageSelected, const QString& pagePath, int content,
                                 bool zip, bool windows1252)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Exportieren"));
    auto* layout = new QVBoxLayout(this);

    auto* whatBox = new QGroupBox(QStringLiteral("&Was wird exportiert"), this);
    auto* wl = new QGridLayout(whatBox);
    const char* whatTexts[] = {"&Dokument", "&Unterbaum", "&Seite"};
    // Buttons 0, 1 and 2 stand for document, subtree and page. What() returns that index, and
    // Export casts it straight to ExportWhat.
    for (int i = 0; i < 3; ++i) {
        whatButtons[i] = new QRadioButton(QString::fromUtf8(whatTexts[i]), whatBox);
        wl->addWidget(whatButtons[i], 0, i);
    }
    auto* path = new QLineEdit(pagePath, whatBox);
    path->setReadOnly(true);
    path->setAccessibleName(QStringLiteral("Gewählte Seite"));
    wl->addWidget(path, 1, 0, 1, 3);
    // Without a selected page only the document can be chosen, and the requested what is ignored
    // in favour of button 0.
    whatButtons[1]->setEnabled(pageSelected);
    whatButtons[2]->setEnabled(pageSelected);
    whatButtons[pageSelected ? what : 0]->setChecked(true);
    layout->addWidget(whatBox);

    auto* contentBox = new QGroupBox(QString::fromUtf8("&Hinzufügen der Seiten als ..."), this);
    auto* cl = new QGridLayout(contentBox);
    const char* contentTexts[] = {"&Text", "&ohne Seiten (nur Dateien)", "Zip &Kommentare"};
    for (int i = 0; i < 3; ++i) {
        contentButtons[i] = new QRadioButton(QString::fromUtf8(contentTexts[i]), contentBox);
        cl->addWidget(contentButtons[i], i, 0);
    }
    formats = new QComboBox(contentBox);
    // Each item carries the format's row as data, so Format() returns that row rather than the
    // combo's position.
    for (int row : ExportTextFormats()) formats->addItem(QString::fromStdString(TextFormatName(row)), row);
    formats->setCurrentIndex(0);
    formats->setAccessibleName(QStringLiteral("Format der Seitentexte"));
    cl->addWidget(formats, 0, 1);
    // The encoding of plain text files: UTF-8, or Windows-1252 for programs
    // that expect the Windows code page.
    auto* encodingLabel = new QLabel(QStringLiteral("&Zeichensatz"), contentBox);
    encoding = new QComboBox(contentBox);
    encoding->addItem(QStringLiteral("UTF-8"));
    encoding->addItem(QStringLiteral("Windows-1252"));
    encoding->setCurrentIndex(windows1252 ? 1 : 0);
    encoding->setAccessibleName(QStringLiteral("Zeichensatz"));
    encodingLabel->setBuddy(encoding);
    cl->addWidget(encodingLabel, 1, 1);
    cl->addWidget(encoding, 2, 1);
    layout->addWidget(contentBox);

    auto* kindBox = new QGroupBox(QStringLiteral("Art des &Exports"), this);
    auto* kl = new QHBoxLayout(kindBox);
    kindButtons[0] = new QRadioButton(QStringLiteral("&Verzeichnis"), kindBox);
    kindButtons[1] = new QRadioButton(QStringLiteral("&Zip Datei"), kindBox);
    kl->addWidget(kindButtons[0]);
    kl->addWidget(kindButtons[1]);
    kindButtons[zip ? 1 : 0]->setChecked(true);
    layout->addWidget(kindBox);
    // Zip comments (2) exist only for zip targets, so for a directory they become files only (1).
    // Values outside 0..2 select text. Example: content 2 with zip false checks button 1.
    if (content == 2 && !zip) content = 1;
    contentButtons[content >= 0 && content <= 2 ? content : 0]->setChecked(true);

    auto* tl = new QHBoxLayout;
    target = new QLineEdit(this);
    target->setAccessibleName(QStringLiteral("Ziel des Exports"));
    browse = new QPushButton(QStringLiteral("Du&rchsuchen"), this);
    tl->addWidget(target);
    tl->addWidget(browse);
    layout->addLayout(tl);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Any change of the content choice or the format re-runs Update, which sets which controls are
    // enabled.
    for (auto* b : contentButtons) connect(b, &QRadioButton::toggled, this, [this] { Update(); });
    connect(formats, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { Update(); });
    for (auto* b : kindButtons)
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (!on) return;
            target->clear();
            if (kindButtons[0]->isChecked() && contentButtons[2]->isChecked()) contentButtons[1]->setChecked(true);
            Update();
        });
    // For zip, Browse asks for a file to save, adding .zip when no suffix is typed; otherwise it
    // asks for a folder. chooseTarget replaces both when set.
    connect(browse, &QPushButton::clicked, this, [this] {
        const bool z = Zip();
        QString chosen;
        if (chooseTarget) {
            chosen = chooseTarget(z);
        } else if (z) {
            QFileDialog d(this, QString(), target->text(), QStringLiteral("Zip-Dateien (*.zip);;Alle Dateien (*)"));
            d.setAcceptMode(QFileDialog::AcceptSave);
            d.setDefaultSuffix(QStringLiteral("zip"));
            if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) chosen = d.selectedFiles().front();
        } else {
            chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Exportieren in das Dateisystem"),
                                                       target->text());
        }
        if (!chosen.isEmpty()) target->setText(chosen);
    });
    Update();
}

// Comments are enabled only for zip, the format only for text content, and the encoding only when
// the plain-text format is chosen.
void CZTExportDialog::Update() {
    contentButtons[2]->setEnabled(Zip());
    formats->setEnabled(contentButtons[0]->isChecked());
    encoding->setEnabled(contentButtons[0]->isChecked() && Format() == kFormatText);
}

// Returns 0 when no button is checked, and Content below does the same.
int CZTExportDialog::What() const {
    for (int i = 0; i < 3; ++i)
        if (whatButtons[i]->isChecked()) return i;
    return 0;
}
int CZTExportDialog::Content() const {
    for (int i = 0; i < 3; ++i)
        if (contentButtons[i]->isChecked()) return i;
    return 0;
}
int CZTExportDialog::Format() const { return formats->currentData().toInt(); }
bool CZTExportDialog::Windows1252() const { return encoding->currentIndex() == 1; }
bool CZTExportDialog::Zip() const { return kindButtons[1]->isChecked(); }
QString CZTExportDialog::Target() const { return target->text().trimmed(); }

// The warning names a missing file name for zip and a missing folder otherwise. The dialog stays
// open either way, and without a Host parent no warning is shown.
void CZTExportDialog::accept() {
    if (Target().isEmpty()) {
        auto* host = dynamic_cast<Host*>(parentWidget());
        const UiMsg id = Zip() ? UiMsg::NoFileNameChosen : UiMsg::NoFolderChosen;
        if (host) host->CurrentPrompter().Message(MessageText(id), Prompter::Icon::Warning);
        return; // stays open
    }
    QDialog::accept();
}

// ---- progress in the status bar

class CZTStatusProgress : public ExchangeProgress {
public:
    // Holds a reference to the exchange UI, so it must not outlive it; every step goes to
    // CZTExchangeUi::Step.
    explicit CZTStatusProgress(CZTExchangeUi& ui) : ui_(ui) {}
    bool Step(uint64_t done, uint64_t total) override { return ui_.Step(done, total); }

private:
    CZTExchangeUi& ui_;
};

// The main window owns this object and its widgets. The bar and the cancel button stay in the
// status bar, hidden until BeginWork. The cancel button only sets cancelled_, which Step reports.
// The commands of Part::Exchange are routed here; the enable callback ignores its flag pointer.
CZTExchangeUi::CZTExchangeUi(Host& host) : QObject(&host.Window()), host_(host) {
    bar_ = new QProgressBar(&host.Window());
    bar_->setMaximumWidth(160);
    bar_->setTextVisible(false);
    cancel_ = new QPushButton(QStringLiteral("Abbrechen"), &host.Window());
    host.Window().statusBar()->addPermanentWidget(bar_);
    host.Window().statusBar()->addPermanentWidget(cancel_);
    bar_->hide();
    cancel_->hide();
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    host.Commands().Register(Part::Exchange, {[this](int id, bool*) { return IsEnabled(id); },
                                              [this](int id) { Execute(id); }});
}

bool CZTExchangeUi::IsEnabled(int id) const {
    // While the bar is shown, between BeginWork and EndWork, every command is disabled. So events
    // handled inside Step cannot start a second exchange.
    if (bar_->isVisible()) return false; // one at a time
    switch (id) {
    case ID_EXPORT_DIRECTORY:
    case ID_EXPORT_HTML:
    case ID_EXPORT_TEXT:
    case ID_EXPORT_SPECIAL_DIRECTORY: return !host_.Document().Tree().IsEmpty();
    case ID_EXPORT_TEXT_PAGES: return host_.TreeView()->CurrentPage() != nullptr;
    case ID_EXPORT_DIRECTORY_PAGES: return host_.TreeView()->CurrentPage() != nullptr;
    case ID_IMPORT_DIRECTORY:
    case ID_IMPORT_ZIP: return true;
    default: break;
    }
    // Format export commands form one range. Ids from ID_FORMAT_EXPORT_PAGES on are the page
    // variants and need a current page; the ids below them need a non-empty tree.
    if (id >= ID_FORMAT_EXPORT && id < ID_FORMAT_EXPORT_END)
        return id >= ID_FORMAT_EXPORT_PAGES ? host_.TreeView()->CurrentPage() != nullptr
                                            : !host_.Document().Tree().IsEmpty();
    // Every other id, such as the imports into pages or the foreign import, is enabled only while
    // the host is editable.
    return host_.IsEditable();
}

void CZTExchangeUi::Execute(int id) {
    // The check is repeated because Execute can be reached without the menu having asked IsEnabled
    // first.
    if (!IsEnabled(id)) return;
    // Every export writes plain files.
    const bool exporting = id == ID_EXPORT_DIRECTORY || id == ID_EXPORT_DIRECTORY_PAGES ||
                           id == ID_EXPORT_SPECIAL_DIRECTORY || id == ID_EXPORT_HTML || id == ID_EXPORT_TEXT ||
                           id == ID_EXPORT_TEXT_PAGES || (id >= ID_FORMAT_EXPORT && id < ID_FORMAT_EXPORT_END);
    // Every export first goes through ConfirmPlainExport with the archive's encryption state, and
    // declining stops the command.
    if (exporting && !ConfirmPlainExport(host_.Document().Archive().IsEncrypted(), host_.CurrentPrompter())) return;
    switch (id) {
    case ID_EXPORT_DIRECTORY: Export(0); break;
    // The page export opens the dialog preset to the page (2) when the drag preference is set, and
    // to the subtree (1) otherwise.
    case ID_EXPORT_DIRECTORY_PAGES: Export(host_.Settings().prefs.drag ? 2 : 1); break;
    case ID_EXPORT_SPECIAL_DIRECTORY: ExportSpecial(); break;
    case ID_IMPORT_DIRECTORY: ImportDirectory(true); break;
    case ID_IMPORT_DIRECTORY_PAGES: ImportDirectory(false); break;
    case ID_IMPORT_ZIP: ImportZip(true); break;
    case ID_IMPORT_ZIP_PAGES: ImportZip(false); break;
    case ID_IMPORT_ZTD_PAGES: ImportDocuments(); break;
    case ID_EXPORT_HTML: ExportHtmlSite(); break;
    case ID_EXPORT_TEXT: ExportTextFile(true); break;
    case ID_EXPORT_TEXT_PAGES: ExportTextFile(false); break;
    case ID_IMPORT_TEXT_PAGES: ImportTextPages(); break;
    case ID_IMPORT_FOREIGN: ImportForeign(); break;
    default: {
        bool pages = false;
        // Any other id is looked up as a format command, which also reports whether it is the page
        // variant. An unknown id does nothing.
        if (const FormatEntry* f = FormatOfCommand(id, &pages)) ExportFormat(*f, pages);
        break;
    }
    }
}

// ---- registered formats without a dialog of their own

QString CZTExchangeUi::SaveFile(const FormatEntry& format) {
    if (chooseSaveFile) return chooseSaveFile(format);
    QString patterns;
    // The patterns are joined with spaces into one Qt filter, e.g. "Name (*.a *.b)". With no
    // patterns there is no filter.
    for (const auto& p : format.patterns) patterns += (patterns.isEmpty() ? "" : " ") + QString::fromStdString(p);
    const QString name = QString::fromStdString(format.name);
    // Cancel gives an empty path, which ExportFormat treats as a stop. Example for the suffix rule
    // below: a first pattern *.md and a typed name notes give notes.md, while notes.txt stays as
    // it is.
    QString path = QFileDialog::getSaveFileName(&host_.Window(), name + QStringLiteral(" exportieren"), QString(),
                                                patterns.isEmpty() ? QString() : name + " (" + patterns + ")");
    // The format's extension when none was typed.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty() && !format.patterns.empty() &&
        format.patterns[0].rfind("*.", 0) == 0)
        path += QString::fromStdString(format.patterns[0].substr(1));
    return path;
}

bool CZTExchangeUi::AskFormatOptions(const FormatEntry& format, FormatOptions& options) {
    // A format without options needs no dialog and counts as confirmed.
    if (format.options.empty()) return true;
    if (chooseFormatOptions) return chooseFormatOptions(format, options);
    QDialog dialog(&host_.Window());
    dialog.setWindowTitle(QString::fromStdString(format.name + " exportieren"));
    auto* layout = new QVBoxLayout(&dialog);
    std::vector<std::pair<const FormatOption*, QWidget*>> fields;
    for (const FormatOption& o : format.options) {
        const QString label = QString::fromStdString(o.help);
        // An option without a value becomes a check box, and one with choices becomes a combo box.
        // An option with a value but no choices gets no widget and is never set.
        if (o.value.empty()) {
            auto* box = new QCheckBox(label, &dialog);
            box->setAccessibleName(label);
            layout->addWidget(box);
            fields.emplace_back(&o, box);
        } else if (!o.choices.empty()) {
            auto* row = new QHBoxLayout;
            auto* text = new QLabel(label, &dialog);
            auto* combo = new QComboBox(&dialog);
            for (const auto& c : o.choices) combo->addItem(QString::fromStdString(c));
            combo->setAccessibleName(label);
            text->setBuddy(combo);
            row->addWidget(text);
            row->addWidget(combo);
            layout->addLayout(row);
            fields.emplace_back(&o, combo);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Only a checked box sets its flag, while a combo always sets its current text.
    for (const auto& [o, widget] : fields) {
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            if (box->isChecked()) options.Set(o->name);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            options.Set(o->name, combo->currentText().toStdString());
        }
    }
    return true;
}

void CZTExchangeUi::ExportFormat(const FormatEntry& format, bool pages) {
    // Formats that write a folder ask for one; all others ask for a file to save.
    const QString target = format.target == FormatTarget::Folder
                               ? Folder(QString::fromStdString(format.name + " exportieren"))
                               : SaveFile(format);
    if (target.isEmpty()) return;
    FormatJob job(host_.Document(), host_.CurrentPrompter());
    job.paths = {P8(target)};
    // The page variant exports the current page's subtree. Without a current page it stops after
    // the target has been chosen.
    if (pages) {
        job.page = host_.TreeView()->CurrentPage();
        if (!job.page) return;
        job.what = ExportWhat::Subtree;
    }
    // The options are asked after the target, and cancelling them stops the export before any work
    // starts.
    if (!AskFormatOptions(format, job.options)) return;
    CZTStatusProgress progress(*this);
    job.progress = &progress;
    BeginWork();
    auto result = RunFormat(format, job);
    EndWork();
    // What could not be carried over is told once at the end.
    if (result && !result->cancelled && !result->notes.empty()) {
        std::string text;
        for (const auto& note : result->notes) text += (text.empty() ? "" : "\n") + note;
        host_.CurrentPrompter().Message(text, Prompter::Icon::Information);
    }
}

// Folder and Files use the chooseFolder and chooseFiles hooks when set, and Qt's standard dialogs
// otherwise; an empty result means cancel.
QString CZTExchangeUi::Folder(const QString& caption) {
    if (chooseFolder) return chooseFolder(caption);
    return QFileDialog::getExistingDirectory(&host_.Window(), caption);
}

QStringList CZTExchangeUi::Files(const QString& filter) {
    if (chooseFiles) return chooseFiles(filter);
    return QFileDialog::getOpenFileNames(&host_.Window(), QString(), QString(), filter);
}

void CZTExchangeUi::BeginWork() {
    // The text view's page is saved before the work starts, and EndWork shows the current page
    // again afterwards.
    host_.TextView()->SaveCurrentPage();
    cancelled_ = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A range of 0 to 0 shows a busy bar until Step receives a nonzero total.
    bar_->setRange(0, 0);
    bar_->show();
    cancel_->show();
    // Only the cancel button answers while the work runs: no menu, view or
    // key may start anything else in the middle of it.
    disabled_.clear();
    // Only the actions that are enabled now are disabled and remembered. EndWork then re-enables
    // exactly those, and actions that were already off stay off.
    for (QAction* a : host_.Window().findChildren<QAction*>())
        if (a->isEnabled()) {
            a->setEnabled(false);
            disabled_.push_back(a);
        }
    host_.Window().menuBar()->setEnabled(false);
    if (host_.Window().centralWidget()) host_.Window().centralWidget()->setEnabled(false);
}

void CZTExchangeUi::EndWork() {
    bar_->hide();
    cancel_->hide();
    for (QAction* a : disabled_) a->setEnabled(true);
    disabled_.clear();
    host_.Window().menuBar()->setEnabled(true);
    if (host_.Window().centralWidget()) host_.Window().centralWidget()->setEnabled(true);
    QApplication::restoreOverrideCursor();
    // The current page, if any, is shown again in the text view once the work has ended.
    if (CZTPageNode* page = host_.TreeView()->CurrentPage()) host_.TextView()->ShowPage(page);
}

bool CZTExchangeUi::Step(uint64_t done, uint64_t total) {
    // With a total of 0 the bar stays busy. Otherwise progress is scaled to 0..1000: 3 of 7 gives
    // 3000/7 = 428, and 250 of 1000 gives 250.
    if (total > 0) {
        bar_->setRange(0, 1000);
        bar_->setValue(int(done * 1000 / total));
    }
    if (onProgress) onProgress(done, total);
    // Events are handled for up to 20 ms, so the cancel button and repaints respond while the work
    // runs. The result turns false once cancel has been clicked.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    return !cancelled_;
}

void CZTExchangeUi::Export(int what) {
    CZTPageNode* page = host_.TreeView()->CurrentPage();
    // The dialog is preset from the last content, kind and encoding. They are stored again right
    // after OK, even when the export then fails.
    CZTExportDialog dialog(&host_.Window(), what, page != nullptr, page ? Q(PagePath(page)) : QString(), lastContent,
                           lastZip, lastWindows1252);
    if (dialog.exec() != QDialog::Accepted) return;
    lastContent = dialog.Content();
    lastZip = dialog.Zip();
    lastWindows1252 = dialog.Windows1252();
    ExportOptions options;
    // The what index is cast straight to ExportWhat, and the content index to ExportContent.
    options.what = ExportWhat(dialog.What());
    options.page = page;
    options.format = dialog.Format();
    options.encoding = dialog.Windows1252() ? TextEncoding::Cp1252 : TextEncoding::Utf8;
    options.content = ExportContent(dialog.Content());
    CZTStatusProgress progress(*this);
    options.progress = &progress;
    BeginWork();
    Prompter& prompter = host_.CurrentPrompter();
    // The kind chosen in the dialog picks between the zip writer and the directory writer, both
    // with the same options.
    if (dialog.Zip()) ExportToZip(host_.Document(), P8(dialog.Target()), options, prompter);
    else ExportToDirectory(host_.Document(), P8(dialog.Target()), options, prompter);
    EndWork();
}

void CZTExchangeUi::ExportSpecial() {
    QString target = Folder(QStringLiteral("Zettrix Spezial Verzeichnis"));
    if (target.isEmpty()) return;
    BeginWork();
    ExportSpecialDirectory(host_.Document(), P8(target), host_.CurrentPrompter());
    EndWork();
}

void CZTExchangeUi::ImportDirectory(bool wholeDocument) {
    const QString path = Folder(QStringLiteral("Verzeichnis importieren"));
    if (path.isEmpty()) return;
    // A special directory is a document: opened, or its pages imported.
    const std::string special = SpecialDirectoryDocument(P8(path));
    if (!special.empty()) {
        switch (host_.CurrentPrompter().AskYesNoCancel(
            FormatMessage(UiMsg::SpecialDirectoryOpenQuestion, {P8(path), special}))) {
        case Prompter::Answer::Yes:
            if (host_.SaveModified()) host_.OpenDocument(QString::fromStdString(special), false);
            return;
        case Prompter::Answer::Cancel: return;
        case Prompter::Answer::No: break;
        }
        // For a whole document the modified one must be saved or discarded first, because
        // NewDocument replaces it.
        if (wholeDocument && !host_.SaveModified()) return;
        CZTPageNode* after = wholeDocument ? nullptr : host_.TreeView()->CurrentPage();
        if (wholeDocument) host_.NewDocument();
        // A new document starts with a placeholder first root page. It is deleted only when the
        // import added pages, so a failed or empty import never leaves an empty tree.
        CZTPageNode* placeholder = wholeDocument ? host_.Document().Tree().FirstRootPage() : nullptr;
        CZTStatusProgress progress(*this);
        BeginWork();
        ImportOutcome out =
            ImportDocumentFiles(host_.Document(), {special}, after, host_.CurrentPrompter(), &progress);
        EndWork();
        if (out.result != ExchangeResult::Ok) return;
        if (placeholder && out.pages > 0) host_.Document().DeletePage(placeholder, false);
        host_.Document().SetModified();
        if (out.last) host_.TreeView()->SelectPage(out.last);
        return;
    }
    if (wholeDocument && !host_.SaveModified()) return;
    CZTPageNode* anchor = wholeDocument ? nullptr : host_.TreeView()->CurrentPage();
    // The caption names the page the files go under, or (root) when no page is selected.
    const QString caption = QString::fromUtf8("Einfügen: Datei(en) -> ") +
                            (anchor ? Q(anchor->Title()) : QStringLiteral("(root)"));
    // The import's own question, not the one of dragging and dropping.
    const int mode = AskChoice(0, wholeDocument ? QStringLiteral("Verzeichnis importieren") : caption);
    if (mode < 0) return;
    BinaryChoice binary = BinaryChoice::Ask;
    // The question about binary files only when the folder holds some.
    if (mode != 2 && HoldsBinaryFiles(P8(path))) {
        const int b = AskChoice(1, QString());
        if (b < 0) return;
        binary = BinaryChoice(b);
    }
    CZTPageNode* placeholder = nullptr;
    if (wholeDocument) {
        host_.NewDocument();
        placeholder = host_.Document().Tree().FirstRootPage();
        // cleanPath removes a trailing slash, so the last folder name is never empty. Example:
        // /home/x/Notes/ gives Notes as the document title.
        const std::string name = Utf8ToCp1252(FileNamePart(P8(QDir::cleanPath(path))));
        host_.Document().Archive().Header().title = name;
        host_.SetDocumentTitle(Q(name));
    }
    CZTStatusProgress progress(*this);
    BeginWork();
    ImportOutcome out = zt::ImportDirectory(host_.Document(), P8(path), anchor, InsertMode(mode), binary,
                                            host_.CurrentPrompter(), &progress);
    EndWork();
    if (out.result != ExchangeResult::Ok) return;
    if (placeholder && out.pages > 0) host_.Document().DeletePage(placeholder, false);
    host_.Document().SetModified();
    // A whole document selects its first root page; otherwise the first imported page is selected.
    CZTPageNode* select = wholeDocument ? host_.Document().Tree().FirstRootPage() : out.first;
    if (select) host_.TreeView()->SelectPage(select);
}

void CZTExchangeUi::ImportZip(bool wholeDocument) {
    const QStringList files = Files(QStringLiteral("Zip-Dateien (*.zip);;Alle Dateien (*)"));
    if (files.isEmpty()) return;
    if (wholeDocument && !host_.SaveModified()) return;
    CZTPageNode* placeholder = nullptr;
    // For a whole document the pages go after the placeholder. The placeholder is then deleted
    // after any successful import, without the page count check the directory import makes.
    CZTPageNode* after = host_.TreeView()->CurrentPage();
    if (wholeDocument) {
        host_.NewDocument();
        placeholder = host_.Document().Tree().FirstRootPage();
        after = placeholder;
        // completeBaseName drops only the last suffix, so a.b.zip gives the title a.b; only the
        // first chosen file names the document.
        const std::string name = Utf8ToCp1252(QFileInfo(files.front()).completeBaseName().toStdString());
        host_.Document().Archive().Header().title = name;
        host_.SetDocumentTitle(Q(name));
    }
    std::vector<std::string> paths;
    for (const QString& f : files) paths.push_back(P8(f));
    CZTStatusProgress progress(*this);
    BeginWork();
    ImportOutcome out = ImportZipFiles(host_.Document(), paths, after, host_.CurrentPrompter(), &progress);
    EndWork();
    if (out.result != ExchangeResult::Ok) return;
    if (placeholder) host_.Document().DeletePage(placeholder, false);
    host_.Document().SetModified();
    CZTPageNode* select = wholeDocument ? host_.Document().Tree().FirstRootPage() : out.last;
    if (select) host_.TreeView()->SelectPage(select);
}

void CZTExchangeUi::ImportDocuments() {
    const QStringList files = Files(QStringLiteral("Zettrix-Dateien (*.ztd);;Alle Dateien (*)"));
    if (files.isEmpty()) return;
    std::vector<std::string> paths;
    for (const QString& f : files) paths.push_back(P8(f));
    CZTStatusProgress progress(*this);
    BeginWork();
    // The documents are inserted relative to the current page, and the last new page is selected
    // only after a successful import.
    ImportOutcome out = ImportDocumentFiles(host_.Document(), paths, host_.TreeView()->CurrentPage(),
                                            host_.CurrentPrompter(), &progress);
    EndWork();
    if (out.result == ExchangeResult::Ok && out.last) host_.TreeView()->SelectPage(out.last);
}

} // namespace zt::ui
