// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/exchange/foreignimportdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zt::ui {

using zt::import::ForeignFormat;

// Builds the combo box, source row and placement group, wires them to Browse and Update, and
// leaves OK disabled until a source is entered.
CZTForeignImportDialog::CZTForeignImportDialog(QWidget* parent, const QString& pagePath) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Aus anderem Programm importieren"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    format_ = new QComboBox(this);
    // Each entry stores its ForeignFormat value as int item data, so Format() and SetFormat() work
    // by value rather than by row position.
    for (ForeignFormat f : zt::import::ForeignFormats())
        format_->addItem(QString::fromUtf8(zt::import::ForeignFormatLabel(f)), int(f));
    format_->setAccessibleName(QStringLiteral("Programm"));
    auto* formatLabel = new QLabel(QStringLiteral("&Programm:"), this);
    formatLabel->setBuddy(format_);
    form->addRow(formatLabel, format_);

    auto* row = new QHBoxLayout;
    source_ = new QLineEdit(this);
    source_->setAccessibleName(QStringLiteral("Quelle"));
    source_->setPlaceholderText(QStringLiteral("Datei oder Ordner der Notizen"));
    file_ = new QPushButton(QStringLiteral("&Datei..."), this);
    folder_ = new QPushButton(QStringLiteral("&Ordner..."), this);
    file_->setAccessibleName(QStringLiteral("Datei wählen"));
    folder_->setAccessibleName(QStringLiteral("Ordner wählen"));
    row->addWidget(source_, 1);
    row->addWidget(file_);
    row->addWidget(folder_);
    auto* sourceLabel = new QLabel(QStringLiteral("&Quelle:"), this);
    sourceLabel->setBuddy(source_);
    form->addRow(sourceLabel, row);
    layout->addLayout(form);

    auto* where = new QGroupBox(QStringLiteral("Einfügen"), this);
    auto* whereLayout = new QVBoxLayout(where);
    below_ = new QRadioButton(pagePath.isEmpty() ? QStringLiteral("&Unter der aktuellen Seite")
                                                 : QStringLiteral("&Unter der aktuellen Seite (%1)").arg(pagePath),
                              where);
    root_ = new QRadioButton(QStringLiteral("Am &Ende des Baums"), where);
    fresh_ = new QRadioButton(QStringLiteral("Als &neues Dokument"), where);
    // With no current page the "below" option is disabled and "at the end of the tree" starts
    // checked, so one of the placement buttons is always checked.
    below_->setEnabled(!pagePath.isEmpty());
    (pagePath.isEmpty() ? root_ : below_)->setChecked(true);
    for (QRadioButton* b : {below_, root_, fresh_}) whereLayout->addWidget(b);
    layout->addWidget(where);

    auto* note = new QLabel(QStringLiteral("Was nicht übernommen werden kann, nennt der Bericht nach dem Import."), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setText(QStringLiteral("Importieren"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The file button opens a file chooser (`Browse(false)`) and the folder button opens a folder
    // chooser (`Browse(true)`).
    connect(file_, &QPushButton::clicked, this, [this] { Browse(false); });
    connect(folder_, &QPushButton::clicked, this, [this] { Browse(true); });
    connect(source_, &QLineEdit::textChanged, this, &CZTForeignImportDialog::Update);
    connect(format_, &QComboBox::currentIndexChanged, this, &CZTForeignImportDialog::Update);
    // Update also runs once here, so the buttons match the starting format and the empty source
    // before any signal fires.
    Update();
}

ForeignFormat CZTForeignImportDialog::Format() const { return ForeignFormat(format_->currentData().toInt()); }

// findData returns -1 for a format that is not in the list, and that index leaves the combo box
// with no current item.
void CZTForeignImportDialog::SetFormat(ForeignFormat format) { format_->setCurrentIndex(format_->findData(int(format))); }

// The trimmed text is what OK, Browse and the caller see, so a source of only spaces counts as
// empty.
QString CZTForeignImportDialog::Source() const { return source_->text().trimmed(); }

void CZTForeignImportDialog::SetSource(const QString& source) { source_->setText(source); }

// A new document wins; "below" counts only while it is enabled, so any other case becomes AtRoot.
CZTForeignImportDialog::Target CZTForeignImportDialog::Where() const {
    if (fresh_->isChecked()) return Target::NewDocument;
    if (below_->isChecked() && below_->isEnabled()) return Target::BelowPage;
    return Target::AtRoot;
}

void CZTForeignImportDialog::SetWhere(Target target) {
    (target == Target::NewDocument ? fresh_ : target == Target::BelowPage && below_->isEnabled() ? below_ : root_)
        ->setChecked(true);
}

void CZTForeignImportDialog::Browse(bool folder) {
    QString chosen;
    // When set, the test hook replaces both dialogs; `folder` says which chooser was asked for.
    if (choose) {
        chosen = choose(folder);
    } else if (folder) {
        chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Ordner der Notizen"), Source());
    } else {
        // The filter is picked by the format's numeric value, so entry i belongs to the
        // ForeignFormat whose value is i; the Zim filter matches only a file named notebook.zim.
        static const char* kFilters[] = {"Markdown (*.md *.markdown);;Alle Dateien (*)",
                                         "CherryTree (*.ctd *.ctb *.ctz *.ctx);;Alle Dateien (*)",
                                         "Joplin (*.jex);;Alle Dateien (*)", "Zim (notebook.zim)"};
        chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Datei der Notizen"), Source(),
                                              QString::fromUtf8(kFilters[int(Format())]));
    }
    // A cancelled chooser returns an empty string, so the typed source is kept.
    if (!chosen.isEmpty()) source_->setText(chosen);
}

void CZTForeignImportDialog::Update() {
    // Runs on every source edit and format change. A format can allow a file, a folder or both; OK
    // needs a non-empty trimmed source.
    file_->setEnabled(zt::import::ForeignFormatTakesFile(Format()));
    folder_->setEnabled(zt::import::ForeignFormatTakesFolder(Format()));
    ok_->setEnabled(!Source().isEmpty());
}

} // namespace zt::ui
