#pragma once
// The pre-game lobby on the start screen's multiplayer page: a transport of
// its own for the chosen Config, small lobby packets (type 9) with each
// player's name and the host's start signal, and, when the host starts, the
// open transport handed to the in-game driver.
//
// The joining side listens only to the host's handle; the host keeps the
// first player who speaks as its partner until that one has been silent for
// 4 s, unless a player who proved the password speaks: the joining side
// sends the in-game hello beside its lobby packets, and a player whose hello
// the host accepts takes the place of one who has sent none that passed, so
// that a stranger without the password cannot hold the lobby. (A host of
// an older build drops these hellos; a joiner of an older build sends none
// and is still taken while nobody proven speaks.) At most 64 lobby packets
// (and 1024 dropped datagrams) are read a frame.
//
// Threads: main thread only; the hand-over goes through the session's
// pending slot.

#include <functional>
#include <memory>
#include <string>

#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/transport.h"

namespace recomp::online {

class Session;

struct LobbyView {
    bool open = false;
    bool failed = false;
    bool started = false;
    bool host = false;
    std::string status;
    std::string code;
    std::string ownName;
    void* ownAvatar = nullptr;
    bool ownPresent = false;
    std::string partnerName;
    void* partnerAvatar = nullptr;
    bool partnerPresent = false;
};

inline constexpr u32 kLobbyPayload = 17;

class Lobby {
public:
    Lobby();
    ~Lobby();

    std::function<s64()> clock;
    std::function<std::unique_ptr<Transport>(const Config&)> factory;
    // This PC's game identity for the hello (default: the shell's).
    std::function<bool(u8[20])> identity;

    void open(const Config& c);
    void close();
    LobbyView poll();
    void start();
    // Hands the transport to the session's pending slot (null: the program's).
    void begin(Session* target = nullptr);
    bool hasTransport() const { return transport_ != nullptr; }
    // QV_LOBBY_AUTO; true when it has just opened a lobby.
    bool autoStep();

private:
    void send(bool start);

    LobbyView view_;
    Config config_;
    std::unique_ptr<Transport> transport_;
    u64 partner_ = 0;
    bool partnerKnown_ = false;
    u64 proven_ = 0;  // host: the last sender whose hello passed
    s64 lastReceived_ = 0, lastSent_ = 0;
    std::string receivedName_;
    u32 counter_ = 0;
    bool autoOpened_ = false;
    s64 autoSince_ = 0;
};

// The lobby payload's checks: 17 bytes, start below 2; the name comes out
// printable and terminated.
bool readLobbyPayload(const u8* p, u32 length, std::string& name, bool& start);

Lobby& lobby();
void openLobby(const Config& c);
void closeLobby();
LobbyView pollLobby();
void startLobbyGame();
void beginLobbyGame();
bool lobbyAutoStep();
// Puts a transport into the pending slot of the session (destroying one that
// waits there); the in-game driver takes it at its next connect.
void adoptTransport(std::unique_ptr<Transport> t, Session* target = nullptr);

}  // namespace recomp::online
