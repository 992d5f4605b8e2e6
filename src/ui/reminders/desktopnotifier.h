// SPDX-License-Identifier: GPL-3.0-or-later
// Reminders as desktop notifications (org.freedesktop.Notifications): the
// text escaped where the server reads markup, the program's icon and desktop
// entry, the category, and the actions "Seite anzeigen" and "in 5 Min.
// wiederholen". The call goes out even when the notification daemon is only
// started by the bus on demand; when no daemon answers, failed() says so, and
// the caller shows its own window instead.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace zt::ui {

inline constexpr const char* kNotifyActionShow = "show-page";
inline constexpr const char* kNotifyActionSnooze = "snooze-5";

class CZTDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit CZTDesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    struct Notice {
        int key = 0;          // the caller's reminder; comes back with the signals
        QString summary;      // plain text
        QString body;         // plain text
        bool withPage = false; // offers "Seite anzeigen"
    };
    // Sends the notification (asynchronously); the answer comes as shown()
    // or failed().
    void Notify(const Notice& notice);
    // Closes the notification of a reminder, when it is still shown.
    void Close(int key);

    // What the server can do, as it said (empty before the first answer).
    const QStringList& Capabilities() const { return capabilities_; }

signals:
    void shown(int key);
    void failed(int key, const QString& reason);
    void actionInvoked(int key, const QString& action);
    void closed(int key);

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    void Send(const Notice& notice);

    QDBusConnection bus_;
    QStringList capabilities_;
    bool asked_ = false;
    QList<Notice> waiting_;       // sent before the capabilities came
    QHash<uint, int> keys_;       // notification id -> key
};

} // namespace zt::ui
