// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the key file dialog, the certificate choice and the certificate
// viewer: ui_key_screenshots OUTDIR (run under Xvfb, see scripts/screenshots.sh).
// The certificate is made for the picture with the openssl command line.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "base/prompter.h"
#include "security/p11modules.h"
#include "ui/security/certificatedialog.h"
#include "ui/security/keysourcedialogs.h"

using namespace zt::ui;

namespace {

// Runs the openssl command line to make a self-signed RSA certificate in DER form inside `dir`,
// then returns the file's bytes; an empty array means openssl failed or the file could not be
// read, and main turns that into exit code 2.
QByteArray MakeCertificate(const QString& dir) {
    const QString der = dir + QStringLiteral("/cert.der");
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"),
             QStringLiteral("-subj"), QStringLiteral("/CN=Erika Mustermann/O=Beispiel GmbH/C=DE"),
             QStringLiteral("-days"), QStringLiteral("730"), QStringLiteral("-outform"), QStringLiteral("DER"),
             QStringLiteral("-out"), der});
    // A start failure, a run longer than 60 seconds or a non-zero exit code all end here, before
    // any read of the DER file.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    QFile f(der);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Shows `d`, saves its picture after it is laid out and closes it.
bool Grab(QDialog& d, const QString& file) {
    bool ok = false;
    // The timer is a child of `d` and fires 500 ms into the event loop that exec starts, so the
    // dialog is shown and laid out before the grab; reject then ends exec. `ok` is captured by
    // reference, and exec does not return before the timer has fired.
    QTimer::singleShot(500, &d, [&] {
        ok = d.grab().save(file);
        d.reject();
    });
    d.exec();
    return ok;
}

} // namespace

// Exit codes: 1 without an output directory, 2 when no certificate could be made, 3 when any
// picture failed to save, and 0 otherwise.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 1;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir tmp;
    const QByteArray der = MakeCertificate(tmp.path());
    if (der.isEmpty()) return 2;
    zt::SilentPrompter prompter;
    bool ok = true;

    // Creates an empty file so that the key file passed to the dialog exists on disk; the unnamed
    // QFile closes again at the end of the statement.
    QFile(tmp.path() + QStringLiteral("/Erika.p12")).open(QIODevice::WriteOnly);
    const std::vector<zt::CZtP11Module> modules = zt::ListP11KitModules();
    CKeyFileDialog files({tmp.path() + QStringLiteral("/Erika.p12")}, modules, prompter);
    ok &= Grab(files, out + QStringLiteral("/key-file-dialog.png"));

    // Both entries carry the same certificate bytes; they differ only in their text and in the
    // third value, 0 and 1.
    CCertificateChoiceDialog choice({{QStringLiteral("Erika Mustermann, Beispiel GmbH"), der, 0},
                                     {QStringLiteral("Erika Mustermann (Signatur)"), der, 1}},
                                    prompter);
    // `&=` keeps each Grab call running after an earlier failure, so all three pictures are tried.
    ok &= Grab(choice, out + QStringLiteral("/certificate-choice.png"));

    CCertificateDialog viewer(der);
    ok &= Grab(viewer, out + QStringLiteral("/certificate-viewer.png"));
    return ok ? 0 : 3;
}
