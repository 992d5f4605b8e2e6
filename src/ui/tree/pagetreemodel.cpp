// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tree/pagetreemodel.h"
#include "ui/host/uimessages.h"

#include "base/messages.h"

#include <QColor>
#include <QFont>
#include <QIcon>

#include "base/cp1252.h"
#include "ui/tree/markicons.h"

namespace zt::ui {

namespace {

// The colour is packed with red in the low byte (0x00BBGGRR): 0x0000FF gives pure red, 0xFF0000
// pure blue.
QColor FromRgb(int32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

} // namespace

CZTPageTreeModel::CZTPageTreeModel(CZTPageTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {
    // Registering makes the tree call the private listener overrides below. The destructor
    // unregisters before the model goes away.
    tree_.AddListener(this);
}

CZTPageTreeModel::~CZTPageTreeModel() { tree_.RemoveListener(this); }

CZTPageNode* CZTPageTreeModel::Node(const QModelIndex& index) const {
    // An index's internal pointer is the page node itself, so no lookup table is needed.
    return index.isValid() ? static_cast<CZTPageNode*>(index.internalPointer()) : nullptr;
}

QModelIndex CZTPageTreeModel::IndexOf(const CZTPageNode* node) const {
    if (!node) return {};
    // The row is the node's position among its siblings, and the column is always 0. A null node,
    // which is what a root page's parent gives, yields the invalid index that stands for the top
    // level.
    return createIndex(int(node->Row()), 0, const_cast<CZTPageNode*>(node));
}

QModelIndex CZTPageTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0) return {};
    // An invalid parent means the top level, whose rows are the tree's root pages.
    const std::vector<CZTPageNode*>& children = parent.isValid() ? Node(parent)->Children() : tree_.RootPages();
    if (size_t(row) >= children.size()) return {};
    return createIndex(row, 0, children[size_t(row)]);
}

QModelIndex CZTPageTreeModel::parent(const QModelIndex& child) const {
    CZTPageNode* node = Node(child);
    return node ? IndexOf(node->Parent()) : QModelIndex();
}

int CZTPageTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children; this is the usual rule for a single-column tree model.
    if (parent.column() > 0) return 0;
    return int(parent.isValid() ? Node(parent)->ChildCount() : tree_.RootPages().size());
}

int CZTPageTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool CZTPageTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant CZTPageTreeModel::data(const QModelIndex& index, int role) const {
    const CZTPageNode* node = Node(index);
    if (!node) return {};
    const TreeEntryStyle& style = node->Style();
    // When no isConflict callback is set, no page is treated as a conflict copy.
    const bool conflict = isConflict && isConflict(node->Ident());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Titles are stored in CP1252 and converted to UTF-8 for display and editing.
        return QString::fromStdString(zt::Cp1252ToUtf8(node->Title()));
    case Qt::ToolTipRole:
        if (conflict)
            return QString::fromStdString(zt::Cp1252ToUtf8(node->Title())) + QLatin1Char('\n') +
                   QString::fromUtf8(zt::MessageText(zt::UiMsg::ConflictPageTip));
        return QString::fromStdString(zt::Cp1252ToUtf8(node->Title()));
    case Qt::AccessibleDescriptionRole:
        if (conflict) return QString::fromUtf8(zt::MessageText(zt::UiMsg::ConflictPageTip));
        return {};
    case Qt::DecorationRole:
        // A conflict copy shows the conflict icon in place of its change mark.
        return conflict ? ConflictIcon() : MarkIcon(node->Mark());
    case Qt::FontRole: {
        // A page with no style returns nothing, so the view's default font applies.
        if (!style.IsSet()) return {};
        QFont f;
        if (style.Has(TreeEntryStyle::FontNameSet) && !style.fontName.empty())
            f.setFamily(QString::fromStdString(zt::Cp1252ToUtf8(style.fontName)));
        // Sizes outside 1..199 are ignored and the default point size stays.
        if (style.Has(TreeEntryStyle::SizeSet) && style.fontSize > 0 && style.fontSize < 200)
            f.setPointSize(style.fontSize);
        f.setBold(style.Has(TreeEntryStyle::Bold));
        f.setItalic(style.Has(TreeEntryStyle::Italic));
        f.setUnderline(style.Has(TreeEntryStyle::Underline));
        f.setStrikeOut(style.Has(TreeEntryStyle::StrikeOut));
        return f;
    }
    case Qt::ForegroundRole:
        if (style.Has(TreeEntryStyle::TextColorSet)) return FromRgb(style.textColor);
        return {};
    case Qt::BackgroundRole:
        if (style.Has(TreeEntryStyle::BackColorSet)) return FromRgb(style.backColor);
        return {};
    default:
        return {};
    }
}

bool CZTPageTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    CZTPageNode* node = Node(index);
    // Renaming goes only through renameHandler. When it returns false, the title stays unchanged
    // and the view keeps the old text.
    if (!node || role != Qt::EditRole || !editable_ || !renameHandler) return false;
    return renameHandler(node, value.toString());
}

Qt::ItemFlags CZTPageTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable_) f |= Qt::ItemIsEditable;
    return f;
}

void CZTPageTreeModel::PageAboutToBeInserted(const CZTPageNode* parent, size_t row) {
    // While bulk_ is non-zero, per-page signals are dropped, because the pending model reset
    // covers them all.
    if (bulk_) return;
    beginInsertRows(IndexOf(parent), int(row), int(row));
}

void CZTPageTreeModel::PageInserted(CZTPageNode*) {
    if (bulk_) return;
    endInsertRows(); }

void CZTPageTreeModel::PageAboutToBeRemoved(CZTPageNode* page) {
    if (bulk_) return;
    beginRemoveRows(IndexOf(page->Parent()), int(page->Row()), int(page->Row()));
}

void CZTPageTreeModel::PageRemoved(const CZTPageNode*, size_t, int32_t) {
    if (bulk_) return;
    endRemoveRows(); }

void CZTPageTreeModel::PageAboutToBeMoved(CZTPageNode* page, const CZTPageNode* newParent, size_t destRow) {
    if (bulk_) return;
    // beginMoveRows refuses moves Qt cannot express row by row, such as onto the row's own
    // position or below itself. moving_ records which path was taken so PageMoved closes it with
    // the matching call.
    moving_ = beginMoveRows(IndexOf(page->Parent()), int(page->Row()), int(page->Row()), IndexOf(newParent),
                            int(destRow));
    if (!moving_) {
        // Not a move the view can follow row by row: redo the layout instead.
        emit layoutAboutToBeChanged();
    }
}

void CZTPageTreeModel::PageMoved(CZTPageNode*) {
    if (bulk_) return;
    if (moving_) {
        endMoveRows();
        moving_ = false;
        return;
    }
    // Node pointers survive the move, so every persistent index is remapped to its node's current
    // row.
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex& old : persistent) changePersistentIndex(old, IndexOf(Node(old)));
    emit layoutChanged();
}

void CZTPageTreeModel::ChildrenAboutToBeSorted(const CZTPageNode* parent) {
    if (bulk_) return;
    // Only the children of `parent` are reordered; the sort hint lets views limit their relayout
    // to that one level.
    emit layoutAboutToBeChanged({QPersistentModelIndex(IndexOf(parent))}, QAbstractItemModel::VerticalSortHint);
}

void CZTPageTreeModel::ChildrenSorted(const CZTPageNode* parent) {
    if (bulk_) return;
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex& old : persistent) {
        CZTPageNode* node = Node(old);
        // Only indexes whose node is a direct child of the sorted parent can have changed row.
        if (node && node->Parent() == parent) changePersistentIndex(old, IndexOf(node));
    }
    emit layoutChanged({QPersistentModelIndex(IndexOf(parent))}, QAbstractItemModel::VerticalSortHint);
}

void CZTPageTreeModel::PageChanged(CZTPageNode* page, CZTPageChange what) {
    if (bulk_) return;
    QModelIndex idx = IndexOf(page);
    // Expansion is view state, not item data, so it travels as its own signal for the view to
    // expand or collapse.
    if (what == CZTPageChange::Expanded) {
        emit expansionChanged(idx, page->IsExpanded());
        return;
    }
    emit dataChanged(idx, idx);
}

void CZTPageTreeModel::RefreshPage(const CZTPageNode* page) {
    if (bulk_ || !page) return;
    const QModelIndex idx = IndexOf(page);
    emit dataChanged(idx, idx);
}

void CZTPageTreeModel::BeginReset() {
    // Calls may nest: only the outermost BeginReset starts a reset, and only the matching last
    // EndReset finishes it. For example, Begin, Begin, End, End gives one reset. An EndReset
    // without a BeginReset is ignored.
    if (bulk_++ == 0) beginResetModel();
}

void CZTPageTreeModel::EndReset() {
    if (bulk_ > 0 && --bulk_ == 0) endResetModel();
}

void CZTPageTreeModel::TreeAboutToBeCleared() {
    if (bulk_) return;
    // A clear outside a bulk load resets the whole model.
    beginResetModel(); }

void CZTPageTreeModel::TreeCleared() {
    if (bulk_) return;
    endResetModel(); }

} // namespace zt::ui
