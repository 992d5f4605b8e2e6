// SPDX-License-Identifier: GPL-3.0-or-later
// Reminders in the program: the dialog creates one, the clock moves, the
// notification window appears and brings the page into view; snoozing, the
// close warning and a due reminder on opening.
#include <gtest/gtest.h>

#include <array>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "base/system.h"
#include "core/document.h"
#include "reminders/remindermessages.h"
#include "support/modal.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "ui/app/mainframe.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/reminders/remindercenter.h"
#include "ui/reminders/reminderwindows.h"
#include "ui/tree/leftview.h"
#include "ui/host/uimessages.h"
#include "ui/widgets/optionsdialog.h"

using namespace zt::ui;

namespace {

// Drives the main window's reminder handling end to end under a fixed clock. SetUp installs a
// FakeClock as the process clock, so tests move time by assigning its now field and then call
// FireDue themselves. Each test gets a fresh frame with cleared stored settings, a scripted
// prompter that records messages and questions and supplies answers, and two root pages with Alpha
// selected. Dialogs are driven through callbacks registered with OnNextModal for the next modal
// dialog of a given type. TearDown closes notification windows, clears reminders and the modified
// flag before destroying the frame, and only then removes the clock.
class FakeClock : public zt::Clock {
public:
    // 1800000000 divides by 60, so this is 17 seconds past a whole minute; expectations built on
    // CutToMinute therefore differ from the raw now.
    int64_t now = 1800000000 + 17;
    int64_t Now() const override { return now; }
};

class Reminders : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the frame is built, so everything it creates reads the fake time.
        zt::SetClock(&clock);
        // Wipes the stored settings so that values from an earlier test or run don't reach Load.
        CZTSettings::Open()->clear();
        settings.Load();
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPrompter(&prompter);
        // The program's own windows (desktop notifications: tests/notify).
        frame->Reminders().UseDesktopNotifier(nullptr);
        frame->show();
        // Waits until the window is mapped, so later clicks and grabs act on a visible window.
        QTest::qWaitForWindowExposed(frame.get());
        CZTDocument& doc = frame->Document();
        alpha = doc.AddPage(nullptr, "Alpha");
        beta = doc.AddPage(nullptr, "Beta");
        frame->TreeView()->SelectPage(alpha);
    }
    // The order matters: notifications are closed, reminders cleared and the document marked
    // unmodified before reset, so the frame is destroyed with none of them left.
    void TearDown() override {
        for (auto* w : frame->Reminders().Windows()) w->close();
        frame->Reminders().DocumentCleared();
        frame->Document().Archive().SetModified(false);
        frame.reset();
        zt::SetClock(nullptr);
    }
    CZTPageNode* Current() { return frame->TreeView()->CurrentPage(); }

    FakeClock clock;
    CZTSettings settings;
    zt::test::ScriptedPrompter prompter;
    std::unique_ptr<CMainFrame> frame;
    CZTPageNode* alpha = nullptr;
    CZTPageNode* beta = nullptr;
};

TEST_F(Reminders, DialogCreatesReminderThatFiresAndShowsItsPage) {
    bool driven = false;
    // The expectations inside run only if the dialog opens; driven is checked afterwards to prove
    // that it did.
    zt::test::OnNextModal<CZTReminderDialog>([&](CZTReminderDialog* d) {
        driven = true;
        EXPECT_EQ(d->PageBox()->currentText(), QStringLiteral("/Alpha")); // the current page
        EXPECT_FALSE(d->MailBox()->isEnabled());                          // no mail server set
        // A time in the past is refused.
        d->TimeEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(clock.now - 3600));
        QTest::mouseClick(d->NewButton(), Qt::LeftButton);
        EXPECT_EQ(prompter.messages.back(), zt::MessageText(zt::ReminderMsg::ReminderPast));
        EXPECT_TRUE(d->Working().Empty());
        d->TimeEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(clock.now + 600));
        EXPECT_TRUE(d->NewButton()->isDefault());
        d->TextEdit()->setText(QStringLiteral("Besprechung"));
        // Index 9 is shown as daily in the list, and after firing the reminder moves on by 86400
        // seconds.
        d->RepeatBox()->setCurrentIndex(9);
        d->PageBox()->setCurrentIndex(d->PageBox()->findText(QStringLiteral("/Beta")));
        QTest::mouseClick(d->NewButton(), Qt::LeftButton);
        ASSERT_EQ(d->List()->topLevelItemCount(), 1);
        EXPECT_EQ(d->List()->topLevelItem(0)->text(1), QStringLiteral("Besprechung"));
        EXPECT_EQ(d->List()->topLevelItem(0)->text(2), QStringLiteral("/Beta"));
        EXPECT_EQ(d->List()->topLevelItem(0)->text(3), QStringLiteral("jeden Tag"));
        d->accept();
    });
    frame->Execute(ID_REMINDERS);
    ASSERT_TRUE(driven);
    CZTReminderCenter& center = frame->Reminders();
    ASSERT_EQ(center.List().Size(), 1u);
    const zt::CZTReminder r = center.List().Items()[0];
    // The dialog keeps whole minutes: with now 17 seconds past a minute, the stored time is that
    // minute plus 600, not now plus 600.
    EXPECT_EQ(r.time, zt::CutToMinute(clock.now) + 600);
    EXPECT_EQ(r.page, beta->Ident());
    EXPECT_TRUE(frame->Document().IsModified()); // stored into the page
    ASSERT_TRUE(center.ReminderTimer()->isActive());
    // The interval is in milliseconds: the reminder is 600 − 17 = 583 seconds away, so about
    // 583000, allowed to be off by one second.
    EXPECT_NEAR(center.ReminderTimer()->interval(), (r.time - clock.now) * 1000, 1000);
    EXPECT_TRUE(center.Windows().empty());

    // The clock moves on; the timer fires.
    clock.now = r.time + 5;
    // Called directly because the fake clock doesn't follow real time, so the timer itself never
    // fires in this test.
    center.FireDue();
    ASSERT_EQ(center.Windows().size(), 1u);
    CZTNotificationWindow* w = center.Windows()[0];
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" Benachrichtigung - Zettrix")));
    EXPECT_EQ(Current(), beta); // selected on firing
    // Daily: moved on to tomorrow, the snooze buttons are there.
    ASSERT_EQ(center.List().Size(), 1u);
    EXPECT_EQ(center.List().Items()[0].time, r.time + 86400);
    EXPECT_TRUE(w->Snooze5Button()->isEnabled());

    // "bring the page into view" after the user went elsewhere.
    frame->TreeView()->SelectPage(alpha);
    ASSERT_NE(w->ShowPageButton(), nullptr);
    QTest::mouseClick(w->ShowPageButton(), Qt::LeftButton);
    EXPECT_EQ(Current(), beta);

    // Snoozing makes a one-time copy 5 minutes after the current minute.
    QTest::mouseClick(w->Snooze5Button(), Qt::LeftButton);
    // Processes pending events so that the closing of the snoozed window is reflected in
    // Windows().
    QApplication::processEvents();
    EXPECT_TRUE(center.Windows().empty());
    ASSERT_EQ(center.List().Size(), 2u);
    // Snoozing counts from the current minute: now is r.time + 5, which cuts to r.time, so the
    // copy is due at r.time + 300 and is the first item, ahead of the daily one at r.time + 86400.
    EXPECT_EQ(center.List().Items()[0].time, zt::CutToMinute(clock.now) + 300);
    EXPECT_TRUE(center.List().Items()[0].snoozed);
    EXPECT_EQ(center.List().Items()[0].repeat, 0);

    // The second notification goes to the next place.
    clock.now += 300;
    center.FireDue();
    ASSERT_EQ(center.Windows().size(), 1u);
    EXPECT_EQ(center.List().Size(), 1u); // the snoozed copy is done
}

TEST_F(Reminders, CloseWarnsAboutActiveReminders) {
    zt::CZTReminder r;
    r.time = clock.now + 3600;
    r.text = "später";
    frame->Reminders().List().Add(r);
    // Cleared so that the only reason for a question on close is the active reminder.
    frame->Document().Archive().SetModified(false);
    // The single scripted answer declines, so close must be refused.
    prompter.answers = {false};
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(prompter.questions.back(), zt::MessageText(zt::UiMsg::ReminderCloseWarning));
    // An inactive reminder closes without the question.
    frame->Reminders().List().Items()[0].flags = 0;
    const size_t asked = prompter.questions.size();
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(prompter.questions.size(), asked);
}

TEST_F(Reminders, DueReminderOnOpenIsReportedOnceAsOld) {
    zt::test::TempDir dir;
    const QString path = QString::fromStdString(dir / "due.ztd");
    zt::CZTReminder r;
    // Due one minute after the current minute; after saving, clearing and moving the clock 7200
    // seconds on, it is long past due when the file is opened.
    r.time = zt::CutToMinute(clock.now) + 60;
    r.text = "einmal";
    r.page = beta->Ident();
    frame->Reminders().List().Add(r);
    ASSERT_TRUE(frame->SaveDocumentTo(path));
    // Empties the center so the reminder can come back only from the saved file.
    frame->Reminders().DocumentCleared();
    clock.now += 7200; // opened two hours later
    ASSERT_TRUE(frame->OpenDocument(path));
    auto windows = frame->Reminders().Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(windows[0]->IsOld());
    EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("Alte Benachrichtigung - Zettrix"));
    EXPECT_EQ(Current()->Title(), "Beta");
    EXPECT_TRUE(frame->Reminders().List().Empty()); // done
    // The one-time reminder was removed when it fired on opening, so a further FireDue adds no
    // window.
    frame->Reminders().FireDue();
    EXPECT_EQ(frame->Reminders().Windows().size(), 1u); // not again
}

// The options sheet's pages "Termine" and "Mail": values in and out, the
// defaults button, the password into the keyring and never into the
// settings file.
TEST_F(Reminders, OptionsSheetEditsReminderAndMailSettings) {
    std::vector<std::array<std::string, 3>> kept;
    CZTReminderCenter& center = frame->Reminders();
    // Stubs stand in for keyring access: the password is captured in kept, and keepPassword
    // reports success.
    center.keyringAvailable = [] { return true; };
    center.keepPassword = [&](const std::string& server, const std::string& user, const std::string& password) {
        kept.push_back({server, user, password});
        return true;
    };
    // The start values differ from the defaults, so the defaults button has something to change.
    settings.prefs.alarmImpPage = 1;
    settings.prefs.alarmExpPage = 0;
    settings.prefs.alarmOpenOld = 0;
    bool driven = false;
    zt::test::OnNextModal<CZTOptionsDialog>([&](CZTOptionsDialog* d) {
        driven = true;
        QStringList titles;
        for (int i = 0; i < d->tabs->count(); ++i) titles.append(d->tabs->tabText(i));
        EXPECT_EQ(titles, (QStringList{"Symbolleisten", "Programm-Start", "Text-Drag", "Automatiken", "Druckränder",
                                       "Termine", "Mail"}));
        EXPECT_TRUE(d->impPage->isChecked());
        EXPECT_FALSE(d->expPage->isChecked());
        EXPECT_FALSE(d->openOld->isChecked());
        EXPECT_FALSE(d->soundCommand->isEnabled()); // only with the sound option
        d->sound->setChecked(true);
        EXPECT_TRUE(d->soundCommand->isEnabled());
        d->impRoot->setChecked(true);
        d->expRoot->setChecked(true);
        QTest::mouseClick(d->reminderDefaults, Qt::LeftButton);
        EXPECT_FALSE(d->impRoot->isChecked());
        EXPECT_FALSE(d->impPage->isChecked());
        EXPECT_FALSE(d->expRoot->isChecked());
        EXPECT_TRUE(d->expPage->isChecked());
        EXPECT_TRUE(d->openAll->isChecked());
        EXPECT_TRUE(d->openOld->isChecked());
        EXPECT_EQ(d->soundCommand->text(), DefaultReminderSound());
        d->soundCommand->setText(QStringLiteral("/usr/share/sounds/glocke.wav"));
        // Set after the defaults, so the stored result has alarmImpPage 1 while the other reminder
        // values come from the defaults.
        d->impPage->setChecked(true);

        EXPECT_TRUE(d->mailPassword->isEnabled());
        EXPECT_EQ(d->mailPassword->echoMode(), QLineEdit::Password);
        QTest::keyClicks(d->mailServer, QStringLiteral("smtp.example.org"));
        d->mailPort->setValue(465);
        d->mailTls->setCurrentIndex(d->mailTls->findText(QStringLiteral("TLS")));
        QTest::keyClicks(d->mailUser, QStringLiteral("anna"));
        QTest::keyClicks(d->mailPassword, QStringLiteral("Geheim-4711"));
        QTest::keyClicks(d->mailSender, QStringLiteral("anna@example.org"));
        static_cast<QDialog*>(d)->accept();
    });
    frame->Execute(ID_OPTIONS);
    ASSERT_TRUE(driven);
    const CZTPreferences& p = settings.prefs;
    EXPECT_EQ(p.alarmImpRoot, 0);
    EXPECT_EQ(p.alarmImpPage, 1);
    EXPECT_EQ(p.alarmExpRoot, 0);
    EXPECT_EQ(p.alarmExpPage, 1);
    EXPECT_EQ(p.alarmOpenAll, 1);
    EXPECT_EQ(p.alarmOpenOld, 1);
    EXPECT_EQ(p.alarmSnd, 1);
    EXPECT_EQ(p.alarmSndCmd, QStringLiteral("/usr/share/sounds/glocke.wav"));
    EXPECT_TRUE(frame->Document().takeOverPageReminders);
    EXPECT_TRUE(center.MailAvailable());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], (std::array<std::string, 3>{"smtp.example.org", "anna", "Geheim-4711"}));

    // Stored at once, without the password.
    CZTSettings again;
    again.Load();
    EXPECT_EQ(again.mail.server, QStringLiteral("smtp.example.org"));
    EXPECT_EQ(again.mail.port, 465);
    EXPECT_EQ(again.mail.tls, QStringLiteral("TLS"));
    EXPECT_EQ(again.mail.user, QStringLiteral("anna"));
    EXPECT_EQ(again.mail.sender, QStringLiteral("anna@example.org"));
    // The raw settings file is read to show that the server reached it while the password text
    // didn't.
    const QString file = CZTSettings::Open()->fileName();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    const QByteArray stored = f.readAll();
    EXPECT_TRUE(stored.contains("smtp.example.org"));
    EXPECT_FALSE(stored.contains("Geheim-4711"));

    // Opened again: the password field is empty; leaving it so keeps the
    // keyring's entry; the mail settings are shown as stored.
    zt::test::OnNextModal<CZTOptionsDialog>([&](CZTOptionsDialog* d) {
        EXPECT_TRUE(d->mailPassword->text().isEmpty());
        EXPECT_EQ(d->mailTls->currentText(), QStringLiteral("TLS"));
        EXPECT_EQ(d->mailPort->value(), 465);
        d->mailSender->setText(QStringLiteral("b@example.org"));
        static_cast<QDialog*>(d)->accept();
    });
    frame->Execute(ID_OPTIONS);
    // The password field was left empty, so keepPassword isn't called again and kept still has one
    // entry.
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_EQ(settings.mail.sender, QStringLiteral("b@example.org"));

    // Without a keyring the password is asked at send time: the field is off.
    center.keyringAvailable = [] { return false; };
    zt::test::OnNextModal<CZTOptionsDialog>([&](CZTOptionsDialog* d) {
        EXPECT_FALSE(d->mailPassword->isEnabled());
        d->reject();
    });
    frame->Execute(ID_OPTIONS);
}

// Addresses typed into the address dialog join the settings' address list
// and are offered the next time.
TEST_F(Reminders, ChosenAddressesAreKeptInTheSettings) {
    settings.mail.server = QStringLiteral("localhost");
    settings.mail.addresses = {QStringLiteral("Bert <bert@example.org>")};
    // Opens the reminder dialog once. Checking the mail box is expected to call chooseAddresses,
    // which records the offered entries, adds each typed address with the add button and accepts.
    auto fill = [&](std::vector<QString> typed, QStringList* offered) {
        zt::test::OnNextModal<CZTReminderDialog>([&, typed, offered](CZTReminderDialog* d) {
            EXPECT_TRUE(d->MailBox()->isEnabled());
            d->chooseAddresses = [&, typed, offered](CZTAddressDialog& a) {
                for (int i = 0; i < a.Input()->count(); ++i) offered->append(a.Input()->itemText(i));
                for (const QString& t : typed) {
                    a.Input()->setCurrentText(t);
                    // The add button is found by its label, because the address dialog is driven
                    // only through its children.
                    for (QPushButton* b : a.findChildren<QPushButton*>())
                        if (b->text() == QStringLiteral("&Hinzufügen")) QTest::mouseClick(b, Qt::LeftButton);
                }
                a.accept();
                return a.result() == QDialog::Accepted;
            };
            d->MailBox()->setChecked(true);
            EXPECT_TRUE(d->MailBox()->isChecked());
            // The reminder dialog is rejected, yet the checks below show that the added addresses
            // stay in the settings.
            d->reject();
        });
        frame->Execute(ID_REMINDERS);
    };
    QStringList offered;
    fill({QStringLiteral("Anna Beispiel <anna@example.org>"), QStringLiteral("BERT@example.org")}, &offered);
    // Only the entry known before this round is offered; the typed ones are added afterwards.
    EXPECT_EQ(offered, QStringList{QStringLiteral("Bert <bert@example.org>")});
    // Bert was known already (the address decides, not its case).
    EXPECT_EQ(settings.mail.addresses,
              (QStringList{QStringLiteral("Bert <bert@example.org>"), QStringLiteral("Anna Beispiel <anna@example.org>")}));
    // Loading again shows that the grown address list was also written to the store.
    CZTSettings again;
    again.Load();
    EXPECT_EQ(again.mail.addresses, settings.mail.addresses);
    offered.clear();
    // The second round offers both known entries; the new address makes the list grow to three.
    fill({QStringLiteral("carl@example.org")}, &offered);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Bert <bert@example.org>"),
                                   QStringLiteral("Anna Beispiel <anna@example.org>")}));
    EXPECT_EQ(settings.mail.addresses.size(), 3);
}

} // namespace
