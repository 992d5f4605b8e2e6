// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/server/servercommands.h"

#include "base/cp1252.h"
#include "core/document.h"
#include "remote/remotedoc.h"
#include "ui/security/certificatedialog.h"
#include "ui/host/commandrouter.h"
#include "ui/host/commands.h"
#include "ui/host/host.h"
#include "ui/reminders/remindercenter.h"
#include "ui/server/serverdialogs.h"
#include "remote/remotemessages.h"
#include "ui/host/settings.h"
#include "ui/reminders/remindercenter.h"
#include "ui/security/certificatedialog.h"
#include "ui/server/serverdialogs.h"
#include "ui/server/transferdialog.h"
#include "ui/text/textview.h"

#include <QMainWindow>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zt::ui {

namespace {

QString T(RemoteMsg id) { return QString::fromUtf8(MessageText(id)); }
std::string Cp(const QString& s) { return Utf8ToCp1252(s.toStdString()); }
bool OnGuiThread() { return QThread::currentThread() == qApp->thread(); }

// Runs `f` on the user-interface thread and waits for it.
template <class F> auto OnGui(F&& f) {
    using R = decltype(f());
    if (OnGuiThread()) return f();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(qApp, std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(qApp, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

} // namespace

// Messages and questions of a transfer reach the user on the user-interface
// thread, whichever thread the request runs on.
class CZTServerSession::CThreadPrompter : public Prompter {
public:
    explicit CThreadPrompter(Host& host) : host_(host) {}
    void Message(std::string_view text, Icon icon) override {
        std::string t(text);
        OnGui([&] { host_.CurrentPrompter().Message(t, icon); });
    }
    bool AskYesNo(std::string_view text) override {
        std::string t(text);
        return OnGui([&] { return host_.CurrentPrompter().AskYesNo(t); });
    }
    bool AskOkCancel(std::string_view text) override {
        std::string t(text);
        return OnGui([&] { return host_.CurrentPrompter().AskOkCancel(t); });
    }

private:
    Host& host_;
};

// The transfer runs on a worker thread while the modal progress dialog
// "Inhalt laden" shows the item in transfer and the bytes sent and received;
// "Abbrechen" cancels it at any moment. The phases of each request go to the
// status bar.
class CZTServerSession::CProgressRunner : public remote::TransferRunner {
public:
    CProgressRunner(CZTServerSession& session, QWidget* parent) : session_(session), parent_(parent) {}

    int runs = 0;

    void NextItem(const std::string& title, size_t, int64_t itemsLeft) override {
        std::lock_guard<std::mutex> g(itemMutex_);
        itemName_ = QString::fromStdString(Cp1252ToUtf8(title));
        itemsLeft_ = itemsLeft;
        ++itemSerial_;
    }

    bool Run(remote::CHttpTransport& transport, const std::function<bool()>& work) override {
        ++runs;
        Prompter& status = session_.host_.CurrentPrompter();
        if (OnGuiThread()) status.Status(MessageText(RemoteMsg::RemoteStatusLoading));
        if (!session_.useProgressDialog || !OnGuiThread()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            bool ok = work();
            QApplication::restoreOverrideCursor();
            return ok;
        }
        std::atomic<int64_t> sent{0}, sentTotal{0}, received{0}, receivedTotal{0};
        // Every phase is shown, in order, however quickly they follow.
        std::vector<int> phases;
        transport.progress = [&](int64_t s, int64_t st, int64_t r, int64_t rt) {
            sent = s;
            sentTotal = st;
            received = r;
            receivedTotal = rt;
        };
        transport.phase = [&](remote::TransferPhase p) {
            // A new request starts its counts from nothing.
            if (p == remote::kResolving) sent = sentTotal = received = receivedTotal = 0;
            std::lock_guard<std::mutex> g(itemMutex_);
            phases.push_back(int(p));
        };
        CZTTransferDialog dialog(parent_);
        QObject::connect(&dialog, &CZTTransferDialog::cancelRequested, [&] { transport.Cancel(); });
        std::atomic<bool> done{false};
        bool result = false;
        int shownPhase = 0;
        int seenItem = 0;
        auto showPhases = [&] {
            std::vector<int> now;
            {
                std::lock_guard<std::mutex> g(itemMutex_);
                now.swap(phases);
            }
            for (int p : now)
                if (p != shownPhase) {
                    shownPhase = p;
                    status.Status(MessageText(PhaseText(p)));
                }
        };
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            {
                std::lock_guard<std::mutex> g(itemMutex_);
                if (itemSerial_ != seenItem) {
                    seenItem = itemSerial_;
                    dialog.NextItem(itemName_, itemsLeft_);
                }
            }
            showPhases();
            dialog.Progress(sent, sentTotal, received, receivedTotal);
            if (done) dialog.accept();
        });
        std::thread worker([&] {
            result = work();
            done = true;
        });
        timer.start();
        // Closing the dialog otherwise than by the end of the work cancels it;
        // the dialog comes back until the worker has ended.
        while (!done) {
            dialog.exec();
            if (!done) transport.Cancel();
        }
        worker.join();
        transport.progress = nullptr;
        transport.phase = nullptr;
        showPhases();
        return result;
    }

private:
    static RemoteMsg PhaseText(int phase) {
        switch (phase) {
        case remote::kResolving: return RemoteMsg::RemoteStatusResolving;
        case remote::kConnecting: return RemoteMsg::RemoteStatusConnecting;
        case remote::kSending: return RemoteMsg::RemoteStatusSending;
        case remote::kReceiving: return RemoteMsg::RemoteStatusReceiving;
        case remote::kClosing: return RemoteMsg::RemoteStatusClosing;
        default: return RemoteMsg::RemoteStatusLoading;
        }
    }
    CZTServerSession& session_;
    QWidget* parent_;
    std::mutex itemMutex_;
    QString itemName_;
    int64_t itemsLeft_ = 0;
    int itemSerial_ = 0;
};

// The trusted server certificates in the settings, and the question for a
// certificate that is not among them.
class CZTServerSession::CTrust : public remote::TrustStore {
public:
    explicit CTrust(QWidget* parent) : parent_(parent) {}
    std::string Load() override {
        std::unique_ptr<QSettings> s = CZTSettings::Open();
        QByteArray b = s->value(QStringLiteral("Certificates/ServerSSL")).toByteArray();
        return std::string(b.constData(), size_t(b.size()));
    }
    void Save(const std::string& der) override {
        std::unique_ptr<QSettings> s = CZTSettings::Open();
        s->setValue(QStringLiteral("Certificates/ServerSSL"), QByteArray(der.data(), qsizetype(der.size())));
    }
    std::string TrustedFor(const std::string& server) override {
        std::unique_ptr<QSettings> s = CZTSettings::Open();
        return remote::FingerprintIn(Lines(*s), server);
    }
    void SetTrustedFor(const std::string& server, const std::string& fingerprint) override {
        std::unique_ptr<QSettings> s = CZTSettings::Open();
        std::vector<std::string> lines = Lines(*s);
        remote::SetFingerprintIn(lines, server, fingerprint);
        QStringList out;
        for (const auto& l : lines) out.append(QString::fromStdString(l));
        s->setValue(QStringLiteral("Certificates/ServerFingerprints"), out);
    }
    remote::TrustDecision Ask(const std::string& der, bool changed) {
        return OnGui([&] {
            for (;;) {
                // A certificate that replaced the one trusted for this server
                // says so first.
                QString text = T(RemoteMsg::RemoteCertUnknown);
                if (changed) text = T(RemoteMsg::RemoteCertChanged) + QStringLiteral("\n\n") + text;
                QMessageBox box(QMessageBox::Warning, T(RemoteMsg::RemoteCertTitle), text, QMessageBox::NoButton,
                                parent_);
                box.setObjectName(QStringLiteral("certificateQuestion"));
                QPushButton* trust = box.addButton(T(RemoteMsg::RemoteCertTrust), QMessageBox::AcceptRole);
                box.addButton(T(RemoteMsg::RemoteCertRefuse), QMessageBox::RejectRole);
                QPushButton* view = box.addButton(T(RemoteMsg::RemoteCertView), QMessageBox::ActionRole);
                box.exec();
                if (box.clickedButton() == view) {
                    CCertificateDialog dialog(QByteArray(der.data(), qsizetype(der.size())), parent_);
                    dialog.exec();
                    continue;
                }
                return box.clickedButton() == trust ? remote::TrustDecision::Trust : remote::TrustDecision::Refuse;
            }
        });
    }

private:
    static std::vector<std::string> Lines(QSettings& s) {
        std::vector<std::string> lines;
        for (const QString& l : s.value(QStringLiteral("Certificates/ServerFingerprints")).toStringList())
            lines.push_back(l.toStdString());
        return lines;
    }
    QWidget* parent_;
};

// The local core's content source: a page's body comes from the server
// document the first time the page is read; its attached files are listed
// with it and their content comes when it is first needed (opened, exported,
// dragged, printed, saved), the wanted files of a page in one transfer.
class CZTServerSession::CSource : public CZTContentSource {
public:
    explicit CSource(CZTServerSession& session) : session_(session) {}
    bool FetchNode(CZTDocCore& core, int32_t ident, std::string& error) override {
        remote::CRemoteDocument* doc = session_.doc_.get();
        auto it = session_.positions_.find(ident);
        if (!doc || it == session_.positions_.end()) {
            error = "no server page";
            return false;
        }
        const bool ok = doc->StorePageInLocal(it->second, core, ident, error);
        session_.connected_ = session_.link_->Connected();
        // Told once: the page is not asked for again until everything is
        // fetched or the document reloaded.
        if (!ok) session_.link_->Show(error);
        return ok;
    }
    bool FetchFiles(CZTDocCore& core, int32_t ident, const std::vector<std::string>& names,
                    std::string& error) override {
        remote::CRemoteDocument* doc = session_.doc_.get();
        auto it = session_.positions_.find(ident);
        if (!doc || it == session_.positions_.end()) {
            error = "no server page";
            return false;
        }
        // The transfer has told why it failed.
        const bool ok = doc->StoreFilesInLocal(it->second, core, ident, names, error);
        session_.connected_ = session_.link_->Connected();
        return ok;
    }
    bool FetchNodes(CZTDocCore& core, std::set<int32_t>& idents, std::string& error) override {
        remote::CRemoteDocument* doc = session_.doc_.get();
        if (!doc) return false;
        // Everything missing comes under one transfer; what arrived is stored
        // even when a later page failed.
        const bool all = doc->FetchAll(true);
        session_.connected_ = session_.link_->Connected();
        for (auto i = idents.begin(); i != idents.end();) {
            auto it = session_.positions_.find(*i);
            bool stored = false;
            if (it != session_.positions_.end() && doc->Fetched(it->second)) {
                // A node with files listed but not fetched has its body here
                // already (and maybe changed): only those files are stored.
                std::vector<std::string> files;
                if (const CZTNode* node = core.Node(*i))
                    for (const auto& f : node->files)
                        if (core.FilePending(*i, f.name)) files.push_back(f.name);
                stored = files.empty() ? doc->StoreInLocal(it->second, core, *i, error)
                                       : doc->StoreFilesInLocal(it->second, core, *i, files, error);
            }
            if (stored)
                i = idents.erase(i);
            else
                ++i;
        }
        if (!all && error.empty()) error = "fetch failed";
        return all && idents.empty();
    }
    int32_t PendingFileCount(int32_t ident) const override {
        auto it = session_.positions_.find(ident);
        if (!session_.doc_ || it == session_.positions_.end() || it->second > session_.doc_->PageCount()) return 0;
        return int32_t(session_.doc_->Entry(it->second).nfiles);
    }

private:
    CZTServerSession& session_;
};

// ---- the session

CZTServerSession::CZTServerSession(Host& host)
    : host_(host), prompter_(std::make_unique<CThreadPrompter>(host)),
      runner_(std::make_unique<CProgressRunner>(*this, &host.Window())), trust_(std::make_unique<CTrust>(&host.Window())),
      source_(std::make_unique<CSource>(*this)) {
    host.Commands().Register(Part::Server, {[this](int id, bool*) { return IsEnabled(id); },
                                            [this](int id) { Execute(id); }});
    host.Commands().AddCheck([this](const CommandInfo& command) { return PrepareCommand(command.id); });
}

CZTServerSession::~CZTServerSession() {
    // The keep-alive releases the lock; no window to show anything in.
    doc_.reset();
}

// The server as the README starts it: plain HTTP on port 8080.
QString CZTServerSession::DefaultAddress() { return QStringLiteral("http://localhost:8080/ztweb/ztDB.php"); }

bool CZTServerSession::IsEnabled(int id) const {
    if (id == ID_CONNECT) return true;
    if (id == ID_RELOAD) return Active();
    return false;
}

void CZTServerSession::Execute(int id) {
    if (id == ID_CONNECT) Connect();
    if (id == ID_RELOAD && Active()) Reload();
}

bool CZTServerSession::Active() const { return doc_ && doc_->IsOpen(); }

int CZTServerSession::TransferCount() const { return runner_->runs; }

bool CZTServerSession::PrepareCommand(int id) {
    // The command table says which commands read every page.
    const CommandInfo* command = FindCommand(id);
    if (!Active() || !command || !(command->facts & kNeedsAllPages)) return true;
    // The transfer has shown why it failed.
    return host_.Document().Archive().Core().EnsureAllContent();
}

QString CZTServerSession::StatusText() const {
    return T(Active() && connected_ ? RemoteMsg::RemoteConnected : RemoteMsg::RemoteDisconnected);
}

std::unique_ptr<remote::CServerLink> CZTServerSession::NewLink(const remote::Connection& c) {
    auto link = std::make_unique<remote::CServerLink>(*prompter_, c);
    link->runner = runner_.get();
    auto& t = link->Transport();
    t.trust = trust_.get();
    t.askTrust = [this](const std::string& der, bool changed) { return trust_->Ask(der, changed); };
    t.askMissing = [this] { return !prompter_->AskYesNo(MessageText(RemoteMsg::RemoteCertMissing)); };
    return link;
}

void CZTServerSession::Connect() {
    Prompter& ask = host_.CurrentPrompter();
    if (!host_.ConfirmRemindersClose()) return;
    CZTSettings& settings = host_.Settings();
    for (;;) {
        if (conn_.user.empty()) {
            conn_.user = settings.prefs.user.isEmpty() ? host_.Document().Archive().User()
                                                       : Cp(settings.prefs.user);
        }
        CZTConnectDialog dialog(settings.prefs.hosts, DefaultAddress(), QString::fromStdString(Cp1252ToUtf8(conn_.user)),
                                QString::fromStdString(Cp1252ToUtf8(conn_.password)), settings.help.ssl != 0,
                                &host_.Window());
        if (dialog.exec() != QDialog::Accepted || dialog.Address().isEmpty()) return;
        auto typed = remote::ParseTypedAddress(dialog.Address().toStdString());
        if (!typed) return;
        if (typed->otherScheme && !ask.AskOkCancel(MessageText(RemoteMsg::RemoteOtherProtocol))) return;
        // The scheme typed decides; without one the switch does. The host
        // list keeps the entry with its scheme, so the server is reached the
        // same way next time; an entry of the same server moves to the front.
        const bool ssl = typed->ssl.value_or(dialog.Ssl());
        const QString entry = QString::fromStdString(remote::AddressText(typed->hostPort, typed->scriptPath, ssl));
        for (qsizetype i = settings.prefs.hosts.size() - 1; i >= 0; --i) {
            auto old = remote::ParseTypedAddress(settings.prefs.hosts[i].toStdString());
            if (old && old->hostPort == typed->hostPort && old->scriptPath == typed->scriptPath)
                settings.prefs.hosts.removeAt(i);
        }
        settings.prefs.hosts.prepend(entry);
        while (settings.prefs.hosts.size() > 5) settings.prefs.hosts.removeLast();
        settings.help.ssl = ssl ? 1 : 0;
        if (!ssl) WarnPlainHttp(typed->hostPort);

        remote::Connection c;
        c.user = Cp(dialog.User());
        c.password = Cp(dialog.Password());
        c.hostPort = typed->hostPort;
        c.scriptPath = typed->scriptPath;
        c.ssl = ssl;
        conn_ = c;
        std::unique_ptr<remote::CServerLink> link = NewLink(c);
        bool again = false;
        for (;;) {
            srv::GetContentAnswer list;
            if (!link->LoadContentList(list)) return;
            CZTDocChoiceDialog choice(list, &host_.Window());
            if (choice.exec() != QDialog::Accepted) return;
            const int sel = choice.Selected();
            const srv::ContentDoc* doc = sel >= 0 && sel < int(list.docs.size()) ? &list.docs[size_t(sel)] : nullptr;
            using Choice = CZTDocChoiceDialog::Choice;
            switch (choice.Chosen()) {
            case Choice::Open: {
                if (!doc) return;
                // The shown document goes: its changes are asked for first,
                // as before opening any other document.
                if (!host_.SaveModified()) return;
                const bool wasServer = Active();
                Disconnect();
                // The session's link serves the opened document from now on.
                link_ = std::move(link);
                // A server document that went is not left in the window
                // without its server.
                if (!OpenDocument(*doc, choice.ReadWrite()) && wasServer) host_.NewDocument();
                return;
            }
            case Choice::New: {
                CZTNewDocDialog d(&host_.Window());
                if (d.exec() == QDialog::Accepted && !d.Name().isEmpty()) link->CreateDocument(Cp(d.Name()));
                break;
            }
            case Choice::Delete: {
                if (!doc) break;
                CZTConfirmDocDialog d(T(RemoteMsg::RemoteDeleteDocTitle), T(RemoteMsg::RemoteDeleteDocPrompt),
                                      QString::fromStdString(Cp1252ToUtf8(doc->name)), &host_.Window());
                if (d.exec() == QDialog::Accepted) link->DeleteDocument(doc->name, doc->ident);
                break;
            }
            case Choice::ChangeDoc: {
                if (!doc) break;
                std::vector<srv::UserRight> users;
                std::vector<std::string> all;
                if (!link->ReadDocumentUsers(doc->name, doc->ident, users, all)) {
                    ask.Message(MessageText(RemoteMsg::RemoteDocInfoReadFailed));
                    break;
                }
                CZTServerDocPropertiesDialog d(QString::fromStdString(Cp1252ToUtf8(doc->name)), users, all, doc->right, ask,
                                         &host_.Window());
                if (d.exec() != QDialog::Accepted) break;
                CZTConfirmDocDialog confirm(T(RemoteMsg::RemoteChangeDocTitle), T(RemoteMsg::RemoteChangeDocPrompt), d.Name(),
                                            &host_.Window());
                if (confirm.exec() != QDialog::Accepted) break;
                if (!link->ChangeDocument(doc->name, doc->ident, Cp(d.Name()), d.Users()))
                    ask.Message(MessageText(RemoteMsg::RemoteDocInfoChangeFailed));
                break;
            }
            case Choice::ChangePassword: {
                CZTPasswordDialog d(QString::fromStdString(Cp1252ToUtf8(link->connection.password)), ask, &host_.Window());
                if (d.exec() != QDialog::Accepted) break;
                if (link->ChangePassword(Cp(d.NewPassword()))) {
                    // The password is asked for again.
                    conn_.password.clear();
                    again = true;
                } else {
                    ask.Message(MessageText(RemoteMsg::RemotePasswordChangeFailed));
                }
                break;
            }
            }
            if (again) break;
        }
    }
}

void CZTServerSession::WarnPlainHttp(const std::string& hostPort) {
    // Once per server: the answer is remembered with the settings.
    std::unique_ptr<QSettings> s = CZTSettings::Open();
    const QString key = QStringLiteral("Server/PlainHttpWarned");
    QStringList warned = s->value(key).toStringList();
    const QString server = QString::fromStdString(hostPort);
    if (warned.contains(server)) return;
    host_.CurrentPrompter().Message(FormatMessage(RemoteMsg::RemotePlainHttp, {hostPort}), Prompter::Icon::Warning);
    warned.append(server);
    s->setValue(key, warned);
}

bool CZTServerSession::OpenDocument(const srv::ContentDoc& chosen, bool readWrite) {
    doc_ = std::make_unique<remote::CRemoteDocument>(*link_);
    doc_->onLockLost = [this] { QMetaObject::invokeMethod(this, [this] { LockLost(); }, Qt::QueuedConnection); };
    if (!doc_->Open(chosen.name, chosen.ident, readWrite)) {
        connected_ = link_->Connected();
        doc_.reset();
        return false;
    }
    if (!ShowCopy()) return false;
    if (readWrite && !doc_->Writable() &&
        !host_.CurrentPrompter().AskOkCancel(MessageText(RemoteMsg::RemoteOpenForWriteFailed))) {
        Disconnect();
        host_.NewDocument();
        return false;
    }
    return true;
}

bool CZTServerSession::ShowCopy() {
    QString title = QString::fromStdString(Cp1252ToUtf8(doc_->Name()));
    if (!host_.Settings().prefs.hosts.isEmpty()) title = host_.Settings().prefs.hosts.front() + QLatin1Char('/') + title;
    host_.ShowServerDocument(
        [&](CZTDocument& local) {
            std::set<int32_t> pending;
            doc_->OutlineToLocal(local, positions_, pending);
            local.Archive().Core().SetContentSource(source_.get(), std::move(pending));
            return true;
        },
        title);
    connected_ = link_->Connected();
    host_.SetReadOnly(!doc_->Writable());
    return true;
}

void CZTServerSession::Reload() {
    if (!host_.SaveModified()) return;
    switch (doc_->Reload()) {
    case remote::CRemoteDocument::ReloadResult::Unchanged:
        connected_ = link_->Connected();
        break;
    case remote::CRemoteDocument::ReloadResult::Reloaded:
        ShowCopy();
        // As after opening: writing was asked for and is not granted (any
        // more); Cancel closes the document, OK keeps it read-only.
        if (doc_->WriteRequested() && !doc_->Writable() &&
            !host_.CurrentPrompter().AskOkCancel(MessageText(RemoteMsg::RemoteOpenForWriteFailed))) {
            Disconnect();
            host_.NewDocument();
        }
        break;
    case remote::CRemoteDocument::ReloadResult::Failed: connected_ = link_->Connected(); break;
    }
}

bool CZTServerSession::Save() {
    if (!Active()) return false;
    host_.TextView()->SaveCurrentPage();
    // A read-only copy is refused with the reason (read-only, or the lock
    // was lost).
    bool ok = doc_->Writable() ? doc_->MergeLocal(host_.Document(), positions_) && doc_->Save() : doc_->Save();
    connected_ = link_->Connected();
    if (ok) host_.Document().Archive().SetModified(false);
    if (doc_->LockLost()) LockLost();
    return ok;
}

void CZTServerSession::LockLost() {
    if (!doc_) return;
    doc_->Poll();
    // The changes stay in the window for "Speichern unter".
    host_.SetReadOnly(true);
}

void CZTServerSession::Disconnect() {
    if (!doc_) return;
    if (doc_->KeepAliveRunning()) {
        // The release request runs while the notice is shown.
        CZTDisconnectDialog notice(&host_.Window());
        std::atomic<bool> done{false};
        remote::CRemoteDocument* doc = doc_.get();
        std::thread closer([&] {
            doc->Close();
            done = true;
        });
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &notice, [&] {
            if (done) notice.accept();
        });
        timer.start(50);
        // "Abbrechen" cancels the release request; the keep-alive still ends
        // before the document goes.
        if (!done && notice.exec() != QDialog::Accepted && !done) doc->CancelKeepAlive();
        closer.join();
    } else {
        doc_->Close();
    }
    // Pages not fetched by now are not to be had any more: they read as not
    // there, and a local save of them is refused.
    CZTDocCore& core = host_.Document().Archive().Core();
    if (core.ContentSource() == source_.get()) core.DropContentSource();
    doc_.reset();
    positions_.clear();
    connected_ = false;
}

void CZTServerSession::Detach() {
    if (!doc_) return;
    Disconnect();
    host_.SetReadOnly(false);
}

} // namespace zt::ui
