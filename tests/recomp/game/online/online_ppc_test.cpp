// Online play between two processes on loopback, each booting the co-op
// title recompiled with the hooks: the host starts its game; the joining side
// waits at its file select (the join hold), is linked, asks for the host's
// game, has its scene manager redirected, loads the host's progress at its
// map set-up and stands where the host stands; then each PC shows the other
// player where that player really is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "src/recomp/game/online/host_links.h"
#include "tests/recomp/game/coop/coop_title.h"
#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace cooptitle;

bool identity(u8 out[20]) { return twopcs::testIdentity(out); }

// Boots the title as one PC in a child process: stdout into `out`.
pid_t startPc(const Title& t, u32 mode, const std::vector<std::pair<const char*, std::string>>& env,
              const std::string& out) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen((out + ".err").c_str(), "w", stderr)) _exit(99);
    for (const auto& [name, value] : env) setenv(name, value.c_str(), 1);
    online::HostLinks links;
    links.gameIdentity = identity;
    online::setHostLinks(links);
    g_mode = mode;
    hleRegister("CoopHosted", hosted);
    if (!loadTitle(t)) _exit(98);
    initTimeBase();
    frame::start(port::boot::bootThreadMain);
    // Game frames paced in real time, as a display would.
    for (int n = 0; n < 5000 && frame::hostStep(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    frame::shutdown();
    vi::stopRetraceThread();
    std::fflush(stdout);
    _exit(0);
}

struct Report {
    int scene = -1, setups = -1, waited = -1, progress = -1, scratch = -1;
    int p1[3] = {}, p2[3] = {};
    int hidden = -1;
};

bool parse(const std::string& text, const char* who, Report& r) {
    const size_t at = text.find(std::string(who) + " scene ");
    if (at == std::string::npos) return false;
    return std::sscanf(text.c_str() + at + std::strlen(who),
                       " scene %d setups %d waited %d progress %d scratch %d p1 %d %d %d p2 %d %d %d hidden %d",
                       &r.scene, &r.setups, &r.waited, &r.progress, &r.scratch, &r.p1[0], &r.p1[1], &r.p1[2], &r.p2[0],
                       &r.p2[1], &r.p2[2], &r.hidden) == 12;
}

TEST(OnlineTitle, TheJoiningPcLoadsTheHostsGameAndEachShowsTheOtherWhereItIs) {
    Title title;
    ASSERT_NO_FATAL_FAILURE(buildTitle(PPC_GUEST_DIR, title));
    rtest::TempDir dir;
    const std::string port = std::to_string(twopcs::freePort());
    const std::string hostOut = (dir / "host.txt").string(), joinOut = (dir / "join.txt").string();
    const pid_t host = startPc(title, 4,
                               {{"QV_ONLINE", "host"},
                                {"QV_ONLINE_ADDR", "127.0.0.1"},
                                {"QV_ONLINE_PORT", port},
                                {"QV_ONLINE_NAME", "Hostname"},
                                {"QV_ONLINE_PASSWORD", "shared secret"}},
                               hostOut);
    const pid_t join = startPc(title, 5,
                               {{"QV_ONLINE", "join"},
                                {"QV_ONLINE_ADDR", "127.0.0.1"},
                                {"QV_ONLINE_PORT", port},
                                {"QV_ONLINE_NAME", "Joiner"},
                                {"QV_ONLINE_PASSWORD", "shared secret"}},
                               joinOut);
    int hostStatus = 0, joinStatus = 0;
    ::waitpid(host, &hostStatus, 0);
    ::waitpid(join, &joinStatus, 0);
    const std::string h = rtest::readFile(hostOut), j = rtest::readFile(joinOut);
    ASSERT_TRUE(WIFEXITED(hostStatus) && WEXITSTATUS(hostStatus) == 0) << h << rtest::readFile(hostOut + ".err");
    ASSERT_TRUE(WIFEXITED(joinStatus) && WEXITSTATUS(joinStatus) == 0) << j << rtest::readFile(joinOut + ".err");

    // The joining side's road into the host's game.
    for (const char* line : {"[online] waiting: joining 127.0.0.1:", "[online] connected to 127.0.0.1:",
                             "[online] received host game: world 1 map 2 room 9",
                             "[online] loading host game: world 1 map 2 room 9 (no file select)",
                             "[online] entered player 1's game: world 1 map 2 room 9", "[online] partner: Hostname",
                             // At its map set-up both players stand where the host's player 1 stands.
                             "joiner in game scene: p1 1234 56 -789 p2 1290 -831"})
        EXPECT_NE(j.find(line), std::string::npos) << line << "\n" << j;
    for (const char* line : {"[online] waiting on 127.0.0.1:", "[online] connected to 127.0.0.1:",
                             "[online] sent host game: world 1 map 2 room 9", "[online] partner: Joiner"})
        EXPECT_NE(h.find(line), std::string::npos) << line << "\n" << h;

    Report hr, jr;
    ASSERT_TRUE(parse(h, "host", hr)) << h;
    ASSERT_TRUE(parse(j, "joiner", jr)) << j;
    // The host never waited at a file select; the joining side did until the
    // host's game was loaded, and set up one map, the host's.
    EXPECT_EQ(hr.waited, 0);
    EXPECT_GT(jr.waited, 0);
    EXPECT_EQ(jr.scene, 2);
    EXPECT_EQ(jr.setups, 1);
    EXPECT_EQ(jr.progress, 1) << "the host's progress block reached the joining game";
    EXPECT_EQ(jr.scratch, 1);
    // The joining side's player 2 walked 120 units and stopped; the host shows
    // it there, back from being set aside, and the joining side shows the
    // host's player 1 where it stands.
    EXPECT_EQ(jr.p2[0], 1410);
    EXPECT_EQ(jr.p2[2], -831);
    EXPECT_NEAR(hr.p2[0], 1410, 2);
    EXPECT_NEAR(hr.p2[1], 56, 2);
    EXPECT_NEAR(hr.p2[2], -831, 2);
    EXPECT_EQ(hr.hidden, 0);
    EXPECT_NEAR(jr.p1[0], 1234, 2);
    EXPECT_NEAR(jr.p1[2], -789, 2);
    EXPECT_NEAR(hr.p1[0], 1234, 2);
    EXPECT_EQ(h.find("[recomp FATAL]"), std::string::npos);
    EXPECT_EQ(j.find("[recomp FATAL]"), std::string::npos);
}

}  // namespace
