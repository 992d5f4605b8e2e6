// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/reminders/remindercenter.h"

#include "base/cp1252.h"
#include "base/prompter.h"
#include "base/system.h"
#include "core/document.h"
#include "reminders/secretstore.h"
#include "ui/host/settings.h"
#include "ui/reminders/reminderwindows.h"
#include "ui/host/uimessages.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#ifdef ZT_HAVE_QTDBUS
#include "ui/reminders/desktopnotifier.h"

#include <QDBusConnection>
#endif
#ifdef ZT_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

namespace zt::ui {

CZTReminderCenter::CZTReminderCenter(CZTDocument& doc, CZTSettings& settings, std::function<Prompter&()> prompter,
                                     QWidget* owner)
    : QObject(owner), doc_(doc), settings_(settings), prompter_(std::move(prompter)), owner_(owner) {
    // Both timers are single-shot because Arm stops them and starts at most one for the next
    // event.
    reminderTimer_ = new QTimer(this);
    reminderTimer_->setSingleShot(true);
    wakeUpTimer_ = new QTimer(this);
    wakeUpTimer_->setSingleShot(true);
    connect(reminderTimer_, &QTimer::timeout, this, &CZTReminderCenter::FireDue);
    // When the wake-up timer expires, nothing fires; Arm only runs again and picks the next delay
    // from the list.
    connect(wakeUpTimer_, &QTimer::timeout, this, &CZTReminderCenter::Arm);
#ifdef ZT_HAVE_QTDBUS
    // A notifier is made only when a session bus is connected; otherwise every reminder uses the
    // program's own window.
    if (QDBusConnection::sessionBus().isConnected())
        UseDesktopNotifier(new CZTDesktopNotifier(QDBusConnection::sessionBus()));
#endif
    keyringAvailable = [] { return SecretStoreAvailable(); };
    // An empty password removes the stored one, and that counts as success; otherwise the result
    // of storing it is returned.
    keepPassword = [](const std::string& server, const std::string& user, const std::string& password) {
        if (password.empty()) {
            ClearMailPassword(server, user);
            return true;
        }
        return StoreMailPassword(server, user, password);
    };
}

// Notification windows have no parent, so the center deletes the ones still open. Closed ones
// delete themselves, and their QPointer is then null.
CZTReminderCenter::~CZTReminderCenter() {
    for (auto& w : windows_)
        if (w) delete w.data();
}

CZTReminderOptions CZTReminderCenter::Options() const {
    const auto& p = settings_.prefs;
    CZTReminderOptions o;
    o.openAll = p.alarmOpenAll != 0;
    o.openOld = p.alarmOpenOld != 0;
    o.expRoot = p.alarmExpRoot != 0;
    o.expPage = p.alarmExpPage != 0;
    o.impRoot = p.alarmImpRoot != 0;
    o.impPage = p.alarmImpPage != 0;
    return o;
}

CZTApproval CZTReminderCenter::Approval() const {
    return {LoadApprovalKey(DefaultApprovalKeyPath()), doc_.Archive().User()};
}

bool CZTReminderCenter::MailAvailable() const { return !settings_.mail.server.isEmpty(); }

CZTOptionsDialog::MailPage CZTReminderCenter::MailOptionsPage() {
    CZTOptionsDialog::MailPage page;
    page.prefs = &settings_.mail;
    // Without a keyringAvailable hook the page reports no keyring.
    page.keyring = keyringAvailable && keyringAvailable();
    // When storing fails or no hook is set, the user is warned and false goes back to the options
    // page.
    page.storePassword = [this](const QString& server, const QString& user, const QString& password) {
        if (!keepPassword || !keepPassword(server.toStdString(), user.toStdString(), password.toStdString())) {
            prompter_().Message(MessageText(UiMsg::MailPasswordNotKept), Prompter::Icon::Warning);
            return false;
        }
        return true;
    };
    // Applying saves the mail section and drops the cached passwords, so the next mail asks for
    // the password again.
    page.applied = [this] {
        settings_.SaveMail();
        MailSettingsChanged();
    };
    return page;
}

// passwords_ is made lazily by MailContext, so a reset makes the next mail build a new one.
void CZTReminderCenter::MailSettingsChanged() { passwords_.reset(); }

void CZTReminderCenter::RememberAddresses(const QStringList& addresses) {
    auto bare = [](const QString& text) { return CZTMailAddress::Parse(text).address.toLower(); };
    QStringList known;
    for (const QString& a : settings_.MailAddresses()) known.append(bare(a));
    bool added = false;
    for (const QString& a : addresses) {
        const QString key = bare(a);
        if (key.isEmpty() || known.contains(key)) continue;
        known.append(key);
        settings_.mail.addresses.append(a.trimmed());
        added = true;
    }
    if (added) settings_.SaveMailAddresses();
}

CZTReminderMailContext CZTReminderCenter::MailContext() {
    CZTReminderMailContext c;
    const CZTMailPrefs& m = settings_.mail;
    c.settings.server = m.server.toStdString();
    c.settings.port = m.port;
    c.settings.tls = CZTMailSettings::TlsFromName(m.tls.toStdString());
    c.settings.user = m.user.toStdString();
    c.settings.sender = m.sender.toStdString();
    c.options = Options();
    c.composeBody = composeBody;
    // The password store lives across mails until MailSettingsChanged, so the user is asked at
    // most once per run for the same settings.
    if (!passwords_) passwords_ = std::make_unique<CZTMailPasswords>(prompter_());
    c.passwords = passwords_.get();
    return c;
}

void CZTReminderCenter::DocumentOpened() {
    list_.Clear();
    LoadReminders(doc_, list_, Options());
    ApproveMailReminders(doc_, list_, Approval(), prompter_());
    // Only DocumentOpened reports overdue reminders, and only when alarmOpenOld is set; they are
    // passed as old, which gives them the old title. An overdue mail reminder is not mailed here;
    // its window offers to send on OK.
    const int64_t now = CutToMinute(CurrentClock().Now());
    if (settings_.prefs.alarmOpenOld) {
        for (const CZTReminder& r : list_.Due(now)) {
            if (r.page && showPage) showPage(r.page);
            Notify(r, true);
        }
    }
    Arm();
}

void CZTReminderCenter::Reload() {
    list_.Clear();
    LoadReminders(doc_, list_, Options());
    // Unlike DocumentOpened, overdue reminders are not shown here.
    ApproveMailReminders(doc_, list_, Approval(), prompter_());
    Arm();
}

void CZTReminderCenter::DocumentCleared() {
    list_.Clear();
    reminderTimer_->stop();
    wakeUpTimer_->stop();
}

void CZTReminderCenter::StoreReminders() {
    const CZTApproval approval = Approval();
    zt::StoreReminders(doc_, list_, CurrentClock().Now(), &approval);
    Arm();
}

bool CZTReminderCenter::ConfirmClose() {
    // The warning appears only while an active reminder exists or a notification window is still
    // open.
    if (!list_.HasActive() && Windows().empty()) return true;
    return prompter_().AskYesNo(MessageText(UiMsg::ReminderCloseWarning));
}

void CZTReminderCenter::Arm() {
    reminderTimer_->stop();
    wakeUpTimer_->stop();
    const int64_t now = CurrentClock().Now();
    const CZTReminderList::Arming a = list_.Arm(now, firing_);
    // The delay is in seconds. The reminder timer gets an extra 50 ms so that FireDue's clock
    // reading is not short of the due time. firing_ is passed on so the list can take a firing in
    // progress into account.
    if (a.kind == CZTReminderList::Arming::Reminder) reminderTimer_->start(int(a.delay * 1000 + 50));
    else if (a.kind == CZTReminderList::Arming::WakeUp) wakeUpTimer_->start(int(a.delay * 1000));
}

void CZTReminderCenter::FireDue() {
    // firing_ stops a nested call, for example from an event loop that a prompt or mail dialog
    // runs, from firing the same reminders twice.
    if (firing_) return;
    firing_ = true;
    const int64_t now = CutToMinute(CurrentClock().Now());
    // While the reminder dialog is open, firing and rescheduling act on its working copy.
    // Accepting the dialog replaces list_ with that copy, so changes made to list_ now would be
    // lost.
    if (dialog_) {
        Fire(dialog_->Working(), now);
        dialog_->Working().Reschedule(now);
        dialog_->Refill();
    } else {
        Fire(list_, now);
        list_.Reschedule(now);
    }
    firing_ = false;
    Arm();
}

// The sound plays at most once per call, and only for a reminder that shows a window. A mail
// reminder with kReminderNoWindow is only mailed; any other reminder also goes to Notify.
void CZTReminderCenter::Fire(CZTReminderList& list, int64_t now) {
    bool sounded = false;
    for (const CZTReminder& r : list.Due(now)) {
        const bool window = !(r.flags & kReminderNoWindow);
        if (r.page && window && showPage) showPage(r.page);
        if (window && !sounded) {
            sounded = true;
            if (settings_.prefs.alarmSnd) PlaySound();
        }
        if (r.Mail()) {
            SendMail(list, r, now);
            if (!window) continue;
        }
        Notify(r, false);
    }
}

void CZTReminderCenter::SendMail(CZTReminderList& list, const CZTReminder& r, int64_t now) {
    // Without a mail server the mail is skipped silently.
    if (!MailAvailable()) return;
    zt::SendReminderMail(doc_, list, r, now, MailContext(), prompter_());
}

void CZTReminderCenter::UseDesktopNotifier(CZTDesktopNotifier* notifier) {
    // The keys in notified_ belong to the old notifier, so they are dropped with it.
    delete notifier_;
    notified_.clear();
    notifier_ = notifier;
#ifdef ZT_HAVE_QTDBUS
    if (!notifier) return;
    notifier->setParent(this);
    // No service answered: the reminder shows in a window after all.
    connect(notifier, &CZTDesktopNotifier::failed, this, [this](int key, const QString&) {
        auto it = notified_.find(key);
        if (it == notified_.end()) return;
        const Notified n = it->second;
        notified_.erase(it);
        ShowWindow(n.reminder, n.old);
    });
    connect(notifier, &CZTDesktopNotifier::actionInvoked, this, &CZTReminderCenter::OnNotificationAction);
    // Once the server has closed the notification, its actions can no longer arrive, so the record
    // goes.
    connect(notifier, &CZTDesktopNotifier::closed, this, [this](int key) { notified_.erase(key); });
#endif
}

void CZTReminderCenter::Notify(const CZTReminder& r, bool old) {
    // A current mail reminder without a window shows nothing. Overdue ones (old) still do, because
    // their window offers the mail.
    if (r.Mail() && !old && (r.flags & kReminderNoWindow)) return;
#ifdef ZT_HAVE_QTDBUS
    // The desktop service is used only when the option for the program's own windows is off. Each
    // reminder gets a fresh key whose record lets the failed() handler fall back to ShowWindow.
    if (notifier_ && !settings_.prefs.alarmWindows) {
        const int key = ++nextKey_;
        notified_[key] = {r, old};
        CZTDesktopNotifier::Notice notice;
        notice.key = key;
        notice.summary = NotificationTitle(r, old);
        notice.body = QString::fromStdString(Cp1252ToUtf8(r.text));
        notice.withPage = r.page != 0;
        notifier_->Notify(notice);
        return;
    }
#endif
    ShowWindow(r, old);
}

void CZTReminderCenter::OnNotificationAction(int key, const QString& action) {
#ifdef ZT_HAVE_QTDBUS
    auto it = notified_.find(key);
    if (it == notified_.end()) return;
    const Notified n = it->second;
    // "Show" leaves the record in place, so the notification can still be snoozed afterwards.
    // Snooze drops it, closes the notification, and adds a copy due in 5 minutes, but only when
    // the repeat allows a 5-minute snooze.
    if (action == QLatin1String(kNotifyActionShow)) {
        if (n.reminder.page && showPage) showPage(n.reminder.page);
    } else if (action == QLatin1String(kNotifyActionSnooze) && Snooze5Allowed(n.reminder.repeat)) {
        notified_.erase(it);
        notifier_->Close(key);
        TakeSnoozed(SnoozedCopy(n.reminder, CurrentClock().Now(), 5, n.old));
    }
#else
    (void)key;
    (void)action;
#endif
}

void CZTReminderCenter::ShowWindow(const CZTReminder& r, bool old) {
    const QString path = QString::fromStdString(Cp1252ToUtf8(ReminderPagePath(doc_, r.page)));
    // The window has no parent; windows_ tracks it and the destructor deletes it if it is still
    // open.
    auto* w = new CZTNotificationWindow(r, old, path, nullptr);
    connect(w, &CZTNotificationWindow::snoozed, this, &CZTReminderCenter::TakeSnoozed);
    connect(w, &CZTNotificationWindow::showPageRequested, this, [this](int page) {
        if (showPage) showPage(page);
    });
    connect(w, &CZTNotificationWindow::mailRequested, this, [this](const CZTReminder& m) {
        // The mail goes into the dialog's working list when the dialog is open. Arm runs
        // afterwards because SendReminderMail receives the list.
        SendMail(dialog_ ? dialog_->Working() : list_, m, CutToMinute(CurrentClock().Now()));
        Arm();
    });
    windows_.emplace_back(w);
    w->show();
    w->raise();
}

void CZTReminderCenter::TakeSnoozed(const CZTReminder& copy) {
    // While the dialog is open the copy goes into its working list and the table is refilled, so
    // that accepting the dialog keeps it.
    if (dialog_) {
        dialog_->Working().Add(copy);
        dialog_->Refill();
    } else {
        list_.Add(copy);
    }
    Arm();
}

std::vector<CZTNotificationWindow*> CZTReminderCenter::Windows() const {
    std::vector<CZTNotificationWindow*> out;
    // Windows that were closed (and deleted themselves) are skipped.
    for (const auto& w : windows_)
        if (w) out.push_back(w.data());
    return out;
}

void CZTReminderCenter::PlaySound() {
    ++soundsPlayed;
    const QString command = settings_.prefs.alarmSndCmd.trimmed();
    // A sound file of its own, or the last word of a command line when that
    // names a sound file, plays here; another command line starts as a
    // program; nothing set rings the bell.
    QString file = command;
    // For example, with "play /s/ring.wav" the whole text is not a file, so the last word
    // "/s/ring.wav" is tried. If that file exists and ends in .wav, QSoundEffect plays it;
    // otherwise "play" starts with the remaining words. An empty setting, or a failed start, rings
    // the bell.
    if (!QFileInfo(file).isFile()) {
        const QStringList words = QProcess::splitCommand(command);
        file = words.isEmpty() ? QString() : words.last();
    }
    if (!file.isEmpty() && QFileInfo(file).isFile() && file.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
#ifdef ZT_HAVE_MULTIMEDIA
        auto* effect = qobject_cast<QSoundEffect*>(sound_);
        // One QSoundEffect is made on first use and reused for later sounds.
        if (!effect) {
            effect = new QSoundEffect(this);
            sound_ = effect;
        }
        effect->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
        effect->play();
        return;
#endif
    }
    // A command that is itself an existing file (for example a non-.wav sound) is not started as a
    // program and ends at the bell.
    if (!command.isEmpty() && !QFileInfo(command).isFile()) {
        QStringList words = QProcess::splitCommand(command);
        if (!words.isEmpty()) {
            const QString program = words.takeFirst();
            if (QProcess::startDetached(program, words)) return;
        }
    }
    QApplication::beep();
}

void CZTReminderCenter::EditReminders() {
    // The current page is preselected in the dialog. dialog_ is set while it runs so that firing
    // and snoozing during exec() go into its working copy.
    CZTReminderDialog dialog(doc_, list_, currentPage ? currentPage() : 0, MailAvailable(), prompter_(), owner_);
    dialog.knownAddresses = settings_.MailAddresses();
    dialog.addressesChosen = [this](const QStringList& chosen) { RememberAddresses(chosen); };
    dialog_ = &dialog;
    if (onDialog) onDialog(dialog);
    const bool ok = dialog.exec() == QDialog::Accepted;
    dialog_ = nullptr;
    // The list is stored only when the dialog was accepted with changes. Arm runs in every case to
    // match the timers to list_ again.
    if (ok && !dialog.Working().SameAs(list_)) {
        list_ = dialog.Working();
        StoreReminders();
    }
    Arm();
}

} // namespace zt::ui
