// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands: the actions of the command table, the window's
// own commands (document, panes, navigation, tray), the edit commands that go
// to the view with the focus, and the dispatch by the table's part.
#include "ui/app/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QToolBar>

#include "core/document.h"
#include "core/visithistory.h"
#include "ui/app/bars.h"
#include "ui/app/docdialogs.h"
#include "ui/files/listview.h"
#include "ui/host/commands.h"
#include "ui/reminders/remindercenter.h"
#include "ui/text/textview.h"
#include "ui/help/helpwindow.h"
#include "ui/tree/leftview.h"
#include "ui/tree/pagetreemodel.h"
#include "ui/widgets/icons.h"

namespace zt::ui {

// Builds one QAction per command-table entry and keeps it in actions_ under the command's id.
// Every trigger goes through Execute, so the enable check runs again at that moment. A prompt is
// split at its first newline: the text before it goes to the status bar and the text after it
// becomes the tooltip. For example, "Saves the document\nSave" gives the status tip "Saves the
// document" and the tooltip "Save". A prompt without a newline is used whole as the status tip,
// and the tooltip is then the menu text with every '&' removed, so "&Save" gives "Save".
void CMainFrame::CreateActions() {
    for (const CommandInfo& c : AllCommands()) {
        auto* a = new QAction(QString::fromUtf8(c.menuText), this);
        QString prompt = QString::fromUtf8(c.prompt);
        const qsizetype nl = prompt.indexOf(QLatin1Char('\n'));
        QString tip = nl >= 0 ? prompt.mid(nl + 1) : QString::fromUtf8(c.menuText).remove(QLatin1Char('&'));
        tip.replace(QStringLiteral("&&"), QStringLiteral("&"));
        a->setStatusTip(nl >= 0 ? prompt.left(nl) : prompt);
        a->setToolTip(tip);
        a->setData(c.id);
        a->setIcon(CommandIcon(c.id));
        a->setIconVisibleInMenu(true);
        // An empty key string in the table means the command gets no shortcut.
        if (*c.key) a->setShortcut(QKeySequence(QString::fromLatin1(c.key)));
        const int id = c.id;
        // The id is copied out of the loop reference so that each lambda keeps its own command id.
        connect(a, &QAction::triggered, this, [this, id] { Execute(id); });
        actions_[c.id] = a;
        addAction(a); // keys work even for commands without a menu entry
    }
    // Adds extra shortcuts while keeping the table's own key first in the list, so it stays the
    // primary shortcut shown in menus. The id must already be in actions_, because the lambda
    // dereferences the stored action without checking for null.
    auto extraKeys = [this](int id, std::initializer_list<const char*> keys) {
        QList<QKeySequence> list{actions_[id]->shortcut()};
        for (const char* k : keys) list << QKeySequence(QString::fromLatin1(k));
        actions_[id]->setShortcuts(list);
    };
    extraKeys(ID_EDIT_COPY, {"Ctrl+Ins"});
    extraKeys(ID_EDIT_PASTE, {"Shift+Ins"});
    extraKeys(ID_EDIT_CUT, {"Shift+Del"});
    extraKeys(ID_EDIT_UNDO, {"Alt+Backspace"});
    // F6 replaces whatever key the table gave the next-pane command.
    actions_[ID_NEXT_PANE]->setShortcuts({QKeySequence(Qt::Key_F6)});
    // Shift+F6 has no entry in the command table. It is a bare action that calls NextPane
    // directly, so it skips Execute and the enable check.
    auto* prevPane = new QAction(this);
    prevPane->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
    connect(prevPane, &QAction::triggered, this, [this] { NextPane(true); });
    addAction(prevPane);
    // Only these actions are checkable, so UpdateCommandUI copies the checked state reported by
    // the parts to these actions alone.
    for (int id : {ID_VIEW_TREE, ID_VIEW_FILES, ID_TREE_EXPAND_ALL, ID_WRAP_PRINTER, ID_WRAP_WINDOW, ID_WRAP_NONE,
                   ID_CHAR_BOLD, ID_CHAR_ITALIC, ID_CHAR_UNDERLINE, ID_PARA_LEFT, ID_PARA_CENTER, ID_PARA_RIGHT,
                   ID_BULLET, ID_CHAR_STRIKEOUT, ID_CHAR_SUPERSCRIPT, ID_CHAR_SUBSCRIPT, ID_TEXT_COLOUR,
                   ID_TEXT_BACKGROUND})
        actions_[id]->setCheckable(true);
    // The menu bar's own texts for the keys.
    for (auto& [id, a] : actions_) a->setShortcutVisibleInContextMenu(true);
}

// Returns null for any id that CreateActions did not build an action for.
QAction* CMainFrame::Action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

// Each part registers a pair: an enable query that may report a checked state, and a runner. The
// lambdas dereference tree_, files_ and text_ when they are called, so those views must exist
// before any command is queried. The files part ignores the checked pointer, so its commands
// always stay unchecked.
void CMainFrame::RegisterCommands() {
    commands_.Register(Part::Window, {[this](int id, bool* checked) { return IsWindowCommandEnabled(id, checked); },
                                      [this](int id) { RunWindowCommand(id); }});
    commands_.Register(Part::Edit, {[this](int id, bool* checked) { return IsEditCommandEnabled(id, checked); },
                                    [this](int id) { RunEditCommand(id); }});
    commands_.Register(Part::Tree, {[this](int id, bool* checked) { return tree_->IsEnabled(id, checked); },
                                    [this](int id) { tree_->Execute(id); }});
    commands_.Register(Part::Files, {[this](int id, bool*) { return files_->IsEnabled(id); },
                                     [this](int id) { files_->Execute(id); }});
    commands_.Register(Part::Text, {[this](int id, bool* checked) { return text_->IsEnabled(id, checked); },
                                    [this](int id) { text_->Execute(id); }});
}

bool CMainFrame::IsCommandEnabled(int id, bool* checked) const {
    // The flag is cleared first, so a part that never writes it leaves the action unchecked.
    if (checked) *checked = false;
    // A command that changes the document waits for an editable one,
    // whatever its part says.
    const CommandInfo* c = FindCommand(id);
    // An id missing from the table (c is null) skips this test and is decided by its part alone.
    if (c && (c->facts & kChangesDocument) && !IsEditable()) return false;
    return commands_.IsEnabled(id, checked);
}

void CMainFrame::UpdateCommandUI() {
    // Returns early while the tree view does not exist yet, because the registered queries would
    // dereference the views.
    if (!tree_) return;
    for (auto& [id, a] : actions_) {
        bool checked = false;
        a->setEnabled(IsCommandEnabled(id, &checked));
        // The checked state is applied only to checkable actions; the others ignore what the part
        // reported.
        if (a->isCheckable()) a->setChecked(checked);
    }
    text_->UpdateFontBar();
}

void CMainFrame::Execute(int id) {
    // Enablement is computed again here, because the actions' enabled flags are only as fresh as
    // the last UpdateCommandUI. The UI is refreshed only when the dispatch reports that it ran a
    // command.
    if (!IsCommandEnabled(id)) return;
    if (!commands_.Execute(id)) return;
    UpdateCommandUI();
    UpdateStatus();
}

// The edit commands go to the files view while it has the focus (paste),
// else to the text view while it is active, else to the tree's title editor.
bool CMainFrame::IsEditCommandEnabled(int id, bool* checked) const {
    // The order matters: the files view wins, then the text view, then the tree. Cut, copy and
    // paste go to the tree only while its title editor exists, and every other id is disabled.
    if (files_->Handles(id)) return files_->IsEnabled(id);
    if (text_->Handles(id)) return text_->IsEnabled(id, checked);
    switch (id) {
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_EDIT_PASTE: return tree_->TitleEditor() && tree_->IsEnabled(id);
    default: return false;
    }
}

void CMainFrame::RunEditCommand(int id) {
    // This follows the same order as IsEditCommandEnabled, so the view that answered the enable
    // query is the one that runs the command. Edit ids that no view handles do nothing.
    if (files_->Handles(id)) files_->Execute(id);
    else if (text_->Handles(id)) text_->Execute(id);
    else if (id == ID_EDIT_CUT || id == ID_EDIT_COPY || id == ID_EDIT_PASTE) tree_->Execute(id);
}

bool CMainFrame::IsWindowCommandEnabled(int id, bool* checked) const {
    // cur is null when no page is current; the parent and child cases test for that.
    CZTPageNode* cur = tree_->CurrentPage();
    switch (id) {
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_NEW_INSTANCE:
    case ID_DOC_PROPERTIES:
    case ID_ARCHIVES:
    case ID_APP_EXIT:
    case ID_APP_ABOUT:
    case ID_HELP:
    case ID_OPTIONS:
    case ID_NEXT_PANE:
    case ID_CONTEXT_MENU:
    case ID_SELECT_PAGE:
    case ID_SELECT_FILE:
    case ID_TRAY_SHOW:
    case ID_TRAY_EXIT:
    case ID_HISTORY:
    case ID_REMOVE_HISTORY: return true;
    // Hiding to the tray needs a tray icon and a window that is not already hidden.
    case ID_TRAY_HIDE: return tray_ && !hiddenToTray_;
    case ID_TRAY_SAVE: return doc_->IsModified();
    case ID_REMINDERS: return IsEditable();
    case ID_VIEW_TREE:
        if (checked) *checked = TreePaneShown();
        return true;
    case ID_VIEW_FILES:
        if (checked) *checked = FilesPaneShown();
        return true;
    case ID_NAV_BACK: return visits_->CanGoBack();
    case ID_NAV_FORWARD: return visits_->CanGoForward();
    case ID_NAV_PARENT: return cur && cur->Parent();
    case ID_NAV_CHILD: return cur && cur->HasChildren();
    // Previous and next follow the tree's visible row order. A valid index above or below means
    // that such a row exists.
    case ID_NAV_PREV_PAGE: return tree_->indexAbove(tree_->currentIndex()).isValid();
    case ID_NAV_NEXT_PAGE: return tree_->indexBelow(tree_->currentIndex()).isValid();
    default: return false;
    }
}

void CMainFrame::RunWindowCommand(int id) {
    switch (id) {
    case ID_FILE_NEW:
        if (SaveModified()) NewDocument();
        break;
    case ID_FILE_OPEN: {
        // The file is chosen first and the save question comes after it, so cancelling the dialog
        // asks nothing. The dialog starts in the folder of the current document.
        const QString file = ChooseFile(false, QFileInfo(DocumentPath()).absolutePath());
        // The document is opened only if a file was chosen and SaveModified returns true.
        if (!file.isEmpty() && SaveModified()) OpenDocument(file, true);
        break;
    }
    case ID_FILE_SAVE: SaveDocument(); break;
    case ID_FILE_SAVE_AS: SaveDocumentAs(); break;
    case ID_TRAY_SAVE: SaveDocument(); break;
    case ID_NEW_INSTANCE: StartInstance(QStringLiteral("/empty")); break;
    case ID_DOC_PROPERTIES: DocProperties(); break;
    case ID_ARCHIVES: Archives(); break;
    case ID_APP_EXIT:
    case ID_TRAY_EXIT: ExitApplication(); break;
    case ID_APP_ABOUT: ShowAboutBox(this); break;
    case ID_HELP: CZTHelpWindow::ShowTopic({}, this); break;
    case ID_OPTIONS: ShowOptions(); break;
    case ID_HISTORY: ShowHistory(); break;
    case ID_REMINDERS: reminders_->EditReminders(); break;
    case ID_REMOVE_HISTORY: RemoveHistory(); break;
    case ID_VIEW_TREE:
        ToggleTreePane();
        UpdateCommandUI();
        break;
    case ID_VIEW_FILES:
        ToggleFilesPane();
        UpdateCommandUI();
        break;
    case ID_NEXT_PANE: NextPane(false); break;
    case ID_CONTEXT_MENU:
        // Shift+F10 as the context-menu key: the view with the focus opens
        // its menu at its caret or current item.
        if (QWidget* w = QApplication::focusWidget(); w && isAncestorOf(w)) {
            // The event is sent with the Keyboard reason and the centre of the focused widget as
            // its position, mapped to global coordinates for the global point.
            const QPoint at = w->rect().center();
            QContextMenuEvent e(QContextMenuEvent::Keyboard, at, w->mapToGlobal(at));
            QApplication::sendEvent(w, &e);
        }
        break;
    case ID_SELECT_PAGE:
        if (!pageBar_->isVisible()) pageBar_->show();
        pageList_->Open(false);
        break;
    case ID_SELECT_FILE:
        if (!pageBar_->isVisible()) pageBar_->show();
        pageList_->Open(true);
        break;
    case ID_TRAY_SHOW: ShowFromTray(); break;
    case ID_TRAY_HIDE: HideToTray(); break;
    case ID_NAV_BACK:
    case ID_NAV_FORWARD:
    case ID_NAV_PARENT:
    case ID_NAV_CHILD:
    case ID_NAV_PREV_PAGE:
    case ID_NAV_NEXT_PAGE: Navigate(id); break;
    default: break;
    }
}

void CMainFrame::Navigate(int id) {
    CZTPageNode* cur = tree_->CurrentPage();
    CZTPageTreeModel* model = tree_->PageModel();
    CZTPageNode* target = nullptr;
    bool fromHistory = false;
    // The history uses this predicate to test whether a page ident still exists in the document's
    // tree.
    auto exists = [this](int32_t ident) { return doc_->Tree().FindPage(ident) != nullptr; };
    switch (id) {
    case ID_NAV_BACK:
        target = doc_->Tree().FindPage(visits_->GoBack(exists));
        fromHistory = true;
        break;
    case ID_NAV_FORWARD:
        target = doc_->Tree().FindPage(visits_->GoForward(exists));
        fromHistory = true;
        break;
    case ID_NAV_PARENT: target = cur ? cur->Parent() : nullptr; break;
    case ID_NAV_CHILD: target = cur ? cur->FirstChild() : nullptr; break;
    case ID_NAV_PREV_PAGE: target = model->Node(tree_->indexAbove(tree_->currentIndex())); break;
    case ID_NAV_NEXT_PAGE: target = model->Node(tree_->indexBelow(tree_->currentIndex())); break;
    }
    // Nothing happens when there is no target: no parent, no child, no row above or below, or no
    // page from the history.
    if (!target) return;
    // navigating_ is true only during SelectPage, and only for back and forward. Code that reacts
    // to the selection during that call can therefore tell a history move from an ordinary one.
    navigating_ = fromHistory;
    tree_->SelectPage(target);
    navigating_ = false;
}

void CMainFrame::NextPane(bool backwards) {
    // Panes are visited in the fixed order tree, text, files. The current pane is the one that is,
    // or contains, the focus widget.
    QWidget* panes[3] = {tree_, text_, files_};
    int at = -1;
    QWidget* f = QApplication::focusWidget();
    for (int i = 0; i < 3; ++i)
        if (f && (f == panes[i] || panes[i]->isAncestorOf(f))) at = i;
    for (int step = 1; step <= 3; ++step) {
        // Adding 6 keeps the dividend non-negative before the modulo. For example, going backwards
        // from the tree (at 0) by step 1 gives (0 - 1 + 6) % 3 = 2, the files pane. With no
        // focused pane, counting starts as if the tree had the focus.
        int i = ((at < 0 ? 0 : at) + (backwards ? -step : step) + 6) % 3;
        // A pane is skipped when it is hidden or its splitter has collapsed it to zero size. The
        // third step lands back on the current pane.
        if (panes[i]->isVisible() && panes[i]->width() > 0 && panes[i]->height() > 0) {
            panes[i]->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// The tree column counts as shown while it has any width; hiding keeps the
// width so that showing it again brings the same layout back.
bool CMainFrame::TreePaneShown() const {
    const QList<int> s = vsplit_->sizes();
    return s.size() == 2 && s[0] > 0;
}

// The files pane counts as shown only when both the right column and the files part inside it have
// size.
bool CMainFrame::FilesPaneShown() const {
    const QList<int> v = vsplit_->sizes(), h = hsplit_->sizes();
    return v.size() == 2 && h.size() == 2 && v[1] > 0 && h[1] > 0;
}

void CMainFrame::ToggleTreePane() {
    QList<int> s = vsplit_->sizes();
    if (s.size() != 2) return;
    const int t = s[0], r = s[1], sum = t + r;
    if (t > 0) {
        // The width is remembered before the whole width goes to the right column, so showing the
        // tree again can restore it.
        hiddenTreeWidth_ = t;
        vsplit_->setSizes({0, sum});
        return;
    }
    int width = hiddenTreeWidth_;
    // A stored width that is missing, or wider than three quarters of the total, falls back to a
    // quarter. With a total of 800, a stored 700 exceeds 600 and becomes 200, while a stored 180
    // is kept.
    if (width <= 0 || width > sum - sum / 4) width = sum / 4;
    vsplit_->setSizes({width, sum - width});
}

void CMainFrame::ToggleFilesPane(bool hideToo) {
    QList<int> v = vsplit_->sizes();
    // If the right column is collapsed, it first gets three quarters of the total width, leaving a
    // quarter to the tree.
    if (v.size() == 2 && v[1] == 0) {
        // The right column itself is hidden: give it its room back first.
        const int sum = v[0] + v[1];
        vsplit_->setSizes({sum / 4, sum - sum / 4});
    }
    QList<int> h = hsplit_->sizes();
    if (h.size() != 2) return;
    const int x = h[0], f = h[1], sum = x + f;
    // When the files pane is already visible it is hidden only if hideToo is set; otherwise the
    // call leaves it as it is.
    if (f > 0) {
        if (hideToo) {
            hiddenFilesHeight_ = f;
            hsplit_->setSizes({sum, 0});
        }
        return;
    }
    int files = hiddenFilesHeight_;
    // A stored height that is missing, or larger than half the total, falls back to about a
    // quarter. With a total of 400, max(300, 200) = 300, so the files pane gets 100.
    if (files <= 0 || files > sum / 2) files = sum - std::max(sum - sum / 4, 2 * sum / 4);
    hsplit_->setSizes({sum - files, files});
}

} // namespace zt::ui
