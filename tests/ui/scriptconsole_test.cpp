// SPDX-License-Identifier: GPL-3.0-or-later
// The script console over the real main window: a script page chosen in the
// console changes the current page, and the text view shows it at once;
// "Stop" ends an endless loop while the window keeps answering.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "core/document.h"
#include "core/pagepaths.h"
#include "support/modal.h"
#include "support/scripted_prompter.h"
#include "ui/tree/leftview.h"
#include "ui/app/mainframe.h"
#include "ui/script/scriptconsole.h"
#include "ui/script/scripteditor.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/text/textview.h"

using namespace zt::ui;

namespace {

std::string TitlesOf(CZTDocument& doc) {
    std::string out;
    for (const auto& e : doc.Tree().BuildPageList()) out += (out.empty() ? "" : " ") + e.title;
    return out;
}

class ScriptConsole : public ::testing::Test {
protected:
    void SetUp() override {
        CZTSettings::Open()->clear();
        settings.Load();
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPrompter(&prompter);
        frame->show();
        QTest::qWaitForWindowExposed(frame.get());
        CZTDocument& doc = frame->Document();
        CZTPageNode* note = doc.Tree().FirstRootPage();
        frame->TreeView()->SelectPage(note);
        CZTPageNode* script = doc.AddPage(nullptr, "Skript");
        doc.SetPageText(script, "{\\rtf1\\ansi var p = ztActivePage.GetPage();\\par "
                                "p.title = 'Vom Skript ge\\'e4ndert';\\par "
                                "ztActivePage.SetText('Text aus dem Skript', ztActivePage.Content());\\par "
                                "ztActivePage.SetFontBold(true, new ZTRange(0, 4));\\par "
                                "print('fertig\\\\n'); p.fullName\\par}");
        CZTPageNode* loop = doc.AddPage(nullptr, "Schleife");
        doc.SetPageText(loop, "{\\rtf1\\ansi print('los\\\\n'); while (true) \\{\\}\\par}");
        console = std::make_unique<CZTScriptConsole>(*frame);
        console->show();
        QTest::qWaitForWindowExposed(console.get());
    }
    void TearDown() override {
        console.reset();
        frame->Document().Archive().SetModified(false);
        frame.reset();
    }

    zt::test::ScriptedPrompter prompter;
    CZTSettings settings;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<CZTScriptConsole> console;
};

TEST_F(ScriptConsole, AScriptChangesTheCurrentPageAndTheViewShowsIt) {
    EXPECT_EQ(console->windowTitle(), "JavaScript Console");
    EXPECT_EQ(console->ScriptBox()->currentData().toString(), "/Neuer+Eintrag");
    ASSERT_TRUE(console->ChooseScript("/Skript"));
    QTest::mouseClick(console->StartButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(console->Output()->toPlainText(), "fertig\n/Vom+Skript+ge%E4ndert\n");
    // The view shows the page's new text with its bold word, the tree its title.
    CZettrixView* view = frame->TextView();
    EXPECT_EQ(view->toPlainText(), "Text aus dem Skript");
    QTextCursor c(view->document());
    c.setPosition(2);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(frame->TreeView()->CurrentPage()->Title(), "Vom Skript ge\xe4ndert");
    EXPECT_TRUE(frame->Document().IsModified());
    EXPECT_TRUE(view->document()->isModified());
    // Switching pages stores the text like an edit of the user's.
    frame->TreeView()->SelectPage(frame->Document().Tree().RootPages()[1]);
    QApplication::processEvents();
    EXPECT_NE(frame->Document().PageText(frame->Document().Tree().FirstRootPage()).find("aus dem Skript"),
              std::string::npos);
}

TEST_F(ScriptConsole, TheMainWindowOpensOneConsole) {
    console.reset();
    auto* action = frame->findChild<QAction*>(QStringLiteral("ScriptConsoleAction"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    action->trigger();
    const auto consoles = frame->findChildren<CZTScriptConsole*>();
    ASSERT_EQ(consoles.size(), 1);
    EXPECT_TRUE(consoles.front()->isVisible());
}

TEST_F(ScriptConsole, StopEndsAnEndlessLoop) {
    ASSERT_TRUE(console->ChooseScript("/Schleife"));
    bool disabledWhileRunning = false;
    // Once the script runs (Stop enabled), its state is looked at and Stop pressed.
    zt::test::OnceTrue([&] { return console->StopButton()->isEnabled(); }, [&] {
        disabledWhileRunning = !console->StartButton()->isEnabled() && console->StopButton()->isEnabled();
        QTest::mouseClick(console->StopButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(console->Start());
    EXPECT_TRUE(disabledWhileRunning);
    EXPECT_TRUE(console->StartButton()->isEnabled());
    EXPECT_FALSE(console->StopButton()->isEnabled());
    EXPECT_EQ(console->Output()->toPlainText(), "los\nJavaScript Error: Execution failed.\n");
}

// The editor pane: a typed script runs with Ctrl+Enter and prints below; a
// failed run marks the line its error names (a compile error and an error
// thrown while running), and an edit takes the mark away.
TEST_F(ScriptConsole, TheEditorRunsATypedScriptAndMarksTheFailedLine) {
    CZTScriptEditor* editor = console->Editor();
    editor->setFocus();
    QTest::keyClicks(editor, "print('hallo\\n'); 6 * 7");
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(console->Output()->toPlainText(), "hallo\n42\n");
    EXPECT_EQ(editor->toPlainText(), "print('hallo\\n'); 6 * 7"); // no line break typed

    struct Case {
        const char* source;
        int line;
    } cases[] = {
        {"var a = 1;\nvar b = ;\n", 2},
        {"var a = 1;\nvar b = 2;\nnichtDa(a + b);\n", 3},
        {"print('gut\\n');\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        editor->setPlainText(QString::fromUtf8(c.source));
        EXPECT_EQ(console->RunEditor(), c.line == 0);
        EXPECT_EQ(editor->ErrorLine(), c.line);
        if (c.line) EXPECT_EQ(editor->textCursor().blockNumber() + 1, c.line);
    }
    editor->setPlainText(QStringLiteral("x(;"));
    console->RunEditor();
    EXPECT_EQ(editor->ErrorLine(), 1);
    QTest::keyClick(editor, Qt::Key_Space);
    EXPECT_EQ(editor->ErrorLine(), 0);
    EXPECT_GT(editor->NumberArea()->width(), 0);

    // ZT_SCREENSHOTS=1 writes the picture of the documentation: a script in
    // the editor, its output below.
    const QString shots = QStringLiteral(ZT_DOCS_DIR);
    if (qEnvironmentVariableIsSet("ZT_SCREENSHOTS") && QDir(shots).exists()) {
        console->Output()->clear();
        editor->setPlainText(QStringLiteral(
            "// Listet alle Seiten mit der Zahl ihrer Dateien.\n"
            "var pfade = ztDocument.GetPagesSubtree();\n"
            "for (var i = 0; i < pfade.length; i++) {\n"
            "    var seite = ztDocument.GetPage(pfade[i]);\n"
            "    print(pfade[i] + \": \" + seite.GetFileNames().length + \" Dateien\\n\");\n"
            "}\n"
            "pfade.length + \" Seiten\";\n"));
        console->RunEditor();
        console->resize(640, 620);
        QApplication::processEvents();
        console->grab().save(shots + "/script-console.png");
    }
}

// Keywords, strings, numbers, comments (also over lines) and the program's
// objects are told apart.
TEST(ScriptHighlighter, ClassifiesTheLine) {
    using K = CZTScriptHighlighter::Kind;
    bool open = false;
    auto kinds = CZTScriptHighlighter::Classify("var s = 'if'; // x", false, &open);
    EXPECT_EQ(kinds[0], K::Keyword);
    EXPECT_EQ(kinds[4], K::Plain);
    EXPECT_EQ(kinds[8], K::String);
    EXPECT_EQ(kinds[9], K::String); // a keyword in a string stays a string
    EXPECT_EQ(kinds[15], K::Comment);
    EXPECT_FALSE(open);
    kinds = CZTScriptHighlighter::Classify("x = 42; /* a", false, &open);
    EXPECT_EQ(kinds[4], K::Number);
    EXPECT_EQ(kinds[11], K::Comment);
    EXPECT_TRUE(open);
    kinds = CZTScriptHighlighter::Classify("b */ ztDocument.Load", true, &open);
    EXPECT_EQ(kinds[0], K::Comment);
    EXPECT_EQ(kinds[5], K::Object);
    EXPECT_FALSE(open);
    kinds = CZTScriptHighlighter::Classify("variable", false);
    EXPECT_EQ(kinds[0], K::Plain); // "var" only as a whole word
}

// The page list follows the document: pages added, renamed and deleted
// since the console opened are there at once; script files attached to a
// page are offered below it, and script files are loaded into the editor.
TEST_F(ScriptConsole, ThePageListFollowsTheDocumentAndOffersScriptFiles) {
    QComboBox* box = console->ScriptBox();
    const int before = box->count();
    frame->Execute(ID_TREE_INSERT_NEIGHBOUR);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(box->count(), before + 1);
    QAbstractItemModel* model = frame->TreeView()->model();
    ASSERT_TRUE(model->setData(frame->TreeView()->currentIndex(), QStringLiteral("Neu benannt"), Qt::EditRole));
    QApplication::processEvents();
    EXPECT_GE(box->findData(QStringLiteral("/Neu+benannt")), 0);
    prompter.answers = {true, true};
    frame->Execute(ID_TREE_DELETE_PAGE);
    QApplication::processEvents();
    EXPECT_LT(box->findData(QStringLiteral("/Neu+benannt")), 0);
    EXPECT_EQ(box->count(), before);

    // A script file attached to a page.
    CZTDocument& doc = frame->Document();
    CZTPageNode* page = doc.Tree().RootPages()[1];
    CZTFileRecord r = CZTFileRecord::New("gruss.js", doc.Archive().User());
    ASSERT_TRUE(r.SetContent("print('aus der Datei\\n'); 1 + 1", doc.Archive().User()));
    ASSERT_NE(doc.AttachFile(page, r), 0);
    CZTFileRecord other = CZTFileRecord::New("notiz.txt", doc.Archive().User());
    ASSERT_TRUE(other.SetContent("kein Script", doc.Archive().User()));
    ASSERT_NE(doc.AttachFile(page, other), 0);
    console->Reload();
    EXPECT_FALSE(console->ChooseScript("/Skript", "notiz.txt"));
    ASSERT_TRUE(console->ChooseScript("/Skript", "gruss.js"));
    console->Output()->clear();
    EXPECT_TRUE(console->Start());
    EXPECT_EQ(console->Output()->toPlainText(), "aus der Datei\n2\n");
    ASSERT_TRUE(console->LoadChosen());
    EXPECT_EQ(console->Editor()->toPlainText(), "print('aus der Datei\\n'); 1 + 1");

    // A script file from the disk.
    QTemporaryDir dir;
    const QString path = dir.filePath("datei.js");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("print('von der Platte\\n');");
    f.close();
    console->chooseFile = [&] { return path; };
    for (QPushButton* b : console->findChildren<QPushButton*>())
        if (b->text() == "&Datei öffnen...") b->click();
    EXPECT_EQ(console->Editor()->toPlainText(), "print('von der Platte\\n');");
    console->Output()->clear();
    EXPECT_TRUE(console->RunEditor());
    EXPECT_EQ(console->Output()->toPlainText(), "von der Platte\n");
}

// ztDocument.New and ztDocument.Load ask about unsaved changes as the menu
// commands do: Cancel keeps the document and its changes.
TEST_F(ScriptConsole, NewAndLoadAskBeforeTheChangesGo) {
    CZTDocument& doc = frame->Document();
    doc.SetModified();
    const size_t pages = doc.Tree().RootPages().size();
    QTemporaryDir dir;
    const QString other = dir.filePath("anderes.ztd");
    {
        zt::test::ScriptedPrompter quiet;
        CZTDocument written(quiet);
        written.New();
        written.AddPage(nullptr, "Anderes");
        ASSERT_TRUE(written.Save(other.toStdString()));
    }
    struct Case {
        const char* script;
        zt::Prompter::Answer answer;
        const char* output;
        const char* firstPage;
    } cases[] = {
        {"ztDocument.New()", zt::Prompter::Answer::Cancel, "false\n", "Neuer Eintrag"},
        {"ztDocument.Load(path)", zt::Prompter::Answer::Cancel, "false\n", "Neuer Eintrag"},
        {"ztDocument.Load(path)", zt::Prompter::Answer::No, "true\n", "Anderes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        console->Output()->clear();
        prompter.threeWayAnswers = {c.answer};
        const size_t asked = prompter.questions.size();
        console->RunSource("var path = '" + other.toStdString() + "'; " + c.script, "t");
        EXPECT_EQ(console->Output()->toPlainText().toStdString(), c.output);
        EXPECT_GT(prompter.questions.size(), asked);
        EXPECT_EQ(frame->Document().Tree().FirstRootPage()->Title(), c.firstPage);
        if (c.answer == zt::Prompter::Answer::Cancel) {
            EXPECT_TRUE(doc.IsModified());
            EXPECT_EQ(doc.Tree().RootPages().size(), pages);
        }
    }
    // New on a changed document, the changes let go: "Unbenannt" with its first page.
    doc.SetModified();
    prompter.threeWayAnswers = {zt::Prompter::Answer::No};
    console->Output()->clear();
    console->RunSource("ztDocument.New()", "t");
    EXPECT_EQ(console->Output()->toPlainText(), "true\n");
    EXPECT_EQ(frame->DocumentTitle(), "Unbenannt");
    EXPECT_EQ(TitlesOf(frame->Document()), "Neuer Eintrag");
    EXPECT_FALSE(frame->Document().IsModified());
}

// The form classes and the D-Bus bridge are there in the program's scripts
// (the console, script links and -js run through it).
TEST_F(ScriptConsole, FormsAndTheBridgeAreThere) {
    console->RunSource("var names = ['ZTTextForm', 'ZTPictureForm', 'ZTEditForm', 'ZTButtonForm', 'ZTComboForm', "
                       "'ZTListboxForm', 'ZTFormElement', 'ZTOLEObject', 'ZTOLEEnum', 'GetOLELastError'];\n"
                       "var missing = [];\n"
                       "for (var i = 0; i < names.length; i++) if (typeof this[names[i]] != 'function') "
                       "missing.push(names[i]);\n"
                       "'fehlt: ' + missing.join(',')",
                       "t");
    EXPECT_EQ(console->Output()->toPlainText(), "fehlt: \n");
    // A form shown from the console opens over the main window; Cancel gives 2.
    int shown = 0;
    zt::test::OnceTrue([] { return QApplication::activeModalWidget() != nullptr; }, [&] {
        ++shown;
        QApplication::activeModalWidget()->close();
    });
    console->Output()->clear();
    console->RunSource("var e = new ZTEditForm('x'); e.Show()", "t");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(console->Output()->toPlainText(), "2\n");
}

} // namespace
