// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/security/certificatedialog.h"

#include "security/certdetails.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zt::ui {

namespace {

// Passes the byte count explicitly, so the whole string is converted as UTF-8 even when it holds
// zero bytes.
QString U(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Fingerprints in two lines of hex pairs, so the dialog stays narrow.
QString Wrapped(const std::string& hex) {
    QString s = U(hex);
    // Rounds the middle down to a multiple of three characters: a 95-character string gives
    // 95/3=31, 31/2=15, 15*3=45, so the break goes in at position 45.
    const qsizetype half = (s.size() / 3 / 2) * 3;
    // Strings of 60 characters or fewer stay on one line; `half > 0` keeps the insert away from
    // the very start.
    if (s.size() > 60 && half > 0) s.insert(half, QLatin1Char('\n'));
    return s;
}

} // namespace

CCertificateDialog::CCertificateDialog(const QByteArray& der, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Zertifikat"));
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);
    // An empty optional means the bytes could not be read as a certificate; valid_ records that
    // for Valid().
    auto details = zt::ReadCertificateDetails(std::string_view(der.constData(), size_t(der.size())));
    valid_ = details.has_value();
    // Each value label is named after its row label, which is how Field() finds it later.
    // Monospaced rows keep one line and are not word-wrapped.
    auto row = [this](const QString& label, const QString& text, bool mono = false) {
        auto* value = new QLabel(text, this);
        value->setObjectName(label);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(!mono);
        if (mono) value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        form_->addRow(label + QLatin1Char(':'), value);
    };
    if (!details) {
        row(QStringLiteral("Fehler"), QStringLiteral("Die Daten sind kein lesbares X.509-Zertifikat."));
    } else {
        const auto& d = *details;
        row(QStringLiteral("Inhaber"), U(d.subject));
        row(QStringLiteral("Aussteller"), U(d.issuer));
        row(QStringLiteral("Seriennummer"), U(d.serial), true);
        row(QStringLiteral("Gültig ab"), U(d.notBefore));
        row(QStringLiteral("Gültig bis"), U(d.notAfter));
        QString key = U(d.keyAlgorithm);
        // A zero bit count is left out. A value of 2048 gives e.g. "RSA, 2048 Bit", and a curve
        // name is appended in parentheses.
        if (d.keyBits) key += QStringLiteral(", %1 Bit").arg(d.keyBits);
        if (!d.curve.empty()) key += QStringLiteral(" (%1)").arg(U(d.curve));
        row(QStringLiteral("Schlüssel"), key);
        row(QStringLiteral("Signatur"), U(d.signatureAlgorithm));
        QStringList usage;
        for (const auto& u : d.keyUsage) usage << U(u);
        // Without a key-usage extension the row says it is unrestricted; with the extension but no
        // entries it stays empty.
        row(QStringLiteral("Verwendung"),
            d.hasKeyUsage ? usage.join(QStringLiteral(", ")) : QStringLiteral("nicht eingeschränkt"));
        row(QStringLiteral("SHA-1"), Wrapped(d.sha1), true);
        row(QStringLiteral("SHA-256"), Wrapped(d.sha256), true);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Schließen"));
    // The Close button has the reject role, so clicking it closes the dialog through reject().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString CCertificateDialog::Field(const QString& label) const {
    // Looks up the label by object name among the dialog's children. A certificate that could not
    // be read only has "Fehler", so every other label gives an empty string.
    auto* value = findChild<QLabel*>(label);
    return value ? value->text() : QString();
}

} // namespace zt::ui
