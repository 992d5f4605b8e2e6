// SPDX-License-Identifier: GPL-3.0-or-later
// PKCS#12 key files as key sources: files made by the openssl command line
// (RSA 2048 and EC P-256, the legacy ciphers and the OpenSSL 3 defaults) open
// with their password, their key objects encrypt and decrypt, and the key
// ring creates and opens certificate key blocks with them.
#include "security/certificate.h"
#include "security/keyobject.h"
#include "security/keyring.h"
#include "security/pkcs12.h"
#include "security/pkcs12source.h"

#include "security/securitymessages.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace zt;

namespace {

using Result = CZtPkcs12Source::Result;

// Key files made once for all tests.
struct KeyFiles {
    // Holds the certificates, their private keys and the key files for the whole suite.
    test::TempDir dir;
    // Set only when every openssl command succeeded; otherwise SetUp skips each test, with error
    // as the reason.
    bool ok = false;
    std::string error;
};

// Created in SetUpTestSuite and deleted in TearDownTestSuite.
KeyFiles* gFiles = nullptr;

// Runs a shell command with its output discarded; only an exit status of 0 counts as success.
bool Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// One key file, the password it opens with, and the key algorithm OID and subject text its
// certificate must show.
struct FileCase {
    const char* file;
    const char* password;
    const char* algorithm;
    const char* subject;
};

// Two key pairs, each in several file forms. rsa-rc2 is made with -legacy alone, which leaves the
// ciphers to openssl's legacy defaults, and rsa-nomac is made with -nomac. The subjects are listed
// CN first although the certificates are made as /C=DE/O=.../CN=..., which matches the reverse
// order NameText prints.
const FileCase kFiles[] = {
    {"rsa-default.p12", "geheim", "1.2.840.113549.1.1.1", "CN=Alice,O=Zettrix Test,C=DE"},
    {"rsa-legacy.p12", "geheim", "1.2.840.113549.1.1.1", "CN=Alice,O=Zettrix Test,C=DE"},
    {"rsa-rc2.p12", "geheim", "1.2.840.113549.1.1.1", "CN=Alice,O=Zettrix Test,C=DE"},
    {"rsa-nomac.p12", "geheim", "1.2.840.113549.1.1.1", "CN=Alice,O=Zettrix Test,C=DE"}, // no MAC
    {"ec-default.p12", "Schlüssel", "1.2.840.10045.2.1", "CN=Erika,O=Zettrix Test,C=DE"},
    {"ec-legacy.p12", "Schlüssel", "1.2.840.10045.2.1", "CN=Erika,O=Zettrix Test,C=DE"},
};

class Pkcs12Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gFiles = new KeyFiles;
        if (!Sh("command -v openssl")) {
            gFiles->error = "the openssl command line is not installed";
            return;
        }
        const std::string d = gFiles->dir.path();
        // Wraps a path in the temporary directory in single quotes for the shell, since names and
        // subjects contain spaces.
        auto q = [&](const std::string& name) { return "'" + d + "/" + name + "'"; };
        // Makes a self-signed certificate with an unencrypted private key (-nodes); extra carries
        // further req options.
        auto cert = [&](const std::string& stem, const std::string& keySpec, const std::string& subject,
                        const std::string& extra) {
            return Sh("openssl req -x509 " + keySpec + " -nodes -keyout " + q(stem + ".key") + " -out " +
                      q(stem + ".crt") + " -subj '" + subject + "' -days 30 " + extra);
        };
        // Exports the key and certificate of stem as a PKCS#12 file protected by pw; options
        // choose the cipher or MAC form.
        auto p12 = [&](const std::string& stem, const std::string& out, const std::string& pw,
                       const std::string& options) {
            return Sh("openssl pkcs12 -export " + options + " -inkey " + q(stem + ".key") + " -in " +
                      q(stem + ".crt") + " -out " + q(out) + " -passout 'pass:" + pw + "'");
        };
        // Encrypts both the key bag and the certificate bag with SHA-1/3DES password-based
        // encryption instead of the newer defaults.
        const std::string legacy = "-legacy -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES";
        // Stops at the first failing command. Bob's certificate is limited to digitalSignature,
        // which KeyUsageIsRead checks, and bob.p12 has its own password.
        gFiles->ok =
            cert("rsa", "-newkey rsa:2048", "/C=DE/O=Zettrix Test/CN=Alice", "") &&
            cert("bob", "-newkey rsa:2048", "/C=DE/O=Zettrix Test/CN=Bob", "-addext keyUsage=digitalSignature") &&
            cert("ec", "-newkey ec -pkeyopt ec_paramgen_curve:P-256", "/C=DE/O=Zettrix Test/CN=Erika", "") &&
            p12("rsa", "rsa-default.p12", "geheim", "") && p12("rsa", "rsa-legacy.p12", "geheim", legacy) &&
            p12("rsa", "rsa-rc2.p12", "geheim", "-legacy") && p12("rsa", "rsa-nomac.p12", "geheim", "-nomac") && p12("bob", "bob.p12", "bob", "") &&
            p12("ec", "ec-default.p12", "Schlüssel", "") && p12("ec", "ec-legacy.p12", "Schlüssel", legacy);
        if (!gFiles->ok) gFiles->error = "openssl could not make the key files";
    }
    static void TearDownTestSuite() {
        delete gFiles;
        gFiles = nullptr;
    }
    void SetUp() override {
        if (!gFiles->ok) GTEST_SKIP() << gFiles->error;
    }
    // Full path of a file in the suite's temporary directory.
    static std::string Path(const std::string& name) { return gFiles->dir / name; }

    // A source opened with the file's password.
    static std::unique_ptr<CZtPkcs12Source> Open(const std::string& file, const std::string& password) {
        // Each file holds one key pair, so any other count is reported together with the file
        // name.
        auto s = std::make_unique<CZtPkcs12Source>();
        EXPECT_EQ(s->LoadFile(Path(file)), Result::Ok) << file;
        EXPECT_EQ(s->Open(password), Result::Ok) << file;
        EXPECT_EQ(s->Count(), 1u) << file;
        return s;
    }
};

// For each file, a wrong or empty password is refused and leaves nothing listed. The right
// password gives one certificate whose fields match the table.
TEST_F(Pkcs12Test, FilesOpenWithTheirPasswordOnly) {
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.file);
        CZtPkcs12Source source;
        ASSERT_EQ(source.LoadFile(Path(f.file)), Result::Ok);
        EXPECT_EQ(source.Open("falsch"), Result::WrongPassword);
        EXPECT_EQ(source.Count(), 0u);
        EXPECT_EQ(source.Open(""), Result::WrongPassword);
        ASSERT_EQ(source.Open(f.password), Result::Ok);
        ASSERT_EQ(source.Count(), 1u);
        const CZtCertificateInfo& cert = source.Certificate(0);
        EXPECT_EQ(cert.keyAlgorithm, f.algorithm);
        EXPECT_EQ(cert.subject, f.subject);
        EXPECT_TRUE(cert.AllowsEncipherment());
        ASSERT_NE(source.KeyObject(0), nullptr);
        // The key object's public key must be, byte for byte, the one in its certificate.
        EXPECT_EQ(source.KeyObject(0)->PublicKeyBytes(), cert.publicKeyBytes);
        source.Release();
        EXPECT_EQ(source.Count(), 0u);
        EXPECT_EQ(source.Open(f.password), Result::NotPfx); // the file's bytes are gone
    }
    // The message for a wrong password is compared in full.
    EXPECT_STREQ(MessageText(CZtPkcs12Source::Message(Result::WrongPassword)),
                 "Das Passwort war falsch.\nBitte versuchen Sie es noch einmal.");
}

TEST_F(Pkcs12Test, KeyUsageIsRead) {
    auto bob = Open("bob.p12", "bob");
    const CZtCertificateInfo& cert = bob->Certificate(0);
    EXPECT_TRUE(cert.hasKeyUsage);
    EXPECT_EQ(cert.keyUsage, 1u); // digitalSignature only
    EXPECT_FALSE(cert.AllowsEncipherment());
}

TEST_F(Pkcs12Test, KeyObjectsEncryptAndDecryptWithTheSchemesOfTheirKey) {
    // 32 bytes, each 0x42.
    const std::string secret(32, '\x42');
    // supported says whether the key accepts the scheme OID: the RSA key takes both RSA OIDs and
    // the EC key only the EC one. An unsupported pair must give no ciphertext.
    struct Case {
        const char* file;
        const char* password;
        const char* oid;
        bool supported;
    } cases[] = {
        {"rsa-default.p12", "geheim", "1.2.840.113549.1.1.1", true},
        {"rsa-default.p12", "geheim", "1.2.840.113549.1.1.7", true},
        {"rsa-default.p12", "geheim", "1.2.840.10045.2.1", false},
        {"ec-default.p12", "Schlüssel", "1.2.840.10045.2.1", true},
        {"ec-default.p12", "Schlüssel", "1.2.840.113549.1.1.1", false},
        {"ec-default.p12", "Schlüssel", "1.2.840.113549.1.1.7", false},
    };
    // Each case opens its own source, so no key object is shared between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.oid);
        auto source = Open(c.file, c.password);
        CZtKeyObject* key = source->KeyObject(0);
        auto cipher = key->EncryptToPublicKey(secret, c.oid);
        ASSERT_EQ(cipher.has_value(), c.supported);
        // 64 arbitrary bytes never decrypt, whether or not the scheme is supported.
        EXPECT_FALSE(key->DecryptWithPrivateKey(std::string(64, 'x'), c.oid).has_value());
        if (!c.supported) continue;
        EXPECT_NE(*cipher, secret);
        auto plain = key->DecryptWithPrivateKey(*cipher, c.oid);
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(plain->view(), secret);
        // Damaged ciphertext does not decrypt to the secret.
        std::string damaged = *cipher;
        // Flips the lowest bit of the middle byte.
        damaged[damaged.size() / 2] ^= 1;
        auto bad = key->DecryptWithPrivateKey(damaged, c.oid);
        // The key may refuse the damaged ciphertext or return other bytes; only getting the secret
        // back fails the test.
        EXPECT_TRUE(!bad || bad->view() != secret);
    }
}

// Name-and-password credentials with no key object.
CZtCredentials Np(std::string name, std::string password) { return {std::move(name), std::move(password), nullptr}; }
CZtCredentials Cert(CZtKeyObject* key) { return {"", "", key}; }

// Encrypts `text` as an item under the ring's keys.
std::string Item(const CZtKeyRing& ring, const std::string& text) { return ring.WriteItem("ZT08", text)->substr(4); }

// The text is 32 bytes long. It is written as an item under the creating ring's keys and read back
// in every case that opens.
TEST_F(Pkcs12Test, KeyRingOpensCertificateBlocks) {
    const std::string text = "vertraulicher Text, sechzehn Zei";
    std::string area, item;
    {
        auto alice = Open("rsa-default.p12", "geheim");
        CZtKeyRing ring;
        ASSERT_TRUE(ring.CreateEncryption(Cert(alice->KeyObject(0))));
        ASSERT_TRUE(ring.PrepareSave());
        area = ring.KeyArea();
        item = Item(ring, text);
    }
    // One prompter serves all cases and is checked at the end: no case, whether it opens or not,
    // may produce a message.
    test::ScriptedPrompter prompter;
    struct Case {
        const char* file;
        const char* password;
        bool opens;
    } cases[] = {
        {"rsa-default.p12", "geheim", true},
        {"rsa-legacy.p12", "geheim", true}, // the same key pair in the other form
        {"bob.p12", "bob", false},          // another certificate: no block of its own
        {"ec-default.p12", "Schlüssel", false},
    };
    // Each case gets a fresh ring loaded from the same area.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto source = Open(c.file, c.password);
        CZtKeyRing ring(&prompter);
        ASSERT_EQ(ring.LoadKeyArea(area), 0);
        EXPECT_EQ(ring.Unlock(Cert(source->KeyObject(0))), c.opens);
        EXPECT_EQ(ring.State(), c.opens ? CZtKeyRing::kUnlocked : CZtKeyRing::kLocked);
        // The area has no name-and-password block, so these credentials never open it, even after
        // a certificate has.
        EXPECT_FALSE(ring.Unlock(Np("Alice", "geheim")));
        if (!c.opens) continue;
        // The item from the creating ring reads back under the document key, also when it was
        // found through the other file form.
        auto read = ring.ReadItem("ZT08", item);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->view(), text);
    }
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(Pkcs12Test, NamePasswordAndCertificateBlocksOpenEither) {
    auto alice = Open("rsa-legacy.p12", "geheim");
    std::string area;
    {
        CZtKeyRing ring;
        // The ring starts with a name-and-password block. AddCredentials then adds a certificate
        // block, given the existing credentials.
        ASSERT_TRUE(ring.CreateEncryption(Np("Carol", "pw-carol")));
        ASSERT_TRUE(ring.AddCredentials(Np("Carol", "pw-carol"), Cert(alice->KeyObject(0))));
        ASSERT_TRUE(ring.PrepareSave());
        area = ring.KeyArea();
    }
    SecureBytes key;
    // Each kind of credentials opens the area on its own. key keeps the first document key, so the
    // second must match it.
    for (const auto& credentials : {Np("Carol", "pw-carol"), Cert(alice->KeyObject(0))}) {
        CZtKeyRing ring;
        ASSERT_EQ(ring.LoadKeyArea(area), 0);
        ASSERT_TRUE(ring.Unlock(credentials));
        if (key.empty()) key = ring.DocumentKey();
        EXPECT_EQ(ring.DocumentKey(), key);
    }
    // A certificate whose key cannot decrypt the block leaves the ring closed.
    auto bob = Open("bob.p12", "bob");
    CZtKeyRing ring;
    ASSERT_EQ(ring.LoadKeyArea(area), 0);
    // Bob's key finds no block it can decrypt, so the ring stays closed and gives no document key.
    EXPECT_FALSE(ring.Unlock(Cert(bob->KeyObject(0))));
    EXPECT_TRUE(ring.DocumentKey().empty());
}

// Hands the ring an elliptic-curve key object as if it were RSA, so that a
// block for it can be made; the block is then marked as elliptic-curve.
class PretendRsa : public CZtKeyObject {
public:
    // Keeps only a reference, so the wrapped key object must outlive this one.
    explicit PretendRsa(CZtKeyObject& ec) : ec_(ec) {}
    // Reports the RSA OID so that CreateEncryption accepts the key.
    std::string PublicKeyAlgorithm() const override { return std::string(kOidRsaEncryption); }
    std::string PublicKeyBytes() const override { return ec_.PublicKeyBytes(); }
    // Ignores the scheme the ring asks for and encrypts with the EC scheme. The block therefore
    // holds an EC ciphertext under an RSA mark until the test changes that mark.
    std::optional<std::string> EncryptToPublicKey(std::string_view data, std::string_view) override {
        return ec_.EncryptToPublicKey(data, kOidEcPublicKey);
    }
    // Never decrypts; the object is only used to create the block.
    std::optional<SecureBytes> DecryptWithPrivateKey(std::string_view, std::string_view) override {
        return std::nullopt;
    }

private:
    CZtKeyObject& ec_;
};

TEST_F(Pkcs12Test, EllipticCurveBlocksOpenWithTheirKey) {
    auto erika = Open("ec-legacy.p12", "Schlüssel");
    PretendRsa pretend(*erika->KeyObject(0));
    std::string area;
    {
        CZtKeyRing ring;
        // New blocks are made for RSA certificates only.
        EXPECT_FALSE(ring.CreateEncryption(Cert(erika->KeyObject(0))));
        EXPECT_EQ(ring.State(), CZtKeyRing::kUnencrypted);
        ASSERT_TRUE(ring.CreateEncryption(Cert(&pretend)));
        area = ring.KeyArea();
    }
    // The byte at kBlockSize must exist before it is overwritten.
    ASSERT_GT(area.size(), CZtKeyRing::kBlockSize);
    area[CZtKeyRing::kBlockSize] = 2; // the algorithm byte of the extension
    // A second file of the same key pair, in another form, opens the re-marked block.
    auto reopened = Open("ec-default.p12", "Schlüssel");
    CZtKeyRing ring;
    ASSERT_EQ(ring.LoadKeyArea(area), 0);
    EXPECT_TRUE(ring.Unlock(Cert(reopened->KeyObject(0))));
}

// Every check here only requires that Open does not succeed; loading may still accept a damaged
// file.
TEST_F(Pkcs12Test, DamagedFilesFailCleanly) {
    std::string bytes = test::ReadFile(Path("rsa-legacy.p12"));
    ASSERT_FALSE(bytes.empty());
    CZtPkcs12Source source;
    // Cuts the file at every 29th byte, starting with the empty prefix; any prefix that loads must
    // not open.
    for (size_t n = 0; n < bytes.size(); n += 29) {
        auto r = source.LoadBytes(bytes.substr(0, n));
        if (r == Result::Ok) {
            EXPECT_NE(source.Open("geheim"), Result::Ok) << n;
        }
    }
    // A changed byte anywhere: the MAC or the structure catches it.
    for (size_t i = 0; i < bytes.size(); i += 41) {
        std::string changed = bytes;
        // Flips one bit in every 41st byte, starting with the first.
        changed[i] ^= 0x10;
        if (source.LoadBytes(changed) == Result::Ok) {
            Result r = source.Open("geheim");
            EXPECT_NE(r, Result::Ok) << i;
        }
    }
    // Text that is no PKCS#12 file, a missing file and a PEM certificate file are all reported as
    // NotPfx.
    EXPECT_EQ(source.LoadBytes("not a key file"), Result::NotPfx);
    EXPECT_EQ(source.LoadFile(Path("missing.p12")), Result::NotPfx);
    EXPECT_EQ(source.LoadFile(Path("rsa.crt")), Result::NotPfx);
    // The message for NotPfx is compared in full.
    EXPECT_STREQ(MessageText(CZtPkcs12Source::Message(Result::NotPfx)),
                 "Die PKCS#12 Datei konnte nicht initialisiert werden.\nBitte geben Sie eine andere PKCS#12 Datei an.");
}

TEST(CertificateName, RdnsInReverseOrderWithShortNames) {
    // SET { SEQ { OID 2.5.4.6, PrintableString "DE" } }, then O, then an
    // unknown OID 2.5.4.99 and CN.
    auto rdn = [](std::string oid, uint8_t tag, std::string value) {
        // Builds the attribute as DER: OID tag 0x06, then the value with its own tag. Each length
        // is written as a single byte, so every piece must stay under 128 bytes.
        std::string atv = "\x06" + std::string(1, char(oid.size())) + oid + std::string(1, char(tag)) +
                          std::string(1, char(value.size())) + value;
        // Wraps the attribute in a SEQUENCE (0x30) and then in a one-element SET (0x31).
        std::string seq = "\x30" + std::string(1, char(atv.size())) + atv;
        return "\x31" + std::string(1, char(seq.size())) + seq;
    };
    // The CN value is a BMPString (tag 0x1E) of two-byte characters, so its four bytes give the
    // two letters Al.
    std::string name = rdn("\x55\x04\x06", 0x13, "DE") + rdn("\x55\x04\x0a", 0x0C, "Zettrix Gr\xC3\xBCn") +
                       rdn("\x55\x04\x63", 0x13, "x") + rdn("\x55\x04\x03", 0x1E, std::string("\0A\0l", 4));
    EXPECT_EQ(NameText(name), "CN=Al,2.5.4.99=x,O=Zettrix Gr\xC3\xBCn,C=DE");
    // A UTF8String that is not UTF-8 cannot be shown.
    EXPECT_FALSE(NameText(rdn("\x55\x04\x03", 0x0C, "\xFF")).has_value());
}

} // namespace
