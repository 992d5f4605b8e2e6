// SPDX-License-Identifier: GPL-3.0-or-later
// The document lock between processes: a second locker waits, gives up after
// its time, and follows the file a save put in the place of the one it waited
// for; within a process the lock is counted.
#include "core/doclock.h"
#include "core/fileidentity.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

using namespace zt;

namespace {

// A child process that takes the lock of `path`, says so on a pipe, waits for
// a byte, runs `beforeRelease` and ends (which lets the lock go).
struct LockingChild {
    pid_t pid = -1;
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};

    LockingChild(const std::string& path, const std::function<void()>& beforeRelease) {
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            CDocumentLock lock;
            const char ok = lock.Acquire(path, 5000) && lock.Held() ? 'L' : 'F';
            (void)!::write(fromChild[1], &ok, 1);
            char go;
            (void)!::read(toChild[0], &go, 1);
            beforeRelease();
            ::_exit(0);
        }
    }
    bool Locked() {
        char c = 0;
        return ::read(fromChild[0], &c, 1) == 1 && c == 'L';
    }
    void Release() {
        const char go = 'g';
        (void)!::write(toChild[1], &go, 1);
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
    ~LockingChild() {
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
            if (fd >= 0) ::close(fd);
    }
};

} // namespace

TEST(DocumentLock, AnotherProcessWaitsForIt) {
    test::TempDir dir;
    const std::string path = dir / "doc.ztd";
    test::WriteFile(path, "content");
    LockingChild child(path, [] {});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.Locked());
    CDocumentLock lock;
    auto refused = lock.Acquire(path, 100);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("wird gerade von einem anderen Programm geändert"), std::string::npos);
    EXPECT_FALSE(lock.Held());
    // Freed by the other: taken within the wait.
    auto waiting = std::async(std::launch::async, [&] { return lock.Acquire(path, 60000).ok(); });
    child.Release();
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(child.Wait(), 0);
}

TEST(DocumentLock, FollowsTheFileASavePutInItsPlace) {
    test::TempDir dir;
    const std::string path = dir / "doc.ztd";
    test::WriteFile(path, "old");
    LockingChild child(path, [&] {
        // The other save: a new file takes the name before the lock goes.
        test::WriteFile(dir / "new", "new");
        std::filesystem::rename(dir / "new", path);
    });
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.Locked());
    const FileIdentity old = FileIdentity::Of(path);
    CDocumentLock lock;
    auto waiting = std::async(std::launch::async, [&] { return lock.Acquire(path, 60000).ok(); });
    child.Release();
    ASSERT_TRUE(waiting.get());
    EXPECT_EQ(child.Wait(), 0);
    const FileIdentity now = FileIdentity::Of(path);
    EXPECT_NE(now.inode, old.inode);
    EXPECT_TRUE(CDocumentLock::HeldByThisProcess(path));
}

TEST(DocumentLock, CountedWithinAProcessAndNotNeededForNewFiles) {
    test::TempDir dir;
    const std::string path = dir / "doc.ztd";
    CDocumentLock none;
    EXPECT_TRUE(none.Acquire(path, 0));
    EXPECT_FALSE(none.Held());
    test::WriteFile(path, "content");
    {
        CDocumentLock a, b;
        ASSERT_TRUE(a.Acquire(path, 0));
        ASSERT_TRUE(b.Acquire(path, 0));
        a.Release();
        EXPECT_TRUE(CDocumentLock::HeldByThisProcess(path));
    }
    EXPECT_FALSE(CDocumentLock::HeldByThisProcess(path));
}
