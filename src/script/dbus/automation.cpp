// SPDX-License-Identifier: GPL-3.0-or-later
#include "script/dbus/automation.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QUrl>

namespace zt::dbus {

namespace {

// The text a nested JavaScript call gets, both as its D-Bus error message and as its return value.
const QString kBusy = QStringLiteral("Internal Error: JavaScript already running.\n");

// A round trip to the bus: every message it routed to us before has reached
// our connection once the answer is here.
void RoundTrip(const QDBusConnection& bus) {
    // Ping goes to the bus daemon itself and blocks for up to 5000 ms; its reply is not read,
    // because only the completed round trip matters.
    QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    bus.call(ping, QDBus::Block, 5000);
}

} // namespace

// Until Register gets a real connection, bus_ refers to a connection named "zt-none", and
// registered_ stays false, so Withdraw does nothing.
CZTAutomationService::CZTAutomationService(Runner runner, QObject* parent)
    : QObject(parent), runner_(std::move(runner)), bus_(QStringLiteral("zt-none")) {
    // The adaptor's parent is this service, so ExportAdaptors in Register exports it with the
    // object and it is deleted with the service.
    new CZTApplicationAdaptor(this);
    idle_.setSingleShot(true);
    // The idle timer ends only an instance that no client has called and that ends on release; in
    // any other case it just lapses.
    connect(&idle_, &QTimer::timeout, this, [this] {
        if (lifetime_.ClientCount() == 0 && lifetime_.EndsOnRelease()) {
            Unregister();
            emit endRequested();
        }
    });
}

// At destruction nothing more is run: the name and the objects just go.
CZTAutomationService::~CZTAutomationService() { Withdraw(false); }

bool CZTAutomationService::Register(const QDBusConnection& bus, QString* error) {
    bus_ = bus;
    if (!bus_.isConnected()) {
        if (error) *error = bus_.lastError().message();
        return false;
    }
    // The objects first: a call that the name brings in finds them.
    const auto flags = QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAdaptors;
    // Both paths export the same object with the same flags. A path that is already taken fails
    // the registration and reports that path.
    for (const char* path : {kAutomationPath, kAutomationAppPath}) {
        if (!bus_.registerObject(QString::fromLatin1(path), this, flags)) {
            if (error) *error = QStringLiteral("%1 is taken").arg(QString::fromLatin1(path));
            bus_.unregisterObject(QString::fromLatin1(kAutomationPath));
            return false;
        }
    }
    // DontQueueService together with DontAllowReplacement means the name is either ours at once or
    // the call fails; it is never queued behind another owner.
    const auto reply = bus_.interface()->registerService(QString::fromLatin1(kAutomationService),
                                                          QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply or any answer other than ServiceRegistered undoes both exports, so a failed
    // Register leaves nothing on the bus.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        if (error)
            *error = reply.isValid() ? QStringLiteral("%1 is owned by another process").arg(QString::fromLatin1(kAutomationService))
                                     : reply.error().message();
        bus_.unregisterObject(QString::fromLatin1(kAutomationPath));
        bus_.unregisterObject(QString::fromLatin1(kAutomationAppPath));
        return false;
    }
    registered_ = true;
    // The watcher starts with no names; JavaScript adds each client on its first call, and the
    // client's departure reaches ClientGone.
    watcher_ = new QDBusServiceWatcher(this);
    watcher_->setConnection(bus_);
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &CZTAutomationService::ClientGone);
    return true;
}

void CZTAutomationService::Unregister() { Withdraw(true); }

void CZTAutomationService::Withdraw(bool answerPending) {
    // Withdraw runs once per registration, so the destructor after an Unregister does nothing.
    if (!registered_) return;
    registered_ = false;
    // The name goes first, so that new callers start a new instance; calls
    // that the bus routed to us before are in our queue after one round trip
    // and are answered before the objects go.
    bus_.unregisterService(QString::fromLatin1(kAutomationService));
    // The destructor passes false, so no pending call is run while the object is being destroyed.
    if (answerPending && bus_.isConnected()) {
        RoundTrip(bus_);
        // While draining_ is set, calls answered during this event pass are not counted as new
        // clients.
        draining_ = true;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        draining_ = false;
    }
    bus_.unregisterObject(QString::fromLatin1(kAutomationPath));
    bus_.unregisterObject(QString::fromLatin1(kAutomationAppPath));
}

void CZTAutomationService::SetIdleTimeout(int ms) {
    idle_.stop();
    // The timer runs only while no client is known; a client's first call stops it again.
    if (ms > 0 && lifetime_.ClientCount() == 0) idle_.start(ms);
}

QString CZTAutomationService::JavaScript(const QString& script) {
    const bool fromBus = calledFromDBus();
    // Clients are counted only for bus calls made outside draining; a direct C++ call counts none.
    if (fromBus && !draining_) {
        const QString client = message().service();
        if (!client.isEmpty() && !lifetime_.HasClient(client)) {
            lifetime_.AddClient(client);
            idle_.stop();
            if (watcher_) watcher_->addWatchedService(client);
            // A client that left before its first call came in is gone already.
            if (!bus_.interface()->isServiceRegistered(client).value()) {
                QMetaObject::invokeMethod(this, [this, client] { ClientGone(client); }, Qt::QueuedConnection);
            }
        }
    }
    // A depth above zero means the runner is already on the stack, for instance when the event
    // loop runs inside a script. The nested call is refused rather than run.
    if (depth_ > 0) {
        if (fromBus) sendErrorReply(QString::fromLatin1(kErrorBusy), kBusy);
        return kBusy;
    }
    ++depth_;
    // Without a runner the outcome is an empty Ok text.
    const CZTRunOutcome outcome = runner_ ? runner_(script) : CZTRunOutcome();
    --depth_;
    // For a bus call, the error reply takes the place of the returned text.
    if (fromBus && outcome.kind == CZTRunOutcome::Kind::Failed)
        sendErrorReply(QString::fromLatin1(kErrorScript), outcome.text);
    return outcome.text;
}

void CZTAutomationService::ClientGone(const QString& name) {
    if (watcher_) watcher_->removeWatchedService(name);
    // Only the departure of the last known client goes on; an unknown name, or clients that
    // remain, stop here.
    if (!lifetime_.RemoveClient(name)) return;
    // The name is given back in both cases, so a program the user worked in goes on without
    // answering to the service.
    Unregister();
    if (lifetime_.EndsOnRelease())
        emit endRequested();
    else
        emit released();
}

// ---- org.freedesktop.Application

CZTApplicationAdaptor::CZTApplicationAdaptor(CZTAutomationService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

// Returns true when no handler is set; a bus caller then gets NotSupported, while a direct call
// only sees the true.
bool CZTApplicationAdaptor::Refuse(bool handled, const QString& what) {
    if (handled) return false;
    if (service_->CallFromBus())
        service_->ReplyError(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                             QStringLiteral("%1 is not supported").arg(what));
    return true;
}

void CZTApplicationAdaptor::Activate(const QVariantMap&) {
    const auto& h = service_->ApplicationHandlers();
    if (Refuse(bool(h.activate), QStringLiteral("Activate"))) return;
    h.activate();
}

void CZTApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&) {
    const auto& h = service_->ApplicationHandlers();
    if (Refuse(bool(h.open), QStringLiteral("Open"))) return;
    QStringList paths;
    for (const QString& u : uris) {
        const QUrl url(u);
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        } else if (url.scheme().isEmpty()) {
            paths << u;
        } else {
            if (service_->CallFromBus())
                service_->ReplyError(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                     QStringLiteral("not a local file: %1").arg(u));
            return;
        }
    }
    h.open(paths);
}

void CZTApplicationAdaptor::ActivateAction(const QString& name, const QVariantList&, const QVariantMap&) {
    const auto& h = service_->ApplicationHandlers();
    if (Refuse(bool(h.action), QStringLiteral("ActivateAction"))) return;
    // A handler returns false for an action it does not know, and the bus caller then gets
    // InvalidArgs.
    if (!h.action(name) && service_->CallFromBus())
        service_->ReplyError(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                             QStringLiteral("no action '%1'").arg(name));
}

} // namespace zt::dbus
