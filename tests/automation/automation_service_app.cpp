// SPDX-License-Identifier: GPL-3.0-or-later
// A small program that serves the automation service the way zettrix
// -automation does, with a runner that needs no script engine: "pid" answers
// the process id, "fail:TEXT" fails with TEXT, "sleep:MS" keeps the event
// loop going for MS milliseconds, anything else comes back with "!". The bus
// starts it by activation; it ends when its last client leaves.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

#include "script/dbus/automation.h"

using zt::dbus::CZTAutomationService;
using zt::dbus::CZTRunOutcome;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CZTAutomationService service([](const QString& s) -> CZTRunOutcome {
        if (s == QLatin1String("pid")) return QString::number(QCoreApplication::applicationPid());
        if (s.startsWith(QLatin1String("fail:"))) return {CZTRunOutcome::Kind::Failed, s.mid(5)};
        if (s.startsWith(QLatin1String("sleep:"))) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < s.mid(6).toInt()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return QStringLiteral("slept");
        }
        return s + QLatin1Char('!');
    });
    service.Lifetime().SetStartedForAutomation(true);
    QObject::connect(&service, &CZTAutomationService::endRequested, [] { QCoreApplication::exit(0); });
    QString error;
    if (!service.Register(QDBusConnection::sessionBus(), &error)) {
        std::fprintf(stderr, "automation_service_app: %s\n", qPrintable(error));
        return 1;
    }
    service.SetIdleTimeout(30000);
    return app.exec();
}
