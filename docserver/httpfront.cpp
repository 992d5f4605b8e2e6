// SPDX-License-Identifier: GPL-3.0-or-later
#include "httpfront.h"

#include <arpa/inet.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace zt::docsrv {

namespace {

Failure FrontFailure(const std::string& detail) {
    return Fail(MsgId{MsgDomain::DocServer, 0}, detail, detail);
}

// One certificate chain with its key, as the TLS handshake hands it out.
// Sets are never freed while the process runs: a handshake may still use the
// previous one when a reload swaps them, and reloads are rare.
struct CertSet {
    std::vector<gnutls_pcert_st> chain;
    gnutls_privkey_t key = nullptr;
};

std::atomic<CertSet*> gCurrent{nullptr};

// Ignores the requested names and key algorithms and always offers the one current chain. Before
// any set is loaded it returns -1, which fails the handshake.
int CertCallback(gnutls_session_t, const gnutls_datum_t*, int, const gnutls_pk_algorithm_t*, int,
                 gnutls_pcert_st** pcert, unsigned int* length, gnutls_privkey_t* key) {
    // The acquire load pairs with the release store in ReloadCertificate, so a handshake sees a
    // set whose chain and key are fully built.
    CertSet* set = gCurrent.load(std::memory_order_acquire);
    if (!set) return -1;
    *pcert = set->chain.data();
    *length = unsigned(set->chain.size());
    *key = set->key;
    return 0;
}

// Returns false when the file cannot be opened, or when its stream went bad before end of file;
// otherwise out holds the whole file.
bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return bool(in) || in.eof();
}

// Exports a public key as DER bytes so that two keys can be compared byte for byte. Returns an
// empty string when the export fails.
std::string Der(gnutls_pubkey_t k) {
    gnutls_datum_t d{};
    if (gnutls_pubkey_export2(k, GNUTLS_X509_FMT_DER, &d) < 0) return {};
    std::string s(reinterpret_cast<char*>(d.data), d.size);
    gnutls_free(d.data);
    return s;
}

// Reads both PEM files, imports the certificate chain and the private key, and accepts them only
// if the key's public half matches the first certificate. On success the caller owns the returned
// heap set.
Result<CertSet*> LoadCertSet(const std::string& certPath, const std::string& keyPath) {
    std::string cert, key;
    if (!ReadWhole(certPath, cert)) return FrontFailure("cannot read certificate " + certPath);
    if (!ReadWhole(keyPath, key)) return FrontFailure("cannot read key " + keyPath);
    auto set = std::make_unique<CertSet>();
    // n goes in as the capacity of 16 and comes back as the count imported. A PEM holding a leaf
    // and one intermediate leaves n at 2, and the vector shrinks to 2.
    set->chain.resize(16);
    unsigned n = 16;
    gnutls_datum_t cd{reinterpret_cast<unsigned char*>(cert.data()), unsigned(cert.size())};
    int rc = gnutls_pcert_list_import_x509_raw(set->chain.data(), &n, &cd, GNUTLS_X509_FMT_PEM, 0);
    if (rc < 0 || n == 0) return FrontFailure("no certificate in " + certPath + ": " + gnutls_strerror(rc));
    set->chain.resize(n);
    gnutls_datum_t kd{reinterpret_cast<unsigned char*>(key.data()), unsigned(key.size())};
    gnutls_privkey_init(&set->key);
    rc = gnutls_privkey_import_x509_raw(set->key, &kd, GNUTLS_X509_FMT_PEM, nullptr, 0);
    // The private key text is overwritten once the import has been tried, whether or not it
    // succeeded.
    std::fill(key.begin(), key.end(), '\0');
    bool match = false;
    if (rc >= 0) {
        gnutls_pubkey_t pub = nullptr;
        gnutls_pubkey_init(&pub);
        // The key belongs to the leaf (chain[0]) only if the public key derived from it exports to
        // the same DER bytes as the leaf's own public key.
        if (gnutls_pubkey_import_privkey(pub, set->key, 0, 0) >= 0) match = Der(pub) == Der(set->chain[0].pubkey);
        gnutls_pubkey_deinit(pub);
    }
    // The imported certificates and the key handle are released by hand here. The unique_ptr only
    // frees the struct and its vector.
    if (rc < 0 || !match) {
        for (auto& c : set->chain) gnutls_pcert_deinit(&c);
        gnutls_privkey_deinit(set->key);
        return FrontFailure(rc < 0 ? "cannot read key " + keyPath + ": " + gnutls_strerror(rc)
                                   : "the key " + keyPath + " does not belong to the certificate " + certPath);
    }
    return set.release();
}

// One request from its first header to the end of its answer.
struct Exchange {
    HttpRequest request;
    HttpReply reply;
    MHD_Connection* connection = nullptr;
    int refuse = 0; // 413 or 503: answered without the handler
    // Set once the exchange is on the worker queue. Later calls of Access then wait for done
    // instead of submitting it again.
    bool submitted = false;
    // Stored by the worker with release after reply is written. Access reads it with acquire, so a
    // true value means reply is complete.
    std::atomic<bool> done{false};
};

// Gives the numeric IPv4 or IPv6 text of the peer. The result is "-" when libmicrohttpd has no
// address or the family is neither of these.
std::string ClientAddress(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) return "-";
    char buf[INET6_ADDRSTRLEN] = "-";
    const sockaddr* a = info->client_addr;
    if (a->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, buf, sizeof buf);
    else if (a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, buf, sizeof buf);
    return buf;
}

} // namespace

// The state shared by libmicrohttpd's event threads and the worker threads. Event threads collect
// a request, suspend its connection and queue it. A worker runs the handler and resumes the
// connection, and the event thread then sends the stored reply.
struct CHttpFront::Impl {
    FrontConfig config;
    Handler handler;
    MHD_Daemon* daemon = nullptr;
    int listenFd = -1;
    // Kept up to date by the Connection callback and compared with maxConnections when each
    // request arrives.
    std::atomic<size_t> open{0};

    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Exchange*> queue; // complete requests, oldest first
    size_t working = 0;          // submitted and not yet answered
    bool stopping = false;
    std::vector<std::thread> workers;

    // working is raised in the same locked step as the push. Stop's wait for working == 0
    // therefore also covers requests still waiting in the queue.
    void Submit(Exchange* ex) {
        {
            std::lock_guard<std::mutex> g(mutex);
            queue.push_back(ex);
            ++working;
        }
        wake.notify_one();
    }

    void Work() {
        for (;;) {
            Exchange* ex = nullptr;
            {
                std::unique_lock<std::mutex> g(mutex);
                wake.wait(g, [&] { return stopping || !queue.empty(); });
                // A worker exits only when stopping is set and the queue is empty, so requests
                // queued before Stop are still handled.
                if (queue.empty()) return;
                ex = queue.front();
                queue.pop_front();
            }
            try {
                ex->reply = handler(ex->request);
            } catch (...) {
                // A handler that throws gets a plain 500 answer instead of ending the worker
                // thread.
                ex->reply = HttpReply{500, "text/plain", {}, "internal error"};
            }
            // done must be stored before the resume. The resumed connection calls Access again,
            // and Access queues the reply only when done is true.
            ex->done.store(true, std::memory_order_release);
            MHD_resume_connection(ex->connection);
            {
                std::lock_guard<std::mutex> g(mutex);
                // The count drops only after the connection has been handed back. When working
                // reaches zero, every answer is therefore with an event thread.
                --working;
            }
            idle.notify_all();
        }
    }

    // The response points at the reply body without copying it (MHD_RESPMEM_PERSISTENT). The body
    // lives in the Exchange until Completed deletes it. Destroying the response here drops only
    // this function's reference, because a queued response is held by libmicrohttpd.
    static MHD_Result Queue(MHD_Connection* c, const HttpReply& r, bool close) {
        MHD_Response* resp = MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()),
                                                             MHD_RESPMEM_PERSISTENT);
        if (!resp) return MHD_NO;
        MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
        for (const auto& [name, value] : r.headers) MHD_add_response_header(resp, name.c_str(), value.c_str());
        if (close) MHD_add_response_header(resp, MHD_HTTP_HEADER_CONNECTION, "close");
        MHD_Result rc = MHD_queue_response(c, unsigned(r.status), resp);
        MHD_destroy_response(resp);
        return rc;
    }

    // Status 413 gets tooLargeText and any other status gets tooManyText. A 503 also asks the
    // client to retry after one second.
    HttpReply Refusal(int status) const {
        HttpReply r;
        r.status = status;
        r.contentType = "text/plain; charset=ISO-8859-1";
        r.body = status == 413 ? config.tooLargeText : config.tooManyText;
        if (status == 503) r.headers.push_back({"Retry-After", "1"});
        return r;
    }

    // libmicrohttpd calls this several times per request. It is called once with *state null when
    // the headers arrive, then once per body chunk, then with *uploadSize 0 when the body is
    // complete. After a suspend and resume it is called at least once more.
    static MHD_Result Access(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                             const char* upload, size_t* uploadSize, void** state) {
        auto* self = static_cast<Impl*>(cls);
        auto* ex = static_cast<Exchange*>(*state);
        if (!ex) {
            ex = new Exchange;
            *state = ex;
            ex->connection = c;
            ex->request.method = method;
            ex->request.path = url;
            if (const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE))
                ex->request.contentType = v;
            if (!self->config.markerHeader.empty())
                if (const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, self->config.markerHeader.c_str()))
                    ex->request.marker = v;
            ex->request.remote = ClientAddress(c);
            // With maxConnections 100, the 101st open connection sees open = 101 > 100, and its
            // request is marked for a 503.
            if (self->open.load() > self->config.maxConnections) ex->refuse = 503;
            if (const char* len = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
                char* end = nullptr;
                unsigned long long n = std::strtoull(len, &end, 10);
                // Only a Content-Length that parses wholly as decimal is used. A malformed or
                // absent one leaves the limit to the per-chunk check below. A 413 found here
                // replaces an earlier 503. Example: with maxRequest 1000, "Content-Length: 5000"
                // is refused before any body is read.
                if (end && *end == '\0' && n > self->config.maxRequest) ex->refuse = 413;
            }
            // A refused request's body is read and dropped before the answer:
            // a client that writes its whole body before it reads would
            // otherwise meet a closed connection instead of the answer.
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            if (!ex->refuse) {
                // Once the total would pass maxRequest, the buffer is freed (the swap releases its
                // capacity too). Later chunks are consumed but not stored.
                if (ex->request.body.size() + *uploadSize > self->config.maxRequest) {
                    ex->refuse = 413;
                    std::string().swap(ex->request.body);
                } else {
                    ex->request.body.append(upload, *uploadSize);
                }
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        // A refused request is answered only after its whole body has been read, and the
        // connection is then closed.
        if (ex->refuse) {
            ex->reply = self->Refusal(ex->refuse);
            return Queue(c, ex->reply, true);
        }
        // The connection is suspended before the exchange is queued, so the event thread does not
        // call Access again until a worker resumes it.
        if (!ex->submitted) {
            ex->submitted = true;
            MHD_suspend_connection(c);
            self->Submit(ex);
            return MHD_YES;
        }
        // A call that arrives before the worker has finished queues nothing and keeps the request
        // open.
        if (!ex->done.load(std::memory_order_acquire)) return MHD_YES;
        return Queue(c, ex->reply, false);
    }

    // Frees the exchange, and with it the reply body that the response pointed at, when
    // libmicrohttpd ends the request.
    static void Completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        delete static_cast<Exchange*>(*state);
        *state = nullptr;
    }

    static void Connection(void* cls, MHD_Connection*, void**, MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        // Any notification other than STARTED counts as a closed connection.
        if (code == MHD_CONNECTION_NOTIFY_STARTED) ++self->open;
        else --self->open;
    }
};

CHttpFront::CHttpFront(FrontConfig config, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
    impl_->handler = std::move(handler);
}

CHttpFront::~CHttpFront() { Stop(); }

size_t CHttpFront::OpenConnections() const { return impl_->open.load(); }

// Does nothing without a certificate path. On failure the set already in use stays in place.
Result<void> CHttpFront::ReloadCertificate() {
    const FrontConfig& c = impl_->config;
    if (c.cert.empty()) return {};
    auto set = LoadCertSet(c.cert, c.key);
    if (!set) return Fail(set.error());
    gCurrent.store(*set, std::memory_order_release);
    return {};
}

// Opens the listening socket itself, loads the certificate when TLS is configured, and hands the
// socket to a libmicrohttpd daemon. Only after the daemon is running are the worker threads
// started. It returns the port actually bound.
Result<int> CHttpFront::Start() {
    Impl& im = *impl_;
    const FrontConfig& c = im.config;
    size_t colon = c.listen.rfind(':');
    // The last colon splits host from port, so IPv6 literals keep their inner colons. A colon at
    // position 0 is rejected, so an empty host is reachable only as "[]:port".
    if (colon == std::string::npos || colon == 0) return FrontFailure("listen address without port: " + c.listen);
    std::string host = c.listen.substr(0, colon), port = c.listen.substr(colon + 1);
    // For example, "[::1]:8443" gives host "::1" and port "8443".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV requires the port to be a number, not a service name.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return FrontFailure("cannot resolve " + c.listen);
    int fd = -1;
    // Resolved addresses are tried in order, and the first one that both binds and listens is
    // kept.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1024) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return FrontFailure("cannot listen on " + c.listen + ": " + std::strerror(errno));
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // The bound port is read back, because asking for port 0 lets the system choose it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    int boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                      : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    bool tls = !c.cert.empty();
    if (tls) {
        // The certificate is loaded before the daemon starts, so the first handshake already finds
        // a set.
        auto loaded = ReloadCertificate();
        if (!loaded) {
            close(fd);
            return Fail(loaded.error());
        }
    }
    // MHD_ALLOW_SUSPEND_RESUME is required for the suspend in Access and the resume in Work.
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (tls) flags |= MHD_USE_TLS;
    unsigned threads = c.eventThreads ? c.eventThreads : 1;
    // Above the served bound some connections more are taken, so that they can
    // be told that the server is full instead of being dropped unanswered.
    unsigned hardLimit = unsigned(c.maxConnections + 64);
    if (tls) {
        im.daemon = MHD_start_daemon(
            flags, 0, nullptr, nullptr, &Impl::Access, &im, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_THREAD_POOL_SIZE,
            threads, MHD_OPTION_CONNECTION_LIMIT, hardLimit, MHD_OPTION_CONNECTION_TIMEOUT, c.idleTimeout,
            MHD_OPTION_NOTIFY_COMPLETED, &Impl::Completed, &im, MHD_OPTION_NOTIFY_CONNECTION, &Impl::Connection, &im,
            MHD_OPTION_HTTPS_CERT_CALLBACK, &CertCallback, MHD_OPTION_END);
    } else {
        im.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::Access, &im, MHD_OPTION_LISTEN_SOCKET, fd,
                                     MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT, hardLimit,
                                     MHD_OPTION_CONNECTION_TIMEOUT, c.idleTimeout, MHD_OPTION_NOTIFY_COMPLETED,
                                     &Impl::Completed, &im, MHD_OPTION_NOTIFY_CONNECTION, &Impl::Connection, &im,
                                     MHD_OPTION_END);
    }
    if (!im.daemon) {
        close(fd);
        return FrontFailure("cannot start serving on " + c.listen);
    }
    // The socket is recorded only once the daemon runs; each failure path above closes it itself.
    im.listenFd = fd;
    unsigned workers = c.workers ? c.workers : 1;
    // The workers capture im by reference. This holds because Stop joins them, and the destructor
    // calls Stop.
    for (unsigned i = 0; i < workers; ++i) im.workers.emplace_back([&im] { im.Work(); });
    return boundPort;
}

// Stops new connections, waits up to 30 seconds for answers in progress, and then lets the workers
// drain the queue and exit. It does nothing when the front is not running, so calling it twice is
// harmless.
void CHttpFront::Stop() {
    Impl& im = *impl_;
    if (!im.daemon) return;
    // No new connections; the requests already taken are answered first.
    MHD_socket quiet = MHD_quiesce_daemon(im.daemon);
    {
        std::unique_lock<std::mutex> g(im.mutex);
        im.idle.wait_for(g, std::chrono::seconds(30), [&] { return im.working == 0; });
        im.stopping = true;
    }
    im.wake.notify_all();
    for (auto& t : im.workers) t.join();
    im.workers.clear();
    // The last answers leave on the event threads; give them a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    MHD_stop_daemon(im.daemon);
    im.daemon = nullptr;
    // MHD_quiesce_daemon hands the listen socket back to the caller, so it is closed here.
    // Otherwise the socket recorded at Start is closed.
    if (quiet != MHD_INVALID_SOCKET) close(quiet);
    else if (im.listenFd >= 0) close(im.listenFd);
    im.listenFd = -1;
}

} // namespace zt::docsrv
