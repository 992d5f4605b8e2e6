// SPDX-License-Identifier: GPL-3.0-or-later
// Tables in the page text: the dialog "Tabelle einfügen", a new table at the
// caret, rows and columns of the table at the caret, and fixed column widths
// for tables that come in without them (pasted from a browser), so that a
// table keeps the widths it is shown with when the page is saved.
#pragma once

#include <QDialog>

class QDoubleSpinBox;
class QSpinBox;
class QTextCursor;
class QTextDocument;

namespace zt::ui {

struct TableShape {
    int rows = 3;
    int columns = 3;
    int widthTwips = 6804; // 12 cm
};

class CZTInsertTableDialog : public QDialog {
    Q_OBJECT
public:
    explicit CZTInsertTableDialog(const TableShape& shape, QWidget* parent = nullptr);
    TableShape Shape() const;

    QSpinBox* rows = nullptr;
    QSpinBox* columns = nullptr;
    QDoubleSpinBox* width = nullptr; // centimetres
};

// A table of `shape` at the cursor, its columns of equal fixed width; the
// cursor goes into its first cell.
void InsertTable(QTextCursor& cursor, const TableShape& shape);

enum class TableEdit { InsertRow, InsertColumn, DeleteRow, DeleteColumn };
// Whether the cursor stands in a table.
bool InTable(const QTextCursor& cursor);
// Whether `edit` can be done at the cursor: in a table, and a row or column
// is deleted only while another remains.
bool CanEditTable(const QTextCursor& cursor, TableEdit edit);
// A row below or a column right of the cell at the cursor (the new column
// as wide as the one at the cursor), or the row or column at the cursor
// removed. False when the cursor is not in a table.
bool EditTable(QTextCursor& cursor, TableEdit edit);
// Gives every table that starts in [from, to] and has a column without a
// fixed width the widths its columns are laid out with. Returns how many
// tables were changed.
int FixTableWidths(QTextDocument& doc, int from, int to);

} // namespace zt::ui
