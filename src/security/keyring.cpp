// SPDX-License-Identifier: GPL-3.0-or-later
#include "security/keyring.h"

#include "base/bytes.h"
#include "base/prompter.h"
#include "security/keyobject.h"

#include <algorithm>
#include <cstring>

namespace zt {

namespace {

// Byte offsets of the fields of a key block, read and written through Get and Set.
constexpr size_t kOffMode = 0;
constexpr size_t kOffType = 4;
constexpr size_t kOffCheck = 8;
constexpr size_t kOffIterations = 24;
constexpr size_t kOffKeyLength = 28;
constexpr size_t kOffIv = 32;
constexpr size_t kOffWrapped = 48;
constexpr size_t kOffRandomTail = 88; // filler and extension length
constexpr size_t kOffExtLength = 116;
constexpr size_t kOffSalt = 120;
constexpr size_t kOffTag = 136;
// Certificate blocks continue past the fixed block here with an algorithm byte, a 32-bit length
// and the encrypted key-encryption key.
constexpr size_t kOffExtension = 152;
// RFC 3394 output for the 32-byte document key: 32 + 8 bytes.
constexpr size_t kWrappedLength = 40;
constexpr size_t kDocKeyLength = 32;
// Type bit of blocks whose document key is wrapped; blocks without it derive the key directly from
// name and password.
constexpr uint32_t kWrappedBit = 0x10000000;
constexpr uint32_t kMinIterations = 1001;
constexpr uint32_t kMaxIterations = 999999999;
constexpr size_t kMaxExtension = 65536;
// Upper bound of the key area length a ZT08 item may declare.
constexpr uint32_t kMaxItemKeyArea = 1000000;
// The name search of an area of several blocks runs PBKDF2 with a quarter of
// each block's iterations (twice, with the fallback salt). A hostile area must
// not make that search run longer than the tag of one block with the largest
// iteration count allowed.
constexpr uint64_t kMaxTagWork = kMaxIterations / 4;

// Encrypted under the document key and the block IV to form the check value at kOffCheck.
const std::string_view kCheckPlain("\x3c\x5e\x1f\x0a\x9b\x27\xd4\x86\x6e\x0c\x13\xf5\xa8\xb2\xd9\x7e", 16);
// Salt of the name tags of older documents, tried after the regular salt.
const std::string kFallbackTagSalt(16, '\xc3');

// Field returns a view into the block, valid only while the block string is unchanged.
uint32_t Get(const std::string& b, size_t off) { return GetLE32(b.data() + off); }
void Set(std::string& b, size_t off, uint32_t v) { SetLE32(b.data() + off, v); }
std::string_view Field(const std::string& b, size_t off, size_t n) { return std::string_view(b).substr(off, n); }

uint32_t Type(const std::string& b) { return Get(b, kOffType); }
bool IsWrapped(const std::string& b) { return Type(b) & kWrappedBit; }
// Bits 16 and 17 of the type: 3 on a wrapped block marks a certificate block, 2 selects SHA-256 as
// PBKDF2 PRF, anything else SHA-1.
unsigned Kind(const std::string& b) { return (Type(b) >> 16) & 3; }
bool IsCertificate(const std::string& b) { return IsWrapped(b) && Kind(b) == 3; }
bool UsesSha256(const std::string& b) { return Kind(b) == 2; }

// Only these five type values pass CheckBlock.
bool KnownType(uint32_t t) {
    return t == CZtKeyRing::kTypeDirectSha1 || t == CZtKeyRing::kTypeDirect2 ||
           t == CZtKeyRing::kTypeWrappedSha1 || t == CZtKeyRing::kTypeWrappedSha256 ||
           t == CZtKeyRing::kTypeWrappedCertificate;
}

SecureBytes Prf(bool sha256, std::string_view password, std::string_view salt, uint32_t iterations,
                size_t length) {
    return sha256 ? Pbkdf2HmacSha256(password, salt, iterations, length)
                  : Pbkdf2HmacSha1(password, salt, iterations, length);
}

// The first 16 bytes of SHA-256(salt): the IV of the name and certificate tags.
std::string TagIv(const std::string& block) { return Sha256(Field(block, kOffSalt, 16)).str().substr(0, 16); }

// The name tag of `block` for `name`, with the block's PRF and a quarter of
// its iteration count. Documents of older versions used the fixed salt.
std::string NameTag(const std::string& block, std::string_view name, bool fallbackSalt) {
    // The regular salt is the first 16 bytes of SHA-256 applied twice to the block salt, so it
    // differs from the tag IV, which applies it once.
    std::string pbkdfSalt =
        fallbackSalt ? kFallbackTagSalt : Sha256(Sha256(Field(block, kOffSalt, 16))).str().substr(0, 16);
    // A quarter of the iterations: 1001 gives 250. The output hashed to 32 bytes is an AES-256 key
    // and TagIv is 16 bytes, so the encryption cannot fail and the optional is dereferenced.
    SecureBytes t = Prf(UsesSha256(block), name, pbkdfSalt, Get(block, kOffIterations) / 4, 32);
    SecureBytes k = Sha256(t);
    // Only the first 16 bytes of the name are encrypted; zero padding makes any non-empty name
    // exactly one block, matching the 16-byte tag field. An empty name gives an empty tag, which
    // callers exclude.
    return *AesCbcEncrypt(k, TagIv(block), name.substr(0, std::min<size_t>(name.size(), 16)), CbcPadding::Zero);
}

// The 32-byte identity is both the AES key and, in its first 16 bytes, the plaintext, so the tag
// depends only on the public key and the block salt.
std::string CertificateTag(const std::string& block, std::string_view identity) {
    return *AesCbcEncrypt(identity, TagIv(block), identity.substr(0, 16), CbcPadding::Zero);
}

// Depends on the block IV, so it must be recomputed whenever the IV changes. The dereference needs
// a 32-byte key, which PassesCheck tests first and MakeBlock and PrepareSave supply.
std::string CheckValue(std::string_view docKey, const std::string& block) {
    return *AesCbcEncrypt(docKey, Field(block, kOffIv, 16), kCheckPlain, CbcPadding::None);
}

bool PassesCheck(std::string_view docKey, const std::string& block) {
    return docKey.size() == kDocKeyLength &&
           ConstantTimeEqual(CheckValue(docKey, block), Field(block, kOffCheck, 16));
}

// Field checks of one block: 0, -1 or -2.
int CheckBlock(const std::string& b) {
    // -2 for an unknown mode or type or a wrapped block whose key length is not 40; -1 for
    // iterations outside 1001..999999999 or a direct block whose key length is not 32. LoadKeyArea
    // passes these on.
    uint32_t mode = Get(b, kOffMode);
    if ((mode != 1 && mode != 2) || !KnownType(Type(b))) return -2;
    uint32_t iterations = Get(b, kOffIterations);
    if (iterations < kMinIterations || iterations > kMaxIterations) return -1;
    uint32_t keyLength = Get(b, kOffKeyLength);
    if (IsWrapped(b)) return keyLength == kWrappedLength ? 0 : -2;
    return keyLength == kDocKeyLength ? 0 : -1;
}

// Content mode 1 carries no tag. The mode field is not authenticated, so it is
// believed only for the block kinds of older documents that wrote it.
bool ModeAllowed(const std::string& b) {
    // Mode 2 is always accepted; a certificate or SHA-256 block claiming mode 1 is refused.
    uint32_t mode = Get(b, kOffMode);
    if (mode == 2) return true;
    uint32_t t = Type(b);
    return mode == 1 && (t == CZtKeyRing::kTypeDirectSha1 || t == CZtKeyRing::kTypeDirect2 ||
                         t == CZtKeyRing::kTypeWrappedSha1);
}

// An empty public key gives no identity, so no certificate tag can match it.
std::optional<SecureBytes> Identity(CZtKeyObject& keyObject) {
    std::string publicKey = keyObject.PublicKeyBytes();
    if (publicKey.empty()) return std::nullopt;
    return Sha256(publicKey);
}

} // namespace

// prompter_ may be null; Report then shows nothing.
CZtKeyRing::CZtKeyRing(Prompter* prompter) : prompter_(prompter) {}

CZtKeyRing::~CZtKeyRing() { Clear(); }

void CZtKeyRing::Report(SecurityMsg msg) const {
    if (prompter_) prompter_->Message(MessageText(msg), Prompter::Icon::Warning);
}

// Wipes the block strings before dropping them and returns to the unencrypted state, also ending
// any open stream.
void CZtKeyRing::Clear() {
    for (auto& b : blocks_) WipeString(b);
    blocks_.clear();
    docKey_.clear();
    current_ = 0;
    several_ = false;
    state_ = kUnencrypted;
    stream_.Reset();
    streamKind_ = StreamKind::None;
    plainReader_ = nullptr;
    plainWriter_ = nullptr;
}

// A direct block is opened from name and password alone, without a tag search.
bool CZtKeyRing::CurrentBlockDirect() const {
    return state_ != kUnencrypted && current_ < blocks_.size() && !IsWrapped(blocks_[current_]);
}

// More blocks can be added to an area of several blocks or to one full-size wrapped block; a
// direct block must first be rebuilt, see AddCredentials.
bool CZtKeyRing::Extensible() const {
    if (several_) return true;
    return blocks_.size() == 1 && blocks_[0].size() >= kBlockSize && IsWrapped(blocks_[0]);
}

// ---- Key area ---------------------------------------------------------------

int CZtKeyRing::LoadKeyArea(std::string_view area) {
    // Earlier state goes first, so a failed load leaves the ring unencrypted and empty.
    Clear();
    std::vector<std::string> blocks;
    size_t n = area.size();
    // 64, 88 and 128 bytes are accepted as shortened single blocks; the missing tail reads as
    // zeros.
    if (n == 64 || n == 88 || n == 128 || n == kBlockSize) {
        // One block; the shorter forms are the first bytes of a full block.
        std::string b(area);
        b.resize(kBlockSize, '\0');
        if (int r = CheckBlock(b)) return r;
        // A wrapped block needs all its fields, and a certificate block its extension.
        if (IsWrapped(b) && (n < kBlockSize || IsCertificate(b))) return -1;
        blocks.push_back(std::move(b));
    } else if (n > kBlockSize) {
        // A longer area is a sequence of full blocks, each certificate block followed by its
        // extension of kOffExtLength bytes.
        size_t pos = 0;
        uint64_t tagWork = 0;
        while (pos < n) {
            // Leftover bytes shorter than a block, or a block beyond kMaxBlocks, reject the whole
            // area.
            if (n - pos < kBlockSize || blocks.size() == kMaxBlocks) return -1;
            std::string b(area.substr(pos, kBlockSize));
            if (int r = CheckBlock(b)) return r;
            // Every block of a longer area is wrapped; a direct block cannot be found by name.
            if (!IsWrapped(b)) return -1;
            // Certificate blocks are found by identity without PBKDF2, so only name-tagged blocks
            // count toward the search work; two blocks of 600000 iterations add 150000 each.
            if (!IsCertificate(b)) {
                tagWork += Get(b, kOffIterations) / 4;
                if (tagWork > kMaxTagWork) return -1;
            }
            size_t length = kBlockSize;
            if (IsCertificate(b)) {
                uint32_t ext = Get(b, kOffExtLength);
                // At least 5 bytes hold the algorithm byte and the length that OpenBlock reads,
                // and the extension must fit in what is left of the area; the block string is then
                // re-read to include it.
                if (ext < 5 || ext > kMaxExtension || n - pos - kBlockSize < ext) return -1;
                length += ext;
                b.assign(area.substr(pos, length));
            }
            blocks.push_back(std::move(b));
            pos += length;
        }
    } else {
        return -1;
    }
    blocks_ = std::move(blocks);
    current_ = 0;
    // several_ follows the area length, not the block count: one certificate block with its
    // extension already counts as several.
    several_ = n > kBlockSize;
    // The document key stays unknown until Unlock succeeds.
    state_ = kLocked;
    return 0;
}

// Blocks are concatenated in order, the layout LoadKeyArea splits again.
std::string CZtKeyRing::KeyArea() const {
    std::string out;
    for (const auto& b : blocks_) out += b;
    return out;
}

// ---- Finding and opening blocks ---------------------------------------------

bool CZtKeyRing::BlockMatches(size_t index, const CZtCredentials& c) {
    // Certificate credentials match only certificate blocks; a name matches other wrapped blocks
    // under either salt. Direct blocks never match.
    const std::string& b = blocks_[index];
    if (!IsWrapped(b)) return false;
    if (c.keyObject) {
        if (!IsCertificate(b)) return false;
        auto identity = Identity(*c.keyObject);
        return identity && ConstantTimeEqual(CertificateTag(b, *identity), Field(b, kOffTag, 16));
    }
    if (IsCertificate(b) || c.name.empty()) return false;
    return ConstantTimeEqual(NameTag(b, c.name, false), Field(b, kOffTag, 16)) ||
           ConstantTimeEqual(NameTag(b, c.name, true), Field(b, kOffTag, 16));
}

// Returns the first match. A name is tried with the regular salt over all blocks before the
// fallback salt, so a regular tag anywhere wins over an older tag earlier in the area.
std::optional<size_t> CZtKeyRing::FindBlock(const CZtCredentials& c) {
    if (c.keyObject) {
        auto identity = Identity(*c.keyObject);
        if (!identity) return std::nullopt;
        for (size_t i = 0; i < blocks_.size(); ++i) {
            const std::string& b = blocks_[i];
            if (IsCertificate(b) && ConstantTimeEqual(CertificateTag(b, *identity), Field(b, kOffTag, 16)))
                return i;
        }
        return std::nullopt;
    }
    if (c.name.empty()) return std::nullopt;
    // The regular tags first over all blocks, then the fallback salt of older versions.
    for (bool fallback : {false, true}) {
        for (size_t i = 0; i < blocks_.size(); ++i) {
            const std::string& b = blocks_[i];
            if (!IsWrapped(b) || IsCertificate(b)) continue;
            if (ConstantTimeEqual(NameTag(b, c.name, fallback), Field(b, kOffTag, 16))) return i;
        }
    }
    return std::nullopt;
}

// Derives the document key from block `index` and tests the key check value.
std::optional<SecureBytes> CZtKeyRing::OpenBlock(size_t index, const CZtCredentials& c) {
    const std::string& b = blocks_[index];
    uint32_t iterations = Get(b, kOffIterations);
    std::optional<SecureBytes> key;
    // The direct key is PBKDF2-HMAC-SHA1 of the password with the name as salt; its length field
    // is 32 after CheckBlock.
    if (!IsWrapped(b)) {
        if (c.keyObject || !c.HasNamePassword()) return std::nullopt;
        key = Pbkdf2HmacSha1(c.password, c.name, iterations, Get(b, kOffKeyLength));
    } else if (c.keyObject) {
        // The extension must be exactly the algorithm byte, the 32-bit length and that many bytes;
        // algorithm 1 selects RSA, 2 the elliptic-curve OID.
        if (!IsCertificate(b) || b.size() < kOffExtension + 5) return std::nullopt;
        uint8_t algorithm = uint8_t(b[kOffExtension]);
        uint32_t length = Get(b, kOffExtension + 1);
        if ((algorithm != 1 && algorithm != 2) || length != Get(b, kOffExtLength) - 5 ||
            b.size() != kOffExtension + 5 + size_t(length))
            return std::nullopt;
        std::string_view oid = algorithm == 1 ? kOidRsaEncryption : kOidEcPublicKey;
        // The private key yields the key-encryption key; a failure there and a failed unwrap are
        // both reported as KeyMacBad.
        auto kek = c.keyObject->DecryptWithPrivateKey(Field(b, kOffExtension + 5, length), oid);
        if (kek) key = AesKeyUnwrap(*kek, Field(b, kOffWrapped, kWrappedLength));
        if (!key) {
            Report(SecurityMsg::KeyMacBad);
            return std::nullopt;
        }
    } else {
        if (IsCertificate(b) || !c.HasNamePassword()) return std::nullopt;
        // Two chained PBKDF2 runs with the block's PRF: the name salted with the block salt gives
        // a value that salts the password to give the key-encryption key.
        bool sha256 = UsesSha256(b);
        SecureBytes inner = Prf(sha256, c.name, Field(b, kOffSalt, 16), iterations, 32);
        SecureBytes kek = Prf(sha256, c.password, inner, iterations, 32);
        key = AesKeyUnwrap(kek, Field(b, kOffWrapped, kWrappedLength));
        if (!key) {
            Report(SecurityMsg::KeyMacBad);
            return std::nullopt;
        }
    }
    // For a direct block the check value is the only test of the password; for wrapped blocks it
    // confirms the unwrapped key.
    if (!PassesCheck(*key, b)) return std::nullopt;
    return key;
}

bool CZtKeyRing::Unlock(const CZtCredentials& c) {
    if (state_ != kLocked || !c.Complete() || blocks_.empty()) return false;
    // A single direct block is opened in place; otherwise the credentials pick their own block by
    // tag, and it becomes current.
    size_t index = current_;
    if (IsWrapped(blocks_[current_])) {
        auto found = FindBlock(c);
        if (!found) return false;
        index = *found;
    }
    auto key = OpenBlock(index, c);
    if (!key) return false;
    docKey_ = std::move(*key);
    current_ = index;
    state_ = kUnlocked;
    return true;
}

bool CZtKeyRing::Verify(const CZtCredentials& c) {
    if (state_ != kUnlocked || !c.Complete()) return false;
    // Reopens the current block with these credentials and compares the derived key with the
    // unlocked one, proving the caller holds them.
    if (IsWrapped(blocks_[current_]) && !BlockMatches(current_, c)) return false;
    auto key = OpenBlock(current_, c);
    return key && ConstantTimeEqual(*key, docKey_);
}

// ---- Creating and editing blocks --------------------------------------------

std::optional<std::string> CZtKeyRing::MakeBlock(const CZtCredentials& c, std::string_view docKey) {
    std::string b(kBlockSize, '\0');
    // Every random field is drawn before anything is computed from them; a failed draw abandons
    // the block.
    bool drawn = DrawRandom(b.data() + kOffIv, 16) && DrawRandom(b.data() + kOffWrapped, kWrappedLength) &&
                 DrawRandom(b.data() + kOffRandomTail, 32) && DrawRandom(b.data() + kOffSalt, 16) &&
                 DrawRandom(b.data() + kOffTag, 16);
    if (!drawn) {
        Report(SecurityMsg::NoRandomSource);
        return std::nullopt;
    }
    Set(b, kOffMode, 2);
    Set(b, kOffIterations, kNewIterations);
    Set(b, kOffKeyLength, kWrappedLength);
    std::optional<std::string> wrapped;
    if (c.keyObject) {
        Set(b, kOffType, kTypeWrappedCertificate);
        Set(b, kOffExtLength, 0);
        // Only RSA certificates can receive a new block, matching the algorithm byte 1 written
        // below.
        if (c.keyObject->PublicKeyAlgorithm() != kOidRsaEncryption) return std::nullopt;
        auto identity = Identity(*c.keyObject);
        if (!identity) return std::nullopt;
        // The tag needs the salt drawn above.
        std::string tag = CertificateTag(b, *identity);
        std::memcpy(b.data() + kOffTag, tag.data(), 16);
        // A random key-encryption key wraps the document key and is itself encrypted to the public
        // key; that result plus its 5-byte header must fit the extension limit.
        auto kek = DrawRandom(32);
        if (!kek) {
            Report(SecurityMsg::NoRandomSource);
            return std::nullopt;
        }
        auto encrypted = c.keyObject->EncryptToPublicKey(*kek, kOidRsaEncryption);
        if (!encrypted || encrypted->empty() || encrypted->size() > kMaxExtension - 5) return std::nullopt;
        wrapped = AesKeyWrap(*kek, docKey);
        // Extension as OpenBlock reads it: algorithm byte, length, encrypted key; the extension
        // length field counts all three.
        b.push_back('\x01');
        PutLE32(b, uint32_t(encrypted->size()));
        b += *encrypted;
        Set(b, kOffExtLength, uint32_t(5 + encrypted->size()));
    } else {
        if (!c.HasNamePassword()) return std::nullopt;
        Set(b, kOffType, kTypeWrappedSha256);
        // NameTag reads the salt, iteration count and type, all set above.
        std::string tag = NameTag(b, c.name, false);
        std::memcpy(b.data() + kOffTag, tag.data(), 16);
        // The same chained derivation as OpenBlock, with SHA-256 as the type set above demands.
        SecureBytes inner = Pbkdf2HmacSha256(c.name, Field(b, kOffSalt, 16), kNewIterations, 32);
        SecureBytes kek = Pbkdf2HmacSha256(c.password, inner, kNewIterations, 32);
        wrapped = AesKeyWrap(kek, docKey);
    }
    if (!wrapped) return std::nullopt;
    std::memcpy(b.data() + kOffWrapped, wrapped->data(), kWrappedLength);
    // The check value goes in last, once the IV is in place.
    std::string check = CheckValue(docKey, b);
    std::memcpy(b.data() + kOffCheck, check.data(), 16);
    return b;
}

bool CZtKeyRing::CreateEncryption(const CZtCredentials& c) {
    if (state_ != kUnencrypted || !c.Complete()) return false;
    // The block is built before any state changes, so a failure leaves the ring unencrypted.
    auto key = DrawRandom(kDocKeyLength);
    if (!key) {
        Report(SecurityMsg::NoRandomSource);
        return false;
    }
    auto block = MakeBlock(c, *key);
    if (!block) return false;
    blocks_ = {std::move(*block)};
    current_ = 0;
    several_ = false;
    docKey_ = std::move(*key);
    state_ = kUnlocked;
    return true;
}

bool CZtKeyRing::ChangeCredentials(const CZtCredentials& current, const CZtCredentials& replacement) {
    if (!replacement.Complete() || !Verify(current)) return false;
    if (!several_) {
        // A single block: the encryption is made anew with a new document key.
        // The old one stays until the new block exists, so a failure keeps
        // the document encrypted as it was.
        auto key = DrawRandom(kDocKeyLength);
        if (!key) {
            Report(SecurityMsg::NoRandomSource);
            return false;
        }
        auto block = MakeBlock(replacement, *key);
        if (!block) return false;
        // Clear also resets current_ and several_ and ends open streams before the new block is
        // installed.
        Clear();
        blocks_ = {std::move(*block)};
        docKey_ = std::move(*key);
        state_ = kUnlocked;
        return true;
    }
    // With several blocks the document key must stay, since the others wrap it; only the current
    // block is replaced. Credentials that already open a different block are refused, so no two
    // blocks answer to them.
    auto existing = FindBlock(replacement);
    if (existing && *existing != current_) return false;
    auto block = MakeBlock(replacement, docKey_);
    if (!block) return false;
    WipeString(blocks_[current_]);
    blocks_[current_] = std::move(*block);
    return true;
}

bool CZtKeyRing::AddCredentials(const CZtCredentials& current, const CZtCredentials& added) {
    if (!added.Complete() || !Verify(current)) return false;
    if (blocks_.size() == 1 && !IsWrapped(blocks_[0])) {
        // A direct block is found by no name, so it cannot stay in an area of
        // several blocks: it becomes a wrapped block for the proven name and
        // password, around the same document key.
        if (!current.HasNamePassword() || (!added.keyObject && added.name == current.name)) return false;
        auto rebuilt = MakeBlock(current, docKey_);
        if (!rebuilt) return false;
        auto block = MakeBlock(added, docKey_);
        if (!block) {
            WipeString(*rebuilt);
            return false;
        }
        WipeString(blocks_[0]);
        blocks_ = {std::move(*rebuilt), std::move(*block)};
        current_ = 0;
        several_ = true;
        return true;
    }
    // The added credentials must not already find a block.
    if (!Extensible() || blocks_.size() >= kMaxBlocks) return false;
    if (FindBlock(added)) return false;
    auto block = MakeBlock(added, docKey_);
    if (!block) return false;
    blocks_.push_back(std::move(*block));
    several_ = true;
    return true;
}

bool CZtKeyRing::RemoveCredentials(const CZtCredentials& current, const CZtCredentials& removed) {
    // Removing all encryption is its own operation, never the side effect of
    // an empty name.
    if (!removed.keyObject && removed.name.empty()) return false;
    // The current block cannot be removed, and a single block only through RemoveEncryption.
    if (!several_ || !Verify(current)) return false;
    auto index = FindBlock(removed);
    if (!index || *index == current_) return false;
    WipeString(blocks_[*index]);
    blocks_.erase(blocks_.begin() + std::ptrdiff_t(*index));
    // Keeps current_ on the same block: with blocks 0, 1, 2, current 2 and block 0 removed,
    // current_ becomes 1.
    if (*index < current_) --current_;
    several_ = blocks_.size() > 1;
    return true;
}

bool CZtKeyRing::RemoveEncryption(const CZtCredentials& current) {
    if (!Verify(current)) return false;
    Clear();
    return true;
}

bool CZtKeyRing::PrepareSave() {
    if (state_ != kUnlocked || blocks_.empty()) return false;
    // Works on a copy and installs it only after the random draws succeed, so a failure leaves the
    // blocks as they were.
    std::vector<std::string> blocks = blocks_;
    // A shortened single block is saved at full size.
    if (blocks.size() == 1 && blocks[0].size() < kBlockSize) blocks[0].resize(kBlockSize, '\0');
    std::string& current = blocks[current_];
    char iv[16];
    // A direct block gets fresh random bytes from the IV to the block's end; wrapped blocks keep
    // salt, tag and wrapped key, none of which uses the IV. All blocks then share one new IV, mode
    // 2 and check values recomputed for it.
    bool drawn = (IsWrapped(current) || DrawRandom(current.data() + kOffIv, kBlockSize - kOffIv)) &&
                 DrawRandom(iv, sizeof iv);
    if (!drawn) {
        for (auto& b : blocks) WipeString(b);
        Report(SecurityMsg::NoRandomSource);
        return false;
    }
    for (auto& b : blocks) {
        Set(b, kOffMode, 2);
        std::memcpy(b.data() + kOffIv, iv, 16);
        std::string check = CheckValue(docKey_, b);
        std::memcpy(b.data() + kOffCheck, check.data(), 16);
    }
    for (auto& b : blocks_) WipeString(b);
    blocks_ = std::move(blocks);
    return true;
}

// ---- Streams ------------------------------------------------------------------

bool CZtKeyRing::BeginRead(uint64_t itemLength, RawReader reader) {
    // One stream at a time; another Begin fails until EndRead or EndWrite.
    if (streamKind_ != StreamKind::None || !reader) return false;
    if (Plain()) {
        plainReader_ = std::move(reader);
        plainRemaining_ = itemLength;
        plainFailed_ = false;
        streamKind_ = StreamKind::PlainRead;
        return true;
    }
    if (!Encrypting()) return false;
    const std::string& b = blocks_[current_];
    if (!ModeAllowed(b)) return false;
    // The current block's IV and mode apply; items read this way use no header hash.
    if (!stream_.BeginRead(docKey_, Field(b, kOffIv, 16), int(Get(b, kOffMode)), itemLength, {},
                           std::move(reader)))
        return false;
    streamKind_ = StreamKind::Cipher;
    return true;
}

size_t CZtKeyRing::Read(void* out, size_t n) {
    if (streamKind_ == StreamKind::Cipher) return stream_.Read(out, n);
    // plainFailed_ is sticky: after a short read every later Read returns 0.
    if (streamKind_ != StreamKind::PlainRead || plainFailed_) return 0;
    size_t take = size_t(std::min<uint64_t>(n, plainRemaining_));
    if (take && !plainReader_(out, take)) {
        plainFailed_ = true;
        return 0;
    }
    // The plain digest covers exactly the bytes handed out.
    plainHash_.Update(out, take);
    plainRemaining_ -= take;
    return take;
}

CZtCipherStream::End CZtKeyRing::EndRead() {
    using End = CZtCipherStream::End;
    End result = End::Failed;
    if (streamKind_ == StreamKind::Cipher) {
        result = stream_.EndRead();
        if (result == End::TagMismatch) Report(SecurityMsg::DataMacBad);
    } else if (streamKind_ == StreamKind::PlainRead) {
        // Drains the rest so the reader ends past the item and the plain digest covers all of it.
        char buf[4096];
        while (!plainFailed_ && plainRemaining_ > 0) Read(buf, sizeof buf);
        result = plainFailed_ ? End::Failed : End::Ok;
        plainReader_ = nullptr;
    }
    streamKind_ = StreamKind::None;
    return result;
}

bool CZtKeyRing::BeginWrite(RawWriter writer) {
    if (streamKind_ != StreamKind::None || !writer) return false;
    if (Plain()) {
        plainWriter_ = std::move(writer);
        streamKind_ = StreamKind::PlainWrite;
        return true;
    }
    if (!Encrypting() || !stream_.BeginWrite(docKey_, Field(blocks_[current_], kOffIv, 16), {}, std::move(writer)))
        return false;
    streamKind_ = StreamKind::Cipher;
    return true;
}

bool CZtKeyRing::Write(std::string_view bytes) {
    if (streamKind_ == StreamKind::Cipher) return stream_.Write(bytes);
    if (streamKind_ != StreamKind::PlainWrite) return false;
    plainHash_.Update(bytes);
    return plainWriter_(bytes.data(), bytes.size());
}

bool CZtKeyRing::EndWrite() {
    bool ok = false;
    if (streamKind_ == StreamKind::Cipher) {
        ok = stream_.EndWrite();
    } else if (streamKind_ == StreamKind::PlainWrite) {
        ok = true;
        plainWriter_ = nullptr;
    }
    streamKind_ = StreamKind::None;
    return ok;
}

SecureBytes CZtKeyRing::PlainDigest() const {
    // Works on a copy because Final restarts the hasher; the running digest keeps accumulating.
    Sha256Hasher copy = plainHash_;
    return copy.Final();
}

void CZtKeyRing::ResetPlainDigest() { plainHash_.Reset(); }

// ---- Items --------------------------------------------------------------------

std::unique_ptr<CZtKeyRing> CZtKeyRing::Clone() const {
    // Copies the key state but not bypass_, streams or the plain digest.
    auto copy = std::make_unique<CZtKeyRing>(prompter_);
    copy->blocks_ = blocks_;
    copy->current_ = current_;
    copy->several_ = several_;
    copy->docKey_ = docKey_;
    copy->state_ = state_;
    return copy;
}

void CZtKeyRing::SwapKeys(CZtKeyRing& other) {
    std::swap(blocks_, other.blocks_);
    std::swap(current_, other.current_);
    std::swap(several_, other.several_);
    std::swap(docKey_, other.docKey_);
    std::swap(state_, other.state_);
    // Open streams belong to the key material they began with, so both rings end theirs.
    std::swap(bypass_, other.bypass_);
    stream_.Reset();
    other.stream_.Reset();
    streamKind_ = other.streamKind_ = StreamKind::None;
    plainReader_ = other.plainReader_ = nullptr;
    plainWriter_ = other.plainWriter_ = nullptr;
}

namespace {

// Captures out by reference; the writer must not outlive the string.
RawWriter AppendTo(std::string& out) {
    return [&out](const void* p, size_t n) {
        out.append(static_cast<const char*>(p), n);
        return true;
    };
}

} // namespace

std::optional<std::string> CZtKeyRing::WriteItem(std::string_view tag, std::string_view bytes) const {
    // ZT07 carries ciphertext under the ring's own IV; ZT08 also carries its own key area.
    if (Plain()) return std::string(bytes);
    if (!Encrypting() || (tag != "ZT07" && tag != "ZT08")) return std::nullopt;
    std::string out(tag);
    std::string iv(Field(blocks_[current_], kOffIv, 16));
    SecureBytes headerHash;
    if (tag == "ZT08") {
        // The item carries its own key area, saved with a fresh IV.
        auto copy = Clone();
        if (!copy->PrepareSave()) return std::nullopt;
        std::string area = copy->KeyArea();
        std::string header;
        // The header is a 32-bit length and the area; its SHA-256 is fed to the item's HMAC first,
        // binding the area to the content.
        PutLE32(header, uint32_t(area.size()));
        header += area;
        headerHash = Sha256(header);
        out += header;
        // The content uses the fresh IV of the copy's current block, the one stored in the header.
        iv = Field(copy->blocks_[copy->current_], kOffIv, 16);
    }
    CZtCipherStream stream;
    if (!stream.BeginWrite(docKey_, iv, headerHash, AppendTo(out)) || !stream.Write(bytes) || !stream.EndWrite())
        return std::nullopt;
    return out;
}

bool CZtKeyRing::ReadPayload(std::string_view stored, std::string_view key, const std::string& block,
                             std::string_view headerHash, SecureBytes& out, bool* tagMismatch) const {
    if (!ModeAllowed(block)) return false;
    size_t pos = 0;
    // Serves the stored bytes in order; a request past the end fails, which the stream reports as
    // an early end.
    RawReader reader = [&](void* p, size_t n) {
        if (stored.size() - pos < n) return false;
        std::memcpy(p, stored.data() + pos, n);
        pos += n;
        return true;
    };
    CZtCipherStream stream;
    if (!stream.BeginRead(key, Field(block, kOffIv, 16), int(Get(block, kOffMode)), stored.size(), headerHash,
                          std::move(reader)))
        return false;
    // The whole payload, zero padding of the last chunk included, is read in one call; a short
    // count means the stored bytes ended early.
    out = SecureBytes(size_t(stream.PayloadLength()));
    if (stream.Read(out.data(), out.size()) != out.size()) return false;
    switch (stream.EndRead()) {
    case CZtCipherStream::End::Ok: return true;
    case CZtCipherStream::End::TagMismatch:
        // Content that failed authentication is never handed out.
        out.clear();
        if (tagMismatch) *tagMismatch = true;
        Report(SecurityMsg::DataMacBad);
        return false;
    case CZtCipherStream::End::Failed: break;
    }
    out.clear();
    return false;
}

std::optional<SecureBytes> CZtKeyRing::ReadItem(std::string_view tag, std::string_view item,
                                                bool* tagMismatch) const {
    if (tagMismatch) *tagMismatch = false;
    if (Plain()) return SecureBytes(item);
    if (!Encrypting()) return std::nullopt;
    SecureBytes out;
    if (tag == "ZT07") {
        if (!ReadPayload(item, docKey_, blocks_[current_], {}, out, tagMismatch)) return std::nullopt;
        return out;
    }
    if (tag != "ZT08" || item.size() < 4) return std::nullopt;
    uint32_t length = GetLE32(item.data());
    // The area must be 1 to 1000000 bytes and fit within the item.
    if (length < 1 || length > kMaxItemKeyArea || item.size() - 4 < length) return std::nullopt;
    // Covers the length prefix and the area, matching the hash WriteItem computes over its header.
    SecureBytes headerHash = Sha256(item.substr(0, 4 + length));
    // A separate ring supplies only the item block's IV and mode; the document key stays this
    // ring's.
    CZtKeyRing copy;
    if (copy.LoadKeyArea(item.substr(4, length)) != 0) return std::nullopt;
    const std::string& block = copy.blocks_[copy.current_];
    // The check value under this document key proves the item's area belongs to the same key.
    if (!PassesCheck(docKey_, block)) return std::nullopt;
    if (!ReadPayload(item.substr(4 + length), docKey_, block, headerHash, out, tagMismatch)) return std::nullopt;
    return out;
}

} // namespace zt
