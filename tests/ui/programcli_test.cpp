// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line as a shell sees it: --version and --help answer
// without a display and exit 0, unknown options are errors (exit 1), and
// -unregister answers on standard error instead of waiting on a message box.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The result of one run: the exit code (-1 after a crash or a timeout), standard output and
// standard error.
struct Outcome {
    int code = -1;
    QString out, err;
};

// Runs the built program with the given arguments and points its config, data and runtime folders
// into home, so no run writes to the user's own folders.
Outcome RunZettrix(const QStringList& args, const QString& home) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display: a window could not open.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(v));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZT_ZETTRIX_BIN), args);
    // Standard input is closed at once, so a read from it ends instead of waiting.
    p.closeWriteChannel();
    Outcome o;
    // A run longer than 30 seconds is killed, and the outcome keeps code -1 and empty output.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return o;
    }
    // A crashed run counts as -1 and not as whatever exit code Qt reports.
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    o.err = QString::fromLocal8Bit(p.readAllStandardError());
    return o;
}

} // namespace

TEST(ProgramCommandLine, VersionHelpAndUnknownOptions) {
    QTemporaryDir home;
    struct Case {
        QStringList args;
        int code;
        const char* out; // contained in standard output
        const char* err; // contained in standard error
    };
    // An unknown option before --version does not stop the version answer, while --js alone exits
    // with 1 and "unbekannte Angabe" on standard error; an empty expected text is contained in any
    // output, so it checks nothing.
    const Case cases[] = {
        {{QStringLiteral("--version")}, 0, "zettrix " ZT_VERSION, ""},
        {{QStringLiteral("/version")}, 0, "zettrix " ZT_VERSION, ""},
        {{QStringLiteral("--help")}, 0, "Aufruf: zettrix", ""},
        {{QStringLiteral("-h")}, 0, "helpdocument", ""},
        {{QStringLiteral("--gibtsnicht"), QStringLiteral("--version")}, 0, "zettrix " ZT_VERSION, ""},
        {{QStringLiteral("--js")}, 1, "", "unbekannte Angabe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Outcome o = RunZettrix(c.args, home.path());
        EXPECT_EQ(o.code, c.code) << o.err.toStdString();
        EXPECT_TRUE(o.out.contains(QString::fromUtf8(c.out))) << o.out.toStdString();
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(c.err))) << o.err.toStdString();
    }
}

// -register must write zettrix.xml below the data folder's mime/packages and -unregister remove it
// again, each exiting 0 with no display.
TEST(ProgramCommandLine, RegisterAndUnregisterNeedNoDisplayAndNoClick) {
    QTemporaryDir home;
    Outcome o = RunZettrix({QStringLiteral("-register")}, home.path());
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/data/mime/packages/zettrix.xml")));
    o = RunZettrix({QStringLiteral("-unregister")}, home.path());
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/data/mime/packages/zettrix.xml")));
}
