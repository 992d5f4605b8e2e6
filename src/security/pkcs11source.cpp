// SPDX-License-Identifier: GPL-3.0-or-later
#include "security/pkcs11source.h"

#include "security/boundedcall.h"
#include "security/securebytes.h"
#include "security/securitymessages.h"

#include <crypto++/filters.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace zt {

namespace {

// Upper bounds on certificates read per slot, slots listed and bytes of one attribute, so that a
// driver's answers cannot make the lists or buffers grow without limit.
constexpr CK_ULONG kMaxObjects = 100;
constexpr CK_ULONG kMaxSlots = 256;
constexpr CK_ULONG kMaxAttribute = 1 << 20;

// The function table a driver works with. Its own table lives in the module;
// one built from individual exports is ours and shared with every call that
// may still run on a thread of its own.
using Table = std::shared_ptr<CK_FUNCTION_LIST>;

// Writes the failing step and the PKCS#11 return value in decimal to stderr.
void LogError(const char* step, CK_RV rv) { std::fprintf(stderr, "Error at %s: %lu\n", step, (unsigned long)rv); }

// One attribute of an object, with a first buffer of 100 bytes and one retry
// with the reported size.
bool GetAttribute(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type,
                  std::string& out) {
    // The first attempt uses 100 bytes. Example: a 1500-byte certificate fails with
    // CKR_BUFFER_TOO_SMALL and a reported length of 1500, so a second call with a 1500-byte buffer
    // follows.
    std::string buffer(100, '\0');
    CK_ATTRIBUTE a{type, buffer.data(), CK_ULONG(buffer.size())};
    CK_RV rv = f->C_GetAttributeValue(s, o, &a, 1);
    if (rv == CKR_BUFFER_TOO_SMALL) {
        // Drivers of PKCS#11 2.40 and later do not report the size with this
        // error; a call without a buffer asks for it.
        if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen <= buffer.size()) {
            a = {type, nullptr, 0};
            if (f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK) return false;
        }
        // Whatever size was reported, it must be known and at most kMaxAttribute (1 MiB) before a
        // buffer is made for it.
        if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > kMaxAttribute) return false;
        buffer.assign(a.ulValueLen, '\0');
        a = {type, buffer.data(), CK_ULONG(buffer.size())};
        rv = f->C_GetAttributeValue(s, o, &a, 1);
    }
    if (rv != CKR_OK) {
        LogError("GetAttribute", rv);
        return false;
    }
    // A returned length beyond the buffer is refused, so the copy below never reads past it.
    if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > buffer.size()) return false;
    out.assign(buffer.data(), a.ulValueLen);
    return true;
}

std::vector<CK_OBJECT_HANDLE> Find(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls,
                                   const std::string* id, CK_ULONG max) {
    // The search matches the object class and, when `id` is given, the CKA_ID bytes too.
    std::vector<CK_ATTRIBUTE> tmpl{{CKA_CLASS, &cls, sizeof cls}};
    if (id) tmpl.push_back({CKA_ID, const_cast<char*>(id->data()), CK_ULONG(id->size())});
    std::vector<CK_OBJECT_HANDLE> out;
    CK_RV rv = f->C_FindObjectsInit(s, tmpl.data(), CK_ULONG(tmpl.size()));
    if (rv != CKR_OK) {
        LogError("Find objects init", rv);
        return out;
    }
    std::vector<CK_OBJECT_HANDLE> found(max);
    CK_ULONG count = 0;
    // A single C_FindObjects call returns at most `max` handles, and any further matches are
    // ignored; a count above `max` from the driver yields nothing.
    rv = f->C_FindObjects(s, found.data(), max, &count);
    if (rv != CKR_OK) LogError("Find object", rv);
    else if (count <= max) out.assign(found.begin(), found.begin() + count);
    // Each search that was started is ended, even after a failed C_FindObjects, so the session can
    // begin another search.
    f->C_FindObjectsFinal(s);
    return out;
}

// The table of a driver without C_GetFunctionList (or whose C_GetFunctionList
// fails): its individually exported functions in a zeroed table.
Table TableFromExports(void* module) {
    // Starting from a zeroed table means every function the module does not export stays null,
    // which Usable then detects.
    auto t = std::make_shared<CK_FUNCTION_LIST>();
    *t = CK_FUNCTION_LIST{};
    t->version = {2, 20};
    auto get = [module](const char* name) { return dlsym(module, name); };
#define ZT_EXPORT(name) t->name = reinterpret_cast<decltype(t->name)>(get(#name))
    ZT_EXPORT(C_Initialize);
    ZT_EXPORT(C_Finalize);
    ZT_EXPORT(C_GetSlotList);
    ZT_EXPORT(C_GetTokenInfo);
    ZT_EXPORT(C_OpenSession);
    ZT_EXPORT(C_CloseSession);
    ZT_EXPORT(C_GetAttributeValue);
    ZT_EXPORT(C_Login);
    ZT_EXPORT(C_Logout);
    ZT_EXPORT(C_FindObjectsInit);
    ZT_EXPORT(C_FindObjects);
    ZT_EXPORT(C_FindObjectsFinal);
    ZT_EXPORT(C_SignInit);
    ZT_EXPORT(C_Sign);
    ZT_EXPORT(C_EncryptInit);
    ZT_EXPORT(C_Encrypt);
    ZT_EXPORT(C_DecryptInit);
    ZT_EXPORT(C_Decrypt);
#undef ZT_EXPORT
    return t;
}

// Every function the key source calls, and the login pair.
bool Usable(const CK_FUNCTION_LIST& f) {
    // C_GetTokenInfo is not required here; ListCertificates checks it for null before each use.
    return f.C_Initialize && f.C_Finalize && f.C_GetSlotList && f.C_OpenSession && f.C_CloseSession && f.C_Login &&
           f.C_Logout && f.C_FindObjectsInit && f.C_FindObjects && f.C_FindObjectsFinal && f.C_GetAttributeValue &&
           f.C_DecryptInit && f.C_Decrypt;
}

std::string Hex(CK_RV rv) {
    char text[20];
    // Uppercase hex of the return value, used as the detail for a failed C_Initialize.
    std::snprintf(text, sizeof text, "%lX", (unsigned long)rv);
    return text;
}

} // namespace

// What the driver's calls share: the table, the call timeout, and whether the
// driver was given up. Key objects hold it too, so their calls are bounded
// the same way.
struct CallGate {
    // Every driver call goes through this shared table; the source and every key object hold the
    // same gate.
    Table f;
    std::chrono::milliseconds timeout{30000};
    std::function<void()> waitHook;
    // Once set, `hung` stays set for the life of the gate, so every later Run fails without
    // calling the driver.
    bool hung = false;

    // Runs `work` bounded; false (and the driver is given up) when it does not
    // return in time, or when the driver was given up before.
    bool Run(std::function<void()> work) {
        // When `f` is null, no driver is loaded and nothing is run.
        if (hung || !f) return false;
        if (!RunBounded(std::move(work), timeout, waitHook)) hung = true;
        return !hung;
    }
};

struct CZtPkcs11Source::Impl {
    std::string path;
    void* module = nullptr;
    std::shared_ptr<CallGate> gate = std::make_shared<CallGate>();
    bool initialized = false;
    // True only when this source's own C_Initialize returned CKR_OK, so only then does Release
    // call C_Finalize.
    bool finalize = false;
    Failure failure = Failure::None;
    std::string detail; // the loader's reason or C_Initialize's value
    CK_RV loginRv = CKR_OK;
    // One session per slot, opened by ListCertificates and closed by Release; the login state is
    // kept per slot as well.
    std::map<CK_SLOT_ID, CK_SESSION_HANDLE> sessions;
    std::map<CK_SLOT_ID, bool> loggedIn;
    struct Item {
        Entry entry;
        CK_SLOT_ID slot;
        std::unique_ptr<CZtKeyObject> key;
    };
    std::vector<Item> items;
};

namespace {

class Pkcs11KeyObject : public CZtKeyObject {
public:
    Pkcs11KeyObject(std::shared_ptr<CallGate> gate, CK_SESSION_HANDLE s, const CZtPkcs11Source::Entry& e)
        : gate_(std::move(gate)), session_(s), cert_(e.certificate), id_(e.id) {}
    std::string PublicKeyAlgorithm() const override { return cert_.keyAlgorithm; }
    std::string PublicKeyBytes() const override { return cert_.publicKeyBytes; }

    std::optional<std::string> EncryptToPublicKey(std::string_view data, std::string_view oid) override {
        // Encryption runs in software on the certificate's public key and never calls the driver,
        // so it is not bounded by the gate.
        if (oid != kOidRsaEncryption || cert_.keyAlgorithm != kOidRsaEncryption) return std::nullopt;
        try {
            CryptoPP::RSA::PublicKey pub;
            CryptoPP::StringSource src(reinterpret_cast<const CryptoPP::byte*>(cert_.spki.data()), cert_.spki.size(),
                                       true);
            pub.BERDecode(src);
            CryptoPP::RSAES_PKCS1v15_Encryptor e(pub);
            size_t n = e.CiphertextLength(data.size());
            // The plaintext must fit one PKCS#1 v1.5 block; for a 2048-bit key that is 245 bytes.
            if (n == 0 || data.size() > e.FixedMaxPlaintextLength()) return std::nullopt;
            std::string out(n, '\0');
            CryptoPP::AutoSeededRandomPool rng;
            e.Encrypt(rng, reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(),
                      reinterpret_cast<CryptoPP::byte*>(out.data()));
            return out;
        } catch (const CryptoPP::Exception&) {
            return std::nullopt;
        }
    }

    std::optional<SecureBytes> DecryptWithPrivateKey(std::string_view data, std::string_view oid) override {
        if (oid != kOidRsaEncryption || data.empty()) return std::nullopt;
        // The work owns its input and output: it may outlive this call.
        struct Job {
            Table f;
            CK_SESSION_HANDLE session;
            std::string id, in;
            std::optional<SecureBytes> out;
        };
        // The job copies the table, session, id and ciphertext, so a call that outlives the
        // timeout still works on memory of its own.
        auto job = std::make_shared<Job>(Job{gate_->f, session_, id_, std::string(data), std::nullopt});
        // A timeout marks the gate hung, and every later call through this key or the source then
        // fails.
        if (!gate_->Run([job] { job->out = Decrypt(job->f.get(), job->session, job->id, job->in); }))
            return std::nullopt;
        return std::move(job->out);
    }

private:
    static std::optional<SecureBytes> Decrypt(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, const std::string& id,
                                              std::string& in) {
        // The private key is the one whose CKA_ID matches the certificate's; the first of up to
        // ten matches is used.
        auto keys = Find(f, session, CKO_PRIVATE_KEY, &id, 10);
        if (keys.empty()) {
            std::fputs("Certificate not found\n", stderr);
            return std::nullopt;
        }
        CK_MECHANISM mech{CKM_RSA_PKCS, nullptr, 0};
        CK_RV rv = f->C_DecryptInit(session, &mech, keys[0]);
        if (rv != CKR_OK) {
            LogError("C_DecryptInit", rv);
            return std::nullopt;
        }
        CK_ULONG length = 0;
        // A first call with a null output asks only for the plaintext length; the second call
        // below fills a buffer of that size.
        rv = f->C_Decrypt(session, reinterpret_cast<CK_BYTE*>(in.data()), CK_ULONG(in.size()), nullptr, &length);
        // The plaintext is never longer than the ciphertext of an RSA block.
        if (rv != CKR_OK || length == 0 || length > in.size()) {
            if (rv != CKR_OK) LogError("C_Decrypt", rv);
            else f->C_Decrypt(session, reinterpret_cast<CK_BYTE*>(in.data()), CK_ULONG(in.size()), nullptr,
                              nullptr); // ends the operation
            return std::nullopt;
        }
        SecureBytes out(length);
        CK_ULONG got = length;
        rv = f->C_Decrypt(session, reinterpret_cast<CK_BYTE*>(in.data()), CK_ULONG(in.size()), out.data(), &got);
        if (rv != CKR_OK) {
            LogError("C_Decrypt", rv);
            return std::nullopt;
        }
        // A returned length above the buffer is refused before the resize.
        if (got > length) return std::nullopt;
        out.resize(got);
        return out;
    }

    std::shared_ptr<CallGate> gate_;
    CK_SESSION_HANDLE session_;
    CZtCertificateInfo cert_;
    std::string id_;
};

} // namespace

CZtPkcs11Source::CZtPkcs11Source() : impl_(std::make_unique<Impl>()) {}
// Destruction logs out, closes the sessions and unloads the driver unless a call of it never
// returned.
CZtPkcs11Source::~CZtPkcs11Source() { Release(); }

void CZtPkcs11Source::SetCallTimeout(std::chrono::milliseconds timeout) { impl_->gate->timeout = timeout; }
void CZtPkcs11Source::SetWaitHook(std::function<void()> hook) { impl_->gate->waitHook = std::move(hook); }
CZtPkcs11Source::Failure CZtPkcs11Source::LastFailure() const { return impl_->failure; }
bool CZtPkcs11Source::TimedOut() const { return impl_->failure == Failure::TimedOut; }
const std::string& CZtPkcs11Source::Path() const { return impl_->path; }
bool CZtPkcs11Source::PinLocked() const { return impl_->loginRv == CKR_PIN_LOCKED; }

std::string CZtPkcs11Source::FailureText() const {
    const Impl& m = *impl_;
    if (m.failure == Failure::TimedOut)
        return FormatMessage(SecurityMsg::Pkcs11TimedOut, {m.path, std::to_string((m.gate->timeout.count() + 999) / 1000)});
    if (m.failure == Failure::NoSlots) return MessageText(SecurityMsg::KeySourceNoTokens);
    // Every other failure, including None, begins with the driver-unusable line; the three cases
    // below add a line with their reason.
    std::string text = FormatMessage(SecurityMsg::Pkcs11DriverUnusable, {m.path});
    switch (m.failure) {
    case Failure::NotLoadable: text += "\n" + FormatMessage(SecurityMsg::Pkcs11NotLoadable, {m.detail}); break;
    case Failure::NoFunctions: text += "\n" + std::string(MessageText(SecurityMsg::Pkcs11NoFunctions)); break;
    case Failure::InitFailed: text += "\n" + FormatMessage(SecurityMsg::Pkcs11InitFailed, {m.detail}); break;
    default: break;
    }
    return text;
}

bool CZtPkcs11Source::Load(const std::string& path) {
    // Any earlier driver is released first, so a source holds at most one module at a time.
    Release();
    Impl& m = *impl_;
    m.path = path;
    m.failure = Failure::None;
    // Loading runs library constructors and C_Initialize, either of which may
    // hang; the work keeps what it found in a job of its own.
    struct Job {
        std::string path;
        void* module = nullptr;
        Table f;
        Failure failure = Failure::None;
        std::string detail;
        CK_RV rv = CKR_OK;
    };
    auto job = std::make_shared<Job>();
    job->path = path;
    auto& gate = *m.gate;
    // Run refuses to start with a null table, so an empty one stands in until the real table is
    // known.
    gate.f = std::make_shared<CK_FUNCTION_LIST>(); // a placeholder so that the gate runs
    const bool answered = gate.Run([job] {
        // RTLD_NOW resolves all of the library's symbols during this call, so an unresolvable
        // symbol fails here rather than at a later call; RTLD_LOCAL keeps them out of the global
        // namespace.
        job->module = dlopen(job->path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!job->module) {
            const char* why = dlerror();
            job->failure = Failure::NotLoadable;
            job->detail = why ? why : "";
            return;
        }
        auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(job->module, "C_GetFunctionList"));
        CK_FUNCTION_LIST* list = nullptr;
        // The module owns its own table, so the shared_ptr gets a deleter that does nothing.
        if (getList && getList(&list) == CKR_OK && list) job->f = Table(list, [](CK_FUNCTION_LIST*) {});
        else job->f = TableFromExports(job->module);
        if (!Usable(*job->f)) {
            job->failure = Failure::NoFunctions;
            return;
        }
        job->rv = job->f->C_Initialize(nullptr);
        // Another source of the same process may have initialised the
        // driver; it then also finalizes it.
        if (job->rv != CKR_OK && job->rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
            job->failure = Failure::InitFailed;
            job->detail = Hex(job->rv);
        }
    });
    // On a timeout the handle is not known, and the gate is hung, so the next Release neither
    // calls nor unloads the module.
    if (!answered) {
        // The module stays loaded: its thread may still run in it.
        m.failure = Failure::TimedOut;
        return false;
    }
    m.module = job->module;
    m.failure = job->failure;
    m.detail = job->detail;
    // On any failure, the table is dropped and the module is closed, and initialized stays false,
    // so the other calls refuse to run.
    if (m.failure != Failure::None) {
        gate.f.reset();
        if (m.module) dlclose(m.module);
        m.module = nullptr;
        return false;
    }
    gate.f = job->f;
    m.initialized = true;
    // With CKR_CRYPTOKI_ALREADY_INITIALIZED, `finalize` stays false and this source never calls
    // C_Finalize.
    m.finalize = job->rv == CKR_OK;
    return true;
}

bool CZtPkcs11Source::ListCertificates() {
    Impl& m = *impl_;
    if (!m.initialized) return false;
    // The whole listing is one bounded job; it opens sessions for the slots
    // that have none yet and reports them back.
    struct Found {
        Entry entry;
        CK_SLOT_ID slot;
    };
    struct Job {
        Table f;
        std::map<CK_SLOT_ID, CK_SESSION_HANDLE> sessions;
        std::vector<Found> found;
        bool ok = false;
    };
    auto job = std::make_shared<Job>();
    job->f = m.gate->f;
    // The job starts from the sessions already open and hands back the whole map, so each slot
    // gets at most one session across repeated listings.
    job->sessions = m.sessions;
    const bool answered = m.gate->Run([job] {
        CK_FUNCTION_LIST* f = job->f.get();
        CK_ULONG count = 0;
        // CK_TRUE lists only slots with a token present. A first call asks for the count, and a
        // second fills the array, with one retry if a token appeared in between.
        CK_RV rv = f->C_GetSlotList(CK_TRUE, nullptr, &count);
        if (rv != CKR_OK) {
            LogError("get slot list", rv);
            return;
        }
        // Too many slots leaves `ok` false, which the caller reports as NoSlots.
        if (count > kMaxSlots) return;
        std::vector<CK_SLOT_ID> slots(count);
        if (count) {
            rv = f->C_GetSlotList(CK_TRUE, slots.data(), &count);
            if (rv == CKR_BUFFER_TOO_SMALL && count <= kMaxSlots) {
                slots.resize(count);
                rv = f->C_GetSlotList(CK_TRUE, slots.data(), &count);
            }
            if (rv != CKR_OK || count > slots.size()) {
                LogError("get slot list", rv);
                return;
            }
            slots.resize(count);
        }
        // With zero slots the listing still succeeds, just with no entries.
        job->ok = true;
        for (CK_SLOT_ID slot : slots) {
            CK_TOKEN_INFO info{};
            std::string tokenLabel;
            if (f->C_GetTokenInfo) {
                // A free slot of a driver holds a token that is not initialised yet.
                if (f->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED)) continue;
                // The token label is a fixed-length, space-padded field, so the trailing spaces
                // are trimmed. Without C_GetTokenInfo, the label stays empty and the flags stay
                // zero, so no login is marked as required.
                tokenLabel.assign(reinterpret_cast<const char*>(info.label), sizeof info.label);
                while (!tokenLabel.empty() && tokenLabel.back() == ' ') tokenLabel.pop_back();
            }
            if (!job->sessions.count(slot)) {
                CK_SESSION_HANDLE s = 0;
                rv = f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s);
                if (rv != CKR_OK) {
                    LogError("open session", rv);
                    continue;
                }
                job->sessions[slot] = s;
            }
            CK_SESSION_HANDLE s = job->sessions[slot];
            for (CK_OBJECT_HANDLE o : Find(f, s, CKO_CERTIFICATE, nullptr, kMaxObjects)) {
                std::string value, id, label;
                // Certificates without a readable value, or that do not parse, are skipped; a
                // missing id or label leaves an empty string.
                if (!GetAttribute(f, s, o, CKA_VALUE, value)) continue;
                GetAttribute(f, s, o, CKA_ID, id);
                GetAttribute(f, s, o, CKA_LABEL, label);
                auto cert = ParseCertificate(value);
                if (!cert) continue;
                job->found.push_back(
                    {{std::move(*cert), tokenLabel, label, id, (info.flags & CKF_LOGIN_REQUIRED) != 0}, slot});
            }
        }
    });
    // Earlier entries and their key objects are dropped whatever the outcome.
    m.items.clear();
    if (!answered) {
        m.failure = Failure::TimedOut;
        return false;
    }
    // Sessions opened by a job that finished are kept even if it found no slots, so Release still
    // closes them.
    m.sessions = job->sessions;
    if (!job->ok) {
        m.failure = Failure::NoSlots;
        return false;
    }
    for (Found& found : job->found) {
        Impl::Item item;
        item.entry = std::move(found.entry);
        item.slot = found.slot;
        // Each key object gets the session of its own slot and the shared gate.
        item.key = std::make_unique<Pkcs11KeyObject>(m.gate, m.sessions[found.slot], item.entry);
        m.items.push_back(std::move(item));
    }
    return true;
}

size_t CZtPkcs11Source::Count() const { return impl_->items.size(); }
const CZtPkcs11Source::Entry& CZtPkcs11Source::Certificate(size_t i) const { return impl_->items.at(i).entry; }
CZtKeyObject* CZtPkcs11Source::KeyObject(size_t i) const { return impl_->items.at(i).key.get(); }

bool CZtPkcs11Source::Login(size_t i, std::string_view pin) {
    Impl& m = *impl_;
    // loginRv is reset first, so PinLocked reflects only this call.
    m.loginRv = CKR_OK;
    if (i >= m.items.size()) return false;
    CK_SLOT_ID slot = m.items[i].slot;
    // Login is tracked per slot, so a second certificate on a slot already logged in returns true
    // without calling the driver.
    if (m.loggedIn[slot]) return true;
    struct Job {
        Table f;
        CK_SESSION_HANDLE session;
        SecureBytes pin; // wiped when the job goes, on whichever thread
        CK_RV rv = CKR_GENERAL_ERROR;
    };
    auto job = std::make_shared<Job>(Job{m.gate->f, m.sessions[slot], SecureBytes(pin)});
    const bool answered = m.gate->Run([job] {
        job->rv = job->f->C_Login(job->session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(job->pin.data()),
                                  CK_ULONG(job->pin.size()));
    });
    if (!answered) {
        m.failure = Failure::TimedOut;
        return false;
    }
    m.loginRv = job->rv;
    // CKR_USER_ALREADY_LOGGED_IN counts as success and marks the slot as logged in.
    if (job->rv != CKR_OK && job->rv != CKR_USER_ALREADY_LOGGED_IN) return false;
    m.loggedIn[slot] = true;
    return true;
}

void CZtPkcs11Source::Release() {
    Impl& m = *impl_;
    // Key objects go first, before their sessions are closed.
    m.items.clear();
    CallGate& gate = *m.gate;
    if (gate.hung) {
        // A call of this driver never came back: nothing more is asked of it
        // and the module is not unloaded under its thread. The next Load
        // starts with a fresh gate.
        m.module = nullptr;
    } else if (gate.f && m.initialized) {
        struct Job {
            Table f;
            std::map<CK_SLOT_ID, CK_SESSION_HANDLE> sessions;
            std::map<CK_SLOT_ID, bool> loggedIn;
            bool finalize;
        };
        auto job = std::make_shared<Job>(Job{gate.f, m.sessions, m.loggedIn, m.finalize});
        // Each logged-in slot is logged out before its session closes, and C_Finalize runs only
        // when this source initialised the driver; if this job itself times out, the gate becomes
        // hung and the checks below leave the module loaded.
        gate.Run([job] {
            for (auto& [slot, s] : job->sessions) {
                if (job->loggedIn[slot]) job->f->C_Logout(s);
                CK_RV rv = job->f->C_CloseSession(s);
                if (rv != CKR_OK) LogError("close session", rv);
            }
            if (job->finalize) job->f->C_Finalize(nullptr);
        });
    }
    if (m.module && !gate.hung) dlclose(m.module);
    m.module = nullptr;
    m.sessions.clear();
    m.loggedIn.clear();
    m.initialized = false;
    m.finalize = false;
    // A hung gate is replaced by a fresh one that keeps the timeout and wait hook; key objects
    // still holding the old gate keep failing.
    if (gate.hung) {
        auto fresh = std::make_shared<CallGate>();
        fresh->timeout = gate.timeout;
        fresh->waitHook = gate.waitHook;
        m.gate = fresh;
    } else {
        gate.f.reset();
    }
}

} // namespace zt
