// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/files/openwith.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace zt::ui {

namespace {

// The general escapes of desktop entry string values.
QString UnescapeValue(const QString& v) {
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        // A backslash as the last character has nothing to escape, so the loop copies it
        // unchanged; "a\sb" becomes "a b".
        if (v[i] == u'\\' && i + 1 < v.size()) {
            const QChar c = v[++i];
            if (c == u's') out += u' ';
            else if (c == u'n') out += u'\n';
            else if (c == u't') out += u'\t';
            else if (c == u'r') out += u'\r';
            else out += c; // "\\" and unknown escapes keep the character
        } else {
            out += v[i];
        }
    }
    return out;
}

// User data directory first, then each system one, so FindDesktopFile, which tries them in this
// order, prefers the user's entries; an unset or empty variable takes its default, and empty parts
// of the list are skipped.
QStringList DataDirectories() {
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << home;
    QString rest = qEnvironmentVariable("XDG_DATA_DIRS");
    if (rest.isEmpty()) rest = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : rest.split(u':', Qt::SkipEmptyParts)) dirs << d;
    return dirs;
}

} // namespace

// Two passes: first the unescaped value is split into words at blanks and tabs, with double quotes
// grouping; then each word loses its field codes.
QStringList ExecArguments(const QString& execValue) {
    const QString exec = UnescapeValue(execValue);
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            // Inside quotes a backslash escapes only a quote, backtick, dollar or backslash; any
            // other backslash stays as written.
            if (c == u'\\' && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec[i + 1])) word += exec[++i];
            else if (c == u'"') quoted = false;
            else word += c;
        } else if (c == u'"') {
            // Setting inWord here makes an empty pair of quotes an empty word.
            quoted = inWord = true;
        } else if (c == u' ' || c == u'\t') {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words << word;

    QStringList out;
    for (const QString& w : words) {
        QString kept;
        bool onlyCodes = true, hadCode = false;
        for (qsizetype i = 0; i < w.size(); ++i) {
            // A "%" ending a word has no code after it and is kept as a literal character.
            if (w[i] == u'%' && i + 1 < w.size()) {
                const QChar code = w[++i];
                if (code == u'%') {
                    kept += u'%';
                    onlyCodes = false;
                } else {
                    hadCode = true; // %f %F %u %U %i %c %k %d %D %n %N %v %m: the file goes last
                }
            } else {
                kept += w[i];
                onlyCodes = false;
            }
        }
        // A word made only of field codes is dropped, so "app %U" gives ["app"]; "--file=%f" has
        // other characters and stays as "--file=".
        if (hadCode && onlyCodes) continue;
        out << kept;
    }
    return out;
}

QString JoinCommand(const QStringList& words) {
    QStringList parts;
    for (QString w : words) {
        // An empty word is quoted as well, so it survives as "" and is not lost between blanks;
        // a"b becomes "a"""b".
        if (w.isEmpty() || w.contains(u' ') || w.contains(u'\t') || w.contains(u'"')) {
            w.replace(QStringLiteral("\""), QStringLiteral("\"\"\""));
            w = u'"' + w + u'"';
        }
        parts << w;
    }
    return parts.join(u' ');
}

QString FindDesktopFile(const QString& desktopId) {
    // An id with a slash or a leading dot is refused, so the lookup cannot leave the applications
    // directories.
    if (desktopId.isEmpty() || desktopId.contains(u'/') || desktopId.startsWith(u'.')) return {};
    QStringList candidates{desktopId};
    // "vendor-app.desktop" may live as "vendor/app.desktop".
    QString sub = desktopId;
    // Each dash is replaced on its own, not in combination: "a-b-c.desktop" adds "a/b-c.desktop"
    // and "a-b/c.desktop".
    for (qsizetype at = sub.indexOf(u'-'); at >= 0; at = sub.indexOf(u'-', at + 1)) {
        QString c = sub;
        c[at] = u'/';
        candidates << c;
    }
    // Directories form the outer loop, so any candidate in an earlier directory wins over every
    // candidate in a later one.
    for (const QString& dir : DataDirectories()) {
        for (const QString& c : candidates) {
            const QString path = dir + QStringLiteral("/applications/") + c;
            if (QFileInfo(path).isFile()) return path;
        }
    }
    return {};
}

QString DesktopExec(const QString& desktopFile) {
    QFile f(desktopFile);
    // Files over 1 MiB are refused. The value is returned with its escapes, which ExecArguments
    // undoes.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1 << 20) return {};
    bool inEntry = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(u'=');
        // Only a key equal to "Exec" after trimming matches, so localised keys such as "Exec[de]"
        // are passed over and the first Exec line wins.
        if (eq > 0 && line.left(eq).trimmed() == QStringLiteral("Exec")) return line.mid(eq + 1).trimmed();
    }
    return {};
}

CZTAssociation FindAssociation(const QString& file) {
    CZTAssociation a;
    QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(file);
    a.mimeType = type.name();
    for (const char* exe : {"application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
                            "application/x-shellscript"}) {
        // A shared library whose name ends in ".so" is not run as a program, even though its type
        // matches.
        if (type.inherits(QString::fromLatin1(exe)) &&
            !(type.inherits(QStringLiteral("application/x-sharedlib")) && file.endsWith(QStringLiteral(".so")))) {
            a.executable = true;
            a.command = JoinCommand({file});
            return a;
        }
    }
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty()) return a;
    QProcess query;
    query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), a.mimeType});
    // After 5 seconds the query is killed and the association keeps an empty command, with only
    // the MIME type set.
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return a;
    }
    // Only the first line of the output is used as the desktop file id.
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).trimmed().section(u'\n', 0, 0).trimmed();
    const QString desktop = FindDesktopFile(id);
    if (desktop.isEmpty()) return a;
    a.command = JoinCommand(ExecArguments(DesktopExec(desktop)));
    return a;
}

} // namespace zt::ui
