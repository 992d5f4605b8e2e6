// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFile>
#include <QSettings>

#include "ui/app/commandline.h"
#include "ui/app/docdialogs.h"
#include "ui/app/registration.h"
#include "ui/host/settings.h"

using zt::ui::CZTCommandLine;

// Each case is parsed on its own: options are accepted after "/", "-" or "--" in any case, so
// "-EMPTY" gives Empty. An argument such as "/home/u/Notizen.ztd" is still taken as the file
// rather than an option. "/Quit" after a file sets quit without changing the mode.
TEST(CommandLine, OptionsWithSlashOrDashWithoutCase) {
    struct Case {
        QStringList args;
        int mode;
        QString file;
        bool quit;
    };
    const Case cases[] = {
        {{"/startmin"}, CZTCommandLine::Minimized, {}, false},
        {{"-EMPTY"}, CZTCommandLine::Empty, {}, false},
        {{"--register"}, CZTCommandLine::Register, {}, false},
        {{"notes.ztd", "/Quit"}, CZTCommandLine::Normal, "notes.ztd", true},
        {{"/home/u/Notizen.ztd"}, CZTCommandLine::Normal, "/home/u/Notizen.ztd", false},
    };
    for (const Case& c : cases) {
        CZTCommandLine cl = CZTCommandLine::Parse(c.args);
        // The joined arguments name the failing case in the message.
        EXPECT_EQ(cl.startMode, c.mode) << c.args.join(' ').toStdString();
        EXPECT_EQ(cl.file, c.file);
        EXPECT_EQ(cl.quit, c.quit);
        EXPECT_TRUE(cl.errors.isEmpty());
    }
}

TEST(CommandLine, RevisionHandOverValues) {
    // Each option takes the next argument as its value. A revision hand-over starts Empty and
    // leaves no file.
    CZTCommandLine cl =
        CZTCommandLine::Parse({"/revision", "2024-06-01 12:00:00", "/title", "Notes", "/size", "81"});
    EXPECT_TRUE(cl.HasRevision());
    EXPECT_EQ(cl.startMode, CZTCommandLine::Empty);
    EXPECT_EQ(cl.revisionLabel, "2024-06-01 12:00:00");
    EXPECT_EQ(cl.revisionTitle, "Notes");
    EXPECT_EQ(cl.revisionSize, 81);
    EXPECT_TRUE(cl.file.isEmpty());
}

// An unknown option, a size that is not a number and an option missing its value each add to
// errors. "--help" and "/?" only set help.
TEST(CommandLine, ErrorsAreReported) {
    EXPECT_FALSE(CZTCommandLine::Parse({"/bogus"}).errors.isEmpty());
    EXPECT_FALSE(CZTCommandLine::Parse({"/size", "many"}).errors.isEmpty());
    EXPECT_FALSE(CZTCommandLine::Parse({"/title"}).errors.isEmpty());
    EXPECT_TRUE(CZTCommandLine::Parse({"--help"}).help);
    EXPECT_TRUE(CZTCommandLine::Parse({"/?"}).help);
}

TEST(CommandLine, ValuesAfterEqualsAndTheEndOfOptions) {
    // The "--name=value" form carries values that themselves hold "/", "?" or ":".
    CZTCommandLine cl = CZTCommandLine::Parse({"--js=zt:/a.ztd?/Skript", "--title=T", "--size=12", "--version"});
    EXPECT_TRUE(cl.errors.isEmpty());
    EXPECT_EQ(cl.script, "zt:/a.ztd?/Skript");
    EXPECT_EQ(cl.revisionTitle, "T");
    EXPECT_EQ(cl.revisionSize, 12);
    EXPECT_TRUE(cl.version);
    // After "--" a document may start with "-".
    cl = CZTCommandLine::Parse({"-empty", "--", "-notizen.ztd"});
    EXPECT_TRUE(cl.errors.isEmpty());
    EXPECT_EQ(cl.file, "-notizen.ztd");
    EXPECT_EQ(cl.startMode, CZTCommandLine::Empty);
    // A flag does not take a value, and a value needs its option.
    EXPECT_FALSE(CZTCommandLine::Parse({"--empty=1"}).errors.isEmpty());
    EXPECT_FALSE(CZTCommandLine::Parse({"--size=viele"}).errors.isEmpty());
}

// FitText cuts one character-run around the first third and puts "..." in its place, as the
// expected strings trace.
TEST(FitText, ShortensAroundTheFirstThird) {
    QFont font;
    QFontMetrics fm(font);
    const QString shortPath = "/a/b/c/d/e/f/g.ztd"; // 18 characters
    const QString seventeen = shortPath.left(17);
    // At 17 characters the text comes back unchanged even at a width of 1.
    EXPECT_EQ(zt::ui::FitText(seventeen, fm, 1), seventeen); // never shortened
    const QString longPath = "/home/user/Dokumente/Projekte/Notizen.ztd";
    // At this width, just past the full advance, the test expects exactly one shortening. At 10000
    // it expects none.
    const QString once = zt::ui::FitText(longPath, fm, fm.horizontalAdvance(longPath) + 21);
    const int n = int(longPath.size()), d = n / 3;
    // Here n = 41 and d = 13, so the result is left(10) + "..." + right(24), 37 characters, four
    // fewer than the path.
    EXPECT_EQ(once, longPath.left(d - 3) + "..." + longPath.right(n - d - 4));
    EXPECT_EQ(once.size(), longPath.size() - 4);
    EXPECT_EQ(zt::ui::FitText(longPath, fm, 10000), longPath);
}

TEST(Settings, DefaultsAndOddValues) {
    {
        // The block ends the handle from Open before Load reads the same store.
        auto s = zt::ui::CZTSettings::Open();
        s->clear();
        s->setValue("Preferences/RulerUnit", 5);
        s->setValue("Preferences/TalkBarN", 9);
        s->setValue("Preferences/DefaultFont", "");
        s->setValue("Preferences/Host0", "a.example");
        s->setValue("Preferences/Host1", "");
        s->setValue("Preferences/Host2", "c.example");
        s->setValue("Archives/0", "/x/one.ztd");
        s->setValue("Archives/1", "");
        s->setValue("Archives/2", "/x/three.ztd");
    }
    zt::ui::CZTSettings settings;
    settings.Load();
    // Out-of-range values fall back: rulerUnit 5 gives 1 and talkBarN 9 gives 0. An empty font
    // gives "Arial". Lists stop at their first empty entry, so Host2 and Archives/2 are never
    // read. mode and m1 were cleared, so they take their defaults.
    EXPECT_EQ(settings.prefs.rulerUnit, 1);
    EXPECT_EQ(settings.prefs.talkBarN, 0);
    EXPECT_EQ(settings.prefs.defaultFont, "Arial");
    EXPECT_EQ(settings.prefs.hosts, QStringList{"a.example"});
    EXPECT_EQ(settings.archives.paths, QStringList{"/x/one.ztd"});
    EXPECT_EQ(settings.prefs.mode, 2);
    EXPECT_EQ(settings.prefs.m1, 150);
}

// These values round-trip only through the two Save calls. This test reads whatever the store
// already holds and does not clear it.
TEST(Settings, WindowStateRoundTripAndSaveStateZero) {
    zt::ui::CZTSettings settings;
    settings.Load();
    settings.prefs.m1 = 222;
    settings.prefs.tb = 0;
    settings.prefs.mode = 1;
    settings.prefs.file = "/x/not-written.ztd";
    settings.archives.paths = {"/z/b.ztd", "/z/a.ztd"};
    settings.SaveWindowState();
    settings.SaveArchiveList();
    zt::ui::CZTSettings again;
    again.Load();
    EXPECT_EQ(again.prefs.m1, 222);
    EXPECT_EQ(again.prefs.tb, 0);
    EXPECT_NE(again.prefs.file, "/x/not-written.ztd"); // File is written with Mode 2 only
    // The archive paths come back in the order a, b, not in the order they were set.
    EXPECT_EQ(again.archives.paths, (QStringList{"/z/a.ztd", "/z/b.ztd"}));

    // With saveState 0, SaveWindowState writes nothing, so the third load still sees 222.
    again.prefs.saveState = 0;
    again.prefs.m1 = 333;
    again.SaveWindowState();
    zt::ui::CZTSettings third;
    third.Load();
    EXPECT_EQ(third.prefs.m1, 222);
}

TEST(Registration, DesktopFileAndMimeTypeForZtd) {
    const QString data = zt::ui::UserDataDirectory();
    // The data directory must lie under XDG_DATA_HOME, so that registering writes only into the
    // test's own tree.
    ASSERT_TRUE(data.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    ASSERT_TRUE(zt::ui::RegisterDocumentType("/opt/zett rix/bin/zettrix"));
    // The same names as the installed desktop data.
    QFile desktop(data + "/applications/org.zettrix.Zettrix.desktop");
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(desktop.readAll());
    // The program path holds a space, so Exec quotes it.
    EXPECT_TRUE(entry.contains("Exec=\"/opt/zett rix/bin/zettrix\" %f"));
    EXPECT_TRUE(entry.contains("MimeType=application/x-zettrix;"));
    QFile mime(data + "/mime/packages/zettrix.xml");
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    const QByteArray xml = mime.readAll();
    EXPECT_TRUE(xml.contains("type=\"application/x-zettrix\""));
    EXPECT_TRUE(xml.contains("<glob pattern=\"*.ztd\"/>"));
    EXPECT_TRUE(xml.contains("value=\"ZT0\""));
    // The same desktop entry also holds a second Exec line that starts with -empty.
    EXPECT_TRUE(entry.contains("Exec=\"/opt/zett rix/bin/zettrix\" -empty"));
    // Unregistering removes both the desktop entry and the MIME package file.
    ASSERT_TRUE(zt::ui::UnregisterDocumentType());
    EXPECT_FALSE(QFile::exists(data + "/applications/org.zettrix.Zettrix.desktop"));
    EXPECT_FALSE(QFile::exists(data + "/mime/packages/zettrix.xml"));
}
