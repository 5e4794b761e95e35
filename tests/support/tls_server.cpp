/*
 * Makes certificates in memory with OpenSSL and serves one HTTP exchange per connection, over TLS
 * or plain TCP. A TestCa signs server certificates with its own key and hands them out as PEM
 * text, which the TestHttpServer constructor parses back into an SSL_CTX. One acceptor thread
 * polls the listening socket and starts a worker thread per connection; the worker reads the
 * request, records it, calls the handler and writes the reply. The request list and the worker
 * list are shared under one mutex, while the stop flag and the counters are atomic. The destructor
 * has to end the acceptor before it collects the workers.
 */
#include "tests/support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace test_support {

namespace {

EVP_PKEY* newKey() { return EVP_EC_gen("P-256"); }

std::string pemOfCert(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text is copied out before BIO_free.
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pemOfKey(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase: the key is written unencrypted, so it can be loaded again
    // without a prompt.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
}

// Takes `value` in OpenSSL's configuration syntax. The context names issuer and subject because
// key identifiers are computed from them. Call it before X509_sign, as the signature covers the
// extensions.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (!ext) throw std::runtime_error("bad certificate extension");
    // X509_add_ext stores a copy (-1 appends it), so the extension made here is still ours to
    // free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate without an issuer; the caller sets the issuer, adds extensions,
// signs and frees it. `from` and `to` are seconds relative to now, so -3600 is an hour ago.
X509* newCert(const std::string& commonName, EVP_PKEY* key, long from, long to, long serial) {
    X509* cert = X509_new();
    // Versions count from zero: 2 means v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), from);
    X509_gmtime_adj(X509_getm_notAfter(cert), to);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    return cert;
}

// Writes everything or returns false at the first failed write. Pieces of at most 1 MiB keep the
// length within the int that SSL_write takes; a short write just advances `data` by what went out.
bool sendAll(SSL* ssl, int fd, const char* data, size_t size) {
    while (size > 0) {
        const int chunk = static_cast<int>(size > (1u << 20) ? (1u << 20) : size);
        const long n = ssl ? SSL_write(ssl, data, chunk) : ::send(fd, data, static_cast<size_t>(chunk), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Zero or less means no more data: the peer closed, an error occurred or the receive timeout ran
// out.
long receive(SSL* ssl, int fd, char* buf, size_t size) {
    return ssl ? SSL_read(ssl, buf, static_cast<int>(size)) : ::recv(fd, buf, size, 0);
}

const char* reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

struct TestCa::Impl {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // Mutable because issue() is const yet needs a new number for each certificate; 1 is taken by
    // the CA itself.
    mutable long serial = 2;
    ~Impl() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// Self-signed: the issuer is the certificate's own subject and the signing key its own. It is
// valid from a day ago for 30 days ahead.
TestCa::TestCa(const std::string& name) : impl_(std::make_unique<Impl>()) {
    impl_->key = newKey();
    impl_->cert = newCert(name, impl_->key, -86400, 86400 * 30, 1);
    X509_set_issuer_name(impl_->cert, X509_get_subject_name(impl_->cert));
    addExtension(impl_->cert, impl_->cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(impl_->cert, impl_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The hash is taken from the public key, which newCert has already set. Certificates from
    // issue() refer to this identifier, so it must exist on the CA.
    addExtension(impl_->cert, impl_->cert, NID_subject_key_identifier, "hash");
    X509_sign(impl_->cert, impl_->key, EVP_sha256());
    ca_.certPem = pemOfCert(impl_->cert);
    ca_.keyPem = pemOfKey(impl_->key);
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
TestCa::~TestCa() = default;

CertKey TestCa::issue(const std::vector<std::string>& names, long fromSeconds, long toSeconds) const {
    EVP_PKEY* key = newKey();
    X509* cert = newCert(names.empty() ? "localhost" : names[0], key, fromSeconds, toSeconds, impl_->serial++);
    X509_set_issuer_name(cert, X509_get_subject_name(impl_->cert));
    std::string san;
    for (const std::string& n : names) san += (san.empty() ? "DNS:" : ",DNS:") + n;
    san += san.empty() ? "IP:127.0.0.1" : ",IP:127.0.0.1";
    addExtension(cert, impl_->cert, NID_subject_alt_name, san.c_str());
    addExtension(cert, impl_->cert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, impl_->cert, NID_ext_key_usage, "serverAuth");
    // "always" makes a missing subject key identifier on the CA an error, which addExtension turns
    // into an exception.
    addExtension(cert, impl_->cert, NID_authority_key_identifier, "keyid:always");
    X509_sign(cert, impl_->key, EVP_sha256());
    CertKey out{pemOfCert(cert), pemOfKey(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

// The Host header without its port: "a.test:8443" gives "a.test". A value with a bracket, such as
// "[::1]:8443", is returned whole, and a missing header gives an empty string.
std::string HttpRequest::host() const {
    auto it = headers.find("host");
    if (it == headers.end()) return {};
    std::string h = it->second;
    const size_t colon = h.rfind(':');
    if (colon != std::string::npos && h.find(']') == std::string::npos) h.erase(colon);
    return h;
}

TestHttpServer::TestHttpServer(const CertKey& cert, Handler handler, const std::string& address)
    : handler_(std::move(handler)) {
    // A client that hangs up mid-answer must not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    if (!cert.certPem.empty()) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        BIO* cb = BIO_new_mem_buf(cert.certPem.data(), static_cast<int>(cert.certPem.size()));
        X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
        BIO_free(cb);
        BIO* kb = BIO_new_mem_buf(cert.keyPem.data(), static_cast<int>(cert.keyPem.size()));
        EVP_PKEY* k = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
        BIO_free(kb);
        if (!x || !k || SSL_CTX_use_certificate(ctx, x) != 1 || SSL_CTX_use_PrivateKey(ctx, k) != 1)
            throw std::runtime_error("test server certificate refused");
        // The context holds its own references to both, so these can be released.
        X509_free(x);
        EVP_PKEY_free(k);
        ctx_ = ctx;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, which lets the system pick a free one; getsockname below finds out which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Accepts dotted IPv4 only; a host name throws, as nothing is looked up.
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) throw std::runtime_error("test server address");
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("test server cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since the loop uses the socket, the context and the mutex at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters: once the acceptor is joined no new worker can appear, and the listening
// descriptor is closed only when nobody polls it. The context goes last because workers use it
// until they end.
TestHttpServer::~TestHttpServer() {
    stopping_.store(true);
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listenFd_);
    std::vector<std::thread> workers;
    {
        // The workers are moved out and joined without the lock; serve() takes the same mutex to
        // record its request, so joining under it could deadlock.
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (std::thread& t : workers) t.join();
    if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<HttpRequest> TestHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpServer::acceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        // Wakes at least every 100 ms, so a set stop flag is noticed even without a connection.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        connections_.fetch_add(1);
        // Ten seconds for each blocking read or write, so a silent client cannot hold a worker,
        // and the destructor joining it, forever.
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// Owns `fd` and closes it on the handshake failure path as well as at the end.
void TestHttpServer::serve(int fd) {
    SSL* ssl = nullptr;
    HttpRequest request;
    if (ctx_) {
        ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            // A failed handshake is counted but leaves no entry in requests().
            failedHandshakes_.fetch_add(1);
            ERR_clear_error();
            SSL_free(ssl);
            ::close(fd);
            return;
        }
        if (const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) request.sniName = sni;
    }
    // May end up holding the start of the body too, since a read does not stop at the blank line.
    std::string data;
    char buf[65536];
    size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const long n = receive(ssl, fd, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    bool ok = headEnd != std::string::npos;
    if (ok) {
        const std::string head = data.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // "GET /a HTTP/1.1" has its spaces at 3 and 6, so the path is the 2 characters from 4:
        // "/a".
        const size_t sp1 = first.find(' ');
        const size_t sp2 = first.find(' ', sp1 + 1);
        request.method = first.substr(0, sp1);
        request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        // `lineEnd` is the line break before the next header. The head excludes the final blank
        // line, so the last header has no break after it and runs to the end.
        while (lineEnd != std::string::npos && lineEnd < head.size()) {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            // A repeated header overwrites the earlier one.
            request.headers[name] = line.substr(v);
        }
        request.body = data.substr(headEnd + 4);
        size_t want = 0;
        if (auto it = request.headers.find("content-length"); it != request.headers.end())
            want = std::stoul(it->second);
        // A client that stops early leaves a shorter body, and the request is still recorded and
        // answered.
        while (request.body.size() < want) {
            const long n = receive(ssl, fd, buf, sizeof buf);
            if (n <= 0) break;
            request.body.append(buf, static_cast<size_t>(n));
        }
        {
            // Recorded before the handler runs, so a client that has its reply can count on
            // finding the request in requests(). The lock ends here: handlers of different
            // connections may run at the same time.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const HttpReply reply = handler_(request);
        std::string head2 = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) head2 += name + ": " + value + "\r\n";
        head2 += "Content-Length: " + std::to_string(reply.claimedLength ? reply.claimedLength : reply.body.size()) +
                 "\r\nConnection: close\r\n\r\n";
        ok = sendAll(ssl, fd, head2.data(), head2.size());
        if (reply.chunkSize == 0) {
            ok = ok && sendAll(ssl, fd, reply.body.data(), reply.body.size());
        } else {
            // A body of 10 bytes with chunkSize 4 goes out as 4, 4 and 2. The pause is slept in
            // steps of 10 ms so that stopping cuts it short.
            for (size_t at = 0; ok && at < reply.body.size(); at += reply.chunkSize) {
                ok = sendAll(ssl, fd, reply.body.data() + at, std::min(reply.chunkSize, reply.body.size() - at));
                for (int waited = 0; waited < reply.chunkPauseMs && !stopping_.load(); waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    if (ssl) {
        // The TLS closing message is sent only after a complete reply; OpenSSL forbids
        // SSL_shutdown after a fatal error on the connection.
        if (ok) SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace test_support
