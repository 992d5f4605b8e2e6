// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/automationstart.h"

#include "script/dbus/automation.h"
#include "script/dbus/scriptbridge.h"
#include "script/forms/scriptforms.h"
#include "script/scripthost.h"
#include "ui/script/formdialog.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

namespace zt::ui {

// An instance nobody calls within this time after its start ends.
constexpr int kAutomationIdleMs = 60000;

// Ties the script host, the D-Bus service and the form presenter to one main window: the service
// hands each incoming script to Run, the application-wide event filter notes the user's own input,
// and a timer ends the process when the session bus is gone.
class CZTAutomation : public QObject {
public:
    // Members are built in declaration order, so presenter_ exists before host_ takes its address,
    // and service_ gets a callback into Run; the service is only put on the bus later, by
    // Register.
    CZTAutomation(QWidget* window, std::function<void(bool)> callHook,
                  std::unique_ptr<zt::script::CScriptEnvironment> environment)
        : window_(window), callHook_(std::move(callHook)), environment_(std::move(environment)), presenter_(window),
          service_([this](const QString& script) { return Run(script); }) {
        // Without an environment the host gets none, and scripts run with no document.
        if (environment_) host_.SetEnvironment(environment_.get());
        host_.AddExtension(zt::dbus::ScriptBridgeExtension());
        host_.AddExtension(zt::forms::ScriptFormsExtension(&presenter_));
        // The window keeps painting and further calls come in (and are refused)
        // while a script runs.
        host_.SetIdleHandler([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
        // busCheck_ reads this lifetime through EndsOnRelease; a request from the service to end
        // exits the event loop with code 0.
        service_.Lifetime().SetStartedForAutomation(true);
        QObject::connect(&service_, &zt::dbus::CZTAutomationService::endRequested, this,
                         [] { QCoreApplication::exit(0); });
        // Installed on qApp, so key and mouse presses for every widget pass through eventFilter;
        // the destructor removes it again.
        qApp->installEventFilter(this);
        // A bus that went away takes every client with it.
        busCheck_.setInterval(2000);
        // Polls every 2000 ms and exits only while the session bus is disconnected and the
        // lifetime still ends on release.
        QObject::connect(&busCheck_, &QTimer::timeout, this, [this] {
            if (!QDBusConnection::sessionBus().isConnected() && service_.Lifetime().EndsOnRelease())
                QCoreApplication::exit(0);
        });
        busCheck_.start();
    }
    ~CZTAutomation() override { qApp->removeEventFilter(this); }

    // On failure the service fills `error`, and the idle timeout of kAutomationIdleMs (60000 ms)
    // is never armed.
    bool Register(QString* error) {
        if (!service_.Register(QDBusConnection::sessionBus(), error)) return false;
        service_.SetIdleTimeout(kAutomationIdleMs);
        return true;
    }
    void Unregister() { service_.Unregister(); }

protected:
    // The user works in the shown window when it takes input outside a call.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        // Presses that arrive while a call runs are not counted as the user's work.
        if ((t == QEvent::KeyPress || t == QEvent::MouseButtonPress) && !service_.InCall()) {
            auto* w = qobject_cast<QWidget*>(watched);
            // Only input into a widget whose top-level window is visible counts, so events in a
            // hidden instance do not keep it alive.
            if (w && w->window() && w->window()->isVisible()) service_.Lifetime().NoteUserWork();
        }
        // Returning false lets every event reach its widget as usual.
        return false;
    }

private:
    // The steps run in a fixed order: lock the window, signal the hook, run the script with its
    // output collected, signal the hook again, then unlock.
    zt::dbus::CZTRunOutcome Run(const QString& script) {
        // A second call while a script runs is refused (the service answers
        // it with org.zettrix.Error.Busy before it gets here).
        if (host_.IsRunning()) return QStringLiteral("Internal Error: JavaScript already running.\n");
        // The earlier enabled state is kept, so a window that was already disabled stays disabled
        // after the call.
        const bool wasEnabled = window_ && window_->isEnabled();
        if (window_) window_->setEnabled(false);
        if (callHook_) callHook_(true);
        zt::script::ScriptRunOptions options;
        options.collectOutput = true;
        // Blocks until the script ends; the idle handler keeps events flowing meanwhile, but the
        // disabled window takes no edits.
        const zt::script::ScriptRunResult r = host_.Run(script.toStdString(), options);
        if (callHook_) callHook_(false);
        if (window_) window_->setEnabled(wasEnabled);
        // A script that failed or was stopped answers with a D-Bus error.
        return {r.ok ? zt::dbus::CZTRunOutcome::Kind::Ok : zt::dbus::CZTRunOutcome::Kind::Failed,
                QString::fromStdString(r.result)};
    }

public:
    // Activation from the desktop counts as the user's own work: the
    // program then stays when the callers leave.
    void SetApplicationHandlers(zt::dbus::CZTApplicationHandlers handlers) {
        // Each handler is wrapped so the call first notes user work; a missing handler still notes
        // it, and a missing action yields false.
        auto activate = handlers.activate;
        handlers.activate = [this, activate] {
            service_.Lifetime().NoteUserWork();
            if (activate) activate();
        };
        auto open = handlers.open;
        handlers.open = [this, open](const QStringList& paths) {
            service_.Lifetime().NoteUserWork();
            if (open) open(paths);
        };
        auto action = handlers.action;
        handlers.action = [this, action](const QString& name) {
            service_.Lifetime().NoteUserWork();
            return action && action(name);
        };
        service_.SetApplicationHandlers(std::move(handlers));
    }

private:

    QPointer<QWidget> window_;
    std::function<void(bool)> callHook_;
    std::unique_ptr<zt::script::CScriptEnvironment> environment_;
    CZTFormDialogPresenter presenter_;
    zt::script::CScriptHost host_;
    zt::dbus::CZTAutomationService service_;
    QTimer busCheck_;
};

// Defined here, where CZTAutomation is complete, because the header only declares it.
void CZTAutomationDeleter::operator()(CZTAutomation* a) const { delete a; }

CZTAutomationPtr StartAutomation(QWidget* mainWindow, QString* error, std::function<void(bool)> callHook,
                                 std::unique_ptr<zt::script::CScriptEnvironment> environment) {
    CZTAutomationPtr a(new CZTAutomation(mainWindow, std::move(callHook), std::move(environment)));
    // On failure the unique_ptr deletes the object, and its destructor removes the event filter.
    if (!a->Register(error)) return nullptr;
    return a;
}

void SetAutomationApplicationHandlers(CZTAutomation* automation, zt::dbus::CZTApplicationHandlers handlers) {
    if (automation) automation->SetApplicationHandlers(std::move(handlers));
}

void StopAutomation(CZTAutomation* automation) {
    if (automation) automation->Unregister();
}

// The file lies under the generic data location, for example <data>/dbus-1/services/<service
// name>.service.
QString AutomationServiceFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/dbus-1/services/%1.service").arg(QString::fromLatin1(zt::dbus::kAutomationService));
}

// Example: program "/opt/My Apps/zettrix" gives the line Exec="/opt/My Apps/zettrix" -automation.
QString AutomationServiceFile(const QString& program) {
    QString exec = program;
    // The bus splits Exec at blanks; a path with blanks goes in quotes.
    if (exec.contains(QLatin1Char(' '))) exec = QLatin1Char('"') + exec + QLatin1Char('"');
    return QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 -automation\n")
        .arg(QString::fromLatin1(zt::dbus::kAutomationService), exec);
}

bool RegisterAutomationService(const QString& program, QString* error) {
    const QString path = AutomationServiceFilePath();
    // The result of mkpath is not checked; a missing directory shows up as a failed open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and only replaces the target on commit, so a failed
    // write leaves any earlier file as it was.
    QSaveFile f(path);
    const QByteArray data = AutomationServiceFile(program).toUtf8();
    // A short write counts as a failure, just like a failed open or commit.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error) *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

bool UnregisterAutomationService(QString* error) {
    const QString path = AutomationServiceFilePath();
    // A file that does not exist counts as success.
    if (QFile::exists(path) && !QFile::remove(path)) {
        if (error) *error = path + QStringLiteral(": cannot be removed");
        return false;
    }
    return true;
}

} // namespace zt::ui
