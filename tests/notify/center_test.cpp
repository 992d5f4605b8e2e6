// SPDX-License-Identifier: GPL-3.0-or-later
// A due reminder in the program against a recording notification server on
// the test's private bus: it shows once, as a notification when a service
// answers and as the program's own window when none does or the user chose
// windows; the notification's actions show the page and snooze.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "automation/privatebus.h"
#include "automation/testbus.h"
#include "base/system.h"
#include "core/document.h"
#include "notify/recorder.h"
#include "support/scripted_prompter.h"
#include "ui/host/settings.h"
#include "ui/reminders/desktopnotifier.h"
#include "ui/reminders/remindercenter.h"
#include "ui/reminders/reminderwindows.h"

namespace zt::test {
// Stays null when the private bus fails to start, and every fixture test then skips.
PrivateBus* g_bus = nullptr;
}

using zt::test::CRecordingNotifications;
using zt::ui::CZTDesktopNotifier;
using zt::ui::CZTReminderCenter;

namespace {

// The well-known service name and object path of desktop notifications, under which the recorder
// registers.
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A clock the tests advance by hand; SetUp installs it through SetClock and TearDown removes it.
class FakeClock : public zt::Clock {
public:
    int64_t now = 1800000000 + 17;
    int64_t Now() const override { return now; }
};

class NotifiedReminders : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zt::test::g_bus) GTEST_SKIP() << "dbus-daemon is not available";
        zt::SetClock(&clock);
        page = doc.AddPage(nullptr, "Alpha");
        // The prompter is handed over through a callback returning the fixture's ScriptedPrompter.
        center = std::make_unique<CZTReminderCenter>(doc, settings, [this]() -> zt::Prompter& { return prompter; },
                                                     nullptr);
        center->showPage = [this](int32_t p) { shownPages.push_back(p); };
        // The client connection lives on the private bus, so notifications never reach the desktop
        // session.
        client = QDBusConnection::connectToBus(zt::test::g_bus->Address(), QStringLiteral("zt-center-client"));
        center->UseDesktopNotifier(new CZTDesktopNotifier(client));
    }
    void TearDown() override {
        // The fixture deletes the windows the center made, then the center, before its client
        // connection is closed.
        if (center)
            for (auto* w : center->Windows()) delete w;
        center.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("zt-center-client"));
        if (serverBus) {
            serverBus->unregisterService(kName);
            serverBus->unregisterObject(kPath);
            serverBus.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("zt-center-server"));
        }
        zt::SetClock(nullptr);
    }
    // A notification service on a connection of its own.
    void StartService() {
        // The service gets a connection of its own, so client and server are separate peers on the
        // bus.
        serverBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(zt::test::g_bus->Address(), QStringLiteral("zt-center-server")));
        ASSERT_TRUE(serverBus->registerObject(kPath, &recorder, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serverBus->registerService(kName));
    }
    // A daily reminder of the page, due now.
    void AddDue() {
        zt::CZTReminder r;
        r.time = zt::CutToMinute(clock.now);
        // The <, > and & must come out escaped in the notification body.
        r.text = "Bericht <abgeben> & pr\xFC" "fen";
        r.page = page->Ident();
        r.repeat = 9;
        center->List().Add(r);
    }

    FakeClock clock;
    zt::test::ScriptedPrompter prompter;
    CZTDocument doc{prompter};
    CZTPageNode* page = nullptr;
    zt::ui::CZTSettings settings;
    std::unique_ptr<CZTReminderCenter> center;
    QDBusConnection client{QStringLiteral("zt-none")};
    std::unique_ptr<QDBusConnection> serverBus;
    // These are the capabilities the recorder announces; with body-markup advertised the body
    // arrives escaped.
    CRecordingNotifications recorder{{QStringLiteral("body"), QStringLiteral("body-markup"),
                                      QStringLiteral("actions")}};
    std::vector<int32_t> shownPages;
};

TEST_F(NotifiedReminders, ANotificationInPlaceOfTheWindowWhoseActionsShowThePageAndSnooze) {
    StartService();
    AddDue();
    center->FireDue();
    // SpinUntil waits up to 30000 ms for the asynchronous bus call to reach the recorder.
    ASSERT_TRUE(zt::test::SpinUntil([&] { return !recorder.notices.empty(); }, 30000));
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_TRUE(center->Windows().empty());
    const auto& n = recorder.notices.front();
    EXPECT_TRUE(n.summary.endsWith(QStringLiteral(" Benachrichtigung - Zettrix"))) << n.summary.toStdString();
    EXPECT_EQ(n.body, QStringLiteral("Bericht &lt;abgeben&gt; &amp; prüfen"));
    EXPECT_TRUE(n.actions.contains(QStringLiteral("Seite anzeigen")));
    // Daily: moved on to tomorrow.
    ASSERT_EQ(center->List().Size(), 1u);

    // The action is sent back from the server's connection, as a notification service would send
    // it.
    recorder.SendAction(*serverBus, n.id, QStringLiteral("show-page"));
    ASSERT_TRUE(zt::test::SpinUntil([&] { return !shownPages.empty(); }, 30000));
    EXPECT_EQ(shownPages.back(), page->Ident());

    recorder.SendAction(*serverBus, n.id, QStringLiteral("snooze-5"));
    // The snooze adds a second reminder beside the moved daily one.
    ASSERT_TRUE(zt::test::SpinUntil([&] { return center->List().Size() == 2; }, 30000));
    const zt::CZTReminder& snoozed = center->List().Items()[0];
    // 300 seconds after the minute the reminder fell due, and as a plain one-off (repeat 0).
    EXPECT_EQ(snoozed.time, zt::CutToMinute(clock.now) + 300);
    EXPECT_TRUE(snoozed.snoozed);
    EXPECT_EQ(snoozed.repeat, 0);
    EXPECT_TRUE(center->ReminderTimer()->isActive());

    // The snoozed copy comes again as a notification.
    clock.now += 300;
    center->FireDue();
    ASSERT_TRUE(zt::test::SpinUntil([&] { return recorder.notices.size() == 2; }, 30000));
    EXPECT_TRUE(center->Windows().empty());
}

TEST_F(NotifiedReminders, TheProgramsWindowWhenNoServiceAnswersOrTheUserChoseWindows) {
    // No service on the bus: the notification fails and the window shows.
    AddDue();
    center->FireDue();
    ASSERT_TRUE(zt::test::SpinUntil([&] { return !center->Windows().empty(); }, 30000));
    EXPECT_EQ(center->Windows().size(), 1u);

    // The option: windows, though a service answers.
    StartService();
    // With alarmWindows set, the window shows though a service now answers.
    settings.prefs.alarmWindows = 1;
    // One day on, so the daily reminder falls due again.
    clock.now += 86400;
    center->FireDue();
    // The window appears during FireDue itself, with no waiting.
    EXPECT_EQ(center->Windows().size(), 2u);
    // Lets any notification call reach the recorder before checking that none was sent.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.notices.empty());
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    // Each XDG directory is a fresh owner-only folder under a temporary home, so the bus and
    // settings never touch the user's own.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) {
        const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv(name, dir.toLocal8Bit().constData(), 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The bus lives to the end of main and so outlasts every test.
    zt::test::PrivateBus bus;
    if (bus.Start()) zt::test::g_bus = &bus;
    return RUN_ALL_TESTS();
}
