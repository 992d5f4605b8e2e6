// SPDX-License-Identifier: GPL-3.0-or-later
// zettrix-server as an administrator runs it: --help and --version, settings
// from the environment and a file, the health endpoint, a database restart
// under a running server, private database files, one-line log fields, the
// bound on open connections and a certificate reload on SIGHUP.
#include "harness.h"
#include "service.h"

#include "support/tempdir.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace zt;
using namespace zt::srv;
using namespace zt::test;

namespace {

// A new client for each call. The Result is false when nothing answered at all.
httplib::Result Get(int port, const std::string& path) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(30, 0);
    return cli.Get(path.c_str());
}

int Mode(const std::string& path) {
    struct stat st {};
    // Masks 07777, so the setuid, setgid and sticky bits are compared too. A failed stat gives -1,
    // which never equals an expected mode.
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool ListDocuments(int port, const std::string& user) {
    // Passwords follow the user + "-pw" pattern that AddUser uses here, for example alice and
    // alice-pw. True only when the answer opened without error and read back as a GetContent
    // answer.
    CClient c(port, user, user + "-pw");
    auto o = c.Send(GetContentRequest{});
    GetContentAnswer a;
    return o.error.empty() && ReadGetContentAnswer(o.document, a).ok();
}

class ServerOps : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // The parameter is "sqlite" or "postgresql". PostgreSQL runs skip when initdb is missing
        // and fail when the cluster or database could not be made.
        if (GetParam() == "postgresql") {
            if (CPgCluster::BinDir().empty()) GTEST_SKIP() << "PostgreSQL (initdb) is not installed";
            pg_ = std::make_unique<CPgCluster>();
            ASSERT_TRUE(pg_->Ok()) << pg_->Error();
            db_ = pg_->NewDatabase();
            ASSERT_FALSE(db_.empty());
        } else {
            // The SQLite file lies in a state subdirectory that this test does not create.
            db_ = dir_ / "state/zt.db";
        }
        server_ = std::make_unique<CServerProcess>(db_, dir_.path());
        // alice is added at level 2 before any test starts the server.
        ASSERT_TRUE(server_->AddUser("alice", "alice-pw", 2));
    }
    void TearDown() override {
        // The server is stopped before the cluster, so it does not lose its database while still
        // running.
        server_.reset();
        pg_.reset();
    }
    TempDir dir_;
    std::unique_ptr<CPgCluster> pg_;
    std::string db_;
    std::unique_ptr<CServerProcess> server_;
};

TEST_P(ServerOps, HealthAnswersWithoutAuthenticationAndTouchesNoDocument) {
    ASSERT_TRUE(server_->Start()) << server_->LogText();
    auto res = Get(server_->Port(), "/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_NE(res->body.find("\"database\":true"), std::string::npos) << res->body;
    EXPECT_NE(res->body.find("\"version\":\""), std::string::npos) << res->body;
    // The health body names the engine in use.
    EXPECT_NE(res->body.find(GetParam()), std::string::npos) << res->body;
    // The protocol's script answers POST only; other paths are not found.
    EXPECT_EQ(Get(server_->Port(), "/" + std::string(kDefaultScriptPath))->status, 405);
    EXPECT_EQ(Get(server_->Port(), "/nothing")->status, 404);
    EXPECT_EQ(server_->LogText().find("user="), std::string::npos);
}

// What only a database server can do: restart, go away.
class ServerOpsPostgres : public ServerOps {};

TEST_P(ServerOpsPostgres, NoRequestFailsAfterTheDatabaseRestarted) {
    ASSERT_TRUE(server_->Start()) << server_->LogText();
    // Several pooled connections, all of which the restart ends.
    std::vector<std::thread> warm;
    std::atomic<int> ok{0};
    // Four threads with five requests each, 20 in all, keep several pooled database connections
    // open at once.
    for (int i = 0; i < 4; ++i)
        warm.emplace_back([&] {
            for (int k = 0; k < 5; ++k) ok += ListDocuments(server_->Port(), "alice");
        });
    for (auto& t : warm) t.join();
    ASSERT_EQ(ok, 20);
    // The fast restart ends every pooled connection. All ten later requests must still succeed.
    ASSERT_TRUE(pg_->Restart());
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(ListDocuments(server_->Port(), "alice")) << "request " << i;
    auto health = Get(server_->Port(), "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // Every line of the log is one entry that starts with its time.
    std::string log = server_->LogText();
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        std::string line = log.substr(start, end - start);
        // More than 20 characters, with a hyphen at index 4 and a T at index 10, the places an ISO
        // 8601 timestamp puts its first date hyphen and the date-time separator.
        EXPECT_TRUE(line.size() > 20 && line[4] == '-' && line[10] == 'T') << line;
        // A last line without a newline ends the loop here. A trailing newline leaves start at
        // log.size() instead.
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

TEST_P(ServerOpsPostgres, HealthSaysWhenTheDatabaseIsGone) {
    ASSERT_TRUE(server_->Start()) << server_->LogText();
    // Destroying the cluster runs pg_ctl stop in immediate mode while the server keeps running.
    pg_.reset();
    auto res = Get(server_->Port(), "/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_NE(res->body.find("\"database\":false"), std::string::npos) << res->body;
}

TEST_P(ServerOps, BeyondTheConnectionBoundARequestIsRefusedClearly) {
    ASSERT_TRUE(server_->Start({"--max-connections", "4"})) << server_->LogText();
    std::vector<std::unique_ptr<httplib::Client>> held;
    // Four keep-alive clients each hold one connection open after their first request, which
    // reaches the bound of 4.
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<httplib::Client>("127.0.0.1", server_->Port()));
        held.back()->set_keep_alive(true);
        auto r = held.back()->Get("/health");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
    }
    httplib::Client extra("127.0.0.1", server_->Port());
    // A fifth connection gets 503 with Connection: close and an explanation in the body.
    auto r = extra.Get("/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->get_header_value("Connection"), "close");
    EXPECT_NE(r->body.find("zu viele offene Verbindungen"), std::string::npos);
    // Connections already open go on being served.
    EXPECT_EQ(held[0]->Get("/health")->status, 200);
    // Dropping two clients closes their connections. The loop polls up to 600 times 50 ms apart,
    // about 30 seconds, until a new connection is served again.
    held.pop_back();
    held.pop_back();
    bool served = false;
    for (int i = 0; i < 600 && !served; ++i) {
        served = Get(server_->Port(), "/health")->status == 200;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(served);
}

// The parameter string names each instance, so test names end in /sqlite or /postgresql.
INSTANTIATE_TEST_SUITE_P(Engines, ServerOps, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Engines, ServerOpsPostgres, ::testing::Values("postgresql"),
                         [](const auto& info) { return info.param; });

TEST(ServerAdmin, HelpAndVersionPrintAndSucceed) {
    std::string out;
    // Help and version exit 0. An unknown option, an unknown option with a value, and a start
    // without a database each exit 1.
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN, "--help"}, {}, &out), 0);
    EXPECT_NE(out.find("usage: zettrix-server"), std::string::npos);
    EXPECT_NE(out.find("ZT_LISTEN"), std::string::npos);
    EXPECT_NE(out.find("/health"), std::string::npos);
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN, "--version"}, {}, &out), 0);
    // rfind at position 0 is a prefix test.
    EXPECT_EQ(out.rfind("zettrix-server ", 0), 0u) << out;
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN, "--no-such-option"}, {}, &out), 1);
    EXPECT_NE(out.find("unknown option --no-such-option"), std::string::npos) << out;
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN, "--no-such=1"}, {}, &out), 1);
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN}, {}, &out), 1) << "no database";
}

TEST(ServerAdmin, SettingsComeFromTheEnvironmentAndAFile) {
    TempDir dir;
    std::string db = dir / "env.db";
    CServerProcess server(db, dir.path());
    ASSERT_TRUE(server.AddUser("alice", "alice-pw", 2));
    // The file says one thing, the environment wins over it.
    std::string conf = dir / "server.conf";
    // The file's listen address is overridden by ZT_LISTEN, while its path is kept. A GET to
    // /other/ztDB.php then answers 405.
    WriteFile(conf, "# settings\nlisten = 127.0.0.1:1\nlease = 77\npath = /other/ztDB.php\n");
    // plain is set, so the harness adds no --db or --listen. Everything comes from the environment
    // and the file.
    ASSERT_TRUE(server.StartWith({}, {"ZT_DB=" + db, "ZT_LISTEN=127.0.0.1:0", "ZT_CONFIG=" + conf}, true))
        << server.LogText();
    EXPECT_EQ(Get(server.Port(), "/health")->status, 200);
    EXPECT_EQ(Get(server.Port(), "/other/ztDB.php")->status, 405);
    server.Stop();
    // A bad setting names itself and stops the start.
    std::string out;
    // A lease value that is not a number stops the list command with exit 1 and names the
    // variable.
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN, "list"}, {"ZT_DB=" + db, "ZT_LEASE=soon"}, &out), 1);
    EXPECT_NE(out.find("ZT_LEASE"), std::string::npos) << out;
    WriteFile(conf, "lease = 10\nnonsense = 1\n");
    EXPECT_EQ(RunProgram({ZT_SERVER_BIN, "--config", conf, "--db", db, "list"}, {}, &out), 1);
    EXPECT_NE(out.find("server.conf:2"), std::string::npos) << out;
}

TEST(ServerAdmin, TheSqliteDatabaseIsPrivate) {
    TempDir dir;
    std::string db = dir / "new/zt.db";
    CServerProcess server(db, dir.path());
    ASSERT_TRUE(server.AddUser("alice", "alice-pw", 2));
    // AddUser alone creates the directory with 0700 and the database with 0600.
    EXPECT_EQ(Mode(dir / "new"), 0700);
    EXPECT_EQ(Mode(db), 0600);
    ASSERT_TRUE(server.Start()) << server.LogText();
    ASSERT_TRUE(ListDocuments(server.Port(), "alice"));
    // The WAL and shared-memory files only exist once a request has used the database.
    EXPECT_EQ(Mode(db + "-wal"), 0600);
    EXPECT_EQ(Mode(db + "-shm"), 0600);
    server.Stop();
    // A database that others could read is closed to them.
    ASSERT_EQ(chmod(db.c_str(), 0644), 0);
    ASSERT_TRUE(server.Start()) << server.LogText();
    // At the next start the server takes the read bits back.
    EXPECT_EQ(Mode(db), 0600);
}

// The notify protocol of systemd: ready once listening, reloading around a
// SIGHUP, stopping at the end.
TEST(ServerAdmin, TellsSystemdWhenItIsReady) {
    TempDir dir;
    std::string path = dir / "notify";
    // A datagram socket bound to a path in the temp dir. NOTIFY_SOCKET points the server at it.
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Waits up to 30 seconds for one datagram. On a timeout it returns "(nothing)" so the failed
    // check shows what was missing.
    auto next = [&] {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) return std::string("(nothing)");
        char buf[512];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    };
    CServerProcess server(dir / "zt.db", dir.path());
    ASSERT_TRUE(server.StartWith({}, {"NOTIFY_SOCKET=" + path}, false)) << server.LogText();
    std::string ready = next();
    // A prefix check, so more status text may follow the port.
    EXPECT_EQ(ready.rfind("READY=1\nSTATUS=serving on 127.0.0.1:" + std::to_string(server.Port()), 0), 0u) << ready;
    ASSERT_EQ(kill(server.Pid(), SIGHUP), 0);
    EXPECT_EQ(next(), "RELOADING=1");
    EXPECT_EQ(next(), "READY=1");
    server.Stop();
    EXPECT_EQ(next(), "STOPPING=1");
    close(fd);
}

TEST(ServerAdmin, LogFieldsStayOnOneLine) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"plain text", "plain text"},
                 {"ERROR:  relation\n\tdetail", "ERROR:  relation\\n\\tdetail"},
                 {"back\\slash\r", "back\\\\slash\\r"},
                 {"bell\x07", "bell\\x07"},
                 {"J\xc3\xb6rg", "J\xc3\xb6rg"}};
    for (const auto& c : cases) EXPECT_EQ(docsrv::EscapeLogField(c.in), c.out);
}

// A TLS connection of its own, to see which certificate the server shows and
// to send requests on one connection.
class TlsConnection {
  public:
    explicit TlsConnection(int port) {
        // The client context keeps OpenSSL's default verify mode, so the self-signed certificate
        // is accepted. ok_ turns true only after a finished handshake.
        ctx_ = SSL_CTX_new(TLS_client_method());
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect leaves ssl_ null and ok_ false.
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        ok_ = SSL_connect(ssl_) == 1;
    }
    ~TlsConnection() {
        if (ssl_) SSL_free(ssl_);
        if (fd_ >= 0) close(fd_);
        SSL_CTX_free(ctx_);
    }
    bool Ok() const { return ok_; }
    std::string Subject() const {
        // The get1 form takes a reference, which X509_free gives back. The subject comes back in
        // one-line form such as "/CN=first".
        X509* cert = SSL_get1_peer_certificate(ssl_);
        if (!cert) return {};
        char buf[256] = "";
        X509_NAME_oneline(X509_get_subject_name(cert), buf, sizeof buf);
        X509_free(cert);
        return buf;
    }
    // One keep-alive GET /health; the status, or 0.
    int Health() {
        std::string req = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (SSL_write(ssl_, req.data(), int(req.size())) != int(req.size())) return 0;
        std::string got;
        char buf[4096];
        // Reads until the end of the header and "}\n" have both arrived. Reading further would
        // block, because the keep-alive connection stays open.
        while (got.find("\r\n\r\n") == std::string::npos || got.find("}\n") == std::string::npos) {
            int n = SSL_read(ssl_, buf, sizeof buf);
            if (n <= 0) return 0;
            got.append(buf, size_t(n));
        }
        // Offset 9 skips "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200.
        return std::atoi(got.c_str() + 9);
    }

  private:
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool ok_ = false;
};

TEST(ServerAdmin, SighupLoadsTheCertificateAgainWithoutDroppingConnections) {
    TempDir dir;
    std::string cert = dir / "cert.pem", key = dir / "key.pem";
    // Writes a new self-signed certificate and key over the same two paths, valid for two days,
    // with the given common name.
    auto make = [&](const std::string& cn) {
        std::string out;
        EXPECT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                              cert, "-days", "2", "-subj", "/CN=" + cn},
                             {}, &out),
                  0)
            << out;
    };
    make("first");
    CServerProcess server(dir / "zt.db", dir.path());
    ASSERT_TRUE(server.AddUser("alice", "alice-pw", 2));
    ASSERT_TRUE(server.Start({"--cert", cert, "--key", key})) << server.LogText();
    TlsConnection before(server.Port());
    ASSERT_TRUE(before.Ok());
    EXPECT_EQ(before.Subject(), "/CN=first");
    EXPECT_EQ(before.Health(), 200);
    make("second");
    ASSERT_EQ(kill(server.Pid(), SIGHUP), 0);
    std::string shown;
    // Opens a new connection every 50 ms, up to 600 times, until the new subject is shown.
    for (int i = 0; i < 600 && shown != "/CN=second"; ++i) {
        TlsConnection probe(server.Port());
        ASSERT_TRUE(probe.Ok());
        shown = probe.Subject();
        if (shown != "/CN=second") std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(shown, "/CN=second");
    EXPECT_NE(server.LogText().find("certificate reloaded"), std::string::npos);
    // The connection made before the reload is still served.
    EXPECT_EQ(before.Health(), 200);
    // A key that does not belong to the certificate is refused; the server
    // goes on with the one it has.
    std::string otherKey = dir / "other.pem";
    std::string out;
    ASSERT_EQ(RunProgram({"openssl", "genpkey", "-algorithm", "RSA", "-out", otherKey}, {}, &out), 0) << out;
    // rename puts the unrelated key at key.pem in one step, so the reload never sees a
    // half-written file.
    ASSERT_EQ(rename(otherKey.c_str(), key.c_str()), 0);
    ASSERT_EQ(kill(server.Pid(), SIGHUP), 0);
    // Waits until the log reports that the reload was refused.
    for (int i = 0; i < 600 && server.LogText().find("not reloaded") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(server.LogText().find("does not belong"), std::string::npos) << server.LogText();
    TlsConnection after(server.Port());
    ASSERT_TRUE(after.Ok());
    EXPECT_EQ(after.Subject(), "/CN=second");
    EXPECT_EQ(after.Health(), 200);
}

} // namespace
