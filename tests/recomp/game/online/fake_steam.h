#pragma once
// An in-process Steam service for tests: accounts, a lobby registry with
// data and members, call results delivered in each client's runCallbacks,
// and message routing between accounts with a loss knob.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/recomp/game/online/steam_api.h"

namespace fakesteam {

using recomp::online::steam::SteamId;

// An individual account id in the public universe.
constexpr SteamId accountId(std::uint32_t n) {
    return (SteamId{1} << 56) | (SteamId{1} << 52) | (SteamId{1} << 32) | n;
}

class Service;

class Client final : public recomp::online::steam::SteamApi {
public:
    Client(Service& service, SteamId id, std::string name);

    bool init(std::string& error) override;
    void runCallbacks() override;
    std::uint64_t registerCallResult(recomp::online::steam::ApiCall call,
                                     recomp::online::steam::ResultHandler handler) override;
    void unregisterCallResult(std::uint64_t token) override;
    SteamId ownId() override { return id_; }
    std::string personaName() override { return name_; }
    std::string friendPersonaName(SteamId id) override;
    int largeFriendAvatar(SteamId id) override;
    bool imageSize(int image, std::uint32_t& width, std::uint32_t& height) override;
    bool imageRgba(int image, std::uint8_t* rgba, std::size_t size) override;
    recomp::online::steam::ApiCall createLobby(int type, int maxMembers) override;
    recomp::online::steam::ApiCall joinLobby(SteamId lobby) override;
    void leaveLobby(SteamId lobby) override;
    void addStringFilter(const std::string& key, const std::string& value) override;
    void addDistanceFilter(int distance) override;
    void addResultCountFilter(int count) override;
    recomp::online::steam::ApiCall requestLobbyList() override;
    SteamId lobbyByIndex(int index) override;
    bool setLobbyData(SteamId lobby, const std::string& key, const std::string& value) override;
    std::string lobbyData(SteamId lobby, const std::string& key) override;
    SteamId lobbyOwner(SteamId lobby) override;
    int numLobbyMembers(SteamId lobby) override;
    SteamId lobbyMemberByIndex(SteamId lobby, int index) override;
    void sendMessageToUser(SteamId to, const std::uint8_t* data, std::size_t length, int flags, int channel) override;
    int receiveMessagesOnChannel(int channel, std::vector<recomp::online::steam::Message>& out, int max) override;
    void acceptSessionWithUser(SteamId id) override;
    void closeSessionWithUser(SteamId id) override;

    // What the tests look at.
    std::size_t inboxSize() const { return inbox_.size(); }
    std::string initError;  // non-empty: init fails with it
    int initCalls = 0;
    std::vector<std::pair<std::string, std::string>> lastFilters;
    int lastDistance = -1;
    int lastResultCount = -1;
    std::vector<int> sentFlags;
    std::vector<int> sentChannels;
    std::set<SteamId> accepted;
    std::set<SteamId> closed;

private:
    friend class Service;
    struct Pending {
        recomp::online::steam::ApiCall call;
        recomp::online::steam::CallResult result;
        bool ioFailure;
    };
    recomp::online::steam::ApiCall finish(recomp::online::steam::CallResult r, bool ioFailure = false);

    Service& service_;
    SteamId id_;
    std::string name_;
    std::vector<Pending> pending_;
    std::map<std::uint64_t, std::pair<recomp::online::steam::ApiCall, recomp::online::steam::ResultHandler>> handlers_;
    std::uint64_t nextToken_ = 1;
    std::vector<std::pair<std::string, std::string>> filters_;
    int resultCount_ = 50;
    std::vector<SteamId> matches_;
    std::vector<recomp::online::steam::Message> inbox_;
};

struct Lobby {
    int type = 0;
    int maxMembers = 0;
    SteamId owner = 0;
    std::vector<SteamId> members;
    std::map<std::string, std::string> data;
};

class Service {
public:
    Client& addAccount(std::uint32_t number, const std::string& name);

    // Knobs.
    bool failNextCreate = false;             // LobbyCreated with a failed result
    bool ioFailNextSearch = false;           // LobbyMatchList with the I/O failure flag
    double loss = 0.0;                       // share of unreliable messages lost
    std::map<SteamId, int> avatarLoadsLeft;  // calls before an avatar handle is ready
    std::uint32_t avatarSide = 4;
    // An account's own avatar picture (side, RGBA rows) in place of the pattern.
    std::map<SteamId, std::pair<std::uint32_t, std::vector<std::uint8_t>>> avatarPictures;

    std::map<SteamId, Lobby> lobbies;
    SteamId addLobby(Lobby l);  // a lobby made by someone outside the test's clients

private:
    friend class Client;
    std::map<SteamId, std::unique_ptr<Client>> accounts_;
    std::uint64_t nextCall_ = 1;
    std::uint32_t nextLobby_ = 1;
    std::uint32_t lossCounter_ = 0;
};

}  // namespace fakesteam
