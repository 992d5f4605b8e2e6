// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/transport.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <mutex>

namespace zt::remote {

namespace {

// Shared by every CHttpTransport so curl_global_init runs once per process, whichever thread
// builds the first transport.
std::once_flag gCurlInit;

// DER length of a TLV at `p` (within `n` bytes): header size and content size.
bool ReadTlv(const unsigned char* p, size_t n, size_t& header, size_t& length) {
    if (n < 2) return false;
    // Index 0 is the tag byte, so the length starts at index 1.
    size_t i = 1;
    size_t len = p[i++];
    // Long form: the low seven bits give how many length bytes follow, accepted from 1 to 4.
    // Example: 30 82 01 2C gives header 4 and length 300.
    if (len & 0x80) {
        size_t bytes = len & 0x7F;
        if (bytes == 0 || bytes > 4 || i + bytes > n) return false;
        len = 0;
        for (size_t k = 0; k < bytes; ++k) len = (len << 8) | p[i++];
    }
    // The content must fit in what is left, so a caller may step over header plus length without
    // leaving the buffer.
    if (len > n - i) return false;
    header = i;
    length = len;
    return true;
}

// Appends a DER length in its shortest form. Below 0x80 it is one byte, so 0 becomes 00. Otherwise
// it is big-endian bytes behind a count byte, so 300 becomes 82 01 2C.
void AppendLength(std::string& out, size_t len) {
    if (len < 0x80) {
        out.push_back(char(len));
        return;
    }
    std::string bytes;
    while (len) {
        bytes.insert(bytes.begin(), char(len & 0xFF));
        len >>= 8;
    }
    out.push_back(char(0x80 | bytes.size()));
    out += bytes;
}

// True only if the bytes parse as an X509 certificate.
bool IsCertificate(std::string_view der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, long(der.size()));
    if (!x) return false;
    // d2i_X509 advances p past what it read, so any trailing bytes after the certificate make the
    // element count as not a certificate.
    bool whole = p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
    X509_free(x);
    return whole;
}

// DER bytes of cert, or an empty string when encoding fails. i2d_X509 allocates buf itself because
// buf starts null.
std::string Der(X509* cert) {
    unsigned char* buf = nullptr;
    int n = i2d_X509(cert, &buf);
    if (n <= 0) return {};
    std::string out(reinterpret_cast<char*>(buf), size_t(n));
    OPENSSL_free(buf);
    return out;
}

// "CN = host, O = maker" with the name's own characters (UTF-8), not the
// escaped "/CN=host/O=maker" form.
std::string NameText(X509_NAME* name) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    std::string out;
    // One-line format, with high-bit bytes no longer escaped and strings converted to UTF-8. On
    // any failure the result stays empty.
    if (X509_NAME_print_ex(bio, name, 0, (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT) >= 0) {
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        if (data && n > 0) out.assign(data, size_t(n));
    }
    BIO_free(bio);
    return out;
}

std::string TimeText(const ASN1_TIME* t) {
    struct tm tm {};
    // Returns "?" for a missing time or one OpenSSL cannot convert.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return "?";
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

// The transfer the handshake callback of this thread belongs to.
struct TransferState {
    // Owner of the transfer; set only for encrypted requests.
    CHttpTransport* transport = nullptr;
    // Copied from the request: when true, no question may be asked.
    bool silent = false;
    // Set by the first callback at depth 0 that passed OpenSSL's own checks. Later calls reuse
    // that decision.
    bool sawLeaf = false;
    // The decision on the leaf: true when check said no.
    bool refused = false;
    bool verified = true; // no error met in the chain or the host name so far
    // host is the name or address the certificate must match. caFile is an extra authority file,
    // empty when none is given.
    std::string host, caFile;
    // Decides a certificate that failed verification: gets its DER (empty when none) and the
    // silent flag, and returns true to accept.
    std::function<bool(const std::string&, bool)> check;
};
// Post points this at its local state only around curl_easy_perform. The OpenSSL callbacks run on
// the same thread during that call, so they find the right transfer.
thread_local TransferState* tState = nullptr;

// A certificate that verifies against the system's authorities (and the CA
// file given for tests) and names the host is taken without a question. Any
// other goes to the user's own list and, when it is not there, to the user.
// OpenSSL reports every error of the chain and of the host name first and
// calls once more for the leaf at the end (preverified then), which decides.
int VerifyCallback(int preverified, X509_STORE_CTX* ctx) {
    // Without a transfer state, every certificate is refused.
    if (!tState) return 0;
    if (!preverified) tState->verified = false;
    // Errors and upper chain levels return 1 so OpenSSL goes on and reports every error. Each
    // error clears verified, which the final leaf call reads.
    if (X509_STORE_CTX_get_error_depth(ctx) != 0 || !preverified) return 1;
    // A repeated leaf call gets the same answer as the first one.
    if (tState->sawLeaf) return tState->refused ? 0 : 1;
    tState->sawLeaf = true;
    if (tState->verified) return 1;
    X509* leaf = X509_STORE_CTX_get_current_cert(ctx);
    std::string der = leaf ? Der(leaf) : std::string();
    // A failed chain or host name goes to check, which consults the stored list and maybe the
    // user.
    bool ok = tState->check(der, tState->silent);
    tState->refused = !ok;
    return ok ? 1 : 0;
}

CURLcode SslContext(CURL*, void* sslctx, void*) {
    SSL_CTX* c = static_cast<SSL_CTX*>(sslctx);
    // Installed even without a transfer state, in which case VerifyCallback refuses, so the
    // handshake cannot succeed.
    SSL_CTX_set_verify(c, SSL_VERIFY_PEER, VerifyCallback);
    if (tState) {
        SSL_CTX_set_default_verify_paths(c);
        if (!tState->caFile.empty()) SSL_CTX_load_verify_locations(c, tState->caFile.c_str(), nullptr);
        X509_VERIFY_PARAM* param = SSL_CTX_get0_param(c);
        unsigned char ip[16];
        // An IPv4 or IPv6 literal must match an IP entry in the certificate; anything else must
        // match a DNS name.
        bool isIp = inet_pton(AF_INET, tState->host.c_str(), ip) == 1 || inet_pton(AF_INET6, tState->host.c_str(), ip) == 1;
        if (isIp) X509_VERIFY_PARAM_set1_ip_asc(param, tState->host.c_str());
        else X509_VERIFY_PARAM_set1_host(param, tState->host.c_str(), 0);
    }
    return CURLE_OK;
}

// Ties the callbacks of one transfer to its result and transport; it lives on Post's stack for the
// duration of curl_easy_perform.
struct Sink {
    PostResult* result;
    CHttpTransport* transport;
    // Makes the kReceiving phase fire only once, on the first header line.
    bool receiving = false;
};

// Does nothing when no phase listener is set.
void Phase(CHttpTransport* t, TransferPhase p) {
    if (t->phase) t->phase(p);
}

// The socket is made once the name is resolved; the request goes once the
// connection (and its TLS handshake) stands.
int SocketMade(void* user, curl_socket_t, curlsocktype) {
    Phase(static_cast<CHttpTransport*>(user), kConnecting);
    return CURL_SOCKOPT_OK;
}

int RequestStarts(void* user, char*, char*, int, int) {
    Phase(static_cast<CHttpTransport*>(user), kSending);
    return CURL_PREREQFUNC_OK;
}

size_t WriteBody(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    // Returning fewer bytes than offered makes libcurl end the transfer with a write error.
    if (s->transport->Cancelled()) return 0;
    s->result->body.append(data, size * n);
    return size * n;
}

size_t WriteHeader(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    std::string_view line(data, size * n);
    // An interim answer (100 Continue) is replaced by the final one.
    if (line.substr(0, 5) == "HTTP/") s->result->headers.clear();
    // The first header line marks the start of the response.
    if (!s->receiving) {
        s->receiving = true;
        Phase(s->transport, kReceiving);
    }
    s->result->headers.append(line);
    return size * n;
}

int Progress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<CHttpTransport*>(user);
    // A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK, which Post reports as cancelled.
    if (t->Cancelled()) return 1;
    if (t->progress) t->progress(ulNow, ulTotal, dlNow, dlTotal);
    return 0;
}

} // namespace

std::optional<HostPort> SplitHostPort(std::string_view text, bool encrypted) {
    HostPort hp;
    // The last colon splits off the port. "example:8080" gives port 8080, and plain "example"
    // gives 443 when encrypted, else 80.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        hp.host = std::string(text);
        hp.port = encrypted ? 443 : 80;
    } else {
        hp.host = std::string(text.substr(0, colon));
        std::string_view p = text.substr(colon + 1);
        // At most five digits, so the int cannot overflow before the range check.
        if (p.empty() || p.size() > 5) return std::nullopt;
        int port = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return std::nullopt;
        hp.port = port;
    }
    if (hp.host.empty()) return std::nullopt;
    // Rejects spaces, control bytes, non-ASCII and '/', '@', '?', '#', so the host cannot add a
    // path, user part, query or fragment to the URL built in Post.
    for (unsigned char c : hp.host)
        if (c <= ' ' || c == '/' || c == '@' || c == '?' || c == '#' || c >= 0x7F) return std::nullopt;
    return hp;
}

std::vector<std::string> DecodeTrustedList(std::string_view der) {
    std::vector<std::string> out;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    size_t header = 0, length = 0;
    // The list must be one DER SEQUENCE (tag 0x30). Otherwise, or if its length does not fit, the
    // result is empty.
    if (der.empty() || p[0] != 0x30 || !ReadTlv(p, der.size(), header, length)) return out;
    size_t pos = header, end = header + length;
    while (pos < end) {
        size_t h = 0, l = 0;
        // A malformed element stops the scan; the certificates before it are kept.
        if (!ReadTlv(p + pos, end - pos, h, l)) break;
        std::string_view element = der.substr(pos, h + l);
        // Elements that are not whole certificates are skipped, not reported.
        if (IsCertificate(element)) out.emplace_back(element);
        pos += h + l;
    }
    return out;
}

// Inverse of DecodeTrustedList: joins the DER certificates inside one SEQUENCE. An empty list
// gives the two bytes 30 00.
std::string EncodeTrustedList(const std::vector<std::string>& certs) {
    std::string inner;
    for (const auto& c : certs) inner += c;
    std::string out(1, char(0x30));
    AppendLength(out, inner.size());
    return out + inner;
}

// SHA-256 of the DER as uppercase hex pairs joined by colons: 32 bytes give 95 characters. The
// result is empty when der does not parse.
std::string CertificateFingerprint(std::string_view der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, long(der.size()));
    if (!x) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    X509_digest(x, EVP_sha256(), md, &mdLen);
    X509_free(x);
    std::string fp;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned i = 0; i < mdLen; ++i) {
        if (i) fp += ':';
        fp += hex[md[i] >> 4];
        fp += hex[md[i] & 15];
    }
    return fp;
}

// Only hex digits count, case-folded, so "ab:cd…" equals "ABCD…". Both must hold exactly 64
// digits, so an empty string never matches anything.
bool SameFingerprint(std::string_view a, std::string_view b) {
    auto norm = [](std::string_view s) {
        std::string out;
        for (char c : s)
            if (std::isxdigit(static_cast<unsigned char>(c))) out += char(std::toupper(static_cast<unsigned char>(c)));
        return out;
    };
    std::string x = norm(a);
    return x.size() == 64 && x == norm(b);
}

// Multi-line German text: subject, issuer, validity and fingerprint. Empty when der does not
// parse.
std::string DescribeCertificate(std::string_view der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, long(der.size()));
    if (!x) return {};
    std::string fp = CertificateFingerprint(der);
    std::string text = "Ausgestellt für: " + NameText(X509_get_subject_name(x)) +
                       "\nAusgestellt von: " + NameText(X509_get_issuer_name(x)) +
                       "\nGültig ab: " + TimeText(X509_get0_notBefore(x)) +
                       "\nGültig bis: " + TimeText(X509_get0_notAfter(x)) + "\nSHA-256: " + fp;
    X509_free(x);
    return text;
}

CHttpTransport::CHttpTransport() {
    std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CHttpTransport::~CHttpTransport() = default;

// Lines have the form "server=fingerprint". The '=' must follow the exact server key, so "host:44"
// does not match "host:443=…". The first match wins; empty when none matches.
std::string FingerprintIn(const std::vector<std::string>& lines, const std::string& server) {
    for (const auto& l : lines)
        if (l.size() > server.size() && l.compare(0, server.size(), server) == 0 && l[server.size()] == '=')
            return l.substr(server.size() + 1);
    return {};
}

void SetFingerprintIn(std::vector<std::string>& lines, const std::string& server, const std::string& fingerprint) {
    // Drops every existing entry for server before appending the new one, so duplicates collapse
    // into a single line at the end.
    std::erase_if(lines, [&](const std::string& l) {
        return l.size() > server.size() && l.compare(0, server.size(), server) == 0 && l[server.size()] == '=';
    });
    lines.push_back(server + "=" + fingerprint);
}

bool CHttpTransport::CheckCertificate(const std::string& der, bool silent, const std::string& server) {
    // Without a trust store, nothing is stored and an accepted certificate holds for this call
    // only.
    std::vector<std::string> trusted = trust ? DecodeTrustedList(trust->Load()) : std::vector<std::string>{};
    const std::string fp = der.empty() ? std::string() : CertificateFingerprint(der);
    // A byte-exact match in the stored list is accepted at once. The fingerprint recorded for this
    // server is updated if it differs.
    if (!der.empty()) {
        for (const auto& t : trusted)
            if (t == der) {
                if (trust && !SameFingerprint(trust->TrustedFor(server), fp)) trust->SetTrustedFor(server, fp);
                return true;
            }
    }
    // In silent mode, anything not already in the list is refused.
    if (silent) return false;
    // Empty DER means the server showed no certificate; askMissing decides, refusing when unset.
    if (der.empty()) return askMissing ? askMissing() : false;
    const std::string before = trust ? trust->TrustedFor(server) : std::string();
    // changed is true only if a different fingerprint was already recorded for this server. It
    // goes to askTrust as its second argument.
    const bool changed = !before.empty() && !SameFingerprint(before, fp);
    // Only an explicit Trust answer accepts. A missing askTrust refuses.
    if (!askTrust || askTrust(der, changed) != TrustDecision::Trust) return false;
    if (trust) {
        // Read again: another transfer may have added one meanwhile.
        trusted = DecodeTrustedList(trust->Load());
        trusted.push_back(der);
        trust->Save(EncodeTrustedList(trusted));
        trust->SetTrustedFor(server, fp);
    }
    return true;
}

PostResult CHttpTransport::Post(const PostRequest& request) {
    PostResult result;
    // Starts as 500 so any early return does not look like success.
    result.status = 500;
    if (cancel_) {
        result.cancelled = true;
        result.error = "cancelled";
        return result;
    }
    auto hp = SplitHostPort(request.hostPort, request.encrypted);
    if (!hp) {
        result.error = "bad server address";
        return result;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "no transfer handle";
        return result;
    }
    std::string host = hp->host;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    std::string url = std::string(request.encrypted ? "https://" : "http://") + host + ":" +
                      std::to_string(hp->port) + "/" + request.scriptPath;
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    // An empty "Expect:" stops libcurl from sending Expect: 100-continue and waiting for the
    // interim answer.
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Accept: text/*");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");

    Sink sink{&result, this};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Zettrix");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are allowed, and redirects are not followed, so a 3xx answer ends up as
    // an error below.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 4096L);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, SocketMade);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, RequestStarts);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
    // A zero or negative timeout leaves libcurl's default of no limit.
    if (request.timeoutSeconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
    TransferState state;
    if (request.encrypted) {
        // Trust is decided by the user's list, not by authorities or names.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        // Without session reuse, each connection runs a full handshake and so reaches
        // VerifyCallback again.
        curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, SslContext);
        state.transport = this;
        state.silent = request.silent;
        state.host = hp->host;
        state.caFile = caFile;
        // ZT_CA_FILE is used only when no CA file was set on the transport.
        if (state.caFile.empty())
            if (const char* f = std::getenv("ZT_CA_FILE")) state.caFile = f;
        // The key under which the trust store records this server's fingerprint, for example
        // "host:443".
        const std::string server = hp->host + ":" + std::to_string(hp->port);
        state.check = [this, server](const std::string& der, bool silent) {
            return CheckCertificate(der, silent, server);
        };
    }
    ++requests_;
    // The previous value is restored after the transfer, so a transfer that starts inside another
    // one on the same thread does not leave tState dangling.
    TransferState* saved = tState;
    tState = request.encrypted ? &state : nullptr;
    Phase(this, kResolving);
    CURLcode rc = curl_easy_perform(curl);
    tState = saved;
    Phase(this, kClosing);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    // Records a refusal from the handshake even if libcurl's error text would say something else.
    if (request.encrypted && state.sawLeaf && state.refused) result.certificateRefused = true;
    // A completed encrypted transfer in which the leaf callback never ran showed no certificate.
    // It is kept only if askMissing, asked when not silent, agrees.
    if (request.encrypted && !state.sawLeaf && rc == CURLE_OK) {
        // The server showed no certificate.
        if (request.silent || !askMissing || !askMissing()) {
            result.certificateRefused = true;
            result.error = "no server certificate";
            return result;
        }
    }
    // The server's own length header, searched case-sensitively in the final response's headers.
    // Example: "ZTContent-length: 1234" gives 1234.
    auto pos = result.headers.find("ZTContent-length: ");
    if (pos != std::string::npos) {
        // 18 is the length of "ZTContent-length: ".
        pos += 18;
        int64_t v = 0;
        bool any = false;
        // Parsing stops at the first non-digit or once the value reaches 2^50, which keeps v far
        // from int64 overflow.
        while (pos < result.headers.size() && result.headers[pos] >= '0' && result.headers[pos] <= '9' &&
               v < (int64_t(1) << 50)) {
            v = v * 10 + (result.headers[pos++] - '0');
            any = true;
        }
        if (any) result.contentLength = v;
    }
    // The default 500 is kept when no response code was received.
    if (status > 0) result.status = int(status);
    // Cancellation takes precedence over any transport or HTTP error.
    if (cancel_ || rc == CURLE_ABORTED_BY_CALLBACK) {
        result.cancelled = true;
        result.error = "cancelled";
        return result;
    }
    if (rc != CURLE_OK) {
        result.error = result.certificateRefused ? "certificate refused" : curl_easy_strerror(rc);
        return result;
    }
    // Any received status up to 299 counts as success.
    result.ok = result.status <= 299;
    if (!result.ok) {
        auto line = result.headers.find("HTTP/");
        // The error text is the final status line, such as "HTTP/1.1 404 Not Found", or "no
        // status" when no line starts with HTTP/.
        auto end = result.headers.find_first_of("\r\n", line == std::string::npos ? 0 : line);
        result.error = line == std::string::npos ? "no status" : result.headers.substr(line, end - line);
    }
    return result;
}

} // namespace zt::remote
