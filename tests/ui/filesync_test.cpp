// SPDX-License-Identifier: GPL-3.0-or-later
// The program and another program on one document: ztd changes the file
// while the main window shows it. Unsaved edits are merged at Ctrl+S (or
// through the bar above the text), a document without unsaved edits reloads
// quietly, conflict copies are marked in the tree until edited, and a file
// replaced by an unrelated document is never overwritten unasked.
#include <gtest/gtest.h>
#include "ui/host/uimessages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTest>

#include "base/cp1252.h"
#include "base/messages.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "ui/app/filesync.h"
#include "ui/app/mainframe.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/text/textview.h"
#include "ui/tree/leftview.h"
#include "ui/tree/markicons.h"
#include "ui/tree/pagetreemodel.h"
#include "ui/widgets/messagebar.h"

using namespace zt::ui;
using zt::test::ScriptedPrompter;
using zt::test::TempDir;

namespace {

// Runs ztd as another process; its standard output, or "exit N: ..." when it failed.
QString Ztd(const QStringList& args);
bool ZtdOk(const QStringList& args) { return !Ztd(args).startsWith(QStringLiteral("exit ")); }
QString Ztd(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ZT_ZTD_BIN), args);
    if (!p.waitForFinished(120000)) return QStringLiteral("timeout");
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(QString::fromUtf8(p.readAllStandardError()));
    return out;
}

class FileSync : public ::testing::Test {
protected:
    void SetUp() override {
        CZTSettings::Open()->clear();
        settings.Load();
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPrompter(&prompter);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        QTest::qWaitForWindowExposed(frame.get());
        path = QString::fromStdString(dir / "Notizen.ztd");
        zt::test::WriteFile(dir / "eins.txt", "Erster Text\n");
        ASSERT_EQ(Ztd({"new", path}), "");
        ASSERT_EQ(Ztd({"add", path, "/", "Eins", "--text-file", QString::fromStdString(dir / "eins.txt")}), "");
        ASSERT_EQ(Ztd({"add", path, "/", "Zwei"}), "");
    }
    void TearDown() override {
        frame->Document().Archive().SetModified(false);
        frame.reset();
    }

    CZTPageTree& Tree() { return frame->Document().Tree(); }
    CZTPageNode* Page(const char* link) { return zt::ResolvePath(Tree(), nullptr, link); }
    QStringList Titles() {
        QStringList t;
        for (const auto& e : Tree().BuildPageList()) t << QString::fromStdString(zt::Cp1252ToUtf8(e.title));
        return t;
    }
    void Open() {
        ASSERT_TRUE(frame->OpenDocument(path));
        frame->TreeView()->SelectPage(Page("/Eins"));
    }
    // Typed into the page shown, as the user does.
    void Type(const QString& text) {
        CZettrixView* view = frame->TextView();
        view->setFocus();
        view->moveCursor(QTextCursor::End);
        QTest::keyClicks(view->viewport(), text);
    }
    void Save() { QTest::keyClick(frame.get(), Qt::Key_S, Qt::ControlModifier); }
    QString Text(const char* link) {
        return Ztd({"cat", path, QString::fromLatin1(link), "--text"}).trimmed();
    }
    int Revisions() { return int(Ztd({"history", path}).split('\n', Qt::SkipEmptyParts).size()); }
    // The watcher looks only when asked (or never), so that each test decides
    // which path the change takes.
    void WatchAfter(int ms) { frame->FileSync().settleMs = ms; }

    TempDir dir;
    QString path;
    CZTSettings settings;
    ScriptedPrompter prompter;
    std::unique_ptr<CMainFrame> frame;
};

} // namespace

// The change ztd made while the program had unsaved edits survives Ctrl+S,
// and so does its revision.
TEST_F(FileSync, SaveMergesWhatAnotherProgramWrote) {
    WatchAfter(3600000);
    Open();
    ASSERT_EQ(Ztd({"add", path, "/", "Extern2"}), "");
    const QString before = Ztd({"history", path});
    Type(QStringLiteral("x"));
    Save();
    EXPECT_FALSE(frame->Document().IsModified());
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_NE(prompter.messages.back().find("Neue Seite: /Extern2"), std::string::npos) << prompter.messages.back();
    EXPECT_EQ(Ztd({"ls", path}), "Eins\nZwei\nExtern2\n");
    EXPECT_TRUE(Text("/Eins").startsWith("Erster Text")) << Text("/Eins").toStdString();
    EXPECT_TRUE(Text("/Eins").endsWith("x")) << Text("/Eins").toStdString();
    const QString after = Ztd({"history", path});
    for (const QString& line : before.split('\n', Qt::SkipEmptyParts)) EXPECT_TRUE(after.contains(line)) << line.toStdString();
    EXPECT_EQ(Revisions(), before.split('\n', Qt::SkipEmptyParts).size() + 1);
    EXPECT_EQ(Titles(), (QStringList{"Eins", "Zwei", "Extern2"}));
}

// Without unsaved edits the program follows the file: the new page appears,
// the page shown and the selection stay, the status bar says why.
TEST_F(FileSync, UnchangedDocumentReloadsQuietly) {
    WatchAfter(50);
    Open();
    frame->TreeView()->SelectPage(Page("/Zwei"));
    ASSERT_EQ(Ztd({"add", path, "/Zwei", "Extern2"}), "");
    ASSERT_EQ(Ztd({"rename", path, "/Eins", "Eins neu"}), "");
    // (A QTRY_ macro would only return from the test here, unseen by gtest.)
    for (QDeadlineTimer until(30000); Titles() != QStringList{"Eins neu", "Zwei", "Extern2"} && !until.hasExpired();)
        QTest::qWait(20);
    ASSERT_EQ(Titles(), (QStringList{"Eins neu", "Zwei", "Extern2"}));
    EXPECT_FALSE(frame->Document().IsModified());
    EXPECT_EQ(frame->statusBar()->currentMessage(), QString::fromUtf8(zt::MessageText(zt::UiMsg::FileReloaded)));
    ASSERT_NE(frame->TreeView()->CurrentPage(), nullptr);
    EXPECT_EQ(frame->TreeView()->CurrentPage()->Title(), "Zwei");
    EXPECT_FALSE(frame->FileSync().Bar()->isVisible());
    EXPECT_TRUE(prompter.messages.empty());
    // Saving it again keeps everything and merges nothing.
    Type(QStringLiteral("y"));
    Save();
    EXPECT_EQ(Ztd({"ls", path}), "Eins neu\nZwei\n  Extern2\n");
}

// With unsaved edits the bar offers the merge; "Zusammenführen" takes the
// other change in at once, the save afterwards merges nothing more.
TEST_F(FileSync, BarMergesNow) {
    WatchAfter(50);
    Open();
    Type(QStringLiteral("z"));
    ASSERT_EQ(Ztd({"add", path, "/", "Extern2"}), "");
    CZTMessageBar* bar = frame->FileSync().Bar();
    for (QDeadlineTimer until(30000); !bar->isVisible() && !until.hasExpired();) QTest::qWait(20);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->Text(), QStringLiteral("Die Datei wurde außerhalb von Zettrix geändert."));
    QPushButton* merge = bar->findChild<QPushButton*>(QStringLiteral("mergeNow"));
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->text(), QStringLiteral("Zusammenführen"));
    EXPECT_EQ(bar->findChild<QPushButton*>(QStringLiteral("mergeLater"))->text(), QStringLiteral("Später"));
    QTest::mouseClick(merge, Qt::LeftButton);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(Titles(), (QStringList{"Eins", "Zwei", "Extern2"}));
    EXPECT_TRUE(frame->Document().IsModified());
    ASSERT_EQ(prompter.messages.size(), 1u);
    prompter.messages.clear();
    Save();
    EXPECT_TRUE(prompter.messages.empty()); // nothing left to merge
    EXPECT_EQ(Ztd({"ls", path}), "Eins\nZwei\nExtern2\n");
    EXPECT_TRUE(Text("/Eins").endsWith("z"));
}

// Both changed the same page: ours stays, theirs follows as a marked copy;
// the mark goes when the copy is edited.
TEST_F(FileSync, ConflictCopiesAreMarkedUntilEdited) {
    WatchAfter(3600000);
    Open();
    Type(QStringLiteral("hier"));
    ASSERT_TRUE(ZtdOk({"replace", path, "Erster", "Dortiger", "/Eins", "--page", "--texts"}));
    Save();
    ASSERT_EQ(Tree().RootPages().size(), 3u);
    CZTPageNode* copy = Tree().RootPages()[1];
    EXPECT_TRUE(QString::fromStdString(zt::Cp1252ToUtf8(copy->Title())).startsWith("Eins (Konflikt "));
    EXPECT_TRUE(frame->Document().conflictPages.count(copy->Ident()));
    CZTPageTreeModel* model = frame->TreeView()->PageModel();
    const QModelIndex index = model->IndexOf(copy);
    EXPECT_EQ(model->data(index, Qt::DecorationRole).value<QIcon>().cacheKey(), ConflictIcon().cacheKey());
    EXPECT_TRUE(model->data(index, Qt::ToolTipRole).toString().contains("Konfliktkopie"));
    EXPECT_NE(model->data(model->IndexOf(Page("/Eins")), Qt::DecorationRole).value<QIcon>().cacheKey(),
              ConflictIcon().cacheKey());
    EXPECT_TRUE(Ztd({"cat", path, "/Eins", "--text"}).contains("hier"));
    // Editing the copy takes the mark away.
    frame->TreeView()->SelectPage(copy);
    Type(QStringLiteral("!"));
    frame->TextView()->SaveCurrentPage();
    EXPECT_FALSE(frame->Document().conflictPages.count(copy->Ident()));
    EXPECT_NE(model->data(index, Qt::DecorationRole).value<QIcon>().cacheKey(), ConflictIcon().cacheKey());
}

// A file replaced by a document without common revision: the program asks,
// and "Überschreiben" keeps the other file's history in ours.
TEST_F(FileSync, NoCommonRevisionAsks) {
    WatchAfter(3600000);
    Open();
    Type(QStringLiteral("mein"));
    const QString other = QString::fromStdString(dir / "fremd.ztd");
    ASSERT_EQ(Ztd({"new", other}), "");
    ASSERT_EQ(Ztd({"add", other, "/", "Fremd"}), "");
    ASSERT_EQ(Ztd({"save", other, QString::fromStdString(dir / "plain.ztd"), "--plain"}), "");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(QString::fromStdString(dir / "plain.ztd"), path));
    prompter.choices = {3}; // "Abbrechen"
    Save();
    ASSERT_EQ(prompter.choiceQuestions.size(), 1u);
    EXPECT_TRUE(frame->Document().IsModified());
    EXPECT_EQ(Ztd({"ls", path}), "Fremd\n");
    prompter.choices = {0}; // "Zusammenführen ohne gemeinsame Version"
    Save();
    EXPECT_FALSE(frame->Document().IsModified());
    EXPECT_EQ(Ztd({"ls", path}), "Fremd\nEins\nZwei\n");
}

// "Datei > Zusammenführen mit..." takes in a copy of the document.
TEST_F(FileSync, MergeWithAnotherCopy) {
    const QString copy = QString::fromStdString(dir / "Notizen (conflicted copy).ztd");
    ASSERT_TRUE(QFile::copy(path, copy));
    ASSERT_EQ(Ztd({"add", copy, "/Zwei", "Von der Kopie"}), "");
    WatchAfter(3600000);
    Open();
    frame->chooseFile = [&](bool save, const QString&) { return save ? QString() : copy; };
    EXPECT_TRUE(frame->IsCommandEnabled(ID_MERGE_WITH));
    frame->Execute(ID_MERGE_WITH);
    EXPECT_EQ(Titles(), (QStringList{"Eins", "Zwei", "Von der Kopie"}));
    EXPECT_TRUE(frame->Document().IsModified());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].find("Neue Seite: /Zwei/Von der Kopie"), std::string::npos);
}
