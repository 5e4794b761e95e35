// Steam transport costs against the in-process fake service: a frame's
// receive work with 512 messages waiting, and a lobby search of 50 lobbies.
#include <benchmark/benchmark.h>

#include "src/recomp/game/online/steam_browser.h"
#include "src/recomp/game/online/steam_transport.h"
#include "tests/recomp/game/online/fake_steam.h"

namespace {
using namespace recomp::online;
using recomp::u64;
using recomp::u8;

// Members are built in this order and destroyed in reverse: the two references need service to
// exist first, and h and g go before the accounts they were made with.
struct Pair {
    fakesteam::Service service;
    fakesteam::Client& host = service.addAccount(1, "a");
    fakesteam::Client& guest = service.addAccount(2, "b");
    std::unique_ptr<SteamTransport> h, g;
    Pair() {
        TransportOptions o;
        o.internet = o.steam = o.host = true;
        o.build = "b";
        resetSteamForTests(&host);
        h = std::make_unique<SteamTransport>(o);
        h->status();
        o.host = false;
        // The guest joins by the code that the host's status reports, so the host is polled before
        // this and its lobby is there.
        o.code = h->status().code;
        resetSteamForTests(&guest);
        g = std::make_unique<SteamTransport>(o);
        // status() is called for its effect, as polling moves a join forward; the host's last poll
        // lets it see the guest.
        g->status();
        g->status();
        h->status();
    }
};

// One frame drains what one refill gives (16 messages) while 512 wait.
void BM_FrameDrainWith512Waiting(benchmark::State& state) {
    Pair p;
    std::vector<u8> msg(96, 1);
    u8 buf[1200];
    u64 peer = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Counting from inboxSize() sends just what is needed to have 512 waiting again, and the
        // paused timer keeps these sends out of the result.
        for (int i = static_cast<int>(p.host.inboxSize()); i < 512; ++i) p.g->send(0, msg.data(), msg.size(), false);
        state.ResumeTiming();
        while (p.h->receive(peer, buf, sizeof buf) != 0) {}
        benchmark::DoNotOptimize(peer);
    }
}
BENCHMARK(BM_FrameDrainWith512Waiting)->Unit(benchmark::kMicrosecond);

void BM_SearchOf50Lobbies(benchmark::State& state) {
    fakesteam::Service service;
    fakesteam::Client& me = service.addAccount(3, "c");
    for (int i = 0; i < 50; ++i) {
        fakesteam::Lobby l;
        l.type = recomp::online::steam::kLobbyTypePublic;
        l.maxMembers = 2;
        l.owner = fakesteam::accountId(100 + i);
        l.members = {l.owner};
        // "tandry" and "listed" are the two tags the lobby browser filters on, so without either
        // the search would find nothing to measure.
        l.data = {
            {"tandry", "1"}, {"listed", "1"}, {"name", "lobby " + std::to_string(i)}, {"build", "b"}, {"pw", "0"}};
        service.addLobby(l);
    }
    resetSteamForTests(&me);
    for (auto _ : state) {
        refreshSteamLobbies();
        benchmark::DoNotOptimize(steamLobbyList().lobbies.size());
    }
    // The account belongs to the local service, so it is withdrawn before that service is
    // destroyed.
    resetSteamForTests(nullptr);
}
BENCHMARK(BM_SearchOf50Lobbies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
