// What the session driver costs: packets a second it reads and dispatches
// (from memory, and from a real UDP socket on loopback), and the time a
// linked session adds to a game frame against online play off.
#include <benchmark/benchmark.h>

#include <deque>

#include "src/recomp/game/online/lobby.h"
#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace twopcs;

// Packets from memory: what the driver itself costs per packet.
class MemoryTransport final : public online::Transport {
public:
    explicit MemoryTransport(u64 host) : host_(host) {}
    void send(u64, const u8*, std::size_t, bool) override { ++sent; }
    std::size_t receive(u64& peer, u8* buffer, std::size_t capacity) override {
        if (queue.empty()) return 0;
        const std::vector<u8>& p = queue.front();
        const std::size_t n = std::min(p.size(), capacity);
        std::memcpy(buffer, p.data(), n);
        peer = host_;
        queue.pop_front();
        return n;
    }
    online::TransportStatus status() const override {
        online::TransportStatus s;
        s.text = "memory";
        s.ready = true;
        return s;
    }
    std::string peerDescription(u64) const override { return "memory peer"; }
    u64 hostPeer() const override { return host_; }
    std::deque<std::vector<u8>> queue;
    u64 sent = 0;

private:
    u64 host_;
};

std::vector<u8> statePacket(u32 seq) {
    online::PlayerState r;
    r.pos[0] = static_cast<float>(seq % 1000);
    std::vector<u8> p(online::kHeaderSize + online::kPlayerStateWireSize);
    u8 wire[online::kPlayerStateWireSize];
    online::writePlayerState(r, wire, sizeof wire);
    online::buildPacket(p.data(), online::kPlayerState, seq, wire, sizeof wire);
    return p;
}

// A joining PC linked to a host that speaks through memory.
struct LinkedJoiner {
    explicit LinkedJoiner(online::Config cfg = {}) : pc(2, 28555) {
        module().install();
        pc.playing();
        auto t = std::make_unique<MemoryTransport>(online::udpHandle(0x7F000001, 28555));
        transport = t.get();
        online::adoptTransport(std::move(t), &pc.session);
        pc.frame();
        std::vector<u8> accept(online::kHeaderSize);
        online::buildPacket(accept.data(), online::kAccept, 0, nullptr, 0);
        transport->queue.push_back(accept);
        pc.frame();
    }
    ~LinkedJoiner() {
        g_mem = realMemory();
        online::setSession(nullptr);
        coop::setState(nullptr);
    }
    Pc pc;
    MemoryTransport* transport = nullptr;
};

void BM_DispatchStatesFromMemory(benchmark::State& state) {
    LinkedJoiner j;
    u32 seq = 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 64; ++i) j.transport->queue.push_back(statePacket(seq++));
        j.pc.now += 1'000'000;
        state.ResumeTiming();
        j.pc.frame();
    }
    state.SetItemsProcessed(state.iterations() * 64);
    if (!j.pc.session.linked.load()) state.SkipWithError("not linked");
}
BENCHMARK(BM_DispatchStatesFromMemory);

void BM_DispatchStatesFromUdp(benchmark::State& state) {
    module().install();
    const int port = freePort();
    Pc host(1, port);
    host.playing();
    host.frame();
    RawPeer partner;
    partner.send(port, online::kHello, 0, hello(""));
    host.frame();
    partner.drain();
    u32 seq = 1;
    std::vector<std::vector<u8>> packets;
    for (int i = 0; i < 64; ++i) packets.push_back(statePacket(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& p : packets) {
            online::putU32(p.data() + 5, seq++);
            partner.sendRaw(port, p.data(), p.size());
        }
        host.now += 1'000'000;
        state.ResumeTiming();
        host.frame();
    }
    state.SetItemsProcessed(state.iterations() * 64);
    if (!host.session.linked.load()) state.SkipWithError("not linked");
    g_mem = realMemory();
    online::setSession(nullptr);
    coop::setState(nullptr);
}
BENCHMARK(BM_DispatchStatesFromUdp);

// One game frame of the driver with a linked partner whose state arrives
// every second frame, as in play.
void BM_LinkedSessionFrame(benchmark::State& state) {
    LinkedJoiner j;
    u32 seq = 1, frame = 0;
    for (auto _ : state) {
        if (frame++ & 1u) j.transport->queue.push_back(statePacket(seq++));
        j.pc.now += 33'000'000;
        online::publishLocalState(online::PlayerState{});
        j.pc.frame();
    }
    if (!j.pc.session.linked.load()) state.SkipWithError("not linked");
}
BENCHMARK(BM_LinkedSessionFrame);

// The same frame with online play off: what a linked session adds is the
// difference.
void BM_OfflineFrame(benchmark::State& state) {
    module().install();
    Pc pc(0, 28555);
    pc.playing();
    for (auto _ : state) pc.frame();
    g_mem = realMemory();
    online::setSession(nullptr);
    coop::setState(nullptr);
}
BENCHMARK(BM_OfflineFrame);

// The Config as the program's driver builds it every frame (saved record,
// start-screen mode, environment overrides), and enabled(), which co-op asks
// a few times a frame.
void BM_BuildConfig(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(online::buildConfig());
}
BENCHMARK(BM_BuildConfig);

void BM_Enabled(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(online::enabled());
}
BENCHMARK(BM_Enabled);

}  // namespace

BENCHMARK_MAIN();
