// Our transport against an independent WebRTC peer: werift (TypeScript on
// Node.js, tests/recomp/game/online/werift/peer.js) through our matchmaking
// server, hosting and joining. The other peer echoes what it gets; every
// length in steps of 3 (and 1200) on the reliable channel and a sample on
// the state channel come back whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "src/recomp/game/online/rtc_transport.h"
#include "tests/recomp/game/online/server_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using namespace recomp::online;
namespace fs = std::filesystem;

// Checks before it looks at the clock, so `done` runs at least once and a result that turns up
// during the last sleep still counts. `done` may have side effects: it is not called again after
// it returns true.
bool waitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// peer.js in a process of its own; its output in a file.
class Werift {
public:
    // Returns right after the fork without waiting for the peer to be up, so callers poll output()
    // for what they need.
    explicit Werift(const std::vector<std::string>& args) {
        log_ = dir_.path() / "peer.log";
        pid_ = fork();
        if (pid_ == 0) {
            // The child leaves with _exit, so the exit handlers and stdio buffers it copied from
            // the test program do not run or flush a second time.
            if (!std::freopen(log_.c_str(), "w", stdout) || !std::freopen(log_.c_str(), "a", stderr)) _exit(98);
            setenv("NODE_PATH", (fs::path(WERIFT_DIR) / "node_modules").c_str(), 1);
            std::vector<const char*> argv = {NODE_PROGRAM, WERIFT_PEER};
            for (const std::string& a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(NODE_PROGRAM, const_cast<char* const*>(argv.data()));
            // Reached only when execv fails.
            _exit(99);
        }
    }
    ~Werift() {
        kill(pid_, SIGTERM);
        int status = 0;
        // Reaps the child, and does so before the members are destroyed, so dir_ outlasts the
        // process writing its log there.
        waitpid(pid_, &status, 0);
    }
    std::string output() const { return test_support::readText(log_); }

private:
    test_support::TempDir dir_{"tandry-werift"};
    fs::path log_;
    pid_t pid_ = -1;
};

// Sends messages of 1, 1 + step, ... bytes and of 1200, each time waiting
// for it to come back; how many did.
std::size_t echoes(Transport& t, bool reliable, std::size_t step) {
    std::vector<recomp::u8> msg(1200);
    recomp::u8 buf[1300];
    std::size_t back = 0;
    // The last step is cut to 1200, and 1201 then ends the loop. Step 3 gives 1, 4, ... 1198 and
    // 1200, which is 401 lengths; step 37 gives 1, 38, ... 1185 and 1200, which is 34.
    for (std::size_t n = 1; n <= 1200; n = n == 1200 ? 1201 : std::min<std::size_t>(n + step, 1200)) {
        // The first byte depends on the length (n = 4 starts at 28, n = 7 at 49), so shifted or
        // mixed-up content shows.
        for (std::size_t i = 0; i < n; ++i) msg[i] = static_cast<recomp::u8>(n * 7 + i);
        t.send(0, msg.data(), n, reliable);
        recomp::u64 peer = 0;
        const bool got = waitFor(
            [&] {
                // Anything else that arrives, such as a late echo of an earlier length, fails the
                // comparison and polling goes on. n is at least 1, so a result of 0 never matches.
                const std::size_t r = t.receive(peer, buf, sizeof buf);
                return r == n && std::equal(buf, buf + n, msg.begin());
            },
            reliable ? 5000 : 200);
        back += got;
    }
    return back;
}

TEST(RtcWerift, AnIndependentPeerHostsAndJoinsAndEchoesEveryLength) {
    if (!fs::exists(fs::path(WERIFT_DIR) / "node_modules" / "werift"))
        GTEST_SKIP() << "werift is not installed in " << WERIFT_DIR << " (tools/install_deps.sh installs it)";
    rtctest::ServerProcess server(MATCHMAKING_SERVER, {"--port", "0"});
    ASSERT_FALSE(server.url().empty()) << server.output();
    for (const bool oursHosts : {false, true}) {
        TransportOptions o;
        o.internet = true;
        o.server = server.url();
        o.ice = "-";
        o.build = "test-build";
        o.host = oursHosts;
        std::unique_ptr<Transport> ours;
        // Declared after `ours`, so the peer process is stopped first at the end of each round.
        std::unique_ptr<Werift> theirs;
        if (oursHosts) {
            ours = makeRtcTransport(o);
            // The code has to exist before the peer starts, as it is passed on its command line.
            ASSERT_TRUE(waitFor([&] { return !ours->status().code.empty(); }, 5000)) << ours->status().text;
            theirs =
                std::make_unique<Werift>(std::vector<std::string>{"join", server.url(), o.build, ours->status().code});
        } else {
            theirs = std::make_unique<Werift>(std::vector<std::string>{"host", server.url(), o.build});
            std::smatch m;
            // Lives outside the lambda because `m` points into it; the wait ends at the first
            // match, so the text is not replaced before m[1] is read.
            std::string out;
            ASSERT_TRUE(waitFor(
                [&] {
                    out = theirs->output();
                    return std::regex_search(out, m, std::regex("code ([A-Z2-9]{6})"));
                },
                10000))
                << out;
            o.code = m[1];
            ours = makeRtcTransport(o);
        }
        const char* side = oursHosts ? "ours hosts" : "werift hosts";
        // Also ends on failure, so a failed link is reported at once by the next assertion instead
        // of after 15 seconds.
        ASSERT_TRUE(waitFor([&] { return ours->status().ready || ours->status().failed; }, 15000))
            << side << ": " << ours->status().text << "\n"
            << theirs->output();
        ASSERT_TRUE(ours->status().ready) << side << ": " << ours->status().text << "\n" << theirs->output();
        EXPECT_EQ(echoes(*ours, true, 3), 401u) << side;
        // Unretransmitted: a lost one is not sent again, but on loopback
        // nearly all come back.
        EXPECT_GE(echoes(*ours, false, 37), 30u) << side;  // of 34
        const std::string out = theirs->output();
        EXPECT_NE(out.find("open tandry-ctl-"), std::string::npos) << side << "\n" << out;
        EXPECT_NE(out.find("open tandry-st-"), std::string::npos) << side << "\n" << out;
    }
}

}  // namespace
