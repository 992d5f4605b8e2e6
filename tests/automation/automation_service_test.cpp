// SPDX-License-Identifier: GPL-3.0-or-later
// The automation service's conventions on the private bus: failures and
// refusals as D-Bus errors, the object at both paths, org.freedesktop.Application,
// and a service that is started by activation and ends after each client,
// called 50 times back to back without a call meeting a missing object.
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QFile>
#include <QSet>

#include <cstdio>

#include <gtest/gtest.h>

#include "automation/testbus.h"
#include "script/dbus/automation.h"

using namespace zt::dbus;

namespace {

QDBusMessage Call(const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kAutomationService), path, interface, method);
    m.setArguments(args);
    return m;
}

QDBusMessage JavaScriptCall(const QString& script, const char* path = kAutomationPath) {
    return Call(QString::fromLatin1(path), QString::fromLatin1(kAutomationInterface), QStringLiteral("JavaScript"),
                {script});
}

// Sends on `bus` and runs the event loop (the service may live in this
// process) until the answer is there.
QDBusMessage Answer(const QDBusConnection& bus, const QDBusMessage& m, int timeoutMs = 20000) {
    QDBusPendingCall pending = bus.asyncCall(m, timeoutMs);
    zt::test::SpinUntil([&] { return pending.isFinished(); }, timeoutMs + 5000);
    return pending.reply();
}

// Lets the bus start automation_service_app for the service's name.
bool ServeByActivation() {
    QFile f(zt::test::g_bus->ServiceDir() + QStringLiteral("/org.zettrix.Zettrix.service"));
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QStringLiteral("[D-BUS Service]\nName=org.zettrix.Zettrix\nExec=%1\n")
                .arg(QStringLiteral(ZT_AUTOMATION_SERVICE_APP))
                .toUtf8());
    return true;
}

bool NameOwned() {
    return zt::test::TestBus().interface()->isServiceRegistered(QString::fromLatin1(kAutomationService)).value();
}

class AutomationService : public ::testing::Test {
protected:
    void SetUp() override {
        ZT_NEED_BUS();
        service_ = std::make_unique<CZTAutomationService>([](const QString& s) -> CZTRunOutcome {
            if (s.startsWith(QLatin1String("fail:"))) return {CZTRunOutcome::Kind::Failed, s.mid(5)};
            return s + QLatin1Char('!');
        });
        QString error;
        ASSERT_TRUE(service_->Register(zt::test::TestBus(), &error)) << error.toStdString();
        client_ = QDBusConnection::connectToBus(zt::test::g_bus->Address(), QStringLiteral("zt-service-client"));
        ASSERT_TRUE(client_.isConnected());
    }
    void TearDown() override {
        if (service_) service_->Unregister();
        service_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("zt-service-client"));
    }
    std::unique_ptr<CZTAutomationService> service_;
    QDBusConnection client_{QStringLiteral("zt-none")};
};

} // namespace

TEST_F(AutomationService, FailuresAndRefusalsAreDBusErrorsWithTheirText) {
    struct Case {
        const char* script;
        const char* path;
        QDBusMessage::MessageType type;
        const char* errorName;
        const char* text;
    };
    const Case cases[] = {
        {"x", kAutomationPath, QDBusMessage::ReplyMessage, "", "x!"},
        {"y", kAutomationAppPath, QDBusMessage::ReplyMessage, "", "y!"},
        {"fail:Fehler in Zeile 3", kAutomationPath, QDBusMessage::ErrorMessage, kErrorScript, "Fehler in Zeile 3"},
        {"fail:", kAutomationAppPath, QDBusMessage::ErrorMessage, kErrorScript, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const QDBusMessage r = Answer(client_, JavaScriptCall(QString::fromUtf8(c.script), c.path));
        ASSERT_EQ(r.type(), c.type) << r.errorName().toStdString() << " " << r.errorMessage().toStdString();
        if (c.type == QDBusMessage::ErrorMessage) {
            EXPECT_EQ(r.errorName(), QString::fromLatin1(c.errorName));
            EXPECT_EQ(r.errorMessage(), QString::fromUtf8(c.text));
        } else {
            EXPECT_EQ(r.arguments().value(0).toString(), QString::fromUtf8(c.text));
        }
    }
}

TEST_F(AutomationService, ApplicationInterfaceActivatesOpensAndRunsActions) {
    const QString app = QStringLiteral("org.freedesktop.Application");
    const QString path = QString::fromLatin1(kAutomationAppPath);
    // Without handlers the program says it does not do it.
    QDBusMessage r = Answer(client_, Call(path, app, QStringLiteral("Activate"), {QVariantMap()}));
    EXPECT_EQ(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));

    int activated = 0;
    QStringList opened, actions;
    service_->SetApplicationHandlers({[&] { ++activated; }, [&](const QStringList& p) { opened << p; },
                                      [&](const QString& a) {
                                          actions << a;
                                          return a == QLatin1String("new-document");
                                      }});
    r = Answer(client_, Call(path, app, QStringLiteral("Activate"), {QVariantMap()}));
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(activated, 1);
    r = Answer(client_, Call(path, app, QStringLiteral("Open"),
                             {QStringList{QStringLiteral("file:///home/anna/Notizen%20neu.ztd"),
                                          QStringLiteral("/tmp/b.ztd")},
                              QVariantMap()}));
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(opened, (QStringList{QStringLiteral("/home/anna/Notizen neu.ztd"), QStringLiteral("/tmp/b.ztd")}));
    r = Answer(client_, Call(path, app, QStringLiteral("Open"),
                             {QStringList{QStringLiteral("https://example.org/x.ztd")}, QVariantMap()}));
    EXPECT_EQ(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_EQ(opened.size(), 2);
    for (const char* action : {"new-document", "nonsense"}) {
        r = Answer(client_, Call(path, app, QStringLiteral("ActivateAction"),
                                 {QString::fromLatin1(action), QVariantList(), QVariantMap()}));
        EXPECT_EQ(r.type() == QDBusMessage::ReplyMessage, std::string(action) == "new-document") << action;
    }
    EXPECT_EQ(actions, (QStringList{QStringLiteral("new-document"), QStringLiteral("nonsense")}));
}

TEST(AutomationActivation, ACallWhileAScriptRunsIsBusy) {
    ZT_NEED_BUS();
    ASSERT_TRUE(ServeByActivation());
    ASSERT_TRUE(zt::test::SpinUntil([] { return !NameOwned(); }, 15000));
    {
        QDBusConnection a = QDBusConnection::connectToBus(zt::test::g_bus->Address(), QStringLiteral("zt-busy-a"));
        QDBusConnection b = QDBusConnection::connectToBus(zt::test::g_bus->Address(), QStringLiteral("zt-busy-b"));
        // The service runs before the calls come (calls queued while the bus
        // starts it are handed over in one batch).
        ASSERT_EQ(a.call(JavaScriptCall(QStringLiteral("pid")), QDBus::Block, 30000).type(), QDBusMessage::ReplyMessage);
        QDBusPendingCall first = a.asyncCall(JavaScriptCall(QStringLiteral("sleep:3000")), 30000);
        // A round trip on the first connection: its call is routed before the
        // second one is sent.
        a.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
        const QDBusMessage second = b.call(JavaScriptCall(QStringLiteral("z")), QDBus::Block, 30000);
        first.waitForFinished();
        EXPECT_EQ(QDBusPendingReply<QString>(first).value(), QStringLiteral("slept"));
        // Two outcomes are right: the call that comes while the script runs
        // is refused as busy; when both calls reached the service in one
        // batch, Qt hands the second over only after the first returned, and
        // it runs after it (never beside it).
        if (second.type() == QDBusMessage::ErrorMessage) {
            EXPECT_EQ(second.errorName(), QString::fromLatin1(kErrorBusy)) << second.errorMessage().toStdString();
            EXPECT_EQ(second.errorMessage(), QStringLiteral("Internal Error: JavaScript already running.\n"));
        } else {
            EXPECT_EQ(second.arguments().value(0).toString(), QStringLiteral("z!"));
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("zt-busy-a"));
    QDBusConnection::disconnectFromBus(QStringLiteral("zt-busy-b"));
    EXPECT_TRUE(zt::test::SpinUntil([] { return !NameOwned(); }, 15000));
}

TEST(AutomationActivation, FiftyCallsAgainstAStartingAndEndingServiceAllGetTheirAnswer) {
    ZT_NEED_BUS();
    ASSERT_TRUE(ServeByActivation());
    QSet<QString> pids;
    QStringList failures;
    for (int i = 0; i < 50; ++i) {
        // Each call from a client of its own that leaves right after it, so
        // that the service ends behind every call while the next one comes.
        const QString name = QStringLiteral("zt-burst-%1").arg(i);
        {
            QDBusConnection c = QDBusConnection::connectToBus(zt::test::g_bus->Address(), name);
            ASSERT_TRUE(c.isConnected());
            const QDBusMessage r = c.call(JavaScriptCall(QStringLiteral("pid"), i % 2 ? kAutomationAppPath : kAutomationPath),
                                          QDBus::Block, 30000);
            if (r.type() == QDBusMessage::ReplyMessage)
                pids.insert(r.arguments().value(0).toString());
            else
                failures << QStringLiteral("%1: %2 %3").arg(i).arg(r.errorName(), r.errorMessage());
        }
        QDBusConnection::disconnectFromBus(name);
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    // The service did end and start again in between.
    EXPECT_GE(pids.size(), 2);
    std::printf("50 calls were served by %d instances\n", int(pids.size()));
    EXPECT_TRUE(zt::test::SpinUntil([] { return !NameOwned(); }, 15000));
}
