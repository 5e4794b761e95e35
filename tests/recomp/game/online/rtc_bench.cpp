// What the WebRTC transport costs on loopback, with our matchmaking server:
// the time from "join" to a ready link, the round trip and the messages a
// second on the state channel, and a linked session's game frame over
// WebRTC against the same over direct UDP.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "src/recomp/game/online/rtc_transport.h"
#include "tests/recomp/game/online/server_process.h"
#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace twopcs;

rtctest::ServerProcess& server() {
    static auto* s = new rtctest::ServerProcess(MATCHMAKING_SERVER, {"--port", "0"});
    return *s;
}

online::TransportOptions options(bool host) {
    online::TransportOptions o;
    o.internet = true;
    o.host = host;
    o.server = server().url();
    o.ice = "-";
    return o;
}

template <typename F>
bool waitFor(F done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

struct Pair {
    std::unique_ptr<online::Transport> host, join;
    bool make() {
        host = online::makeRtcTransport(options(true));
        if (!waitFor([&] { return !host->status().code.empty(); })) return false;
        online::TransportOptions j = options(false);
        j.code = host->status().code;
        join = online::makeRtcTransport(j);
        return waitFor([&] { return host->status().ready && join->status().ready; });
    }
};

// From the joining side's transport made (its "join" on the way) to both
// channels open on both sides.
void BM_RtcJoinToReady(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto host = online::makeRtcTransport(options(true));
        if (!waitFor([&] { return !host->status().code.empty(); })) state.SkipWithError("no lobby");
        online::TransportOptions j = options(false);
        j.code = host->status().code;
        state.ResumeTiming();
        auto join = online::makeRtcTransport(j);
        if (!waitFor([&] { return host->status().ready && join->status().ready; })) state.SkipWithError("not ready");
    }
}
BENCHMARK(BM_RtcJoinToReady)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A player-state-sized message there and back on the state channel.
void BM_RtcStateRoundTrip(benchmark::State& state) {
    Pair p;
    if (!p.make()) return state.SkipWithError("not ready");
    u8 msg[95] = {}, buf[1300];
    u64 peer = 0;
    for (auto _ : state) {
        p.join->send(1, msg, sizeof msg, false);
        if (!waitFor([&] { return p.host->receive(peer, buf, sizeof buf) > 0; }, 1000)) continue;
        p.host->send(0, msg, sizeof msg, false);
        waitFor([&] { return p.join->receive(peer, buf, sizeof buf) > 0; }, 1000);
    }
}
BENCHMARK(BM_RtcStateRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Bursts of 256 state messages one way, drained by the other side.
void BM_RtcStateMessages(benchmark::State& state) {
    Pair p;
    if (!p.make()) return state.SkipWithError("not ready");
    u8 msg[95] = {}, buf[1300];
    u64 peer = 0;
    std::int64_t got = 0;
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i) p.join->send(1, msg, sizeof msg, false);
        int n = 0;
        waitFor(
            [&] {
                while (p.host->receive(peer, buf, sizeof buf) > 0) ++n;
                return n >= 256;
            },
            200);
        got += n;
    }
    state.SetItemsProcessed(got);
    state.counters["lost"] = benchmark::Counter(static_cast<double>(state.iterations() * 256 - got));
}
BENCHMARK(BM_RtcStateMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both PCs' driver frames of a linked session, as in play (a state every
// second frame each way), over WebRTC or over direct UDP on loopback.
void linkedFrames(benchmark::State& state, bool rtc) {
    module().install();
    const int port = freePort();
    Pc host(1, port), join(2, port);
    for (Pc* pc : {&host, &join}) {
        if (!rtc) break;
        pc->config.net = true;
        pc->config.server = server().url();
        pc->config.ice = "-";
    }
    host.playing();
    join.playing();
    auto step = [&] {
        for (Pc* pc : {&host, &join}) {
            pc->use();
            online::publishLocalState(online::PlayerState{});
            pc->frame();
            pc->now += 33'000'000;
        }
    };
    for (int i = 0; i < 2000 && !(host.session.linked.load() && join.session.linked.load()); ++i) {
        if (rtc && join.config.code.empty()) {
            std::lock_guard lock(host.session.statusMutex);
            join.config.code = host.session.inviteCode;
        }
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!host.session.linked.load()) state.SkipWithError("not linked");
    // A millisecond of the network's time between frames (not counted), so
    // the link lives as in play.
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.ResumeTiming();
        step();
    }
    if (!host.session.linked.load() || !join.session.linked.load()) state.SkipWithError("the link dropped");
    g_mem = realMemory();
    online::setSession(nullptr);
    coop::setState(nullptr);
}
void BM_LinkedFramesOverWebRtc(benchmark::State& state) { linkedFrames(state, true); }
void BM_LinkedFramesOverUdp(benchmark::State& state) { linkedFrames(state, false); }
BENCHMARK(BM_LinkedFramesOverWebRtc)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_LinkedFramesOverUdp)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
