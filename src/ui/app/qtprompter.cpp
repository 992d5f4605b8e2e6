// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/qtprompter.h"

#include "ui/security/credentialsdialog.h"
#include "ui/security/keysource.h"
#include "security/securitymessages.h"
#include "ui/host/uimessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace zt::ui {

namespace {

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Information, Warning and Question map one to one; Error, and any other value that leaves the
// switch, falls through to the critical icon.
QMessageBox::Icon BoxIcon(Prompter::Icon icon) {
    switch (icon) {
    case Prompter::Icon::Information: return QMessageBox::Information;
    case Prompter::Icon::Warning: return QMessageBox::Warning;
    case Prompter::Icon::Question: return QMessageBox::Question;
    case Prompter::Icon::Error: break;
    }
    return QMessageBox::Critical;
}

// A message box with German button texts whatever translations are loaded.
int Ask(QWidget* parent, QMessageBox::Icon icon, std::string_view text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton def) {
    QMessageBox box(icon, QStringLiteral("Zettrix"), Text(text), buttons, parent);
    box.setDefaultButton(def);
    if (auto* b = box.button(QMessageBox::Yes)) b->setText(QStringLiteral("&Ja"));
    if (auto* b = box.button(QMessageBox::No)) b->setText(QStringLiteral("&Nein"));
    if (auto* b = box.button(QMessageBox::Cancel)) b->setText(QStringLiteral("Abbrechen"));
    if (auto* b = box.button(QMessageBox::Ok)) b->setText(QStringLiteral("OK"));
    // Undoes one level of the application's override cursor before the modal loop, so a busy
    // cursor set by the caller does not sit over the box.
    QApplication::restoreOverrideCursor();
    return box.exec();
}

} // namespace

CZTQtPrompter::CZTQtPrompter(QWidget* parent) : parent_(parent) {}
CZTQtPrompter::~CZTQtPrompter() = default;

// Null unless the last credentials dialog was accepted with a certificate and the key holder still
// exists.
CZtKeyObject* CZTQtPrompter::ChosenKeyObject() { return keyChosen_ && keys_ ? keys_->KeyObject() : nullptr; }

void CZTQtPrompter::ReleaseKeySource() {
    keyChosen_ = false;
    keys_.reset();
}

void CZTQtPrompter::Message(std::string_view text, Icon icon) {
    // A key block that does not open with a name and a password: the
    // password (or the name) is wrong, and the user reads that in German.
    // After a certificate, whose private key did its part, the block itself
    // is damaged and the message stays.
    if (lastWasPassword_ && text == MessageText(SecurityMsg::KeyMacBad)) {
        // Marks the failure as told, so a following AskCredentials retry does not show the same
        // warning a second time.
        failureTold_ = true;
        Ask(parent_, QMessageBox::Warning, MessageText(UiMsg::WrongNameOrPassword), QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    Ask(parent_, BoxIcon(icon), text, QMessageBox::Ok, QMessageBox::Ok);
}

bool CZTQtPrompter::AskYesNo(std::string_view text) {
    return Ask(parent_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

bool CZTQtPrompter::AskOkCancel(std::string_view text) {
    return Ask(parent_, QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
           QMessageBox::Ok;
}

Prompter::Answer CZTQtPrompter::AskYesNoCancel(std::string_view text) {
    int r = Ask(parent_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                QMessageBox::Yes);
    if (r == QMessageBox::Yes) return Answer::Yes;
    if (r == QMessageBox::No) return Answer::No;
    return Answer::Cancel;
}

// Each choice becomes a button named "choice<index>"; the button at index `cancel` takes the
// reject role and the Escape key, and the first button is the default. With choices {"A","B","C"}
// and cancel 2, pressing Escape clicks the "C" button and returns 2. Without any matching click,
// `cancel` is returned as given, even when it indexes no button.
int CZTQtPrompter::AskChoice(std::string_view text, const std::vector<std::string>& choices, int cancel) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Zettrix"), Text(text), QMessageBox::NoButton, parent_);
    std::vector<QAbstractButton*> buttons;
    for (size_t i = 0; i < choices.size(); ++i) {
        const bool isCancel = int(i) == cancel;
        QPushButton* b = box.addButton(Text(choices[i]), isCancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        b->setObjectName(QStringLiteral("choice%1").arg(i));
        if (isCancel) box.setEscapeButton(b);
        buttons.push_back(b);
    }
    if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    QApplication::restoreOverrideCursor();
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return int(i);
    return cancel;
}

bool CZTQtPrompter::AskCredentials(const CredentialsQuestion& question, std::string& name, std::string& password) {
    QApplication::restoreOverrideCursor();
    // The certificate of an earlier question is let go.
    ReleaseKeySource();
    CCredentialsDialog dialog(Text(question.document), question.newEncryption, parent_);
    if (question.certificates) {
        keys_ = std::make_unique<CZTKeySourceHolder>();
        // The third argument is true unless a new encryption is being set up.
        dialog.SetKeySource(keys_.get(), this, !question.newEncryption);
    }
    // After a failed attempt the name stays; only the password is asked again.
    // An unknown name fails without a message of its own: it is told here.
    if (question.attempt > 1) {
        // Warns only when the earlier attempt used a name and password and Message has not already
        // reported the failure.
        if (lastWasPassword_ && !failureTold_)
            Ask(parent_, QMessageBox::Warning, MessageText(UiMsg::WrongNameOrPassword), QMessageBox::Ok,
                QMessageBox::Ok);
        dialog.SetName(QString::fromStdString(lastName_));
    }
    // Reset before the dialog, so only a failure reported after this attempt suppresses the next
    // warning.
    failureTold_ = false;
    const bool ok = dialog.exec() == QDialog::Accepted;
    // Choosing a certificate empties the output name and password, so no stale values from the
    // caller reach the key check.
    keyChosen_ = ok && dialog.CertificateChosen();
    if (keyChosen_) {
        name.clear();
        password.clear();
    }
    // Remembered for Message and the next attempt: true only for an accepted name and password.
    lastWasPassword_ = ok && !keyChosen_;
    if (ok && !keyChosen_) {
        name = dialog.Name().toStdString();
        lastName_ = name;
        password = dialog.Password().toStdString();
    }
    // Runs after the values are copied out, on cancel as well as on success.
    dialog.ClearFields();
    return ok;
}

void CZTQtPrompter::Status(std::string_view text) {
    // Without a status sink the text is dropped.
    if (statusSink) statusSink(Text(text));
}

} // namespace zt::ui
