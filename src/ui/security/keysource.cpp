// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/security/keysource.h"

#include "base/prompter.h"
#include "security/keyobject.h"
#include "security/p11modules.h"
#include "security/pkcs11source.h"
#include "security/pkcs12source.h"
#include "security/securebytes.h"
#include "security/securitymessages.h"
#include "ui/host/settings.h"
#include "ui/security/keysourcedialogs.h"
#include "ui/host/uimessages.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSettings>

namespace zt::ui {

namespace {

// The explicit length keeps embedded NUL bytes from cutting the text short.
QString U(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Every message in this file is a warning. The template overload turns any message enum into text
// through MessageText.
void Tell(zt::Prompter& prompter, const std::string& text) { prompter.Message(text, zt::Prompter::Icon::Warning); }
template <zt::MessageEnum E>
void Tell(zt::Prompter& prompter, E id) { Tell(prompter, zt::MessageText(id)); }

// With "P11P12KeyUsage" on, only certificates whose key may encipher.
bool KeyUsageFilter() {
    // The setting is read on each call. A missing value defaults to 0, which turns the filter off.
    auto s = CZTSettings::Open();
    return s->value(QStringLiteral("Preferences/P11P12KeyUsage"), 0).toInt() != 0;
}

// The list of the certificate choice: RSA certificates (with the key usage
// filter) whose subject can be shown; a subject that cannot is told and left
// out.
template <class Get>
std::vector<CCertificateChoiceDialog::Entry> Offered(size_t count, Get certificate, zt::Prompter& prompter) {
    // Each entry keeps its position in the source, so a choice maps back even when filtered
    // certificates are skipped. For example, with 3 certificates where #1 is not RSA, the entries
    // carry 0 and 2, and picking the second row yields 2.
    std::vector<CCertificateChoiceDialog::Entry> out;
    const bool usage = KeyUsageFilter();
    for (size_t i = 0; i < count; ++i) {
        const zt::CZtCertificateInfo& c = certificate(i);
        if (c.keyAlgorithm != zt::kOidRsaEncryption) continue;
        if (usage && !c.AllowsEncipherment()) continue;
        // Each undecodable subject gives its own warning, so several such certificates produce
        // several messages.
        if (!c.subjectDecodable) {
            Tell(prompter, zt::UiMsg::CertificateNameUndecodable);
            continue;
        }
        out.push_back({U(c.subject), QByteArray(c.der.data(), qsizetype(c.der.size())), i});
    }
    return out;
}

// Keeps the window drawn while a driver call runs (no input is taken).
void KeepDrawn() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20); }

} // namespace

// One timeout is shared by all holders, and it applies to driver calls made after it is set.
int CZTKeySourceHolder::callTimeoutMs = 30000;

CZTKeySourceHolder::CZTKeySourceHolder() = default;
CZTKeySourceHolder::~CZTKeySourceHolder() { Release(); }

// key_ and subject_ are cleared first because the key object points into a source; each source's
// own Release runs before that source is destroyed.
void CZTKeySourceHolder::Release() {
    key_ = nullptr;
    subject_.clear();
    if (p11_) p11_->Release();
    p11_.reset();
    if (p12_) p12_->Release();
    p12_.reset();
}

// Reads File0, File1 and so on, stopping at the first empty or missing value; anything after a gap
// is not loaded.
QStringList CZTKeySourceHolder::LoadKeyFileList() {
    auto s = CZTSettings::Open();
    s->beginGroup(QStringLiteral("P11P12"));
    QStringList files;
    for (int i = 0;; ++i) {
        const QString f = s->value(QStringLiteral("File%1").arg(i)).toString();
        if (f.isEmpty()) break;
        files << f;
    }
    return files;
}

// After the files, an empty terminator is written at index n, so loading stops there. Any higher
// keys are then removed. For example, an old list of 5 and a new list of 2 leaves File0 and File1,
// File2 = "", and removes File3 and File4.
void CZTKeySourceHolder::SaveKeyFileList(const QStringList& files) {
    auto s = CZTSettings::Open();
    s->beginGroup(QStringLiteral("P11P12"));
    int i = 0;
    for (const QString& f : files) s->setValue(QStringLiteral("File%1").arg(i++), f);
    s->setValue(QStringLiteral("File%1").arg(i), QString());
    // Values of a longer list written before go.
    for (++i; s->contains(QStringLiteral("File%1").arg(i)); ++i) s->remove(QStringLiteral("File%1").arg(i));
}

zt::CZtKeyObject* CZTKeySourceHolder::Choose(QWidget* parent, zt::Prompter& prompter, bool privateKey) {
    QApplication::restoreOverrideCursor();
    CKeyFileDialog dialog(LoadKeyFileList(), zt::ListP11KitModules(), prompter, parent);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // The list is saved even on cancel, because the dialog may have dropped missing files or added
    // browsed ones.
    SaveKeyFileList(dialog.KeyFiles());
    // On cancel, any source and key already held are kept.
    if (!ok) return nullptr;
    return ChooseKeyObject(parent, prompter, dialog.IsPkcs11(), dialog.Path(), privateKey);
}

zt::CZtKeyObject* CZTKeySourceHolder::ChooseKeyObject(QWidget* parent, zt::Prompter& prompter, bool pkcs11,
                                                      const QString& path, bool privateKey) {
    // Only one source is held at a time. It is released again on failure so that a partly loaded
    // driver or file does not linger.
    Release();
    zt::CZtKeyObject* key = pkcs11 ? FromPkcs11(parent, prompter, path, privateKey) : FromPkcs12(parent, prompter, path);
    if (!key) Release();
    return key;
}

zt::CZtKeyObject* CZTKeySourceHolder::FromPkcs12(QWidget* parent, zt::Prompter& prompter, const QString& path) {
    using Result = zt::CZtPkcs12Source::Result;
    // The source stays in p12_ after success because the key object returned points into it.
    p12_ = std::make_unique<zt::CZtPkcs12Source>();
    Result r = p12_->LoadFile(QFile::encodeName(path).toStdString());
    if (r != Result::Ok) {
        Tell(prompter, zt::CZtPkcs12Source::Message(r));
        return nullptr;
    }
    CPasswordDialog ask(QFileInfo(path).fileName(), parent);
    if (ask.exec() != QDialog::Accepted) return nullptr;
    // TakePassword also clears the dialog's field; the local copy is wiped right after Open.
    std::string password = ask.TakePassword();
    r = p12_->Open(password);
    zt::WipeString(password);
    if (r != Result::Ok) {
        Tell(prompter, zt::CZtPkcs12Source::Message(r));
        return nullptr;
    }
    auto offered = Offered(p12_->Count(), [this](size_t i) -> const zt::CZtCertificateInfo& {
        return p12_->Certificate(i);
    }, prompter);
    if (offered.empty()) {
        Tell(prompter, zt::SecurityMsg::KeyFileNoCertificate);
        return nullptr;
    }
    CCertificateChoiceDialog choice(std::move(offered), prompter, parent);
    // A cancelled choice is reported like a key file without a usable certificate.
    if (choice.exec() != QDialog::Accepted) {
        Tell(prompter, zt::SecurityMsg::KeyFileNoCertificate);
        return nullptr;
    }
    // Chosen() is the source index carried by the entry, not the combo row.
    key_ = p12_->KeyObject(choice.Chosen());
    subject_ = U(p12_->Certificate(choice.Chosen()).subject);
    return key_;
}

zt::CZtKeyObject* CZTKeySourceHolder::FromPkcs11(QWidget* parent, zt::Prompter& prompter, const QString& path,
                                                 bool privateKey) {
    p11_ = std::make_unique<zt::CZtPkcs11Source>();
    // The timeout and wait hook are set before Load, so loading the driver also keeps the window
    // drawn.
    p11_->SetCallTimeout(std::chrono::milliseconds(callTimeoutMs));
    p11_->SetWaitHook(KeepDrawn);
    const std::string file = QFile::encodeName(path).toStdString();
    prompter.Status(zt::FormatMessage(zt::UiMsg::Pkcs11Waiting, {path.toStdString()}));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool loaded = p11_->Load(file);
    const bool listed = loaded && p11_->ListCertificates();
    QApplication::restoreOverrideCursor();
    // The busy cursor and waiting status are removed before any message, whether loading succeeded
    // or not.
    prompter.Status("");
    if (!loaded || !listed) {
        Tell(prompter, p11_->FailureText());
        return nullptr;
    }
    auto offered = Offered(p11_->Count(), [this](size_t i) -> const zt::CZtCertificateInfo& {
        return p11_->Certificate(i).certificate;
    }, prompter);
    if (offered.empty()) {
        // Certificates present but none offered gives NoTokenChosen; no certificates at all gives
        // KeySourceNoTokens.
        Tell(prompter, p11_->Count() ? zt::SecurityMsg::NoTokenChosen : zt::SecurityMsg::KeySourceNoTokens);
        return nullptr;
    }
    // The token's label helps to tell certificates of several tokens apart.
    for (auto& e : offered) {
        const auto& entry = p11_->Certificate(e.index);
        if (!entry.tokenLabel.empty()) e.text += QStringLiteral(" [%1]").arg(U(entry.tokenLabel));
    }
    CCertificateChoiceDialog choice(std::move(offered), prompter, parent);
    if (choice.exec() != QDialog::Accepted) {
        Tell(prompter, zt::SecurityMsg::NoTokenChosen);
        return nullptr;
    }
    const size_t chosen = choice.Chosen();
    const auto& entry = p11_->Certificate(chosen);
    // The PIN is asked only when decryption is needed and the token requires a login; otherwise
    // the certificate is taken without logging in.
    if (privateKey && entry.loginRequired) {
        QString what = QStringLiteral("PIN des Tokens");
        if (!entry.tokenLabel.empty()) what += QStringLiteral(" '%1'").arg(U(entry.tokenLabel));
        CPasswordDialog ask(what, parent);
        // A cancelled PIN prompt returns nullptr without a message; ChooseKeyObject then releases
        // the source.
        if (ask.exec() != QDialog::Accepted) return nullptr;
        std::string pin = ask.TakePassword();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool ok = p11_->Login(chosen, pin);
        QApplication::restoreOverrideCursor();
        zt::WipeString(pin);
        if (!ok) {
            // A timeout reports the source's own failure text and a locked PIN its own message;
            // any other failure counts as a wrong PIN.
            if (p11_->TimedOut()) Tell(prompter, p11_->FailureText());
            else if (p11_->PinLocked()) Tell(prompter, zt::UiMsg::Pkcs11PinLocked);
            else Tell(prompter, zt::SecurityMsg::KeyFileWrongPassword);
            return nullptr;
        }
    }
    key_ = p11_->KeyObject(chosen);
    subject_ = U(entry.certificate.subject);
    return key_;
}

} // namespace zt::ui
