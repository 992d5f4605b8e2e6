// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/text/tablecommands.h"

#include <QAbstractTextDocumentLayout>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <vector>

#include "text/qt/rtfdocument.h"
#include "ui/host/uimessages.h"

namespace zt::ui {

namespace {

// About 566.93 twips per centimetre: 12.0 cm become lround(6803.15) = 6803 twips.
constexpr double kTwipsPerCm = 1440.0 / 2.54;
constexpr int kMaxRows = 500;
constexpr int kMaxColumns = 60;

QTextLength Fixed(int twips) {
    // A width of at least 1 twip keeps every column above zero.
    return QTextLength(QTextLength::FixedLength, textqt::TwipsToUnits(std::max(twips, 1)));
}

// Depth first, so tables in nested frames and in cells of other tables are found too, each parent
// before its children.
void CollectTables(QTextFrame* frame, std::vector<QTextTable*>& out) {
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* t = qobject_cast<QTextTable*>(child)) out.push_back(t);
        CollectTables(child, out);
    }
}

} // namespace

CZTInsertTableDialog::CZTInsertTableDialog(const TableShape& shape, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(MessageText(UiMsg::InsertTableTitle)));
    setObjectName(QStringLiteral("InsertTableDialog"));
    auto* form = new QFormLayout(this);
    rows = new QSpinBox(this);
    rows->setObjectName(QStringLiteral("tableRows"));
    // The same limits as InsertTable and CanEditTable, so the dialog cannot ask for more than they
    // allow.
    rows->setRange(1, kMaxRows);
    rows->setValue(shape.rows);
    columns = new QSpinBox(this);
    columns->setObjectName(QStringLiteral("tableColumns"));
    columns->setRange(1, kMaxColumns);
    columns->setValue(shape.columns);
    width = new QDoubleSpinBox(this);
    width->setObjectName(QStringLiteral("tableWidth"));
    width->setRange(1.0, 50.0);
    width->setDecimals(1);
    width->setSingleStep(0.5);
    width->setSuffix(QStringLiteral(" cm"));
    width->setValue(shape.widthTwips / kTwipsPerCm);
    form->addRow(QStringLiteral("&Zeilen:"), rows);
    form->addRow(QStringLiteral("&Spalten:"), columns);
    form->addRow(QStringLiteral("&Breite:"), width);
    rows->setAccessibleName(QStringLiteral("Zeilen"));
    columns->setAccessibleName(QStringLiteral("Spalten"));
    width->setAccessibleName(QStringLiteral("Breite der Tabelle in Zentimetern"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

TableShape CZTInsertTableDialog::Shape() const {
    TableShape s;
    s.rows = rows->value();
    s.columns = columns->value();
    s.widthTwips = int(std::lround(width->value() * kTwipsPerCm));
    return s;
}

void InsertTable(QTextCursor& cursor, const TableShape& shape) {
    const int rows = std::clamp(shape.rows, 1, kMaxRows);
    const int cols = std::clamp(shape.columns, 1, kMaxColumns);
    // Integer division drops the remainder: 6803 twips over 3 columns give 2267 each.
    const int each = std::max(shape.widthTwips / cols, 1);
    QTextTableFormat tf;
    // As a table read from a page looks.
    tf.setCellPadding(2);
    tf.setBorder(1);
    tf.setCellSpacing(0);
    QList<QTextLength> widths;
    for (int c = 0; c < cols; ++c) widths.append(Fixed(each));
    tf.setColumnWidthConstraints(widths);
    // The insertion is one undo step.
    cursor.beginEditBlock();
    QTextTable* table = cursor.insertTable(rows, cols, tf);
    cursor.endEditBlock();
    cursor = table->cellAt(0, 0).firstCursorPosition();
}

bool InTable(const QTextCursor& cursor) { return cursor.currentTable() != nullptr; }

bool CanEditTable(const QTextCursor& cursor, TableEdit edit) {
    QTextTable* t = cursor.currentTable();
    if (!t) return false;
    switch (edit) {
    // Rows and columns are added only below the limits and deleted only while another one remains.
    case TableEdit::InsertRow: return t->rows() < kMaxRows;
    case TableEdit::InsertColumn: return t->columns() < kMaxColumns;
    case TableEdit::DeleteRow: return t->rows() > 1;
    case TableEdit::DeleteColumn: return t->columns() > 1;
    }
    return false;
}

bool EditTable(QTextCursor& cursor, TableEdit edit) {
    if (!CanEditTable(cursor, edit)) return false;
    QTextTable* t = cursor.currentTable();
    const QTextTableCell cell = t->cellAt(cursor);
    if (!cell.isValid()) return false;
    const int row = cell.row();
    const int col = cell.column();
    cursor.beginEditBlock();
    switch (edit) {
    // The row goes below the whole span of the cell. For a cell at row 1 spanning 2 rows, it goes
    // in at row 3.
    case TableEdit::InsertRow: t->insertRows(row + cell.rowSpan(), 1); break;
    case TableEdit::InsertColumn: {
        // Qt copies a width from the very list it inserts into: the widths
        // are taken off while the column is added and put back extended.
        QTextTableFormat tf = t->format();
        QList<QTextLength> widths = tf.columnWidthConstraints();
        const int at = col + cell.columnSpan();
        if (!widths.isEmpty()) {
            tf.clearColumnWidthConstraints();
            t->setFormat(tf);
        }
        t->insertColumns(at, 1);
        if (!widths.isEmpty()) {
            // Copies the width of the cursor's column, or the last width when the list is shorter
            // than that column index.
            const QTextLength copy = widths.value(std::min<int>(col, int(widths.size()) - 1));
            // The insertion index is clamped so a short list only gets the copy appended.
            widths.insert(std::min<int>(at, int(widths.size())), copy);
            tf = t->format();
            tf.setColumnWidthConstraints(widths);
            t->setFormat(tf);
        }
        break;
    }
    case TableEdit::DeleteRow: t->removeRows(row, 1); break;
    case TableEdit::DeleteColumn: {
        QTextTableFormat tf = t->format();
        QList<QTextLength> widths = tf.columnWidthConstraints();
        t->removeColumns(col, 1);
        // Qt keeps or drops the constraint depending on its version: the
        // list is set to what the table has left.
        if (!widths.isEmpty()) {
            // The deleted column's width is removed, then the list is trimmed to the columns left,
            // so it matches the table whatever Qt did to the constraint.
            if (col < widths.size()) widths.removeAt(col);
            while (widths.size() > t->columns()) widths.removeLast();
            tf = t->format();
            tf.setColumnWidthConstraints(widths);
            t->setFormat(tf);
        }
        break;
    }
    }
    cursor.endEditBlock();
    // The cursor stays in the table, in the cell next to where it was.
    const int r = std::min(row, t->rows() - 1);
    const int c = std::min(col, t->columns() - 1);
    cursor = t->cellAt(r, c).firstCursorPosition();
    return true;
}

int FixTableWidths(QTextDocument& doc, int from, int to) {
    std::vector<QTextTable*> tables;
    CollectTables(doc.rootFrame(), tables);
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    int changed = 0;
    for (QTextTable* t : tables) {
        // Only tables whose first position lies in [from, to] are touched.
        if (t->firstPosition() < from || t->firstPosition() > to) continue;
        QTextTableFormat tf = t->format();
        const QList<QTextLength> old = tf.columnWidthConstraints();
        const int cols = t->columns();
        // Skipped when every column already has a fixed width. A list shorter than the column
        // count counts as not fixed.
        bool allFixed = old.size() >= cols;
        for (int c = 0; allFixed && c < cols; ++c) allFixed = old[c].type() == QTextLength::FixedLength;
        if (allFixed) continue;
        // Each column as wide as a cell of its own shows it: the text width
        // of the cell with its padding and border.
        const double extra = 2 * (tf.cellPadding() + tf.border()) + tf.cellSpacing();
        QList<QTextLength> widths;
        for (int c = 0; c < cols; ++c) {
            double w = 0;
            for (int r = 0; r < t->rows(); ++r) {
                const QTextTableCell cell = t->cellAt(r, c);
                // Only cells that start in this column and span one column count, so merged cells
                // do not widen a single column.
                if (!cell.isValid() || cell.column() != c || cell.columnSpan() != 1) continue;
                w = std::max(w, layout->blockBoundingRect(cell.firstCursorPosition().block()).width() + extra);
            }
            // Without a measured cell, an old fixed width is kept. The floor of extra + 8 (14 for
            // the defaults above) still applies.
            if (w <= extra) w = c < old.size() && old[c].type() == QTextLength::FixedLength ? old[c].rawValue() : 0;
            widths.append(QTextLength(QTextLength::FixedLength, std::max(w, extra + 8)));
        }
        tf.setColumnWidthConstraints(widths);
        t->setFormat(tf);
        ++changed;
    }
    return changed;
}

} // namespace zt::ui
