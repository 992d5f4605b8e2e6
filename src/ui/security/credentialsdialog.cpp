// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/security/credentialsdialog.h"

#include "security/securitymessages.h"
#include "ui/host/uimessages.h"
#include "ui/security/keysource.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zt::ui {

namespace {
// Turns a message id of any message enum into its UTF-8 text as a QString.
template <zt::MessageEnum E>
QString Tr(E id) { return QString::fromUtf8(zt::MessageText(id)); }
} // namespace

CCredentialsDialog::CCredentialsDialog(const QString& document, bool newEncryption, QWidget* parent)
    : QDialog(parent) {
    // The title names the document when one is given, otherwise it uses the generic credentials
    // title.
    setWindowTitle(document.isEmpty()
                       ? QString::fromUtf8(zt::MessageText(zt::UiMsg::CredentialsTitle))
                       : QString::fromUtf8(zt::FormatMessage(zt::SecurityMsg::CredentialsTitleFor, {document.toStdString()})));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    repeat_ = new QLineEdit(this);
    repeat_->setObjectName(QStringLiteral("repeat"));
    repeat_->setEchoMode(QLineEdit::Password);
    // The repeat field is only enabled for new encryption; accept() compares it with the password
    // only while it is enabled.
    repeat_->setEnabled(newEncryption);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Benutzername"), name_);
    form->addRow(QStringLiteral("&Passwort"), password_);
    form->addRow(QStringLiteral("&Wiederholung"), repeat_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // Enabled where certificates are allowed (SetKeySource).
    certificate_ = buttons->addButton(QStringLiteral("&Zertifikat"), QDialogButtonBox::ActionRole);
    certificate_->setObjectName(QStringLiteral("certificate"));
    // The button stays disabled until SetKeySource supplies both a holder and a prompter.
    certificate_->setEnabled(false);
    connect(certificate_, &QPushButton::clicked, this, &CCredentialsDialog::ChooseCertificate);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The layout gives the fields their room; the width also leaves the
    // title readable beside the window manager's buttons.
    const int titleWidth = fontMetrics().horizontalAdvance(windowTitle()) + 160;
    // The title width is capped at 640 pixels but never drops below the layout's own hint. A
    // 300-pixel title gives 460; a 600-pixel title gives 640.
    setMinimumWidth(std::max(minimumSizeHint().width(), std::min(titleWidth, 640)));
    name_->setFocus();
}

void CCredentialsDialog::SetName(const QString& name) {
    name_->setText(name);
    // With a name already filled in, typing starts in the password field.
    if (!name.isEmpty()) password_->setFocus();
}

QString CCredentialsDialog::Name() const { return name_->text(); }
QString CCredentialsDialog::Password() const { return password_->text(); }

void CCredentialsDialog::ClearFields() {
    name_->clear();
    password_->clear();
    repeat_->clear();
}

// If either pointer is null, the certificate button stays disabled and ChooseCertificate does
// nothing.
void CCredentialsDialog::SetKeySource(CZTKeySourceHolder* holder, zt::Prompter* prompter, bool privateKey) {
    holder_ = holder;
    prompter_ = prompter;
    privateKey_ = privateKey;
    certificate_->setEnabled(holder_ && prompter_);
}

void CCredentialsDialog::ChooseCertificate() {
    if (!holder_ || !prompter_) return;
    // When Choose returns false, the dialog stays open with its fields unchanged.
    if (!holder_->Choose(this, *prompter_, privateKey_)) return;
    certificateChosen_ = true;
    // Closes through the base accept, so the name and password checks in accept() are skipped. The
    // flag also lets a later accept() pass.
    QDialog::accept();
}

// A chosen certificate passes unchecked. Otherwise the name and password must both be non-empty,
// and then the repeat field must match the password.
void CCredentialsDialog::accept() {
    if (certificateChosen_) {
        QDialog::accept();
        return;
    }
    const bool complete = !name_->text().isEmpty() && !password_->text().isEmpty();
    if (!complete) {
        QMessageBox::information(this, windowTitle(), Tr(zt::SecurityMsg::CredentialsIncomplete));
        return;
    }
    // On a mismatch the dialog stays open and focus moves to the repeat field for correction.
    if (repeat_->isEnabled() && repeat_->text() != password_->text()) {
        QMessageBox::information(this, windowTitle(), QString::fromUtf8(zt::MessageText(zt::UiMsg::PasswordsDiffer)));
        repeat_->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace zt::ui
