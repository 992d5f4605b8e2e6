// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer: reads take regular files only, outputs take the atomic path.
#include "base/fileio.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace zt;
namespace fs = std::filesystem;

namespace {

// Collects the entry names of one directory level and sorts them, so comparisons with the expected
// vectors do not depend on the order in which directory_iterator returns entries.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the peak resident set size of the whole process, which Linux reports in kilobytes.
// Because it is a peak, a later reading rises above an earlier one only if memory use reached a
// new high in between.
long MaxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

// Every case gives a path, a byte limit and the expected outcome. The 10-byte file passes with
// limit 10 and fails with limit 9, so the limit is inclusive. The error text is the German system
// message for each refusal.
TEST(FileRead, OnlyRegularFilesAreReadAndNeverPastTheLimit) {
    test::TempDir dir;
    // Opening a FIFO for reading blocks until a writer appears. This case can only finish if the
    // reader turns the FIFO down without waiting for data.
    ASSERT_EQ(mkfifo((dir / "pipe.ztd").c_str(), 0600), 0);
    // The link has an ordinary file name but leads to an endless character device, so the reader
    // must judge the file it reaches and not the link.
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero.ztd").c_str()), 0);
    test::WriteFile(dir / "small", "0123456789");
    struct Case {
        std::string path;
        uint64_t limit;
        bool ok;
        std::string error;
    } cases[] = {
        {dir / "pipe.ztd", kMaxReadBytes, false, "Keine reguläre Datei (Gerät, FIFO oder Socket)"},
        {dir / "zero.ztd", kMaxReadBytes, false, "Keine reguläre Datei (Gerät, FIFO oder Socket)"},
        {dir.path(), kMaxReadBytes, false, "Ist ein Verzeichnis"},
        {dir / "missing", kMaxReadBytes, false, "Datei oder Verzeichnis nicht gefunden"},
        {dir / "small", 9, false, "Die Datei ist zu groß (mehr als 9 Bytes)"},
        {dir / "small", 10, true, ""},
    };
    // The peak is taken before any case runs. A read that followed the link into /dev/zero without
    // a limit would push the peak far above the margin checked at the end.
    const long rssBefore = MaxRssKb();
    for (const auto& c : cases) {
        // out starts as "old", so the check below shows that a failed read empties it and a
        // successful read replaces it instead of appending.
        std::string out = "old", error;
        EXPECT_EQ(ReadWholeFile(c.path, out, &error, c.limit), c.ok) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(out, c.ok ? "0123456789" : "") << c.path;
    }
    // 64 * 1024 kilobytes is a 64 MiB margin, well above what a 10-byte read needs.
    EXPECT_LT(MaxRssKb() - rssBefore, 64 * 1024); // nothing grew with /dev/zero
}

// Writing through a symbolic link replaces the file the link points to. The link itself stays a
// link, the target keeps its mode, and no temporary file is left next to the target.
TEST(FileWrite, ThroughALinkTheTargetIsReplacedAndTheLinkStays) {
    test::TempDir dir;
    fs::create_directory(dir / "real");
    test::WriteFile(dir / "real/out.txt", "old");
    // 0640 differs from the mode a new file would get under a usual umask, so a kept mode is
    // visible in the check below.
    chmod((dir / "real/out.txt").c_str(), 0640);
    // A relative link target is resolved from the link's own directory, so "real/out.txt" points
    // into dir/real.
    ASSERT_EQ(symlink("real/out.txt", (dir / "link.txt").c_str()), 0);
    ASSERT_TRUE(WriteFileReplacing(dir / "link.txt", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(test::ReadFile(dir / "real/out.txt"), "new");
    struct stat st;
    ASSERT_EQ(stat((dir / "real/out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the target's permissions stay
    // Only out.txt remains in real/, so the temporary file made next to the target has been
    // renamed onto it.
    EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{"out.txt"});
    // A dangling link gets its target created.
    ASSERT_EQ(symlink("real/new.txt", (dir / "dangling").c_str()), 0);
    // The link points at a file that does not exist yet. The write creates that file and leaves
    // the link in place.
    ASSERT_TRUE(WriteFileReplacing(dir / "dangling", "made"));
    EXPECT_EQ(test::ReadFile(dir / "real/new.txt"), "made");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
}

// SetWriteLimitForTests makes writes fail with "no space" once the given number of bytes has been
// written. The limits 0, 1, 4096 and 99999 are all below the 100000 bytes written, so each save
// fails at a different point, from the first byte to one byte short.
TEST(FileWrite, AFailingFileLayerLeavesTheOldFileAndNoTemporaryFile) {
    test::TempDir dir;
    test::WriteFile(dir / "out.bin", "the old content");
    const std::string big(100000, 'x');
    for (int64_t limit : {0, 1, 4096, 99999}) {
        CAtomicFileWriter::SetWriteLimitForTests(limit);
        std::string error;
        EXPECT_FALSE(WriteFileReplacing(dir / "out.bin", big, &error)) << limit;
        // new.bin does not exist beforehand, and a failed save must not create it.
        EXPECT_FALSE(WriteFileReplacing(dir / "new.bin", big, &error)) << limit;
        // The limit is process-wide state. It is set back to -1 (no limit) before the checks, so
        // later writes in this test and in other tests are not cut short.
        CAtomicFileWriter::SetWriteLimitForTests(-1);
        // error holds the message from the last call only, the one for new.bin.
        EXPECT_EQ(error, "Kein Speicherplatz mehr auf dem Gerät");
        EXPECT_EQ(test::ReadFile(dir / "out.bin"), "the old content");
        // Only out.bin may remain: a failed save leaves neither a temporary file nor the new
        // target behind.
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.bin"}) << limit;
    }
}

// Devices are written in place and not replaced, a directory is refused, Direct::Refuse turns down
// any non-regular target, and a missing parent directory is reported.
TEST(FileWrite, DevicesAreWrittenIntoDirectoriesRefused) {
    test::TempDir dir;
    std::string error;
    // /dev/null stays the device; /dev/full reports the full disk.
    EXPECT_TRUE(WriteFileReplacing("/dev/null", "x", &error));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    // Writing "x" to /dev/null must not have put a regular file in place of the device.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // /dev/full may be missing or not writable in some environments, so these checks run only when
    // it can be written.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(WriteFileReplacing("/dev/full", std::string(100000, 'x'), &error));
        EXPECT_EQ(error, "Kein Speicherplatz mehr auf dem Gerät");
        // The failed write must leave /dev/full a character device rather than a renamed temporary
        // file.
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    EXPECT_FALSE(WriteFileReplacing(dir.path(), "x", &error));
    EXPECT_EQ(error, "Ist ein Verzeichnis");
    CAtomicFileWriter w;
    // With Direct::Refuse, Open does not fall back to writing the device directly; it fails at
    // once with the non-regular-file message.
    EXPECT_FALSE(w.Open("/dev/null", CAtomicFileWriter::Direct::Refuse));
    EXPECT_EQ(w.Error(), "Keine reguläre Datei (Gerät, FIFO oder Socket)");
    // Missing intermediate directories are not created; the write fails with the "not found"
    // message.
    EXPECT_FALSE(WriteFileReplacing(dir / "no/such/file", "x", &error));
    EXPECT_EQ(error, "Datei oder Verzeichnis nicht gefunden");
}

// Temporary names have the form "." + document name + "." + six characters. AbC123 and Zz9999
// match. "toolong7" has seven characters and another document's prefix does not match, so neither
// is touched. A file that is still locked counts as in use, and the return value counts only the
// files removed.
TEST(FileWrite, StaleTemporaryFilesGoLockedOnesStay) {
    test::TempDir dir;
    test::WriteFile(dir / "doc.ztd", "doc");
    test::WriteFile(dir / ".doc.ztd.AbC123", "left by a killed save");
    test::WriteFile(dir / ".doc.ztd.Zz9999", "in use");
    test::WriteFile(dir / ".doc.ztd.toolong7", "not ours");
    test::WriteFile(dir / ".other.ztd.AbC123", "another document");
    // The exclusive flock is held through this descriptor's open file description, so a lock
    // attempt on the same file through any other open conflicts with it.
    int held = open((dir / ".doc.ztd.Zz9999").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // Only AbC123 is removed: Zz9999 is locked and the other two do not match the pattern.
    EXPECT_EQ(RemoveStaleTempFiles(dir / "doc.ztd"), 1);
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{".doc.ztd.Zz9999", ".doc.ztd.toolong7", ".other.ztd.AbC123", "doc.ztd"}));
    // While a writer holds its temporary file, nobody takes it away.
    CAtomicFileWriter w;
    // Open creates the writer's own temporary file and holds it locked. Together with the
    // still-held Zz9999, nothing can be removed now, so the count is 0.
    ASSERT_TRUE(w.Open(dir / "doc.ztd"));
    EXPECT_EQ(RemoveStaleTempFiles(dir / "doc.ztd"), 0);
    ASSERT_TRUE(w.Write("new doc"));
    // Commit renames the writer's temporary file onto doc.ztd, so it no longer exists as a
    // temporary file.
    ASSERT_TRUE(w.Commit());
    close(held);
    // close released the lock, so Zz9999 is now stale and is the one file removed.
    EXPECT_EQ(RemoveStaleTempFiles(dir / "doc.ztd"), 1);
    EXPECT_EQ(test::ReadFile(dir / "doc.ztd"), "new doc");
}

// WriteAll turns the failing errno into its German system message.
TEST(FileWrite, WriteAllTellsTheReason) {
    std::string error;
    // /dev/full opens normally, but every write to it fails with ENOSPC.
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(WriteAll(fd, "abc", &error));
    close(fd);
    EXPECT_EQ(error, "Kein Speicherplatz mehr auf dem Gerät");
}

// Each case sets up an optional existing file and an optional SetMode call. ModeFor::NewFiles
// applies the mode only when the target is new, so an existing 0640 is kept. ModeFor::Always
// replaces 0644 with 0600. Without SetMode, an existing mode such as 0604 is carried over instead
// of the umask default.
TEST(FileWrite, ModesOfNewAndReplacedFiles) {
    test::TempDir dir;
    // A fixed umask of 022 makes the plain new-file mode predictable: 0666 & ~022 = 0644.
    const mode_t oldMask = umask(022);
    struct Case {
        const char* name;
        int existing;  // mode of an existing file, -1 for none
        int mode;      // SetMode, -1 for none
        bool always;
        unsigned expected;
    } cases[] = {
        {"plain-new", -1, -1, false, 0644},
        {"key-new", -1, 0600, false, 0600},
        {"key-replaces-keeps", 0640, 0600, false, 0640},
        {"key-replaces-always", 0644, 0600, true, 0600},
        {"plain-replaces", 0604, -1, false, 0604},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        if (c.existing >= 0) {
            test::WriteFile(path, "old");
            // chmod runs after WriteFile because WriteFile creates the file with a mode taken from
            // the umask.
            chmod(path.c_str(), mode_t(c.existing));
        }
        CAtomicFileWriter w;
        if (c.mode >= 0)
            w.SetMode(unsigned(c.mode), c.always ? CAtomicFileWriter::ModeFor::Always : CAtomicFileWriter::ModeFor::NewFiles);
        ASSERT_TRUE(w.Open(path)) << c.name;
        // The temporary file has the final mode from the start: a key is
        // never readable by others, not even for a moment.
        struct stat st;
        // The temporary file is checked right after Open, before any byte is written, so the mode
        // must already be the final one at creation.
        ASSERT_EQ(stat(w.TempPath().c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.expected) << c.name;
        ASSERT_TRUE(w.Write("new"));
        ASSERT_TRUE(w.Commit()) << c.name;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.expected) << c.name;
        EXPECT_EQ(test::ReadFile(path), "new");
    }
    // umask is process-wide, so the old mask is put back for later tests.
    umask(oldMask);
}

// KeepAs gives the written data its own new name instead of replacing the target. It refuses a
// name that already exists (EEXIST), and after a failed write it keeps nothing.
TEST(FileWrite, KeepAsKeepsWhatWasWrittenAndNeverReplaces) {
    test::TempDir dir;
    test::WriteFile(dir / "out.zip", "the old archive");
    {
        // The writer is destroyed at the end of this block. After KeepAs, that destruction leaves
        // both the kept file and the untouched target in place.
        CAtomicFileWriter w;
        ASSERT_TRUE(w.Open(dir / "out.zip"));
        ASSERT_TRUE(w.Write("half of it"));
        ASSERT_TRUE(w.KeepAs(dir / "out (unvollständig).zip")) << w.Error();
    }
    EXPECT_EQ(test::ReadFile(dir / "out.zip"), "the old archive");
    EXPECT_EQ(test::ReadFile(dir / "out (unvollständig).zip"), "half of it");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"out (unvollständig).zip", "out.zip"}));

    // An existing file of the other name stays; nothing is left behind.
    CAtomicFileWriter w;
    ASSERT_TRUE(w.Open(dir / "out.zip"));
    ASSERT_TRUE(w.Write("again"));
    // The existing file is not overwritten. The listing below, taken while w is still alive, shows
    // that the failed KeepAs has already removed w's temporary file.
    EXPECT_FALSE(w.KeepAs(dir / "out (unvollständig).zip"));
    EXPECT_EQ(w.ErrorNumber(), EEXIST);
    EXPECT_EQ(test::ReadFile(dir / "out (unvollständig).zip"), "half of it");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"out (unvollständig).zip", "out.zip"}));

    // A write that failed keeps nothing.
    CAtomicFileWriter::SetWriteLimitForTests(3);
    CAtomicFileWriter f;
    ASSERT_TRUE(f.Open(dir / "new.zip"));
    EXPECT_FALSE(f.Write("more than three"));
    CAtomicFileWriter::SetWriteLimitForTests(-1);
    // After a failed Write, KeepAs refuses instead of keeping a partial file, and the listing
    // shows that the temporary file is gone as well.
    EXPECT_FALSE(f.KeepAs(dir / "new (unvollständig).zip"));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"out (unvollständig).zip", "out.zip"}));
}
