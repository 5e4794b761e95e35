#pragma once
// A small HTTP/1.1 server of the tests' own on a loopback port, with TLS from
// certificates the test makes itself (OpenSSL), or plain. Each connection
// carries one request; the test's handler answers it, and every request is
// recorded so a test can tell which hosts were asked at all.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A certificate and its private key, both PEM.
struct CertKey {
    std::string certPem;
    std::string keyPem;
};

// A certificate authority made for one test run.
class TestCa {
public:
    explicit TestCa(const std::string& name);
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;
    const std::string& pem() const { return ca_.certPem; }
    // A server certificate for these DNS names (and 127.0.0.1), valid from
    // `fromSeconds` to `toSeconds` relative to now.
    CertKey issue(const std::vector<std::string>& names, long fromSeconds = -3600, long toSeconds = 86400) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    CertKey ca_;
};

struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string sniName;  // the TLS server name the client asked for
    std::string host() const;
};

struct HttpReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body in pieces of this many bytes with a pause after each (0: at once).
    size_t chunkSize = 0;
    int chunkPauseMs = 0;
    // Claims this many body bytes but closes after `body` (0: the true size).
    size_t claimedLength = 0;
};

class TestHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // TLS with `cert`; a plain server when its PEM texts are empty. It
    // listens on a loopback address (127.0.0.1 unless given).
    TestHttpServer(const CertKey& cert, Handler handler, const std::string& address = "127.0.0.1");
    explicit TestHttpServer(Handler handler) : TestHttpServer(CertKey{}, std::move(handler)) {}
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    uint16_t port() const { return port_; }
    std::vector<HttpRequest> requests() const;
    // TCP connections accepted, handshakes that failed included.
    int connections() const { return connections_.load(); }
    int failedHandshakes() const { return failedHandshakes_.load(); }

private:
    void acceptLoop();
    void serve(int fd);

    void* ctx_ = nullptr;  // SSL_CTX, null for plain
    Handler handler_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> failedHandshakes_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<HttpRequest> requests_;
};

}  // namespace test_support
