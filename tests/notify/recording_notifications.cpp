// SPDX-License-Identifier: GPL-3.0-or-later
// The recording notification server as a program of its own, for the bus to
// start on demand: it writes each notification to $ZT_NOTIFY_LOG and ends
// after a few quiet seconds.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimer>

#include <cstdio>

#include "notify/recorder.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    zt::test::CRecordingNotifications recorder({QStringLiteral("body"), QStringLiteral("actions")},
                                               QString::fromLocal8Bit(qgetenv("ZT_NOTIFY_LOG")));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "recording_notifications: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(3000);
    QObject::connect(&quiet, &QTimer::timeout, &app, &QCoreApplication::quit);
    QObject::connect(&recorder, &zt::test::CRecordingNotifications::called, &quiet, qOverload<>(&QTimer::start));
    quiet.start();
    return app.exec();
}
