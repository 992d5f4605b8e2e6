// SPDX-License-Identifier: GPL-3.0-or-later
// The automation server: the session-bus service org.zettrix.Zettrix with
// the object /Application (also at /org/zettrix/Zettrix), whose method
// JavaScript(s) -> s runs a script and returns what it printed. A script that
// fails answers with the D-Bus error org.zettrix.Error.Script, a call while
// a script runs with org.zettrix.Error.Busy. The same object offers
// org.freedesktop.Application (activation, opening files, actions). Every bus
// connection that called it counts as a client until it leaves the bus; when
// the last one leaves, the program ends, but only when nobody but the clients
// used it. The name is taken after the objects are exported and given back
// before they go, and calls that reached us before the name went are still
// answered, so a caller never meets an object that is not there.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>

#include <functional>

class QDBusServiceWatcher;

namespace zt::dbus {

inline constexpr const char* kAutomationService = "org.zettrix.Zettrix";
inline constexpr const char* kAutomationPath = "/Application";
inline constexpr const char* kAutomationAppPath = "/org/zettrix/Zettrix";
inline constexpr const char* kAutomationInterface = "org.zettrix.Application";
inline constexpr const char* kErrorScript = "org.zettrix.Error.Script";
inline constexpr const char* kErrorBusy = "org.zettrix.Error.Busy";

// What a script run gave: a plain text is a success.
struct CZTRunOutcome {
    enum class Kind { Ok, Failed };
    CZTRunOutcome(QString t = {}) : text(std::move(t)) {}
    CZTRunOutcome(Kind k, QString t) : kind(k), text(std::move(t)) {}
    Kind kind = Kind::Ok;
    QString text; // what the script printed, and its result or its error report
};

// What org.freedesktop.Application asks the program to do.
struct CZTApplicationHandlers {
    std::function<void()> activate;                    // show the window
    std::function<void(const QStringList&)> open;      // open these files (local paths)
    std::function<bool(const QString&)> action;        // run a desktop action; false: no such action
};

// The lifetime rules, free of the bus.
class CZTAutomationLifetime {
public:
    void SetStartedForAutomation(bool on) { startedForAutomation_ = on; }
    bool StartedForAutomation() const { return startedForAutomation_; }
    // The user worked in the shown window (outside a call).
    void NoteUserWork() { userWorked_ = true; }
    bool UserWorked() const { return userWorked_; }
    // A client's first call; later calls of the same client change nothing.
    void AddClient(const QString& name) { clients_.insert(name); }
    bool HasClient(const QString& name) const { return clients_.contains(name); }
    int ClientCount() const { return int(clients_.size()); }
    // A client left; true when it was the last one.
    bool RemoveClient(const QString& name) { return clients_.remove(name) && clients_.isEmpty(); }
    // Whether the release of the last client ends the program: only one that
    // was started for automation and that the user did not work in.
    bool EndsOnRelease() const { return startedForAutomation_ && !userWorked_; }

private:
    bool startedForAutomation_ = false;
    bool userWorked_ = false;
    QSet<QString> clients_;
};

class CZTAutomationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zettrix.Application")

public:
    // Runs a script and returns the collected output (the host's RunScript
    // with output collected) and whether it succeeded.
    using Runner = std::function<CZTRunOutcome(const QString& script)>;

    explicit CZTAutomationService(Runner runner, QObject* parent = nullptr);
    ~CZTAutomationService() override;

    // Exports the objects and then takes the service name. False with the
    // bus's reason when the name is owned by another process or the bus is
    // absent.
    bool Register(const QDBusConnection& bus, QString* error = nullptr);
    // Gives the name back, answers the calls that reached us before, then
    // withdraws the objects.
    void Unregister();

    // The org.freedesktop.Application calls; without handlers they are
    // answered with org.freedesktop.DBus.Error.NotSupported.
    void SetApplicationHandlers(CZTApplicationHandlers handlers) { app_ = std::move(handlers); }
    const CZTApplicationHandlers& ApplicationHandlers() const { return app_; }

    // The bus sets the call's context on the object, also for calls that its
    // adaptors take: they answer errors through these.
    bool CallFromBus() const { return calledFromDBus(); }
    void ReplyError(const QString& name, const QString& text) const { sendErrorReply(name, text); }

    CZTAutomationLifetime& Lifetime() { return lifetime_; }
    bool InCall() const { return depth_ > 0; }
    // An instance started for automation that no client calls within this
    // time ends by the release rules (0 switches it off).
    void SetIdleTimeout(int ms);

public slots:
    Q_SCRIPTABLE QString JavaScript(const QString& script);


signals:
    // The last client left and the rules say the program ends.
    void endRequested();
    // The last client left a program the user works in: it goes on as a
    // normal instance and no longer answers to the service name.
    void released();

private:
    void ClientGone(const QString& name);
    void Withdraw(bool answerPending);

    Runner runner_;
    CZTApplicationHandlers app_;
    bool draining_ = false;
    CZTAutomationLifetime lifetime_;
    QDBusConnection bus_;
    bool registered_ = false;
    int depth_ = 0;
    QDBusServiceWatcher* watcher_ = nullptr;
    QTimer idle_;
};

// org.freedesktop.Application on the service's objects: Activate shows the
// window, Open opens files (file: URIs or paths), ActivateAction runs one of
// the desktop entry's actions ("new-document").
class CZTApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit CZTApplicationAdaptor(CZTAutomationService* service);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

private:
    bool Refuse(bool handled, const QString& what);
    CZTAutomationService* service_;
};

} // namespace zt::dbus
