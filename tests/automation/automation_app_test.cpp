// SPDX-License-Identifier: GPL-3.0-or-later
// Being driven: the program started by D-Bus activation with -automation on
// the private bus, its JavaScript method called with gdbus, a second call
// while a script runs, and the release rules, both in the program and on
// the service object in this process.
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "automation/testbus.h"
#include "script/dbus/automation.h"
#include "ui/app/automationstart.h"
#include "ui/app/commandline.h"

using namespace zt::dbus;

namespace {

// Asks the private test bus whether any connection owns `name`. The tests use it to see whether
// the activated program is running; value() waits for the bus's answer.
bool NameOwned(const char* name = kAutomationService) {
    return zt::test::TestBus().interface()->isServiceRegistered(QString::fromLatin1(name)).value();
}

// gdbus call of JavaScript(script); its standard output.
class CGdbusCall {
public:
    // The gdbus process starts here and runs while the caller goes on. Output() collects its
    // result later, so two calls can be in flight at once.
    explicit CGdbusCall(const QString& script) {
        proc_.setProgram(QStandardPaths::findExecutable(QStringLiteral("gdbus")));
        // The script is the only argument of the JavaScript method, and gdbus gives up on the
        // answer after 60 s.
        proc_.setArguments({QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"),
                            QStringLiteral("60"), QStringLiteral("--dest"), QString::fromLatin1(kAutomationService),
                            QStringLiteral("--object-path"), QString::fromLatin1(kAutomationPath),
                            QStringLiteral("--method"),
                            QString::fromLatin1(kAutomationInterface) + QStringLiteral(".JavaScript"), script});
        proc_.start();
    }
    // Waits up to 90 s, longer than gdbus's own 60 s, then joins the trimmed standard output and
    // standard error. A reply such as "('Hallo 42',)" and a gdbus error text therefore both come
    // back in one string. What has been read is consumed, so a second call returns only what came
    // after.
    QString Output() {
        proc_.waitForFinished(90000);
        return QString::fromUtf8(proc_.readAllStandardOutput()).trimmed() +
               QString::fromUtf8(proc_.readAllStandardError()).trimmed();
    }

private:
    QProcess proc_;
};

class AutomationApp : public ::testing::Test {
protected:
    void SetUp() override {
        ZT_NEED_BUS();
        // gdbus is what drives the program in these tests, so without it they are skipped rather
        // than failed.
        if (QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty()) GTEST_SKIP() << "gdbus is missing";
        ASSERT_TRUE(home_.isValid());
        // The bus starts the program in a home of its own, offscreen.
        QFile f(zt::test::g_bus->ServiceDir() + QStringLiteral("/org.zettrix.Zettrix.service"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString h = home_.path();
        // The service file makes the bus start the program with -automation on the offscreen
        // platform. HOME and the XDG directories (%1) all point into the temporary home, so no
        // window appears and no user settings are read or written; %2 is the program under test.
        f.write(QStringLiteral("[D-BUS Service]\nName=org.zettrix.Zettrix\n"
                               "Exec=/usr/bin/env QT_QPA_PLATFORM=offscreen HOME=%1 XDG_CONFIG_HOME=%1/config "
                               "XDG_DATA_HOME=%1/data XDG_CACHE_HOME=%1/cache XDG_RUNTIME_DIR=%1 %2 -automation\n")
                    .arg(h, QStringLiteral(ZT_ZETTRIX))
                    .toUtf8());
    }
    // If the program still owns the name, a trivial call is made. Its client leaving the bus ends
    // a program started for automation, and the wait up to 15 s keeps the next test from meeting
    // this instance.
    void TearDown() override {
        // Whatever is left of the program ends with the test.
        if (zt::test::g_bus && NameOwned()) {
            CGdbusCall end(QStringLiteral("0"));
            end.Output();
            zt::test::SpinUntil([] { return !NameOwned(); }, 15000);
        }
    }
    // The temporary home is removed with the fixture, after TearDown has ended the program that
    // used it.
    QTemporaryDir home_;
};

} // namespace

TEST_F(AutomationApp, ACallGivesWhatTheScriptPrintedAndTheReleaseEndsTheProgram) {
    // No instance may be left over, so the call below starts a fresh one by activation.
    ASSERT_FALSE(NameOwned());
    CGdbusCall call(QStringLiteral("print('Hallo '); 6 * 7"));
    // What the script printed and its value form one string: "Hallo " followed by 42 gives 'Hallo
    // 42', shown in gdbus's tuple notation.
    EXPECT_EQ(call.Output(), QStringLiteral("('Hallo 42',)"));
    // The client has left the bus: the program that nobody else used ends.
    EXPECT_TRUE(zt::test::SpinUntil([] { return !NameOwned(); }, 15000));
    // A script that fails answers with the D-Bus error and its output.
    CGdbusCall bad(QStringLiteral("print('a'); throw 'b'"));
    const QString out = bad.Output();
    // The error text begins with the printed "a", followed directly by the engine's messages and
    // the thrown "b".
    EXPECT_TRUE(out.startsWith(QStringLiteral("Error: GDBus.Error:org.zettrix.Error.Script: aJavaScript Error: Uncaught "
                                              "exception.\nb\nJavaScript Error: Execution failed.")))
        << out.toStdString();
}

TEST_F(AutomationApp, ASecondCallWhileAScriptRunsIsRefused) {
    // This call activates the program, and its script holds it busy for 3000 ms.
    CGdbusCall first(QStringLiteral("print('one '); sleep(3000); 'done'"));
    // 30 s leaves room for the program to start.
    ASSERT_TRUE(zt::test::SpinUntil([] { return NameOwned(); }, 30000));
    // Give the first call time to get in.
    QThread::msleep(1200);
    CGdbusCall second(QStringLiteral("print('two'); 2"));
    // The refusal is a D-Bus error with the host's text.
    const QString refused = second.Output();
    EXPECT_TRUE(refused.startsWith(
        QStringLiteral("Error: GDBus.Error:org.zettrix.Error.Busy: Internal Error: JavaScript already running.")))
        << refused.toStdString();
    // The refusal does not disturb the running script: its print "one " and its value "done" still
    // arrive together.
    EXPECT_EQ(first.Output(), QStringLiteral("('one done',)"));
    // Once both gdbus clients have left, the program ends by itself.
    EXPECT_TRUE(zt::test::SpinUntil([] { return !NameOwned(); }, 15000));
}

TEST(AutomationRelease, TheLastClientEndsOnlyAProgramNobodyElseUsed) {
    ZT_NEED_BUS();
    struct Case {
        bool startedForAutomation;
        bool userWorked;
        bool ends;
    };
    // Each case is (started for automation, user worked, ends). Only a program started for
    // automation in which the user did no work ends; in the other cases it emits released instead.
    const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startedForAutomation << c.userWorked);
        int calls = 0;
        // The runner counts its calls and appends "!", so script "a" answers "a!".
        CZTAutomationService service([&](const QString& s) {
            ++calls;
            return s + QStringLiteral("!");
        });
        service.Lifetime().SetStartedForAutomation(c.startedForAutomation);
        QString error;
        ASSERT_TRUE(service.Register(zt::test::TestBus(), &error)) << error.toStdString();
        bool ended = false, released = false;
        QObject::connect(&service, &CZTAutomationService::endRequested, [&] { ended = true; });
        QObject::connect(&service, &CZTAutomationService::released, [&] { released = true; });

        // A client on a connection of its own calls twice, then leaves.
        const QString clientName = QStringLiteral("zt-client-%1%2").arg(c.startedForAutomation).arg(c.userWorked);
        {
            // A named connection of its own, separate from TestBus, so that disconnecting it is
            // seen by the service as this client leaving.
            QDBusConnection client = QDBusConnection::connectToBus(zt::test::g_bus->Address(), clientName);
            ASSERT_TRUE(client.isConnected());
            for (const char* script : {"a", "b"}) {
                QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kAutomationService),
                                                                QString::fromLatin1(kAutomationPath),
                                                                QString::fromLatin1(kAutomationInterface),
                                                                QStringLiteral("JavaScript"))
                                 << QString::fromLatin1(script);
                QDBusPendingCall pending = client.asyncCall(m, 5000);
                ASSERT_TRUE(zt::test::SpinUntil([&] { return pending.isFinished(); }, 10000));
                QDBusPendingReply<QString> reply(pending);
                EXPECT_EQ(reply.value(), QString::fromLatin1(script) + QStringLiteral("!"));
            }
            // Both calls came from the same connection, so the service counts one client.
            EXPECT_EQ(service.Lifetime().ClientCount(), 1);
            // The user's work is noted while the client is still connected, before it leaves.
            if (c.userWorked) service.Lifetime().NoteUserWork();
        }
        // It is the disconnect of the named connection, not the end of the block, that takes the
        // client off the bus.
        QDBusConnection::disconnectFromBus(clientName);
        EXPECT_TRUE(zt::test::SpinUntil([&] { return ended || released; }, 10000));
        // Exactly one of the two signals is expected, as the table decides.
        EXPECT_EQ(ended, c.ends);
        EXPECT_EQ(released, !c.ends);
        EXPECT_EQ(calls, 2);
        // The name is given up so that the next case can register it again; the wait makes sure it
        // is gone.
        service.Unregister();
        EXPECT_TRUE(zt::test::SpinUntil([] { return !NameOwned(); }, 5000));
    }
}

TEST(AutomationStart, FlagsAndTheServiceFile) {
    // The three spellings show that the flag is accepted with "-", "/" and "--" and in any case.
    for (const char* flag : {"-automation", "/Embedding", "--AUTOMATION"}) {
        const zt::ui::CZTCommandLine cl = zt::ui::CZTCommandLine::Parse({QString::fromLatin1(flag)});
        EXPECT_TRUE(cl.automation) << flag;
        EXPECT_EQ(cl.startMode, zt::ui::CZTCommandLine::Empty) << flag;  // no default document, no tray icon
        EXPECT_TRUE(cl.errors.isEmpty());
    }
    // A path containing a space is quoted on the Exec line.
    EXPECT_EQ(zt::ui::AutomationServiceFile(QStringLiteral("/opt/z t/zettrix")),
              QStringLiteral("[D-BUS Service]\nName=org.zettrix.Zettrix\nExec=\"/opt/z t/zettrix\" -automation\n"));
    // -register writes it into the user's data directory.
    QTemporaryDir home;
    QProcess p;
    // -register runs under a temporary HOME and XDG directories, so the service file lands in that
    // home's data directory and not the user's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZT_ZETTRIX), {QStringLiteral("-register")});
    ASSERT_TRUE(p.waitForFinished(60000));
    QFile f(home.filePath(QStringLiteral("data/dbus-1/services/org.zettrix.Zettrix.service")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << p.readAllStandardError().toStdString();
    // The written Exec line names the program under test followed by -automation.
    EXPECT_TRUE(f.readAll().contains(QByteArray("Exec=") + QByteArray(ZT_ZETTRIX) + " -automation\n"));
    f.close();
    p.start(QStringLiteral(ZT_ZETTRIX), {QStringLiteral("-unregister")});
    ASSERT_TRUE(p.waitForFinished(60000));
    // -unregister deletes the same file again.
    EXPECT_FALSE(f.exists());
}

TEST_F(AutomationApp, CallsWorkOnTheWindowsDocument) {
    // The scripts reach the document of the program's window; without it
    // ztDocument answers that there is no document.
    CGdbusCall make(QStringLiteral("var before = ztDocument.GetPagesSubtree().length; print(before >= 0)"));
    // The page count is never negative, so a script that reached the document prints "true".
    EXPECT_EQ(make.Output(), QStringLiteral("('true',)"));
}
