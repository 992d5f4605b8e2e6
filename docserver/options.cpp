// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include "server/wire.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace zt::docsrv {

namespace {

// Every option failure carries the same DocServer message id, and the text given here is the only
// text it holds; main prints that text and then the usage.
Failure Bad(const std::string& what) { return Fail(MsgId{MsgDomain::DocServer, 0}, what, what, 2); }

// Both bounds are inclusive, and `out` is written only on success, so a rejected value leaves the
// setting unchanged. For example, "1023" for max-request fails the lower bound of 1024, and the
// maximum request size keeps its default.
bool Number(const std::string& v, int64_t lo, int64_t hi, int64_t& out) {
    auto n = srv::ParseInt(v);
    if (!n || *n < lo || *n > hi) return false;
    out = *n;
    return true;
}

// Strips spaces, tabs, CR and LF from both ends, so "  a b \r" gives "a b". A string of only
// whitespace gives the empty string.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The names of the settings, as options ("--lease"), file keys ("lease") and
// environment variables ("ZT_LEASE").
const char* const kSettings[] = {"db",          "listen",          "cert",    "key",     "path",
                                 "lease",       "inline-files",    "freshness", "max-request", "max-connections",
                                 "threads",     "workers",         "idle-timeout"};

// Turns a setting name into its environment variable: "max-request" becomes "ZT_MAX_REQUEST".
std::string EnvName(std::string name) {
    for (char& c : name) c = c == '-' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    return "ZT_" + name;
}

} // namespace

// ReadServerOptions calls this for the file, then the environment, then the command line, and each
// later call overwrites an earlier one. That overwriting is what makes the command line win.
// String settings are stored unchecked, so "db =" empties the database, which is only caught at
// the end of ReadServerOptions.
bool ApplySetting(ServerOptions& o, const std::string& name, const std::string& value) {
    int64_t n = 0;
    if (name == "db") o.db = value;
    else if (name == "listen") o.listen = value;
    else if (name == "cert") o.cert = value;
    else if (name == "key") o.key = value;
    else if (name == "path") o.path = value;
    else if (name == "lease") {
        // The parsed number goes straight into the config field through Number's out-parameter, so
        // a bad value leaves the previous lease untouched.
        if (!Number(value, 1, int64_t(1) << 31, o.config.leaseSeconds)) return false;
    } else if (name == "inline-files") {
        if (!Number(value, 0, int64_t(1) << 31, o.config.inlineFileLimit)) return false;
    } else if (name == "freshness") {
        if (!Number(value, 0, int64_t(1) << 31, o.config.freshnessSeconds)) return false;
    } else if (name == "max-request") {
        if (!Number(value, 1024, int64_t(1) << 40, n)) return false;
        o.maxRequest = size_t(n);
    } else if (name == "max-connections") {
        if (!Number(value, 1, 1000000, n)) return false;
        o.maxConnections = size_t(n);
    } else if (name == "threads") {
        if (!Number(value, 1, 1024, n)) return false;
        o.threads = int(n);
    } else if (name == "workers") {
        if (!Number(value, 1, 1024, n)) return false;
        o.workers = int(n);
    } else if (name == "idle-timeout") {
        if (!Number(value, 1, 86400, n)) return false;
        o.idleTimeout = int(n);
    } else {
        // An unknown name fails. The configuration file then reports the file, line number and
        // whole line.
        return false;
    }
    return true;
}

std::string ServerUsage() {
    return "usage: zettrix-server [OPTIONS]                 serve documents\n"
           "       zettrix-server [OPTIONS] adduser NAME [--level N] | deluser NAME | passwd NAME | list\n"
           "\n"
           "  --db FILE|postgresql://...   the database (a SQLite file, created 0600 in a 0700 directory)\n"
           "  --listen ADDR:PORT           where to listen (127.0.0.1:8080; port 0 takes a free port)\n"
           "  --cert PEM --key PEM         serve HTTPS; SIGHUP reads both files again\n"
           "  --path PATH                  the script path requests are posted to (ztweb/ztDB.php)\n"
           "  --lease SECONDS              how long a write lock lasts without renewal (300)\n"
           "  --inline-files BYTES         files up to this compressed size travel with their page (65536)\n"
           "  --freshness SECONDS          how far a request's time may be from the server's (300)\n"
           "  --max-request BYTES          larger requests get HTTP 413 (268435456)\n"
           "  --max-connections N          open connections served; beyond them HTTP 503 (2000)\n"
           "  --threads N                  threads that read and write connections (the processors)\n"
           "  --workers N                  requests worked on at once (one more than the processors)\n"
           "  --idle-timeout SECONDS       a silent connection is closed after this (60)\n"
           "  --config FILE                read settings from FILE (\"name = value\" lines, # comments)\n"
           "  --help, --version\n"
           "\n"
           "Every setting can also be given in the environment as ZT_NAME (ZT_DB, ZT_LISTEN, ZT_CERT,\n"
           "ZT_KEY, ZT_PATH, ZT_LEASE, ZT_INLINE_FILES, ZT_FRESHNESS, ZT_MAX_REQUEST, ZT_MAX_CONNECTIONS,\n"
           "ZT_THREADS, ZT_WORKERS, ZT_IDLE_TIMEOUT; ZT_CONFIG names the file). The command line wins\n"
           "over the environment, the environment over the file. Passwords for adduser and passwd come\n"
           "from ZT_PASSWORD or are asked on the terminal.\n"
           "\n"
           "GET /health answers 200 with {\"status\":\"ok\",\"database\":true,...} while the database can be\n"
           "reached, else 503; it needs no authentication and reads no document.\n";
}

Result<ServerOptions> ReadServerOptions(int argc, char** argv) {
    ServerOptions o;
    // The configuration file first: --config on the command line, else ZT_CONFIG.
    std::string config;
    if (const char* c = std::getenv("ZT_CONFIG")) config = c;
    // The command line is scanned for --config before anything is applied, because the file has
    // the lowest precedence and must come first. The last --config wins, and a trailing --config
    // with no value is ignored here.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--config") config = argv[i + 1];
    if (!config.empty()) {
        std::ifstream in(config);
        // A configuration file that is named but cannot be opened is an error; having no file at
        // all is not.
        if (!in) return Bad("cannot read the configuration file " + config);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            line = Trim(line);
            if (line.empty() || line[0] == '#') continue;
            // The line is split at the first '=', so the value may itself contain '='. For
            // example, "db = x?a=1" gives the name "db" and the value "x?a=1".
            size_t eq = line.find('=');
            if (eq == std::string::npos || !ApplySetting(o, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))))
                return Bad(config + ":" + std::to_string(number) + ": bad setting: " + line);
        }
    }
    // Only the names in kSettings are looked up. ZT_CONFIG is not among them and was read above.
    for (const char* name : kSettings) {
        std::string env = EnvName(name);
        if (const char* v = std::getenv(env.c_str()))
            if (!ApplySetting(o, name, v)) return Bad("bad value in " + env + ": " + v);
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Neither --help nor --version stops parsing, so a bad option after either one still
        // fails.
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--config") {
            // Skips the file name already used above. If --config is the last argument, the index
            // moves past argc and the loop ends.
            ++i;
        } else if (a == "--level") {
            int64_t n = 0;
            if (i + 1 >= argc || !Number(argv[i + 1], 1, 4, n)) return Bad("--level takes 1 to 4");
            o.level = int(n);
            ++i;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a.substr(2), value;
            size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            if (std::find(std::begin(kSettings), std::end(kSettings), name) == std::end(kSettings))
                return Bad("unknown option --" + name);
            if (eq == std::string::npos) {
                if (i + 1 >= argc) return Bad(a + " needs a value");
                value = argv[++i];
            }
            if (!ApplySetting(o, name, value)) return Bad("bad option " + a + " " + value);
        } else if (!a.empty() && a[0] == '-') {
            return Bad("unknown option " + a);
        } else {
            // Words that are not options are kept in order as the command, for example "adduser"
            // followed by "NAME". RunCommand checks how many there are.
            o.command.push_back(a);
        }
    }
    // Help and version return before the checks below, so they work without --db.
    if (o.help || o.version) return o;
    if (o.db.empty()) return Bad("no database given (--db or ZT_DB)");
    // A certificate without a key, or a key without a certificate, is refused. Both must be given,
    // or neither for plain HTTP.
    if (o.cert.empty() != o.key.empty()) return Bad("--cert and --key go together");
    return o;
}

} // namespace zt::docsrv
