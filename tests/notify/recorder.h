// SPDX-License-Identifier: GPL-3.0-or-later
// A notification server that records what it is sent: the freedesktop
// Notifications interface with the capabilities it is given, every Notify
// call kept (and written as a line to a log file when one is named), and
// signals sent on request.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace zt::test {

struct RecordedNotice {
    QString app, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    uint id = 0;
};

class CRecordingNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit CRecordingNotifications(QStringList caps, QString logFile = {}) : caps_(std::move(caps)), log_(std::move(logFile)) {}

    std::vector<RecordedNotice> notices;

    void SendAction(const QDBusConnection& bus, uint id, const QString& action) {
        QDBusMessage s = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"),
                                                    QStringLiteral("ActionInvoked"));
        s << id << action;
        bus.send(s);
    }

public slots:
    QStringList GetCapabilities() { return caps_; }
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int) {
        RecordedNotice n{app, icon, summary, body, actions, hints, uint(notices.size() + 1)};
        notices.push_back(n);
        if (!log_.isEmpty()) {
            QFile f(log_);
            if (f.open(QIODevice::Append)) f.write((summary + QLatin1Char('|') + body + QLatin1Char('\n')).toUtf8());
        }
        emit called();
        return n.id;
    }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = QStringLiteral("zt-test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("recorder");
    }

signals:
    void called();

private:
    QStringList caps_;
    QString log_;
};

} // namespace zt::test
