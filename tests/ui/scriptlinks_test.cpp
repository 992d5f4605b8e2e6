// SPDX-License-Identifier: GPL-3.0-or-later
// Scripts started from links in a page and from the command line: which
// links name a script, the question asked once per document (and only for
// links), the window taking no input while a link's script runs, and
// `zettrix -js` running a script over the opened document.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "base/prompter.h"
#include "core/attachedfiles.h"
#include "core/document.h"
#include "support/modal.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "text/qt/linkmarker.h"
#include "ui/app/commandline.h"
#include "ui/app/mainframe.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/script/scriptconsole.h"
#include "ui/script/scriptlinks.h"
#include "ui/text/textview.h"
#include "ui/tree/leftview.h"
#include "ui/host/uimessages.h"

using namespace zt::ui;

namespace {

// Each test gets a fresh main window whose document has a page "Skripte" holding the script
// hallo.js and the plain file notiz.txt, and two child pages: "Seite", a script page, and
// "Schleife", which never ends. A script file, datei.js, sits in the temporary directory. The
// scripted prompter records every question and message and hands out the answers a test sets.
class ScriptLinks : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored settings are cleared before they are loaded, so each test starts from the
        // defaults and not from what an earlier test stored.
        CZTSettings::Open()->clear();
        settings.Load();
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPrompter(&prompter);
        frame->resize(900, 700);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        QTest::qWaitForWindowExposed(frame.get());
        CZTDocument& doc = frame->Document();
        note = doc.Tree().FirstRootPage();
        tools = doc.AddPage(nullptr, "Skripte");
        // The script prints "hallo\n" and its last expression is 'fertig', so a run adds
        // "hallo\nfertig\n" to the console: the printed text, then the script's value on its own
        // line.
        ASSERT_TRUE(zt::StoreFile(doc, tools, "hallo.js", "print('hallo\\n'); 'fertig'", 100));
        ASSERT_TRUE(zt::StoreFile(doc, tools, "notiz.txt", "kein Script", 100));
        CZTPageNode* page = doc.AddPage(tools, "Seite");
        // In RTF, "\\n" is a literal backslash and n, so the page's plain text holds the
        // JavaScript escape '\n'. Its run adds "von der Seite\nSeite\n".
        doc.SetPageText(page, "{\\rtf1\\ansi print('von der Seite\\\\n'); 'Seite'\\par}");
        CZTPageNode* loop = doc.AddPage(tools, "Schleife");
        // The escaped braces make the page text "while (true) {}", a script that runs until it is
        // stopped.
        doc.SetPageText(loop, "{\\rtf1\\ansi while (true) \\{\\}\\par}");
        fileScript = QString::fromStdString(dir / "datei.js");
        QFile f(fileScript);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("print('aus der Datei\\n'); 'Datei'");
        f.close();
        // Links are written into this first root page, which is not a script page itself.
        Show(note);
    }
    void TearDown() override {
        // Clears the modified flag left by the setup's edits, so destroying the window finds no
        // unsaved changes.
        frame->Document().Archive().SetModified(false);
        frame.reset();
    }
    // Selects the page in the tree, then gives the text view focus and makes it active, so
    // commands such as ID_FOLLOW_LINK are judged against the text view.
    void Show(CZTPageNode* p) {
        frame->TreeView()->SelectPage(p);
        frame->TextView()->setFocus();
        frame->TextView()->SetActive(true);
    }
    // Writes the link into the shown page and follows it with the command.
    void Follow(const QString& link) {
        CZettrixView* view = frame->TextView();
        // The link goes on a new line at the end, followed by a space. Moving two left puts the
        // cursor inside the link: after "ztf:/Skripte/hallo.js " it stands between 'j' and 's'.
        QTextCursor c(view->document());
        c.movePosition(QTextCursor::End);
        c.insertText(QStringLiteral("\n") + link + QStringLiteral(" "));
        c.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 2);
        view->setTextCursor(c);
        // When the command is disabled, the link is printed, which shows the one that was not
        // recognised.
        ASSERT_TRUE(frame->IsCommandEnabled(ID_FOLLOW_LINK)) << link.toStdString();
        frame->Execute(ID_FOLLOW_LINK);
        // Lets queued work from the command run before the test looks at the output.
        QApplication::processEvents();
    }
    CZTScriptConsole* Console() const {
        // Only a console that is a direct child of the window counts. It is null until a script
        // has shown one.
        return frame->findChild<CZTScriptConsole*>(QString(), Qt::FindDirectChildrenOnly);
    }
    // Returns an empty string while no console exists, so a test can expect "" before any script
    // ran.
    QString Output() const { return Console() ? Console()->Output()->toPlainText() : QString(); }
    // The expected question is built from the same message template, so tests compare the exact
    // text.
    static std::string Question(const std::string& address) {
        return zt::FormatMessage(zt::UiMsg::ScriptLinkQuestion, {address});
    }

    // Members are destroyed in reverse order, so the temporary directory outlives the window that
    // may still refer to datei.js.
    zt::test::TempDir dir;
    zt::test::ScriptedPrompter prompter;
    CZTSettings settings;
    std::unique_ptr<CMainFrame> frame;
    CZTPageNode* note = nullptr;
    CZTPageNode* tools = nullptr;
    QString fileScript;
};

} // namespace

TEST_F(ScriptLinks, WhichLinksNameAScript) {
    const CZTPageTree& tree = frame->Document().Tree();
    struct Case {
        const char* link;
        const CZTPageNode* current;
        const char* address; // "" : no script, followed as before
    };
    const Case cases[] = {
        {"ztf:/Skripte/hallo.js", nullptr, "ztf:/?/Skripte/hallo.js"},      // an attached script
        {"  ztf:/Skripte/hallo.js ", nullptr, "ztf:/?/Skripte/hallo.js"},   // trimmed
        {"ztf:hallo.js", tools, "ztf:/?/Skripte/hallo.js"},                 // a file of the current page
        {"ZTF:/Skripte/Hallo.JS", nullptr, "ztf:/?/Skripte/Hallo.JS"},      // any case
        {"ztf:/Skripte/notiz.txt", nullptr, ""},                            // an ordinary file
        {"ztf:/Fehlt/a.js", nullptr, ""},                                   // no such page: told as before
        {"zt:/Skripte", nullptr, ""},                                       // a page link
        {"zt:/?/Skripte/Seite", nullptr, "zt:/?/Skripte/Seite"},            // a script page
        {"zt:/home/u/a.ztd;/P", nullptr, "zt:/home/u/a.ztd;/P"},            // of another document
        {"ztf:/home/u/a.ztd?/P/b.txt", nullptr, "ztf:/home/u/a.ztd?/P/b.txt"},
        {"file:/tmp/x.js", nullptr, "file:/tmp/x.js"},
        {"file:/tmp/x.txt", nullptr, ""},
        {"http://example.org/a.js", nullptr, ""},
        {"", nullptr, ""},
    };
    // Each link is printed with its failure, so one wrong row is easy to find.
    for (const Case& c : cases)
        EXPECT_EQ(ScriptAddressOfLink(c.link, tree, c.current), c.address) << c.link;
}

TEST_F(ScriptLinks, AnAttachedScriptAsksOnceThenRuns) {
    prompter.answers = {true};
    Follow(QStringLiteral("ztf:/Skripte/hallo.js"));
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(prompter.questions[0], Question("ztf:/?/Skripte/hallo.js"));
    // rfind with start position 0 matches only at the beginning, so this is a starts-with check on
    // the question.
    EXPECT_EQ(prompter.questions[0].rfind("Dieses Dokument möchte ein Script ausführen:", 0), 0u);
    ASSERT_NE(Console(), nullptr);
    EXPECT_TRUE(Console()->isVisible());
    EXPECT_EQ(Output(), "hallo\nfertig\n");
    // The answer holds for this document: other script links run at once.
    Follow(QStringLiteral("ztf:/Skripte/hallo.js"));
    Follow(QStringLiteral("zt:/?/Skripte/Seite"));
    Follow(QStringLiteral("file:") + fileScript);
    EXPECT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(Output(), "hallo\nfertig\nhallo\nfertig\nvon der Seite\nSeite\naus der Datei\nDatei\n");
    // The page of the link is still shown, and its link is still text.
    EXPECT_EQ(frame->TreeView()->CurrentPage(), note);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(ScriptLinks, ARefusedScriptDoesNotRunAndIsNotAskedForAgain) {
    prompter.answers = {false};
    Follow(QStringLiteral("ztf:/Skripte/hallo.js"));
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(Output(), "");
    EXPECT_TRUE(Console() == nullptr || !Console()->isVisible());
    prompter.defaultAnswer = true; // would allow it, but is not asked
    Follow(QStringLiteral("zt:/?/Skripte/Seite"));
    EXPECT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(Output(), "");
    // Another document asks again.
    frame->Document().Archive().SetModified(false);
    frame->NewDocument();
    Show(frame->Document().Tree().FirstRootPage());
    // Earlier questions are counted, so the check below needs exactly one more.
    const size_t before = prompter.questions.size();
    prompter.answers = {true};
    Follow(QStringLiteral("file:") + fileScript);
    ASSERT_EQ(prompter.questions.size(), before + 1);
    EXPECT_EQ(prompter.questions.back(), Question("file:" + fileScript.toStdString()));
    EXPECT_EQ(Output(), "aus der Datei\nDatei\n");
}

TEST_F(ScriptLinks, AnUnreadableScriptIsToldWithoutAQuestion) {
    Follow(QStringLiteral("file:/nirgends/x.js"));
    EXPECT_TRUE(prompter.questions.empty());
    ASSERT_EQ(prompter.messages.size(), 1u);
    // The message names the path without the "file:" prefix.
    EXPECT_EQ(prompter.messages[0], "File not found '/nirgends/x.js'");
    prompter.messages.clear();
    Follow(QStringLiteral("zt:/?/Skripte/Fehlt"));
    ASSERT_EQ(prompter.messages.size(), 1u);
    // The address "zt:/?/Skripte/Fehlt" is reported by its page path "/Skripte/Fehlt".
    EXPECT_EQ(prompter.messages[0], "Page not found '/Skripte/Fehlt'");
    EXPECT_TRUE(prompter.questions.empty());
}

TEST_F(ScriptLinks, WhileALinksScriptRunsTheWindowTakesNoInputAndStaysOpen) {
    prompter.answers = {true};
    bool lockedWhileRunning = false, closeRefused = false, secondIgnored = false;
    // Once the script runs (its Stop enabled), the window is looked at and Stop pressed.
    zt::test::OnceTrue([&] { return Console() && Console()->StopButton()->isEnabled(); }, [&] {
        // The lambda runs while the endless script is still going. Its results go into flags
        // because the checks below run only after Follow returns.
        lockedWhileRunning = !frame->centralWidget()->isEnabled() && !frame->menuBar()->isEnabled() &&
                             !frame->TextView()->LinkMarker()->IsEnabled() && Console()->StopButton()->isEnabled();
        // close() returns false when the window refuses to close.
        closeRefused = !frame->close();
        // A second script link is ignored while one runs.
        Console()->Output()->clear();
        // Output is cleared first, so any text a second run produced would show. A refused start
        // returns false.
        secondIgnored = !RunScriptAddress(*frame, QStringLiteral("ztf:/?/Skripte/hallo.js")) && Output().isEmpty();
        // Pressing Stop ends the loop, and the run then reports the error expected at the end.
        QTest::mouseClick(Console()->StopButton(), Qt::LeftButton);
    });
    Follow(QStringLiteral("zt:/?/Skripte/Schleife"));
    EXPECT_TRUE(lockedWhileRunning);
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(secondIgnored);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->centralWidget()->isEnabled());
    EXPECT_TRUE(frame->menuBar()->isEnabled());
    EXPECT_TRUE(frame->TextView()->LinkMarker()->IsEnabled());
    EXPECT_EQ(Output(), "JavaScript Error: Execution failed.\n");
}

TEST_F(ScriptLinks, ScriptsTheUserStartsNeverAsk) {
    // The console.
    auto* console = ShowScriptConsole(*frame);
    // The console accepts a script page by its path in the tree.
    ASSERT_TRUE(console->ChooseScript(QStringLiteral("/Skripte/Seite")));
    EXPECT_TRUE(console->Start());
    // The command line, with a path relative to the working directory.
    const CZTCommandLine cl =
        CZTCommandLine::Parse({QStringLiteral("-js"), QStringLiteral("datei.js"), QStringLiteral("Notizen.ztd")});
    EXPECT_TRUE(cl.errors.isEmpty());
    EXPECT_EQ(cl.script, "datei.js");
    EXPECT_EQ(cl.file, "Notizen.ztd");
    const QString cwd = QDir::currentPath();
    // ScriptAddressOfArgument resolves a relative name against the current directory at the time
    // of the call. Here "datei.js" in the temporary directory becomes "file:" followed by the full
    // path. The directory is restored at once, so later tests are not affected.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));
    const QString address = ScriptAddressOfArgument(cl.script);
    QDir::setCurrent(cwd);
    EXPECT_EQ(address, QStringLiteral("file:") + fileScript);
    EXPECT_TRUE(RunScriptAddress(*frame, address));
    // An address that already names a script is passed through unchanged.
    EXPECT_EQ(ScriptAddressOfArgument(QStringLiteral("ztf:/?/Skripte/hallo.js")), "ztf:/?/Skripte/hallo.js");
    EXPECT_TRUE(RunScriptAddress(*frame, QStringLiteral("ztf:/?/Skripte/hallo.js")));
    EXPECT_TRUE(prompter.questions.empty());
    // The output follows the order of the runs: the console's page, then the file, then the
    // attached script.
    EXPECT_EQ(Output(), "von der Seite\nSeite\naus der Datei\nDatei\nhallo\nfertig\n");
}

// The program itself: the script runs over the document named on the
// command line, once it is open, and `quit` then ends the program.
TEST(ScriptStartOption, RunsTheScriptOverTheOpenedDocument) {
    zt::test::TempDir dir;
    const std::string path = dir / "Notizen.ztd";
    {
        zt::SilentPrompter silent;
        CZTDocument doc(silent);
        doc.AddPage(nullptr, "Alt");
        ASSERT_TRUE(doc.Save(path));
    }
    const std::string script = dir / "start.js";
    {
        QFile f(QString::fromStdString(script));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script renames the shown page and saves, so the saved file shows whether it ran over
        // the opened document.
        f.write("ztActivePage.GetPage().title = 'Vom Start'; ztDocument.Save();");
    }
    QProcess program;
    // The program runs in the temporary directory, so the relative "start.js" is found there.
    program.setWorkingDirectory(QString::fromStdString(dir.path()));
    program.start(ZT_ZETTRIX_BIN, {QStringLiteral("-js"), QStringLiteral("start.js"), QString::fromStdString(path),
                                   QStringLiteral("-quit")});
    // A program that never quits fails the test after 30 seconds instead of hanging it.
    ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end";
    // On a nonzero exit, the program's standard error is printed.
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    zt::SilentPrompter silent;
    CZTDocument doc(silent);
    ASSERT_TRUE(doc.Open(path));
    ASSERT_NE(doc.Tree().FirstRootPage(), nullptr);
    // The first root page carries the title the script set, read back from the file the script
    // saved.
    EXPECT_EQ(doc.Tree().FirstRootPage()->Title(), "Vom Start");
}
