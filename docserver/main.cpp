// SPDX-License-Identifier: GPL-3.0-or-later
// zettrix-server: the document server of Zettrix.
//
//   zettrix-server --db FILE|postgresql://... [--listen ADDR:PORT] [--cert PEM --key PEM] [...]
//   zettrix-server --db ... adduser NAME [--level N] | deluser NAME | passwd NAME | list
//   zettrix-server --help | --version
//
// Settings also come from ZT_* environment variables and a configuration
// file (options.h). Passwords come from the environment variable
// ZT_PASSWORD or are asked for on the terminal. Serving prints
// "listening ADDR:PORT" on standard output once the port is bound and one
// line per request on standard error.
#include "docservermessages.h"
#include "admission.h"
#include "handler.h"
#include "httpfront.h"
#include "options.h"
#include "service.h"

#include "base/cp1252.h"
#include "docservermessages.h"
#include "security/protocol.h"
#include "server/envelope.h"
#include "server/wire.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

using namespace zt;
using namespace zt::docsrv;

namespace {

using Options = ServerOptions;

// A wrong command line: the usage, and exit status 1.
int Usage() {
    std::fputs(ServerUsage().c_str(), stderr);
    return 1;
}

// The password from ZT_PASSWORD, else asked twice on the terminal without echo.
bool ReadPassword(std::string& out) {
    if (const char* p = std::getenv("ZT_PASSWORD")) {
        out = Utf8ToCp1252(p);
        return true;
    }
    auto ask = [](std::string& line) {
        std::fputs(MessageText(DocServerMsg::SrvPasswordPrompt), stderr);
        termios old{};
        bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
        if (tty) {
            termios quiet = old;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        bool ok = bool(std::getline(std::cin, line));
        if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fputc('\n', stderr);
        return ok;
    };
    std::string a, b;
    if (!ask(a) || !ask(b)) return false;
    if (a != b) {
        std::fprintf(stderr, "%s\n", MessageText(DocServerMsg::SrvPasswordMismatch));
        return false;
    }
    out = Utf8ToCp1252(a);
    return true;
}

int RunCommand(CDocStore& store, const Options& o) {
    const std::string& cmd = o.command[0];
    if (cmd == "list" && o.command.size() == 1) {
        auto users = InTransaction(store.Db(), false, [&] { return store.Users(); });
        for (const auto& u : users) std::printf("%s\t%d\n", Cp1252ToUtf8(u.name).c_str(), u.level);
        return 0;
    }
    if (o.command.size() != 2) return Usage();
    std::string name = Utf8ToCp1252(o.command[1]);
    std::string shown = o.command[1];
    if (cmd == "deluser") {
        bool done = InTransaction(store.Db(), true, [&] { return store.DeleteUser(name); });
        if (!done) {
            std::fprintf(stderr, "%s\n", FormatMessage(DocServerMsg::SrvNoSuchUser, {shown}).c_str());
            return 2;
        }
        std::printf("%s\n", FormatMessage(DocServerMsg::SrvUserDeleted, {shown}).c_str());
        return 0;
    }
    if (cmd != "adduser" && cmd != "passwd") return Usage();
    if (name.empty()) return Usage();
    std::string password;
    if (!ReadPassword(password)) return 2;
    UserRow u;
    u.name = name;
    u.psk = std::string(std::string_view(ProtocolPsk("", name, password)));
    u.hauth = std::string(std::string_view(Hauth(name, password)));
    u.level = o.level;
    WipeString(password);
    if (cmd == "adduser") {
        try {
            InTransaction(store.Db(), true, [&] { store.AddUser(u); });
        } catch (const SqlError& e) {
            if (!e.unique) throw;
            std::fprintf(stderr, "%s\n", FormatMessage(DocServerMsg::SrvNameTaken, {shown}).c_str());
            return 2;
        }
        std::printf("%s\n", FormatMessage(DocServerMsg::SrvUserAdded, {shown}).c_str());
        return 0;
    }
    bool found = InTransaction(store.Db(), true, [&] {
        auto row = store.FindUser(name);
        if (row) store.SetUserSecrets(row->id, u.psk, u.hauth);
        return bool(row);
    });
    if (!found) {
        std::fprintf(stderr, "%s\n", FormatMessage(DocServerMsg::SrvNoSuchUser, {shown}).c_str());
        return 2;
    }
    std::printf("%s\n", FormatMessage(DocServerMsg::SrvPasswordChanged, {shown}).c_str());
    return 0;
}

std::string NowText() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Logs one line on standard error; every field is kept on that line.
void LogLine(const std::string& line) {
    static std::mutex logMutex;
    std::lock_guard<std::mutex> g(logMutex);
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

HttpReply Health(CSqlDb& db) {
    bool reachable = false;
    std::string why;
    try {
        InTransaction(db, false, [&] { db.DbNow(); });
        reachable = true;
    } catch (const SqlError& e) {
        why = e.what();
    }
    HttpReply r;
    r.status = reachable ? 200 : 503;
    r.contentType = "application/json";
    r.headers.push_back({"Cache-Control", "no-store"});
    r.body = std::string("{\"status\":\"") + (reachable ? "ok" : "unavailable") + "\",\"database\":" +
             (reachable ? "true" : "false") + ",\"engine\":\"" + db.EngineName() + "\",\"version\":\"" +
             ZT_VERSION + "\"}\n";
    if (!reachable) LogLine(NowText() + " health database unreachable: " + EscapeLogField(why));
    return r;
}

int Serve(CSqlDb& db, const Options& o) {
    CDocServer server(db, o.config);
    std::string path = o.path.empty() ? std::string(srv::kDefaultScriptPath) : o.path;
    if (path[0] != '/') path = "/" + path;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    FrontConfig fc;
    fc.listen = o.listen;
    fc.cert = o.cert;
    fc.key = o.key;
    fc.markerHeader = std::string(srv::kRequestMarkerHeader);
    fc.maxRequest = o.maxRequest;
    fc.maxConnections = o.maxConnections;
    fc.eventThreads = o.threads > 0 ? unsigned(o.threads) : cores;
    // Requests are worked on by one more thread than there are processors, so
    // that a request waiting for the disk leaves none idle; the others wait
    // in the order they came. Dozens of requests sharing the processors at
    // once make each of them slow and some of them very slow.
    // The protocol's requests pass the first-come-first-served gate; the pool
    // has two threads more, so that health checks are answered beside them.
    const unsigned slots = o.workers > 0 ? unsigned(o.workers) : cores + 1;
    CAdmission gate(slots);
    fc.workers = slots + 2;
    fc.idleTimeout = unsigned(o.idleTimeout);
    fc.tooLargeText = Utf8ToCp1252(MessageText(DocServerMsg::SrvTooLarge));
    fc.tooManyText = Utf8ToCp1252(MessageText(DocServerMsg::SrvTooManyConnections));

    CHttpFront front(fc, [&](const HttpRequest& req) -> HttpReply {
        if (req.path == "/health" && (req.method == "GET" || req.method == "HEAD")) return Health(db);
        if (req.path != path) return HttpReply{404, "text/plain", {}, "not found\n"};
        if (req.method != "POST") return HttpReply{405, "text/plain", {{"Allow", "POST"}}, "POST only\n"};
        auto start = std::chrono::steady_clock::now();
        Outcome out;
        bool headersOk = req.contentType.rfind(std::string(srv::kRequestContentType), 0) == 0 &&
                         req.marker == srv::kRequestMarkerValue;
        if (!headersOk) {
            out.errnum = srv::kErrMalformed;
            out.kind = "-";
            out.body = srv::BuildErrorEnvelope("", srv::kErrMalformed,
                                               Utf8ToCp1252(FormatMessage(DocServerMsg::SrvMalformed, {"headers"})));
        } else {
            CAdmission::Ticket ticket(gate);
            out = server.Handle(req.body);
        }
        HttpReply res;
        std::string detail;
        if (out.internal) {
            detail = out.body;
            res.status = 500;
            res.body = Utf8ToCp1252(MessageText(DocServerMsg::SrvInternal));
        } else {
            res.headers.push_back({std::string(srv::kAnswerMarkerHeader), std::string(srv::kAnswerMarkerValue)});
            res.headers.push_back({"ZTContent-length", std::to_string(out.body.size())});
            res.contentType = "text/xml; charset=ISO-8859-1";
            res.body = std::move(out.body);
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        char time[32];
        std::snprintf(time, sizeof time, " time=%.1fms", ms);
        LogLine(NowText() + " " + EscapeLogField(req.remote) + " user=" + EscapeLogField(Cp1252ToUtf8(out.user)) +
                " kind=" + (out.kind.empty() ? "-" : EscapeLogField(out.kind)) +
                " doc=" + EscapeLogField(Cp1252ToUtf8(out.doc)) + " result=" +
                (out.internal ? "internal " + EscapeLogField(detail)
                              : out.errnum ? "errno=" + std::to_string(out.errnum) : std::string("ok")) +
                time);
        return res;
    });
    auto port = front.Start();
    if (!port) {
        std::fprintf(stderr, "zettrix-server: %s\n", port.error().detail.c_str());
        return 2;
    }
    size_t colon = o.listen.rfind(':');
    std::printf("listening %s:%d\n", o.listen.substr(0, colon).c_str(), *port);
    std::fflush(stdout);
    NotifyService("READY=1\nSTATUS=serving on " + o.listen.substr(0, colon) + ":" + std::to_string(*port));

    // SIGINT and SIGTERM stop the server, SIGHUP reads the certificate again;
    // the signals are blocked in every thread and taken here.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (sig != SIGHUP) break;
        NotifyService("RELOADING=1");
        auto reloaded = front.ReloadCertificate();
        LogLine(NowText() + (reloaded ? " certificate reloaded" : " certificate not reloaded: " +
                                                                     EscapeLogField(reloaded.error().detail)));
        NotifyService("READY=1");
    }
    NotifyService("STOPPING=1");
    front.Stop();
    return 0;
}

// Open files for a thousand connections and more: the soft limit up to the
// hard one.
void RaiseFileLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

} // namespace

int main(int argc, char** argv) {
    auto read = ReadServerOptions(argc, argv);
    if (!read) {
        std::fprintf(stderr, "zettrix-server: %s\n", read.error().detail.c_str());
        return Usage();
    }
    const Options& o = *read;
    if (o.help) {
        std::fputs(ServerUsage().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("zettrix-server %s\n", ZT_VERSION);
        return 0;
    }
    // What the server writes holds what lets anyone act as each user.
    umask(0077);
    RaiseFileLimit();
    // Block the stop and reload signals in every thread; Serve waits for them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        auto db = OpenSqlDb(o.db);
        CDocStore store(*db);
        store.CreateSchema();
        if (!o.command.empty()) return RunCommand(store, o);
        return Serve(*db, o);
    } catch (const SqlError& e) {
        std::fprintf(stderr, "zettrix-server: %s\n", EscapeLogField(e.what()).c_str());
        return 2;
    }
}
