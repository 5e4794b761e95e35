// The Steam transport, its start, invite codes and the Steam lobby browser
// against the in-process fake service (two accounts, one service shared
// by every case of a test).
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/host_links.h"
#include "src/recomp/game/online/lobby.h"
#include "src/recomp/game/online/steam_browser.h"
#include "src/recomp/game/online/steam_transport.h"
#include "src/recomp/game/online/ui/online_ui.h"
#include "src/recomp/game/online/ui/steam_avatar.h"
#include "tests/recomp/game/online/fake_steam.h"

namespace recomp::online {
namespace {

using fakesteam::Client;
using fakesteam::Service;

// One service with three accounts. Transports and browser calls use whichever account use() last
// chose, so a test switches accounts before it acts as another player. Nothing runs in the
// background for the transports: a test polls status() to move them on.
class SteamPlay : public ::testing::Test {
protected:
    void SetUp() override {
        unsigned n = 0;
        // The counter lives in the lambda and wraps after six draws: draws 0 to 5 give A to F, and
        // draws 6 to 11 give A to F again. Two lobbies opened with this source share one code, so
        // a test that needs to tell them apart installs another source.
        setLobbyCodeSourceForTests([n]() mutable { return n++ % 6; });  // "ABCDEF" each time
        resetSteamBrowserForTests();
        use(host);
    }
    void TearDown() override {
        // The account is withdrawn here because service, which owns it, is destroyed only after
        // TearDown.
        resetSteamForTests(nullptr);
        setLobbyCodeSourceForTests(nullptr);
        resetSteamBrowserForTests();
    }
    // The account the next transports and browser calls are made with.
    void use(Client& c) { resetSteamForTests(&c); }

    TransportOptions hostOptions(bool listed = true) {
        TransportOptions o;
        o.internet = o.steam = o.host = true;
        o.lobbyName = "Ana's game";
        o.isPublic = listed;
        o.build = "1.2.3";
        return o;
    }
    // An empty code with an id joins by that id; a code alone makes the transport search for the
    // lobby.
    TransportOptions joinOptions(const std::string& code, const std::string& id = "") {
        TransportOptions o;
        o.internet = o.steam = true;
        o.code = code;
        o.lobbyId = id;
        o.build = "1.2.3";
        return o;
    }
    // A host whose lobby exists (its code "ABCDEF").
    std::unique_ptr<SteamTransport> openHost(bool listed = true) {
        use(host);
        auto t = std::make_unique<SteamTransport>(hostOptions(listed));
        // Polled once so that a test can read the lobby's code and data right after this returns.
        t->status();
        return t;
    }
    // Leaves `as` as the current account, so a test that goes on to make something for another
    // player calls use() again.
    std::unique_ptr<SteamTransport> join(const TransportOptions& o, Client& as) {
        use(as);
        auto t = std::make_unique<SteamTransport>(o);
        // Joining by code has to search before it can enter, so a single poll is not relied on to
        // reach the outcome.
        for (int i = 0; i < 3; ++i) t->status();
        return t;
    }

    // Declared before the references, which are initialised from it.
    Service service;
    Client& host = service.addAccount(11, "Ana");
    Client& guest = service.addAccount(22, "Ben");
    Client& third = service.addAccount(33, "Cy");
};

TEST_F(SteamPlay, TheHostsLobbyCarriesItsDataAndTheGuestJoinsByCodeAndById) {
    auto h = openHost();
    TransportStatus s = h->status();
    EXPECT_EQ(s.code, "ABCDEF");
    EXPECT_EQ(s.text, "Steam lobby ABCDEF: waiting for a player");
    EXPECT_FALSE(s.ready);
    ASSERT_EQ(service.lobbies.size(), 1u);
    const auto& [lobbyId, lobby] = *service.lobbies.begin();
    EXPECT_EQ(lobby.type, steam::kLobbyTypePublic);
    EXPECT_EQ(lobby.maxMembers, 2);
    const std::map<std::string, std::string> data = {{"tandry", "1"},        {"code", "ABCDEF"}, {"build", "1.2.3"},
                                                     {"name", "Ana's game"}, {"listed", "1"},    {"pw", "0"}};
    EXPECT_EQ(lobby.data, data);

    // The second round joins by id alone. The added "x" shows that the digits at the front are
    // what counts: an id text such as "123x" names lobby 123.
    for (const TransportOptions& o : {joinOptions("ABCDEF"), joinOptions("", std::to_string(lobbyId) + "x")}) {
        SCOPED_TRACE(o.lobbyId);
        auto g = join(o, guest);
        EXPECT_EQ(g->status().text, "Steam: joined the lobby, connecting...");
        // ready is already true while the text still says "connecting": it follows from both
        // players being in the lobby, before this test has sent a message.
        EXPECT_TRUE(g->status().ready);
        EXPECT_EQ(g->peerSteamId(), host.ownId());
        // The other player is known by the small handle 1 and not by the Steam id, which
        // peerSteamId() gives.
        EXPECT_EQ(g->hostPeer(), 1u);
        use(host);
        s = h->status();
        EXPECT_EQ(s.text, "Steam lobby ABCDEF: a player joined");
        EXPECT_TRUE(s.ready);
        EXPECT_EQ(h->peerSteamId(), guest.ownId());
        EXPECT_TRUE(host.accepted.count(guest.ownId()));
        g.reset();  // leaves the lobby and closes the session
        EXPECT_TRUE(guest.closed.count(host.ownId()));
        // The host has to notice the departure and go back to waiting, since the second round
        // needs the freed seat in the same two-seat lobby.
        s = h->status();
        EXPECT_EQ(s.text, "Steam lobby ABCDEF: waiting for a player");
        EXPECT_FALSE(s.ready);
        EXPECT_EQ(h->peerSteamId(), 0u);
    }
    // The round by id ran last, yet the last search on record is the one by code: joining by id
    // makes no search of its own.
    EXPECT_EQ(guest.lastFilters,
              (std::vector<std::pair<std::string, std::string>>{{"tandry", "1"}, {"code", "ABCDEF"}}));
    EXPECT_EQ(guest.lastDistance, steam::kDistanceWorldwide);
}

TEST_F(SteamPlay, MessagesUseChannelZeroWithTheirFlagsAndARefillTakesSixteen) {
    auto h = openHost();
    auto g = join(joinOptions("ABCDEF"), guest);
    h->status();
    // One byte, the longest message that is sent, and one byte more than that.
    const std::vector<u8> one(1, 7), max(1200, 8), tooLong(1201, 9);
    g->send(0, one.data(), one.size(), false);
    g->send(0, max.data(), max.size(), true);
    g->send(0, tooLong.data(), tooLong.size(), true);
    g->send(0, one.data(), 0, true);
    // Only two of the four sends go out: false is sent with flags 33 and true with 41, while the
    // 1201-byte and the empty message are not sent at all.
    EXPECT_EQ(guest.sentFlags, (std::vector<int>{33, 41}));
    EXPECT_EQ(guest.sentChannels, (std::vector<int>{0, 0}));
    u8 buf[1200];
    u64 peer = 0;
    EXPECT_EQ(h->receive(peer, buf, sizeof buf), 1u);
    EXPECT_EQ(peer, 1u);
    // Cleared so that the check below can show that a lost message leaves the handle unwritten.
    peer = 0;
    EXPECT_EQ(h->receive(peer, buf, 100), 0u) << "longer than the buffer: lost";
    EXPECT_EQ(peer, 0u);
    // The long message was taken out of the queue when it failed to fit, so a larger buffer does
    // not get it back.
    EXPECT_EQ(h->receive(peer, buf, sizeof buf), 0u);

    // A stranger's message is dropped; at most 16 per refill; 512 queued at most.
    use(third);
    // Sent first, so it takes one of the 16 places in the first refill although it is never handed
    // out.
    third.sendMessageToUser(host.ownId(), one.data(), 1, 33, 0);
    for (int i = 0; i < 600; ++i) {
        // The byte carries the message's number modulo 256, so message 256 carries 0 again; the
        // check below casts its count in the same way.
        u8 b = static_cast<u8>(i);
        guest.sendMessageToUser(host.ownId(), &b, 1, 41, 0);
    }
    ASSERT_EQ(h->receive(peer, buf, sizeof buf), 1u);
    EXPECT_EQ(buf[0], 0);
    // 601 is the stranger's message plus the guest's 600. The refill removes 16 from the inbox, of
    // which 15 are the guest's.
    EXPECT_EQ(host.inboxSize(), 601u - 16u) << "one refill takes 16 messages";
    int got = 1;
    // The loop runs past the first refill: at 16 a time, 601 messages take at least 38 refills,
    // and order must hold across each of them.
    while (h->receive(peer, buf, sizeof buf) == 1) {
        EXPECT_EQ(buf[0], static_cast<u8>(got)) << "in order, none from the stranger";
        ++got;
    }
    EXPECT_EQ(got, 600);
}

// One row of the failure table. arrange changes the service after the host's lobby is open and
// before the join is tried; it may be null.
struct FailureCase {
    const char* name;
    std::function<void(Service&, Client& host, Client& guest)> arrange;
    bool joinOwnLobby;
    const char* build;
    const char* code;
    const char* text;
    bool left;  // the joiner left the lobby it entered
};

TEST_F(SteamPlay, EveryJoiningFailureHasItsText) {
    const FailureCase cases[] = {
        {"own lobby", nullptr, true, "1.2.3", "ABCDEF", "error: that lobby is yours: join with another Steam account",
         true},
        {"full", [](Service&, Client&, Client&) {}, false, "1.2.3", "ABCDEF", "error: the lobby is full", false},
        {"not found", nullptr, false, "1.2.3", "ZZZZZZ", "error: no lobby with that code", false},
        {"different build", nullptr, false, "9.9.9", "ABCDEF", "error: the host runs a different Tandry version", true},
        {"Steam did not answer", [](Service& s, Client&, Client&) { s.ioFailNextSearch = true; }, false, "1.2.3",
         "ABCDEF", "error: Steam did not answer", false},
        {"not ours", [](Service& s, Client&, Client&) { s.lobbies.begin()->second.data["tandry"] = "0"; }, false,
         "1.2.3", "ABCDEF", "error: no lobby with that code", false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every host here gets the code ABCDEF, so a lobby left from the row before could be found
        // in place of this one.
        service.lobbies.clear();
        auto h = openHost();
        std::unique_ptr<SteamTransport> filler;
        // Host and third account fill the two seats. The filler must stay alive until the guest
        // has been refused, which a transport made inside arrange would not, so this row is picked
        // by its name and renaming it would leave the lobby with a free seat.
        if (std::string(c.name) == "full") filler = join(joinOptions("ABCDEF"), third);
        else if (c.arrange) c.arrange(service, host, guest);
        TransportOptions o = joinOptions(c.code);
        o.build = c.build;
        // Joining as the host's own account makes the joiner and the lobby's owner the same Steam
        // id.
        auto g = join(o, c.joinOwnLobby ? host : guest);
        EXPECT_EQ(g->status().text, c.text);
        EXPECT_TRUE(g->status().failed);
        EXPECT_EQ(g->status().ready, false);
        // These rows are refused only after the joiner has entered, so it must give the seat back;
        // in the others it never got in.
        if (c.left) {
            const steam::SteamId me = c.joinOwnLobby ? host.ownId() : guest.ownId();
            for (const auto& [id, l] : service.lobbies)
                EXPECT_EQ(std::count(l.members.begin(), l.members.end(), me), 0);
        }
    }
    // An id that names nothing, or no id at all.
    for (const char* id : {"abc", "0", "777"}) {
        SCOPED_TRACE(id);
        auto g = join(joinOptions("", id), guest);
        // "abc" and "0" give no usable id and are refused as such; "777" is a proper number, so
        // the join is tried and fails because no such lobby exists.
        EXPECT_EQ(g->status().text,
                  std::string(id) == "777" ? "error: could not join the Steam lobby" : "error: bad lobby id");
    }
    // A lobby without our tag, entered by its id.
    fakesteam::Lobby foreign;
    foreign.type = steam::kLobbyTypePublic;
    foreign.maxMembers = 4;
    foreign.owner = third.ownId();
    foreign.members = {third.ownId()};
    // Joining by id skips the search and its "tandry" filter, so the tag has to be checked on the
    // lobby itself. That is why the text differs from the "not ours" row, where the search simply
    // finds nothing.
    const steam::SteamId fid = service.addLobby(foreign);
    auto g = join(joinOptions("", std::to_string(fid)), guest);
    EXPECT_EQ(g->status().text, "error: that is not an Tandry lobby");
    // Only the owner remains: the guest does not stay in a lobby that it turned down.
    EXPECT_EQ(service.lobbies[fid].members.size(), 1u);
    // The host's own failure.
    service.failNextCreate = true;
    auto h = openHost();
    EXPECT_EQ(h->status().text, "error: Steam could not create the lobby");
}

TEST_F(SteamPlay, AnUnlistedLobbyIsNotBrowsedYetJoinsByCode) {
    auto listed = openHost(true);
    // 31 picks the last character of the alphabet each time, so this lobby's code is "999999" and
    // cannot be mistaken for the first one's ABCDEF.
    setLobbyCodeSourceForTests([] { return 31u; });
    use(third);
    auto hidden = std::make_unique<SteamTransport>([&] {
        TransportOptions o = hostOptions(false);
        o.lobbyName = "hidden";
        o.hasPassword = true;
        return o;
    }());
    hidden->status();
    const std::string hiddenCode = hidden->status().code;
    // Someone else's lobby claims four seats: it still shows as 2.
    service.lobbies.begin()->second.maxMembers = 4;

    use(guest);
    refreshSteamLobbies();
    LobbyList l = steamLobbyList();
    EXPECT_TRUE(l.done);
    EXPECT_FALSE(l.busy);
    // Two lobbies exist, but the unlisted one fails the "listed" filter.
    ASSERT_EQ(l.lobbies.size(), 1u);
    EXPECT_EQ(l.lobbies[0].name, "Ana's game");
    EXPECT_EQ(l.lobbies[0].max, 2);
    EXPECT_EQ(l.lobbies[0].players, 1);
    EXPECT_FALSE(l.lobbies[0].password);
    EXPECT_EQ(guest.lastFilters, (std::vector<std::pair<std::string, std::string>>{{"tandry", "1"}, {"listed", "1"}}));
    EXPECT_EQ(guest.lastResultCount, 50);
    EXPECT_EQ(guest.lastDistance, steam::kDistanceWorldwide);

    // No password is given although the hidden lobby is marked as having one: the transport
    // becomes ready all the same, so the mark does not stop a join at this level.
    auto g = join(joinOptions(hiddenCode), guest);
    EXPECT_TRUE(g->status().ready) << g->status().text;
    EXPECT_EQ(g->peerSteamId(), third.ownId());
    EXPECT_EQ(steamPersonaName(g->peerSteamId()), "Cy");
    // Id 0 stands for the current account, which is the guest since the last join.
    EXPECT_EQ(steamPersonaName(0), "Ben");
    EXPECT_EQ(steamPersonaName(guest.ownId()), "Ben");
}

TEST_F(SteamPlay, OnlyTheNewestOfTwoSearchesIsUsedAndFiftyAtMost) {
    for (int i = 0; i < 60; ++i) {
        fakesteam::Lobby l;
        l.type = steam::kLobbyTypePublic;
        l.maxMembers = 2;
        l.owner = third.ownId();
        l.members = {third.ownId()};
        l.data = {{"tandry", "1"}, {"listed", "1"}, {"name", "n" + std::to_string(i)}, {"pw", "1"}};
        service.addLobby(l);
    }
    use(guest);
    refreshSteamLobbies();
    // Removing the first lobby between the searches tells their results apart: the older one would
    // begin with "n0". It leaves 59 lobbies, still more than the 50 that the list may hold.
    service.lobbies.erase(service.lobbies.begin());
    refreshSteamLobbies();
    const LobbyList l = steamLobbyList();
    ASSERT_EQ(l.lobbies.size(), 50u);
    EXPECT_EQ(l.lobbies[0].name, "n1") << "the second search, made after the first lobby went";
    EXPECT_TRUE(l.lobbies[0].password);
    service.ioFailNextSearch = true;
    refreshSteamLobbies();
    EXPECT_EQ(steamLobbyList().error, "Steam did not answer");
}

TEST_F(SteamPlay, AFailedStartIsFinalAndItsTextReachesTransportsAndTheBrowser) {
    guest.initError = "no client";
    // Called once, outside the loop, so that both rounds share one start and the count at the end
    // shows that the second did not try again.
    use(guest);
    const std::string text = "error: could not start Steam (no client). Is Steam running and logged in?";
    for (int i = 0; i < 2; ++i) {
        SteamTransport t(joinOptions("ABCDEF"));
        EXPECT_EQ(t.status().text, text);
        EXPECT_TRUE(t.status().failed);
        refreshSteamLobbies();
        const LobbyList l = steamLobbyList();
        EXPECT_TRUE(l.done);
        // Skips the seven characters of "error: ", which the transport puts before the text and
        // the browser leaves out.
        EXPECT_EQ(l.error, text.substr(7));
        EXPECT_TRUE(l.lobbies.empty());
        EXPECT_EQ(steamPersonaName(0), "");
    }
    EXPECT_EQ(guest.initCalls, 1);
}

TEST_F(SteamPlay, AnAvatarStillLoadingGivesNoneAndIsAskedAgainThenMadeOnce) {
    std::vector<std::vector<std::uint8_t>> made;
    // Only the addresses matter: each element stands for one texture, given out in the order in
    // which they are made.
    static int textures[4];
    setAvatarTextureMakerForTests([&](std::uint32_t w, std::uint32_t h, const std::uint8_t* p) -> void* {
        // Four bytes per pixel; widening w first keeps the product from being computed in 32 bits.
        made.emplace_back(p, p + std::size_t{w} * h * 4);
        return &textures[made.size() - 1];
    });
    resetSteamAvatarsForTests();
    // The first request is answered as still loading and the next one gets the image, so the empty
    // answer must not be cached.
    service.avatarLoadsLeft[host.ownId()] = 1;
    use(guest);
    EXPECT_EQ(steamAvatar(host.ownId()), nullptr) << "still loading";
    void* t = steamAvatar(host.ownId());
    EXPECT_EQ(t, &textures[0]);
    EXPECT_EQ(steamAvatar(host.ownId()), t) << "from the cache";
    EXPECT_EQ(steamAvatar(0), steamAvatar(guest.ownId())) << "0 is this account";
    // One texture for the host and one for the guest: asking by 0 and by the guest's own id share
    // a cache entry.
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(made[0].size(), 4u * 4 * 4);
    EXPECT_EQ(made[0][0], static_cast<std::uint8_t>(host.ownId() & 0xFF)) << "the image's own pixels";
    EXPECT_EQ(steamAvatar(fakesteam::accountId(99)), nullptr) << "no such account: none";
    // The maker refers to the local `made`, so it must be removed before this test returns.
    setAvatarTextureMakerForTests(nullptr);
    resetSteamAvatarsForTests();
}

// The textures one frame of the lobby page drew with (ImGui without a
// device, as the start screen's window holds the page).
std::set<void*> lobbyPageTextures() {
    ImGuiIO& io = ImGui::GetIO();
    // No platform backend runs here, so the frame time is set by hand.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##setup", nullptr, ImGuiWindowFlags_NoDecoration);
    drawMultiplayerMenu(1.0f);
    ImGui::End();
    // The draw data can be read only after Render() and until the next NewFrame().
    ImGui::Render();
    // The set can hold other textures too, such as the font's, so callers look for particular
    // addresses and do not compare its size.
    std::set<void*> out;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int i = 0; i < d->CmdListsCount; ++i)
        for (const ImDrawCmd& cmd : d->CmdLists[i]->CmdBuffer) out.insert(cmd.TextureId);
    return out;
}

// The host's lobby window over Steam: its own avatar at once; the joining
// player's card first as a filled square while that avatar loads, then the
// avatar, made once.
TEST_F(SteamPlay, TheLobbyWindowShowsBothPlayersAvatars) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    // Keeps ImGui from writing its settings file into the working directory.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int fw = 0, fh = 0;
    // Called to build the font atlas, which NewFrame() needs and a renderer would normally have
    // built; the pixels are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &fw, &fh);
    static int textures[4];
    std::vector<std::uint8_t> firstPixel;
    setAvatarTextureMakerForTests([&](std::uint32_t, std::uint32_t, const std::uint8_t* p) -> void* {
        // Keeps one entry per texture made, so the size counts them; the value, the low byte of
        // the account's id, tells whose picture it is.
        firstPixel.push_back(p[0]);
        return &textures[firstPixel.size() - 1];
    });
    resetSteamAvatarsForTests();
    HostLinks links;
    links.steamAvatar = steamAvatar;  // as the program installs it
    setHostLinks(links);
    // Two requests for the guest's avatar are answered as still loading, which gives the page time
    // to draw the card without it.
    service.avatarLoadsLeft[guest.ownId()] = 2;

    Config c;
    c.mode = 1;
    c.net = c.steam = true;
    openLobby(c);
    setMultiplayerPage(6);
    std::set<void*> drawn = lobbyPageTextures();
    EXPECT_TRUE(drawn.count(&textures[0])) << "the host's own avatar";
    ASSERT_EQ(firstPixel.size(), 1u);
    EXPECT_EQ(firstPixel[0], static_cast<std::uint8_t>(host.ownId() & 0xFF));
    const std::string code = pollLobby().code;
    ASSERT_EQ(code, "ABCDEF");

    use(guest);
    // The guest gets a Lobby of its own, as openLobby() and pollLobby() already serve the host in
    // this process.
    Lobby joiner;
    s64 now = 1'000'000'000;
    // Reads `now` by reference, so adding to it in the loop moves the joiner's time on without any
    // real waiting.
    joiner.clock = [&now] { return now; };
    Config j = c;
    j.mode = 2;
    j.code = code;
    joiner.open(j);
    use(host);  // the host's window asks for avatars as the host's account
    bool squareWhileLoading = false;
    // Ends when the second avatar has been drawn; the limit of 100 makes a missing avatar fail the
    // checks below and not hang the test.
    for (int i = 0; i < 100 && !drawn.count(&textures[1]); ++i) {
        now += 100'000'000;
        joiner.poll();
        const LobbyView v = pollLobby();
        drawn = lobbyPageTextures();
        // The player is known before the picture is, and the name must already be right in that
        // state.
        if (v.partnerPresent && !v.partnerAvatar) {
            squareWhileLoading = true;
            EXPECT_EQ(v.partnerName, "Ben");
            EXPECT_EQ(drawn.count(&textures[1]), 0u);
        }
    }
    EXPECT_TRUE(squareWhileLoading) << "the avatar was still loading at first";
    EXPECT_TRUE(drawn.count(&textures[0]) && drawn.count(&textures[1])) << "both avatars drawn";
    ASSERT_EQ(firstPixel.size(), 2u) << "each avatar made once";
    EXPECT_EQ(firstPixel[1], static_cast<std::uint8_t>(guest.ownId() & 0xFF));

    closeLobby();
    setHostLinks({});
    // The maker refers to firstPixel, a local of this test, and later tests must not get its
    // cached textures.
    setAvatarTextureMakerForTests(nullptr);
    resetSteamAvatarsForTests();
    ImGui::DestroyContext();
}

TEST_F(SteamPlay, StartingFromTwoThreadsAtOnceStartsOnce) {
    use(guest);
    std::atomic<int> ok{0};
    std::thread a([&] {
        std::string e;
        // Adds 1 for each caller that is told Steam is running, so a total of 2 means that the
        // thread which did not do the start succeeded as well.
        ok += ensureSteam(e);
    });
    std::thread b([&] {
        std::string e;
        ok += ensureSteam(e);
    });
    a.join();
    b.join();
    EXPECT_EQ(ok.load(), 2);
    EXPECT_EQ(guest.initCalls, 1);
}

TEST(SteamBuild, WithoutTheSdkAConfigAskingForSteamFailsClearlyAndWritesNothing) {
    // Without a fake account the calls meet what this program was really built with, which this
    // test expects to be no SDK.
    resetSteamForTests(nullptr);
    EXPECT_FALSE(steamBuilt());
    Config c;
    c.mode = 1;
    c.net = true;
    c.steam = true;
    auto t = makeTransport(c);
    EXPECT_TRUE(t->status().failed);
    EXPECT_EQ(t->status().text, "error: this build has no Steam (it was built without the Steamworks SDK)");
    EXPECT_FALSE(std::ifstream("steam_appid.txt").good());
    refreshSteamLobbies();
    // The same reason as the transport's, without its "error: " prefix.
    EXPECT_EQ(steamLobbyList().error, "this build has no Steam (it was built without the Steamworks SDK)");
    resetSteamBrowserForTests();
}

TEST(SteamCodes, SixCharactersOfTheAlphabetFromTheSource) {
    struct Case {
        std::vector<unsigned> values;
        const char* code;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5}, "ABCDEF"},
        {{31, 30, 8, 13, 23, 24}, "98JPZ2"},
        {{32, 33, 0xFFFFFFFF, 63, 64 + 7, 1u << 31}, "AB99HA"},
    };
    for (const Case& c : cases) {
        // The source has exactly six values, so a seventh draw would read past the end of the
        // vector.
        std::size_t i = 0;
        EXPECT_EQ(makeLobbyCode([&] { return c.values[i++]; }), c.code);
    }
    const std::string alphabet = kLobbyCodeAlphabet;
    // 24 letters and 8 digits. As a power of two, 32 divides the range of a 32-bit source evenly,
    // so wrapping favours no character.
    EXPECT_EQ(alphabet.size(), 32u);
    for (char bad : {'I', 'O', '0', '1'}) EXPECT_EQ(alphabet.find(bad), std::string::npos);
    const std::string random = makeLobbyCode();
    EXPECT_EQ(random.size(), 6u);
    for (char ch : random) EXPECT_NE(alphabet.find(ch), std::string::npos);
}

}  // namespace
}  // namespace recomp::online
