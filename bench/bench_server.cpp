// SPDX-License-Identifier: GPL-3.0-or-later
// Load on zettrix-server over loopback, SQLite storage, with the server's
// default settings: ZT_BENCH_CLIENTS concurrent clients (50; the users are
// shared by up to 50 accounts, every client is a session of its own), each holding its own document open for writing and reading a
// shared one, fetch and save pages of 10 KB for a bounded time and number of
// requests. Reports requests per second, latency percentiles, that every
// acknowledged save reads back intact and that each document had exactly one
// writer; and the server's processor time per page request against the raw
// cost of opening, checking and sealing the same request and its answer in
// this process (the limit the server's work is set against).
// Prints Markdown (bench/run.sh collects it into BENCHMARKS.md).
#include "core/compress.h"
#include "security/protocol.h"
#include "server/answers.h"
#include "server/envelope.h"
#include "server/requests.h"

#include <httplib.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using namespace zt;
using namespace zt::srv;
using Clock = std::chrono::steady_clock;

namespace {

int kClients = 50;
constexpr int kUsers = 50;
constexpr double kSeconds = 8.0;
constexpr int kMaxRequests = 40000;
constexpr size_t kPageBytes = 10 * 1024;

// Forks. Only the child redirects stdout and stderr (for each descriptor that is non-negative),
// adds the environment entries and execs argv[0] as a path, since execv does no PATH search. The
// parent gets the child's pid at once. A child whose exec fails exits with 127.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd, int errFd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (outFd >= 0) dup2(outFd, 1);
    if (errFd >= 0) dup2(errFd, 2);
    // putenv keeps the pointer it is given, so strdup makes a string that lives until the exec.
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Runs a command to completion with both outputs sent to /dev/null. Returns its exit status, 127
// when the exec failed, or -1 when the child ended by a signal.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int devnull = open("/dev/null", O_WRONLY);
    pid_t pid = Spawn(argv, env, devnull, devnull);
    close(devnull);
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Returns user plus system processor seconds of a process, read from /proc/<pid>/stat. Returns 0
// when the file has no ')'.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces or ')', so the split starts after the last
    // ')'. Index 0 is then the state field, which makes indexes 11 and 12 the 14th and 15th fields
    // of the line.
    size_t p = s.rfind(')');
    if (p == std::string::npos) return 0;
    std::vector<std::string> fields;
    size_t i = p + 2;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        fields.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    // The stat fields count clock ticks; dividing by ticks per second gives seconds.
    double ticks = double(sysconf(_SC_CLK_TCK));
    return (std::stod(fields[11]) + std::stod(fields[12])) / ticks; // utime, stime
}

// A throw-away PostgreSQL cluster (ZT_BENCH_PG=1), run as "nobody" when the
// bench runs as root, as initdb wants.
struct PgCluster {
    // Kept after Start so that Restart brings the cluster back on the same data directory, port
    // and socket directory.
    std::string bin, data, log, sock, opts;
    int port = 0;
    // Empty unless the bench runs as root; then a setpriv command that runs each tool as nobody
    // with no supplementary groups.
    std::vector<std::string> prefix;
    // Prepends the prefix and gives a first word without a slash a /usr/bin/ path. With the
    // prefix, "setpriv" becomes /usr/bin/setpriv; without it, the first word is already bin +
    // "/initdb" or similar. True on exit status 0.
    bool Run(std::vector<std::string> args) {
        std::vector<std::string> all = prefix;
        all.insert(all.end(), args.begin(), args.end());
        all[0] = all[0].find('/') == std::string::npos ? "/usr/bin/" + all[0] : all[0];
        return ::Run(all, {"LC_ALL=C"}) == 0;
    }
    // Returns a connection URL, or an empty string on any failure, which main treats as fatal.
    std::string Start(const std::string& dir) {
        std::error_code ec;
        // Takes the bin directory of the last version directory the iteration yields that has
        // initdb. The error code keeps a missing /usr/lib/postgresql from throwing and leaves bin
        // empty.
        for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
            if (std::filesystem::exists(e.path() / "bin/initdb")) bin = (e.path() / "bin").string();
        if (bin.empty()) return {};
        std::string user = "postgres";
        if (getuid() == 0) {
            passwd* pw = getpwnam("nobody");
            // The cluster is created below dir, so dir must belong to the user that runs initdb.
            if (!pw || chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) return {};
            prefix = {"setpriv", "--reuid=" + std::to_string(pw->pw_uid), "--regid=" + std::to_string(pw->pw_gid),
                      "--clear-groups", "--"};
            user = "nobody";
        }
        data = dir + "/pg";
        log = dir + "/pg.log";
        // The port comes from the pid, in 20000..39999; pid 12345 gives 32345.
        port = 20000 + int(getpid() % 20000);
        // -k puts the server's socket in the bench directory; fsync is off.
        opts = "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(port) + " -k " + dir +
               " -c fsync=off -c max_connections=300";
        // With trust authentication the URL needs no password.
        if (!Run({bin + "/initdb", "-D", data, "-A", "trust", "-E", "UTF8", "--locale=C", "-U", user})) return {};
        if (!Run({bin + "/pg_ctl", "-D", data, "-o", opts, "-l", log, "-w", "start"})) return {};
        if (!Run({bin + "/createdb", "-h", "127.0.0.1", "-p", std::to_string(port), "-U", user, "zt"})) return {};
        return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port) + "/zt";
    }
    bool Restart() { return Run({bin + "/pg_ctl", "-D", data, "-m", "fast", "-o", opts, "-l", log, "-w", "restart"}); }
    // Immediate stop; does nothing when Start never found the binaries.
    void Stop() {
        if (!bin.empty()) Run({bin + "/pg_ctl", "-D", data, "-m", "immediate", "stop"});
    }
};

// A page body of about 10 KB of RTF, different for every seed.
std::string PageText(uint32_t seed) {
    std::string s = "{\\rtf1\\ansi ";
    const char* words[] = {"Notiz", "Projekt", "Termin", "Besprechung", "Kapitel", "Anhang", "Liste", "Idee"};
    while (s.size() < kPageBytes - 2) {
        // A linear congruential step makes the text depend only on the seed. Bits 16 and up pick
        // the word, the low digits give the number, and bit 8 chooses a paragraph break.
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % 8];
        s += ' ';
        s += std::to_string(seed % 100000);
        s += (seed & 0x100) ? "\\par " : " ";
    }
    // Cut to one byte short and closed with a brace, so the result is exactly kPageBytes (10,240)
    // bytes.
    s.resize(kPageBytes - 1);
    return s + "}";
}

// One client session that keeps its PSK per CADD (it changes once a second)
// instead of deriving it twice per request.
class CSession {
  public:
    CSession(int port, std::string user, std::string password)
        : http_("127.0.0.1", port), user_(std::move(user)), password_(std::move(password)) {
        // The shared counter appends a number to the ident that differs for each session made in
        // this process.
        static std::atomic<int> n{0};
        ident_ = NewSessionIdent() + " #" + std::to_string(++n);
        // Computed once per session and reused in every request head.
        hauth_ = std::string(std::string_view(Hauth(user_, password_)));
        http_.set_keep_alive(true);
        http_.set_tcp_nodelay(true);
        http_.set_read_timeout(30, 0);
    }

    std::string Text(const RequestBody& body) {
        Request r;
        // The head carries the current second, the user and hauth. The last flag is true for every
        // body that is not the first alternative of the RequestBody variant.
        r.head = {ident_, int64_t(std::time(nullptr)), user_, hauth_, body.index() != 0};
        r.body = body;
        return BuildRequestText(r);
    }

    // Derives the PSK only when the CADD differs from the cached one, so every request within the
    // same second reuses it. The returned reference stays valid until a call with another CADD.
    const SecureBytes& Psk(const std::string& cadd) {
        if (cadd != cadd_) {
            cadd_ = cadd;
            psk_ = ProtocolPskFromShort(cadd, ProtocolPsk("", user_, password_));
        }
        return psk_;
    }

    std::string Seal(const std::string& text) {
        // The CADD comes from the current second, as does the one the answer is checked with.
        std::string cadd = CtimeText(int64_t(std::time(nullptr)), true);
        return BuildEnvelopeWithPsk(text, ident_, user_, Psk(cadd), cadd, true);
    }

    // Sends and opens; false when the transfer or the envelope failed.
    bool Send(const RequestBody& body, xml::Document& out, double* ms = nullptr) {
        std::string env = Seal(Text(body));
        // Building and sealing happen before the clock starts, so ms covers only the HTTP round
        // trip.
        auto t0 = Clock::now();
        auto res = http_.Post(("/" + std::string(kDefaultScriptPath)).c_str(), {{"Zettrix", "XML2"}}, env,
                              "text/xml");
        if (ms) *ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // Fails on no response (connection or timeout error) or any status but 200.
        if (!res || res->status != 200) return false;
        EnvelopeParts parts;
        xml::Document outer = xml::Parse(res->body);
        auto crypto = xml::FindElements(outer.Root(), "CRYPTO", -1);
        // The answer must hold exactly one CRYPTO element; the lambda yields an empty string for a
        // child that is missing or repeated.
        if (crypto.size() != 1) return false;
        auto text = [&](const char* name) {
            auto n = xml::FindElements(*crypto[0], name, -1);
            return n.size() == 1 ? xml::TextOf(*n[0]) : std::string();
        };
        parts.cadd = text("CADD");
        parts.crand = text("CRAND");
        parts.cipher = text("CIPHER");
        parts.mrand = text("MRAND");
        parts.mac = text("MAC");
        // The answer's CADD may be a later second than the request's; Psk then derives and caches
        // the new key.
        const SecureBytes& psk = Psk(parts.cadd);
        // The MAC is checked before anything is decrypted.
        if (!VerifyEnvelope(parts, user_, psk)) return false;
        auto plain = OpenEnvelope(parts, psk);
        if (!plain) return false;
        out = xml::Parse(*plain);
        return true;
    }

    const std::string& user() const { return user_; }

  private:
    httplib::Client http_;
    std::string user_, password_, ident_, hauth_, cadd_;
    SecureBytes psk_;
};

// Returns the errno attribute of the first ERROR_MSG in the first answer element of that kind.
// Returns -1 when the attribute is missing or not a number, and 0 when there is no such error
// element.
int ErrnoIn(const xml::Document& doc, Kind kind) {
    for (const xml::Node* a : xml::FindElements(doc.Root(), AnswerElement(kind), -1))
        for (const xml::Node* e : xml::FindElements(*a, "ERROR_MSG", 0))
            return int(ParseInt(xml::AttributeOf(*e, "errno")).value_or(-1));
    return 0;
}

// page is the server's ident of the one page and stays empty until the first save. header is
// replaced from every acknowledged open or save, and its docTime goes into later requests.
struct DocState {
    std::string name, ident, page;
    DocHeader header;
};

// Builds a one-page save. With temp true and the placeholder ident "P", the page is new and its
// real ident comes back in identn. With temp false and doc.page, the existing page is overwritten.
SaveDocRequest SaveOf(const DocState& d, const std::string& user, const std::string& ident, bool temp,
                      const std::string& body) {
    SaveDocRequest r;
    r.docName = d.header.docName;
    r.docIdent = d.header.docIdent;
    r.docMuser = user;
    r.docCtime = d.header.ctime;
    r.docMtime = int64_t(std::time(nullptr));
    r.docTime = d.header.docTime;
    r.docTitle = d.name;
    SaveNode n;
    n.ident = ident;
    n.identIsTemp = temp;
    n.title = "Seite";
    n.hasContent = true;
    n.time = n.ctime = int64_t(std::time(nullptr));
    n.cuser = n.muser = user;
    // length is the uncompressed size; content holds the compressed bytes.
    n.length = int64_t(body.size());
    n.content = CompressBuffer(body);
    n.filesLoaded = true;
    r.nodes = {n};
    return r;
}

// Index floor(p·n), clamped to n-1: with n=1000, p=0.99 gives element 990, and p=1.0 gives 999,
// the maximum. nth_element partly reorders v, so the caller's vector changes. An empty vector
// gives 0.
double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

} // namespace

int main() {
    // With SIGPIPE ignored, a write to a socket the server closed returns an error instead of
    // ending the bench.
    std::signal(SIGPIPE, SIG_IGN);
    // A non-numeric value gives 0 from atoi and is raised to 1.
    if (const char* n = std::getenv("ZT_BENCH_CLIENTS")) kClients = std::max(1, std::atoi(n));
    // Another build of the server (the one of the last release, for a
    // comparison in the same run).
    std::string serverBin = std::getenv("ZT_BENCH_SERVER_BIN") ? std::getenv("ZT_BENCH_SERVER_BIN") : ZT_SERVER_BIN;
    // With 80 clients there are 50 accounts, and client 57 uses u7 with pw7.
    const int users = std::min(kClients, kUsers);
    auto userOf = [&](int i) { return "u" + std::to_string(i % users); };
    auto passwordOf = [&](int i) { return "pw" + std::to_string(i % users); };
    char tmpl[] = "/tmp/ztbench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string db = dir + "/bench.db";
    // With PostgreSQL, db is replaced by the cluster's URL, and the SQLite path goes unused.
    const bool pg = std::getenv("ZT_BENCH_PG") != nullptr;
    // A restart is only done on PostgreSQL.
    const bool restart = pg && std::getenv("ZT_BENCH_PG_RESTART") != nullptr;
    const int serverCount = std::getenv("ZT_BENCH_SERVERS") ? std::max(1, std::atoi(std::getenv("ZT_BENCH_SERVERS"))) : 1;
    PgCluster cluster;
    if (pg) {
        db = cluster.Start(dir);
        if (db.empty()) {
            std::fprintf(stderr, "PostgreSQL could not be started\n");
            return 1;
        }
    }
    // One account per user, with the password passed in the environment. The exit status is not
    // checked.
    for (int i = 0; i < users; ++i)
        Run({serverBin, "--db", db, "adduser", userOf(i), "--level", "2"}, {"ZT_PASSWORD=" + passwordOf(i)});
    // Receives the servers' stderr. O_CLOEXEC keeps it out of other children; dup2 onto fd 2 in
    // Spawn makes a copy without that flag.
    int devnull = open(std::getenv("ZT_BENCH_SERVER_LOG") ? std::getenv("ZT_BENCH_SERVER_LOG") : "/dev/null",
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Port 0 lets each server pick a free port, which it reports on stdout.
    std::vector<std::string> serverArgs{serverBin, "--db", db, "--listen", "127.0.0.1:0"};
    if (const char* w = std::getenv("ZT_BENCH_SERVER_WORKERS")) serverArgs.insert(serverArgs.end(), {"--workers", w});
    std::vector<pid_t> servers;
    std::vector<int> ports;
    for (int k = 0; k < serverCount; ++k) {
        int fds[2];
        // The parent closes the write end so that read sees end of file if a server exits before
        // writing.
        if (pipe2(fds, O_CLOEXEC) != 0) return 1;
        servers.push_back(Spawn(serverArgs, {}, fds[1], devnull));
        close(fds[1]);
        std::string line;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(fds[0]);
        int port = std::atoi(line.c_str() + line.rfind(':') + 1);
        if (port <= 0) {
            std::fprintf(stderr, "server did not start\n");
            return 1;
        }
        ports.push_back(port);
    }
    // Only the first server is sampled for the processor time of the solo page requests.
    pid_t server = servers[0];
    // Sums the processor seconds of all server processes; the difference of two calls gives the
    // time spent between them.
    auto serversCpu = [&] {
        double sum = 0;
        for (pid_t p : servers) sum += ProcessCpuSeconds(p);
        return sum;
    };

    // Set-up: every client creates its own document with one page; u0 creates
    // the shared one and gives every user WRITE on it.
    std::vector<std::unique_ptr<CSession>> sessions;
    // Client i connects to ports[i % n], spreading the clients round robin over the servers.
    for (int i = 0; i < kClients; ++i)
        sessions.push_back(std::make_unique<CSession>(ports[size_t(i) % ports.size()], userOf(i), passwordOf(i)));
    // Adds a document and returns its ident. Any failure aborts the run, since every later step
    // needs the document.
    auto addDoc = [&](CSession& s, const std::string& name) {
        AdminRequest r;
        r.command = AdminCommand::DocAdd;
        r.docName = name;
        xml::Document d;
        AdminAnswer a;
        if (!s.Send(r, d) || !ReadAdminAnswer(d, r, a).ok()) std::abort();
        return a.docIdent;
    };
    DocState shared{"shared", addDoc(*sessions[0], "shared"), "", {}};
    {
        AdminRequest r;
        r.command = AdminCommand::ChgDocPost;
        r.docName = r.docNameNew = "shared";
        r.docIdent = shared.ident;
        // u0 is listed with the grant right, so the loop gives WRITE only to the other users, from
        // 1 up.
        r.users.push_back({"u0", kGrantGrant});
        for (int i = 1; i < users; ++i) r.users.push_back({userOf(i), kWrite});
        xml::Document d;
        AdminAnswer a;
        if (!sessions[0]->Send(r, d) || !ReadAdminAnswer(d, r, a).ok()) std::abort();
    }
    std::vector<DocState> own(kClients);
    std::vector<std::string> lastSaved(kClients);
    std::string sharedSaved;
    // violations counts both clients that could not open their own document for writing and
    // non-writers whose keep-alive was not refused with kErrLocked.
    std::atomic<int> sharedWriters{0}, violations{0};
    int sharedWriter = -1;
    for (int i = 0; i < kClients; ++i) {
        own[i].name = "doc" + std::to_string(i);
        own[i].ident = addDoc(*sessions[i], own[i].name);
    }
    // Everybody asks for write access to the shared document at once.
    std::vector<std::thread> ts;
    std::vector<GetDocAnswer> sharedOpen(kClients);
    // All threads ask at once. Each writes only its own sharedOpen slot, so no lock is needed, and
    // the join comes before any slot is read.
    for (int i = 0; i < kClients; ++i)
        ts.emplace_back([&, i] {
            GetDocRequest r{true, shared.ident, "shared", 0};
            xml::Document d;
            if (sessions[i]->Send(r, d) && ReadGetDocAnswer(d, r, sharedOpen[i]).ok() && sharedOpen[i].write)
                ++sharedWriters;
        });
    for (auto& t : ts) t.join();
    ts.clear();
    // If several were granted (reported as a count over 1), the last is taken as the writer. With
    // none granted it stays -1, no client saves the shared document, and its read back is skipped.
    for (int i = 0; i < kClients; ++i)
        if (sharedOpen[i].write) sharedWriter = i;
    if (sharedWriter >= 0) {
        shared.header = sharedOpen[sharedWriter].header;
        std::string body = PageText(999);
        // The first save creates the page through the temporary ident "P"; identn.at(0) throws if
        // the answer has no new ident.
        auto r = SaveOf(shared, sessions[sharedWriter]->user(), "P", true, body);
        xml::Document d;
        SaveDocAnswer a;
        if (!sessions[sharedWriter]->Send(r, d) || !ReadSaveDocAnswer(d, r, a).ok()) std::abort();
        shared.header = a.header;
        shared.page = a.identn.at(0).val;
        sharedSaved = body;
    }
    for (int i = 0; i < kClients; ++i) {
        GetDocRequest r{true, own[i].ident, own[i].name, 0};
        xml::Document d;
        GetDocAnswer a;
        // A refused open is counted, but the save is still sent, and its failure aborts.
        if (!sessions[i]->Send(r, d) || !ReadGetDocAnswer(d, r, a).ok() || !a.write) ++violations;
        own[i].header = a.header;
        std::string body = PageText(uint32_t(i));
        auto s = SaveOf(own[i], sessions[i]->user(), "P", true, body);
        SaveDocAnswer sa;
        if (!sessions[i]->Send(s, d) || !ReadSaveDocAnswer(d, s, sa).ok()) std::abort();
        own[i].header = sa.header;
        own[i].page = sa.identn.at(0).val;
        lastSaved[i] = body;
    }

    // The load: page fetches of the own and the shared document, saves of the
    // own (and, for its writer, the shared) document, and now and then a
    // keep-alive on the shared one, which must be refused to all but its writer.
    std::atomic<int> requests{0}, failures{0}, saves{0};
    std::mutex latMutex;
    std::vector<double> latencies;
    latencies.reserve(kMaxRequests + kClients * 4);
    auto begin = Clock::now();
    // Clock and processor baselines are taken after the set-up, so only the load is measured.
    double cpu0 = serversCpu();
    auto deadline = begin + std::chrono::duration<double>(kSeconds);
    auto sinceBegin = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - begin).count(); };
    // A PostgreSQL restart in the middle of the load: requests that overlap it
    // may fail (the database is down), and are counted apart; nothing
    // acknowledged may be lost.
    std::atomic<double> restartFrom{1e18}, restartTo{1e18};
    std::atomic<int> restartFailures{0};
    std::thread restarter;
    if (restart)
        restarter = std::thread([&] {
            // Sleeps half the run, then records the restart's start and end in ms since begin.
            std::this_thread::sleep_until(begin + std::chrono::duration<double>(kSeconds / 2));
            restartFrom = sinceBegin();
            if (!cluster.Restart()) std::fprintf(stderr, "restart failed\n");
            restartTo = sinceBegin();
        });
    // Holds the body of a save whose answer failed; it is cleared again on the next acknowledged
    // save.
    std::vector<std::string> attempted(kClients);
    std::string sharedAttempted;
    for (int i = 0; i < kClients; ++i)
        ts.emplace_back([&, i] {
            CSession& s = *sessions[i];
            std::vector<double> mine;
            uint32_t step = 0;
            // fetch_add reserves a slot before the check. The loop ends at the deadline or once
            // 40,000 slots are taken, whichever comes first.
            while (Clock::now() < deadline && requests.fetch_add(1) < kMaxRequests) {
                xml::Document d;
                double ms = 0;
                ++step;
                bool ok = true;
                double startedAt = sinceBegin();
                // Odd steps fetch a page: 1 mod 4 the own document, 3 mod 4 the shared one. Even
                // steps save, except 2 mod 16, where non-writers send a keep-alive. Steps 1 to 8
                // of a non-writer are own fetch, keep-alive, shared fetch, save, own fetch, save,
                // shared fetch, save.
                if (step % 4 == 1 || step % 4 == 3) {
                    bool sh = step % 4 == 3;
                    DocState& doc = sh ? shared : own[i];
                    GetPageRequest r{doc.name, doc.header.docTime, doc.ident, doc.page, 0};
                    GetPageAnswer a;
                    ok = s.Send(r, d, &ms) && ReadGetPageAnswer(d, r, a).ok() && a.page.hasContent;
                } else if (step % 16 == 2 && i != sharedWriter) {
                    AliveRequest r{true, "shared", shared.ident, shared.header.docTime};
                    // A keep-alive counts as ok when the transfer succeeds; an errno other than
                    // kErrLocked counts as a violation instead.
                    ok = s.Send(r, d, &ms);
                    if (ok && ErrnoIn(d, Kind::Alive) != kErrLocked) ++violations;
                } else {
                    // The writer saves the shared document on steps 8, 16, 24 and so on, and its
                    // own on the other even steps.
                    bool sh = i == sharedWriter && step % 8 == 0;
                    DocState& doc = sh ? shared : own[i];
                    // The seed i·100000 + step gives each save a different body, so the read back
                    // can tell saves apart.
                    std::string body = PageText(uint32_t(i * 100000 + step));
                    auto r = SaveOf(doc, s.user(), doc.page, false, body);
                    SaveDocAnswer a;
                    ok = s.Send(r, d, &ms) && ReadSaveDocAnswer(d, r, a).ok();
                    if (ok) {
                        // The acknowledged header is stored before the next request, which sends
                        // its docTime.
                        doc.header = a.header;
                        (sh ? sharedSaved : lastSaved[i]) = body;
                        (sh ? sharedAttempted : attempted[i]).clear();
                        ++saves;
                    } else {
                        // Its answer may be what was lost, not the save.
                        (sh ? sharedAttempted : attempted[i]) = body;
                    }
                }
                // A failure counts against the restart when it began at most 1 s after the restart
                // ended and finished after the restart began. With the restart at 4000–4600 ms, a
                // failed request begun at 5500 ms that took 30 ms counts; one begun at 5700 ms is
                // an ordinary failure.
                if (!ok && startedAt <= restartTo.load() + 1000 && startedAt + ms >= restartFrom.load())
                    ++restartFailures;
                else if (!ok)
                    ++failures;
                // Every attempt, failed or not, gets a latency, so done counts attempts.
                mine.push_back(ms);
            }
            // Each thread merges its latencies once, under the lock, after its loop.
            std::lock_guard<std::mutex> g(latMutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    for (auto& t : ts) t.join();
    ts.clear();
    if (restarter.joinable()) restarter.join();
    double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    size_t overSecond = size_t(std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms > 1000; }));
    double loadCpu = serversCpu() - cpu0;
    size_t done = latencies.size();

    // Every acknowledged save reads back intact.
    int intact = 0, checked = 0;
    // Reads each document's page once. It counts as intact when the decompressed content equals
    // the last acknowledged body, or a later save's body whose answer was lost.
    auto readBack = [&](CSession& s, const DocState& doc, const std::string& expected, const std::string& maybe) {
        GetPageRequest r{doc.name, doc.header.docTime, doc.ident, doc.page, 0};
        xml::Document d;
        GetPageAnswer a;
        std::string body;
        ++checked;
        if (s.Send(r, d) && ReadGetPageAnswer(d, r, a).ok() && DecompressBuffer(a.page.content, body) &&
            (body == expected || (!maybe.empty() && body == maybe)))
            ++intact;
    };
    for (int i = 0; i < kClients; ++i) readBack(*sessions[i], own[i], lastSaved[i], attempted[i]);
    // Session 0 reads the shared page back as u0, who holds the grant right.
    if (sharedWriter >= 0) readBack(*sessions[0], shared, sharedSaved, sharedAttempted);

    // Server processor time per page request: one client fetches pages alone.
    constexpr int kPageRequests = 1500;
    // One client fetches 1,500 pages in sequence after the load has ended; the answers are not
    // checked.
    CSession& probe = *sessions[1];
    GetPageRequest pr{own[1].name, own[1].header.docTime, own[1].ident, own[1].page, 0};
    double c0 = ProcessCpuSeconds(server);
    for (int k = 0; k < kPageRequests; ++k) {
        xml::Document d;
        probe.Send(pr, d);
    }
    // The first server's processor time over the probe, divided by the request count.
    double serverPerPage = (ProcessCpuSeconds(server) - c0) / kPageRequests;

    // The raw cost of the same request in this process: open and check the
    // request envelope (PSK for its CADD, MAC, decryption), read the text
    // strictly, build and seal the answer carrying the 10 KB page.
    std::string shortPsk(std::string_view(ProtocolPsk("", "u1", "pw1")));
    // Built once, so every iteration opens the same bytes with the same CADD.
    std::string requestEnv = probe.Seal(probe.Text(pr));
    GetPageAnswer answer;
    answer.docName = own[1].name;
    answer.page.hasContent = true;
    // The answer carries client 1's last acknowledged page, compressed.
    answer.page.content = CompressBuffer(lastSaved[1]);
    auto r0 = Clock::now();
    for (int k = 0; k < kPageRequests; ++k) {
        EnvelopeParts parts;
        std::string err;
        ReadRequestEnvelope(requestEnv, parts, err);
        SecureBytes psk = ProtocolPskFromShort(parts.cadd, shortPsk);
        // Any failure to verify or read the request aborts, so the timing only covers a complete
        // open, check, build and seal.
        if (!VerifyEnvelope(parts, parts.user, psk)) std::abort();
        auto plain = OpenEnvelope(parts, psk);
        Request req;
        if (!ReadRequestText(*plain, req, err)) std::abort();
        std::string text = BuildAnswerText({parts.ztident, 1}, answer);
        std::string sealed = BuildEnvelopeWithPsk(text, parts.ztident, parts.user, psk, parts.cadd, true);
        if (sealed.empty()) std::abort();
    }
    double rawPerPage = std::chrono::duration<double>(Clock::now() - r0).count() / kPageRequests;

    // Each server gets SIGTERM and is waited for before the database stops and the directory is
    // removed.
    for (pid_t p : servers) {
        kill(p, SIGTERM);
        int st = 0;
        waitpid(p, &st, 0);
    }
    cluster.Stop();
    std::filesystem::remove_all(dir);

    double load1 = 0;
    // The first field is the one-minute load average; 0 when the file cannot be read.
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load1) != 1) load1 = 0;
        std::fclose(f);
    }
    std::printf("Loopback, %s, %d server process%s, %d concurrent clients (one thread and keep-alive connection each, %d accounts), "
                "pages of %zu bytes, the server with its default settings%s; the clients run on the same %u cores "
                "as the server. The machine is shared with other engineers (load average %.2f at the end), so the "
                "rates are lower bounds.\n\n",
                pg ? (restart ? "PostgreSQL (restarted in the middle of the load)" : "PostgreSQL") : "SQLite",
                serverCount, serverCount > 1 ? "es on one database" : "", kClients, users, kPageBytes,
                std::getenv("ZT_BENCH_SERVER_BIN") ? " (the other build)" : "",
                std::thread::hardware_concurrency(), load1);
    std::printf("| figure | value | goal |\n|---|---|---|\n");
    std::printf("| requests (bounded: %.0f s or %d requests) | %zu in %.2f s | |\n", kSeconds, kMaxRequests, done,
                wall);
    // The rate uses every attempt, failed ones included, over the wall time.
    std::printf("| requests per second | %.0f | at least 3200 |\n", double(done) / wall);
    // Each call reorders latencies again, but nth_element finds the right element from any order.
    std::printf("| latency p50 / p99 / max | %.1f / %.1f / %.1f ms | p99 at most 100 ms |\n",
                Percentile(latencies, 0.50), Percentile(latencies, 0.99), Percentile(latencies, 1.0));
    std::printf("| requests that waited more than 1 s | %zu | 0 |\n", overSecond);
    std::printf("| failed requests | %d | 0 |\n", failures.load());
    if (restart)
        std::printf("| requests that overlapped the database restart (%.0f ms) and failed | %d | |\n",
                    restartTo.load() - restartFrom.load(), restartFailures.load());
    std::printf("| acknowledged saves | %d | |\n", saves.load());
    std::printf("| last acknowledged save of every document read back intact | %d of %d | all |\n", intact, checked);
    std::printf("| writers granted on the shared document (%d asked at once) | %d | 1 |\n", kClients,
                sharedWriters.load());
    std::printf("| keep-alives of non-writers not refused with errno 40 | %d | 0 |\n", violations.load());
    // The servers' processor time during the load divided by the number of attempts.
    std::printf("| server processor time during the load, per request | %.3f ms | |\n", 1000 * loadCpu / double(done));
    std::printf("| server processor time per page request (alone) | %.3f ms | |\n", 1000 * serverPerPage);
    std::printf("| raw open + check + seal of that request and answer | %.3f ms | |\n", 1000 * rawPerPage);
    // Server processor time per solo page request divided by the in-process raw cost.
    std::printf("| ratio server / raw | %.2f | at most 2 |\n", serverPerPage / rawPerPage);
    return 0;
}
