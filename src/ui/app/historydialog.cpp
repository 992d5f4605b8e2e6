// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/historydialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/prompter.h"
#include "core/coremessages.h"
#include "ui/host/uimessages.h"

namespace zt::ui {

// Converts the core's label to a QString as UTF-8; the list shows it, and Selected hands the same
// text back as the label for prompts and the hand-over.
QString RevisionLabel(int32_t time) { return QString::fromStdString(CZTHistory::RevisionLabel(time)); }

// The buttons are built enabled; Fill at the end lists the revisions and, through
// SelectionChanged, disables every action button while no row is current.
CZTHistoryDialog::CZTHistoryDialog(CZTRevisionSource* source, Prompter& prompter, QWidget* parent)
    : QDialog(parent), source_(source), prompter_(prompter) {
    setWindowTitle(QStringLiteral("History"));
    setObjectName(QStringLiteral("historyDialog"));
    list = new QListWidget(this);
    list->setAccessibleName(QStringLiteral("Gespeicherte Fassungen"));
    showButton = new QPushButton(QStringLiteral("An&zeigen"), this);
    auto* closeButton = new QPushButton(QStringLiteral("S&chließen"), this);
    allButton = new QPushButton(QStringLiteral("&Alle Versionen"), this);
    forgetButton = new QPushButton(QStringLiteral("&Löschen"), this);
    hideButton = new QPushButton(QStringLiteral("&Verdecken"), this);
    restoreButton = new QPushButton(QStringLiteral("&Wiederherstellen"), this);
    // Enter in the dialog shows the selected revision.
    showButton->setDefault(true);
    auto* note = new QLabel(
        QStringLiteral("Achtung: Beim 'Löschen' wird nur der Hinweis entfernt,\ndie Daten der Version sind weiterhin "
                       "vorhanden!"),
        this);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(showButton);
    buttons->addWidget(restoreButton);
    buttons->addWidget(allButton);
    buttons->addWidget(hideButton);
    buttons->addWidget(forgetButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Versionen des Dokuments"), this));
    left->addWidget(list, 1);
    left->addWidget(note);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addLayout(buttons);
    resize(440, 320);

    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(showButton, &QPushButton::clicked, this, &CZTHistoryDialog::ShowSelected);
    // A double click does the same as "Anzeigen", so both reach ShowSelected with the current
    // item.
    connect(list, &QListWidget::itemDoubleClicked, this, &CZTHistoryDialog::ShowSelected);
    connect(restoreButton, &QPushButton::clicked, this, &CZTHistoryDialog::RestoreSelected);
    connect(allButton, &QPushButton::clicked, this, &CZTHistoryDialog::ToggleAll);
    connect(forgetButton, &QPushButton::clicked, this, &CZTHistoryDialog::Forget);
    connect(hideButton, &QPushButton::clicked, this, &CZTHistoryDialog::ToggleHidden);
    // Each change of the current row sets the buttons' enabled state and the hide button's text
    // again.
    connect(list, &QListWidget::currentRowChanged, this, &CZTHistoryDialog::SelectionChanged);
    Fill();
}

// With no source every action stops here and reports FunctionFailed with `what`; the actions pass
// "GetDocument".
bool CZTHistoryDialog::CheckSource(const char* what) {
    if (source_) return true;
    prompter_.Message(FormatMessage(CoreMsg::FunctionFailed, {what}));
    return false;
}

// Rebuilds the list from the source, oldest first; hidden revisions are skipped unless all
// revisions are shown, and the ones listed in that mode are drawn in the disabled text colour.
void CZTHistoryDialog::Fill() {
    list->clear();
    // With no source the list stays empty and the method returns before the buttons are updated.
    if (!source_) return;
    for (const CZTRevisionKey& k : source_->List()) {
        if (!allMode_ && !k.visible) continue;
        auto* item = new QListWidgetItem(RevisionLabel(k.time), list);
        // Each item carries its own key (time in UserRole, visibility in UserRole + 1), so
        // Selected rebuilds the key without asking the source again.
        item->setData(Qt::UserRole, k.time);
        item->setData(Qt::UserRole + 1, k.visible);
        if (!k.visible) item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
    // After clear() no row may be current, and the buttons follow that state.
    SelectionChanged();
}

// False when no item is current; `key` and `label` are then left unchanged, so callers must not
// read them.
bool CZTHistoryDialog::Selected(CZTRevisionKey& key, QString& label) const {
    QListWidgetItem* item = list->currentItem();
    if (!item) return false;
    key.time = item->data(Qt::UserRole).toInt();
    key.visible = item->data(Qt::UserRole + 1).toBool();
    label = item->text();
    return true;
}

void CZTHistoryDialog::SelectionChanged() {
    CZTRevisionKey key;
    QString label;
    bool any = Selected(key, label);
    // Only the all-revisions mode lists hidden revisions, so "Unverdeckt" can only appear there,
    // for a hidden one.
    hideButton->setText(allMode_ && any && !key.visible ? QStringLiteral("&Unverdeckt") : QStringLiteral("&Verdecken"));
    showButton->setEnabled(any);
    hideButton->setEnabled(any);
    forgetButton->setEnabled(any);
    // Restoring also needs the owner to have set the restore callback.
    restoreButton->setEnabled(any && restore != nullptr);
}

void CZTHistoryDialog::ToggleAll() {
    allMode_ = !allMode_;
    // The button names the mode it switches to: "Versionen" while all are shown.
    allButton->setText(allMode_ ? QStringLiteral("&Versionen") : QStringLiteral("&Alle Versionen"));
    // The list is rebuilt, so the previous selection is lost.
    Fill();
}

// Asks first, then applies action 0 (forget the reference); when Change fails, nothing is reported
// and the list stays as it is.
void CZTHistoryDialog::Forget() {
    if (!CheckSource("GetDocument")) return;
    CZTRevisionKey key;
    QString label;
    if (!Selected(key, label)) return;
    if (!prompter_.AskYesNo(FormatMessage(UiMsg::ConfirmForgetRevision, {label.toStdString()}))) return;
    if (!source_->Change(key, 0)) return;
    // The owner learns of the change before the list is rebuilt.
    if (changed) changed();
    Fill();
}

void CZTHistoryDialog::ToggleHidden() {
    if (!CheckSource("GetDocument")) return;
    CZTRevisionKey key;
    QString label;
    if (!Selected(key, label)) return;
    // A visible revision is hidden (action 1), a hidden one shown (action 2).
    const bool hide = key.visible;
    if (!source_->Change(key, hide ? 1 : 2)) return;
    if (changed) changed();
    // Fill, which follows, sets the text again from whatever row is current then.
    hideButton->setText(hide ? QStringLiteral("&Unverdeckt") : QStringLiteral("&Verdecken"));
    // Showing a revision again returns to the visible revisions; after hiding
    // one the list keeps its mode, so the hidden revision stays in reach.
    if (!hide && allMode_) ToggleAll();
    else Fill();
}

// A body the source cannot read is reported as "getRevision"; otherwise the label and body go to
// the show callback, if one is set.
void CZTHistoryDialog::ShowSelected() {
    if (!CheckSource("GetDocument")) return;
    CZTRevisionKey key;
    QString label;
    if (!Selected(key, label)) return;
    std::string body;
    if (!source_->Body(key, body)) {
        prompter_.Message(FormatMessage(CoreMsg::FunctionFailed, {"getRevision"}));
        return;
    }
    if (show) show(label, body);
}

} // namespace zt::ui

namespace zt::ui {

// Without a restore callback this does nothing; the callback saves and reports success, and the
// dialog only asks and lists again.
void CZTHistoryDialog::RestoreSelected() {
    if (!CheckSource("GetDocument")) return;
    CZTRevisionKey key;
    QString label;
    if (!Selected(key, label) || !restore) return;
    if (!prompter_.AskYesNo(FormatMessage(UiMsg::ConfirmRestoreRevision, {label.toStdString()}))) return;
    if (!restore(key)) return;
    // After a restore the list goes back to the visible revisions, so the new newest one is the
    // last row.
    if (allMode_) ToggleAll();
    else Fill();
    // The restored state is the newest revision now.
    list->setCurrentRow(list->count() - 1);
}

} // namespace zt::ui
