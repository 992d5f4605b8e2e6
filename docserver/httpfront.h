// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP side of zettrix-server: connections are served by a few event
// threads (libmicrohttpd with epoll), whole requests are handed to a pool of
// workers in the order they arrived, and an idle kept-alive connection costs
// no thread. The number of open connections is bounded: beyond it a request
// gets 503 with a German text and the connection is closed. Over HTTPS the
// certificate can be loaded again while the server runs; connections already
// open keep theirs.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zt::docsrv {

struct HttpRequest {
    std::string method, path; // path without the query
    std::string contentType, marker; // Content-Type and the protocol's marker header
    std::string body;
    std::string remote;        // the client's address
};

struct HttpReply {
    int status = 200;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct FrontConfig {
    std::string listen = "127.0.0.1:8080"; // HOST:PORT or [V6]:PORT; port 0 takes a free one
    std::string cert, key;                  // PEM files; both empty: plain HTTP
    std::string markerHeader;               // the request header copied into HttpRequest::marker
    size_t maxRequest = size_t(256) << 20;  // larger bodies get 413
    size_t maxConnections = 2000;           // open connections served; beyond: 503
    unsigned eventThreads = 2;              // threads that read and write connections
    unsigned workers = 8;                   // threads that run the handler
    unsigned idleTimeout = 60;              // seconds a connection may stay silent
    std::string tooLargeText, tooManyText;  // bodies of the 413 and 503 answers
};

class CHttpFront {
  public:
    // `handler` runs on a worker thread for every complete request.
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    CHttpFront(FrontConfig config, Handler handler);
    ~CHttpFront();
    CHttpFront(const CHttpFront&) = delete;
    CHttpFront& operator=(const CHttpFront&) = delete;

    // Binds and starts serving; the port bound.
    Result<int> Start();
    // Reads the certificate and key files again; new connections use them.
    Result<void> ReloadCertificate();
    // Stops accepting, lets the requests under way finish and closes.
    void Stop();
    size_t OpenConnections() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zt::docsrv
