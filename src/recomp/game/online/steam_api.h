#pragma once
// Our own narrow view of the Steam client: exactly the calls the Steam
// transport, the Steam lobby browser and the profile services make (the
// user, friends, utils, matchmaking and networking-messages interfaces).
// The real binding over the vendor's SDK is compiled only when the
// configure step finds that SDK; a build without it has no Steam at all
// (steamBuilt() is false). Tests install an in-process fake service.
//
// Threads: the program calls a SteamApi from one thread at a time; call
// results run only inside runCallbacks, on the caller's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace recomp::online::steam {

using SteamId = std::uint64_t;
using ApiCall = std::uint64_t;  // 0: the call could not be made

inline constexpr int kLobbyTypePrivate = 0;
inline constexpr int kLobbyTypeFriendsOnly = 1;
inline constexpr int kLobbyTypePublic = 2;
inline constexpr int kLobbyTypeInvisible = 3;
inline constexpr int kDistanceWorldwide = 3;
inline constexpr int kResultOk = 1;
inline constexpr std::uint32_t kEnterSuccess = 1;
inline constexpr std::uint32_t kEnterFull = 4;
inline constexpr int kSendUnreliableNoDelay = 33;  // unreliable, no Nagle delay, restart a broken session
inline constexpr int kSendReliableNoDelay = 41;    // the same, reliable

struct LobbyCreated {
    int result = 0;  // kResultOk on success
    SteamId lobby = 0;
};
struct LobbyMatchList {
    std::uint32_t count = 0;
};
struct LobbyEnter {
    SteamId lobby = 0;
    std::uint32_t response = 0;  // kEnterSuccess, kEnterFull, ...
};

struct Message {
    SteamId sender = 0;
    std::vector<std::uint8_t> data;
};

// The result record of a finished call; which member is meant follows from
// the call it was registered for.
struct CallResult {
    LobbyCreated created;
    LobbyMatchList matchList;
    LobbyEnter enter;
};
using ResultHandler = std::function<void(const CallResult& result, bool ioFailure)>;

class SteamApi {
public:
    virtual ~SteamApi() = default;

    // Start-up; false with the client's own text.
    virtual bool init(std::string& error) = 0;
    // Delivers finished call results to their handlers.
    virtual void runCallbacks() = 0;
    // A handler for the call's result (a token; 0 when the call is 0) and its removal.
    virtual std::uint64_t registerCallResult(ApiCall call, ResultHandler handler) = 0;
    virtual void unregisterCallResult(std::uint64_t token) = 0;

    // User and friends.
    virtual SteamId ownId() = 0;
    virtual std::string personaName() = 0;
    virtual std::string friendPersonaName(SteamId id) = 0;
    // The avatar's image handle: below 1 when there is none or it is still loading.
    virtual int largeFriendAvatar(SteamId id) = 0;

    // Utils: images as 8-bit RGBA, rows top to bottom.
    virtual bool imageSize(int image, std::uint32_t& width, std::uint32_t& height) = 0;
    virtual bool imageRgba(int image, std::uint8_t* rgba, std::size_t size) = 0;

    // Matchmaking.
    virtual ApiCall createLobby(int type, int maxMembers) = 0;
    virtual ApiCall joinLobby(SteamId lobby) = 0;
    virtual void leaveLobby(SteamId lobby) = 0;
    virtual void addStringFilter(const std::string& key, const std::string& value) = 0;
    virtual void addDistanceFilter(int distance) = 0;
    virtual void addResultCountFilter(int count) = 0;
    virtual ApiCall requestLobbyList() = 0;
    virtual SteamId lobbyByIndex(int index) = 0;
    virtual bool setLobbyData(SteamId lobby, const std::string& key, const std::string& value) = 0;
    virtual std::string lobbyData(SteamId lobby, const std::string& key) = 0;
    virtual SteamId lobbyOwner(SteamId lobby) = 0;
    virtual int numLobbyMembers(SteamId lobby) = 0;
    virtual SteamId lobbyMemberByIndex(SteamId lobby, int index) = 0;

    // Networking messages.
    virtual void sendMessageToUser(SteamId to, const std::uint8_t* data, std::size_t length, int flags,
                                   int channel) = 0;
    // Up to max messages of the channel, appended to out (the client's copies are released).
    virtual int receiveMessagesOnChannel(int channel, std::vector<Message>& out, int max) = 0;
    virtual void acceptSessionWithUser(SteamId id) = 0;
    virtual void closeSessionWithUser(SteamId id) = 0;
};

// The Steam id validity test: account type 1..10, universe 1..4, and per
// type the account number and instance rules.
bool validSteamId(SteamId id);

}  // namespace recomp::online::steam
