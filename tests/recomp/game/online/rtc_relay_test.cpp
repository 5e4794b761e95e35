// A real peer failure: the two webrtcbin peers on loopback with every direct
// path cut (the candidates they hear of, except relayed ones, point at an
// address nobody answers), and Debian's coturn as the TURN relay. With the
// right credentials the link goes through the relay; with wrong ones, or
// without a relay, the peer connection fails and the user reads why.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "src/recomp/game/online/rtc_transport.h"
#include "tests/recomp/game/online/server_process.h"
#include "tests/support/child_exit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using namespace recomp::online;

bool waitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A free UDP port (free when asked; the relay takes it next).
int freePort(const std::string& address) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// The first IPv4 address of an interface that is up and not loopback: the
// peers gather no loopback candidates, and cannot send from theirs to
// 127.0.0.1, so the relay listens where they are.
std::string hostAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string out;
    for (ifaddrs* i = list; i && out.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK) ||
            !(i->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        out = text;
    }
    freeifaddrs(list);
    return out;
}

// coturn with one user, in a process of its own.
class Relay {
public:
    Relay(const std::string& address, const std::string& user) : port_(freePort(address)) {
        log_ = dir_.path() / "turn.log";
        pid_ = fork();
        if (pid_ == 0) {
            if (!std::freopen(log_.c_str(), "w", stdout) || !std::freopen(log_.c_str(), "a", stderr)) _exit(98);
            const std::string listen = "--listening-ip=" + address, relay = "--relay-ip=" + address;
            const std::string port = "--listening-port=" + std::to_string(port_), who = "--user=" + user;
            const std::string db = (dir_.path() / "turndb").string(), pid = (dir_.path() / "turn.pid").string();
            execl(TURN_SERVER, TURN_SERVER, "-n", listen.c_str(), relay.c_str(), port.c_str(), "--lt-cred-mech",
                  who.c_str(), "--realm=tandry.test", "--userdb", db.c_str(), "--pidfile", pid.c_str(), "--no-tls",
                  "--no-dtls", "--no-cli", "--log-file=stdout", "-v", nullptr);
            _exit(99);
        }
        ready_ = waitFor([&] { return test_support::readText(log_).find("UDP listener opened") != std::string::npos; },
                         5000);
    }
    ~Relay() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool ready() const { return ready_; }
    std::string log() const { return test_support::readText(log_); }
    int port() const { return port_; }

private:
    test_support::TempDir dir_{"tandry-turn"};
    std::filesystem::path log_;
    int port_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The real back end, but every remote candidate that is not relayed points
// at TEST-NET-2 (198.51.100.1), which nobody answers: only the relay can join
// the two peers.
class NoDirectPath : public rtc::Backend {
public:
    class Peer : public rtc::Peer {
    public:
        explicit Peer(std::shared_ptr<rtc::Peer> inner) : inner_(std::move(inner)) {}
        void setCallbacks(Callbacks c) override { inner_->setCallbacks(std::move(c)); }
        void clearCallbacks() override { inner_->clearCallbacks(); }
        std::shared_ptr<rtc::Channel> createChannel(const std::string& label, const rtc::ChannelOptions& o) override {
            return inner_->createChannel(label, o);
        }
        void setRemoteDescription(const std::string& type, const std::string& sdp) override {
            inner_->setRemoteDescription(type, sdp);
        }
        void addRemoteCandidate(const std::string& candidate, const std::string& mid) override {
            inner_->addRemoteCandidate(cut(candidate), mid);
        }
        void close() override { inner_->close(); }

        // "a=candidate:F C T P ADDRESS PORT typ TYPE ...": the address of a
        // candidate that is not relayed is replaced.
        static std::string cut(const std::string& line) {
            std::istringstream in(line);
            std::vector<std::string> f;
            for (std::string w; in >> w;) f.push_back(w);
            if (f.size() < 8 || f[7] == "relay") return line;
            f[4] = "198.51.100.1";
            std::string out;
            for (const std::string& w : f) out += (out.empty() ? "" : " ") + w;
            return out;
        }

    private:
        std::shared_ptr<rtc::Peer> inner_;
    };
    std::shared_ptr<rtc::Socket> makeSocket(const rtc::SocketOptions& o) override {
        return rtc::defaultBackend().makeSocket(o);
    }
    std::shared_ptr<rtc::Peer> makePeer(const rtc::PeerConfig& c) override {
        std::shared_ptr<rtc::Peer> inner = rtc::defaultBackend().makePeer(c);
        return inner ? std::make_shared<Peer>(inner) : nullptr;
    }
    bool acceptsIceServer(const std::string& entry) const override {
        return rtc::defaultBackend().acceptsIceServer(entry);
    }
};

// The three at once: the right credentials link through the relay, wrong
// ones and no relay fail with their texts on both sides.
TEST(RtcRelay, WithoutADirectPathOnlyTheRightRelayCredentialsLinkAndAFailureSaysWhy) {
    const std::string address = hostAddress();
    if (address.empty()) GTEST_SKIP() << "no network interface but loopback";
    rtctest::ServerProcess server(MATCHMAKING_SERVER, {"--port", "0"});
    ASSERT_FALSE(server.url().empty()) << server.output();
    Relay relay(address, "tandry:right");
    ASSERT_TRUE(relay.ready()) << relay.log();
    NoDirectPath backend;
    // The negotiation time-out stays out of the way: the peers' own end shows.
    const RtcEnvironment env{&backend, [] { return std::int64_t{0}; }};
    const std::string at = "@" + address + ":" + std::to_string(relay.port());
    struct Case {
        std::string ice;
        const char* text;  // what both sides end with
        std::unique_ptr<Transport> host, join;
    };
    Case cases[] = {
        {"turn:tandry:right" + at, "connected (encrypted peer-to-peer link)", {}, {}},
        {"turn:tandry:wrong" + at, "error: no connection path even through the TURN relay", {}, {}},
        {"-",
         "error: could not connect directly (NAT/firewall); ask the host to try Direct Connect or configure a "
         "TURN relay",
         {},
         {}},
    };
    for (Case& c : cases) {
        TransportOptions h;
        h.internet = true;
        h.host = true;
        h.server = server.url();
        h.ice = c.ice;
        h.build = "test-build";
        c.host = makeRtcTransport(h, env);
        ASSERT_TRUE(waitFor([&] { return !c.host->status().code.empty(); }, 5000)) << c.host->status().text;
        TransportOptions j = h;
        j.host = false;
        j.code = c.host->status().code;
        c.join = makeRtcTransport(j, env);
    }
    auto ended = [](const TransportStatus& s) { return s.ready || s.failed; };
    EXPECT_TRUE(waitFor(
        [&] {
            for (Case& c : cases)
                if (!ended(c.host->status()) || !ended(c.join->status())) return false;
            return true;
        },
        30000));
    for (Case& c : cases) {
        EXPECT_EQ(c.host->status().text, c.text) << c.ice;
        EXPECT_EQ(c.join->status().text, c.text) << c.ice;
    }
    // The relayed link carries a message.
    const recomp::u8 ping[3] = {7, 8, 9};
    cases[0].join->send(0, ping, 3, true);
    recomp::u8 buf[8];
    recomp::u64 peer = 0;
    EXPECT_TRUE(waitFor([&] { return cases[0].host->receive(peer, buf, sizeof buf) == 3; }, 5000));
    // The relay gave the right user an allocation and refused the wrong password.
    const std::string log = relay.log();
    EXPECT_NE(log.find("user <tandry>: incoming packet ALLOCATE processed, success"), std::string::npos) << log;
    EXPECT_NE(log.find("user <tandry>: incoming packet message processed, error 401"), std::string::npos) << log;
}

// A process that ends at once with links through the relay open, or right
// after letting go of them (their peers still being closed on their threads,
// the relay allocations still held), ends cleanly: no crash, no hang, nothing
// the sanitizers report, and no link still carries anything when OpenSSL
// frees its own state at exit. The test runs itself again as the child, a
// few at a time; the child's part reads kExitChild:
// "SERVER RIGHT-RELAY WRONG-RELAY open|gone".
constexpr const char* kExitChild = "TANDRY_TEST_RTC_EXIT_CHILD";
constexpr int kStillLinked = 3;  // the child's exit status for that

// Kept to the end of the process when the child leaves them open.
auto* const g_childLinks = new std::vector<std::unique_ptr<Transport>>;

// Run inside OpenSSL's own exit clean-up: the relayed link must be ended by
// then, so a message sent over it now never arrives.
void endIfStillLinked() {
    std::vector<std::unique_ptr<Transport>>& links = *g_childLinks;
    if (links.size() < 2) return;
    const recomp::u8 ping[3] = {4, 5, 6};
    links[1]->send(0, ping, sizeof ping, true);
    recomp::u8 buf[8];
    recomp::u64 peer = 0;
    if (waitFor([&] { return links[0]->receive(peer, buf, sizeof buf) > 0; }, 1000)) _exit(kStillLinked);
}

// One session through the relay, one the relay refuses, one without a relay.
void linkAndExit(const std::string& what) {
    std::istringstream in(what);
    std::string server, right, wrong, mode;
    in >> server >> right >> wrong >> mode;
    static NoDirectPath backend;
    const RtcEnvironment env{&backend, [] { return std::int64_t{0}; }};
    for (const std::string& ice : {right, wrong, std::string("-")}) {
        TransportOptions h;
        h.internet = true;
        h.host = true;
        h.server = server;
        h.ice = ice;
        h.build = "test-build";
        g_childLinks->push_back(makeRtcTransport(h, env));
        Transport& host = *g_childLinks->back();
        ASSERT_TRUE(waitFor([&] { return !host.status().code.empty(); }, 10000)) << host.status().text;
        TransportOptions j = h;
        j.host = false;
        j.code = host.status().code;
        g_childLinks->push_back(makeRtcTransport(j, env));
    }
    Transport& host = *(*g_childLinks)[0];
    Transport& join = *(*g_childLinks)[1];
    ASSERT_TRUE(waitFor([&] { return host.status().ready && join.status().ready; }, 20000))
        << host.status().text << " / " << join.status().text;
    const recomp::u8 ping[3] = {1, 2, 3};
    join.send(0, ping, sizeof ping, true);
    recomp::u8 buf[8];
    recomp::u64 peer = 0;
    ASSERT_TRUE(waitFor([&] { return host.receive(peer, buf, sizeof buf) == sizeof ping; }, 5000));
    OPENSSL_atexit(endIfStillLinked);
    if (mode == "gone") g_childLinks->clear();
    std::exit(0);
}

TEST(RtcRelay, AProcessEndsCleanlyWithRelayedLinksOpenOrJustLetGo) {
    if (const char* what = std::getenv(kExitChild)) return linkAndExit(what);
    const std::string address = hostAddress();
    if (address.empty()) GTEST_SKIP() << "no network interface but loopback";
    rtctest::ServerProcess server(MATCHMAKING_SERVER, {"--port", "0"});
    ASSERT_FALSE(server.url().empty()) << server.output();
    Relay relay(address, "tandry:right");
    ASSERT_TRUE(relay.ready()) << relay.log();
    test_support::TempDir dir("tandry-rtc-exit");

    // Everything a child needs is made before any fork.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter =
        "--gtest_filter=" + std::string(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
        "." + testing::UnitTest::GetInstance()->current_test_info()->name();
    const char* const argv[] = {self.c_str(), filter.c_str(), nullptr};
    const std::string at = "@" + address + ":" + std::to_string(relay.port());
    constexpr int kEach = 3;  // children per case, run at once
    for (const char* mode : {"open", "gone"}) {
        const std::string child = std::string(kExitChild) + "=" + server.url() + " turn:tandry:right" + at +
                                  " turn:tandry:wrong" + at + " " + mode;
        std::vector<const char*> envp;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, kExitChild, std::strlen(kExitChild)) != 0) envp.push_back(*e);
        envp.push_back(child.c_str());
        envp.push_back(nullptr);
        struct Run {
            pid_t pid = -1;
            std::filesystem::path log;
        } runs[kEach];
        for (int i = 0; i < kEach; ++i) {
            Run& r = runs[i];
            r.log = dir / (std::string(mode) + std::to_string(i) + ".log");
            const int out = open(r.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(out, 0);
            r.pid = fork();
            if (r.pid == 0) {
                dup2(out, 1);
                dup2(out, 2);
                execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp.data()));
                _exit(99);
            }
            close(out);
            ASSERT_GT(r.pid, 0);
        }
        // A hang at exit is one of the faults looked for: the children have
        // a minute together.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (Run& r : runs) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int code = test_support::waitForExit(r.pid, left);
            if (code < 0) {
                ADD_FAILURE() << mode << ": the child hung at exit\n" << test_support::readText(r.log);
            } else if (code >= 128) {
                ADD_FAILURE() << mode << ": the child ended on signal " << code - 128 << "\n"
                              << test_support::readText(r.log);
            } else if (code == kStillLinked) {
                ADD_FAILURE() << mode << ": a link still carried a message when OpenSSL freed its state\n"
                              << test_support::readText(r.log);
            } else {
                EXPECT_EQ(code, 0) << mode << "\n" << test_support::readText(r.log);
            }
        }
    }
}

}  // namespace
