// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/text/tabdialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/text/textformat.h"
#include "ui/host/uimessages.h"

namespace zt::ui {

// Unit 0 picks the centimetre table; any other value picks the inch table.
const CZTRulerUnit& CZTRulerUnit::Of(int unit) {
    static const CZTRulerUnit kCm{568, 142, 284, 568, 142, "cm"};
    static const CZTRulerUnit kInch{1440, 180, 720, 1440, 90, "inch"};
    return unit == 0 ? kCm : kInch;
}

QString FormatTabPosition(int twips, int unit, const QLocale& locale) {
    const double v = double(twips) / CZTRulerUnit::Of(unit).twipsPerUnit;
    // Rounded to two decimals, then zero decimals are trimmed. In inch, 720 twips give "0.50",
    // then "0.5", and 1440 gives "1.00", then "1".
    QString s = locale.toString(std::round(v * 100) / 100, 'f', 2);
    const QString dec = locale.decimalPoint();
    // Only a number with a separator is trimmed, so the zeros of an integer are never chopped.
    if (s.contains(dec)) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        // decimalPoint is a string, so its full length is chopped.
        if (s.endsWith(dec)) s.chop(dec.size());
    }
    return s;
}

std::optional<int> ParseTabPosition(const QString& text, int unit, const QLocale& locale) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = locale.toDouble(t, &ok);
    // The 1e6 bound keeps the product below int range: 1e6 * 1440 is about 1.44e9. In a locale
    // with a decimal comma, inch and "1,5" give 2160 twips.
    if (!ok || !std::isfinite(v) || std::fabs(v) > 1e6) return std::nullopt;
    return int(std::round(v * CZTRulerUnit::Of(unit).twipsPerUnit)); // std::round: half away from zero
}

bool CZTTabList::Add(int twips) {
    // The limit is tested first, so a full list returns false for duplicates as well.
    if (positions.size() >= 32) return false;
    // Inserting at lower_bound, and only when the value is absent, keeps the list ascending
    // without duplicates.
    auto it = std::lower_bound(positions.begin(), positions.end(), twips);
    if (it != positions.end() && *it == twips) return false;
    positions.insert(it, twips);
    return true;
}

bool CZTTabList::Remove(int twips) {
    // Only an exact twips match is removed. Text is therefore taken out only when it parses to the
    // same rounded value.
    auto it = std::find(positions.begin(), positions.end(), twips);
    if (it == positions.end()) return false;
    positions.erase(it);
    return true;
}

CZTTabDialog::CZTTabDialog(const std::vector<int>& tabs, int unit, QWidget* parent) : QDialog(parent), unit_(unit) {
    setWindowTitle(QStringLiteral("Tabulatoren"));
    // Going through Add sorts and de-duplicates the given tabs, and drops any beyond 32.
    for (int t : tabs) list_.Add(t);
    auto* label = new QLabel(QStringLiteral("&Tabulator Positionen"), this);
    entry = new QLineEdit(this);
    entry->setObjectName(QStringLiteral("tabEntry"));
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("tabList"));
    list->setFocusPolicy(Qt::NoFocus);
    label->setBuddy(entry);
    applyButton = new QPushButton(QStringLiteral("&Übernehmen"), this);
    deleteButton = new QPushButton(QStringLiteral("&Löschen"), this);
    deleteAllButton = new QPushButton(QStringLiteral("&Alle Löschen"), this);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    auto* field = new QVBoxLayout;
    field->setSpacing(0);
    field->addWidget(entry);
    field->addWidget(list, 1);
    grid->addLayout(field, 1, 0, 6, 1);
    grid->addWidget(applyButton, 1, 1);
    grid->addWidget(deleteButton, 2, 1);
    grid->addWidget(deleteAllButton, 3, 1);
    grid->addWidget(okButton, 5, 1);
    grid->addWidget(cancel, 6, 1);
    entry->setMinimumWidth(160);
    connect(applyButton, &QPushButton::clicked, this, [this] { Apply(); });
    connect(deleteButton, &QPushButton::clicked, this, &CZTTabDialog::Delete);
    connect(deleteAllButton, &QPushButton::clicked, this, &CZTTabDialog::DeleteAll);
    connect(okButton, &QPushButton::clicked, this, &CZTTabDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &CZTTabDialog::reject);
    connect(entry, &QLineEdit::textChanged, this, &CZTTabDialog::UpdateButtons);
    // Choosing a row copies its text into the entry, which Delete and Apply then read. An empty
    // text from a cleared list leaves the entry alone.
    connect(list, &QListWidget::currentTextChanged, this, [this](const QString& t) {
        if (!t.isEmpty()) entry->setText(t);
    });
    Refill();
    UpdateButtons();
}

void CZTTabDialog::Refill() {
    // Signals stay blocked so clearing and refilling do not reach the entry. With no current row
    // afterwards, Delete falls back to the entry text.
    list->blockSignals(true);
    list->clear();
    for (int t : list_.positions) list->addItem(FormatTabPosition(t, unit_));
    list->setCurrentRow(-1);
    list->blockSignals(false);
}

void CZTTabDialog::UpdateButtons() {
    const bool text = !entry->text().trimmed().isEmpty();
    deleteAllButton->setEnabled(!list_.positions.empty());
    applyButton->setEnabled(text);
    deleteButton->setEnabled(text);
    // Enter applies the typed value while there is text; with an empty field it presses OK.
    applyButton->setDefault(text);
    okButton->setDefault(!text);
}

void CZTTabDialog::BackToEntry() {
    entry->setFocus();
    entry->selectAll();
    UpdateButtons();
}

std::optional<int> CZTTabDialog::EntryValue(bool* outOfRange) {
    *outOfRange = false;
    std::optional<int> v = ParseTabPosition(entry->text(), unit_);
    if (!v) return v;
    if (*v < 0 || *v > kMaxTabTwips) {
        *outOfRange = true;
        // The message names both bounds written in the dialog's unit. onMessage lets tests catch
        // it instead of a message box.
        const std::string msg = FormatMessage(
            UiMsg::TabValueRange, {FormatTabPosition(0, unit_).toStdString(),
                                 FormatTabPosition(kMaxTabTwips, unit_).toStdString()});
        if (onMessage)
            onMessage(QString::fromStdString(msg));
        else
            QMessageBox::warning(this, QStringLiteral("Zettrix"), QString::fromStdString(msg));
        entry->setFocus();
        return std::nullopt;
    }
    return v;
}

bool CZTTabDialog::Apply() {
    bool range = false;
    std::optional<int> v = EntryValue(&range);
    bool added = false;
    // Zero passes the range check but is never added to the list.
    if (v && *v > 0) added = list_.Add(*v);
    // On a range error the list is not refilled and the entry keeps its text, so the user can
    // correct it.
    if (range) return false;
    Refill();
    BackToEntry();
    return added;
}

void CZTTabDialog::Delete() {
    const int row = list->currentRow();
    // The list rows mirror positions in order, because Refill writes them that way. A selected row
    // is therefore removed by index; otherwise the entry value is looked up.
    if (row >= 0 && size_t(row) < list_.positions.size() && list->currentItem()->isSelected()) {
        list_.positions.erase(list_.positions.begin() + row);
    } else {
        bool range = false;
        std::optional<int> v = EntryValue(&range);
        if (v) list_.Remove(*v);
    }
    Refill();
    BackToEntry();
}

void CZTTabDialog::DeleteAll() {
    list_.positions.clear();
    Refill();
    BackToEntry();
}

void CZTTabDialog::accept() {
    // Text still in the entry is added before closing. Unreadable or out-of-range text keeps the
    // dialog open, and so does a full list. A value that is already listed lets the dialog close.
    if (applyButton->isEnabled()) {
        bool range = false;
        std::optional<int> v = EntryValue(&range);
        if (range || !v) return;
        if (!list_.Add(*v) && std::find(list_.positions.begin(), list_.positions.end(), *v) == list_.positions.end())
            return; // full: nothing added, stay open
    }
    QDialog::accept();
}

} // namespace zt::ui
