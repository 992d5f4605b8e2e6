// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus, bars and status bar, all built from the command
// table's actions.
#include "ui/app/mainframe.h"
#include "ui/exchange/formatcommands.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "ui/app/bars.h"
#include "ui/app/docdialogs.h"
#include "ui/app/lockkeys.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/widgets/viewframe.h"
#ifdef ZT_HAVE_SCRIPT
#include "ui/script/scriptconsole.h"
#endif

namespace zt::ui {

void CMainFrame::CreateMenus() {
    QMenuBar* bar = menuBar();
    // actions_ must already hold an action for every id used below.
    auto add = [this](QMenu* m, int id) { m->addAction(actions_[id]); };

    fileMenu_ = bar->addMenu(QStringLiteral("&Datei"));
    for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_CONNECT, ID_RELOAD, ID_ENCRYPTION, ID_FILE_SAVE, ID_FILE_SAVE_AS,
                   ID_MERGE_WITH, ID_NEW_INSTANCE, ID_HISTORY, ID_REMOVE_HISTORY})
        add(fileMenu_, id);
    fileMenu_->addSeparator();
    QMenu* imp = fileMenu_->addMenu(QStringLiteral("&Importieren"));
    add(imp, ID_IMPORT_DIRECTORY);
    add(imp, ID_IMPORT_ZIP);
    imp->addSeparator();
    add(imp, ID_IMPORT_FOREIGN);
    QMenu* exp = fileMenu_->addMenu(QStringLiteral("E&xportieren"));
    add(exp, ID_EXPORT_TEXT);
    add(exp, ID_EXPORT_DIRECTORY);
    add(exp, ID_EXPORT_SPECIAL_DIRECTORY);
    add(exp, ID_EXPORT_HTML);
    // Only format commands with ids below ID_FORMAT_EXPORT_PAGES go into the export menu.
    for (const CommandInfo& c : FormatCommandInfos())
        if (c.id < ID_FORMAT_EXPORT_PAGES) add(exp, c.id);
    fileMenu_->addSeparator();
    add(fileMenu_, ID_FILE_PRINT);
    add(fileMenu_, ID_FILE_PRINT_PREVIEW);
    add(fileMenu_, ID_FILE_PRINT_PDF);
    add(fileMenu_, ID_FILE_PRINT_SETUP);
    fileMenu_->addSeparator();
    add(fileMenu_, ID_DOC_PROPERTIES);
    add(fileMenu_, ID_REMINDERS);
#ifdef ZT_HAVE_SCRIPT
    AddScriptConsoleCommand(*this, fileMenu_);
#endif
    fileMenu_->addSeparator();
    // The recent files are inserted just before this separator. RebuildRecentFiles depends on it
    // and on fileMenu_ staying alive.
    recentAnchor_ = fileMenu_->addSeparator();
    add(fileMenu_, ID_ARCHIVES);
    fileMenu_->addSeparator();
    add(fileMenu_, ID_APP_EXIT);
    // The recent-file entries are rebuilt each time the file menu opens, so changes to
    // settings_.recentFiles show up at once.
    connect(fileMenu_, &QMenu::aboutToShow, this, &CMainFrame::RebuildRecentFiles);

    QMenu* tree = bar->addMenu(QStringLiteral("Bau&m"));
    add(tree, ID_TREE_NEW_MEMO);
    QMenu* del = tree->addMenu(QStringLiteral("Seite l&öschen"));
    add(del, ID_TREE_DELETE_PAGE);
    add(del, ID_TREE_DELETE_SUBTREE);
    tree->addSeparator();
    add(tree, ID_TREE_SORT);
    tree->addSeparator();
    for (int id : {ID_TREE_LEFT, ID_TREE_RIGHT, ID_TREE_UP, ID_TREE_DOWN, ID_TREE_MULTIPLE}) add(tree, id);
    tree->addSeparator();
    add(tree, ID_PAGE_PROPERTIES);
    tree->addSeparator();
    add(tree, ID_TREE_EXPAND_ALL);
    add(tree, ID_VIEW_TREE);

    QMenu* edit = bar->addMenu(QStringLiteral("&Bearbeiten"));
    add(edit, ID_EDIT_UNDO);
    edit->addSeparator();
    for (int id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_SELECT_ALL}) add(edit, id);
    edit->addSeparator();
    for (int id : {ID_EDIT_FIND, ID_EDIT_REPEAT, ID_EDIT_REPLACE, ID_SEARCH_REPLACE}) add(edit, id);
    edit->addSeparator();
    add(edit, ID_INSERT_DATETIME);
    add(edit, ID_INSERT_TABLE);
    QMenu* wrap = edit->addMenu(QStringLiteral("&Zeilenumbruch"));
    for (int id : {ID_WRAP_PRINTER, ID_WRAP_WINDOW, ID_WRAP_NONE}) add(wrap, id);
    add(edit, ID_PAGE_BACKGROUND);
    add(edit, ID_FOLLOW_LINK);

    QMenu* files = bar->addMenu(QStringLiteral("Dateie&n"));
    add(files, ID_FILES_NEW);
    add(files, ID_FILES_SELECT_ALL);
    files->addSeparator();
    add(files, ID_FILES_IMPORT);
    add(files, ID_FILES_EXPORT);
    QMenu* into = files->addMenu(QStringLiteral("In den &Text einfügen"));
    add(into, ID_FILES_INSERT_TEXT);
    add(into, ID_FILES_INSERT_PICTURE);
    files->addSeparator();
    add(files, ID_FILES_OPEN);
    files->addSeparator();
    add(files, ID_FILES_RENAME);
    add(files, ID_FILES_DELETE);
    files->addSeparator();
    add(files, ID_FILES_PROPERTIES);
    files->addSeparator();
    add(files, ID_VIEW_FILES);

    QMenu* settings = bar->addMenu(QStringLiteral("&Einstellungen"));
    add(settings, ID_OPTIONS);

    QMenu* help = bar->addMenu(QStringLiteral("&?"));
    add(help, ID_HELP);
    add(help, ID_APP_ABOUT);

    // findChildren searches recursively, so submenus such as "Importieren" are also connected.
    // Every menu updates its actions' enabled state just before it is shown. This must run after
    // all menus exist; a menu added later would not be connected.
    for (QMenu* m : bar->findChildren<QMenu*>()) connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
}

void CMainFrame::RebuildRecentFiles() {
    for (QAction* a : recentActions_) {
        fileMenu_->removeAction(a);
        // deleteLater waits until control is back in the event loop, so an action whose own
        // triggered handler is still running is not destroyed under it.
        a->deleteLater();
    }
    recentActions_.clear();
    QAction* before = recentAnchor_;
    if (settings_.recentFiles.isEmpty()) {
        // The framework shows a disabled entry while the list is empty.
        auto* a = new QAction(QString::fromUtf8(FindCommand(ID_FILE_MRU_FILE1)->menuText), fileMenu_);
        a->setEnabled(false);
        fileMenu_->insertAction(before, a);
        recentActions_.push_back(a);
        return;
    }
    QFontMetrics fm(fileMenu_->font());
    int i = 0;
    for (const QString& path : settings_.recentFiles) {
        ++i;
        QString shown = FitText(path, fm, 420);
        // A '&' in a path is doubled so it shows literally rather than making the next character a
        // mnemonic. The "&%1" prefix then makes the list number the entry's mnemonic.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* a = new QAction(QStringLiteral("&%1 %2").arg(i).arg(shown), fileMenu_);
        a->setStatusTip(QString::fromUtf8(FindCommand(ID_FILE_MRU_FILE1)->prompt));
        // The data carries the matching command id: the third entry gets ID_FILE_MRU_FILE1 + 2.
        a->setData(ID_FILE_MRU_FILE1 + i - 1);
        connect(a, &QAction::triggered, this, [this, path] {
            // The path is captured by value, so the entry still opens the right file after the
            // list changes. When SaveModified() returns false, the current document stays and
            // nothing is opened.
            if (!SaveModified()) return;
            OpenDocument(path, true);
        });
        fileMenu_->insertAction(before, a);
        recentActions_.push_back(a);
    }
}

QToolBar* CMainFrame::MakeBar(const char* name, const QString& title, std::initializer_list<int> ids) {
    auto* bar = new QToolBar(title, this);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setIconSize(QSize(16, 16));
    for (int id : ids) {
        // An id of 0 in the list stands for a separator, not a command.
        if (id == 0)
            bar->addSeparator();
        else
            bar->addAction(actions_[id]);
    }
    return bar;
}

void CMainFrame::CreateBars() {
    toolBar_ = MakeBar("toolBar", QStringLiteral("Werkzeugleiste - Zettrix"),
                       {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
                        ID_FILE_PRINT, 0, ID_SEARCH_REPLACE, 0, ID_INSERT_DATETIME, 0, ID_HELP});
    treeBar_ = MakeBar("treeBar", QStringLiteral("Baumleiste - Zettrix"),
                       {ID_TREE_NEW_MEMO, ID_TREE_SORT, 0, ID_TREE_LEFT, ID_TREE_RIGHT, ID_TREE_UP, ID_TREE_DOWN});
    navBar_ = MakeBar("navigationBar", QStringLiteral("Navigationsleiste - Zettrix"),
                      {ID_NAV_BACK, ID_NAV_FORWARD, 0, ID_NAV_PARENT, ID_NAV_CHILD, 0, ID_NAV_PREV_PAGE,
                       ID_NAV_NEXT_PAGE});
    editBar_ = MakeBar("editBar", QStringLiteral("Bearbeitungsleiste - Zettrix"),
                       {ID_CHAR_BOLD, ID_CHAR_ITALIC, ID_CHAR_UNDERLINE, 0, ID_PARA_LEFT, ID_PARA_CENTER,
                        ID_PARA_RIGHT, 0, ID_INDENT_LESS, ID_INDENT_MORE, 0, ID_BULLET, 0, ID_INSERT_TABLE});

    fontBar_ = new QToolBar(QStringLiteral("Fontleiste - Zettrix"), this);
    fontBar_->setObjectName(QStringLiteral("fontBar"));
    fontBar_->setIconSize(QSize(16, 16));
    fontBar_->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    auto* faces = new QComboBox(fontBar_);
    faces->setObjectName(QStringLiteral("fontNameBox"));
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    // The default font is put first in the list when it is not installed. The non-editable box
    // then has an item that setCurrentText can select.
    if (!families.contains(settings_.prefs.defaultFont)) families.prepend(settings_.prefs.defaultFont);
    faces->addItems(families);
    faces->setMaxVisibleItems(16);
    faces->setCurrentText(settings_.prefs.defaultFont);
    faces->setMinimumContentsLength(24);
    faces->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* sizes = new QComboBox(fontBar_);
    sizes->setObjectName(QStringLiteral("fontSizeBox"));
    for (int s : {5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 32, 36, 48, 72})
        sizes->addItem(QString::number(s));
    sizes->setMaxVisibleItems(14);
    // The stored size is divided by 20, so 240 selects "12". A quotient missing from the list
    // (such as 13) leaves the box on its first item.
    sizes->setCurrentText(QString::number(settings_.prefs.defaultFontSize / 20));
    // The boxes work on the text view's selection; without an editable text
    // view they stay disabled.
    faces->setEnabled(false);
    sizes->setEnabled(false);
    fontBar_->addWidget(faces);
    fontBar_->addWidget(sizes);
    fontBar_->addAction(actions_[ID_FONT_TAKE_DEFAULT]);
    fontBar_->addAction(actions_[ID_FONT_USE_DEFAULT]);

    pageBar_ = new QToolBar(QStringLiteral("Seitenleiste - Zettrix"), this);
    pageBar_->setObjectName(QStringLiteral("pageBar"));
    pageBar_->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    // "Seite" and "Datei" open the list with the pages or with the attached
    // files, as the keys Alt+S and Alt+A (commands 32922 and 32923) do. The
    // buttons carry no mnemonic of their own, so the keys stay unambiguous.
    auto listButton = [this](const QString& text, int id, const char* name) {
        // NoFocus keeps the text or tree view focused when the button is clicked. The button only
        // runs the same command as its key.
        auto* b = new QToolButton(pageBar_);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFocusPolicy(Qt::NoFocus);
        // The tooltip joins the action's status tip and its shortcut in the platform's notation,
        // in parentheses.
        b->setToolTip(actions_[id]->statusTip() + QStringLiteral(" (") +
                      actions_[id]->shortcut().toString(QKeySequence::NativeText) + QStringLiteral(")"));
        connect(b, &QToolButton::clicked, this, [this, id] { Execute(id); });
        return b;
    };
    pageList_ = new CZTPageBarList(*doc_, pageBar_);
    pageBar_->addWidget(listButton(QStringLiteral("Seite"), ID_SELECT_PAGE, "pageListButton"));
    pageBar_->addWidget(pageList_);
    pageBar_->addWidget(listButton(QStringLiteral("Datei"), ID_SELECT_FILE, "fileListButton"));
    connect(pageList_, &CZTPageBarList::chosen, this, &CMainFrame::PageChosen);

    tipsBarHost_ = new QToolBar(QStringLiteral("Tippsleiste - Zettrix"), this);
    tipsBarHost_->setObjectName(QStringLiteral("tipsBar"));
    tipsBarHost_->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    tips_ = new CZTTipsBar(settings_.prefs.talkBarN, tipsBarHost_);
    tipsBarHost_->addWidget(tips_);

    // The font and page bars may only dock at the top or bottom, matching the areas set for them
    // above. Every other bar may dock on any side.
    for (QToolBar* b : {toolBar_, treeBar_, fontBar_, pageBar_, editBar_, navBar_})
        b->setAllowedAreas(b == fontBar_ || b == pageBar_ ? Qt::TopToolBarArea | Qt::BottomToolBarArea
                                                           : Qt::AllToolBarAreas);
    // First start: tips bar, tool bar with tree and font bar, page bar with
    // edit bar at the top; the navigation bar at the bottom.
    addToolBar(Qt::TopToolBarArea, tipsBarHost_);
    // Each toolbar break starts a new row: the tips bar alone, then tool, tree and font bars, then
    // page and edit bars.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    addToolBar(Qt::TopToolBarArea, treeBar_);
    addToolBar(Qt::TopToolBarArea, fontBar_);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, pageBar_);
    addToolBar(Qt::TopToolBarArea, editBar_);
    addToolBar(Qt::BottomToolBarArea, navBar_);
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* sb = statusBar();
    // Each pane is as wide as its sample text plus 10 pixels, so later text up to that width does
    // not resize the status bar.
    auto pane = [&](const QString& sample, const QString& name, const QString& tip) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(sample) + 10);
        l->setFrameShape(QFrame::StyledPanel);
        l->setToolTip(tip);
        sb->addPermanentWidget(l);
        // panes_ keeps creation order, so its indices are fixed: 0 caret, 1 caps, 2 num, 3
        // overwrite, 4 modified, 5 read-only, 6 server. showLocks and StatusPane callers rely on
        // this order.
        panes_.push_back(l);
        return l;
    };
    pane(QStringLiteral("(000,000)"), QStringLiteral("caretPane"), QStringLiteral("Zeile und Spalte der Schreibmarke"));
    pane(QStringLiteral("UF"), QStringLiteral("capsPane"), QStringLiteral("Umschalt-Feststelltaste"));
    pane(QStringLiteral("NUM"), QStringLiteral("numPane"), QStringLiteral("Num-Taste"));
    pane(QStringLiteral("ÜB"), QStringLiteral("overwritePane"),
         QStringLiteral("ÜB: Überschreiben, sonst Einfügen (umschalten mit Einfg)"));
    pane(QStringLiteral("ÄND"), QStringLiteral("modifiedPane"),
         QStringLiteral("ÄND: das Dokument hat ungesicherte Änderungen"));
    pane(QStringLiteral("SRB"), QStringLiteral("readOnlyPane"),
         QStringLiteral("SRB: Lesen und Schreiben, LES: nur Lesen"));
    pane(QStringLiteral("Verbunden"), QStringLiteral("serverPane"),
         QStringLiteral("Verbindung zum Dokumentserver"));
    sb->showMessage(QStringLiteral("Bereit"));
    auto* locks = new CZTLockKeys(this);
    auto showLocks = [this, locks] {
        panes_[1]->setText(locks->CapsLock() ? QStringLiteral("UF") : QString());
        panes_[2]->setText(locks->NumLock() ? QStringLiteral("NUM") : QString());
    };
    connect(locks, &CZTLockKeys::changed, this, showLocks);
    // Runs once now, so the panes show the current lock state before the first change signal.
    showLocks();
}

QLabel* CMainFrame::StatusPane(int index) const {
    // A negative or too large index gives nullptr, so callers must check the result.
    return index >= 0 && size_t(index) < panes_.size() ? panes_[size_t(index)] : nullptr;
}

void CMainFrame::ApplyViewTitles() {
    const bool on = settings_.prefs.viewTitle != 0;
    treeFrame_->SetTitleVisible(on);
    textFrame_->SetTitleVisible(on);
    filesFrame_->SetTitleVisible(on);
}

void CMainFrame::ApplyButtonText() {
    const Qt::ToolButtonStyle style =
        settings_.prefs.buttonText ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly;
    // The page bar and the tips bar are left out, so their buttons keep their own style.
    for (QToolBar* b : {toolBar_, navBar_, editBar_, treeBar_, fontBar_}) {
        b->setToolButtonStyle(style);
        for (QAction* a : b->actions()) {
            const CommandInfo* c = FindCommand(a->data().toInt());
            // An action's data holds its command id. Only actions whose command is found with a
            // non-empty caption get new icon text; the rest keep theirs.
            if (c && *c->caption) a->setIconText(QString::fromUtf8(c->caption));
        }
    }
}

} // namespace zt::ui
