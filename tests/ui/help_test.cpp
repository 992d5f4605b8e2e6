// SPDX-License-Identifier: GPL-3.0-or-later
// The manual in the program: F1 in a dialog opens the section that
// describes it (also over a modal dialog, whose help window takes input),
// every dialog's section exists in the manual, and the search finds pages.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "ui/help/helpwindow.h"
#include "ui/app/bars.h"
#include "ui/tree/treedialogs.h"

using zt::ui::CZTHelpWindow;

namespace {

class Help : public ::testing::Test {
protected:
    // The manual directory is set in the environment before any help code runs, so the dialogs and
    // the search read the built test manual.
    void SetUp() override {
        qputenv("ZT_MANUAL_DIR", ZT_TEST_MANUAL_DIR);
        // Without a built manual every test in this group is skipped, not failed.
        if (!QFile::exists(QStringLiteral(ZT_TEST_MANUAL_DIR "/index.html"))) GTEST_SKIP() << "the manual is not built";
        // Installs the F1 handling that the key clicks below depend on.
        zt::ui::InstallHelpKey();
    }
    // Closes the help windows left by the test, so that OpenHelpWindow in the next test finds no
    // stale window. processEvents lets the closing finish before then.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CZTHelpWindow*>(w)) w->close();
        QApplication::processEvents();
    }
};

// Returns the first visible help window whose parent is `under`. When `under` is null, it returns
// any visible help window, and nullptr when none is shown.
CZTHelpWindow* OpenHelpWindow(QWidget* under = nullptr) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* h = qobject_cast<CZTHelpWindow*>(w))
            if (h->isVisible() && (!under || h->parentWidget() == under)) return h;
    return nullptr;
}

} // namespace

TEST_F(Help, F1InAModalDialogOpensItsSectionAndBothTakeInput) {
    zt::ui::CZTSortDialog dialog;
    CZTHelpWindow* help = nullptr;
    bool dialogEnabled = false;
    // With a delay of 0 this runs inside the event loop of dialog.exec(), so the dialog is already
    // shown as modal when F1 is sent.
    QTimer::singleShot(0, [&] {
        // F1 goes to the active modal widget. If there is none, it goes to the dialog itself.
        QTest::keyClick(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &dialog, Qt::Key_F1);
        help = OpenHelpWindow(&dialog);
        dialogEnabled = dialog.isEnabled();
        // The help window is not blocked by the modal dialog.
        if (help) dialogEnabled = dialogEnabled && !QApplication::activeModalWidget()->isAncestorOf(help) &&
                                  help->isEnabled();
        // Ends exec() so that the checks below run.
        dialog.reject();
    });
    dialog.exec();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(dialogEnabled);
    const QUrl source = help->Browser()->source();
    // The sort dialog's topic is this page and fragment of the manual.
    EXPECT_EQ(source.fileName(), QStringLiteral("seitenbaum.html"));
    EXPECT_EQ(source.fragment(), QStringLiteral("seiten-ordnen"));
    EXPECT_TRUE(help->Browser()->toPlainText().contains(QStringLiteral("Seiten ordnen")));
}

// A bare QDialog has no help topic of its own, so F1 falls back to the contents page.
TEST_F(Help, F1OutsideADescribedWindowOpensTheContents) {
    QDialog plain;
    plain.show();
    plain.activateWindow();
    QApplication::setActiveWindow(&plain);
    QTest::keyClick(&plain, Qt::Key_F1);
    CZTHelpWindow* help = OpenHelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->Browser()->source().fileName(), QStringLiteral("index.html"));
}

TEST_F(Help, EveryDialogsSectionIsInTheManual) {
    const QString dir = zt::ui::ManualDirectory();
    // The manual directory must resolve to the one set in SetUp, or the checks below would read
    // another manual.
    ASSERT_EQ(QDir(dir).absolutePath(), QDir(QStringLiteral(ZT_TEST_MANUAL_DIR)).absolutePath());
    for (const auto& [cls, topic] : zt::ui::DialogHelpTopics()) {
        SCOPED_TRACE(cls);
        const QString t = QString::fromUtf8(topic);
        // A topic is a page name, optionally followed by '#' and an anchor. The part before '#'
        // must exist as a file.
        QFile page(dir + QLatin1Char('/') + t.section(QLatin1Char('#'), 0, 0));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << topic;
        const QString anchor = t.section(QLatin1Char('#'), 1);
        // A topic without '#' has an empty anchor, so only its page is checked.
        if (!anchor.isEmpty())
            EXPECT_TRUE(QString::fromUtf8(page.readAll()).contains(QStringLiteral("name=\"%1\"").arg(anchor))) << topic;
    }
}

TEST_F(Help, TheSearchListsThePagesThatHoldTheWordAndTheContentsFollowThePage) {
    CZTHelpWindow* help = CZTHelpWindow::ShowTopic(QStringLiteral("termine.html#mails"));
    // Search returns the number of results. The page file of each result is stored under
    // Qt::UserRole.
    EXPECT_GT(help->Search(QStringLiteral("Benachrichtigungstext")), 0);
    bool termine = false;
    for (int i = 0; i < help->Results()->count(); ++i)
        termine |= help->Results()->item(i)->data(Qt::UserRole).toString() == QLatin1String("termine.html");
    EXPECT_TRUE(termine);
    EXPECT_EQ(help->Search(QStringLiteral("Xylophonkonzert")), 0);
    // Back and forward.
    help->Open(QStringLiteral("ztd.html"));
    help->Browser()->backward();
    EXPECT_EQ(help->Browser()->source().fileName(), QStringLiteral("termine.html"));
    help->Browser()->forward();
    EXPECT_EQ(help->Browser()->source().fileName(), QStringLiteral("ztd.html"));
}

TEST_F(Help, EveryTipLinksToASectionOfTheManual) {
    // At index 0 the bar points to the contents page.
    zt::ui::CZTTipsBar bar(0);
    EXPECT_EQ(bar.Topic(), QStringLiteral("index.html"));
    // Steps forward TipCount times and checks the topic after each step.
    for (int i = 0; i < zt::ui::CZTTipsBar::TipCount(); ++i) {
        bar.Step(1);
        SCOPED_TRACE(bar.Text().toStdString());
        const QString page = bar.Topic().section(QLatin1Char('#'), 0, 0);
        const QString anchor = bar.Topic().section(QLatin1Char('#'), 1);
        QFile f(zt::ui::ManualDirectory() + QLatin1Char('/') + page);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The anchor is checked even when it is empty, so a tip's topic is expected to contain a
        // '#' followed by an anchor.
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("name=\"%1\"").arg(anchor)));
    }
}
