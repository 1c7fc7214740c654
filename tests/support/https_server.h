// The loopback HTTPS test server (support/https_server.py) as a child
// process: start, script its routes, read what it received, stop.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "spawned_program.h"
#include "test_support.h"

namespace lumora::test {

// How the server answers one path. Defaults: 200 with the body below and an
// exact Content-Length.
struct Route {
    int status = 0;               // 0: 200, or 302 when `redirect` is set
    std::string body;             // the body bytes (ignored when `file` is set)
    std::string file;             // serve this file's bytes instead (absolute, or relative to dir())
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
    std::string redirect;         // Location header, when not empty
    double headDelay = 0;         // seconds before the head is sent
    double bodyDelay = 0;         // seconds between the head and the first body byte
    int64_t rate = 0;             // body bytes per second; 0: as fast as possible
    bool noLength = false;        // no Content-Length; the body ends with the connection
    int64_t announcedLength = -1;  // >= 0: announce this Content-Length, whatever the body's size
    int64_t closeAfter = -1;      // >= 0: close the connection after this many body bytes
    bool endless = false;         // send bytes until the client goes away
    int interimStatus = 0;        // 1xx: send an interim head with this status first
};

// One request the server received (control requests are not recorded).
struct ReceivedRequest {
    std::string method;
    std::string path;  // as sent, query included
    std::vector<std::pair<std::string, std::string>> headers;

    bool hasHeader(const std::string& name) const;  // name compared without regard to case
    std::string header(const std::string& name) const;  // first value, "" when absent
};

struct HttpsServerOptions {
    int port = 0;                // 0: any free port; e2e tests pass LUMORA_TEST_PORT
    std::string dir;             // certificates and served files; empty: a private temporary directory
    bool wrongHostCert = false;  // present a certificate for "wrong.example" (same CA)
};

// Failures to start or to reach the server throw std::runtime_error.
class HttpsServer {
public:
    explicit HttpsServer(HttpsServerOptions options = {});
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    // The same routes over plain HTTP on another port.
    std::string plainURL(const std::string& path) const;
    // The test CA's certificate: point SSL_CERT_FILE at it to trust the server.
    std::string caFile() const { return dir_ + "/ca.pem"; }
    const std::string& dir() const { return dir_; }

    void setRoute(const std::string& path, const Route& route);
    std::vector<ReceivedRequest> requests() const;
    // Forgets every route and every recorded request.
    void reset();

private:
    std::string control(const std::string& method, const std::string& name, const std::string& body) const;

    std::unique_ptr<TempDir> ownDir_;
    std::string dir_;
    std::unique_ptr<SpawnedProgram> process_;  // the server script
    int port_ = 0;
    int plainPort_ = 0;
};

}  // namespace lumora::test
