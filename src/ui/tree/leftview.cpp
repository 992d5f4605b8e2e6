// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tree/leftview.h"

#include "core/pagepaths.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>

#include <memory>
#include <QMimeData>
#include <QPointer>
#include <QStyledItemDelegate>

#include "base/cp1252.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "exchange/formats.h"
#include "ui/host/commands.h"
#include "ui/tree/pagetreemodel.h"
#include "ui/tree/treedialogs.h"
#include "ui/host/uimessages.h"

namespace zt::ui {

namespace {

// Page titles are held as CP1252 bytes (EditEntryStyle converts them back with Cp1252ToUtf8), so
// editor text goes through UTF-8 into that form before it reaches the document.
std::string ToBytes(const QString& s) { return zt::Utf8ToCp1252(s.toStdString()); }

// Creates the title editor and remembers it, so that the clipboard commands
// can work on it.
class CZTTitleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // The editor is remembered as a QPointer, so it reads null once Qt deletes it after
        // editing; if the default editor is not a QLineEdit, the cast leaves it null as well.
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        w->setObjectName(QStringLiteral("titleEditor"));
        editor = qobject_cast<QLineEdit*>(w);
        return w;
    }
    // Mutable because createEditor is const but must record the editor it hands out.
    mutable QPointer<QLineEdit> editor;

protected:
    // The target of a drag over the tree looks selected.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The delegate's parent is the tree view (the constructor passes `this`), so the drag
        // target can be looked up and painted with the selected state.
        auto* view = qobject_cast<const CLeftView*>(parent());
        if (view && index.isValid() && index == view->DropTarget()) option->state |= QStyle::State_Selected;
    }
};

} // namespace

CLeftView::CLeftView(CZTDocument& doc, Prompter& prompter, QWidget* parent)
    : QTreeView(parent), doc_(doc), prompter_(prompter), model_(new CZTPageTreeModel(doc.Tree(), this)) {
    setObjectName(QStringLiteral("treeView"));
    setAccessibleName(QStringLiteral("Seitenbaum"));
    setAccessibleDescription(QStringLiteral("Die Seiten des Dokuments; Einfg legt eine Seite an, F2 benennt sie um, Entf löscht sie."));
    setModel(model_);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Titles open for editing by F2 or by clicking an already selected row; double-click expansion
    // is off because mouseReleaseEvent opens entries itself.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setExpandsOnDoubleClick(false);
    setItemDelegate(new CZTTitleDelegate(this));
    setIconSize(QSize(16, 16));
    // Renames from the title editor go through RenameFromEditor, which refuses when the view is
    // not editable and warns when the document rejects the name.
    model_->renameHandler = [this](CZTPageNode* node, const QString& text) { return RenameFromEditor(node, text); };
    // Expansion reported by the model is mirrored in the view, and the two handlers below write
    // view expansion back into the pages, so the page flags and the view stay in step.
    connect(model_, &CZTPageTreeModel::expansionChanged, this,
            [this](const QModelIndex& index, bool expanded) { setExpanded(index, expanded); });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (CZTPageNode* n = model_->Node(index)) doc_.Tree().SetExpanded(n, true);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (CZTPageNode* n = model_->Node(index)) doc_.Tree().SetExpanded(n, false);
    });
}

CLeftView::~CLeftView() = default;

CZTPageNode* CLeftView::CurrentPage() const { return model_->Node(currentIndex()); }

// Walks depth-first, listing a parent before its children, and descends only into pages that are
// expanded and have children; an expanded page under a collapsed parent is therefore not listed.
QStringList CLeftView::ExpandedPaths() const {
    QStringList paths;
    std::function<void(const std::vector<CZTPageNode*>&)> walk = [&](const std::vector<CZTPageNode*>& pages) {
        for (CZTPageNode* p : pages) {
            if (!p->HasChildren() || !isExpanded(model_->IndexOf(p))) continue;
            paths.append(QString::fromLatin1(zt::LinkPath(p)));
            walk(p->Children());
        }
    };
    walk(doc_.Tree().RootPages());
    return paths;
}

// Paths are resolved from the tree's root (null start) as Latin-1 bytes; a path that no longer
// leads to a page is skipped without notice.
void CLeftView::ExpandPaths(const QStringList& paths) {
    for (const QString& path : paths) {
        const QByteArray bytes = path.toLatin1();
        if (CZTPageNode* p = zt::ResolvePath(doc_.Tree(), nullptr, std::string_view(bytes.constData(), size_t(bytes.size()))))
            setExpanded(model_->IndexOf(p), true);
    }
}

// For a null page or one the model does not hold, the current index is cleared and the signal is
// emitted directly, so listeners hear of it even when no index was current and currentChanged does
// not run.
void CLeftView::SelectPage(CZTPageNode* node) {
    QModelIndex idx = model_->IndexOf(node);
    if (idx.isValid()) {
        setCurrentIndex(idx);
        scrollTo(idx);
    } else {
        setCurrentIndex({});
        emit currentPageChanged(nullptr);
    }
}

void CLeftView::EditCurrentTitle() {
    if (!editable_ || !currentIndex().isValid()) return;
    // Scrolling first makes the editor open on a visible row.
    scrollTo(currentIndex());
    edit(currentIndex());
}

QLineEdit* CLeftView::TitleEditor() const {
    // Outside the editing state the remembered editor may still exist, so null is returned then;
    // the static_cast depends on the constructor installing CZTTitleDelegate.
    if (state() != QAbstractItemView::EditingState) return nullptr;
    auto* d = static_cast<CZTTitleDelegate*>(itemDelegate());
    return d->editor.data();
}

void CLeftView::SetEditable(bool editable) {
    editable_ = editable;
    model_->SetEditable(editable);
}

void CLeftView::ApplyBackground() {
    TreeBackground bg = doc_.Background();
    QPalette pal = palette();
    // The stored colour holds red in the low byte, green in the next and blue in bits 16 to 23,
    // e.g. 0x0000FF gives (255, 0, 0); without a set colour the application's base colour is used.
    QColor c = bg.colorSet ? QColor(bg.color & 0xFF, (bg.color >> 8) & 0xFF, (bg.color >> 16) & 0xFF)
                           : QApplication::palette(this).color(QPalette::Base);
    pal.setColor(QPalette::Base, c);
    setPalette(pal);
}

// Must be paired with EndReload; while reloading_ is set currentChanged emits nothing, so index
// changes during the model reset do not reach listeners as page switches.
void CLeftView::BeginReload() {
    reloading_ = true;
    model_->BeginReset();
}

void CLeftView::EndReload() {
    model_->EndReset();
    // The expansion state lives in the pages; the view takes it over.
    std::vector<CZTPageNode*> stack(doc_.Tree().RootPages().begin(), doc_.Tree().RootPages().end());
    while (!stack.empty()) {
        CZTPageNode* n = stack.back();
        stack.pop_back();
        if (n->IsExpanded()) setExpanded(model_->IndexOf(n), true);
        for (CZTPageNode* c : n->Children()) stack.push_back(c);
    }
    reloading_ = false;
    // The tree background is read again from the document once the reload is done.
    ApplyBackground();
}

void CLeftView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (!reloading_) emit currentPageChanged(model_->Node(current));
}

bool CLeftView::RenameFromEditor(CZTPageNode* node, const QString& text) {
    if (!editable_) return false;
    // RenamePage refusing the name is reported with the empty name message; the editor's text is
    // then not taken and false tells the model so.
    if (!doc_.RenamePage(node, ToBytes(text))) {
        prompter_.Message(MessageText(CoreMsg::EmptyName), Prompter::Icon::Warning);
        return false;
    }
    emit treeChanged();
    return true;
}

// ---- command routing

bool CLeftView::Handles(int id) const {
    switch (id) {
    case ID_TREE_INSERT_NEIGHBOUR:
    case ID_TREE_INSERT_CHILD:
    case ID_TREE_NEW_MEMO:
    case ID_TREE_DELETE_PAGE:
    case ID_TREE_DELETE_SUBTREE:
    case ID_TREE_COPY_PAGE:
    case ID_TREE_COPY_SUBTREE:
    case ID_TREE_SORT:
    case ID_TREE_SORT_CONTEXT:
    case ID_TREE_LEFT:
    case ID_TREE_RIGHT:
    case ID_TREE_UP:
    case ID_TREE_DOWN:
    case ID_TREE_MULTIPLE:
    case ID_TREE_ENTRY_STYLE:
    case ID_TREE_EXPAND_SIBLINGS:
    case ID_TREE_COLLAPSE_SIBLINGS:
    case ID_TREE_EXPAND_ALL:
    case ID_TREE_BACKGROUND:
    case ID_PAGE_PROPERTIES:
        return true;
    default:
        return false;
    }
}

bool CLeftView::IsEnabled(int id, bool* checked) const {
    const CZTPageTree& tree = doc_.Tree();
    CZTPageNode* cur = CurrentPage();
    // Reset first, so that only ID_TREE_EXPAND_ALL can report a checked state.
    if (checked) *checked = false;
    switch (id) {
    case ID_TREE_INSERT_NEIGHBOUR:
    case ID_TREE_INSERT_CHILD:
        // Without a current page the new page becomes a root page.
        return editable_;
    case ID_TREE_NEW_MEMO:
        return editable_;
    case ID_TREE_DELETE_PAGE:
    case ID_TREE_DELETE_SUBTREE:
    case ID_TREE_COPY_PAGE:
    case ID_TREE_COPY_SUBTREE:
    case ID_TREE_SORT:
    case ID_TREE_SORT_CONTEXT:
    case ID_TREE_ENTRY_STYLE:
        return editable_ && cur;
    case ID_TREE_LEFT:
        return editable_ && cur && tree.CanMoveLeft(cur);
    case ID_TREE_RIGHT:
        return editable_ && cur && tree.CanMoveRight(cur);
    case ID_TREE_UP:
        return editable_ && cur && tree.CanMoveUp(cur);
    case ID_TREE_DOWN:
        return editable_ && cur && tree.CanMoveDown(cur);
    case ID_TREE_MULTIPLE:
        // Needs pages in the tree but no current page.
        return editable_ && !tree.IsEmpty();
    case ID_TREE_EXPAND_SIBLINGS:
        // Expanding or collapsing siblings only changes expansion, so it works on a read-only
        // document too.
        return cur && tree.CanExpandSiblings(cur);
    case ID_TREE_COLLAPSE_SIBLINGS:
        return cur && tree.CanCollapseSiblings(cur);
    case ID_TREE_EXPAND_ALL:
        if (checked) *checked = !tree.IsEmpty() && tree.AllExpanded();
        return !tree.IsEmpty();
    case ID_TREE_BACKGROUND:
        return editable_;
    case ID_PAGE_PROPERTIES:
        return cur != nullptr;
    case ID_EDIT_CUT:
    case ID_EDIT_COPY: {
        // The clipboard commands are not in Handles; they are answered here only for the title
        // editor while it is open, and are otherwise disabled.
        QLineEdit* e = TitleEditor();
        return e && e->hasSelectedText();
    }
    case ID_EDIT_PASTE: {
        QLineEdit* e = TitleEditor();
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        return e && mime && mime->hasText();
    }
    default:
        return false;
    }
}

bool CLeftView::Execute(int id) {
    // A disabled command still counts as handled when it belongs to the view, the clipboard ones
    // included, e.g. ID_EDIT_COPY with no title editor returns true and does nothing; only foreign
    // ids give false.
    if (!IsEnabled(id)) return Handles(id) || id == ID_EDIT_CUT || id == ID_EDIT_COPY || id == ID_EDIT_PASTE;
    switch (id) {
    case ID_TREE_INSERT_NEIGHBOUR: InsertNeighbour(); break;
    case ID_TREE_INSERT_CHILD: InsertChild(); break;
    case ID_TREE_NEW_MEMO: InsertMemo(); break;
    case ID_TREE_DELETE_PAGE: DeleteCurrent(false); break;
    case ID_TREE_DELETE_SUBTREE: DeleteCurrent(true); break;
    case ID_TREE_COPY_PAGE: CopyCurrent(false); break;
    case ID_TREE_COPY_SUBTREE: CopyCurrent(true); break;
    case ID_TREE_SORT:
    case ID_TREE_SORT_CONTEXT: Sort(); break;
    case ID_TREE_LEFT:
    case ID_TREE_RIGHT:
    case ID_TREE_UP:
    case ID_TREE_DOWN: Move(id); break;
    case ID_TREE_MULTIPLE: MultipleMove(); break;
    case ID_TREE_ENTRY_STYLE: EditEntryStyle(); break;
    case ID_TREE_EXPAND_SIBLINGS: doc_.Tree().ExpandSiblings(CurrentPage()); break;
    case ID_TREE_COLLAPSE_SIBLINGS: doc_.Tree().CollapseSiblings(CurrentPage()); break;
    case ID_TREE_EXPAND_ALL: doc_.Tree().ToggleExpandAll(); break;
    case ID_TREE_BACKGROUND: ChooseBackground(); break;
    case ID_PAGE_PROPERTIES: ShowPageProperties(); break;
    // TitleEditor is non-null here because IsEnabled above required it.
    case ID_EDIT_CUT: TitleEditor()->cut(); break;
    case ID_EDIT_COPY: TitleEditor()->copy(); break;
    case ID_EDIT_PASTE: TitleEditor()->paste(); break;
    default: return false;
    }
    return true;
}

// With a null page only treeChanged is emitted and the selection stays as it is.
void CLeftView::AfterChange(CZTPageNode* select) {
    if (select) SelectPage(select);
    emit treeChanged();
}

// ---- commands

void CLeftView::InsertNeighbour() {
    // A null current page is passed through as is; the new page is selected and its title editor
    // opened at once.
    CZTPageNode* node =
        doc_.InsertPage(CurrentPage(), CZTPageTree::Placement::AsNeighbour, CZTPageTree::NewEntryTitle());
    if (!node) return;
    AfterChange(node);
    EditCurrentTitle();
}

void CLeftView::InsertChild() {
    CZTPageNode* cur = CurrentPage();
    CZTPageNode* node = doc_.InsertPage(cur, CZTPageTree::Placement::AsChild, CZTPageTree::NewEntryTitle());
    if (!node) return;
    // The parent is opened so the new child is visible before it is selected and edited.
    if (cur) setExpanded(model_->IndexOf(cur), true);
    AfterChange(node);
    EditCurrentTitle();
}

void CLeftView::InsertMemo() {
    // The quoted part of the pattern is kept literally, followed by the local date and time to the
    // minute; the memo gets a null parent and focus goes to the text instead of the title editor.
    QString title = QDateTime::currentDateTime().toString(QStringLiteral("'Memo 'yyyy-MM-dd HH:mm"));
    CZTPageNode* node = doc_.InsertPage(nullptr, CZTPageTree::Placement::AsChild, ToBytes(title));
    if (!node) return;
    AfterChange(node);
    emit textFocusRequested();
}

void CLeftView::DeleteCurrent(bool subtree) {
    CZTPageNode* cur = CurrentPage();
    if (!cur) return;
    // Cancelling the question leaves the tree untouched.
    if (!prompter_.AskOkCancel(MessageText(subtree ? UiMsg::ConfirmDeleteSubtree : UiMsg::ConfirmDeletePage))) return;
    CZTPageTree::DeleteResult r = doc_.DeletePage(cur, subtree);
    // When the deletion suggests no page to select, the first root page is taken; in an emptied
    // tree the selection is cleared and treeChanged is still emitted.
    if (!r.select) r.select = doc_.Tree().FirstRootPage();
    if (r.select)
        AfterChange(r.select);
    else {
        SelectPage(nullptr);
        emit treeChanged();
    }
}

void CLeftView::CopyCurrent(bool subtree) {
    CZTPageNode* cur = CurrentPage();
    if (!cur) return;
    // The wait cursor must be restored after the copy, so the two override calls stay paired.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    doc_.CopyPages(cur, subtree, cur, false);
    QApplication::restoreOverrideCursor();
    AfterChange(cur);
}

// Reached only through Execute, whose IsEnabled check ensures a current page that can move that
// way; a null result means nothing moved.
void CLeftView::Move(int id) {
    CZTPageNode* cur = CurrentPage();
    CZTPageNode* moved = nullptr;
    switch (id) {
    case ID_TREE_UP: moved = doc_.MoveUp(cur); break;
    case ID_TREE_DOWN: moved = doc_.MoveDown(cur); break;
    case ID_TREE_LEFT: moved = doc_.MoveLeft(cur); break;
    case ID_TREE_RIGHT: moved = doc_.MoveRight(cur); break;
    }
    if (!moved) return;
    // The page's parent after the move is opened so the moved page stays visible where it now
    // hangs.
    if (CZTPageNode* p = moved->Parent()) setExpanded(model_->IndexOf(p), true);
    AfterChange(moved);
}

void CLeftView::Sort() {
    CZTPageNode* cur = CurrentPage();
    CZTSortDialog dlg(this);
    if (dlg.exec() != QDialog::Accepted) return;
    // The dialog's choices decide whether lower levels are sorted too and in which direction.
    doc_.SortSiblings(cur, dlg.AllLevels(), dlg.Descending());
    AfterChange(cur);
}

void CLeftView::EditEntryStyle() {
    CZTPageNode* cur = CurrentPage();
    // The current page is non-null here because IsEnabled requires one for this command.
    CZTTreeEntryDialog dlg(QString::fromStdString(zt::Cp1252ToUtf8(cur->Title())), cur->Style(), this);
    if (dlg.exec() != QDialog::Accepted) return;
    const std::string title = ToBytes(dlg.Title());
    // The rename runs only when the title bytes changed; a refused rename shows a warning, but the
    // style below is still applied.
    if (title != cur->Title()) {
        if (!doc_.RenamePage(cur, title)) prompter_.Message(MessageText(CoreMsg::EmptyName), Prompter::Icon::Warning);
    }
    TreeEntryStyle style = dlg.Style();
    // The style is written only when its flags changed, a colour was picked, or spreading it to
    // siblings or subtrees was asked for.
    if (style.flags != cur->Style().flags || dlg.ColourChosen() || dlg.Siblings() || dlg.Subtrees())
        doc_.SetTreeEntryStyle(cur, style, dlg.Siblings(), dlg.Subtrees());
    viewport()->update();
    AfterChange(cur);
}

void CLeftView::MultipleMove() {
    CZTMultipleDialog dlg(doc_, prompter_, CurrentPage(), this);
    // Every target the dialog reports is selected at once while it stays open; treeChanged follows
    // whatever the dialog did.
    connect(&dlg, &CZTMultipleDialog::targetChosen, this, [this](CZTPageNode* target) { AfterChange(target); });
    dlg.exec();
    emit treeChanged();
}

void CLeftView::ChooseBackground() {
    TreeBackground bg = doc_.Background();
    // Without a set colour the dialog starts at white, unlike ApplyBackground, which falls back to
    // the palette's base colour.
    QColor initial = bg.colorSet ? QColor(bg.color & 0xFF, (bg.color >> 8) & 0xFF, (bg.color >> 16) & 0xFF)
                                 : QColor(Qt::white);
    QColor c = QColorDialog::getColor(initial, this, QStringLiteral("Hintergrundfarbe der Baumansicht"));
    if (!c.isValid()) return;
    // Packed the same way ApplyBackground unpacks it, e.g. (255, 128, 0) gives 0x0080FF; an
    // invalid colour from the dialog means cancel and changes nothing.
    doc_.SetBackground(int32_t(c.red() | (c.green() << 8) | (c.blue() << 16)));
    ApplyBackground();
    emit treeChanged();
}

void CLeftView::ShowPageProperties() {
    CZTPagePropertiesDialog dlg(doc_, CurrentPage(), this);
    dlg.exec();
}

// ---- input

QMenu* CLeftView::CreateContextMenu(QWidget* parent) {
    auto* menuPtr = new QMenu(parent);
    QMenu& menu = *menuPtr;
    auto add = [&](QMenu* m, const char* text, int id) {
        QAction* a = m->addAction(QString::fromUtf8(text));
        a->setData(id);
        // Commands the view does not handle ask the commandEnabled hook and are disabled when it
        // is unset; triggering them calls runCommand, which does nothing when that hook is unset.
        bool enabled = Handles(id) ? IsEnabled(id) : (commandEnabled && commandEnabled(id));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, id] {
            if (Handles(id))
                Execute(id);
            else if (runCommand)
                runCommand(id);
        });
    };
    QMenu* insert = menu.addMenu(QStringLiteral("Neue Seite einfügen"));
    add(insert, "als Nachbar", ID_TREE_INSERT_NEIGHBOUR);
    add(insert, "als Kind", ID_TREE_INSERT_CHILD);
    // The whole submenu is greyed out when the tree cannot be edited, whatever its entries say.
    insert->setEnabled(editable_);
    menu.addSeparator();
    add(&menu, "Seite kopieren", ID_TREE_COPY_PAGE);
    add(&menu, "Unterbaum kopieren", ID_TREE_COPY_SUBTREE);
    menu.addSeparator();
    add(&menu, "Seite löschen", ID_TREE_DELETE_PAGE);
    add(&menu, "Unterbaum löschen", ID_TREE_DELETE_SUBTREE);
    menu.addSeparator();
    add(&menu, "Verschieben/Kopieren...", ID_TREE_MULTIPLE);
    menu.addSeparator();
    add(&menu, "Nachbarseiten öffnen", ID_TREE_EXPAND_SIBLINGS);
    add(&menu, "Nachbarseiten schließen", ID_TREE_COLLAPSE_SIBLINGS);
    menu.addSeparator();
    add(&menu, "Drucken...", ID_PAGE_PRINT);
    add(&menu, "Seitenansicht...", ID_PAGE_PREVIEW);
    menu.addSeparator();
    QMenu* imp = menu.addMenu(QStringLiteral("Importieren"));
    add(imp, "Verzeichnis...", ID_IMPORT_DIRECTORY_PAGES);
    add(imp, "Zipdatei...", ID_IMPORT_ZIP_PAGES);
    add(imp, "Zettrix-Datei...", ID_IMPORT_ZTD_PAGES);
    add(imp, "Textdatei...", ID_IMPORT_TEXT_PAGES);
    QMenu* exp = menu.addMenu(QStringLiteral("Exportieren"));
    add(exp, "als Text...", ID_EXPORT_TEXT_PAGES);
    add(exp, "als Verzeichnis...", ID_EXPORT_DIRECTORY_PAGES);
    // The registered formats without a dialog of their own, as the registry names them.
    const auto formats = FormatsWithoutDialog(FormatDirection::Export);
    // Formats beyond the reserved id range are left out; an empty menuText gives "als " plus the
    // name plus "...", and any "&" is removed from the text.
    for (size_t i = 0; i < formats.size() && ID_FORMAT_EXPORT_PAGES + int(i) < ID_FORMAT_EXPORT_END; ++i) {
        std::string text = formats[i]->menuText.empty() ? "als " + formats[i]->name + "..." : formats[i]->menuText;
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
        add(exp, text.c_str(), ID_FORMAT_EXPORT_PAGES + int(i));
    }
    menu.addSeparator();
    add(&menu, "Sortieren...", ID_TREE_SORT_CONTEXT);
    add(&menu, "Baumeintrag bearbeiten...", ID_TREE_ENTRY_STYLE);
    add(&menu, "Hintergrundfarbe...", ID_TREE_BACKGROUND);
    menu.addSeparator();
    add(&menu, "Eigenschaften...", ID_PAGE_PROPERTIES);
    // The caller owns and must delete the menu.
    return menuPtr;
}

void CLeftView::contextMenuEvent(QContextMenuEvent* event) {
    QModelIndex idx = indexAt(event->pos());
    // A right click on a row makes it current first; a keyboard menu leaves the selection and
    // opens at the bottom-left of the current row instead of the pointer position.
    if (idx.isValid() && event->reason() == QContextMenuEvent::Mouse) setCurrentIndex(idx);
    // The unique_ptr deletes the menu when exec returns.
    std::unique_ptr<QMenu> menu(CreateContextMenu(this));
    QPoint at = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse && currentIndex().isValid())
        at = viewport()->mapToGlobal(visualRect(currentIndex()).bottomLeft());
    menu->exec(at);
}

void CLeftView::keyPressEvent(QKeyEvent* event) {
    // Entf and Einfg act only without modifiers and outside title editing, so in the editor they
    // keep their text meaning; a disabled command swallows the key without doing anything.
    if (state() != QAbstractItemView::EditingState && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Delete) {
            Execute(ID_TREE_DELETE_PAGE);
            return;
        }
        if (event->key() == Qt::Key_Insert) {
            Execute(ID_TREE_INSERT_NEIGHBOUR);
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void CLeftView::mouseReleaseEvent(QMouseEvent* event) {
    // Taken before the base handler, which may change the current index on this click.
    QModelIndex before = currentIndex();
    QTreeView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    QModelIndex idx = indexAt(event->position().toPoint());
    // Only a left click released on the current row with children opens or closes it.
    if (!idx.isValid() || idx != currentIndex() || !model_->hasChildren(idx)) return;
    // A click on an entry opens it; with the toggle setting a click on an open
    // entry closes it.
    if (!isExpanded(idx))
        expand(idx);
    else if (toggleOnClick_ && before.isValid())
        collapse(idx);
}

} // namespace zt::ui
