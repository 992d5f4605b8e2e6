// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/registration.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "ui/widgets/icons.h"

namespace zt::ui {

namespace {

const char* const kMimeXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-zettrix\">\n"
    "    <comment>Zettrix document</comment>\n"
    "    <comment xml:lang=\"de\">Zettrix-Dokument</comment>\n"
    "    <icon name=\"org.zettrix.Zettrix\"/>\n"
    "    <glob pattern=\"*.ztd\"/>\n"
    "    <magic priority=\"60\"><match type=\"string\" offset=\"0\" value=\"ZT0\"/></magic>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

// Creates the parent folders, then writes through QSaveFile, which replaces the target only on
// commit. A failed open, a short write or a failed commit leaves any old file in place. When error
// is given, it receives "path: reason".
bool WriteFile(const QString& path, const QByteArray& data, QString* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error) *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

// Quotes an Exec argument of a desktop entry.
QString DesktopQuote(const QString& s) {
    // Backslash is escaped first so that the backslashes added for quote, backtick and dollar are
    // not doubled again. Percent becomes %% so it is not read as a field code like the %f that
    // follows. Example: C:\a$b becomes "C:\\a\$b" with the quotes.
    QString q = s;
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    q.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    q.replace(QLatin1Char('`'), QStringLiteral("\\`"));
    q.replace(QLatin1Char('$'), QStringLiteral("\\$"));
    q.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// QProcess::execute blocks until each tool has ended, and its result is not looked at.
void Refresh(const QString& data) {
    // The caches are a convenience; a missing tool changes nothing.
    QProcess::execute(QStringLiteral("update-mime-database"), {data + QStringLiteral("/mime")});
    QProcess::execute(QStringLiteral("update-desktop-database"), {data + QStringLiteral("/applications")});
}

} // namespace

// XDG_DATA_HOME counts only when it is set, not empty and absolute. A relative value such as
// "share" falls back to the home folder plus /.local/share.
QString UserDataDirectory() {
    QByteArray env = qgetenv("XDG_DATA_HOME");
    if (!env.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(env))) return QFile::decodeName(env);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

bool RegisterDocumentType(const QString& program, QString* error) {
    const QString data = UserDataDirectory();
    // The program path is quoted once and used in both Exec lines: the main one passes the opened
    // file with %f, and the action passes -empty.
    const QString desktop = QStringLiteral(
                                "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Zettrix\n"
                                "GenericName=Notizverwaltung\n"
                                "Comment=Notizen, Texte und Dateien in einem Baum von Seiten\n"
                                "Exec=%1 %f\n"
                                "Icon=org.zettrix.Zettrix\n"
                                "Terminal=false\n"
                                "StartupWMClass=Zettrix\n"
                                "MimeType=application/x-zettrix;\n"
                                "Categories=Office;\n"
                                "Actions=new-document;\n"
                                "\n"
                                "[Desktop Action new-document]\n"
                                "Name=Neues Dokument\n"
                                "Exec=%1 -empty\n")
                                .arg(DesktopQuote(program));
    // The desktop entry is written first, then the MIME package. The first failure returns false
    // with error set, and the later files are not written.
    if (!WriteFile(data + QStringLiteral("/applications/org.zettrix.Zettrix.desktop"), desktop.toUtf8(), error)) return false;
    if (!WriteFile(data + QStringLiteral("/mime/packages/zettrix.xml"), kMimeXml, error)) return false;
    const QString iconPath = data + QStringLiteral("/icons/hicolor/64x64/apps/org.zettrix.Zettrix.png");
    // The icon's folder is made here because QPixmap::save does not create folders. The save's
    // result does not change the return value.
    QDir().mkpath(QFileInfo(iconPath).absolutePath());
    AppIcon().pixmap(64, 64).save(iconPath, "PNG");
    // The caches are refreshed only after every file has been written.
    Refresh(data);
    return true;
}

// Each listed file that exists is removed, and an absent file counts as done. A failed removal
// clears ok but the loop goes on. When several removals fail, error holds only the last one.
bool UnregisterDocumentType(QString* error) {
    const QString data = UserDataDirectory();
    bool ok = true;
    // Also the names earlier versions wrote.
    for (const QString& rel : {QStringLiteral("/applications/org.zettrix.Zettrix.desktop"),
                               QStringLiteral("/applications/zettrix.desktop"),
                               QStringLiteral("/mime/packages/zettrix.xml"),
                               QStringLiteral("/icons/hicolor/64x64/apps/org.zettrix.Zettrix.png"),
                               QStringLiteral("/icons/hicolor/64x64/apps/zettrix.png")}) {
        QFile f(data + rel);
        if (f.exists() && !f.remove()) {
            ok = false;
            if (error) *error = f.fileName() + QStringLiteral(": ") + f.errorString();
        }
    }
    // The caches are refreshed even when some removal failed.
    Refresh(data);
    return ok;
}

} // namespace zt::ui
