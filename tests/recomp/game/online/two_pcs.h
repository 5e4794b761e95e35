#pragma once
// Two PCs in one test process: each has its own guest memory image, co-op
// state, online session, Config and clock; use() points the runtime at one.
// The game's functions are host fakes at their canonical addresses (one
// module for both), reading and writing whichever image is in use. Real UDP
// sockets on loopback carry the packets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/online/packet.h"
#include "src/recomp/game/online/session.h"
#include "tests/recomp/console/sched/guest_harness.h"

namespace twopcs {

using namespace recomp;

// Guest words of the fake game (canonical addresses, and a table of ours).
inline constexpr u32 kPlayerTable = 0x80300000;  // the two actors
inline constexpr u32 kActor1 = 0x80310000, kActor2 = 0x80320000;
inline constexpr u32 kSaveArea = 0x80330000;    // what fn_80067108 writes
inline constexpr u32 kLoadedArea = 0x80334000;  // what fn_80067050 read
inline constexpr u32 kCalls = 0x80338000;       // counters of the fakes
inline constexpr u32 kTriggers = 0x80340000;
inline constexpr u32 kChoiceAnswer = 0x80338100;  // what the game's choice function answers

inline constexpr u32 kCurSceneId = 0x804D80A0, kManagerState = 0x803A3AE0, kManagerScene = 0x803A3AE4,
                     kSceneWord = 0x804D80A8, kCurMapNo = 0x804D80C8, kSceneRecord = 0x804CFF98;

// Counters kept by the fakes (words at kCalls + 4 * n).
enum Call : u32 {
    kSaved,
    kLoaded,
    kMessage,
    kAfterLoad,
    kEventCheck,
    kTriggerFired,
    kScriptReady,
    kScriptStart,
    kEventEnded,
    kChoiceAsked,
    kSetHealth,
    kMapSetUp
};
inline u32 calls(Call c) { return rd32(kCalls + 4 * c); }

inline void bump(Call c) { wr32(kCalls + 4 * c, rd32(kCalls + 4 * c) + 1); }

inline void fnPlayer(Ctx& c) { c.r[3] = c.r[3] < 2 ? rd32(kPlayerTable + 4 * c.r[3]) : 0; }
inline void fnSave(Ctx& c) {
    bump(kSaved);
    for (u32 i = 0; i < 944; ++i) wr8(c.r[3] + i, rd8(kSaveArea + i));
}
inline void fnLoad(Ctx& c) {
    bump(kLoaded);
    for (u32 i = 0; i < 944; ++i) wr8(kLoadedArea + i, rd8(c.r[3] + i));
}
inline void fnMessage(Ctx&) { bump(kMessage); }
inline void fnAfterLoad(Ctx&) { bump(kAfterLoad); }
inline void fnEventCheck(Ctx& c) {
    bump(kEventCheck);
    c.r[3] = 1;
}
inline void fnTrigger(Ctx&) { bump(kTriggerFired); }
inline void fnScriptReady(Ctx&) { bump(kScriptReady); }
inline void fnScriptStart(Ctx&) { bump(kScriptStart); }
inline void fnEventEnd(Ctx&) { bump(kEventEnded); }
inline void fnChoice(Ctx& c) {
    bump(kChoiceAsked);
    c.r[3] = rd32(kChoiceAnswer);
}
inline void fnSetHealth(Ctx& c) {
    bump(kSetHealth);
    wr16(c.r[3] + 252, c.r[4]);
}
inline void fnCtor(Ctx&) {}
inline void fnMapSetUp(Ctx&) { bump(kMapSetUp); }

// The module forwarders of hooked functions ask the registry, as a module's
// generated entry does.
#define TWOPCS_ENTRY(name) \
    inline void entry_##name(Ctx& c) { th::hle(#name, c); }
TWOPCS_ENTRY(fn_8002B7BC)
TWOPCS_ENTRY(fn_80065DDC)
TWOPCS_ENTRY(fn_80065F7C)
TWOPCS_ENTRY(fn_8002BA54)
TWOPCS_ENTRY(fn_800441C4)
TWOPCS_ENTRY(fn_800B9488)
TWOPCS_ENTRY(fn_8000C188)
#undef TWOPCS_ENTRY

inline th::Module& module() {
    static th::Module m = [] {
        th::Module m({{0x800E9750, fnPlayer, "fn_800E9750__Q24Veld9EnManagerFl"},
                      {0x80067108, fnSave, "fn_80067108"},
                      {0x80067050, fnLoad, "fn_80067050"},
                      {0x800AEEA8, fnMessage, "fn_800AEEA8"},
                      {0x80072B84, fnAfterLoad, "fn_80072B84"},
                      {0x8002BBC4, fnEventCheck, "fn_8002BBC4"},
                      {0x80360000, fnCtor, "__ct__10JUTGamePadFQ210JUTGamePad8EPadPort"},
                      {0x8002B7BC, entry_fn_8002B7BC, nullptr},
                      {0x80065DDC, entry_fn_80065DDC, nullptr},
                      {0x80065F7C, entry_fn_80065F7C, nullptr},
                      {0x8002BA54, entry_fn_8002BA54, nullptr},
                      {0x800441C4, entry_fn_800441C4, nullptr},
                      {0x800B9488, entry_fn_800B9488, nullptr},
                      {0x8000C188, entry_fn_8000C188, nullptr}});
        m.addOriginal("fn_8000C188", 0x8000C188, fnMapSetUp);
        m.addOriginal("fn_8002B7BC", 0x8002B7BC, fnTrigger);
        m.addOriginal("fn_80065DDC", 0x80065DDC, fnScriptReady);
        m.addOriginal("fn_80065F7C", 0x80065F7C, fnScriptStart);
        m.addOriginal("fn_8002BA54", 0x8002BA54, fnEventEnd);
        m.addOriginal("fn_800441C4", 0x800441C4, fnChoice);
        m.addOriginal("fn_800B9488", 0x800B9488, fnSetHealth);
        return m;
    }();
    return m;
}

// The 20 bytes both PCs answer as the USA game's identity.
inline bool testIdentity(u8 out[20]) {
    for (int i = 0; i < 20; ++i) out[i] = static_cast<u8>(0xA0 + i);
    return true;
}

// A UDP socket bound to a loopback address (127.0.0.1 unless said) on a port
// the system picks; its port. Every 127.x.y.z is this machine's, so one test
// can play senders of many addresses.
inline int bindLoopback(int fd, u32 address = INADDR_LOOPBACK) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// A free UDP port on loopback (bound and released).
inline int freePort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int port = bindLoopback(fd);
    ::close(fd);
    return port;
}

// The runtime's own guest memory, taken before any PC's image replaces it
// (allocGuestMemory answers whatever g_mem holds once it is set).
inline u8* realMemory() {
    static u8* const mem = allocGuestMemory();
    return mem;
}

class Pc {
public:
    explicit Pc(int mode, int port, std::string password = "") {
        realMemory();
        image_ =
            static_cast<u8*>(::mmap(nullptr, kHostMemSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        config.mode = mode;
        config.address = "127.0.0.1";
        config.port = port;
        config.password = std::move(password);
        config.name = mode == 1 ? "Hostname" : "Joiner";
        session.configSource = [this] { return config; };
        session.clock = [this] { return now; };
        session.identity = testIdentity;
    }
    ~Pc() { ::munmap(image_, kHostMemSize); }

    void use() {
        g_mem = image_;
        coop::setState(&coop);
        online::setSession(&session);
    }

    // The game as the driver sees it: settled in scene 2 with both actors.
    void playing(u32 map = 2) {
        use();
        wr32(kManagerState, 2);
        wr32(kSceneWord, 0);
        wr32(kCurSceneId, 2);
        wr32(kManagerScene, 2);
        wr32(kCurMapNo, map);
        wr32(kSceneRecord, 0x8021DB68);
        wr32(kPlayerTable, kActor1);
        wr32(kPlayerTable + 4, kActor2);
        wr16(kSaveArea + 566, 1);  // a progress block the joining side accepts
    }

    // One frame of the game: the driver with this PC's memory.
    void frame() {
        use();
        online::frame(ctx);
    }

    u8* image_ = nullptr;
    coop::State coop;
    online::Session session;
    online::Config config;
    s64 now = 1'000'000'000;
    Ctx ctx;
};

// A plain UDP socket on loopback that plays a peer by hand.
class RawPeer {
public:
    explicit RawPeer(u32 address = INADDR_LOOPBACK) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        port_ = bindLoopback(fd_, address);
        timeval tv{0, 200000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~RawPeer() { ::close(fd_); }
    int port() const { return port_; }

    void sendRaw(int to, const void* data, size_t n) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<u16>(to));
        ::sendto(fd_, data, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    void send(int to, u8 type, u32 seq, const std::vector<u8>& payload) {
        u8 buf[online::kMaxPacket + 64];
        const u32 n = online::buildPacket(buf, type, seq, payload.data(), static_cast<u32>(payload.size()));
        sendRaw(to, buf, n);
    }
    // The next datagram (waiting up to 0.2 s); empty when none.
    std::vector<u8> receive() {
        u8 buf[2048];
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (n <= 0) return {};
        lastFrom = ntohs(a.sin_port);
        return std::vector<u8>(buf, buf + n);
    }
    int lastFrom = 0;  // the source port of the last receive()
    // Every datagram already waiting.
    std::vector<std::vector<u8>> drain() {
        std::vector<std::vector<u8>> out;
        u8 buf[2048];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            out.emplace_back(buf, buf + n);
        }
        return out;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A hello as the joining side sends it.
inline std::vector<u8> hello(const std::string& password, u16 version = 4, bool sameGame = true) {
    std::vector<u8> p(54, 0);
    online::putU16(p.data(), version);
    testIdentity(p.data() + 2);
    if (!sameGame) p[2] ^= 0xFF;
    online::passwordDigest(password, p.data() + 22);
    return p;
}

inline std::vector<u8> stateWire(const online::PlayerState& r) {
    std::vector<u8> w(online::kPlayerStateWireSize);
    online::writePlayerState(r, w.data(), static_cast<u32>(w.size()));
    return w;
}

}  // namespace twopcs
