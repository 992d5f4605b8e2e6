// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/files/filedialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/cp1252.h"

namespace zt::ui {

CZTFileConflictDialog::CZTFileConflictDialog(const QString& name, const QString& source, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Datei existiert bereits"));
    auto* v = new QVBoxLayout(this);
    // The ampersand marks the mnemonic, and setBuddy makes Alt+D move the focus into the name
    // edit, so the name can be changed before an answer is chosen.
    auto* label = new QLabel(QStringLiteral("Die &Datei"), this);
    nameEdit = new QLineEdit(name, this);
    nameEdit->setMinimumWidth(320);
    label->setBuddy(nameEdit);
    v->addWidget(label);
    v->addWidget(nameEdit);
    v->addWidget(new QLabel(QStringLiteral("ist schon vorhanden."), this));
    auto* src = new QLabel(source, this);
    src->setWordWrap(true);
    // The object name lets this label be found with findChild, apart from the other labels.
    src->setObjectName(QStringLiteral("source"));
    v->addWidget(src);
    auto* row1 = new QHBoxLayout;
    auto* row2 = new QHBoxLayout;
    // Each entry pairs a button text with its answer and its row: the four overwrite and unique
    // answers go in the upper row, while retry, skip and cancel go in the lower one.
    struct B {
        const char* text;
        ConflictAnswer answer;
        QHBoxLayout* row;
    } buttons[] = {
        {"Über&schreiben", ConflictAnswer::Overwrite, row1},
        {"&Eindeutig", ConflictAnswer::Unique, row1},
        {"Alle übers&chreiben", ConflictAnswer::OverwriteAll, row1},
        {"Alle e&indeutig", ConflictAnswer::UniqueAll, row1},
        {"&Nochmal versuchen", ConflictAnswer::Retry, row2},
        {"&Überspringen", ConflictAnswer::Skip, row2},
        {"Abbrechen", ConflictAnswer::Cancel, row2},
    };
    for (const B& b : buttons) {
        auto* p = new QPushButton(QString::fromUtf8(b.text), this);
        // With autoDefault off, Enter in the name edit does not press one of these buttons on its
        // own.
        p->setAutoDefault(false);
        // The answer is copied into the lambda by value because b refers to the local table, which
        // is gone once the constructor returns.
        const ConflictAnswer answer = b.answer;
        connect(p, &QPushButton::clicked, this, [this, answer] {
            answer_ = answer;
            // Only Cancel rejects. Every other answer, Skip included, accepts, so callers must
            // read Answer() and not the exec() result. Closing the window leaves answer_ at its
            // starting value Cancel.
            answer == ConflictAnswer::Cancel ? reject() : accept();
        });
        b.row->addWidget(p);
    }
    v->addLayout(row1);
    v->addLayout(row2);
}

QString CZTFileConflictDialog::Name() const { return nameEdit->text(); }

// The name goes to the dialog as UTF-8 converted from Windows-1252. Whatever the answer, the
// edited name is trimmed and written back into name as Windows-1252, so the caller must use the
// answer to tell whether the new name counts.
ConflictAnswer CZTDialogConflictAsker::Ask(std::string& name, const std::string& source) {
    CZTFileConflictDialog d(QString::fromStdString(Cp1252ToUtf8(name)), QString::fromStdString(source), parent_);
    d.exec();
    name = Utf8ToCp1252(d.Name().trimmed().toStdString());
    return d.Answer();
}

// The Open, Save and Cancel buttons end exec() with the Choice values 1, 2 and 0, so the caller
// compares exec()'s result with Choice.
CZTOpenFileDialog::CZTOpenFileDialog(const QString& fileName, const QString& command, bool noFileArgument,
                                     QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Frage..."));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Soll die Datei"), this), 0, 0, 1, 2);
    auto* name = new QLabel(fileName, this);
    name->setObjectName(QStringLiteral("fileName"));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    g->addWidget(name, 1, 0, 1, 2);
    auto* progLabel = new QLabel(QStringLiteral("mit dem &Programm"), this);
    g->addWidget(progLabel, 2, 0, 1, 2);
    programEdit = new QLineEdit(command, this);
    programEdit->setMinimumWidth(360);
    progLabel->setBuddy(programEdit);
    g->addWidget(programEdit, 3, 0);
    auto* browse = new QPushButton(QStringLiteral("&Duchsuchen"), this);
    browse->setAutoDefault(false);
    g->addWidget(browse, 3, 1);
    noArgumentBox = new QCheckBox(QStringLiteral("Dateinamen nicht als Parameter verwenden"), this);
    noArgumentBox->setChecked(noFileArgument);
    g->addWidget(noArgumentBox, 4, 0, 1, 2);
    auto* row = new QHBoxLayout;
    auto* open = new QPushButton(QStringLiteral("&Öffnen"), this);
    auto* save = new QPushButton(QStringLiteral("&Speichern"), this);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    open->setDefault(true);
    row->addStretch();
    row->addWidget(open);
    row->addWidget(save);
    row->addWidget(cancel);
    g->addLayout(row, 5, 0, 1, 2);
    connect(open, &QPushButton::clicked, this, [this] { done(Open); });
    connect(save, &QPushButton::clicked, this, [this] { done(Save); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(Cancel); });
    // The chosen program goes into the edit as one quoted command word, so a path with spaces
    // stays a single word when the command is split later.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString program = QFileDialog::getOpenFileName(this, QStringLiteral("Programm"));
        if (!program.isEmpty()) programEdit->setText(JoinCommandWord(program));
    });
}

// The word is quoted only when it holds a space or a double quote. Inside the quotes, each quote
// becomes three quotes, which QProcess::splitCommand reads back as one literal quote. Example: a"b
// becomes "a"""b", and /opt/my app becomes "/opt/my app".
QString CZTOpenFileDialog::JoinCommandWord(const QString& word) {
    if (!word.contains(u' ') && !word.contains(u'"')) return word;
    QString w = word;
    w.replace(QStringLiteral("\""), QStringLiteral("\"\"\""));
    return u'"' + w + u'"';
}

QString CZTOpenFileDialog::Command() const { return programEdit->text().trimmed(); }
bool CZTOpenFileDialog::NoFileArgument() const { return noArgumentBox->isChecked(); }

// Each fact becomes a read-only line on the single tab. The line's object name is its German
// label, so a line can be found by that label.
CZTFilePropertiesDialog::CZTFilePropertiesDialog(const CZTFileFacts& f, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Datei Eigenschaften"));
    auto* v = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    auto* form = new QFormLayout(page);
    auto row = [&](const char* label, const QString& value) {
        auto* l = new QLineEdit(value, page);
        l->setReadOnly(true);
        l->setMinimumWidth(300);
        l->setObjectName(QString::fromUtf8(label));
        form->addRow(QString::fromUtf8(label), l);
    };
    row("Dateiname", f.name);
    row("Langer Name", f.longName);
    row("Erstellt von", f.createdBy);
    row("Erstellt am", f.created);
    row("Zuletzt geändert von", f.modifiedBy);
    row("Zuletzt geändert am", f.modified);
    row("Größe der Datei", f.size);
    tabs->addTab(page, QStringLiteral("Datei"));
    v->addWidget(tabs);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    v->addWidget(box);
}


} // namespace zt::ui
