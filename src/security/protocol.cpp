// SPDX-License-Identifier: GPL-3.0-or-later
#include "security/protocol.h"

#include "security/crypto.h"
#include "security/textforms.h"

#include <cstdio>

namespace zt {

namespace {

constexpr std::string_view kZeroIv("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);

// The parts are joined without separators into one buffer, sized first and then filled in order.
SecureBytes Concat(std::initializer_list<std::string_view> parts) {
    size_t total = 0;
    for (auto p : parts) total += p.size();
    SecureBytes out;
    out.resize(total);
    size_t at = 0;
    for (auto p : parts) {
        std::copy(p.begin(), p.end(), out.data() + at);
        at += p.size();
    }
    return out;
}

// 32 fresh random bytes as 64 upper-hex characters.
std::optional<std::string> DrawNonce() {
    // If the random source fails, the nonce is nullopt, and so is every sealing call that needs
    // one.
    auto bytes = DrawRandom(32);
    if (!bytes) return std::nullopt;
    return UpperHex(*bytes);
}

} // namespace

// The short PSK is the 64-character hex form of the SHA-256 digest. With an empty cadd it is
// returned as is. Otherwise it is stretched by ProtocolPskFromShort.
SecureBytes ProtocolPsk(std::string_view cadd, std::string_view user, std::string_view password) {
    SecureBytes h = SecureHex(Sha256(Concat({"ZTpsk", user, password})));
    if (cadd.empty()) return h;
    return ProtocolPskFromShort(cadd, h);
}

SecureBytes ProtocolPskFromShort(std::string_view cadd, std::string_view shortPsk) {
    if (cadd.empty()) return SecureBytes(shortPsk);
    // 999 further rounds, each appending the round number as 8 upper-hex digits;
    // the first round hashes the 64 hex characters, every later one the digest.
    SecureBytes x(shortPsk);
    // The rounds count down. The first appends "000003E7" for 999, and the last appends
    // "00000001".
    for (unsigned n = 999; n >= 1; --n) {
        char number[9];
        std::snprintf(number, sizeof number, "%08X", n);
        x = Sha256(Concat({x, std::string_view(number, 8)}));
    }
    SecureBytes h2 = SecureHex(Sha256(x));
    // With a cadd the result is the raw 32-byte digest, not hex. Its form therefore differs from
    // the short PSK returned when cadd is empty.
    return Sha256(Concat({"ZTkeyadd", h2, cadd}));
}

// The distinct prefixes keep the encryption key and the MAC key different even when both use the
// same PSK and nonce.
SecureBytes ProtocolKeyEnc(std::string_view psk, std::string_view crand) {
    return Sha256(Concat({"ZTkeyenc", psk, crand}));
}

SecureBytes ProtocolKeyMac(std::string_view psk, std::string_view mrand) {
    return Sha256(Concat({"ZTkeymac", psk, mrand}));
}

SealedPayload SealPayloadWithPsk(std::string_view plaintext, std::string_view psk, std::string_view crand) {
    SecureBytes key = ProtocolKeyEnc(psk, crand);
    auto cipher = AesCbcEncrypt(key, kZeroIv, plaintext, CbcPadding::Pkcs7);
    // The nonce is returned with the ciphertext because OpenPayloadPsk needs the same crand to
    // derive the key again.
    return {Base64Encode(*cipher), std::string(crand)};
}

SealedPayload SealPayloadWith(std::string_view plaintext, std::string_view user, std::string_view password,
                              std::string_view cadd, std::string_view crand) {
    return SealPayloadWithPsk(plaintext, ProtocolPsk(cadd, user, password), crand);
}

std::optional<SealedPayload> SealPayload(std::string_view plaintext, std::string_view user,
                                         std::string_view password, std::string_view cadd) {
    auto crand = DrawNonce();
    if (!crand) return std::nullopt;
    return SealPayloadWith(plaintext, user, password, cadd, *crand);
}

std::optional<SealedPayload> SealPayloadPsk(std::string_view plaintext, std::string_view psk) {
    auto crand = DrawNonce();
    if (!crand) return std::nullopt;
    return SealPayloadWithPsk(plaintext, psk, *crand);
}

std::optional<EnvelopeTag> EnvelopeMacPsk(std::string_view cipher, std::string_view macData, std::string_view psk,
                                          std::optional<std::string_view> mrand) {
    EnvelopeTag tag;
    if (mrand) {
        tag.mrand = std::string(*mrand);
    } else {
        auto drawn = DrawNonce();
        if (!drawn) return std::nullopt;
        tag.mrand = std::move(*drawn);
    }
    // A given mrand reproduces an earlier tag for checking. Without one, a fresh nonce is drawn
    // and returned in the tag.
    SecureBytes key = ProtocolKeyMac(psk, tag.mrand);
    std::string data;
    data.reserve(cipher.size() + macData.size() + tag.mrand.size());
    data.append(cipher).append(macData).append(tag.mrand);
    auto e = AesCbcEncrypt(key, kZeroIv, data, CbcPadding::Pkcs7);
    // The tag is the last 16-byte CBC block of the encrypted data. For example, 40 bytes of data
    // pad to 48, giving three blocks, and the third block is Base64-encoded.
    tag.mac = Base64Encode(std::string_view(*e).substr(e->size() - 16));
    return tag;
}

std::optional<EnvelopeTag> EnvelopeMac(std::string_view cipher, std::string_view macData,
                                       std::string_view user, std::string_view password,
                                       std::string_view cadd, std::optional<std::string_view> mrand) {
    return EnvelopeMacPsk(cipher, macData, ProtocolPsk(cadd, user, password), mrand);
}

std::optional<SecureBytes> OpenPayloadPsk(std::string_view cipher, std::string_view crand, std::string_view psk) {
    auto raw = Base64Decode(cipher);
    if (!raw) return std::nullopt;
    SecureBytes key = ProtocolKeyEnc(psk, crand);
    auto plain = AesCbcDecrypt(key, kZeroIv, *raw);
    // Bad Base64, a failed decryption, or invalid PKCS#7 padding all give nullopt. No MAC is
    // checked here.
    if (!plain || !RemovePkcs7Padding(*plain)) return std::nullopt;
    return plain;
}

std::optional<SecureBytes> OpenPayload(std::string_view cipher, std::string_view crand, std::string_view cadd,
                                       std::string_view user, std::string_view password) {
    return OpenPayloadPsk(cipher, crand, ProtocolPsk(cadd, user, password));
}

SecureBytes Hauth(std::string_view user, std::string_view password) {
    // This derives a separate hex value from the user and password under its own prefix, unrelated
    // to the payload keys.
    return SecureHex(Sha256(Concat({"ZThauth", user, password})));
}

} // namespace zt
