// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML export and the text file commands of the document menu and the
// tree's context menu.
#include "ui/exchange/exchangetextui.h"

#include "base/cp1252.h"
#include "base/prompter.h"
#include "core/document.h"
#include "exchange/textfiles.h"
#include "ui/exchange/exchangeui.h"
#include "ui/tree/leftview.h"
#include "ui/host/host.h"
#include "ui/host/settings.h"
#include "ui/text/textview.h"
#include "ui/tree/leftview.h"
#include "ui/host/uimessages.h"

#include <QMainWindow>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

namespace zt::ui {

namespace {

// Q decodes a Windows-1252 string into a QString through UTF-8, and B goes the other way. The HTML
// settings hold their texts in that code page while the widgets show QString.
QString Q(const std::string& cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }
std::string B(const QString& s) { return Utf8ToCp1252(s.toStdString()); }

// Adapts a plain callable to the ExchangeProgress interface, so that a lambda forwarding to
// CZTExchangeUi::Step can go where a progress pointer is expected. Step's result is passed through
// unchanged; false asks the running work to stop.
class CZTFunctionProgress : public ExchangeProgress {
public:
    explicit CZTFunctionProgress(std::function<bool(uint64_t, uint64_t)> f) : f_(std::move(f)) {}
    bool Step(uint64_t done, uint64_t total) override { return f_(done, total); }

private:
    std::function<bool(uint64_t, uint64_t)> f_;
};

} // namespace

// ---- "HTML-Export"

CZTHtmlExportDialog::CZTHtmlExportDialog(QWidget* parent, const HtmlExportSettings& s, const QString& target)
    : QDialog(parent) {
    // Every widget is parented to the dialog, which owns them. The public pointers stay valid for
    // as long as the dialog lives.
    setWindowTitle(QStringLiteral("HTML-Export"));
    auto* layout = new QVBoxLayout(this);
    auto* checks = new QHBoxLayout;
    titleLine = new QCheckBox(QStringLiteral("&Titelzeile"), this);
    linkHead = new QCheckBox(QStringLiteral("&Kopfnavigationsleiste"), this);
    linkFoot = new QCheckBox(QString::fromUtf8("&Fußnavigationsleiste"), this);
    titleLine->setChecked(s.titleLine);
    linkHead->setChecked(s.linkHead);
    linkFoot->setChecked(s.linkFoot);
    checks->addWidget(titleLine);
    checks->addWidget(linkHead);
    checks->addWidget(linkFoot);
    layout->addLayout(checks);
    auto* form = new QFormLayout;
    // Each row's edit starts with the setting's Windows-1252 text decoded by Q. The edit is
    // returned so that the caller can keep it in its member.
    auto line = [&](const char* label, const std::string& value) {
        auto* e = new QLineEdit(Q(value), this);
        form->addRow(QString::fromUtf8(label), e);
        return e;
    };
    head1 = line("Kopfzeile 1", s.head1);
    head2 = line("Kopfzeile 2", s.head2);
    foot1 = line("Fußzeile 1", s.foot1);
    foot2 = line("Fußzeile 2", s.foot2);
    meta = line("<&META> Tags (z.B. Keywords, Description)", s.meta);
    layout->addLayout(form);
    auto* dirs = new QHBoxLayout;
    levels = new QRadioButton(QStringLiteral("mit &Verzeichnisebenen"), this);
    flat = new QRadioButton(QStringLiteral("ohne Verzeichnisebene&n"), this);
    (s.dirMode == 0 ? levels : flat)->setChecked(true);
    dirs->addWidget(levels);
    dirs->addWidget(flat);
    layout->addLayout(dirs);
    auto* tl = new QHBoxLayout;
    auto* folderLabel = new QLabel(QStringLiteral("Verzeichnisname"), this);
    tl->addWidget(folderLabel);
    folder = new QLineEdit(target, this);
    folderLabel->setBuddy(folder);
    auto* browse = new QPushButton(QStringLiteral("&Durchsuchen"), this);
    tl->addWidget(folder);
    tl->addWidget(browse);
    layout->addLayout(tl);
    // When chooseFolder is set, it replaces the folder chooser. An empty answer from either one
    // leaves the typed folder as it was.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = chooseFolder ? chooseFolder()
                                            : QFileDialog::getExistingDirectory(this, QStringLiteral("HTML Exportieren"),
                                                                                folder->text());
        if (!chosen.isEmpty()) folder->setText(chosen);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Builds a fresh settings object from the widgets only, converting every text to Windows-1252 with
// B.
HtmlExportSettings CZTHtmlExportDialog::Settings() const {
    HtmlExportSettings s;
    s.titleLine = titleLine->isChecked();
    s.linkHead = linkHead->isChecked();
    s.linkFoot = linkFoot->isChecked();
    s.head1 = B(head1->text());
    s.head2 = B(head2->text());
    s.foot1 = B(foot1->text());
    s.foot2 = B(foot2->text());
    s.meta = B(meta->text());
    s.dirMode = levels->isChecked() ? 0 : 1;
    return s;
}

// Trimmed, so that a folder made only of spaces counts as empty both here in accept and in
// ExportHtmlSite.
QString CZTHtmlExportDialog::Folder() const { return folder->text().trimmed(); }

// OK with an empty folder shows a warning and returns without closing. The warning is shown only
// when the parent widget is a Host; under any other parent the click simply does nothing.
void CZTHtmlExportDialog::accept() {
    if (Folder().isEmpty()) {
        if (auto* host = dynamic_cast<Host*>(parentWidget()))
            host->CurrentPrompter().Message(MessageText(UiMsg::NoFolderChosen), Prompter::Icon::Warning);
        return; // stays open
    }
    QDialog::accept();
}

// ---- the text export's save dialog

bool AskTextExport(QWidget* parent, bool wholeDocument, TextExportChoice& choice) {
    // The widgets are added to the dialog's own QGridLayout, which exists only for Qt's own
    // dialog; that is why DontUseNativeDialog is set below.
    QFileDialog d(parent, QStringLiteral("Text exportieren"), QString(),
                  QString::fromStdString(BuildQtFilter(true)));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setDefaultSuffix(QStringLiteral("rtf"));
    // For the whole document the box is checked and disabled, so the export cannot be narrowed.
    // For a page it chooses between the page alone and its subtree.
    auto* subtree = new QCheckBox(wholeDocument ? QStringLiteral("&Dokument") : QStringLiteral("Unterbaum"), &d);
    auto* titles = new QCheckBox(QString::fromUtf8("Titel einfügen"), &d);
    auto* encodingLabel = new QLabel(QStringLiteral("&Zeichensatz"), &d);
    auto* encoding = new QComboBox(&d);
    encoding->addItem(QStringLiteral("UTF-8"));
    encoding->addItem(QStringLiteral("Windows-1252"));
    encoding->setCurrentIndex(choice.windows1252 ? 1 : 0);
    encoding->setAccessibleName(QStringLiteral("Zeichensatz"));
    encodingLabel->setBuddy(encoding);
    subtree->setChecked(wholeDocument);
    subtree->setEnabled(!wholeDocument);
    titles->setChecked(choice.titles);
    // The extra widgets go in rows below the existing ones. If the layout is not a grid they are
    // never shown, and their preset values are what gets returned.
    if (auto* grid = qobject_cast<QGridLayout*>(d.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(subtree, row, 0, 1, 2);
        grid->addWidget(titles, row + 1, 0, 1, 2);
        grid->addWidget(encodingLabel, row + 2, 0);
        grid->addWidget(encoding, row + 2, 1);
    }
    // Cancel, or a dialog with no selected file, returns false and leaves choice untouched.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
    choice.path = d.selectedFiles().front();
    // The selected filter text is turned into a position, which ExportTextFile later passes to
    // FormatOfFilter. So the format follows the chosen filter, not the typed suffix.
    choice.filterPosition = FilterPosition(d.selectedNameFilter().toStdString(), true);
    choice.subtree = subtree->isChecked();
    choice.titles = titles->isChecked();
    choice.windows1252 = encoding->currentIndex() == 1;
    return true;
}

// ---- the commands

void CZTExchangeUi::ExportHtmlSite() {
    // The dialog is preset from the stored preferences: integer flags count as true when nonzero,
    // and texts are converted to Windows-1252.
    CZTPreferences& p = host_.Settings().prefs;
    HtmlExportSettings s;
    s.titleLine = p.htmlTitle != 0;
    s.linkHead = p.htmlLinkHead != 0;
    s.linkFoot = p.htmlLinkFoot != 0;
    s.head1 = B(p.htmlHead1);
    s.head2 = B(p.htmlHead2);
    s.foot1 = B(p.htmlFoot1);
    s.foot2 = B(p.htmlFoot2);
    s.meta = B(p.htmlMeta);
    s.dirMode = p.htmlDir == 0 ? 0 : 1;
    CZTHtmlExportDialog dialog(&host_.Window(), s, htmlFolder);
    // When runHtmlDialog is set, it replaces exec, and a false answer cancels.
    if (runHtmlDialog) {
        if (!runHtmlDialog(dialog)) return;
    } else if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The folder is checked again because runHtmlDialog can return true without passing through
    // the dialog's accept check.
    if (dialog.Folder().isEmpty()) return;
    // The dialog's values become the settings (stored at once).
    s = dialog.Settings();
    htmlFolder = dialog.Folder();
    p.htmlTitle = s.titleLine;
    p.htmlLinkHead = s.linkHead;
    p.htmlLinkFoot = s.linkFoot;
    p.htmlHead1 = Q(s.head1);
    p.htmlHead2 = Q(s.head2);
    p.htmlFoot1 = Q(s.foot1);
    p.htmlFoot2 = Q(s.foot2);
    p.htmlMeta = Q(s.meta);
    p.htmlDir = s.dirMode;
    {
        // The store is scoped so that it is destroyed, and its values written out, before the long
        // export starts.
        std::unique_ptr<QSettings> store = CZTSettings::Open();
        store->beginGroup(QStringLiteral("Preferences"));
        store->setValue(QStringLiteral("HtmlTitle"), p.htmlTitle);
        store->setValue(QStringLiteral("HtmlLinkHead"), p.htmlLinkHead);
        store->setValue(QStringLiteral("HtmlLinkFoot"), p.htmlLinkFoot);
        store->setValue(QStringLiteral("HtmlDir"), p.htmlDir);
        store->setValue(QStringLiteral("HtmlHead1"), p.htmlHead1);
        store->setValue(QStringLiteral("HtmlHead2"), p.htmlHead2);
        store->setValue(QStringLiteral("HtmlFoot1"), p.htmlFoot1);
        store->setValue(QStringLiteral("HtmlFoot2"), p.htmlFoot2);
        store->setValue(QStringLiteral("HtmlMeta"), p.htmlMeta);
    }
    HtmlExportOptions options;
    options.settings = s;
    // Each progress step goes to Step, which moves the status bar, handles events and reports a
    // cancel click.
    CZTFunctionProgress progress([this](uint64_t done, uint64_t total) { return Step(done, total); });
    options.progress = &progress;
    // BeginWork and EndWork bracket the export: they lock the window's controls and show the busy
    // state.
    BeginWork();
    ExportHtml(host_.Document(), htmlFolder.toStdString(), options, host_.CurrentPrompter());
    EndWork();
}

void CZTExchangeUi::ExportTextFile(bool wholeDocument) {
    // A whole-document export needs no current page. A page or subtree export without one only
    // beeps.
    CZTPageNode* page = host_.TreeView()->CurrentPage();
    if (!page && !wholeDocument) {
        QApplication::beep();
        return;
    }
    TextExportChoice choice;
    // choice starts fresh here, so only the titles box carries over between calls, through
    // lastTitles.
    choice.titles = lastTitles;
    const bool chosen =
        chooseTextExport ? chooseTextExport(wholeDocument, choice) : AskTextExport(&host_.Window(), wholeDocument, choice);
    if (!chosen || choice.path.isEmpty()) return;
    lastTitles = choice.titles;
    TextExportOptions options;
    // The whole document overrides the subtree box; with the box unchecked, only the current page
    // is exported.
    options.what = wholeDocument ? ExportWhat::Document : choice.subtree ? ExportWhat::Subtree : ExportWhat::Page;
    options.page = page;
    options.withTitles = choice.titles;
    const int format = FormatOfFilter(choice.filterPosition, true);
    // When the filter matches no format (a negative result), the export falls back to RTF, the
    // same format as the dialog's default suffix.
    options.chosenFormat = format < 0 ? kFormatRtf : format;
    options.encoding = choice.windows1252 ? TextEncoding::Cp1252 : TextEncoding::Utf8;
    // keepGoing polls Step with a total of 0. This keeps the bar busy and returns false once
    // cancel has been clicked.
    options.run.keepGoing = [this] { return Step(0, 0); };
    BeginWork();
    zt::ExportText(host_.Document(), choice.path.toStdString(), options, host_.CurrentPrompter());
    EndWork();
}

void CZTExchangeUi::ImportTextPages() {
    const QStringList files = Files(QString::fromStdString(BuildQtFilter(false)));
    if (files.isEmpty()) return;
    std::vector<std::string> paths;
    for (const QString& f : files) paths.push_back(f.toStdString());
    // With a single file the choice stays Ask, and the import settles binary files itself. The
    // question comes only for several files when at least one of them holds binary data.
    BinaryChoice binary = BinaryChoice::Ask;
    // The question about binary files comes only when some are chosen.
    bool anyBinary = false;
    for (const auto& p : paths) anyBinary = anyBinary || HoldsBinaryFiles(p);
    if (files.size() > 1 && anyBinary) {
        // The answer is the option's index, or -1 on cancel. It is cast straight to BinaryChoice,
        // so the option order in AskChoice must match that enum.
        const int b = AskChoice(1, QString());
        if (b < 0) return;
        binary = BinaryChoice(b);
    }
    CZTFunctionProgress progress([this](uint64_t done, uint64_t total) { return Step(done, total); });
    // New pages are placed relative to the current page, which is null when no page is selected.
    CZTPageNode* after = host_.TreeView()->CurrentPage();
    BeginWork();
    ImportOutcome out =
        ImportTextFiles(host_.Document(), paths, after, binary, host_.CurrentPrompter(), &progress);
    EndWork();
    // Only a successful import that produced a page marks the document modified and selects the
    // last new page.
    if (out.result != ExchangeResult::Ok || !out.last) return;
    host_.Document().SetModified();
    host_.TreeView()->SelectPage(out.last);
}

} // namespace zt::ui
