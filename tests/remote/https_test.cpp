// SPDX-License-Identifier: GPL-3.0-or-later
// HTTPS: a certificate that a trusted authority signed for the host is taken
// without a question; a self-signed one is asked about once and then kept;
// another certificate on the same server is asked about as a changed one.
#include "fixture.h"

#include <fstream>

using namespace zt;
using namespace zt::test;

namespace {

bool MakeCertificate(const std::string& dir, const std::string& name) {
    std::string out;
    return RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/" + name + ".key",
                       "-out", dir + "/" + name + ".crt", "-days", "2", "-subj", "/CN=127.0.0.1"},
                      {}, &out) == 0;
}

// A test authority "ca" and a certificate "host" it signed for 127.0.0.1.
bool MakeSignedCertificate(const std::string& dir) {
    std::string out;
    auto run = [&](std::vector<std::string> args) { return RunProgram(args, {}, &out) == 0; };
    std::ofstream(dir + "/san.ext") << "subjectAltName=IP:127.0.0.1\n";
    return run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key", "-out",
                dir + "/ca.crt", "-days", "2", "-subj", "/CN=Zettrix Test CA"}) &&
           run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/host.key", "-out",
                dir + "/host.csr", "-subj", "/CN=127.0.0.1"}) &&
           run({"openssl", "x509", "-req", "-in", dir + "/host.csr", "-CA", dir + "/ca.crt", "-CAkey", dir + "/ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", dir + "/san.ext", "-out", dir + "/host.crt"});
}

} // namespace

TEST_F(RemoteTest, HttpsCertificateTrust) {
    if (RunProgram({"openssl", "version"}) != 0) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(MakeCertificate(dir_.path(), "one"));
    ASSERT_TRUE(MakeCertificate(dir_.path(), "two"));
    StartServer({"--cert", dir_ / "one.crt", "--key", dir_ / "one.key"});
    const int port = server_->Port();

    MemoryTrust trust;
    int asked = 0;
    bool changed = false;
    remote::TrustDecision answer = remote::TrustDecision::Trust;
    std::string shown;
    auto link = [&] {
        remote::Connection c = Conn("alice", port);
        c.ssl = true;
        auto l = std::make_unique<remote::CServerLink>(prompter_, c);
        l->Transport().trust = &trust;
        l->Transport().askTrust = [&](const std::string& der, bool isChanged) {
            ++asked;
            changed = isChanged;
            shown = remote::DescribeCertificate(der);
            return answer;
        };
        return l;
    };
    srv::GetContentAnswer list;
    // First use: asked once, not as a changed one; "Vertrauen" keeps the
    // certificate and remembers it for this server.
    ASSERT_TRUE(link()->LoadContentList(list));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(changed);
    EXPECT_NE(shown.find("CN = 127.0.0.1"), std::string::npos) << shown;
    ASSERT_EQ(remote::DecodeTrustedList(trust.der).size(), 1u);
    const std::string first = remote::FingerprintIn(trust.servers, "127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(remote::SameFingerprint(first, remote::CertificateFingerprint(remote::DecodeTrustedList(trust.der)[0])));
    // Trusted: nothing is asked, also for a keep-alive (silent).
    ASSERT_TRUE(link()->LoadContentList(list));
    EXPECT_EQ(asked, 1);

    // The same server shows another certificate: asked again, as a changed
    // one; "Ablehnen" refuses the connection and stores nothing.
    server_->Stop();
    StartServer({"--listen", "127.0.0.1:" + std::to_string(port), "--cert", dir_ / "two.crt", "--key", dir_ / "two.key"});
    ASSERT_EQ(server_->Port(), port);
    answer = remote::TrustDecision::Refuse;
    prompter_.messages.clear();
    EXPECT_FALSE(link()->LoadContentList(list));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(prompter_.messages.empty());
    EXPECT_EQ(remote::DecodeTrustedList(trust.der).size(), 1u);
    // Silent requests refuse an unknown certificate without asking.
    auto silent = link();
    silent->silent = true;
    EXPECT_FALSE(silent->LoadContentList(list));
    EXPECT_EQ(asked, 2);
    // Trusted now: both certificates are kept, in order, and the server's
    // record names the new one.
    answer = remote::TrustDecision::Trust;
    ASSERT_TRUE(link()->LoadContentList(list));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(changed);
    ASSERT_EQ(remote::DecodeTrustedList(trust.der).size(), 2u);
    EXPECT_TRUE(remote::SameFingerprint(remote::FingerprintIn(trust.servers, "127.0.0.1:" + std::to_string(port)),
                                        remote::CertificateFingerprint(remote::DecodeTrustedList(trust.der)[1])));
}

// A certificate that an authority the system (here: the test's CA file)
// trusts signed for the host verifies without a question and is not added to
// the user's list; for another host name, or without the authority, it goes
// to the question like a self-signed one.
TEST_F(RemoteTest, HttpsCertificateOfATrustedAuthority) {
    if (RunProgram({"openssl", "version"}) != 0) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(MakeSignedCertificate(dir_.path()));
    StartServer({"--cert", dir_ / "host.crt", "--key", dir_ / "host.key"});

    struct Case {
        const char* host;
        bool withCa;
        int asked;
    } cases[] = {{"127.0.0.1", true, 0}, {"localhost", true, 1}, {"127.0.0.1", false, 1}};
    for (const auto& c : cases) {
        MemoryTrust trust;
        int asked = 0;
        remote::Connection conn = Conn("alice");
        conn.hostPort = std::string(c.host) + ":" + std::to_string(server_->Port());
        conn.ssl = true;
        remote::CServerLink link(prompter_, conn);
        link.Transport().trust = &trust;
        if (c.withCa) link.Transport().caFile = dir_ / "ca.crt";
        link.Transport().askTrust = [&](const std::string&, bool) {
            ++asked;
            return remote::TrustDecision::Refuse;
        };
        srv::GetContentAnswer list;
        EXPECT_EQ(link.LoadContentList(list), c.asked == 0) << c.host << " " << c.withCa;
        EXPECT_EQ(asked, c.asked) << c.host << " " << c.withCa;
        EXPECT_TRUE(trust.der.empty());
    }
}
