// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/import/sevenzip.h"

#include "base/names.h"
#include "base/prompter.h"
#include "exchange/converter.h"
#include "exchange/import/importmessages.h"
#include "exchange/import/readers.h"
#include "exchange/import/sourcetree.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The environment passed unchanged to the spawned archiver.
extern char** environ;

namespace zt::import {

namespace {

// The outcome of one run: status is the exit code, or -1 when the program could not be started,
// did not exit normally or was killed; out and err hold what it wrote, and the flags say why
// reading stopped early.
struct RunResult {
    int status = -1;
    std::string out, err;
    bool overLimit = false, cancelled = false;
};

// Runs the program with `input` on its standard input and collects its
// output (at most `limit` bytes of standard output).
RunResult Run(const std::vector<std::string>& args, const std::string& input, uint64_t limit, ReadContext& context) {
    RunResult r;
    int in[2], out[2], err[2];
    // All pipe ends are close-on-exec; the dup2 actions below give the child its own copies as
    // descriptors 0 to 2, which do not carry that flag.
    if (::pipe2(in, O_CLOEXEC) != 0) return r;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return r;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child leads a new process group whose id is its pid, so the kill with -pid below reaches
    // the program and anything it started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is used as the path and is not looked up on PATH, so the command must be a full
    // path, as SevenZipCommand gives.
    const int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(in[1]), ::close(out[0]), ::close(err[0]);
        return r;
    }
    // The password is short: it fits the pipe at once. A program that ended
    // without reading it must not end us with SIGPIPE: the signal is held
    // back for the write and a pending one taken away.
    if (!input.empty()) {
        sigset_t pipe, old;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
        [[maybe_unused]] ssize_t w = ::write(in[1], input.data(), input.size());
        const timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    ::close(in[1]);
    // Each pass reads whichever pipe is ready. End of file on both ends the loop, which can happen
    // only because this process closed its copies of the write ends after the spawn.
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // A 100 ms timeout makes the cancel check run at least that often, even while the program
        // is silent.
        const int n = ::poll(fds, 2, 100);
        if (!context.Step(0)) {
            r.cancelled = true;
            break;
        }
        // n is zero on a timeout and negative on an error such as EINTR; both just poll again.
        if (n <= 0) continue;
        // revents also covers POLLHUP, and a read that then returns zero marks the pipe closed.
        if (outOpen && fds[0].revents) {
            const ssize_t got = ::read(out[0], buf, sizeof buf);
            if (got <= 0) outOpen = false;
            else if (r.out.size() + size_t(got) > limit) {
                r.overLimit = true;
                break;
            } else r.out.append(buf, size_t(got));
        }
        if (errOpen && fds[1].revents) {
            const ssize_t got = ::read(err[0], buf, sizeof buf);
            if (got <= 0) errOpen = false;
            else if (r.err.size() < 65536) r.err.append(buf, size_t(got));
        }
    }
    // Only an aborted run is killed; otherwise waitpid simply waits for the program to exit.
    if (r.overLimit || r.cancelled) ::kill(-pid, SIGKILL);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    // Retried on EINTR so that an interrupted wait does not leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Looks for the archiver's messages about a wrong or missing password in its error output. Callers
// check this before the exit status, so such a failure leads to another attempt rather than to an
// archive error.
bool WrongPassword(const RunResult& r) {
    return r.err.find("Wrong password") != std::string::npos || r.err.find("Can not open encrypted archive") != std::string::npos;
}

struct Listing {
    std::vector<std::string> names;
    bool folder = false;
    uint64_t size = 0;
};

// In the technical listing (-slt), the archive's own properties come before a line of ten dashes
// and each member's "Key = value" lines come after it. Only the lines after it are read, so the
// archive's own Path line is never taken as a member.
Listing ParseListing(const std::string& text) {
    Listing l;
    const size_t start = text.find("\n----------\n");
    if (start == std::string::npos) return l;
    // 12 skips the newline, the ten dashes and the newline of the separator.
    size_t pos = start + 12;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.rfind("Path = ", 0) == 0) l.names.push_back(line.substr(7));
        else if (line == "Folder = +" || (line.rfind("Attributes = D", 0) == 0)) l.folder = true;
        else if (line.rfind("Size = ", 0) == 0) l.size += std::strtoull(line.c_str() + 7, nullptr, 10);
    }
    return l;
}

} // namespace

// Tries 7z, then 7za, then 7zz, and takes the first one FindOnPath finds; an unset PATH is
// searched as an empty one.
std::string SevenZipCommand() {
    const char* path = std::getenv("PATH");
    for (const char* name : {"7z", "7za", "7zz"}) {
        const std::string found = FindOnPath(name, path ? path : "");
        if (!found.empty()) return found;
    }
    return {};
}

Result<ArchiveMember> UnpackNotebook(const std::string& archive, ReadContext& context, uint64_t limit) {
    const std::string command = SevenZipCommand();
    if (command.empty()) return ImportFailure(ImportMsg::ArchiverMissing, {archive});
    // Without a prompter no password can be asked, and this is reported as a cancelled password
    // prompt.
    if (!context.prompter) return ImportFailure(ImportMsg::PasswordCancelled);
    // Each attempt asks afresh, and the attempt number tells the prompter whether this is a repeat
    // after a wrong password.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Prompter::CredentialsQuestion q;
        q.document = FileNamePart(archive);
        q.attempt = attempt;
        q.passwordOnly = true;
        std::string user, password;
        // No further answer after a wrong one: the password was wrong.
        if (!context.prompter->AskCredentials(q, user, password))
            return ImportFailure(attempt > 1 ? ImportMsg::WrongPassword : ImportMsg::PasswordCancelled,
                                 attempt > 1 ? std::vector<std::string>{archive} : std::vector<std::string>{});
        // The password goes in as one line on standard input. The local copy is then overwritten
        // with zeros, while input keeps it for both runs.
        const std::string input = password + "\n";
        std::fill(password.begin(), password.end(), '\0');
        // The listing's output is capped at 1 MiB (1 << 20).
        RunResult list = Run({command, "l", "-slt", "-sccUTF-8", "--", archive}, input, 1 << 20, context);
        if (list.cancelled) return ImportFailure(ImportMsg::Cancelled);
        if (WrongPassword(list)) continue;
        if (list.status != 0)
            return ImportFailure(ImportMsg::ArchiveFailed, {archive, "kein lesbares 7-Zip-Archiv"}, list.err);
        const Listing l = ParseListing(list.out);
        // The archive must hold exactly one member and no directory entry; an archive holding
        // notes.ctd and a folder is refused.
        if (l.names.size() != 1 || l.folder)
            return ImportFailure(ImportMsg::NotebookDamaged, {archive, "das Archiv enthält nicht genau ein Notizbuch"});
        const std::string& name = l.names.front();
        // The member must be a bare file name ending in .ctd or .ctb, case ignored: "book.CTB"
        // passes, "sub/book.ctd" does not.
        if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
            name == "." || name == ".." || (LowerExtension(name) != "ctd" && LowerExtension(name) != "ctb"))
            return ImportFailure(ImportMsg::UnsafeMember, {name});
        // The sizes the listing states are checked against limit before extracting, and the
        // extraction below caps the real output at limit as well.
        if (l.size > limit) return ImportFailure(ImportMsg::SourceTooLarge, {archive});
        // -so writes the member to standard output, so it arrives through the pipe and never
        // touches the disk.
        RunResult x = Run({command, "x", "-so", "-sccUTF-8", "--", archive}, input, limit, context);
        if (x.cancelled) return ImportFailure(ImportMsg::Cancelled);
        if (x.overLimit) return ImportFailure(ImportMsg::SourceTooLarge, {archive});
        // The listing can succeed when only the contents are encrypted, so the extraction is
        // checked for a wrong password too.
        if (WrongPassword(x)) continue;
        if (x.status != 0) return ImportFailure(ImportMsg::ArchiveFailed, {archive, "7z meldet einen Fehler"}, x.err);
        return ArchiveMember{name, std::move(x.out)};
    }
    // Reached only after three wrong passwords.
    return ImportFailure(ImportMsg::WrongPassword, {archive});
}

} // namespace zt::import
