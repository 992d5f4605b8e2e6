// SPDX-License-Identifier: GPL-3.0-or-later
#include "security/pkcs12source.h"

#include "security/pkcs12.h"

#include <crypto++/eccrypto.h>
#include <crypto++/filters.h>
#include <crypto++/oids.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>

#include <fstream>

namespace zt {

namespace {

using CryptoPP::byte;

// This limits the RSA modulus size, in bits, that Make accepts from a certificate.
constexpr unsigned kMaxRsaBits = 16384;

// This reinterprets the view's characters as Crypto++ bytes without copying them.
const byte* B(std::string_view s) { return reinterpret_cast<const byte*>(s.data()); }

CryptoPP::RandomNumberGenerator& Rng() {
    // There is one generator per thread, so key objects used on different threads never share a
    // pool.
    thread_local CryptoPP::AutoSeededRandomPool pool;
    return pool;
}

// BERDecode throws a CryptoPP::Exception on malformed input, and callers catch it. False means
// bytes were left over after a well-formed key.
template <class Key>
bool Decode(Key& key, std::string_view der) {
    CryptoPP::StringSource src(B(der), der.size(), true);
    key.BERDecode(src);
    return src.AnyRetrievable() == false;
}

class Pkcs12KeyObject : public CZtKeyObject {
public:
    std::string PublicKeyAlgorithm() const override { return cert_.keyAlgorithm; }
    std::string PublicKeyBytes() const override { return cert_.publicKeyBytes; }

    std::optional<std::string> EncryptToPublicKey(std::string_view data, std::string_view oid) override {
        try {
            // The mechanism OID and the loaded key kind must both fit. An RSA OID with an EC key,
            // or any other OID, gives nullopt.
            if (rsa_ && oid == kOidRsaEncryption) {
                CryptoPP::RSAES_PKCS1v15_Encryptor e(*rsaPublic_);
                return Encrypt(e, data);
            }
            if (rsa_ && oid == kOidRsaOaep) {
                CryptoPP::RSAES_OAEP_SHA_Encryptor e(*rsaPublic_);
                return Encrypt(e, data);
            }
            if (ec_ && oid == kOidEcPublicKey) {
                // ECIES uses the certificate's EC public key. The curve comes from that key.
                CryptoPP::ECIES<CryptoPP::ECP>::Encryptor e;
                e.AccessKey() = *ecPublic_;
                return Encrypt(e, data);
            }
        } catch (const CryptoPP::Exception&) {
        }
        return std::nullopt;
    }

    std::optional<SecureBytes> DecryptWithPrivateKey(std::string_view data, std::string_view oid) override {
        try {
            if (rsa_ && oid == kOidRsaEncryption) {
                CryptoPP::RSAES_PKCS1v15_Decryptor d(*rsa_);
                return Decrypt(d, data);
            }
            if (rsa_ && oid == kOidRsaOaep) {
                CryptoPP::RSAES_OAEP_SHA_Decryptor d(*rsa_);
                return Decrypt(d, data);
            }
            if (ec_ && oid == kOidEcPublicKey) {
                CryptoPP::ECIES<CryptoPP::ECP>::Decryptor d;
                d.AccessKey() = *ec_;
                return Decrypt(d, data);
            }
        } catch (const CryptoPP::Exception&) {
        }
        return std::nullopt;
    }

    // The key must belong to the certificate. For RSA, the modulus is at most 16384 bits, the
    // moduli and public exponents match, and the private key passes level-1 validation. For EC,
    // the group parameters match, both keys validate, and the public point derived from the
    // private key equals the certificate's. Any other key algorithm gives nullptr.
    static std::unique_ptr<CZtKeyObject> Make(const CZtCertificateInfo& cert, std::string_view pkcs8) {
        auto k = std::make_unique<Pkcs12KeyObject>();
        k->cert_ = cert;
        try {
            if (cert.keyAlgorithm == kOidRsaEncryption) {
                auto pub = std::make_unique<CryptoPP::RSA::PublicKey>();
                auto priv = std::make_unique<CryptoPP::RSA::PrivateKey>();
                if (!Decode(*pub, cert.spki) || !Decode(*priv, pkcs8)) return nullptr;
                // The checks are ordered so that an oversized modulus is rejected before the
                // costlier Validate call runs.
                if (pub->GetModulus().BitCount() > kMaxRsaBits || pub->GetModulus() != priv->GetModulus() ||
                    pub->GetPublicExponent() != priv->GetPublicExponent() || !priv->Validate(Rng(), 1))
                    return nullptr;
                k->rsaPublic_ = std::move(pub);
                k->rsa_ = std::move(priv);
                return k;
            }
            if (cert.keyAlgorithm == kOidEcPublicKey) {
                auto pub = std::make_unique<CryptoPP::DL_PublicKey_EC<CryptoPP::ECP>>();
                auto priv = std::make_unique<CryptoPP::DL_PrivateKey_EC<CryptoPP::ECP>>();
                if (!Decode(*pub, cert.spki) || !Decode(*priv, pkcs8)) return nullptr;
                if (!(pub->GetGroupParameters() == priv->GetGroupParameters()) || !priv->Validate(Rng(), 1) ||
                    !pub->Validate(Rng(), 1))
                    return nullptr;
                CryptoPP::DL_PublicKey_EC<CryptoPP::ECP> derived;
                priv->MakePublicKey(derived);
                if (!(derived.GetPublicElement() == pub->GetPublicElement())) return nullptr;
                k->ecPublic_ = std::move(pub);
                k->ec_ = std::move(priv);
                return k;
            }
        } catch (const CryptoPP::Exception&) {
        }
        return nullptr;
    }

private:
    template <class E>
    static std::optional<std::string> Encrypt(E& e, std::string_view data) {
        // A ciphertext length of 0 means the library cannot handle this plaintext length. RSA has
        // a fixed maximum plaintext: with a 2048-bit key, PKCS #1 v1.5 allows 256 − 11 = 245 bytes
        // and OAEP with SHA-1 allows 256 − 42 = 214. ECIES reports 0 here, meaning no fixed limit.
        size_t n = e.CiphertextLength(data.size());
        if (n == 0 || (e.FixedMaxPlaintextLength() != 0 && data.size() > e.FixedMaxPlaintextLength()))
            return std::nullopt;
        std::string out(n, '\0');
        e.Encrypt(Rng(), B(data), data.size(), reinterpret_cast<byte*>(out.data()));
        return out;
    }

    template <class D>
    static std::optional<SecureBytes> Decrypt(D& d, std::string_view data) {
        // RSA ciphertext must be exactly the modulus length, for example 256 bytes for a 2048-bit
        // key. ECIES has no fixed length and reports 0.
        if (data.empty() || (d.FixedCiphertextLength() != 0 && data.size() != d.FixedCiphertextLength()))
            return std::nullopt;
        size_t max = d.MaxPlaintextLength(data.size());
        if (max == 0) return std::nullopt;
        // The buffer is sized to the maximum plaintext, then shrunk to the length the library
        // reports. Bad padding or a failed ECIES check yields isValidCoding false.
        SecureBytes out(max);
        CryptoPP::DecodingResult r = d.Decrypt(Rng(), B(data), data.size(), out.data());
        if (!r.isValidCoding || r.messageLength > max) return std::nullopt;
        out.resize(r.messageLength);
        return out;
    }

    // After a successful Make, exactly one pair is set: the RSA public and private keys, or the EC
    // ones. The public key comes from the certificate, not from the PKCS#8 data.
    CZtCertificateInfo cert_;
    std::unique_ptr<CryptoPP::RSA::PublicKey> rsaPublic_;
    std::unique_ptr<CryptoPP::RSA::PrivateKey> rsa_;
    std::unique_ptr<CryptoPP::DL_PublicKey_EC<CryptoPP::ECP>> ecPublic_;
    std::unique_ptr<CryptoPP::DL_PrivateKey_EC<CryptoPP::ECP>> ec_;
};

} // namespace

std::unique_ptr<CZtKeyObject> MakePkcs12KeyObject(const CZtCertificateInfo& certificate,
                                                  std::string_view privateKeyInfo) {
    return Pkcs12KeyObject::Make(certificate, privateKeyInfo);
}

struct CZtPkcs12Source::Entry {
    CZtCertificateInfo certificate;
    std::unique_ptr<CZtKeyObject> key;
};

CZtPkcs12Source::CZtPkcs12Source() = default;
// The destructor releases the source, so the file's bytes are wiped when it is destroyed.
CZtPkcs12Source::~CZtPkcs12Source() { Release(); }

CZtPkcs12Source::Result CZtPkcs12Source::LoadFile(const std::string& path) {
    // Any earlier file and key objects are dropped first, even when the new file then fails to
    // load.
    Release();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result::NotPfx;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // An empty file, an unreadable size, or anything over kMaxKeyFileSize (16 MiB) is reported as
    // NotPfx, the same as a file that cannot be opened.
    if (size <= 0 || size_t(size) > kMaxKeyFileSize) return Result::NotPfx;
    in.seekg(0);
    SecureBytes bytes{size_t(size)};
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return Result::NotPfx;
    if (!LooksLikePfx(bytes)) return Result::NotPfx;
    // file_ is only replaced once the outer structure checks out. Open relies on a non-empty file_
    // as its sign of a loaded file.
    file_ = std::move(bytes);
    return Result::Ok;
}

CZtPkcs12Source::Result CZtPkcs12Source::LoadBytes(std::string_view bytes) {
    Release();
    if (bytes.size() > kMaxKeyFileSize || !LooksLikePfx(bytes)) return Result::NotPfx;
    file_ = SecureBytes(bytes);
    return Result::Ok;
}

CZtPkcs12Source::Result CZtPkcs12Source::Open(std::string_view password) {
    // Entries are cleared before anything else, so a failed Open leaves none. file_ is kept, so
    // Open can be tried again with another password.
    entries_.clear();
    if (file_.empty()) return Result::NotPfx;
    CZtPfxContent content;
    PfxResult r = ReadPfx(file_, password, content);
    if (r == PfxResult::NotPfx) return Result::NotPfx;
    if (r == PfxResult::WrongPassword) return Result::WrongPassword;
    for (auto& cert : content.certificates) {
        // Keys and certificates belong together by their localKeyId; the key
        // must also fit the certificate's public key.
        std::unique_ptr<CZtKeyObject> key;
        // Pass 0 tries only keys whose localKeyId equals the certificate's non-empty id. Pass 1
        // tries every other key. For example, take a certificate with id "A" and keys "B" and "A":
        // key "A" is tried first, and "B" only if "A" does not fit. A certificate without an id
        // effectively gets one pass over all keys. A key is not used up, so several certificates
        // may share it.
        for (int pass = 0; pass < 2 && !key; ++pass)
            for (auto& k : content.keys) {
                bool idMatch = !cert.localKeyId.empty() && cert.localKeyId == k.localKeyId;
                if ((pass == 0) != idMatch) continue;
                if ((key = MakePkcs12KeyObject(cert.info, k.privateKeyInfo))) break;
            }
        if (!key) continue; // a certificate of the chain without its key
        auto e = std::make_unique<Entry>();
        e->certificate = std::move(cert.info);
        e->key = std::move(key);
        entries_.push_back(std::move(e));
    }
    return entries_.empty() ? Result::NoCertificate : Result::Ok;
}

size_t CZtPkcs12Source::Count() const { return entries_.size(); }
// The accessors use at(), so an index at or past Count throws std::out_of_range.
const CZtCertificateInfo& CZtPkcs12Source::Certificate(size_t i) const { return entries_.at(i)->certificate; }
CZtKeyObject* CZtPkcs12Source::KeyObject(size_t i) const { return entries_.at(i)->key.get(); }

void CZtPkcs12Source::Release() {
    entries_.clear();
    file_.clear();
}

SecurityMsg CZtPkcs12Source::Message(Result r) {
    switch (r) {
    case Result::WrongPassword: return SecurityMsg::KeyFileWrongPassword;
    case Result::NoCertificate: return SecurityMsg::KeyFileNoCertificate;
    // Ok also maps to the not-a-PFX message.
    default: return SecurityMsg::KeyFileNotPfx;
    }
}

} // namespace zt
