// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/reminders/desktopnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace zt::ui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppId = QStringLiteral("org.zettrix.Zettrix");
// A daemon the bus has to start first may take a while.
constexpr int kTimeoutMs = 25000;

} // namespace

// The server's ActionInvoked and NotificationClosed signals are received for every notification on
// the bus, not just this program's; OnActionInvoked and OnClosed drop ids that are not in keys_.
CZTDesktopNotifier::CZTDesktopNotifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(OnClosed(uint, uint)));
}

// Without a bus, failed() comes at once. Once the capabilities are known and nothing is queued,
// the notice is sent directly. Otherwise it joins waiting_, and only the first queued notice
// starts GetCapabilities. For example, three notices before the answer make one call and then
// three sends.
void CZTDesktopNotifier::Notify(const Notice& notice) {
    if (!bus_.isConnected()) {
        emit failed(notice.key, QStringLiteral("no session bus"));
        return;
    }
    if (asked_ && waiting_.isEmpty()) {
        Send(notice);
        return;
    }
    waiting_ << notice;
    if (waiting_.size() > 1) return;
    // The capabilities first; asking also starts a daemon that the bus only
    // activates on demand.
    asked_ = true;
    QDBusMessage m =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(m, kTimeoutMs), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QStringList> reply = *call;
        // The queue is copied and cleared before any signal goes out. A failed() slot may call
        // Notify again, and that call must find waiting_ empty so that it asks for the
        // capabilities anew instead of waiting forever behind the old queue.
        const QList<Notice> waiting = waiting_;
        waiting_.clear();
        if (reply.isError()) {
            asked_ = false; // ask again next time: a daemon may come later
            for (const Notice& n : waiting) emit failed(n.key, reply.error().message());
            return;
        }
        capabilities_ = reply.value();
        for (const Notice& n : waiting) Send(n);
    });
}

void CZTDesktopNotifier::Send(const Notice& notice) {
    // The body is escaped only when the server reads markup, so a "<" in the reminder text shows
    // as typed.
    const bool markup = capabilities_.contains(QStringLiteral("body-markup"));
    const bool actions = capabilities_.contains(QStringLiteral("actions"));
    QStringList actionList;
    if (actions) {
        // Actions go as pairs of action id and label. They are offered only when the server lists
        // "actions", and "show" only when the reminder has a page.
        if (notice.withPage) actionList << QString::fromLatin1(kNotifyActionShow) << QStringLiteral("Seite anzeigen");
        actionList << QString::fromLatin1(kNotifyActionSnooze) << QStringLiteral("in 5 Min. wiederholen");
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kAppId);
    hints.insert(QStringLiteral("category"), QStringLiteral("x-zettrix.reminder"));
    // In the notification specification 1 is normal urgency.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    // A reminder stays until it is dealt with.
    hints.insert(QStringLiteral("resident"), true);
    const QString body = markup ? notice.body.toHtmlEscaped() : notice.body;
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The arguments are the application name, replaces-id 0 (a new notification), the icon, the
    // summary, the body, the actions, the hints and an expire timeout of 0, which the
    // specification reads as never expiring.
    m << QStringLiteral("Zettrix") << 0u << kAppId << notice.summary << body << actionList << hints << int(0);
    auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(m, kTimeoutMs), this);
    const int key = notice.key;
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<uint> reply = *call;
        if (reply.isError()) {
            emit failed(key, reply.error().message());
            return;
        }
        // The server's id is mapped to the caller's key so that later signals for this
        // notification can be routed back.
        keys_.insert(reply.value(), key);
        emit shown(key);
    });
}

// Searches by value; only the first notification with this key is closed. The call does not wait
// for an answer, and the entry is removed at once, so the later NotificationClosed signal finds no
// id and emits nothing.
void CZTDesktopNotifier::Close(int key) {
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
        if (it.value() != key) continue;
        QDBusMessage m =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        m << it.key();
        bus_.call(m, QDBus::NoBlock);
        keys_.erase(it);
        return;
    }
}

void CZTDesktopNotifier::OnActionInvoked(uint id, const QString& action) {
    auto it = keys_.find(id);
    if (it == keys_.end()) return;
    emit actionInvoked(it.value(), action);
}

void CZTDesktopNotifier::OnClosed(uint id, uint) {
    auto it = keys_.find(id);
    if (it == keys_.end()) return;
    const int key = it.value();
    keys_.erase(it);
    emit closed(key);
}

} // namespace zt::ui
