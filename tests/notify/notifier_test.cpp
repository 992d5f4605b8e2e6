// SPDX-License-Identifier: GPL-3.0-or-later
// Reminders as desktop notifications against a recording notification
// server on the test's private bus: the text escaped only where the server
// reads markup, icon, hints and actions, actions coming back, a daemon that
// the bus must start first, and the failure when there is none.
#include <QDBusConnectionInterface>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "automation/testbus.h"
#include "notify/recorder.h"
#include "ui/reminders/desktopnotifier.h"

using zt::test::CRecordingNotifications;
using zt::ui::CZTDesktopNotifier;

namespace {

// Well-known bus name and object path of the freedesktop notification service. Server claims both,
// and the activation test checks that the name is free before the bus starts a daemon for it.
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The recorder on a connection of its own, as a server would be.
class Server {
public:
    // ok is true only when exporting the object and claiming the name both succeed. Because of the
    // &&, the name is never claimed when the export fails. The connection has its own name so the
    // destructor can close exactly this one.
    explicit Server(QStringList caps) : recorder(std::move(caps)) {
        bus_ = QDBusConnection::connectToBus(zt::test::g_bus->Address(), QStringLiteral("zt-notify-server"));
        ok = bus_.registerObject(kPath, &recorder, QDBusConnection::ExportAllSlots) && bus_.registerService(kName);
    }
    // The body runs before any member is destroyed, so the name and the object are given up while
    // the recorder still exists. Closing the named connection lets the next Server, in the next
    // loop case, open a fresh connection under the same name.
    ~Server() {
        bus_.unregisterService(kName);
        bus_.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("zt-notify-server"));
    }
    QDBusConnection& Bus() { return bus_; }
    CRecordingNotifications recorder;
    bool ok = false;

private:
    // QDBusConnection has no default constructor, so this name only fills the member until the
    // constructor body assigns the real connection.
    QDBusConnection bus_{QStringLiteral("zt-none")};
};

// connectToBus returns the already open connection when one with this name exists. That is why
// every test disconnects zt-notify-client before a later notifier asks for a client.
QDBusConnection Client() {
    return QDBusConnection::connectToBus(zt::test::g_bus->Address(), QStringLiteral("zt-notify-client"));
}

} // namespace

TEST(DesktopNotifier, TextIsEscapedOnlyForMarkupAndCarriesIconHintsAndActions) {
    ZT_NEED_BUS();
    struct Case {
        QStringList caps;
        bool withPage;
        QString body;
        QStringList actions;
    };
    // The text holds every character that markup escaping changes (angle brackets, ampersand,
    // double quotes) plus a non-ASCII letter that must pass unchanged.
    const QString text = QStringLiteral("Bericht <b>abgeben</b> & \"prüfen\"");
    // First case: with body-markup the body arrives escaped, and with actions plus a page the
    // show-page key/label pair comes before the snooze pair. Second case: no markup, so the raw
    // text; no page, so only snooze. Third case: no actions capability, so no actions even though
    // a page is set.
    const Case cases[] = {
        {{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")}, true,
         QStringLiteral("Bericht &lt;b&gt;abgeben&lt;/b&gt; &amp; &quot;prüfen&quot;"),
         {QStringLiteral("show-page"), QStringLiteral("Seite anzeigen"), QStringLiteral("snooze-5"),
          QStringLiteral("in 5 Min. wiederholen")}},
        {{QStringLiteral("body"), QStringLiteral("actions")}, false, text,
         {QStringLiteral("snooze-5"), QStringLiteral("in 5 Min. wiederholen")}},
        {{QStringLiteral("body")}, true, text, {}},
    };
    for (const Case& c : cases) {
        // Labels any failure with the capability list of the case.
        SCOPED_TRACE(c.caps.join(QLatin1Char(',')).toStdString());
        Server server(c.caps);
        ASSERT_TRUE(server.ok);
        CZTDesktopNotifier notifier(Client());
        QSignalSpy shown(&notifier, &CZTDesktopNotifier::shown);
        // 7 is the reminder id. The summary is expected back unchanged in every case, markup
        // capability or not.
        notifier.Notify({7, QStringLiteral("Termin: 15:36 Uhr am Donnerstag, 10. Dezember 2026"), text, c.withPage});
        ASSERT_TRUE(zt::test::SpinUntil([&] { return !shown.isEmpty(); }, 15000));
        // The first argument of shown is the reminder id that was passed to Notify.
        EXPECT_EQ(shown.first().value(0).toInt(), 7);
        ASSERT_EQ(server.recorder.notices.size(), 1u);
        const auto& n = server.recorder.notices.front();
        EXPECT_EQ(n.app, QStringLiteral("Zettrix"));
        EXPECT_EQ(n.icon, QStringLiteral("org.zettrix.Zettrix"));
        EXPECT_EQ(n.summary, QStringLiteral("Termin: 15:36 Uhr am Donnerstag, 10. Dezember 2026"));
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.actions, c.actions);
        EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.zettrix.Zettrix"));
        EXPECT_EQ(n.hints.value(QStringLiteral("category")).toString(), QStringLiteral("x-zettrix.reminder"));
        // Closed while this case's Server still exists, so the next case gets a new client
        // connection that talks to the new server.
        QDBusConnection::disconnectFromBus(QStringLiteral("zt-notify-client"));
    }
}

TEST(DesktopNotifier, InvokedActionsComeBackWithTheReminder) {
    ZT_NEED_BUS();
    Server server({QStringLiteral("actions")});
    ASSERT_TRUE(server.ok);
    CZTDesktopNotifier notifier(Client());
    QSignalSpy shown(&notifier, &CZTDesktopNotifier::shown);
    QSignalSpy invoked(&notifier, &CZTDesktopNotifier::actionInvoked);
    // The recorder numbers notifications from 1 in arrival order, so reminder 3 gets server id 1
    // and reminder 4 gets server id 2.
    notifier.Notify({3, QStringLiteral("a"), QStringLiteral("b"), true});
    notifier.Notify({4, QStringLiteral("c"), QStringLiteral("d"), true});
    ASSERT_TRUE(zt::test::SpinUntil([&] { return shown.size() == 2; }, 15000));
    ASSERT_EQ(server.recorder.notices.size(), 2u);
    // Another program's notification id is not ours.
    server.recorder.SendAction(server.Bus(), 99, QStringLiteral("show-page"));
    // The actions are sent in the reverse order of the notifications. The notifier must map each
    // server id back to its own reminder rather than go by order.
    server.recorder.SendAction(server.Bus(), server.recorder.notices[1].id, QStringLiteral("snooze-5"));
    server.recorder.SendAction(server.Bus(), server.recorder.notices[0].id, QStringLiteral("show-page"));
    ASSERT_TRUE(zt::test::SpinUntil([&] { return invoked.size() == 2; }, 10000));
    // The predicate is always false, so this only keeps the loop running for the whole limit. Any
    // extra signal, such as one for id 99, would arrive before the count is checked.
    zt::test::SpinUntil([] { return false; }, 200);
    ASSERT_EQ(invoked.size(), 2);
    EXPECT_EQ(invoked[0].value(0).toInt(), 4);
    EXPECT_EQ(invoked[0].value(1).toString(), QStringLiteral("snooze-5"));
    EXPECT_EQ(invoked[1].value(0).toInt(), 3);
    EXPECT_EQ(invoked[1].value(1).toString(), QStringLiteral("show-page"));
    QDBusConnection::disconnectFromBus(QStringLiteral("zt-notify-client"));
}

TEST(DesktopNotifier, ADaemonTheBusStartsOnDemandGetsTheCallAndNoDaemonIsAFailure) {
    ZT_NEED_BUS();
    const QString log = zt::test::g_bus->Dir() + QStringLiteral("/notify.log");
    const QString service = zt::test::g_bus->ServiceDir() + QStringLiteral("/org.freedesktop.Notifications.service");
    {
        // Not running, only activatable.
        QFile f(service);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Exec runs the recorder program through env with ZT_NOTIFY_LOG set to the log path. The
        // program then appends a summary|body line for each Notify call. The QFile closes at the
        // end of the block, so the file is complete before the bus reads it.
        f.write(QStringLiteral("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/usr/bin/env ZT_NOTIFY_LOG=%1 %2\n")
                    .arg(log, QStringLiteral(ZT_RECORDING_NOTIFICATIONS))
                    .toUtf8());
    }
    QDBusConnection test = zt::test::TestBus();
    // The name is not owned yet, so the call can only succeed if the bus starts the service on
    // demand.
    ASSERT_FALSE(test.interface()->isServiceRegistered(kName).value());
    {
        CZTDesktopNotifier notifier(Client());
        QSignalSpy shown(&notifier, &CZTDesktopNotifier::shown);
        QSignalSpy failed(&notifier, &CZTDesktopNotifier::failed);
        notifier.Notify({1, QStringLiteral("Zahnarzt"), QStringLiteral("um 10 Uhr"), false});
        // Waits for either outcome so that a failure ends the wait early. The second argument of
        // failed is its message, printed only when shown did not come.
        ASSERT_TRUE(zt::test::SpinUntil([&] { return !shown.isEmpty() || !failed.isEmpty(); }, 30000));
        EXPECT_EQ(shown.size(), 1) << (failed.isEmpty() ? "" : failed.first().value(1).toString().toStdString());
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Exactly one line proves the started daemon got the call once, with summary and body
        // unescaped.
        EXPECT_EQ(f.readAll(), QByteArray("Zahnarzt|um 10 Uhr\n"));
        QDBusConnection::disconnectFromBus(QStringLiteral("zt-notify-client"));
    }
    // The program ends when it is quiet; with no daemon at all the caller
    // hears of it and shows its own window.
    QFile::remove(service);
    // The recorder program quits when its quiet timer runs out without another Notify. Waiting for
    // the name to vanish ensures the next call finds no running daemon.
    ASSERT_TRUE(zt::test::SpinUntil([&] { return !test.interface()->isServiceRegistered(kName).value(); }, 15000));
    zt::test::SpinUntil([] { return false; }, 500); // the bus notices the removed file
    // With no daemon running and no service file, the notifier must emit failed, with reminder id
    // 2 as its first argument.
    CZTDesktopNotifier notifier(Client());
    QSignalSpy failed(&notifier, &CZTDesktopNotifier::failed);
    notifier.Notify({2, QStringLiteral("x"), QStringLiteral("y"), false});
    ASSERT_TRUE(zt::test::SpinUntil([&] { return !failed.isEmpty(); }, 30000));
    EXPECT_EQ(failed.first().value(0).toInt(), 2);
    QDBusConnection::disconnectFromBus(QStringLiteral("zt-notify-client"));
}
