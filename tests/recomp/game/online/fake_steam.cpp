#include "tests/recomp/game/online/fake_steam.h"

#include <algorithm>

namespace fakesteam {
namespace steam = recomp::online::steam;

Client::Client(Service& service, SteamId id, std::string name) : service_(service), id_(id), name_(std::move(name)) {}

bool Client::init(std::string& error) {
    ++initCalls;
    error = initError;
    return initError.empty();
}

steam::ApiCall Client::finish(steam::CallResult r, bool ioFailure) {
    const steam::ApiCall call = service_.nextCall_++;
    pending_.push_back({call, r, ioFailure});
    return call;
}

void Client::runCallbacks() {
    std::vector<Pending> due;
    due.swap(pending_);
    for (const Pending& p : due) {
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
            if (it->second.first != p.call) continue;
            steam::ResultHandler h = std::move(it->second.second);
            handlers_.erase(it);
            h(p.result, p.ioFailure);
            break;
        }
    }
}

std::uint64_t Client::registerCallResult(steam::ApiCall call, steam::ResultHandler handler) {
    if (call == 0) return 0;
    const std::uint64_t token = nextToken_++;
    handlers_[token] = {call, std::move(handler)};
    return token;
}

void Client::unregisterCallResult(std::uint64_t token) { handlers_.erase(token); }

std::string Client::friendPersonaName(SteamId id) {
    auto it = service_.accounts_.find(id);
    return it == service_.accounts_.end() ? "[unknown]" : it->second->name_;
}

int Client::largeFriendAvatar(SteamId id) {
    if (!service_.accounts_.count(id)) return 0;
    int& left = service_.avatarLoadsLeft[id];
    if (left > 0) {
        --left;
        return -1;  // still loading
    }
    return static_cast<int>(id & 0xFFFF);
}

namespace {
// The picture given for the account whose avatar handle `image` is.
const std::pair<std::uint32_t, std::vector<std::uint8_t>>* pictureOf(const Service& s, int image) {
    for (const auto& [id, picture] : s.avatarPictures)
        if (static_cast<int>(id & 0xFFFF) == image) return &picture;
    return nullptr;
}
}  // namespace

bool Client::imageSize(int image, std::uint32_t& width, std::uint32_t& height) {
    if (image < 1) return false;
    const auto* picture = pictureOf(service_, image);
    width = height = picture ? picture->first : service_.avatarSide;
    return true;
}

bool Client::imageRgba(int image, std::uint8_t* rgba, std::size_t size) {
    if (image < 1) return false;
    if (const auto* picture = pictureOf(service_, image)) {
        if (size != picture->second.size()) return false;
        std::copy(picture->second.begin(), picture->second.end(), rgba);
        return true;
    }
    if (size != std::size_t{service_.avatarSide} * service_.avatarSide * 4) return false;
    for (std::size_t i = 0; i < size; ++i) rgba[i] = static_cast<std::uint8_t>(image + i);
    return true;
}

steam::ApiCall Client::createLobby(int type, int maxMembers) {
    steam::CallResult r;
    if (service_.failNextCreate) {
        service_.failNextCreate = false;
        r.created.result = 2;
        return finish(r);
    }
    Lobby l;
    l.type = type;
    l.maxMembers = maxMembers;
    l.owner = id_;
    l.members = {id_};
    r.created.result = steam::kResultOk;
    r.created.lobby = service_.addLobby(std::move(l));
    return finish(r);
}

SteamId Service::addLobby(Lobby l) {
    const SteamId id = (SteamId{1} << 56) | (SteamId{8} << 52) | (SteamId{0x40000} << 32) | nextLobby_++;
    lobbies[id] = std::move(l);
    return id;
}

steam::ApiCall Client::joinLobby(SteamId lobby) {
    steam::CallResult r;
    r.enter.lobby = lobby;
    auto it = service_.lobbies.find(lobby);
    if (it == service_.lobbies.end()) {
        r.enter.response = 2;  // does not exist
    } else if (static_cast<int>(it->second.members.size()) >= it->second.maxMembers) {
        r.enter.response = steam::kEnterFull;
    } else {
        auto& m = it->second.members;
        if (std::find(m.begin(), m.end(), id_) == m.end()) m.push_back(id_);
        r.enter.response = steam::kEnterSuccess;
    }
    return finish(r);
}

void Client::leaveLobby(SteamId lobby) {
    auto it = service_.lobbies.find(lobby);
    if (it == service_.lobbies.end()) return;
    auto& m = it->second.members;
    m.erase(std::remove(m.begin(), m.end(), id_), m.end());
    if (m.empty()) service_.lobbies.erase(it);
    else if (it->second.owner == id_) it->second.owner = m.front();
}

void Client::addStringFilter(const std::string& key, const std::string& value) { filters_.push_back({key, value}); }
void Client::addDistanceFilter(int distance) { lastDistance = distance; }
void Client::addResultCountFilter(int count) { resultCount_ = lastResultCount = count; }

steam::ApiCall Client::requestLobbyList() {
    lastFilters = filters_;
    matches_.clear();
    // Public and invisible lobbies are searchable; private and friends-only ones are not.
    for (const auto& [id, l] : service_.lobbies) {
        if (l.type != steam::kLobbyTypePublic && l.type != steam::kLobbyTypeInvisible) continue;
        bool ok = true;
        for (const auto& [k, v] : filters_) {
            auto d = l.data.find(k);
            ok = ok && d != l.data.end() && d->second == v;
        }
        if (ok && static_cast<int>(matches_.size()) < resultCount_) matches_.push_back(id);
    }
    filters_.clear();
    resultCount_ = 50;
    steam::CallResult r;
    r.matchList.count = static_cast<std::uint32_t>(matches_.size());
    if (service_.ioFailNextSearch) {
        service_.ioFailNextSearch = false;
        return finish(r, true);
    }
    return finish(r);
}

SteamId Client::lobbyByIndex(int index) {
    return index >= 0 && index < static_cast<int>(matches_.size()) ? matches_[index] : 0;
}

bool Client::setLobbyData(SteamId lobby, const std::string& key, const std::string& value) {
    auto it = service_.lobbies.find(lobby);
    if (it == service_.lobbies.end() || it->second.owner != id_) return false;
    it->second.data[key] = value;
    return true;
}

std::string Client::lobbyData(SteamId lobby, const std::string& key) {
    auto it = service_.lobbies.find(lobby);
    if (it == service_.lobbies.end()) return {};
    auto d = it->second.data.find(key);
    return d == it->second.data.end() ? std::string() : d->second;
}

SteamId Client::lobbyOwner(SteamId lobby) {
    auto it = service_.lobbies.find(lobby);
    return it == service_.lobbies.end() ? 0 : it->second.owner;
}

int Client::numLobbyMembers(SteamId lobby) {
    auto it = service_.lobbies.find(lobby);
    return it == service_.lobbies.end() ? 0 : static_cast<int>(it->second.members.size());
}

SteamId Client::lobbyMemberByIndex(SteamId lobby, int index) {
    auto it = service_.lobbies.find(lobby);
    if (it == service_.lobbies.end() || index < 0 || index >= static_cast<int>(it->second.members.size())) return 0;
    return it->second.members[index];
}

void Client::sendMessageToUser(SteamId to, const std::uint8_t* data, std::size_t length, int flags, int channel) {
    sentFlags.push_back(flags);
    sentChannels.push_back(channel);
    auto it = service_.accounts_.find(to);
    if (it == service_.accounts_.end()) return;
    const bool reliable = (flags & 8) != 0;
    if (!reliable && service_.loss > 0.0) {
        // Deterministic loss: every message whose running share falls under the knob.
        const std::uint32_t n = service_.lossCounter_++;
        if ((n % 100) < static_cast<std::uint32_t>(service_.loss * 100)) return;
    }
    it->second->inbox_.push_back({id_, std::vector<std::uint8_t>(data, data + length)});
}

int Client::receiveMessagesOnChannel(int channel, std::vector<steam::Message>& out, int max) {
    if (channel != 0) return 0;
    const int n = std::min<int>(max, static_cast<int>(inbox_.size()));
    for (int i = 0; i < n; ++i) out.push_back(std::move(inbox_[i]));
    inbox_.erase(inbox_.begin(), inbox_.begin() + n);
    return n;
}

void Client::acceptSessionWithUser(SteamId id) { accepted.insert(id); }
void Client::closeSessionWithUser(SteamId id) { closed.insert(id); }

Client& Service::addAccount(std::uint32_t number, const std::string& name) {
    const SteamId id = accountId(number);
    auto c = std::make_unique<Client>(*this, id, name);
    Client& ref = *c;
    accounts_[id] = std::move(c);
    return ref;
}

}  // namespace fakesteam
