/*
 * Checks the updater's HTTP client against four test servers that share one scripted route
 * function but differ in certificate: good, signed by an unknown CA, expired, and none at all. The
 * fixture starts the servers once for the suite, and before each test it maps made-up host names
 * to their ports and names the CA to trust. A test then calls the client, compares the result or
 * the exact error text, and often looks at the server's request log to see what really went over
 * the wire. That log keeps growing across tests, so checks use the latest request or a count taken
 * beforehand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "port/base/version.h"
#include "port/update/http_client.h"
#include "port/update/http_client_testing.h"
#include "tests/support/result.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_server.h"

namespace {

namespace up = port::update;
using test_support::failureOf;
using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::TestCa;
using test_support::TestHttpServer;

// Shared by the error-code test and the real handshake failures, so both are held to the same
// wording.
const char* const kCertText = "the secure connection failed (certificate)";

// Binary mode keeps the bytes as written, without newline translation. A file that cannot be
// opened reads as an empty string, so the size checks of the caller catch it.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Scripted routes of the test server:
//   /doc/N         N bytes of text
//   /hop/N         a 302 to /hop/N-1 (with a body), /hop/0 to /file
//   /to?X          a 302 to the location X
//   /file          a 300 KiB file
//   /slow          1 MiB in 16 KiB pieces, 50 ms apart
//   /stall         a header, then nothing for 5 s
//   /status/N      an empty answer with that status
//   /headers       repeated and padded header lines
//   /post          echoes the request's body
//   /post-big      a 3 MiB answer
HttpReply route(const HttpRequest& r) {
    const std::string& p = r.path;
    HttpReply reply;
    // Reads the number behind a route name; the argument is the length of that name. For
    // "/doc/100" a prefix of 5 leaves "100". std::stoul throws if no digits follow, so tests must
    // put a number there.
    auto tail = [&](size_t prefix) { return std::stoul(p.substr(prefix)); };
    if (p.rfind("/doc/", 0) == 0) {
        reply.body = std::string(tail(5), 'd');
    } else if (p.rfind("/hop/", 0) == 0) {
        // /hop/N takes N + 1 redirects to reach the file: /hop/4 goes to 3, 2, 1, 0 and then
        // /file, which makes five.
        const unsigned long n = tail(5);
        reply.status = 302;
        // Zero is tested first because n is unsigned and n - 1 would wrap around. Every target is
        // on the files host, so a chain begun on the api host also changes hosts at its first
        // step.
        reply.headers.push_back({"Location", n == 0 ? "https://files.test.invalid/file"
                                                    : "https://files.test.invalid/hop/" + std::to_string(n - 1)});
        // If the client saved this text, the downloaded file would come out longer than the size
        // the redirect test expects.
        reply.body = "redirect body that must not stay";
    } else if (p.rfind("/to?", 0) == 0) {
        reply.status = 302;
        // The text behind "/to?" is sent back untouched, which lets a test supply a foreign host,
        // a plain http address or a relative path.
        reply.headers.push_back({"Location", p.substr(4)});
    } else if (p == "/file") {
        // A repeating alphabet of 307200 bytes, so the start of a saved copy must read "abc".
        for (int i = 0; i < 300 * 1024; ++i) reply.body += static_cast<char>('a' + i % 26);
    } else if (p == "/slow") {
        // 64 pieces with 50 ms between them take about 3.2 s, long enough for a cancel or a short
        // deadline to hit midway.
        reply.body = std::string(1 << 20, 's');
        reply.chunkSize = 16 * 1024;
        reply.chunkPauseMs = 50;
    } else if (p == "/stall") {
        // Two pieces of one byte each, so the pause between them is far longer than the 1 s
        // timeout used against this route.
        reply.body = std::string(2, 'x');
        reply.chunkSize = 1;
        reply.chunkPauseMs = 5000;
    } else if (p == "/drip") {
        // Two bytes a second: never idle long enough to time out.
        reply.body = std::string(40, 'd');
        // 40 bytes in pieces of two make 20 pieces, so the full answer takes about 20 s.
        reply.chunkSize = 2;
        reply.chunkPauseMs = 1000;
    } else if (p.rfind("/status/", 0) == 0) {
        reply.status = static_cast<int>(tail(8));
    } else if (p == "/headers") {
        // The body stays empty, which is why the header test expects a content length of 0.
        reply.headers = {{"X-Twice", "first"}, {"X-Twice", "second"}, {"X-Padded", "   value\tkept "}};
    } else if (p == "/post") {
        reply.headers.push_back({"Content-Type", "application/json"});
        // The answer carries the number of bytes received, so a body of "{}" gives "got":2.
        reply.body = "{\"ok\":true,\"got\":" + std::to_string(r.body.size()) + "}";
    } else if (p == "/post-big") {
        // Three times the 1 MiB that postJson keeps of an answer.
        reply.body = std::string(3 << 20, 'b');
    } else {
        reply.status = 404;
    }
    return reply;
}

// Servers and CAs live as long as the suite, while the client's test network is set and cleared
// around each test. A test may therefore replace the network without affecting the next one.
class HttpClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // This is the CA handed to the client as trusted. The second one only signs the
        // certificate that must be rejected.
        ca_ = new TestCa("Tandry Test CA");
        other_ = new TestCa("Somebody Else's CA");
        // One certificate carries four names, so one server can play several hosts. A name mapped
        // to this server but absent from the list fails the name check.
        good_ = new TestHttpServer(
            ca_->issue({"api.test.invalid", "files.test.invalid", "evil.test.invalid", "inbox.test.invalid"}), route);
        untrusted_ = new TestHttpServer(other_->issue({"untrusted.test.invalid"}), route);
        // The validity runs from ten days ago to one day ago, given in seconds, so the certificate
        // has expired before the first test starts. Its CA and name are right, which leaves the
        // dates as the only reason to fail.
        expired_ = new TestHttpServer(ca_->issue({"expired.test.invalid"}, -86400 * 10, -86400), route);
        // Built without a certificate, so it speaks plain HTTP.
        plain_ = new TestHttpServer(route);
    }
    static void TearDownTestSuite() {
        // The servers go before the CAs that issued their certificates.
        delete good_;
        delete untrusted_;
        delete expired_;
        delete plain_;
        delete ca_;
        delete other_;
    }
    void SetUp() override {
        // The .invalid domain is reserved and never resolves in public DNS, so this map is what
        // makes the names reachable. wrong.test.invalid points at the good server on purpose,
        // although its certificate does not list that name.
        up::testing::setTestNetwork({ca_->pem(),
                                     {{"api.test.invalid", good_->port()},
                                      {"files.test.invalid", good_->port()},
                                      {"evil.test.invalid", good_->port()},
                                      {"inbox.test.invalid", good_->port()},
                                      {"wrong.test.invalid", good_->port()},
                                      {"untrusted.test.invalid", untrusted_->port()},
                                      {"expired.test.invalid", expired_->port()},
                                      {"plain.test.invalid", plain_->port()}}});
    }
    // Also drops a network that the test itself put in place of the fixture's.
    void TearDown() override { up::testing::clearTestNetwork(); }

    // Several host names share one server, so its total request count cannot show which host was
    // asked. This counts by the host of each recorded request.
    static size_t requestsFor(const TestHttpServer& s, const std::string& host) {
        size_t n = 0;
        for (const HttpRequest& r : s.requests())
            if (r.host() == host) ++n;
        return n;
    }

    // Static because SetUpTestSuite fills them before any test object exists; they are null until
    // then.
    static TestCa* ca_;
    static TestCa* other_;
    static TestHttpServer* good_;
    static TestHttpServer* untrusted_;
    static TestHttpServer* expired_;
    static TestHttpServer* plain_;
};

TestCa* HttpClient::ca_ = nullptr;
TestCa* HttpClient::other_ = nullptr;
TestHttpServer* HttpClient::good_ = nullptr;
TestHttpServer* HttpClient::untrusted_ = nullptr;
TestHttpServer* HttpClient::expired_ = nullptr;
TestHttpServer* HttpClient::plain_ = nullptr;

TEST(HttpUrl, Splitting) {
    // The defaults let a refused address be listed with just its text and false.
    struct Case {
        const char* address;
        bool ok;
        const char* scheme = "";
        const char* host = "";
        int port = 0;
        const char* path = "";
    };
    // Accepted addresses come back with scheme and host in lower case, while path and query keep
    // their case. A missing port becomes 443 or 80 by scheme, a missing path becomes "/", and the
    // fragment is dropped. A query directly after the host gets a slash in front, so "?x=1" turns
    // into "/?x=1". Ports from 1 to 65535 pass; 0 and 65536 are the refused neighbours.
    const Case cases[] = {
        {"HTTPS://Api.Example.INVALID:8443/a/B?q=1&r=2#frag", true, "https", "api.example.invalid", 8443,
         "/a/B?q=1&r=2"},
        {"https://example.invalid", true, "https", "example.invalid", 443, "/"},
        {"http://example.invalid", true, "http", "example.invalid", 80, "/"},
        {"https://example.invalid?x=1", true, "https", "example.invalid", 443, "/?x=1"},
        {"https://example.invalid#top", true, "https", "example.invalid", 443, "/"},
        {"https://[::1]:8443/x", true, "https", "[::1]", 8443, "/x"},
        {"https://[::1]/x", true, "https", "[::1]", 443, "/x"},
        {"https://127.0.0.1:1/", true, "https", "127.0.0.1", 1, "/"},
        {"https://example.invalid:65535/", true, "https", "example.invalid", 65535, "/"},
        // Refused.
        {"https://user@example.invalid/", false},
        {"https://user:pw@example.invalid/", false},
        {"https:///path", false},
        {"https://example.invalid:0/", false},
        {"https://example.invalid:65536/", false},
        {"https://example.invalid:/", false},
        {"https://example.invalid:ab/", false},
        {"https://example.invalid:443abc/", false},
        {"https://example.invalid:000000000443/", false},
        {"https://example.invalid:99999999999999999999/", false},
        {"ftp://example.invalid/", false},
        {"file:///etc/passwd", false},
        {"example.invalid/no-scheme", false},
        {"ab", false},
        {"https://exa mple.invalid/", false},
        {"https://exa\\mple.invalid/", false},
        {"https://exa\x01mple.invalid/", false},
        {"https://[::1]x/", false},
        {"https://[::1/", false},
        {"https://[]/", false},
        {"https://[exa.mple]/", false},
        {"https://a:b:443/", false},
    };
    for (const Case& c : cases) {
        up::UrlParts u;
        EXPECT_EQ(up::parseUrl(c.address, u), c.ok) << c.address;
        // A refused address has no parts to compare; only the verdict counts.
        if (!c.ok || !u.host.size()) continue;
        EXPECT_EQ(u.scheme, c.scheme) << c.address;
        EXPECT_EQ(u.host, c.host) << c.address;
        EXPECT_EQ(u.port, c.port) << c.address;
        EXPECT_EQ(u.path, c.path) << c.address;
    }
}

TEST(HttpUrl, ErrorTextsAndUserAgent) {
    EXPECT_EQ(up::describeWinHttpError(12002), "the connection timed out");
    EXPECT_EQ(up::describeWinHttpError(12007), "could not resolve the server name (offline?)");
    EXPECT_EQ(up::describeWinHttpError(12029), "could not connect (offline or blocked?)");
    EXPECT_EQ(up::describeWinHttpError(12030), "the connection was reset");
    EXPECT_EQ(up::describeWinHttpError(12175), kCertText);
    // A code without a text of its own is reported by number, so the message still helps to find
    // the cause.
    EXPECT_EQ(up::describeWinHttpError(12038), "network error 12038");
    // Put together from the current version, so a version change needs no edit here.
    EXPECT_EQ(up::userAgent(), "QuellhavenRecompiled/" + port::programVersion() + " (updater)");
}

TEST_F(HttpClient, FetchesAVerifiedDocument) {
    const support::Result<std::string> body = up::fetchText("https://api.test.invalid/doc/100", 4096);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, std::string(100, 'd'));
    const auto reqs = good_->requests();
    ASSERT_FALSE(reqs.empty());
    const HttpRequest& r = reqs.back();
    EXPECT_EQ(r.method, "GET");
    // The connection goes to a mapped test port, yet the TLS handshake must still name the host
    // from the address.
    EXPECT_EQ(r.sniName, "api.test.invalid");
    EXPECT_EQ(r.headers.at("accept"), "application/json");
    EXPECT_EQ(r.headers.at("user-agent"), up::userAgent());
}

TEST_F(HttpClient, FetchSizeLimitAndRefusals) {
    // The limit is inclusive: 5000 bytes pass with a limit of 5000, and one byte more fails the
    // whole call instead of returning a cut text.
    const support::Result<std::string> whole = up::fetchText("https://api.test.invalid/doc/5000", 5000);
    EXPECT_TRUE(whole) << whole.error();
    EXPECT_EQ(failureOf(up::fetchText("https://api.test.invalid/doc/5001", 5000)),
              "the answer is larger than 5000 bytes");
    EXPECT_EQ(failureOf(up::fetchText("https://api.test.invalid/status/404", 5000)), "HTTP 404");
    // Redirects are never followed here.
    EXPECT_EQ(failureOf(up::fetchText("https://api.test.invalid/hop/0", 5000)), "HTTP 302");
    // The error text alone would not prove that nothing was sent, so the plain server's request
    // count is compared before and after.
    const size_t before = plain_->requests().size();
    EXPECT_EQ(failureOf(up::fetchText("http://plain.test.invalid/doc/1", 5000)), "only https addresses are fetched");
    EXPECT_EQ(failureOf(up::fetchText("not an address", 5000)), "only https addresses are fetched");
    EXPECT_EQ(plain_->requests().size(), before);
}

TEST_F(HttpClient, CertificateFailures) {
    struct Case {
        const char* address;
        // The server behind the address, kept so that its request count can be checked after each
        // failure.
        const TestHttpServer* server;
    };
    // Signed by a CA the client does not trust; a name the certificate does
    // not carry; a certificate whose dates have passed.
    const Case cases[] = {{"https://untrusted.test.invalid/doc/1", untrusted_},
                          {"https://wrong.test.invalid/doc/1", good_},
                          {"https://expired.test.invalid/doc/1", expired_}};
    for (const Case& c : cases) {
        // Taken per case, because the servers have already answered other tests.
        const size_t before = c.server->requests().size();
        EXPECT_EQ(failureOf(up::fetchText(c.address, 4096)), kCertText) << c.address;
        std::atomic<uint64_t> progress{0};
        std::atomic<bool> cancel{false};
        test_support::TempDir dir;
        // The callback allows every host, so a failure here comes from the certificate and not
        // from the host check.
        EXPECT_EQ(failureOf(up::downloadFile(
                      c.address, dir / "f", [](const std::string&) { return true; }, progress, cancel)),
                  kCertText)
            << c.address;
        EXPECT_EQ(failureOf(up::postJson(c.address, "{}")), kCertText) << c.address;
        // No request got through the failed handshakes.
        EXPECT_EQ(c.server->requests().size(), before) << c.address;
    }
    // The server counts a failed handshake on its own thread, after the
    // client has seen it fail.
    auto failed = [&] { return untrusted_->failedHandshakes() + expired_->failedHandshakes(); };
    // Two of the three servers are counted, and each sees one fetch, one download and one post,
    // which makes 6 failed handshakes. The wait gives up after about 5 s, and the check below then
    // reports the shortfall.
    for (int i = 0; i < 500 && failed() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(failed(), 6);
}

TEST_F(HttpClient, TheSystemStoreDoesNotTrustTheTestCa) {
    // With no CA given, the system's own store decides. Server and certificate are the ones that
    // work elsewhere, so this failure shows that the other tests pass because of the CA they
    // supply.
    up::testing::setTestNetwork({"", {{"api.test.invalid", good_->port()}}});
    EXPECT_EQ(failureOf(up::fetchText("https://api.test.invalid/doc/1", 4096)), kCertText);
}

TEST_F(HttpClient, DownloadFollowsFiveRedirects) {
    test_support::TempDir dir;
    // The "sub" directory is not created here, so the download must make it.
    const auto dest = dir / "sub" / "pkg.zip";
    std::vector<std::string> asked;
    std::atomic<uint64_t> progress{0};
    std::atomic<bool> cancel{false};
    const support::Result<> got = up::downloadFile(
        "https://api.test.invalid/hop/4", dest,
        [&](const std::string& h) {
            // Records the order of the host checks as well as the hosts.
            asked.push_back(h);
            return h == "api.test.invalid" || h == "files.test.invalid";
        },
        progress, cancel);
    ASSERT_TRUE(got) << got.error();
    const std::string data = readFile(dest);
    // The exact size also shows that none of the five redirect bodies ended up in the file.
    EXPECT_EQ(data.size(), 300u * 1024);
    EXPECT_EQ(data.substr(0, 3), "abc");
    EXPECT_EQ(progress.load(), 300u * 1024);
    // The first host and every redirect target were asked.
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_EQ(asked[0], "api.test.invalid");
    EXPECT_EQ(asked[5], "files.test.invalid");

    // One step longer than the chain above: /hop/5 needs six redirects and five is the limit.
    EXPECT_EQ(failureOf(up::downloadFile(
                  "https://api.test.invalid/hop/5", dest, [](const std::string&) { return true; }, progress, cancel)),
              "too many redirects");
}

TEST_F(HttpClient, DownloadRefusesHostsBeforeAskingThem) {
    test_support::TempDir dir;
    std::atomic<uint64_t> progress{0};
    std::atomic<bool> cancel{false};
    auto onlyFiles = [](const std::string& h) { return h == "files.test.invalid"; };
    const size_t evilBefore = requestsFor(*good_, "evil.test.invalid");
    // Connections are counted besides requests, because a client that connected to the refused
    // host and then hung up would leave no request behind.
    const int connectionsBefore = good_->connections();
    EXPECT_EQ(failureOf(up::downloadFile("https://files.test.invalid/to?https://evil.test.invalid/file", dir / "f",
                                         onlyFiles, progress, cancel)),
              "refused: the download points to evil.test.invalid");
    EXPECT_EQ(requestsFor(*good_, "evil.test.invalid"), evilBefore);
    EXPECT_EQ(good_->connections(), connectionsBefore + 1);  // the first hop only

    // The starting address goes through the same host check as a redirect target.
    EXPECT_EQ(failureOf(up::downloadFile("https://evil.test.invalid/file", dir / "f", onlyFiles, progress, cancel)),
              "refused: the download points to evil.test.invalid");
    EXPECT_EQ(requestsFor(*good_, "evil.test.invalid"), evilBefore);

    // Plain http and relative locations are refused like foreign hosts.
    EXPECT_EQ(failureOf(up::downloadFile("https://files.test.invalid/to?http://files.test.invalid/file", dir / "f",
                                         onlyFiles, progress, cancel)),
              "refused: the download points to files.test.invalid");
    // A relative location is not resolved against the current address, even though it would lead
    // to an allowed host. The message then shows the location itself, as it has no host to name.
    EXPECT_EQ(
        failureOf(up::downloadFile("https://files.test.invalid/to?/file", dir / "f", onlyFiles, progress, cancel)),
        "refused: the download points to /file");
    EXPECT_EQ(
        failureOf(up::downloadFile("https://files.test.invalid/status/404", dir / "f", onlyFiles, progress, cancel)),
        "HTTP 404");
    // A 3xx answer without a location ends with its status.
    EXPECT_EQ(
        failureOf(up::downloadFile("https://files.test.invalid/status/301", dir / "f", onlyFiles, progress, cancel)),
        "HTTP 301");
}

TEST_F(HttpClient, DownloadCancelAndLimits) {
    test_support::TempDir dir;
    std::atomic<uint64_t> progress{0};
    auto any = [](const std::string&) { return true; };
    {
        // Cancelled before the start: the destination is still created, but it stays empty.
        std::atomic<bool> cancel{true};
        EXPECT_EQ(failureOf(up::downloadFile("https://files.test.invalid/file", dir / "a", any, progress, cancel)),
                  "cancelled");
        EXPECT_TRUE(std::filesystem::exists(dir / "a"));
        EXPECT_EQ(std::filesystem::file_size(dir / "a"), 0u);
    }
    {
        // Cancelled from another thread while the body trickles in.
        std::atomic<bool> cancel{false};
        // Waits for 32 KiB, two pieces of the slow route, so the cancel lands in the middle of the
        // body and not before the transfer.
        std::thread canceller([&] {
            while (progress.load() < 32 * 1024) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancel.store(true);
        });
        const auto start = std::chrono::steady_clock::now();
        const support::Result<> got =
            up::downloadFile("https://files.test.invalid/slow", dir / "b", any, progress, cancel);
        // The thread uses cancel and progress by reference, so it must finish before this block
        // ends.
        canceller.join();
        EXPECT_EQ(failureOf(got), "cancelled");
        // Less than the full 1 MiB proves that the transfer stopped early.
        EXPECT_LT(progress.load(), 1u << 20);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    {
        std::atomic<bool> cancel{false};
        // The file has 307200 bytes against a limit of 102400.
        EXPECT_EQ(failureOf(up::downloadFile("https://files.test.invalid/file", dir / "c", any, progress, cancel,
                                             100 * 1024)),
                  "the download is larger than 102400 bytes");
        // A partial file may remain after the refusal, but it must not have grown past the limit.
        EXPECT_LE(std::filesystem::file_size(dir / "c"), 100u * 1024);
        // Same destination again, now with a limit equal to the file's size, which must be enough.
        const support::Result<> fits =
            up::downloadFile("https://files.test.invalid/file", dir / "c", any, progress, cancel, 300 * 1024);
        EXPECT_TRUE(fits) << fits.error();
    }
    {
        // A destination that cannot be opened.
        std::atomic<bool> cancel{false};
        // The destination is an existing directory, which cannot be opened as a file for writing.
        const support::Result<> got =
            up::downloadFile("https://files.test.invalid/file", dir.path(), any, progress, cancel);
        // rfind at position 0 tests how the message starts; the rest of it is left open.
        EXPECT_EQ(failureOf(got).rfind("could not write ", 0), 0u) << failureOf(got);
    }
}

TEST_F(HttpClient, GetKeepsStatusHeadersAndSinkRefusals) {
    up::HttpResponse r;
    std::string body;
    // The two numbers are the timeout in milliseconds for a silent connection and the deadline for
    // the whole transfer, where 0 means the caller sets none.
    ASSERT_TRUE(up::httpGet(
        "https://api.test.invalid/headers", {"X-Mine: 1"}, 5000, 0,
        [&](const char* d, uint64_t n) {
            body.append(d, n);
            return true;
        },
        r));
    EXPECT_EQ(r.status, 200);
    // When a header is repeated, the last value wins.
    EXPECT_EQ(r.header("x-twice"), "second");
    // Leading spaces are removed, while the inner tab and the trailing space stay.
    EXPECT_EQ(r.header("x-padded"), "value\tkept ");
    EXPECT_EQ(r.header("X-Twice"), "");  // names are looked up as stored, in lower case
    EXPECT_EQ(r.header("content-length"), "0");
    EXPECT_EQ(good_->requests().back().headers.at("x-mine"), "1");

    // A sink that returns false ends the transfer without an error text. Callers must look at
    // stoppedBySink to tell this from a complete body; the status is still filled in.
    EXPECT_EQ(failureOf(up::httpGet(
                  "https://api.test.invalid/doc/10", {}, 5000, 0, [](const char*, uint64_t) { return false; }, r)),
              "");
    EXPECT_TRUE(r.stoppedBySink);
    EXPECT_EQ(r.status, 200);

    EXPECT_EQ(failureOf(up::httpGet(
                  "bad", {}, 5000, 0, [](const char*, uint64_t) { return true; }, r)),
              "bad URL");
}

TEST_F(HttpClient, TimeoutsAndRefusedConnections) {
    up::HttpResponse r;
    auto keep = [](const char*, uint64_t) { return true; };
    // The whole transfer's deadline.
    auto start = std::chrono::steady_clock::now();
    // Pieces arrive every 50 ms, so the 5 s silence timeout cannot fire. Only the 300 ms deadline
    // can end a transfer that needs about 3.2 s.
    EXPECT_EQ(failureOf(up::httpGet("https://api.test.invalid/slow", {}, 5000, 300, keep, r)),
              "the connection timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    // No byte for longer than the timeout.
    start = std::chrono::steady_clock::now();
    // The reverse case: no deadline, but a 1 s silence timeout against a 5 s pause. The 4 s bound
    // below is shorter than that pause, so waiting for the second byte would fail the test.
    EXPECT_EQ(failureOf(up::httpGet("https://api.test.invalid/stall", {}, 1000, 0, keep, r)),
              "the connection timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    // Nothing listens on this port.
    uint16_t closed;
    {
        // A short-lived server is started just to learn a port number; once it is destroyed,
        // nothing listens there.
        TestHttpServer gone(route);
        closed = gone.port();
    }
    // Replaces the fixture's network, so the api host used above is no longer mapped from here on.
    up::testing::setTestNetwork({ca_->pem(), {{"closed.test.invalid", closed}}});
    EXPECT_EQ(failureOf(up::httpGet("https://closed.test.invalid/", {}, 5000, 0, keep, r)),
              "could not connect (offline or blocked?)");
}

TEST_F(HttpClient, PostOverHttpsAndLoopbackHttp) {
    // The document is 100021 bytes long, so the post has to carry a large body intact.
    const std::string doc = "{\"schema\":1,\"log\":\"" + std::string(100000, 'l') + "\"}";
    struct Case {
        std::string address;
        const TestHttpServer* server;
    };
    const std::string port = std::to_string(plain_->port());
    // Plain http is accepted for these two loopback names. They are not in the test network's map,
    // so the address has to carry the real port.
    const Case cases[] = {{"https://inbox.test.invalid/post", good_},
                          {"http://127.0.0.1:" + port + "/post", plain_},
                          {"http://localhost:" + port + "/post", plain_}};
    for (const Case& c : cases) {
        const support::Result<up::PostAnswer> answer = up::postJson(c.address, doc);
        ASSERT_TRUE(answer) << c.address << ": " << answer.error();
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "{\"ok\":true,\"got\":" + std::to_string(doc.size()) + "}");
        // Taken from the server's side, to show that the body arrived byte for byte.
        const HttpRequest r = c.server->requests().back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.body, doc);
        EXPECT_EQ(r.headers.at("content-type"), "application/json");
        EXPECT_EQ(r.headers.at("accept"), "application/json");
        // Some HTTP libraries add "Expect: 100-continue" to large bodies and wait for a go-ahead
        // first. The post must go out without that header.
        EXPECT_EQ(r.headers.count("expect"), 0u);
    }
}

TEST_F(HttpClient, PostRefusalsStatusesAndLargeAnswers) {
    const size_t plainBefore = plain_->requests().size();
    const std::string port = std::to_string(plain_->port());
    // The plain http exception does not stretch to other loopback forms: the IPv6 address, a
    // neighbouring 127.x address and a name with a trailing dot are refused like any foreign host.
    for (const std::string& address :
         std::vector<std::string>{"http://plain.test.invalid/post", "http://[::1]:" + port + "/post",
                                  "http://127.0.0.2:" + port + "/post", "http://LOCALHOST.:" + port + "/post"}) {
        EXPECT_EQ(failureOf(up::postJson(address, "{}")), "refused: reports are only sent over https") << address;
    }
    EXPECT_EQ(plain_->requests().size(), plainBefore);
    // The scheme is fine here, but the user part makes the address invalid, hence the different
    // text.
    EXPECT_EQ(failureOf(up::postJson("https://user@inbox.test.invalid/", "{}")), "bad address");

    // Any status is an answer; the caller judges it.
    for (int32_t status : {500, 429}) {
        const support::Result<up::PostAnswer> answer =
            up::postJson("https://inbox.test.invalid/status/" + std::to_string(status), "{}");
        ASSERT_TRUE(answer) << answer.error();
        // postJson succeeds even for 500 and 429, so a caller that checks only for success would
        // miss a server-side refusal.
        EXPECT_EQ(answer->status, status);
    }
    // An answer past 1 MiB is cut there and still a success.
    const support::Result<up::PostAnswer> big = up::postJson("https://inbox.test.invalid/post-big", "{}");
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->status, 200);
    EXPECT_LE(big->body.size(), 1u << 20);
    // The cut may fall up to 16 KiB short of the limit, so the accepted sizes run from 1032193 to
    // 1048576 bytes.
    EXPECT_GT(big->body.size(), (1u << 20) - 16 * 1024);
    // npos means that no byte other than 'b' was found, so the kept part is unaltered.
    EXPECT_EQ(big->body.find_first_not_of('b'), std::string::npos);
}

// An answer that drips two bytes a second never lets a transfer idle, so
// only a deadline on the whole request ends it: every kind of request has
// one (the client's own are long; the test network shortens them).
TEST_F(HttpClient, EveryRequestEndsByItsWholeRequestDeadline) {
    // The 800 is the shortened deadline in milliseconds for a whole request, against an answer
    // that takes about 20 s.
    up::testing::TestNetwork network{ca_->pem(), {{"inbox.test.invalid", good_->port()}}, 800};
    up::testing::setTestNetwork(network);
    const std::string drip = "https://inbox.test.invalid/drip";
    using Clock = std::chrono::steady_clock;
    // Runs one request and expects it to fail within 4 s. The bound leaves room for a slow
    // machine, yet is far below the time the full answer needs.
    const auto within = [](const char* what, const std::function<bool()>& request) {
        const auto start = Clock::now();
        const bool ok = request();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_FALSE(ok) << what;
        EXPECT_LT(seconds, 4.0) << what << " took " << seconds << " s";
    };
    within("postJson", [&] {
        const support::Result<up::PostAnswer> a = up::postJson(drip, "{}");
        // An unexpected success is reported by the helper, so the text is compared only when there
        // is an error to read.
        if (!a) {
            EXPECT_EQ(a.error(), "the connection timed out");
        }
        return a.ok();
    });
    // The limit is far above the 40 bytes of the answer, so size cannot be what ends this call.
    within("fetchText", [&] { return up::fetchText(drip, 8192).ok(); });
    // The caller passes 0 as its deadline, so the client's own one has to step in.
    within("httpGet without a deadline of its own", [&] {
        up::HttpResponse response;
        return up::httpGet(
                   drip, {}, 8000, 0, [](const char*, uint64_t) { return true; }, response)
            .ok();
    });
    test_support::TempDir dir("tandry-drip");
    std::atomic<uint64_t> progress{0};
    std::atomic<bool> cancel{false};
    within("downloadFile", [&] {
        return up::downloadFile(
                   drip, dir.path() / "file", [](const std::string&) { return true; }, progress, cancel)
            .ok();
    });
}

TEST_F(HttpClient, CallsRunOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    // Each call asks for a different length, 1000 + t * 10 + i, so an answer delivered to the
    // wrong thread shows up as a wrong size. Thread 5 in round 3 expects 1053 bytes. With only
    // four rounds per thread the ranges never overlap.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                const support::Result<std::string> body =
                    up::fetchText("https://api.test.invalid/doc/" + std::to_string(1000 + t * 10 + i), 1 << 20);
                // Threads only count successes; a failed fetch or a wrong length shows up as a
                // missing one in the total.
                if (body && body->size() == static_cast<size_t>(1000 + t * 10 + i)) ok.fetch_add(1);
            }
        });
    // All threads must be done before the total is read: 6 threads with 4 calls each give 24.
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok.load(), 24);
}

}  // namespace
