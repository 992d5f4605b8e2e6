// SPDX-License-Identifier: GPL-3.0-or-later
// Every command within the user's reach: the menu tree, the bars, the
// context menus and the keys, each entry enabled where it works; tables from
// the menu; settings applied at once; the messages and dialogs a user meets.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDeadlineTimer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTextTable>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

#include <functional>
#include <map>
#include <set>

#include "core/document.h"
#include "security/securitymessages.h"
#include "support/modal.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "ui/app/mainframe.h"
#include "ui/app/qtprompter.h"
#include "ui/files/listview.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/host/uimessages.h"
#include "ui/reminders/reminderwindows.h"
#include "ui/security/credentialsdialog.h"
#include "ui/text/tablecommands.h"
#include "ui/text/textview.h"
#include "ui/tree/leftview.h"

using namespace zt::ui;
using zt::test::OnNextModal;
using zt::test::ScriptedPrompter;
using zt::test::TempDir;

namespace {

// The ids of a menu's entries, submenus included.
void CollectMenu(const QMenu* m, std::set<int>& ids) {
    // Submenus are walked recursively; entries whose data is not an integer or is 0 carry no
    // command id and are skipped.
    for (QAction* a : m->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu()) {
            CollectMenu(a->menu(), ids);
            continue;
        }
        bool ok = false;
        const int id = a->data().toInt(&ok);
        if (ok && id) ids.insert(id);
    }
}

// A main window over cleared settings, with the file chooser answering empty and questions going
// to the scripted prompter; tree, text and files point at its three views.
class Reach : public ::testing::Test {
protected:
    void SetUp() override {
        CZTSettings::Open()->clear();
        settings.Load();
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPrompter(&prompter);
        frame->programPath = ZT_ZETTRIX_BIN;
        // The file chooser answers with an empty name, as on cancel, so no command waits on it.
        frame->chooseFile = [](bool, const QString&) { return QString(); };
        frame->show();
        // The window is made active so that focus and key clicks reach its widgets.
        QApplication::setActiveWindow(frame.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        tree = frame->TreeView();
        text = frame->TextView();
        files = frame->FilesView();
    }
    void TearDown() override {
        frame->Document().Archive().SetModified(false);
        frame.reset();
    }
    CZTDocument& Doc() { return frame->Document(); }

    // Where the user reaches each command: menus, bars, context menus, keys.
    std::map<int, QString> Reachable() {
        std::map<int, QString> where;
        auto note = [&](const std::set<int>& ids, const QString& place) {
            for (int id : ids) where.emplace(id, place);
        };
        for (QAction* top : frame->menuBar()->actions()) {
            if (!top->menu()) continue;
            // aboutToShow is emitted first so that entries added when a menu opens are collected
            // too.
            emit top->menu()->aboutToShow();
            std::set<int> ids;
            CollectMenu(top->menu(), ids);
            note(ids, QStringLiteral("Menü ") + top->text());
        }
        for (QToolBar* bar : frame->findChildren<QToolBar*>()) {
            std::set<int> ids;
            for (QAction* a : bar->actions())
                if (a->data().toInt()) ids.insert(a->data().toInt());
            note(ids, bar->windowTitle());
        }
        // Each context menu is built with a null argument, collected and then deleted here.
        for (auto [menu, name] : {std::pair{tree->CreateContextMenu(nullptr), "Baum"},
                                  std::pair{text->CreateContextMenu(nullptr), "Text"},
                                  std::pair{files->CreateContextMenu(nullptr), "Dateien"}}) {
            std::set<int> ids;
            CollectMenu(menu, ids);
            note(ids, QStringLiteral("Kontextmenü ") + QString::fromLatin1(name));
            delete menu;
        }
        // Window actions with a shortcut count as reached by key; the place shows only their first
        // shortcut.
        for (QAction* a : frame->actions())
            if (!a->shortcuts().isEmpty() && a->data().toInt())
                where.emplace(a->data().toInt(), QStringLiteral("Taste ") + a->shortcut().toString());
        return where;
    }

    // Page "A" with a child "A1", page "B"; page A shows "Hallo Welt" and
    // a table, the text view has the focus.
    void Fill() {
        while (CZTPageNode* p = Doc().Tree().FirstRootPage()) Doc().DeletePage(p, true);
        // After every root page is deleted, the tree holds exactly A, its child A1 and B.
        CZTPageNode* a = Doc().AddPage(nullptr, "A");
        Doc().AddPage(a, "A1");
        Doc().AddPage(nullptr, "B");
        tree->SelectPage(a);
        QApplication::processEvents();
        text->setFocus();
        text->SetActive(true);
        // The keys go to the viewport, where a text edit receives its key events.
        QTest::keyClicks(text->viewport(), QStringLiteral("Hallo Welt"));
    }

    ScriptedPrompter prompter;
    CZTSettings settings;
    std::unique_ptr<CMainFrame> frame;
    CLeftView* tree = nullptr;
    CZettrixView* text = nullptr;
    CZTListView* files = nullptr;
};

// Commands that no menu, bar or key carries, with where the user meets them.
const std::map<int, const char*> kElsewhere = {
    {ID_FILE_MRU_FILE1, "the recent-file entries of the file menu"},
    {ID_PRINT_AFTER_PREVIEW, "the print button of the preview"},
    {ID_TRAY_SHOW, "the tray menu"},
    {ID_TRAY_HIDE, "the tray menu"},
    {ID_TRAY_SAVE, "the tray menu"},
    {ID_TRAY_EXIT, "the tray menu"},
};

TEST_F(Reach, EveryCommandIsInAMenuABarOrUnderAKey) {
    Fill();
    const std::map<int, QString> where = Reachable();
    for (const CommandInfo& c : AllCommands()) {
        // Commands in kElsewhere are met outside menus, bars and keys, so they are not looked for.
        if (kElsewhere.count(c.id)) continue;
        EXPECT_TRUE(where.count(c.id)) << c.id << " \"" << c.menuText << "\" is out of reach";
    }
    // The entries this program's users asked for.
    EXPECT_EQ(where.at(ID_IMPORT_PICTURES), QStringLiteral("Kontextmenü Text"));
    EXPECT_EQ(where.at(ID_FILES_BACKGROUND), QStringLiteral("Kontextmenü Dateien"));
    EXPECT_TRUE(where.at(ID_FILES_INSERT_PICTURE).startsWith(QStringLiteral("Menü")));
    EXPECT_TRUE(where.at(ID_INSERT_TABLE).startsWith(QStringLiteral("Menü")));
    // ID_INSERT_TABLE must also be on the toolbar named editBar, besides its menu entry.
    bool onBar = false;
    for (QAction* a : frame->findChild<QToolBar*>(QStringLiteral("editBar"))->actions())
        onBar |= a->data().toInt() == ID_INSERT_TABLE;
    EXPECT_TRUE(onBar);
}

// Each reachable entry is enabled in one of the states in which it works;
// the few that need what a test window cannot have are named.
TEST_F(Reach, EveryReachableEntryIsEnabledWhereItWorks) {
    // Reachable commands that need something this test window lacks, each with what it needs.
    const std::map<int, const char*> needsMore = {
        {ID_RELOAD, "a server document"},
        {ID_TRAY_HIDE, "a tray"},
        {ID_FILE_MRU_FILE1, "recent files"},
        {ID_PRINT_AFTER_PREVIEW, "the preview"},
    };
    Fill();
    std::set<int> enabled;
    // Records every command enabled in the current state; the argument only names the state, and
    // an id counts once it was enabled in any state.
    auto look = [&](const char*) {
        frame->UpdateCommandUI();
        for (const CommandInfo& c : AllCommands())
            if (frame->IsCommandEnabled(c.id)) enabled.insert(c.id);
    };
    look("typed text");
    // A selection with colour, background and an indent.
    text->selectAll();
    {
        QTextCursor c = text->textCursor();
        QTextCharFormat f;
        f.setForeground(Qt::red);
        f.setBackground(Qt::yellow);
        c.mergeCharFormat(f);
        QTextBlockFormat b;
        b.setLeftMargin(40);
        c.mergeBlockFormat(b);
    }
    // Text on the clipboard, so that commands that use the clipboard can be enabled.
    QApplication::clipboard()->setText(QStringLiteral("x"));
    look("selection");
    // A link at the caret.
    {
        QTextCursor c = text->textCursor();
        c.movePosition(QTextCursor::End);
        c.insertText(QStringLiteral(" https://example.org"));
        // The caret is moved three characters back from the end, inside the link just typed.
        c.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 3);
        text->setTextCursor(c);
    }
    look("link");
    // The caret in a table of two by two.
    {
        QTextCursor c = text->textCursor();
        c.movePosition(QTextCursor::End);
        // A 2 by 2 table is inserted at the end; the cursor passed to InsertTable then becomes the
        // view's caret.
        TableShape s;
        s.rows = 2;
        s.columns = 2;
        InsertTable(c, s);
        text->setTextCursor(c);
    }
    look("table");
    // A picture file selected in the files list, with the focus.
    {
        TempDir dir;
        const QString png = QString::fromStdString(dir.path() + "/bild.png");
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::blue);
        ASSERT_TRUE(img.save(png));
        // ImportPaths returns how many files were taken; 1 means the picture is in the list.
        ASSERT_EQ(files->ImportPaths({png}), 1);
        files->setFocus();
        files->selectAll();
        look("files");
        // Then no selection, only the picture's file URL on the clipboard.
        files->clearSelection();
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(png)});
        QApplication::clipboard()->setMimeData(mime);
        look("file on the clipboard");
    }
    // Pages visited, the child page current.
    tree->setFocus();
    tree->SelectPage(Doc().Tree().FirstRootPage());
    // Going to the child page and back gives the states in which the history commands can be
    // enabled.
    frame->Execute(ID_NAV_CHILD);
    look("navigated");
    frame->Execute(ID_NAV_BACK);
    look("back");
    // The last page current; the document saved under a name.
    tree->SelectPage(Doc().Tree().RootPages().back());
    look("last page");
    TempDir saved;
    // Saving under a file name gives the state of a named document.
    ASSERT_TRUE(frame->SaveDocumentTo(QString::fromStdString(saved.path() + "/r.ztd")));
    look("saved");

    // Each reachable command outside needsMore must have been enabled in at least one of the
    // states above.
    for (const auto& [id, place] : Reachable()) {
        if (needsMore.count(id)) continue;
        const CommandInfo* c = FindCommand(id);
        EXPECT_TRUE(enabled.count(id)) << id << " \"" << (c ? c->menuText : "?") << "\" (" << place.toStdString()
                                       << ") is never enabled";
    }
}

// Shift+F10 opens the menu of the view with the focus, as the context-menu
// key does.
TEST_F(Reach, ShiftF10OpensTheContextMenuOfTheFocusedView) {
    Fill();
    // The three views in turn, each of which must open its own context menu.
    for (QWidget* view : std::initializer_list<QWidget*>{tree, text, files}) {
        // (The Menu key becomes a context-menu event in the window system's
        // key handling, which a test's key click does not pass through.)
        for (QKeyCombination key : {QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)}) {
            // The window is active again after the last menu closed, then
            // the view takes the focus (both may take a moment when busy).
            frame->activateWindow();
            // Waits until the window is active again after the last menu closed.
            ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
            view->setFocus();
            // Polls every 10 ms for up to 20 seconds until the view has the focus.
            for (QDeadlineTimer until(20000); !view->hasFocus() && !until.hasExpired();) QTest::qWait(10);
            ASSERT_TRUE(view->hasFocus());
            QString shown;
            // The first function checks for a QMenu as the active popup; the second records the
            // menu's entries joined with "|" and closes it, so the key click below does not leave
            // a menu open.
            zt::test::OnceTrue([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
                               [&shown] {
                                   auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                                   for (QAction* a : m->actions()) shown += a->text() + QLatin1Char('|');
                                   m->close();
                               });
            // The key goes to the focus widget, which was just checked to be the view.
            QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
            // (QTRY_ macros only return from the function here: gtest would
            // not see their failure.)
            for (QDeadlineTimer until(20000); shown.isEmpty() && !until.hasExpired();) QTest::qWait(10);
            ASSERT_FALSE(shown.isEmpty()) << "no menu after key " << int(key.key()) << " in "
                                          << view->metaObject()->className();
            // The first entry tells the menus apart: inserting a page for the tree, bold for the
            // text, a new file for the files list.
            const char* first = view == tree ? "Neue Seite einfügen" : view == text ? "Fettschrift" : "Neue Datei";
            EXPECT_TRUE(shown.startsWith(QString::fromUtf8(first))) << shown.toStdString();
        }
    }
}

// The insert commands put their page where the tree's rules say.
TEST_F(Reach, InsertCommandsPlaceTheirPages) {
    struct Case {
        int id;
        const char* expected; // the titles in pre-order, the new page as "*"
    };
    const Case cases[] = {
        {ID_TREE_INSERT_NEIGHBOUR, "A A1 * B"},
        {ID_TREE_INSERT_CHILD, "A * A1 B"},
        {ID_TREE_NEW_MEMO, "* A A1 B"}, // the memo page goes first, whatever is selected
    };
    for (const Case& c : cases) {
        // The modified flag is cleared before NewDocument, then the tree is rebuilt as A, A1, B
        // with A selected.
        frame->Document().Archive().SetModified(false);
        frame->NewDocument();
        while (CZTPageNode* p = Doc().Tree().FirstRootPage()) Doc().DeletePage(p, true);
        CZTPageNode* a = Doc().AddPage(nullptr, "A");
        Doc().AddPage(a, "A1");
        Doc().AddPage(nullptr, "B");
        tree->SelectPage(a);
        frame->UpdateCommandUI();
        frame->Execute(c.id);
        // A title editor opened for the new page is closed with Escape.
        if (QLineEdit* editor = tree->TitleEditor()) QTest::keyClick(editor, Qt::Key_Escape);
        // After the command the new page is the current page.
        CZTPageNode* made = tree->CurrentPage();
        ASSERT_NE(made, nullptr);
        QStringList titles;
        // Walks the tree in pre-order and writes "*" for the new page: a neighbour goes after A's
        // subtree, a child goes first under A.
        CZTPageWalker w(Doc().Tree());
        CZTWalkStep step;
        while (w.NextInWalk(step))
            titles << (step.node == made ? QStringLiteral("*") : QString::fromStdString(step.node->Title()));
        EXPECT_EQ(titles.join(QLatin1Char(' ')), QString::fromLatin1(c.expected)) << c.id;
    }
}

TEST_F(Reach, TableFromTheMenuWithRowsAndColumnsThroughSaveAndReload) {
    Fill();
    // When the insert-table dialog opens modally, it is set to 2 rows, 3 columns and a width of 9
    // cm, then accepted.
    OnNextModal<CZTInsertTableDialog>([](CZTInsertTableDialog* d) {
        d->rows->setValue(2);
        d->columns->setValue(3);
        d->width->setValue(9.0);
        d->accept();
    });
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->Action(ID_INSERT_TABLE)->isEnabled());
    frame->Action(ID_INSERT_TABLE)->trigger();
    // After the command the caret is inside the new table.
    QTextTable* t = text->textCursor().currentTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows(), 2);
    EXPECT_EQ(t->columns(), 3);
    QTest::keyClicks(text->viewport(), QStringLiteral("Zelle"));
    // Rows and columns from the table's context menu.
    auto run = [&](const char* entry) {
        std::unique_ptr<QMenu> menu(text->CreateContextMenu(nullptr));
        for (QAction* a : menu->actions())
            if (a->menu() && a->text() == QStringLiteral("Tabelle"))
                for (QAction* b : a->menu()->actions())
                    if (b->text() == QString::fromUtf8(entry)) {
                        EXPECT_TRUE(b->isEnabled()) << entry;
                        b->trigger();
                        return;
                    }
        ADD_FAILURE() << "no entry " << entry;
    };
    // A row and a column inserted give 3 by 4, with a width constraint for each of the 4 columns.
    run("Zeile einfügen");
    run("Spalte einfügen");
    t = text->textCursor().currentTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows(), 3);
    EXPECT_EQ(t->columns(), 4);
    EXPECT_EQ(t->format().columnWidthConstraints().size(), 4);
    // Deleting them again gives 2 by 3.
    run("Spalte löschen");
    run("Zeile löschen");
    t = text->textCursor().currentTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows(), 2);
    EXPECT_EQ(t->columns(), 3);
    const QList<QTextLength> widths = t->format().columnWidthConstraints();
    ASSERT_EQ(widths.size(), 3);
    for (const QTextLength& w : widths) {
        EXPECT_EQ(w.type(), QTextLength::FixedLength);
        // 9 cm over 3 columns is 3 cm each: 9 / 2.54 × 96 / 3 ≈ 113.4 pixels at 96 per inch.
        EXPECT_NEAR(w.rawValue(), 9.0 / 2.54 * 96 / 3, 1.0); // 3 cm in pixels
    }
    const char* heads[] = {"Termin", "Ort", "Notiz"};
    for (int c = 0; c < 3; ++c) {
        t->cellAt(0, c).firstCursorPosition().insertText(QString::fromUtf8(heads[c]));
        t->cellAt(1, c).firstCursorPosition().insertText(QStringLiteral("Zeile 2, Spalte %1").arg(c + 1));
    }
    // When ZT_SCREENSHOT_DIR is set, a picture of the window is saved there.
    if (const char* shots = std::getenv("ZT_SCREENSHOT_DIR")) {
        frame->resize(900, 600);
        QApplication::processEvents();
        frame->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("table-inserted.png")));
    }
    TempDir dir;
    const QString path = QString::fromStdString(dir.path() + "/t.ztd");
    // Saving and reopening must keep 3 columns with the same widths, within one pixel.
    ASSERT_TRUE(frame->SaveDocumentTo(path));
    ASSERT_TRUE(frame->OpenDocument(path));
    QTextTable* back = nullptr;
    for (QTextFrame* f : text->document()->rootFrame()->childFrames())
        if ((back = qobject_cast<QTextTable*>(f))) break;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->columns(), 3);
    const QList<QTextLength> reread = back->format().columnWidthConstraints();
    ASSERT_EQ(reread.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(reread[i].rawValue(), widths[i].rawValue(), 1.0) << i;
    // Selects the whole second header cell so that its text can be read.
    QTextCursor cell = back->cellAt(0, 1).firstCursorPosition();
    cell.setPosition(back->cellAt(0, 1).lastPosition(), QTextCursor::KeepAnchor);
    EXPECT_EQ(cell.selectedText(), QStringLiteral("Ort"));
}

// A table pasted without column widths (Qt's own rich text of another
// program) keeps the narrow columns it is shown with.
TEST_F(Reach, PastedTableKeepsItsColumnWidths) {
    Fill();
    // A one-row, two-column table is built in a separate document; insertTable gives it no column
    // widths of its own.
    QTextDocument source;
    QTextCursor sc(&source);
    QTextTable* st = sc.insertTable(1, 2);
    st->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("a"));
    st->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("ein längerer Text"));
    auto* mime = new QMimeData;
    // Offered only as application/x-qrichtext, the MIME type of Qt's own rich text.
    mime->setData(QStringLiteral("application/x-qrichtext"), source.toHtml().toUtf8());
    QApplication::clipboard()->setMimeData(mime);
    text->Execute(ID_EDIT_PASTE);
    QTextTable* t = nullptr;
    for (QTextFrame* f : text->document()->rootFrame()->childFrames())
        if ((t = qobject_cast<QTextTable*>(f))) break;
    ASSERT_NE(t, nullptr);
    const QList<QTextLength> shown = t->format().columnWidthConstraints();
    ASSERT_EQ(shown.size(), 2);
    // After the paste the columns have fixed widths, the cell holding "a" narrower than the one
    // with the longer text.
    EXPECT_EQ(shown[0].type(), QTextLength::FixedLength);
    EXPECT_LT(shown[0].rawValue(), shown[1].rawValue());
    // Together they stay below 9000 / 15 × 0.6 = 360.
    EXPECT_LT(shown[0].rawValue() + shown[1].rawValue(), 9000 / 15.0 * 0.6); // far narrower than the page
    // Through the page's stored text and back.
    CZTPageNode* a = tree->CurrentPage();
    // Leaving page A for its child and coming back stores the text and loads it again.
    tree->SelectPage(a->FirstChild());
    tree->SelectPage(a);
    QTextTable* back = nullptr;
    for (QTextFrame* f : text->document()->rootFrame()->childFrames())
        if ((back = qobject_cast<QTextTable*>(f))) break;
    ASSERT_NE(back, nullptr);
    const QList<QTextLength> reread = back->format().columnWidthConstraints();
    ASSERT_EQ(reread.size(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(reread[i].rawValue(), shown[i].rawValue(), 1.0) << i;
}

// "Dateien > In den Text einfügen" offers "als Bild" beside "als Text"; a
// picture that cannot be read is named with its reason.
TEST_F(Reach, PictureFilesGoIntoTheTextAsPictures) {
    Fill();
    TempDir dir;
    const QString png = QString::fromStdString(dir.path() + "/bild.png");
    QImage img(6, 6, QImage::Format_RGB32);
    img.fill(Qt::green);
    ASSERT_TRUE(img.save(png));
    // A file named .png whose bytes are no picture.
    const QString broken = QString::fromStdString(dir.path() + "/kaputt.png");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kein Bild");
    }
    const QString txt = QString::fromStdString(dir.path() + "/notiz.txt");
    {
        QFile f(txt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Notiz");
    }
    // ImportPaths must take all three files into the list.
    ASSERT_EQ(files->ImportPaths({png, broken, txt}), 3);
    // Selects only the entry whose first column shows that name.
    auto select = [&](const QString& name) {
        files->clearSelection();
        for (int i = 0; i < files->topLevelItemCount(); ++i)
            if (files->topLevelItem(i)->text(0) == name) files->topLevelItem(i)->setSelected(true);
    };
    {
        // The "In den Text einfügen" submenu of the files menu must hold exactly these two
        // entries, in this order.
        QStringList into;
        for (QAction* a : frame->menuBar()->actions())
            if (a->menu() && a->text() == QStringLiteral("Dateie&n"))
                for (QAction* b : a->menu()->actions())
                    if (b->menu() && b->text() == QStringLiteral("In den &Text einfügen"))
                        for (QAction* c : b->menu()->actions()) into << c->text();
        EXPECT_EQ(into, (QStringList{"als &Text", "als &Bild"}));
    }
    select(QStringLiteral("notiz.txt"));
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(ID_FILES_INSERT_TEXT)->isEnabled());
    select(QStringLiteral("bild.png"));
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->Action(ID_FILES_INSERT_PICTURE)->isEnabled());
    frame->Action(ID_FILES_INSERT_PICTURE)->trigger();
    bool picture = false;
    // Any fragment with an image format means a picture went into the text.
    for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) picture |= it.fragment().charFormat().isImageFormat();
    EXPECT_TRUE(picture);
    prompter.messages.clear();
    select(QStringLiteral("kaputt.png"));
    // The unreadable file gives exactly one message, naming the file and the reason.
    frame->Execute(ID_FILES_INSERT_PICTURE);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0], "Das Bild kann nicht gelesen werden: kaputt.png (unbekanntes oder beschädigtes "
                                    "Bildformat)");
}

// Settings applied at once: the indent step of the options, the lock panes.
TEST_F(Reach, IndentStepAndLockPanesFollowAtOnce) {
    // The preferences as they were are kept and passed to ApplyPreferences after the indent step
    // is changed.
    const CZTPreferences before = settings.prefs;
    settings.prefs.indent = 360;
    frame->ApplyPreferences(before);
    EXPECT_EQ(text->IndentStep(), 360);
    CZTPreferences written = settings.prefs;
    text->WriteBack(written);
    EXPECT_EQ(written.indent, 360); // kept, not the step the view started with
    // The files list's stored column widths and order.
    const int widths[4] = {150, 70, 90, 110};
    // order[3] is 2, the column placed last; the last column stretches, so its width is not
    // compared.
    const int order[4] = {1, 0, 3, 2};
    files->ApplyColumns(widths, order);
    int w[4] = {}, o[4] = {};
    files->ReadColumns(w, o);
    for (int i = 0; i < 4; ++i) {
        if (i == order[3]) continue; // the last column stretches
        EXPECT_EQ(w[i], widths[i]) << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(o[i], order[i]) << i;
    // A stored width of 133 and an order value of 2 for the first column, plus window bounds;
    // LoadWindowState applies them and SaveWindowState must write the order back unchanged.
    settings.prefs.l[0] = 133;
    settings.prefs.lo[0] = 2;
    settings.prefs.lo[2] = 0;
    settings.prefs.x1 = 10;
    settings.prefs.y1 = 10;
    settings.prefs.x2 = 800;
    settings.prefs.y2 = 600;
    frame->LoadWindowState();
    files->ReadColumns(w, o);
    EXPECT_EQ(w[0], 133);
    EXPECT_EQ(o[0], 2);
    frame->SaveWindowState();
    EXPECT_EQ(settings.prefs.lo[0], 2);
    // Panes 1 and 2 of the status bar show the Caps Lock and Num Lock states.
    QLabel* caps = frame->StatusPane(1);
    QLabel* num = frame->StatusPane(2);
    ASSERT_TRUE(caps && num);
    const QString capsBefore = caps->text();
    // Each lock key must change its pane: "UF" or "NUM" while on, empty while off.
    QTest::keyClick(frame.get(), Qt::Key_CapsLock);
    EXPECT_NE(caps->text(), capsBefore);
    EXPECT_TRUE(caps->text() == QStringLiteral("UF") || caps->text().isEmpty());
    const QString numBefore = num->text();
    QTest::keyClick(frame.get(), Qt::Key_NumLock);
    EXPECT_NE(num->text(), numBefore);
    EXPECT_TRUE(num->text() == QStringLiteral("NUM") || num->text().isEmpty());
}

// The reminder's time takes typed digits; its text has no doubled stops.
TEST_F(Reach, ReminderTimeTakesDigitsAndReadsWell) {
    // Every month, days one to seven, at 9:05: no reminder text may contain "..".
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= 7; ++d) {
            const QString s = ReminderTimeText(QDateTime(QDate(2026, m, d), QTime(9, 5)).toSecsSinceEpoch());
            EXPECT_FALSE(s.contains(QStringLiteral(".."))) << s.toStdString();
        }
    Fill();
    QTime typed;
    OnNextModal<CZTReminderDialog>([&](CZTReminderDialog* d) {
        QDateTimeEdit* e = d->TimeEdit();
        e->setFocus();
        // Each section is selected before typing, so the digits replace the hour and then the
        // minute.
        e->setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(e, QStringLiteral("14"));
        e->setSelectedSection(QDateTimeEdit::MinuteSection);
        QTest::keyClicks(e, QStringLiteral("30"));
        typed = e->time();
        d->reject();
    });
    // ID_REMINDERS opens the dialog modally; the hook above reads the typed time and cancels.
    frame->Execute(ID_REMINDERS);
    EXPECT_EQ(typed, QTime(14, 30));
}

// A differing password repeat says so; a wrong password in the program is
// told in German, a damaged key block after a certificate keeps its text.
TEST_F(Reach, PasswordMessagesSayWhatIsWrong) {
    // Built for the document "x.ztd" with true as its second argument, the dialog shows at least
    // three line edits, filled here as name, password and a differing repeat.
    CCredentialsDialog dialog(QStringLiteral("x.ztd"), true);
    const QList<QLineEdit*> edits = dialog.findChildren<QLineEdit*>();
    ASSERT_GE(edits.size(), 3);
    edits[0]->setText(QStringLiteral("name"));
    edits[1]->setText(QStringLiteral("geheim1"));
    edits[2]->setText(QStringLiteral("geheim2"));
    QString said;
    OnNextModal<QMessageBox>([&](QMessageBox* box) {
        said = box->text();
        box->accept();
    });
    // Accepting with differing passwords shows a message and leaves the dialog not accepted.
    dialog.accept();
    EXPECT_EQ(said, QStringLiteral("Die Passwörter stimmen nicht überein."));
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    // The program's own prompter, with the main window as parent.
    CZTQtPrompter qt(frame.get());
    zt::Prompter::CredentialsQuestion q;
    q.document = "x.ztd";
    q.attempt = 1;
    std::string name, password;
    // The first attempt is answered with a name and a password, and AskCredentials reports it was
    // answered.
    OnNextModal<CCredentialsDialog>([](CCredentialsDialog* d) {
        const QList<QLineEdit*> e = d->findChildren<QLineEdit*>();
        e[0]->setText(QStringLiteral("name"));
        e[1]->setText(QStringLiteral("falsch"));
        d->accept();
    });
    ASSERT_TRUE(qt.AskCredentials(q, name, password));
    said.clear();
    OnNextModal<QMessageBox>([&](QMessageBox* box) {
        said = box->text();
        box->accept();
    });
    // A security message about a bad key MAC must reach the user as the UI's
    // wrong-name-or-password text.
    qt.Message(zt::MessageText(zt::SecurityMsg::KeyMacBad), zt::Prompter::Icon::Error);
    EXPECT_EQ(said.toStdString(), zt::MessageText(zt::UiMsg::WrongNameOrPassword));
}

// ---- every dialog: fields named for screen readers, no English words

const QStringList kEnglish = {
    "Cancel", "Open",  "Save",     "Close",    "Apply",   "Yes",       "No",     "File",    "Files",
    "Print",  "Printer", "Options", "Username", "Password", "Document", "Browse", "Settings", "Delete",
    "Remove", "Add",   "Edit",     "Error",    "Warning", "Properties", "Preview", "Copies", "Pages",
    "Color",  "Colour", "Landscape", "Portrait", "Help",  "Reset",     "Discard", "Abort",   "Retry",
    "Ignore", "Look",  "Folder",   "Directory", "Size",   "Type",      "Date",   "Modified",
};

// What a dialog shows that the user reads.
QStringList VisibleTexts(QWidget* w) {
    // The window title plus every label, button and group box title that is visible within the
    // dialog.
    QStringList out{w->windowTitle()};
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w)) out << l->text();
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(w)) out << b->text();
    for (QGroupBox* g : w->findChildren<QGroupBox*>())
        if (g->isVisibleTo(w)) out << g->title();
    return out;
}

QStringList EnglishWords(QWidget* w) {
    QStringList found;
    // Splits at anything that is neither a letter nor a colon, so "Name:" stays one word and is
    // checked both with and without its colon.
    static const QRegularExpression split(QStringLiteral("[^\\p{L}:]+"));
    for (QString t : VisibleTexts(w)) {
        // Mnemonic ampersands are removed first, so "&Open" is read as "Open".
        t.remove(QLatin1Char('&'));
        // Rich-text labels lose their tags before they are split.
        if (t.contains(QLatin1Char('<'))) t.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        for (const QString& word : t.split(split, Qt::SkipEmptyParts)) {
            QString bare = word;
            // bare.remove changes bare in place, so the second test sees the word without colons;
            // found keeps the word as shown.
            if (kEnglish.contains(bare) || kEnglish.contains(bare.remove(QLatin1Char(':')))) found << word;
        }
    }
    return found;
}

// Input widgets without an accessible name and without a label bound to
// them (the fields inside a spin box or combo box belong to it).
QStringList UnnamedFields(QWidget* dialog) {
    // A widget that some label names as its buddy counts as named.
    std::set<const QWidget*> buddies;
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->buddy()) buddies.insert(l->buddy());
    QStringList out;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const bool input = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<QTextEdit*>(w) ||
                           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w);
        if (!input || !w->isVisibleTo(dialog)) continue;
        bool inner = false;
        // Walks up to the dialog: a field inside a spin box, combo box, item view or text edit is
        // part of that widget and not a field of its own.
        for (QWidget* p = w->parentWidget(); p && p != dialog; p = p->parentWidget())
            inner |= qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p) ||
                     qobject_cast<QAbstractItemView*>(p) || qobject_cast<QTextEdit*>(p);
        if (inner) continue;
        if (!w->accessibleName().isEmpty() || buddies.count(w)) continue;
        // Reported as class#objectName.
        out << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
    }
    return out;
}

// Opens every dialog that a command of the menus opens, looks at it and
// closes it. Qt's own dialogs (files, colours, printers) are checked for
// English words with the Qt translations the program loads.
TEST_F(Reach, EveryDialogNamesItsFieldsAndSpeaksGerman) {
    // German translations of Qt's own texts are loaded from Qt's translation path and installed if
    // found, so Qt's dialogs can be checked for English too.
    auto* qt = new QTranslator(qApp);
    if (qt->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        qApp->installTranslator(qt);
    Fill();
    // Commands that leave the program or run other programs.
    const std::set<int> skip = {ID_APP_EXIT, ID_TRAY_EXIT, ID_TRAY_HIDE,   ID_NEW_INSTANCE,
                                ID_HELP,     ID_FILES_OPEN, ID_FILE_NEW, ID_CONTEXT_MENU};
    std::map<QString, QStringList> problems;
    std::set<QString> seen;
    auto inspect = [&](QWidget* w) {
        const QString name = QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") +
                             w->windowTitle() + QLatin1Char('"');
        seen.insert(name);
        for (const QString& e : EnglishWords(w)) problems[name] << QStringLiteral("englisch: ") + e;
        // Classes whose names start with Q are checked for English words only, not for unnamed
        // fields.
        const bool qtOwn = QString::fromLatin1(w->metaObject()->className()).startsWith(QLatin1Char('Q'));
        if (!qtOwn)
            for (const QString& f : UnnamedFields(w)) problems[name] << QStringLiteral("ohne Namen: ") + f;
    };
    // Every 20 ms, closes any popup, then inspects and closes the active modal widget; the timer
    // fires inside the event loop a modal dialog runs, so each command that opens one returns.
    QTimer sweeper;
    sweeper.setInterval(20);
    QObject::connect(&sweeper, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        inspect(w);
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    });
    sweeper.start();
    std::set<int> ids;
    for (QAction* top : frame->menuBar()->actions())
        if (top->menu()) CollectMenu(top->menu(), ids);
    for (QMenu* m : {tree->CreateContextMenu(nullptr), text->CreateContextMenu(nullptr),
                     files->CreateContextMenu(nullptr)}) {
        CollectMenu(m, ids);
        delete m;
    }
    // A command counts as opening a dialog when its menu text ends in "..." or it is one of the
    // four named ids; unknown ids and skipped commands are left out.
    for (int id : ids) {
        const CommandInfo* c = FindCommand(id);
        const bool opensDialog = QString::fromUtf8(c ? c->menuText : "").endsWith(QStringLiteral("...")) ||
                                 id == ID_ENCRYPTION || id == ID_HISTORY || id == ID_SEARCH_REPLACE ||
                                 id == ID_TEXT_COLOUR;
        if (!c || skip.count(id) || !opensDialog) continue;
        // The top-level widgets before the command, so that dialogs it leaves open beside the
        // window can be found.
        const QWidgetList before = QApplication::topLevelWidgets();
        frame->UpdateCommandUI();
        frame->Execute(id);
        QApplication::processEvents();
        // Dialogs that stay open beside the window.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != frame.get() && !before.contains(w) && qobject_cast<QDialog*>(w)) {
                inspect(w);
                w->close();
            }
    }
    sweeper.stop();
    // And the dialogs that open from inside others or from questions.
    {
        // Dialogs not opened from a menu are built and inspected directly.
        CZTInsertTableDialog d(TableShape{});
        inspect(&d);
        CCredentialsDialog cred(QStringLiteral("x.ztd"), true);
        inspect(&cred);
    }
    // At least eight dialogs must have been seen, so a sweep that found none cannot pass.
    EXPECT_GE(seen.size(), 8u);
    for (const auto& [dialog, list] : problems)
        ADD_FAILURE() << dialog.toStdString() << ": " << list.join(QStringLiteral(", ")).toStdString();
    // The translator is removed again; qApp, as its parent, deletes it.
    qApp->removeTranslator(qt);
}

} // namespace
