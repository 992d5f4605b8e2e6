// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/commandline.h"

#include <QFileInfo>

namespace zt::ui {

// A single pass over the arguments: pendingValue points at the text field that waits for the next
// argument, while pendingSize waits for a number for `size`.
CZTCommandLine CZTCommandLine::Parse(const QStringList& args) {
    CZTCommandLine cl;
    QString* pendingValue = nullptr;
    QString pendingName;
    bool pendingSize = false;
    QString sizeText;
    bool optionsEnded = false;
    for (const QString& arg : args) {
        // "--" ends the options only while no value is pending; otherwise it is taken as an
        // option, and the missing value is reported.
        if (!optionsEnded && arg == QLatin1String("--") && !pendingValue && !pendingSize) {
            optionsEnded = true;
            continue;
        }
        // A lone "-" or "/" is too short to be an option, so it counts as a plain argument.
        bool isOption = !optionsEnded && arg.size() > 1 &&
                        (arg.startsWith(QLatin1Char('/')) || arg.startsWith(QLatin1Char('-')));
        // A path such as /home/user/Notes.ztd is a file, not an option: options
        // are single words.
        if (isOption && arg.startsWith(QLatin1Char('/')) &&
            (arg.indexOf(QLatin1Char('/'), 1) >= 0 || QFileInfo::exists(arg)))
            isOption = false;
        if (!isOption) {
            // A plain argument first fills a pending value, as in "-js LINK", before it can become
            // the document.
            if (pendingValue) {
                *pendingValue = arg;
                pendingValue = nullptr;
            } else if (pendingSize) {
                sizeText = arg;
                pendingSize = false;
                bool ok = false;
                qint64 n = arg.toLongLong(&ok);
                // A negative or non-numeric size is reported as "size: X", and revisionSize stays
                // -1.
                if (ok && n >= 0)
                    cl.revisionSize = n;
                else
                    cl.errors << QStringLiteral("size: %1").arg(arg);
            } else if (cl.file.isEmpty()) {
                cl.file = arg;
            } else {
                cl.errors << arg;
            }
            continue;
        }
        // A new option while a value is pending reports "name: ?" for the earlier option; the new
        // option is still handled.
        if (pendingValue || pendingSize) {
            cl.errors << QStringLiteral("%1: ?").arg(pendingName);
            pendingValue = nullptr;
            pendingSize = false;
        }
        // "--help", "-help" and "/help" all give the name "help".
        QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        // "--js=LINK": the value in the same argument.
        QString inlineValue;
        bool hasInlineValue = false;
        // Only an "=" after at least one character splits off a value: "--=x" keeps "=x" as its
        // name and is reported as unknown.
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq > 0) {
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
            hasInlineValue = true;
        }
        // Lower-cased after the split, so an inline value keeps its case.
        name = name.toLower();
        // Remembered for the "name: ?" error if the value never comes.
        pendingName = name;
        if (name == QLatin1String("startmin")) {
            cl.startMode = Minimized;
        } else if (name == QLatin1String("register") || name == QLatin1String("regserver")) {
            cl.startMode = Register;
        } else if (name == QLatin1String("unregister") || name == QLatin1String("unregserver")) {
            cl.unregister = true;
        } else if (name == QLatin1String("empty")) {
            cl.startMode = Empty;
        } else if (name == QLatin1String("revision")) {
            cl.startMode = Empty;
            // An empty but non-null label makes HasRevision true even if no value follows.
            cl.revisionLabel = QLatin1String("");
            pendingValue = &cl.revisionLabel;
        } else if (name == QLatin1String("helpdocument")) {
            cl.startMode = Empty;
            cl.helpDocument = true;
        } else if (name == QLatin1String("title")) {
            pendingValue = &cl.revisionTitle;
        } else if (name == QLatin1String("size")) {
            pendingSize = true;
        } else if (name == QLatin1String("automation") || name == QLatin1String("embedding")) {
            cl.startMode = Empty;
            cl.automation = true;
        } else if (name == QLatin1String("quit")) {
            cl.quit = true;
        } else if (name == QLatin1String("js")) {
            pendingValue = &cl.script;
        } else if (name == QLatin1String("p") || name == QLatin1String("print")) {
            cl.printFile = true;
        } else if (name == QLatin1String("help") || name == QLatin1String("h") || name == QLatin1String("?")) {
            cl.help = true;
        } else if (name == QLatin1String("version")) {
            cl.version = true;
        } else {
            // An unknown option is reported whole, and `continue` skips handling any inline value
            // it has.
            cl.errors << arg;
            continue;
        }
        // Examples: "--size=42" sets revisionSize to 42, "--js=LINK" sets script, and "--quit=1"
        // is an error because quit takes no value.
        if (hasInlineValue) {
            if (pendingValue) {
                *pendingValue = inlineValue;
                pendingValue = nullptr;
            } else if (pendingSize) {
                pendingSize = false;
                bool ok = false;
                const qint64 n = inlineValue.toLongLong(&ok);
                if (ok && n >= 0)
                    cl.revisionSize = n;
                else
                    cl.errors << QStringLiteral("size: %1").arg(inlineValue);
            } else {
                cl.errors << arg; // an option without a value got one
            }
        }
    }
    // A value still pending after the last argument is reported the same way.
    if (pendingValue || pendingSize) cl.errors << QStringLiteral("%1: ?").arg(pendingName);
    return cl;
}

QString CZTCommandLine::Usage() {
    return QStringLiteral(
        "Aufruf: zettrix [Optionen] [Dokument.ztd]\n"
        "\n"
        "Optionen beginnen mit \"-\" oder \"/\":\n"
        "  startmin          versteckt starten, nur das Symbol im System-Tray\n"
        "  empty             mit einem neuen, leeren Dokument starten\n"
        "  register          den Dokumenttyp *.ztd beim Desktop anmelden und enden\n"
        "  unregister        die Anmeldung entfernen und enden\n"
        "  quit              nach dem Start das Fenster schließen\n"
        "  automation        versteckt für ein anderes Programm starten (D-Bus Dienst\n"
        "                    org.zettrix.Zettrix, Objekt /Application)\n"
        "  js LINK           ein Skript nach dem Start ausführen\n"
        "  revision L, title T, size N\n"
        "                    eine alte Version aus einer anderen Zettrix Instanz zeigen\n"
        "                    (die Daten kommen über die Standardeingabe)\n"
        "  helpdocument      das Handbuch öffnen\n"
        "  help              diese Hilfe\n"
        "  version           die Version zeigen\n"
        "\n"
        "Werte stehen nach der Option oder mit \"=\" daran (--js=LINK); \"--\" beendet\n"
        "die Optionen, danach folgt das Dokument, auch wenn es mit \"-\" beginnt.\n"
        "\n"
        "Ein Dokument, das eine andere Zettrix Instanz schon zeigt, wird dort in den\n"
        "Vordergrund geholt; ohne Dokument kommt eine laufende Instanz nach vorn.\n");
}

} // namespace zt::ui
