// SPDX-License-Identifier: GPL-3.0-or-later
#include "harness.h"

#include "core/compress.h"
#include "security/protocol.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

namespace zt::test {

namespace {

// Forks once. The parent gets the child's pid back, or -1 when fork failed. The child sets its
// stdout and stderr to the given descriptors when they are 0 or more, reads stdin from /dev/null,
// adds the NAME=value entries and then execs argv[0], which is looked up on PATH.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd, int errFd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (outFd >= 0) dup2(outFd, 1);
    if (errFd >= 0) dup2(errFd, 2);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // putenv keeps the pointer it is handed, so each entry is copied with strdup. The copies stay
    // alive until exec replaces the whole process.
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    // A signal mask is inherited across exec. Emptying it lets the started program receive SIGTERM
    // and SIGHUP even when the test process has them blocked.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(args[0], args.data());
    // Reached only when exec failed. _exit skips the atexit handlers and stdio buffers that fork
    // copied, and RunProgram reports 127 as the exit code.
    _exit(127);
}

} // namespace

// Output and errors share one pipe, so `output` gets both, interleaved in the order they were
// written. The pipe is O_CLOEXEC so its read end does not reach the child; dup2 clears that flag
// on the copies at 1 and 2.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = Spawn(argv, env, fds[1], fds[1]);
    // The parent must drop its write end. While any writer stays open, read never sees end of file
    // and the loop below would block forever.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    // When fork failed, the read loop still ends at once, because the only write end is already
    // closed, and -1 is returned here. `output` is filled only after the child was reaped.
    if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
    if (output) *output = out;
    // A child ended by a signal gives -1, the same as a program that could not be waited for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding to port 0 makes the kernel pick an unused loopback port, and getsockname reads the
// number back. The socket is closed before returning, so the caller binds the port itself later.
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(s);
    return port;
}

// ---- PostgreSQL ----

std::string CPgCluster::BinDir() {
    std::error_code ec;
    std::string best;
    // The error_code overload makes a missing /usr/lib/postgresql give an empty result instead of
    // throwing. Among the subdirectories whose bin holds initdb, the path that compares greatest
    // as a plain string wins.
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        std::string bin = e.path().string() + "/bin";
        if (std::filesystem::exists(bin + "/initdb") && bin > best) best = bin;
    }
    return best;
}

// Each step that fails stores a message in error_ and returns with ok_ still false. started_ turns
// true only after pg_ctl start succeeded, so the destructor stops a server only when one was
// started.
CPgCluster::CPgCluster() {
    bin_ = BinDir();
    if (bin_.empty()) {
        error_ = "PostgreSQL is not installed";
        return;
    }
    data_ = dir_ / "data";
    std::vector<std::string> prefix;
    if (getuid() == 0) {
        // initdb refuses to run as root: the cluster belongs to "nobody".
        passwd* pw = getpwnam("nobody");
        if (!pw) {
            error_ = "no user nobody";
            return;
        }
        // The temp dir is handed to nobody so that initdb, running as that user, can create the
        // data directory inside it.
        if (chown(dir_.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            error_ = "chown failed";
            return;
        }
        // setpriv switches to nobody's uid and gid and drops supplementary groups before it runs
        // the rest of the command line.
        prefix = {"setpriv", "--reuid=" + std::to_string(pw->pw_uid), "--regid=" + std::to_string(pw->pw_gid),
                  "--clear-groups", "--"};
        user_ = "nobody";
    } else {
        // When the current uid has no passwd entry, the role name falls back to "postgres".
        passwd* pw = getpwuid(getuid());
        user_ = pw ? pw->pw_name : "postgres";
    }
    // Each tool runs behind the setpriv prefix when the tests run as root, with the C locale and
    // HOME inside the temp dir. When a tool fails, its combined output goes into error_.
    auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> all = prefix;
        all.insert(all.end(), args.begin(), args.end());
        std::string out;
        int rc = RunProgram(all, {"LC_ALL=C", "HOME=" + dir_.path()}, &out);
        if (rc != 0) error_ = args[0] + " failed: " + out;
        return rc == 0;
    };
    // trust authentication lets createdb and the server connect as user_ without a password. -U
    // makes user_ the name of the superuser role.
    if (!run({bin_ + "/initdb", "-D", data_, "-A", "trust", "-E", "UTF8", "--locale=C", "-U", user_})) return;
    port_ = FreePort();
    // The port is chosen before start. The server listens on loopback only, -k puts its Unix
    // socket into the temp dir, fsync is off, and up to 200 connections are allowed.
    std::string opts = "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(port_) + " -k " + dir_.path() +
                       " -c fsync=off -c max_connections=200";
    // -w makes pg_ctl wait until the server accepts connections, so the cluster can be used as
    // soon as the constructor returns.
    if (!run({bin_ + "/pg_ctl", "-D", data_, "-o", opts, "-l", dir_ / "pg.log", "-w", "start"})) return;
    started_ = true;
    ok_ = true;
}

CPgCluster::~CPgCluster() {
    if (!started_) return;
    // -m immediate stops at once without waiting for clients. dir_ is a member, so it is destroyed
    // only after this body has stopped the server.
    std::vector<std::string> args = {bin_ + "/pg_ctl", "-D", data_, "-m", "immediate", "stop"};
    if (getuid() == 0) {
        passwd* pw = getpwnam("nobody");
        args.insert(args.begin(), {"setpriv", "--reuid=" + std::to_string(pw->pw_uid),
                                   "--regid=" + std::to_string(pw->pw_gid), "--clear-groups", "--"});
    }
    RunProgram(args);
}

bool CPgCluster::Restart() {
    if (!started_) return false;
    // The same options as at start, so the server comes back on port_ and the same socket
    // directory and clients keep their address. -m fast ends open connections instead of waiting
    // for them.
    std::string opts = "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(port_) + " -k " + dir_.path() +
                       " -c fsync=off -c max_connections=200";
    std::vector<std::string> args = {bin_ + "/pg_ctl", "-D", data_, "-m", "fast", "-o", opts, "-l", dir_ / "pg.log",
                                     "-w", "restart"};
    if (getuid() == 0) {
        passwd* pw = getpwnam("nobody");
        args.insert(args.begin(), {"setpriv", "--reuid=" + std::to_string(pw->pw_uid),
                                   "--regid=" + std::to_string(pw->pw_gid), "--clear-groups", "--"});
    }
    return RunProgram(args, {"LC_ALL=C", "HOME=" + dir_.path()}) == 0;
}

std::string CPgCluster::NewDatabase() {
    std::string name = "zt" + std::to_string(++next_);
    std::string out;
    int rc = RunProgram({bin_ + "/createdb", "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", user_, name}, {},
                        &out);
    if (rc != 0) return {};
    return "postgresql://" + user_ + "@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

// ---- server process ----

CServerProcess::CServerProcess(std::string db, std::string workDir) : db_(std::move(db)), work_(std::move(workDir)) {}

CServerProcess::~CServerProcess() { Stop(); }

// Runs the binary's adduser command against db_ without serving anything. The password goes in
// through ZT_PASSWORD and not on the command line. True when the command exits 0.
bool CServerProcess::AddUser(const std::string& name, const std::string& password, int level) {
    return RunProgram({ZT_SERVER_BIN, "--db", db_, "adduser", name, "--level", std::to_string(level)},
                      {"ZT_PASSWORD=" + password}) == 0;
}

bool CServerProcess::Start(const std::vector<std::string>& extra) { return StartWith(extra, {}, false); }

bool CServerProcess::StartWith(const std::vector<std::string>& extra, const std::vector<std::string>& env,
                               bool plain) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // stderr goes to server.log and is opened with O_APPEND, so every Start adds to the same log.
    // If open fails, err is -1 and Spawn leaves stderr as it is.
    int err = open((work_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<std::string> argv = {ZT_SERVER_BIN};
    // Port 0 in --listen lets the kernel choose the port. The server reports the chosen port in
    // its first stdout line.
    if (!plain) argv.insert(argv.end(), {"--db", db_, "--listen", "127.0.0.1:0"});
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The caller's entries come after the clock file entry. Because putenv runs in order, a caller
    // entry with the same name replaces it.
    std::vector<std::string> allEnv = {"ZT_SERVER_CLOCK_FILE=" + ClockFile()};
    allEnv.insert(allEnv.end(), env.begin(), env.end());
    // pid_ is kept even when no startup line arrives, so Stop can still end and reap the child.
    pid_ = Spawn(argv, allEnv, fds[1], err);
    close(fds[1]);
    close(err);
    // The line is read one byte at a time, so nothing after the first newline is used up. The loop
    // also ends at EOF when the server exits before it listens.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    auto colon = line.rfind(':');
    if (line.rfind("listening ", 0) != 0 || colon == std::string::npos) return false;
    // atoi gives 0 when no digits follow, and port_ > 0 turns that into false.
    port_ = std::atoi(line.c_str() + colon + 1);
    return port_ > 0;
}

void CServerProcess::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // SIGTERM first, then up to 100 polls 50 ms apart, about five seconds, before SIGKILL. Setting
    // pid_ to -1 turns later calls, and the one in the destructor, into no-ops.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string CServerProcess::LogText() const { return ReadFile(work_ + "/server.log"); }

// Writes the offset as one decimal line, for example 3600 becomes "3600\n", into the file passed
// to the server as ZT_SERVER_CLOCK_FILE.
void CServerProcess::SetClockOffset(long seconds) { WriteFile(ClockFile(), std::to_string(seconds) + "\n"); }

// ---- client ----

CClient::CClient(int port, std::string u, std::string p, bool https)
    : user(std::move(u)), password(std::move(p)), port_(port), https_(https) {
    // The counter is shared by all clients in the process. The first client gets " #1", the next "
    // #2", whatever NewSessionIdent returns.
    static int counter = 0;
    // Distinct sessions within one second need distinct idents.
    ident = srv::NewSessionIdent() + " #" + std::to_string(++counter);
}

HttpAnswer CClient::Post(const std::string& body, bool protocolHeaders) const {
    httplib::Headers headers;
    // When protocolHeaders is false, the body goes out as plain octet-stream without the protocol
    // header.
    if (protocolHeaders) headers.emplace("Zettrix", "XML2");
    std::string type = protocolHeaders ? "text/xml" : "application/octet-stream";
    std::string path = "/" + std::string(srv::kDefaultScriptPath);
    HttpAnswer a;
    auto take = [&](httplib::Result res) {
        // On a transport failure the answer stays at status 0 with empty headers and body.
        if (!res) return;
        a.status = res->status;
        // Headers are flattened into "Name: value\r\n" lines, the text that OpenAnswer takes as
        // its header argument.
        for (const auto& [k, v] : res->headers) a.headers += k + ": " + v + "\r\n";
        a.body = res->body;
    };
    if (https_) {
        httplib::SSLClient cli("127.0.0.1", port_);
        // Certificate checks are turned off, so a self-signed certificate is accepted. Reads time
        // out after 30 seconds.
        cli.enable_server_certificate_verification(false);
        cli.set_read_timeout(30, 0);
        take(cli.Post(path.c_str(), headers, body, type.c_str()));
    } else {
        httplib::Client cli("127.0.0.1", port_);
        cli.set_read_timeout(30, 0);
        take(cli.Post(path.c_str(), headers, body, type.c_str()));
    }
    return a;
}
std::string CClient::RequestText(const srv::RequestBody& body) const {
    srv::Request r;
    r.head.ztident = ident;
    // zttime is the wall clock in seconds at build time. The declaration flag is set for every
    // kind except GetContent.
    r.head.zttime = int64_t(std::time(nullptr));
    r.head.user = user;
    r.head.hauth = std::string(std::string_view(Hauth(user, password)));
    r.body = body;
    r.head.declaration = r.kind() != srv::Kind::GetContent;
    return srv::BuildRequestText(r);
}

srv::OpenedAnswer CClient::Send(const srv::RequestBody& body, std::string* sentEnvelope,
                                const std::string* openWith) const {
    // Builds the text, seals it with ident, user and password, and posts it. The answer is opened
    // with openWith when given, otherwise with password. Failures are left in the returned
    // OpenedAnswer, not returned as a flag.
    std::string env = srv::BuildEnvelope(RequestText(body), ident, user, password);
    if (sentEnvelope) *sentEnvelope = env;
    HttpAnswer a = Post(env);
    srv::OpenedAnswer opened;
    srv::OpenAnswer(a.body, a.headers, user, openWith ? *openWith : password, opened);
    return opened;
}

// Compresses with the program's own function, so the tests send buffers in the format the server
// checks.
std::string Compressed(std::string_view text) { return CompressBuffer(text); }

} // namespace zt::test
