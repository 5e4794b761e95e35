#pragma once
// Several HTTPS hosts of a test on one loopback TLS server with a CA of its
// own: replies by host and path, 404 for the rest.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tls_server.h"

namespace test_support {

class RoutedSite {
public:
    RoutedSite(const std::string& caName, std::vector<std::string> hosts)
        : hosts_(std::move(hosts)),
          ca_(caName),
          server_(ca_.issue(hosts_), [this](const HttpRequest& r) { return answer(r); }) {}

    void route(const std::string& host, const std::string& path, HttpReply reply) {
        std::lock_guard lock(mutex_);
        routes_[host + path] = std::move(reply);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        routes_.clear();
    }
    std::vector<HttpRequest> requests() const { return server_.requests(); }
    const TestCa& ca() const { return ca_; }
    uint16_t port() const { return server_.port(); }
    // Every host on this server's port, as the programs' test network wants it.
    std::vector<std::pair<std::string, uint16_t>> loopback() const {
        std::vector<std::pair<std::string, uint16_t>> out;
        for (const std::string& h : hosts_) out.emplace_back(h, server_.port());
        return out;
    }

private:
    HttpReply answer(const HttpRequest& r) {
        std::lock_guard lock(mutex_);
        auto it = routes_.find(r.host() + r.path);
        if (it != routes_.end()) return it->second;
        HttpReply missing;
        missing.status = 404;
        return missing;
    }
    std::vector<std::string> hosts_;
    TestCa ca_;
    std::mutex mutex_;
    std::map<std::string, HttpReply> routes_;
    TestHttpServer server_;
};

}  // namespace test_support
