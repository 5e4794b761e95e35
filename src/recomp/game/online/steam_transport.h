#pragma once
// Internet play through Steam: the host makes a Steam lobby that the other
// player finds by its six-character invite code (or its id from the lobby
// browser), and the packets travel as Steam networking messages between
// the two accounts. Also the one-time start of the Steam client and the
// invite code maker.
//
// Threads: a SteamTransport and the call results it receives (delivered by
// status()) are used by one thread at a time. ensureSteam may be called
// from any thread: the start happens once.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/recomp/game/online/steam_api.h"
#include "src/recomp/game/online/transport.h"

namespace recomp::online {

inline constexpr std::size_t kSteamQueueMax = 512;
inline constexpr int kSteamRefillMax = 16;
inline constexpr std::size_t kSteamMessageMax = 1200;
inline constexpr const char* kLobbyCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// True when this build carries a Steam binding (the vendor's SDK was found
// at configure time); never on a build machine without it.
bool steamBuilt();

// True when Steam is running for this process. The first call starts it;
// a failure is remembered with its text (copied to error) and never retried.
bool ensureSteam(std::string& error);
// The running client (null until ensureSteam succeeded).
steam::SteamApi* steamClient();

// Six characters of the alphabet, each from (source() & 31).
std::string makeLobbyCode(const std::function<unsigned()>& source);
// The same from the platform's random device.
std::string makeLobbyCode();

std::unique_ptr<Transport> makeSteamTransport(const TransportOptions& o);

// Tests: the client the next ensureSteam starts (null: the build's own, none
// without the SDK), with the start state forgotten; the code source of new lobbies.
void resetSteamForTests(steam::SteamApi* client);
void setLobbyCodeSourceForTests(std::function<unsigned()> source);

class SteamTransport final : public Transport {
public:
    explicit SteamTransport(const TransportOptions& o);
    ~SteamTransport() override;
    SteamTransport(const SteamTransport&) = delete;
    SteamTransport& operator=(const SteamTransport&) = delete;

    void send(u64 peer, const u8* data, std::size_t length, bool reliable) override;
    std::size_t receive(u64& peer, u8* buffer, std::size_t capacity) override;
    TransportStatus status() const override;
    std::string peerDescription(u64 peer) const override;
    u64 hostPeer() const override;
    u64 peerSteamId() const override;

    void fail(const std::string& text);

private:
    void listen(std::uint64_t& token, steam::ApiCall call,
                void (SteamTransport::*handler)(const steam::CallResult&, bool));
    void onLobbyCreated(const steam::CallResult& r, bool ioFailure);
    void onLobbyMatchList(const steam::CallResult& r, bool ioFailure);
    void onLobbyEnter(const steam::CallResult& r, bool ioFailure);
    void leaveWith(const std::string& text);
    void followMembers();

    TransportOptions options_;
    steam::SteamApi* api_ = nullptr;  // null when Steam did not start
    steam::SteamId ownId_ = 0;
    steam::SteamId lobbyId_ = 0;
    steam::SteamId partnerId_ = 0;
    TransportStatus status_;
    std::deque<std::vector<u8>> queue_;
    std::vector<steam::Message> batch_;
    std::uint64_t createdToken_ = 0;
    std::uint64_t searchToken_ = 0;
    std::uint64_t enterToken_ = 0;
};

}  // namespace recomp::online
