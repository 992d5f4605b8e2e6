// SPDX-License-Identifier: GPL-3.0-or-later
// Known answers for the message keys and the envelope operations. Expected
// values were computed independently with python3 hashlib and
// openssl enc -aes-256-cbc (zero IV, PKCS#7 padding).
#include "security/crypto.h"
#include "security/protocol.h"
#include "security/textforms.h"

#include <gtest/gtest.h>

using namespace zt;

namespace {

// The user name holds the single byte 0xFC rather than a two-byte UTF-8 sequence, so every
// derivation below sees that raw byte.
const std::string kUser = "m\xfcller";
const std::string kPassword = "Geheim&<1";
// The CADD text selects the long PSK form. Its two spaces before the day are part of the input,
// since a one-character change gives another PSK.
const std::string kCadd = "Wed Dec  9 01:33:48 2026";
const std::string kPlain = "<?xml version=\"1.0\" encoding=\"Latin1\" ?>\n<XML_ZETTRIX/>";

// Builds 32 consecutive byte values from start upward and upper-hex encodes them into 64
// characters. For example, Nonce(0) gives "000102…1F" and Nonce(32) gives "202122…3F", so the two
// nonces never share a byte.
std::string Nonce(int start) {
    std::string b;
    for (int i = 0; i < 32; ++i) b.push_back(char(start + i));
    return UpperHex(b);
}
// Fixed nonces make the keys, the cipher and the MAC deterministic, so they can be compared with
// the stored answers.
const std::string kCrand = Nonce(0);
const std::string kMrand = Nonce(32);

// The MAC input is the user, then a literal "1", then the client nonce. For kUser this is the six
// user bytes, "1" and the 64 hex characters of kCrand.
std::string MacData(const std::string& user) { return user + "1" + kCrand; }

// One row of known answers. An empty cadd means the short PSK form; a non-empty cadd means the
// long form.
struct Form {
    std::string cadd, psk, keyEnc, keyMac, cipher, mac;
};

// Row 0 is the short form with no CADD, and row 1 is the long form with kCadd.
const Form kForms[] = {
    {"", "624c5ab0c29930fedf9679bedbfc52d79e953e0bbb3ba6d81ddb17462fd5e53a",
     "96fbbe0fa368df2aa22cc1e95118cf599b083e891cfacf9b44676b4291225eec",
     "d2139cd851cc4a45e422496145da7cff82e34114138b3e60ba8d0106e1e67a9d",
     "XHuq4B+nHNZ9Uj4GAUW0Q/4WERIoYT8mayBpDe+mPB2kewbHpa5iGWHqZ6hgwenhOwrYDorhoXMTtKMBUJ2R3w==",
     "8Cn9ylwA89WVIIjjLzP/gA=="},
    {kCadd, "9a3ab3fe5da0529d05668935074b8f0b499ad47281819a902f271b0bc0ee3867",
     "9aff5a36d3c79b871fea413f26d1d0d588508e3e9377a1daf3d1c36fbcc6067f",
     "30f2d69c7ec5772f1c2e9219617c968871a19b82b0075185639b380a37d21ae5",
     "CnWwU7bXg3VNSEKccKErj5yJpCANSQ+RjA/4MrRDYNFUvjGok9TmG/+4819dBqDk+gBFor9zBhSi1NN1gydpsA==",
     "66k3Ys93lydiYegXPk7jAA=="},
};

} // namespace

TEST(Protocol, PskShortAndLongForm) {
    // An empty CADD gives the short form, which is compared directly as text.
    SecureBytes shortForm = ProtocolPsk("", kUser, kPassword);
    // The short form is the 64 lower-hex characters themselves.
    EXPECT_EQ(shortForm, kForms[0].psk);
    SecureBytes longForm = ProtocolPsk(kCadd, kUser, kPassword);
    // The long form is 32 raw bytes, so it is compared through LowerHex.
    EXPECT_EQ(longForm.size(), 32u);
    EXPECT_EQ(LowerHex(longForm), kForms[1].psk);
    // Moving the CADD time by one second changes the PSK, so the exact CADD text is bound into the
    // key.
    EXPECT_NE(LowerHex(ProtocolPsk("Wed Dec  9 01:33:49 2026", kUser, kPassword)), kForms[1].psk);
}

TEST(Protocol, MessageKeysSealAndMac) {
    for (const auto& f : kForms) {
        SecureBytes psk = ProtocolPsk(f.cadd, kUser, kPassword);
        // The encryption key depends on the PSK and CRAND, while the MAC key depends on the PSK
        // and MRAND.
        EXPECT_EQ(LowerHex(ProtocolKeyEnc(psk, kCrand)), f.keyEnc) << f.cadd;
        EXPECT_EQ(LowerHex(ProtocolKeyMac(psk, kMrand)), f.keyMac) << f.cadd;

        // SealPayloadWith takes the nonce from the caller, so the Base64 cipher is reproducible.
        SealedPayload sealed = SealPayloadWith(kPlain, kUser, kPassword, f.cadd, kCrand);
        EXPECT_EQ(sealed.cipher, f.cipher);
        EXPECT_EQ(sealed.crand, kCrand);

        // Passing an MRAND makes EnvelopeMac use it instead of drawing a fresh one, which is the
        // receiver's path.
        auto tag = EnvelopeMac(f.cipher, MacData(kUser), kUser, kPassword, f.cadd, std::string_view(kMrand));
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->mac, f.mac);
        EXPECT_EQ(tag->mrand, kMrand);

        // Opening needs the same CRAND and CADD that sealing used.
        auto plain = OpenPayload(f.cipher, kCrand, f.cadd, kUser, kPassword);
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, kPlain);
    }
    // The two PSK forms give different keys for the same password.
    EXPECT_NE(kForms[0].keyEnc, kForms[1].keyEnc);
}

TEST(Protocol, MacFailsForAnotherUserOrChangedCipher) {
    const Form& f = kForms[1];
    // The credentials stay the same; only the user inside the MAC data differs, and that alone
    // changes the tag.
    auto asOther = EnvelopeMac(f.cipher, MacData("mueller"), kUser, kPassword, f.cadd, std::string_view(kMrand));
    ASSERT_TRUE(asOther);
    EXPECT_NE(asOther->mac, f.mac);
    std::string changed = f.cipher;
    // Sets index 3 to 'A', or to 'B' if it already was 'A', so the cipher always changes in
    // exactly one character.
    changed[3] = changed[3] == 'A' ? 'B' : 'A';
    EXPECT_NE(EnvelopeMac(changed, MacData(kUser), kUser, kPassword, f.cadd, std::string_view(kMrand))->mac, f.mac);
    // A receiver that falls back to the short form (no CADD) does not reproduce the MAC.
    EXPECT_NE(EnvelopeMac(f.cipher, MacData(kUser), kUser, kPassword, "", std::string_view(kMrand))->mac, f.mac);
}

TEST(Protocol, FreshNoncesRoundTrip) {
    // SealPayload draws its own CRAND and returns an empty optional when the random source fails.
    auto sealed = SealPayload(kPlain, kUser, kPassword, kCadd);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->crand.size(), 64u);
    // Decoding and re-encoding must give the same text, so CRAND is upper-case hex.
    EXPECT_EQ(sealed->crand, UpperHex(*HexDecode(sealed->crand)));
    auto again = SealPayload(kPlain, kUser, kPassword, kCadd);
    // Each seal draws a new nonce, so repeated seals of the same text differ.
    EXPECT_NE(again->crand, sealed->crand);
    EXPECT_NE(again->cipher, sealed->cipher);

    // With no MRAND, EnvelopeMac draws one and returns it in the tag for the receiver.
    auto tag = EnvelopeMac(sealed->cipher, MacData(kUser), kUser, kPassword, kCadd, std::nullopt);
    ASSERT_TRUE(tag);
    // 24 Base64 characters ending in "==" carry 16 bytes, as the stored tags show.
    EXPECT_EQ(tag->mac.size(), 24u);
    EXPECT_EQ(tag->mrand.size(), 64u);
    // The receiver recomputes the same MAC from the MRAND it received.
    auto check = EnvelopeMac(sealed->cipher, MacData(kUser), kUser, kPassword, kCadd, std::string_view(tag->mrand));
    EXPECT_EQ(check->mac, tag->mac);

    auto plain = OpenPayload(sealed->cipher, sealed->crand, kCadd, kUser, kPassword);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, kPlain);
    // Empty text under a key of 32 'k' bytes seals to one padding block. Decrypting it with the
    // derived key yields bytes that are not valid PKCS#7, so opening fails.
    EXPECT_EQ(OpenPayload(Base64Encode(*AesCbcEncrypt(std::string(32, 'k'), std::string(16, '\0'), "",
                                                      CbcPadding::Pkcs7)),
                          kCrand, "", kUser, kPassword)
                  .has_value(),
              false); // wrong key: the padding does not come out
}

TEST(Protocol, OpenPayloadRejectsMalformedCipher) {
    // Four Base64 characters carry 3 bytes and 24 carry 18. Neither is a whole number of 16-byte
    // blocks.
    for (const char* bad : {"", "not base64!", "QUJD", "QUJDREVGR0hJSktMTU5PUFFS"}) // empty, invalid, 3 and 18 bytes
        EXPECT_FALSE(OpenPayload(bad, kCrand, kCadd, kUser, kPassword)) << bad;
    // An empty request text seals to one padding block and opens to empty.
    SealedPayload empty = SealPayloadWith("", kUser, kPassword, kCadd, kCrand);
    // PKCS#7 pads empty text to one full block of 16 bytes, which opens back to nothing.
    auto opened = OpenPayload(empty.cipher, kCrand, kCadd, kUser, kPassword);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());
}

TEST(Protocol, Hauth) {
    // Hauth returns 64 lower-hex characters, which is 32 bytes.
    EXPECT_EQ(Hauth(kUser, kPassword), "db6bef8a2088f59219840bacf6287559aafe534755519196c4d23a08f29c6093");
    // An empty user and password still give a fixed digest.
    EXPECT_EQ(Hauth("", ""), "6ea8e80e509786acff943d65771742b743c36040c0164231b80754674df0a19a");
}

namespace {
// A random source reports failure by returning false.
bool FailingSource(void*, size_t) { return false; }
} // namespace

TEST(Protocol, FailingGeneratorFailsTheOperation) {
    // The random source is process-wide, so it is reset at the end of the test and later tests
    // draw real bytes again.
    SetRandomSource(&FailingSource);
    EXPECT_FALSE(SealPayload(kPlain, kUser, kPassword, kCadd));
    EXPECT_FALSE(EnvelopeMac("x", MacData(kUser), kUser, kPassword, kCadd, std::nullopt));
    // A receiver needs no random bytes.
    EXPECT_TRUE(EnvelopeMac("x", MacData(kUser), kUser, kPassword, kCadd, std::string_view(kMrand)));
    SetRandomSource(nullptr);
}
