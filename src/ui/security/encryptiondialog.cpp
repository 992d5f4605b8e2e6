// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/security/encryptiondialog.h"

#include "base/prompter.h"
#include "core/archive.h"
#include "core/document.h"
#include "security/keyring.h"
#include "security/securebytes.h"
#include "ui/host/commandrouter.h"
#include "ui/host/commands.h"
#include "ui/security/credentialsdialog.h"
#include "ui/host/host.h"
#include "security/securitymessages.h"
#include "ui/host/uimessages.h"

#include <QMainWindow>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zt::ui {

namespace {

// Copies the field's text as UTF-8 into a std::string and zeroes the temporary QByteArray, so the
// returned string is the only copy of those bytes; the caller has to wipe it.
std::string Utf8(const QLineEdit* e) {
    QByteArray b = e->text().toUtf8();
    std::string s(b.constData(), size_t(b.size()));
    b.fill('\0');
    return s;
}

// Converts both fields through CredentialsFromUtf8 and wipes the two intermediate strings right
// away. The key object is attached afterwards; it is nullptr when no certificate was chosen for
// that group, and it still belongs to the holder.
zt::CZtCredentials Credentials(const QLineEdit* name, const QLineEdit* password, zt::CZtKeyObject* key) {
    std::string n = Utf8(name), p = Utf8(password);
    zt::CZtCredentials c = CredentialsFromUtf8(n, p);
    zt::WipeString(n);
    zt::WipeString(p);
    c.keyObject = key;
    return c;
}

// The line edit is owned by `parent`. The object name lets the field be found with findChild, and
// a secret field masks its input.
QLineEdit* Field(QWidget* parent, const char* name, bool secret) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (secret) e->setEchoMode(QLineEdit::Password);
    return e;
}

// Wipes only the name and password. The key object is left alone because it belongs to a
// CZTKeySourceHolder, which releases it.
void Wipe(zt::CZtCredentials& c) {
    zt::WipeString(c.name);
    zt::WipeString(c.password);
}

} // namespace

CEncryptionDialog::CEncryptionDialog(zt::Prompter& prompter, bool certificates, QWidget* parent)
    : QDialog(parent), prompter_(prompter), certificates_(certificates) {
    setWindowTitle(QStringLiteral("Ver- und Entschlüsseln"));
    oldName_ = Field(this, "oldName", false);
    oldPassword_ = Field(this, "oldPassword", true);
    newName_ = Field(this, "newName", false);
    newPassword_ = Field(this, "newPassword", true);
    newRepeat_ = Field(this, "newRepeat", true);
    oldCertificate_ = new QPushButton(QStringLiteral("&Zertifikat"), this);
    oldCertificate_->setObjectName(QStringLiteral("oldCertificate"));
    newCertificate_ = new QPushButton(QStringLiteral("Z&ertifikat"), this);
    newCertificate_->setObjectName(QStringLiteral("newCertificate"));
    oldSubject_ = new QLabel(this);
    oldSubject_->setObjectName(QStringLiteral("oldSubject"));
    newSubject_ = new QLabel(this);
    newSubject_->setObjectName(QStringLiteral("newSubject"));
    removeAll_ = new QCheckBox(QStringLiteral("&Gesamte Verschlüsselung entfernen"), this);
    removeAll_->setObjectName(QStringLiteral("removeAll"));
    change_ = new QRadioButton(QStringLiteral("Name ä&ndern"), this);
    change_->setObjectName(QStringLiteral("change"));
    add_ = new QRadioButton(QStringLiteral("Name &hinzufügen"), this);
    add_->setObjectName(QStringLiteral("add"));
    remove_ = new QRadioButton(QStringLiteral("Name &löschen"), this);
    remove_->setObjectName(QStringLiteral("remove"));
    // Change is preselected, so ChosenAction has an answer before the user clicks. The three radio
    // buttons end up in the same group box, so they exclude each other.
    change_->setChecked(true);

    // The old group holds the credentials the key ring must already accept. The certificate row
    // shows the subject of the chosen certificate next to its button.
    auto* oldGroup = new QGroupBox(QStringLiteral("Bisherige Name / Passwort Kombination"), this);
    auto* oldForm = new QFormLayout(oldGroup);
    oldForm->addRow(QStringLiteral("Name"), oldName_);
    oldForm->addRow(QStringLiteral("Passwort"), oldPassword_);
    auto* oldRow = new QHBoxLayout;
    oldRow->addWidget(oldCertificate_);
    oldRow->addWidget(oldSubject_, 1);
    oldForm->addRow(oldRow);
    oldForm->addRow(removeAll_);

    auto* newGroup = new QGroupBox(QStringLiteral("Neue Name / Passwort Kombination"), this);
    auto* newForm = new QFormLayout(newGroup);
    newForm->addRow(QStringLiteral("Name"), newName_);
    newForm->addRow(QStringLiteral("Passwort"), newPassword_);
    newForm->addRow(QStringLiteral("Wiederholung"), newRepeat_);
    auto* newRow = new QHBoxLayout;
    newRow->addWidget(newCertificate_);
    newRow->addWidget(newSubject_, 1);
    newForm->addRow(newRow);
    auto* radios = new QHBoxLayout;
    radios->addWidget(change_);
    radios->addWidget(add_);
    radios->addWidget(remove_);
    newForm->addRow(radios);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(oldCertificate_, &QPushButton::clicked, this, &CEncryptionDialog::ChooseOldCertificate);
    connect(newCertificate_, &QPushButton::clicked, this, &CEncryptionDialog::ChooseNewCertificate);
    // toggled fires both when Remove is checked and when it is unchecked, so picking Change or Add
    // again re-enables the password fields.
    connect(remove_, &QRadioButton::toggled, this, &CEncryptionDialog::UpdateEnabled);
    // Checking "remove all" also checks Remove, so ChosenAction agrees with RemoveAll. Unchecking
    // it leaves Remove selected.
    connect(removeAll_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) remove_->setChecked(true);
        UpdateEnabled();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(oldGroup);
    layout->addWidget(newGroup);
    layout->addWidget(buttons);
    // Sets the initial enabled state from certificates_ and the default radio button before the
    // dialog is shown.
    UpdateEnabled();
    oldName_->setFocus();
}

// Empties the password fields and releases both key sources when the dialog ends.
CEncryptionDialog::~CEncryptionDialog() { ClearFields(); }

// The old name and password are never disabled. With remove-all checked, only the old group stays
// usable (its certificate button still depends on certificates_). With only Remove checked, the
// new name and certificate stay enabled, but the password and repeat fields are disabled.
void CEncryptionDialog::UpdateEnabled() {
    const bool all = removeAll_->isChecked();
    oldCertificate_->setEnabled(certificates_);
    for (QWidget* w : std::initializer_list<QWidget*>{newName_, change_, add_, remove_}) w->setEnabled(!all);
    newCertificate_->setEnabled(certificates_ && !all);
    newPassword_->setEnabled(!all && !remove_->isChecked());
    newRepeat_->setEnabled(!all && !remove_->isChecked());
}

// Remove takes precedence over Add, and Add over Change. When remove-all is checked, Remove is
// also checked.
CEncryptionDialog::Action CEncryptionDialog::ChosenAction() const {
    return remove_->isChecked() ? Action::Remove : add_->isChecked() ? Action::Add : Action::Change;
}
bool CEncryptionDialog::RemoveAll() const { return removeAll_->isChecked(); }

zt::CZtCredentials CEncryptionDialog::OldCredentials() const {
    return Credentials(oldName_, oldPassword_, oldKeys_.KeyObject());
}
zt::CZtCredentials CEncryptionDialog::NewCredentials() const {
    return Credentials(newName_, newPassword_, newKeys_.KeyObject());
}

// Releasing the holders also drops the key objects that earlier OldCredentials or NewCredentials
// results point to. Callers must therefore finish their key ring calls before calling this.
void CEncryptionDialog::ClearFields() {
    for (QLineEdit* e : {oldName_, oldPassword_, newName_, newPassword_, newRepeat_}) e->clear();
    oldKeys_.Release();
    newKeys_.Release();
    oldSubject_->clear();
    newSubject_->clear();
}

// The present credentials must decrypt; the new ones only receive a block.
void CEncryptionDialog::ChooseOldCertificate() {
    // privateKey is true because the present credentials must decrypt, so a token that needs a
    // login asks for its PIN. The subject label is filled only when a key object came back.
    if (oldKeys_.Choose(this, prompter_, true)) oldSubject_->setText(oldKeys_.Subject());
    else oldSubject_->clear();
}

// privateKey is false: a new certificate only receives a key block, so its public key is enough.
void CEncryptionDialog::ChooseNewCertificate() {
    if (newKeys_.Choose(this, prompter_, false)) newSubject_->setText(newKeys_.Subject());
    else newSubject_->clear();
}

// The checks run in order: old credentials, remove-all, password mismatch, then incomplete new
// input. If the old name or password is empty and there is no old certificate, the dialog warns
// and stays open.
void CEncryptionDialog::accept() {
    if ((oldName_->text().isEmpty() || oldPassword_->text().isEmpty()) && !oldKeys_.KeyObject()) {
        prompter_.Message(zt::MessageText(zt::SecurityMsg::CredentialsIncomplete), zt::Prompter::Icon::Warning);
        return;
    }
    if (removeAll_->isChecked()) {
        // The new input is discarded so that NewCredentials is empty when all encryption is
        // removed.
        for (QLineEdit* e : {newName_, newPassword_, newRepeat_}) e->clear();
        newKeys_.Release();
        QDialog::accept();
        return;
    }
    const bool removing = remove_->isChecked();
    // Complete means a name plus either Remove or a non-empty password equal to its repetition.
    // For example, Remove with name "x" and no password is complete.
    const bool complete = !newName_->text().isEmpty() &&
                          (removing || (!newPassword_->text().isEmpty() && newPassword_->text() == newRepeat_->text()));
    // Partly means anything at all was typed in the new group. When all new fields are empty,
    // neither check below fires and the dialog is accepted.
    const bool partly = !newName_->text().isEmpty() || !newPassword_->text().isEmpty() || !newRepeat_->text().isEmpty();
    // A chosen new certificate takes precedence over typed passwords, so the mismatch is reported
    // only without one. For example, password "a", repeat "b" and no certificate gives
    // PasswordsDiffer.
    if (!removing && !newKeys_.KeyObject() && !newPassword_->text().isEmpty() &&
        newPassword_->text() != newRepeat_->text()) {
        prompter_.Message(zt::MessageText(zt::UiMsg::PasswordsDiffer), zt::Prompter::Icon::Warning);
        return;
    }
    // For example, a name with an empty password under Change or Add is partly filled but not
    // complete, so the dialog warns and stays open.
    if (!complete && partly && !newKeys_.KeyObject()) {
        prompter_.Message(zt::MessageText(zt::SecurityMsg::CredentialsIncomplete), zt::Prompter::Icon::Warning);
        return;
    }
    QDialog::accept();
}

// ---- the command

CZTEncryptionUi::CZTEncryptionUi(Host& host) : host_(host) {
    // Registers the enable and execute callbacks for Part::Security; the bool* argument of the
    // enable callback is ignored.
    host.Commands().Register(Part::Security, {[this](int id, bool*) { return IsEnabled(id); },
                                              [this](int id) { Execute(id); }});
}

bool CZTEncryptionUi::IsEnabled(int id) const {
    // A locked document is not open at all; the command edits what is open.
    return id == ID_ENCRYPTION && host_.IsEditable() &&
           host_.Document().Archive().KeyRing().State() != zt::CZtKeyRing::kLocked;
}

void CZTEncryptionUi::Execute(int id) {
    // Execute re-checks the state because it can be reached without the enable check having run.
    if (!IsEnabled(id)) return;
    // An unencrypted archive gets a new encryption; an encrypted one, which IsEnabled has shown is
    // not locked, is edited.
    if (host_.Document().Archive().IsEncrypted()) EditEncryption();
    else CreateEncryption();
}

void CZTEncryptionUi::CreateEncryption() {
    zt::Prompter& prompter = host_.CurrentPrompter();
    // Drops a busy cursor that may still be set, so the dialog is not shown under it.
    QApplication::restoreOverrideCursor();
    const QString path = host_.DocumentPath();
    // Only the file name goes into the title; an unsaved document passes an empty string.
    CCredentialsDialog dialog(path.isEmpty() ? QString() : QFileInfo(path).fileName(), true, &host_.Window());
    // The holder lives until the function ends, so the key object in credentials stays valid
    // through ring.CreateEncryption.
    CZTKeySourceHolder keys;
    dialog.SetKeySource(&keys, &prompter, false);
    if (dialog.exec() != QDialog::Accepted) return;
    zt::CZtCredentials credentials;
    // When a certificate was chosen, the typed name and password are not used.
    if (dialog.CertificateChosen()) {
        credentials.keyObject = keys.KeyObject();
    } else {
        // The UTF-8 copies are zeroed after conversion so that only credentials holds the text.
        QByteArray name = dialog.Name().toUtf8(), password = dialog.Password().toUtf8();
        credentials = CredentialsFromUtf8(std::string_view(name.constData(), size_t(name.size())),
                                          std::string_view(password.constData(), size_t(password.size())));
        name.fill('\0');
        password.fill('\0');
    }
    dialog.ClearFields();
    zt::CZtKeyRing& ring = host_.Document().Archive().KeyRing();
    const bool ok = ring.CreateEncryption(credentials);
    // The wipe happens before the result is checked. It leaves keyObject alone, so the certificate
    // test below still works.
    Wipe(credentials);
    if (!ok) {
        // A certificate whose key the document scheme cannot use; a failing
        // random source was told by the ring.
        if (credentials.keyObject)
            prompter.Message(zt::MessageText(zt::SecurityMsg::KeyFileNoCertificate), zt::Prompter::Icon::Warning);
        return;
    }
    // Marking the document modified makes the new encryption part of the next save.
    host_.Document().SetModified();
    prompter.Status(zt::MessageText(zt::UiMsg::EncryptionCreated));
}

void CZTEncryptionUi::EditEncryption() {
    zt::Prompter& prompter = host_.CurrentPrompter();
    zt::CZtKeyRing& ring = host_.Document().Archive().KeyRing();
    QApplication::restoreOverrideCursor();
    // After a failure the dialog opens again, empty.
    for (;;) {
        // A fresh dialog on each pass is what makes the retry open empty; the certificate buttons
        // are enabled.
        CEncryptionDialog dialog(prompter, true, &host_.Window());
        if (dialog.exec() != QDialog::Accepted) return;
        zt::CZtCredentials old = dialog.OldCredentials(), fresh = dialog.NewCredentials();
        bool ok = false, removedAll = false;
        // Removing all encryption uses only the old credentials; the new ones are ignored.
        if (dialog.RemoveAll()) {
            ok = ring.RemoveEncryption(old);
            removedAll = true;
        } else {
            switch (dialog.ChosenAction()) {
            case CEncryptionDialog::Action::Change: ok = ring.ChangeCredentials(old, fresh); break;
            case CEncryptionDialog::Action::Add: ok = ring.AddCredentials(old, fresh); break;
            case CEncryptionDialog::Action::Remove:
                // An empty name without a certificate removes all encryption.
                if (fresh.name.empty() && !fresh.keyObject) {
                    ok = ring.RemoveEncryption(old);
                    removedAll = true;
                } else {
                    ok = ring.RemoveCredentials(old, fresh);
                }
                break;
            }
        }
        // Both sets of credentials are wiped whatever the outcome, and only after every ring call
        // has used them.
        Wipe(old);
        Wipe(fresh);
        // The key objects in old and fresh are released here, so this call must come after the
        // ring calls above.
        dialog.ClearFields();
        if (ok) {
            host_.Document().SetModified();
            prompter.Status(zt::MessageText(removedAll ? zt::UiMsg::EncryptionRemoved : zt::UiMsg::EncryptionChanged));
            return;
        }
        // After the warning, the loop shows the dialog again until the user cancels or a ring call
        // succeeds.
        prompter.Message(zt::MessageText(zt::SecurityMsg::CredentialsRefused), zt::Prompter::Icon::Warning);
    }
}

} // namespace zt::ui
