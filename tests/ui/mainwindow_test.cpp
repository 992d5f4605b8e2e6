// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the real main window: tree commands, in-place renaming, dialogs,
// save, close and reopen.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "base/cp1252.h"
#include "base/system.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "support/modal.h"
#include "support/pageshape.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "ui/app/bars.h"
#include "ui/app/historydialog.h"
#include "ui/app/mainframe.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/tree/leftview.h"
#include "ui/tree/pagetreemodel.h"
#include "ui/tree/treedialogs.h"
#include "ui/host/uimessages.h"

using namespace zt::ui;
using zt::test::OnNextModal;
using zt::test::ScriptedPrompter;
using zt::test::TempDir;

namespace {


// Page titles are stored in CP1252; converting them to UTF-8 lets the tests compare them with
// UTF-8 literals.
std::string Utf8(const std::string& cp1252) { return zt::Cp1252ToUtf8(cp1252); }

// The tree as text: titles in pre-order, children in brackets.
using zt::test::Shape;

// Each test drives a fresh main window built from cleared settings. The prompter answers every
// question from a script, and a model tester watches the page model for the whole test.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        zt::ui::CZTSettings::Open()->clear();
        settings.Load();
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPrompter(&prompter);
        // ZT_ZETTRIX_BIN is supplied when the tests are built and gives the frame a path to the
        // program.
        frame->programPath = ZT_ZETTRIX_BIN;
        frame->show();
        QApplication::setActiveWindow(frame.get());
        QTest::qWaitForWindowExposed(frame.get());
        tree = frame->TreeView();
        // The Fatal mode stops the test at the first model signal that does not match the model's
        // data.
        tester = std::make_unique<QAbstractItemModelTester>(tree->PageModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // The tester is destroyed first because it watches the model inside the frame and must not
    // outlive it. The document is also marked unmodified before the frame is destroyed.
    void TearDown() override {
        tester.reset();
        frame->Document().Archive().SetModified(false);
        frame.reset();
    }

    CZTPageTree& Tree() { return frame->Document().Tree(); }
    std::string TreeShape() { return Shape(Tree().RootPages()); }
    // Returns an empty string when no page is current.
    std::string Current() { return tree->CurrentPage() ? Utf8(tree->CurrentPage()->Title()) : ""; }

    // Types a title into the open title editor and presses Return.
    void TypeTitle(const QString& text) {
        QLineEdit* editor = tree->TitleEditor();
        ASSERT_NE(editor, nullptr);
        // Selecting all first makes the typed text replace the whole title rather than add to it.
        editor->selectAll();
        // QTest types only ASCII; other characters go in as typed text.
        bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
        if (ascii)
            QTest::keyClicks(editor, text);
        else
            editor->insert(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Lets the committed title reach the tree before the caller checks it.
        QApplication::processEvents();
    }
    void Rename(const QString& text) {
        Key(Qt::Key_F2);
        TypeTitle(text);
    }
    // A key of the main window's keyboard while the tree has the focus.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The window is activated and the tree focused before each key, so the shortcut reaches
        // the main window's commands with the tree as the target.
        QApplication::setActiveWindow(frame.get());
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key(key), mods);
    }
    void Select(const char* title) {
        // Walks all pages and selects the first one whose title matches. The const_cast is needed
        // because a walk step holds a const node.
        CZTPageWalker w(Tree());
        CZTWalkStep step;
        while (w.NextInWalk(step))
            if (Utf8(step.node->Title()) == title) {
                tree->SelectPage(const_cast<CZTPageNode*>(step.node));
                return;
            }
        FAIL() << "no page " << title;
    }
    void Run(int id) {
        // Command states are updated first, so Execute acts on states that fit the current
        // selection and document.
        frame->UpdateCommandUI();
        frame->Execute(id);
    }

    ScriptedPrompter prompter;
    zt::ui::CZTSettings settings;
    std::unique_ptr<CMainFrame> frame;
    CLeftView* tree = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

TEST_F(MainWindow, NewDocumentHasOneUnmodifiedPage) {
    EXPECT_EQ(TreeShape(), "Neuer Eintrag");
    EXPECT_EQ(Current(), "Neuer Eintrag");
    EXPECT_FALSE(frame->Document().IsModified());
    EXPECT_EQ(frame->windowTitle(), "Unbenannt - Zettrix");
}

TEST_F(MainWindow, BuildRenameMoveSortDeleteSaveAndReopen) {
    TempDir dir;
    // Renaming the only page already counts as a change to the document.
    Rename("Delta");
    EXPECT_EQ(TreeShape(), "Delta");
    EXPECT_TRUE(frame->Document().IsModified());

    // New neighbours open their title for editing.
    Run(ID_TREE_INSERT_NEIGHBOUR);
    TypeTitle("Alpha");
    Run(ID_TREE_INSERT_NEIGHBOUR);
    TypeTitle("charlie");
    Run(ID_TREE_INSERT_CHILD);
    TypeTitle("Kind");
    EXPECT_EQ(TreeShape(), "Delta Alpha charlie(Kind)");

    // An empty title is refused with a message.
    prompter.messages.clear();
    // A title of blanks is refused with one message and the page keeps the title "Kind".
    Rename("   ");
    EXPECT_EQ(Current(), "Kind");
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0], zt::MessageText(zt::CoreMsg::EmptyName));

    // Keys of the tree menu.
    Select("Alpha");
    Key(Qt::Key_F8); // up
    EXPECT_EQ(TreeShape(), "Alpha Delta charlie(Kind)");
    // Alpha has no earlier sibling to move under, so a new "Neuer Eintrag" page is made in its
    // place with Alpha as its child.
    Key(Qt::Key_F5, Qt::ShiftModifier); // right: no previous sibling
    EXPECT_EQ(TreeShape(), "Neuer Eintrag(Alpha) Delta charlie(Kind)");
    // Moving left takes Alpha out of the new page, and it is placed right after it.
    Key(Qt::Key_F5); // left
    EXPECT_EQ(TreeShape(), "Neuer Eintrag Alpha Delta charlie(Kind)");
    EXPECT_EQ(Current(), "Alpha");
    Select("Neuer Eintrag");
    prompter.answers = {true};
    Run(ID_TREE_DELETE_PAGE);
    EXPECT_EQ(prompter.questions.back(), zt::MessageText(zt::UiMsg::ConfirmDeletePage));
    // After the delete, the selection goes to Alpha, the page that followed.
    EXPECT_EQ(TreeShape(), "Alpha Delta charlie(Kind)");
    EXPECT_EQ(Current(), "Alpha");
    Key(Qt::Key_F8, Qt::ShiftModifier); // down
    EXPECT_EQ(TreeShape(), "Delta Alpha charlie(Kind)");

    // Sort descending through the dialog.
    OnNextModal<CZTSortDialog>([](CZTSortDialog* d) {
        // The resulting order puts Delta before charlie, so this sort ignores letter case: d > c >
        // a.
        d->SetChoice(false, true);
        d->accept();
    });
    Run(ID_TREE_SORT);
    EXPECT_EQ(TreeShape(), "Delta charlie(Kind) Alpha");
    OnNextModal<CZTSortDialog>([](CZTSortDialog* d) { d->accept(); });
    Run(ID_TREE_SORT);
    EXPECT_EQ(TreeShape(), "Alpha charlie(Kind) Delta");

    // Copy a subtree; the copy follows the source, the selection stays.
    Select("charlie");
    Run(ID_TREE_COPY_SUBTREE);
    EXPECT_EQ(TreeShape(), "Alpha charlie(Kind) charlie(Kind) Delta");
    EXPECT_EQ(Current(), "charlie");
    // The copy gets mark 4, which is how copies are marked inserted.
    EXPECT_EQ(Tree().RootPages()[2]->Mark(), 4); // copies are marked inserted
    // Delete the copy with its subtree, cancelled first.
    tree->SelectPage(Tree().RootPages()[2]);
    prompter.answers = {false};
    Run(ID_TREE_DELETE_SUBTREE);
    // The first delete is answered no, so all six pages stay: Alpha, charlie, Kind, their copies
    // and Delta.
    EXPECT_EQ(Tree().CountPages(), 6u);
    prompter.answers = {true};
    Run(ID_TREE_DELETE_SUBTREE);
    EXPECT_EQ(TreeShape(), "Alpha charlie(Kind) Delta");
    // Removing the copy with its subtree moves the selection to Delta, the page after it.
    EXPECT_EQ(Current(), "Delta");

    // F4: a memo page always comes first.
    Select("Kind");
    Key(Qt::Key_F4);
    ASSERT_EQ(Tree().RootPages().size(), 4u);
    // The memo page is placed first among the root pages, although the current page was the child
    // "Kind".
    EXPECT_EQ(Utf8(Tree().RootPages()[0]->Title()).rfind("Memo ", 0), 0u);
    prompter.answers = {true};
    Run(ID_TREE_DELETE_PAGE);

    // Save as, then the marks are reset and the title follows the name.
    const std::string path = dir / "Baum.ztd";
    // The hook returns the path for a save and nothing for an open, so only the save dialog gets
    // an answer.
    frame->chooseFile = [&](bool save, const QString&) { return save ? QString::fromStdString(path) : QString(); };
    Run(ID_FILE_SAVE_AS);
    EXPECT_FALSE(frame->Document().IsModified());
    EXPECT_EQ(frame->windowTitle(), "Baum - Zettrix");
    // Saving resets the mark of every root page to 0.
    for (CZTPageNode* p : Tree().RootPages()) EXPECT_EQ(p->Mark(), 0);
    EXPECT_EQ(settings.recentFiles.value(0), QString::fromStdString(path));

    // Close (a new document) and reopen: the same tree.
    Run(ID_FILE_NEW);
    EXPECT_EQ(TreeShape(), "Neuer Eintrag");
    ASSERT_TRUE(frame->OpenDocument(QString::fromStdString(path)));
    EXPECT_EQ(TreeShape(), "Alpha charlie(Kind) Delta");
    // Reopening gives the same tree with Alpha as the current page, and the path is listed among
    // the known archives.
    EXPECT_EQ(Current(), "Alpha");
    EXPECT_TRUE(settings.archives.paths.contains(QString::fromStdString(path)));
}

TEST_F(MainWindow, SaveQuestionOnNew) {
    Rename("Geändert");
    // Cancel to the save question stops the new document and keeps the renamed tree; No throws the
    // changes away.
    prompter.threeWayAnswers = {zt::Prompter::Answer::Cancel};
    Run(ID_FILE_NEW);
    EXPECT_EQ(TreeShape(), "Geändert");
    EXPECT_EQ(prompter.questions.back(), "Änderungen in Unbenannt speichern?");
    prompter.threeWayAnswers = {zt::Prompter::Answer::No};
    Run(ID_FILE_NEW);
    EXPECT_EQ(TreeShape(), "Neuer Eintrag");
}

TEST_F(MainWindow, FailedOpenKeepsTheDocumentThatWasOpen) {
    TempDir dir;
    Rename("Bleibt");
    const QString mine = QString::fromStdString(dir / "meins.ztd");
    ASSERT_TRUE(frame->SaveDocumentTo(mine));
    Run(ID_TREE_INSERT_NEIGHBOUR);
    TypeTitle("Neu");
    // The file's content is not a document, so opening it fails.
    zt::test::WriteFile(dir / "kaputt.ztd", "not a document at all");
    settings.archives.Add(QString::fromStdString(dir / "kaputt.ztd"));
    // The failed open leaves a message, keeps the modified document, its path, tree, current page
    // and window title, and drops the broken path from the list of archives.
    EXPECT_FALSE(frame->OpenDocument(QString::fromStdString(dir / "kaputt.ztd")));
    EXPECT_FALSE(prompter.messages.empty());
    EXPECT_TRUE(frame->Document().IsModified());
    EXPECT_EQ(frame->DocumentPath(), mine);
    EXPECT_EQ(TreeShape(), "Bleibt Neu");
    EXPECT_EQ(Current(), "Neu");
    EXPECT_TRUE(frame->windowTitle().startsWith("meins"));
    EXPECT_FALSE(settings.archives.paths.contains(QString::fromStdString(dir / "kaputt.ztd")));
}

// A document file that cannot be replaced opens for reading: the title and
// the status bar say so, changes are off, and Ctrl+S asks for another name.
TEST_F(MainWindow, FileThatCannotBeReplacedOpensReadOnly) {
    TempDir dir;
    const QString locked = QString::fromStdString(dir / "fremd.ztd");
    const QString mine = QString::fromStdString(dir / "meins.ztd");
    Rename("Notiz");
    ASSERT_TRUE(frame->SaveDocumentTo(locked));
    // The hook reports that only the locked path cannot be replaced, so that file opens read-only
    // while the other path stays writable.
    frame->canReplaceFile = [&](const QString& path) { return path != locked; };
    ASSERT_TRUE(frame->OpenDocument(locked));
    EXPECT_FALSE(frame->IsEditable());
    EXPECT_TRUE(frame->windowTitle().contains(QString::fromUtf8(zt::MessageText(zt::UiMsg::ReadOnlyMark))))
        << frame->windowTitle().toStdString();
    EXPECT_TRUE(frame->statusBar()->currentMessage().contains(locked));
    // Status pane 5 shows "LES" while the document is read-only.
    EXPECT_EQ(frame->StatusPane(5)->text(), "LES");
    for (int id : {ID_TREE_NEW_MEMO, ID_TREE_DELETE_PAGE, ID_TREE_INSERT_CHILD})
        EXPECT_FALSE(frame->IsCommandEnabled(id)) << id;

    QString asked;
    frame->chooseFile = [&](bool save, const QString& suggestion) {
        EXPECT_TRUE(save);
        asked = suggestion;
        return mine;
    };
    // Saving a read-only document asks for a new path, and proposes the locked path. Once saved
    // under the other path, the document can be changed again.
    ASSERT_TRUE(frame->SaveDocument());
    EXPECT_EQ(asked, locked);
    EXPECT_EQ(frame->DocumentPath(), mine);
    EXPECT_TRUE(frame->IsEditable());
    EXPECT_FALSE(frame->windowTitle().contains(QString::fromUtf8(zt::MessageText(zt::UiMsg::ReadOnlyMark))));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_TREE_NEW_MEMO));
}

// The tree comes back as it was left: expanded pages and the selected page,
// kept per document file.
TEST_F(MainWindow, TreeExpansionAndSelectionComeBackPerDocument) {
    TempDir dir;
    Rename("A");
    Run(ID_TREE_INSERT_CHILD);
    TypeTitle("A.1");
    Run(ID_TREE_INSERT_CHILD);
    TypeTitle("A.1.x");
    Select("A");
    Run(ID_TREE_INSERT_NEIGHBOUR);
    TypeTitle("B");
    Run(ID_TREE_INSERT_CHILD);
    TypeTitle("B.1");
    const QString first = QString::fromStdString(dir / "eins.ztd");
    const QString second = QString::fromStdString(dir / "zwei.ztd");
    // Saving to second and then to first leaves first as the current document path.
    ASSERT_TRUE(frame->SaveDocumentTo(second));
    ASSERT_TRUE(frame->SaveDocumentTo(first));

    // Returns whether the tree view shows the first page with this title expanded.
    auto expanded = [&](const char* title) {
        CZTPageWalker w(Tree());
        CZTWalkStep step;
        while (w.NextInWalk(step))
            if (Utf8(step.node->Title()) == title) return tree->isExpanded(tree->PageModel()->IndexOf(step.node));
        ADD_FAILURE() << "no page " << title;
        return false;
    };
    tree->collapseAll();
    Select("A.1.x"); // shows the page: its parents open
    // Root page 1 is B, so only A and A.1 stay open.
    tree->collapse(tree->PageModel()->IndexOf(Tree().RootPages()[1]));
    ASSERT_TRUE(expanded("A"));
    ASSERT_TRUE(expanded("A.1"));
    ASSERT_FALSE(expanded("B"));

    // Opening second stores the expansion and selection of first under first's path. Changes made
    // now belong to second and are stored when first is opened again.
    ASSERT_TRUE(frame->OpenDocument(second)); // leaves "eins" behind
    tree->expandAll();
    Select("B.1");
    ASSERT_TRUE(frame->OpenDocument(first));
    // Each document gets back its own current page and its own expanded pages.
    EXPECT_EQ(Current(), "A.1.x");
    EXPECT_TRUE(expanded("A"));
    EXPECT_TRUE(expanded("A.1"));
    EXPECT_FALSE(expanded("B"));
    ASSERT_TRUE(frame->OpenDocument(second));
    EXPECT_EQ(Current(), "B.1");
    EXPECT_TRUE(expanded("A.1"));
    EXPECT_TRUE(expanded("B"));
}

TEST_F(MainWindow, ReadOnlyDocumentDisablesChanges) {
    frame->SetReadOnly(true);
    for (int id : {ID_TREE_INSERT_NEIGHBOUR, ID_TREE_NEW_MEMO, ID_TREE_DELETE_PAGE, ID_TREE_SORT, ID_TREE_MULTIPLE,
                   ID_TREE_ENTRY_STYLE})
        EXPECT_FALSE(frame->IsCommandEnabled(id)) << id;
    EXPECT_TRUE(frame->IsCommandEnabled(ID_PAGE_PROPERTIES));
    // The memo command is disabled, so running it changes nothing, and F2 opens no title editor.
    Run(ID_TREE_NEW_MEMO);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F2);
    EXPECT_EQ(tree->TitleEditor(), nullptr);
    EXPECT_EQ(TreeShape(), "Neuer Eintrag");
    EXPECT_EQ(frame->StatusPane(5)->text(), "LES");
}

TEST_F(MainWindow, TreeEntryStyleIsStoredAndSaved) {
    TempDir dir;
    Run(ID_TREE_INSERT_CHILD);
    TypeTitle("Unten");
    Select("Neuer Eintrag");
    OnNextModal<CZTTreeEntryDialog>([](CZTTreeEntryDialog* d) {
        d->titleEdit->setText("Oben");
        d->bold->setChecked(true);
        // Red 255 is stored as 0x0000FF: red goes in the lowest byte.
        d->SetTextColour(QColor(255, 0, 0));
        // With subtrees checked, the style also reaches the child, which then has TextColorSet.
        d->subtrees->setChecked(true);
        d->accept();
    });
    Run(ID_TREE_ENTRY_STYLE);
    EXPECT_EQ(TreeShape(), "Oben(Unten)");
    CZTPageNode* top = Tree().RootPages()[0];
    EXPECT_TRUE(top->Style().Has(TreeEntryStyle::Bold));
    EXPECT_EQ(top->Style().textColor, 0x0000FF);
    EXPECT_TRUE(top->FirstChild()->Style().Has(TreeEntryStyle::TextColorSet));
    const QModelIndex idx = tree->PageModel()->IndexOf(top);
    EXPECT_TRUE(idx.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(idx.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));

    // A style without boxes removes the property; the title change is saved.
    OnNextModal<CZTTreeEntryDialog>([](CZTTreeEntryDialog* d) {
        d->bold->setChecked(false);
        // Without bold and without a text colour, the child's stored style is removed: the archive
        // has no item of kind 1 for it any more.
        d->textColourBox->setChecked(false);
        d->accept();
    });
    tree->SelectPage(top->FirstChild());
    Run(ID_TREE_ENTRY_STYLE);
    std::string_view data;
    EXPECT_FALSE(frame->Document().Archive().GetExtItem(top->FirstChild()->Ident(), 1, data));
    ASSERT_TRUE(frame->SaveDocumentTo(QString::fromStdString(dir / "s.ztd")));
    ASSERT_TRUE(frame->OpenDocument(QString::fromStdString(dir / "s.ztd")));
    EXPECT_EQ(TreeShape(), "Oben(Unten)");
    EXPECT_TRUE(Tree().RootPages()[0]->Style().Has(TreeEntryStyle::Bold));
    EXPECT_FALSE(Tree().RootPages()[0]->FirstChild()->Style().IsSet());
}

TEST(WorkList, CoversAndCountsNested) {
    zt::SilentPrompter silent;
    CZTDocument doc(silent);
    CZTPageNode* a = doc.AddPage(nullptr, "a");
    CZTPageNode* b = doc.AddPage(a, "b");
    CZTPageNode* c = doc.AddPage(b, "c");
    CZTPageNode* d = doc.AddPage(nullptr, "d");
    bool conflict = false;
    // The grandparent as a subtree covers the listed grandchild.
    auto list = BuildWorkList(doc.Tree(), {{c->Ident(), false}, {a->Ident(), true}}, false, &conflict);
    EXPECT_TRUE(conflict);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ident, a->Ident());
    // Keeping all: the grandchild counts one deeper.
    list = BuildWorkList(doc.Tree(), {{c->Ident(), false}, {a->Ident(), true}}, true, nullptr);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].depth, 1);
    EXPECT_EQ(list[1].depth, 0);
    // Without subtrees nothing is covered.
    list = BuildWorkList(doc.Tree(), {{a->Ident(), false}, {c->Ident(), false}, {d->Ident(), true}}, false, &conflict);
    EXPECT_FALSE(conflict);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].depth, 1);
    doc.Archive().SetModified(false);
}

TEST_F(MainWindow, MultipleDialogMovesCopiesAndRefusesOwnSubtree) {
    Rename("A");
    Run(ID_TREE_INSERT_CHILD);
    TypeTitle("A1");
    Select("A");
    Run(ID_TREE_INSERT_NEIGHBOUR);
    TypeTitle("B");
    Run(ID_TREE_INSERT_NEIGHBOUR);
    TypeTitle("C");
    EXPECT_EQ(TreeShape(), "A(A1) B C");
    CZTPageNode* a = Tree().RootPages()[0];
    CZTPageNode* a1 = a->FirstChild();
    CZTPageNode* c = Tree().RootPages()[2];

    CZTMultipleDialog dlg(frame->Document(), prompter, c);
    // Into its own subtree: refused with a message, nothing moves.
    dlg.AddPage(a->Ident(), true);
    dlg.SetTarget(a1->Ident(), true);
    prompter.messages.clear();
    EXPECT_FALSE(dlg.Apply());
    EXPECT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(TreeShape(), "A(A1) B C");
    // Move A with its subtree to be C's child.
    dlg.SetTarget(c->Ident(), true);
    EXPECT_TRUE(dlg.Apply());
    EXPECT_EQ(TreeShape(), "B C(A(A1))");
    // Copy the listed page alone after C.
    dlg.SetOperation(CZTMultipleDialog::Copy);
    auto* list = dlg.findChild<QListWidget*>();
    ASSERT_EQ(list->count(), 1);
    // Unchecking the only list entry copies A without its child. A target flag of false places the
    // copy after C instead of inside it.
    list->item(0)->setCheckState(Qt::Unchecked);
    dlg.SetTarget(c->Ident(), false);
    EXPECT_TRUE(dlg.Apply());
    EXPECT_EQ(TreeShape(), "B C(A(A1)) A");
    // Delete asks first.
    dlg.SetOperation(CZTMultipleDialog::Delete);
    prompter.answers = {true};
    // The delete works on the A that was moved under C, with its box still unchecked. A is deleted
    // alone and its child A1 moves up into C.
    EXPECT_TRUE(dlg.Apply());
    EXPECT_EQ(TreeShape(), "B C(A1) A");
}

TEST_F(MainWindow, ModelFollowsEveryOperation) {
    // The model tester checks every signal the adapter sends.
    Rename("r");
    // The comma operator runs both calls in each pass. Each new page becomes current, so every k
    // page is the child of the one before it.
    for (int i = 0; i < 4; ++i) Run(ID_TREE_INSERT_CHILD), TypeTitle(QString("k%1").arg(i));
    Select("k1");
    Run(ID_TREE_RIGHT);
    Run(ID_TREE_RIGHT);
    Run(ID_TREE_LEFT);
    Run(ID_TREE_DOWN);
    Run(ID_TREE_UP);
    Run(ID_TREE_EXPAND_ALL);
    OnNextModal<CZTSortDialog>([](CZTSortDialog* d) {
        d->SetChoice(true, false);
        d->accept();
    });
    Select("r");
    Run(ID_TREE_SORT);
    Select("k3");
    Run(ID_TREE_COPY_SUBTREE);
    // defaultAnswer answers yes to every question asked from here on, so the loop can delete each
    // page.
    prompter.defaultAnswer = true;
    Select("r");
    Run(ID_TREE_DELETE_PAGE);
    while (!Tree().IsEmpty()) {
        tree->SelectPage(Tree().FirstRootPage());
        Run(ID_TREE_DELETE_SUBTREE);
    }
    EXPECT_EQ(tree->PageModel()->rowCount(), 0);
    EXPECT_EQ(tree->CurrentPage(), nullptr);
}

// The check marks say whether a pane is shown, from the first moment on;
// hiding and showing a pane brings its width back.
TEST_F(MainWindow, PaneCommandsFollowThePanesAndKeepTheirSize) {
    frame->resize(800, 500);
    QApplication::processEvents();
    // Checks that the flag returned by IsCommandEnabled and the action's check mark agree after
    // UpdateCommandUI, and returns the flag.
    auto checked = [&](int id) {
        bool on = false;
        frame->IsCommandEnabled(id, &on);
        frame->UpdateCommandUI();
        EXPECT_EQ(frame->Action(id)->isChecked(), on) << id;
        return on;
    };
    QSplitter* v = frame->MainSplitter();
    QSplitter* h = frame->RightSplitter();
    EXPECT_TRUE(checked(ID_VIEW_TREE));
    EXPECT_TRUE(checked(ID_VIEW_FILES));

    v->setSizes({137, 663});
    // The width is read back after setSizes, because the splitter may change the requested 137.
    const int tree = v->sizes()[0];
    Run(ID_VIEW_TREE);
    EXPECT_EQ(v->sizes()[0], 0);
    EXPECT_FALSE(checked(ID_VIEW_TREE));
    Run(ID_VIEW_TREE);
    EXPECT_EQ(v->sizes()[0], tree);
    EXPECT_TRUE(checked(ID_VIEW_TREE));

    // A tree dragged shut comes back at the width it had when last hidden.
    v->setSizes({0, 800});
    EXPECT_FALSE(checked(ID_VIEW_TREE));
    Run(ID_VIEW_TREE);
    EXPECT_EQ(v->sizes()[0], tree);

    h->setSizes({250, 90});
    // Hiding and showing the files pane must restore both its own height and the total of both
    // panes.
    const int files = h->sizes()[1], total = h->sizes()[0] + h->sizes()[1];
    Run(ID_VIEW_FILES);
    EXPECT_EQ(h->sizes()[1], 0);
    EXPECT_FALSE(checked(ID_VIEW_FILES));
    Run(ID_VIEW_FILES);
    EXPECT_EQ(h->sizes()[1], files);
    EXPECT_EQ(h->sizes()[0] + h->sizes()[1], total);
    EXPECT_TRUE(checked(ID_VIEW_FILES));
}

TEST_F(MainWindow, NavigationBackAndForward) {
    Rename("one");
    Run(ID_TREE_INSERT_NEIGHBOUR);
    TypeTitle("two");
    Run(ID_TREE_INSERT_CHILD);
    TypeTitle("three");
    // Going to the parent of three makes two current. Back then returns to three, and Forward goes
    // to two again.
    Run(ID_NAV_PARENT);
    EXPECT_EQ(Current(), "two");
    Run(ID_NAV_BACK);
    EXPECT_EQ(Current(), "three");
    Run(ID_NAV_FORWARD);
    EXPECT_EQ(Current(), "two");
    // The previous page of two is one, and the next page of one is two.
    Run(ID_NAV_PREV_PAGE);
    EXPECT_EQ(Current(), "one");
    Run(ID_NAV_NEXT_PAGE);
    EXPECT_EQ(Current(), "two");
}

TEST(FirstStart, WindowTakesTwoThirdsOfTheScreenInItsMiddle) {
    struct Case {
        // Each case gives an available screen area and the expected window: two thirds of each
        // side, centred. For 1920 x 1080, 1280 x 720 at (320, 180), since (1920 - 1280) / 2 = 320.
        // For 2560 x 1412 at y 28, 1706 x 941 at x 427 and y 28 + 236 = 264. For 800 x 600 the
        // width is raised to 763 at x 19. The last screen is smaller than that, so the window
        // takes the whole screen.
        QRect screen, expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, {320, 180, 1280, 720}},
        {{0, 28, 2560, 1412}, {427, 264, 1706, 941}},
        {{0, 0, 800, 600}, {19, 100, 763, 400}},   // never below the classic size
        {{0, 0, 640, 380}, {0, 0, 640, 380}},      // unless the screen is smaller
    };
    for (const Case& c : cases) EXPECT_EQ(FirstStartGeometry(c.screen), c.expected) << c.screen.width();
}

TEST_F(MainWindow, FirstStartUsesTheScreenAndStatusPanesExplainThemselves) {
    frame->LoadWindowState();
    const QRect expected = FirstStartGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_EQ(frame->size(), expected.size());
    // Each of the seven status panes has a tooltip.
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(frame->StatusPane(i)->toolTip().isEmpty()) << i;
}

TEST_F(MainWindow, OptionsSheetAppliesBars) {
    EXPECT_TRUE(frame->Action(ID_OPTIONS)->isEnabled());
    OnNextModal<QDialog>([](QDialog* d) {
        for (QCheckBox* b : d->findChildren<QCheckBox*>())
            if (b->text() == "Tippsleiste") b->setChecked(false);
        d->accept();
    });
    Run(ID_OPTIONS);
    EXPECT_EQ(settings.prefs.tb, 0);
    EXPECT_FALSE(frame->TipsBar()->isVisibleTo(frame.get()));
}

namespace {
class FakeRevisions : public CZTRevisionSource {
public:
    // Three revisions, the middle one hidden. Body fails for time 3000. Change with action 0
    // removes a revision, 2 shows it, and any other value hides it.
    std::vector<CZTRevisionKey> keys{{1000, true}, {2000, false}, {3000, true}};
    std::vector<std::pair<int32_t, int>> changes;
    std::vector<CZTRevisionKey> List() override { return keys; }
    bool Body(const CZTRevisionKey& k, std::string& body) override {
        body = "body " + std::to_string(k.time);
        return k.time != 3000;
    }
    bool Change(const CZTRevisionKey& k, int action) override {
        changes.emplace_back(k.time, action);
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i].time == k.time) {
                if (action == 0) keys.erase(keys.begin() + ptrdiff_t(i));
                else keys[i].visible = action == 2;
                return true;
            }
        return false;
    }
};
} // namespace

TEST(HistoryDialog, ListsHidesForgetsAndShows) {
    ScriptedPrompter prompter;
    FakeRevisions source;
    CZTHistoryDialog dlg(&source, prompter);
    int changed = 0;
    std::vector<std::string> shown;
    dlg.changed = [&] { ++changed; };
    dlg.show = [&](const QString& label, const std::string& body) { shown.push_back(body); };
    // Only the two visible revisions are listed at first, and row 0 is the oldest.
    ASSERT_EQ(dlg.list->count(), 2); // the hidden one is not listed
    EXPECT_EQ(dlg.list->item(0)->text(), RevisionLabel(1000));
    // Listing all revisions shows three and changes the label of the mode button.
    dlg.ToggleAll();
    EXPECT_EQ(dlg.list->count(), 3);
    EXPECT_EQ(dlg.allButton->text(), "&Versionen");
    dlg.list->setCurrentRow(1);
    // Row 1 is the hidden revision 2000, so the hide button offers to show it.
    EXPECT_EQ(dlg.hideButton->text(), "&Unverdeckt");
    dlg.ToggleHidden(); // shows it again and returns to the visible revisions
    EXPECT_FALSE(dlg.AllMode());
    EXPECT_EQ(dlg.list->count(), 3);
    EXPECT_EQ(changed, 1);
    dlg.list->setCurrentRow(0);
    dlg.ShowSelected();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "body 1000");
    dlg.list->setCurrentRow(2);
    // Row 2 is revision 3000, whose body fails, so a message is shown instead of a body.
    dlg.ShowSelected(); // the body cannot be joined
    EXPECT_EQ(prompter.messages.back(), "Die Funktion 'getRevision' lieferte einen Fehler zurück.");
    // The first Forget is answered no and keeps all three rows; the second removes revision 1000
    // and calls changed a second time.
    prompter.answers = {false, true};
    dlg.list->setCurrentRow(0);
    dlg.Forget();
    EXPECT_EQ(dlg.list->count(), 3);
    dlg.Forget();
    EXPECT_EQ(dlg.list->count(), 2);
    EXPECT_EQ(changed, 2);
    EXPECT_NE(prompter.questions.back().find(RevisionLabel(1000).toStdString()), std::string::npos);

    // Restoring asks first; without a restore hook the button is off.
    EXPECT_FALSE(dlg.restoreButton->isEnabled());
    std::vector<int32_t> restored;
    dlg.restore = [&](const CZTRevisionKey& k) {
        restored.push_back(k.time);
        source.keys.push_back({4000, true});
        return true;
    };
    dlg.list->setCurrentRow(0);
    EXPECT_TRUE(dlg.restoreButton->isEnabled());
    // Row 0 is now revision 2000, since 1000 was forgotten. The first restore is answered no; the
    // second restores it, and the hook adds revision 4000, which ends up selected in row 2.
    prompter.answers = {false, true};
    dlg.RestoreSelected();
    EXPECT_TRUE(restored.empty());
    dlg.RestoreSelected();
    EXPECT_EQ(restored, std::vector<int32_t>{2000});
    EXPECT_NE(prompter.questions.back().find("wiederhergestellt"), std::string::npos);
    ASSERT_EQ(dlg.list->count(), 3);
    EXPECT_EQ(dlg.list->currentRow(), 2); // the new revision

    // A dialog without a revision source reports an error message instead of changing anything.
    CZTHistoryDialog none(nullptr, prompter);
    none.Forget();
    EXPECT_EQ(prompter.messages.back(), "Die Funktion 'GetDocument' lieferte einen Fehler zurück.");
}

// The tree state kept for reopening holds page titles: an encrypted
// document's stays out of the settings file, and what was kept of it from
// before it was encrypted goes.
TEST_F(MainWindow, TheTreeStateOfAnEncryptedDocumentIsNotKept) {
    TempDir dir;
    const QString path = QString::fromStdString(dir / "Geheim.ztd");
    Rename("Vertraulich");
    ASSERT_TRUE(frame->SaveDocumentTo(path));
    frame->NewDocument();
    EXPECT_EQ(CZTSettings::LoadDocumentView(path).selected, "/Vertraulich");
    ASSERT_TRUE(frame->OpenDocument(path));
    ASSERT_TRUE(frame->Document().Archive().KeyRing().CreateEncryption(CredentialsFromUtf8("ich", "geheim")));
    ASSERT_TRUE(frame->SaveDocumentTo(path));
    frame->NewDocument();
    EXPECT_TRUE(CZTSettings::LoadDocumentView(path).selected.isEmpty());
    frame->SaveWindowState();
    QFile file(CZTSettings::Open()->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("Vertraulich"));
}

TEST_F(MainWindow, ClosingAsksToSaveAndWorksWithoutATray) {
    // Offscreen there is no system tray: the tray setting must not hide the
    // window where it could not come back from.
    settings.prefs.trayIcon = 1;
    frame->LoadWindowState();
    EXPECT_FALSE(frame->HasTrayIcon());
    Rename("x");
    prompter.threeWayAnswers = {zt::Prompter::Answer::Cancel};
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    prompter.threeWayAnswers = {zt::Prompter::Answer::No};
    EXPECT_TRUE(frame->close());
    // The window state went to the settings at the close.
    zt::ui::CZTSettings again;
    again.Load();
    EXPECT_EQ(again.prefs.m1, frame->MainSplitter()->sizes()[0]);
}

TEST_F(MainWindow, MenusCarryTheCommandsWithKeysAndPrompts) {
    struct Row {
        int id;
        const char* text;
        const char* key;
        const char* prompt;
    };
    const Row rows[] = {
        {ID_FILE_NEW, "&Neu", "Ctrl+N", "Erstellt ein neues Dokument."},
        {ID_FILE_SAVE, "S&peichern", "Ctrl+S", "Speichert das aktive Dokument."},
        {ID_HISTORY, "&History", "", "Auswahl und ansehen der &History"},
        {ID_TREE_NEW_MEMO, "&Neue Seite", "F4", "Neue Seite einfügen."},
        {ID_TREE_RIGHT, "Seite &rechts", "Shift+F5", "Seite nach rechts schieben."},
        {ID_TREE_DOWN, "Seite &tiefer", "Shift+F8", "Seite nach unten schieben."},
        {ID_EDIT_REPEAT, "&Weitersuchen", "F3", "Wiederholt die letzte Suche."},
        {ID_INSERT_DATETIME, "&Datum && Zeit einfügen", "Alt+Shift+D", "Datum und Zeit einfügen."},
        {ID_VIEW_FILES, "Dateienansicht &zeigen", "", "Anzeigen der Dateienansicht."},
        {ID_OPTIONS, "&Optionen...", "", "Zeigt Registerkarten mit Optionen."},
        {ID_SELECT_PAGE, "Seite auswählen", "Alt+S", "Auswählen einer Seite."},
    };
    for (const Row& r : rows) {
        QAction* a = frame->Action(r.id);
        ASSERT_NE(a, nullptr) << r.id;
        EXPECT_EQ(a->text(), QString::fromUtf8(r.text)) << r.id;
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(r.key))) << r.id;
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(r.prompt)) << r.id;
    }
    QStringList menus;
    for (QAction* a : frame->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&Datei", "Bau&m", "&Bearbeiten", "Dateie&n", "&Einstellungen", "&?"}));
    // Features of later parts are present and disabled.
    frame->UpdateCommandUI();
    for (int id : {ID_FILES_INSERT_TEXT, ID_CHAR_BOLD})
        EXPECT_FALSE(frame->Action(id)->isEnabled()) << id;
    // The server session: connecting always, reloading with a server document.
    EXPECT_TRUE(frame->Action(ID_CONNECT)->isEnabled());
    EXPECT_FALSE(frame->Action(ID_RELOAD)->isEnabled());
    // The search of the document is built.
    EXPECT_TRUE(frame->Action(ID_SEARCH_REPLACE)->isEnabled());
}

TEST_F(MainWindow, PageBarListsPagesAndFiles) {
    Rename("Mit Datei");
    Run(ID_TREE_INSERT_NEIGHBOUR);
    TypeTitle("Ohne");
    CZTPageNode* first = Tree().RootPages()[0];
    CZTFileRecord file = CZTFileRecord::New("notiz.txt", "tester");
    ASSERT_TRUE(file.SetContent("hallo", "tester"));
    ASSERT_EQ(frame->Document().AttachFile(first, file), 1);
    EXPECT_EQ(first->Mark(), 5); // page and files changed

    Run(ID_SELECT_PAGE);
    CZTPageBarList* list = frame->PageList();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "D:/Mit Datei");
    EXPECT_EQ(list->itemText(1), "    /Ohne");
    EXPECT_EQ(list->currentIndex(), 1);
    list->hidePopup();
    Run(ID_SELECT_FILE);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0), "/Mit Datei/notiz.txt");
    list->hidePopup();
    emit list->activated(0); // choosing the file selects its page
    EXPECT_EQ(Current(), "Mit Datei");
}

TEST(TipsBar, StepsWrapAroundAndPause) {
    CZTTipsBar tips(8);
    EXPECT_FALSE(tips.Paused());
    tips.Step(1); // shows tip 8, pauses
    EXPECT_TRUE(tips.Paused());
    EXPECT_EQ(tips.NextTip(), 0);
    const QString last = tips.Text();
    tips.Step(1);
    EXPECT_EQ(tips.NextTip(), 1);
    tips.Step(-1);
    EXPECT_EQ(tips.Text(), last);
    tips.SetPaused(false); // shows the next tip at once
    EXPECT_EQ(tips.NextTip(), 1);
}

namespace {
class StepClock : public zt::Clock {
public:
    // Now returns whatever the test puts in now; the test moves it forward by 60 seconds between
    // saves, so each save gets its own time.
    int64_t now = 1717243200;
    int64_t Now() const override { return now; }
};
} // namespace

TEST_F(MainWindow, HistoryListsTheSavesAndShowsOne) {
    TempDir dir;
    StepClock clock;
    // The clock is set back to none once the saves are made, so later code does not read the test
    // clock.
    zt::SetClock(&clock);
    const QString path = QString::fromStdString(dir / "Verlauf.ztd");
    Rename("Erste");
    ASSERT_TRUE(frame->SaveDocumentTo(path));
    clock.now += 60;
    Rename("Zweite");
    ASSERT_TRUE(frame->SaveDocumentTo(path));
    clock.now += 60;
    ASSERT_TRUE(frame->OpenDocument(path));
    zt::SetClock(nullptr);

    // The dialog lists both saves, oldest first; the older one can be hidden.
    QStringList labels;
    OnNextModal<CZTHistoryDialog>([&](CZTHistoryDialog* d) {
        for (int i = 0; i < d->list->count(); ++i) labels << d->list->item(i)->text();
        d->list->setCurrentRow(0);
        // Hiding the oldest revision changes the document, so it is modified afterwards.
        d->ToggleHidden();
        d->reject();
    });
    Run(ID_HISTORY);
    EXPECT_EQ(labels, (QStringList{RevisionLabel(1717243200), RevisionLabel(1717243260)}));
    EXPECT_TRUE(frame->Document().IsModified());
    std::vector<CZTRevisionKey> keys;
    frame->Document().Archive().Core().history.ListRevisions(keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_FALSE(keys[0].visible);

    // The older body is a document of its own with the first title.
    std::string body;
    ASSERT_TRUE(frame->Document().Archive().Core().history.GetRevisionBody(keys[0].time, false, body));
    // The older body opens as a document of its own, without a path, with the revision label in
    // the window title.
    ASSERT_TRUE(frame->OpenRevision(body, "Verlauf: " + RevisionLabel(keys[0].time)));
    EXPECT_EQ(TreeShape(), "Erste");
    EXPECT_TRUE(frame->DocumentPath().isEmpty());
    EXPECT_EQ(frame->windowTitle(), "Verlauf: " + RevisionLabel(keys[0].time) + " - Zettrix");

    // Removing the history asks first and marks the document modified.
    ASSERT_TRUE(frame->OpenDocument(path));
    // The first removal is answered no and the document stays unmodified; the second removes the
    // whole history and marks the document modified.
    prompter.answers = {false, true};
    Run(ID_REMOVE_HISTORY);
    EXPECT_FALSE(frame->Document().IsModified());
    Run(ID_REMOVE_HISTORY);
    EXPECT_EQ(prompter.questions.back(), "Soll die History gelöscht werden?");
    EXPECT_TRUE(frame->Document().IsModified());
    EXPECT_TRUE(frame->Document().Archive().Core().history.Empty());
}

// "Wiederherstellen" saves the unsaved state first, then the chosen revision
// as the newest; restoring the revision before it undoes the restore.
TEST_F(MainWindow, HistoryRestoresARevisionAsANewOne) {
    TempDir dir;
    StepClock clock;
    zt::SetClock(&clock);
    const QString path = QString::fromStdString(dir / "Zurück.ztd");
    Rename("Erste");
    ASSERT_TRUE(frame->SaveDocumentTo(path));
    clock.now += 60;
    Rename("Zweite");
    ASSERT_TRUE(frame->SaveDocumentTo(path));
    clock.now += 60;
    Rename("Dritte"); // not saved yet
    int listed = 0;
    OnNextModal<CZTHistoryDialog>([&](CZTHistoryDialog* d) {
        d->list->setCurrentRow(0);
        prompter.answers = {true};
        d->RestoreSelected();
        listed = d->list->count();
        d->reject();
    });
    Run(ID_HISTORY);
    // Four revisions are listed after the restore: the two saves, the unsaved "Dritte" state that
    // was saved first, and the restored revision.
    EXPECT_EQ(listed, 4);
    EXPECT_EQ(TreeShape(), "Erste");
    EXPECT_FALSE(frame->Document().IsModified());
    std::vector<CZTRevisionKey> keys;
    frame->Document().Archive().Core().history.ListRevisions(keys);
    ASSERT_EQ(keys.size(), 4u);

    ASSERT_TRUE(frame->OpenDocument(path));
    EXPECT_EQ(TreeShape(), "Erste");
    clock.now += 60;
    // keys[2] is the saved "Dritte" state. Restoring it adds a fifth revision, and reopening the
    // file shows the restored tree.
    ASSERT_TRUE(frame->RestoreRevision(keys[2].time));
    EXPECT_EQ(TreeShape(), "Dritte");
    ASSERT_TRUE(frame->OpenDocument(path));
    EXPECT_EQ(TreeShape(), "Dritte");
    frame->Document().Archive().Core().history.ListRevisions(keys);
    EXPECT_EQ(keys.size(), 5u);

    // A revision shown on its own has no file to restore into.
    std::string body;
    ASSERT_TRUE(frame->Document().Archive().Core().history.GetRevisionBody(keys[0].time, true, body));
    ASSERT_TRUE(frame->OpenRevision(body, "Zurück: alt"));
    // A revision opened on its own has no file behind it, so restoring fails with a message.
    EXPECT_FALSE(frame->RestoreRevision(keys[0].time));
    EXPECT_NE(prompter.messages.back().find("gespeicherten Dokument"), std::string::npos);
    zt::SetClock(nullptr);
}

TEST_F(MainWindow, AutoSaveWritesOnlyChanges) {
    TempDir dir;
    const QString path = QString::fromStdString(dir / "auto.ztd");
    // With no document path yet, AutoSave writes nothing.
    frame->AutoSave(); // no name yet: nothing is written
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(frame->SaveDocumentTo(path));
    const std::string saved = zt::test::ReadFile(path.toStdString());
    // With no changes, the file stays byte for byte the same; after a rename, AutoSave writes it
    // and clears the modified flag.
    frame->AutoSave();
    EXPECT_EQ(zt::test::ReadFile(path.toStdString()), saved);
    Rename("geändert");
    frame->AutoSave();
    EXPECT_FALSE(frame->Document().IsModified());
    EXPECT_NE(zt::test::ReadFile(path.toStdString()), saved);
}

TEST_F(MainWindow, StartDocumentChoiceIsStoredAtOnce) {
    TempDir dir;
    const QString path = QString::fromStdString(dir / "start.ztd");
    ASSERT_TRUE(frame->SaveDocumentTo(path));
    OnNextModal<QDialog>([](QDialog* d) {
        for (QRadioButton* b : d->findChildren<QRadioButton*>())
            if (b->text() == "aktuelles Dokument verwenden") b->setChecked(true);
        d->accept();
    });
    Run(ID_OPTIONS);
    // A fresh settings object is loaded from storage, so it shows that the start choice was
    // written when the sheet was accepted: mode 1 and the current path.
    zt::ui::CZTSettings stored;
    stored.Load();
    EXPECT_EQ(stored.prefs.mode, 1);
    EXPECT_EQ(stored.prefs.file, path);
}
