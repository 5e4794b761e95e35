// The WebRTC transport's link states and texts on the in-process link: the
// test plays the matchmaking server message by message, so every progress
// and failure text, the checks on tokens, labels and the receive queue, and
// the time limit (on an injected clock) are reached deterministically.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include <nlohmann/json.hpp>

#include "src/recomp/game/online/rtc_transport.h"
#include "src/recomp/game/online/signalling.h"
#include "tests/recomp/game/online/memory_link.h"

namespace {

using namespace recomp::online;
using memlink::MemoryBackend;
using memlink::MemorySocket;
using nlohmann::json;
using recomp::u32;
using recomp::u64;
using recomp::u8;

// Labels and pairing use this token, and its length matters: 32 characters is what the transport
// accepts, while 31 or 33 leave a joiner unpaired.
const std::string kToken(32, 'k');
// The injected clock counts in nanoseconds, so one second is 1,000,000,000 and sums with
// kNegotiationLimit stay in one unit.
constexpr std::int64_t kSecond = 1'000'000'000;

// The fixture holds one in-memory back end, a clock that moves only when a test adds to it, and a
// mark per side of what has been forwarded. Sockets and peers are addressed by the order they were
// made, so the order in which a test creates its transports decides which index is whose.
class RtcStates : public ::testing::Test {
protected:
    // The code is dropped for a host, which gets its own from the server's "hosted" message. The
    // clock reads the fixture's `now` through `this`, so a transport must not read the time after
    // the fixture is gone.
    std::unique_ptr<Transport> make(bool host, const std::string& code = "ABCDEF", const std::string& ice = "-",
                                    const std::string& server = "ws://matchmaker.test") {
        TransportOptions o;
        o.internet = true;
        o.host = host;
        o.server = server;
        o.ice = ice;
        o.code = host ? "" : code;
        o.lobbyName = "Lobby";
        o.build = "1.2.3";
        RtcEnvironment env;
        env.backend = backend;
        env.clock = [this] { return now.load(); };
        return makeRtcTransport(o, env);
    }
    // Index 0 belongs to the first transport made on the current back end. at() throws when no
    // such socket exists, so a transport that opened none fails the test instead of reading past
    // the end.
    std::shared_ptr<MemorySocket> socket(std::size_t i) { return backend->sockets().at(i); }
    static json lastSent(const std::shared_ptr<MemorySocket>& s) {
        const auto r = s->received();
        return r.empty() ? json() : json::parse(r.back());
    }
    // Sending only queues the message; the pump delivers it. Doing both here lets a test check the
    // status on the very next line.
    void say(const std::shared_ptr<MemorySocket>& s, const json& msg) {
        s->serverSend(msg.dump());
        backend->pump();
    }

    // The server's part for one host (socket 0) and one joiner (socket 1):
    // registration, pairing and the relay of every signal, until quiet.
    void pair(Transport& host, Transport& join, const std::string& token = kToken) {
        // This first pump takes both sides from "contacting" to having sent their "host" and
        // "join" messages, which the answers below reply to.
        backend->pump();
        say(socket(0), {{"t", "hosted"}, {"code", "ABCDEF"}});
        // The joiner hears of the pairing before the host, so its peer is made first:
        // peers().at(0) is the joiner's and peers().at(1) the host's. Tests that look at peers by
        // index depend on this order.
        say(socket(1), {{"t", "joined"}, {"token", token}});
        say(socket(0), {{"t", "peer-joined"}, {"token", token}});
        relay();
    }
    // Each round forwards what either side has newly sent to the other, then pumps so that the
    // receivers can answer; the answers are picked up in the next round.
    void relay() {
        // The bound makes a test end with failed checks rather than loop for ever if the two sides
        // never stop talking.
        for (int round = 0; round < 20; ++round) {
            bool moved = false;
            for (int from = 0; from < 2; ++from) {
                const auto sent = socket(from)->received();
                // received() gives the whole history of a socket, so reading resumes at the mark.
                // Without it every round would deliver the old signals again.
                for (std::size_t i = relayed_[from]; i < sent.size(); ++i) {
                    const json m = json::parse(sent[i]);
                    // The "host" and "join" registrations are in the history too. They are passed
                    // over, not forwarded, though they still count as movement and cost at most
                    // one extra round.
                    if (m["t"] == "signal")
                        socket(1 - from)->serverSend(json{{"t", "signal"}, {"data", m["data"]}}.dump());
                    moved = true;
                }
                // The mark is the size of the copy just walked, not of a fresh one, so a message
                // sent in the meantime is left for the next round and not skipped.
                relayed_[from] = sent.size();
            }
            // Quiet means that the pump had nothing to deliver and no side had sent anything new.
            // The pump stands first because && would otherwise skip it after a round with no
            // movement, leaving queued work undelivered.
            if (backend->pump() == 0 && !moved) return;
        }
    }

    // A new back end for the next transports. Back ends are kept to the end
    // of the process: closer threads may still reach one after its test.
    void fresh() {
        static auto* kept = new std::vector<std::unique_ptr<MemoryBackend>>;
        kept->push_back(std::make_unique<MemoryBackend>());
        backend = kept->back().get();
        // The new back end starts with empty histories. Marks left from the old one would make
        // relay() skip the first messages of the next pair.
        relayed_[0] = relayed_[1] = 0;
    }
    void SetUp() override { fresh(); }

    // Not owned here: fresh() keeps the object and only moves this pointer, so anything still
    // using an earlier back end keeps a valid one.
    MemoryBackend* backend = nullptr;
    std::atomic<std::int64_t> now{100 * kSecond};
    std::size_t relayed_[2] = {0, 0};
};

// The whole path of a session, checked step by step: registration, pairing, negotiation, open
// channels, then messages. Each status text is read between two pumps because the next delivery
// replaces it.
TEST_F(RtcStates, AHostAndAJoinerPairAndCarryMessagesBothWays) {
    auto host = make(true);
    auto join = make(false);
    EXPECT_EQ(host->status().text, "contacting the matchmaking server...");
    backend->pump();
    EXPECT_EQ(host->status().text, "registering the lobby...");
    EXPECT_EQ(join->status().text, "joining the lobby...");
    // What each sent, in the compact form with sorted members.
    EXPECT_EQ(
        socket(0)->received().at(0),
        R"({"build":"1.2.3","game":"GQVE01","name":"Lobby","password":false,"proto":1,"public":false,"t":"host"})");
    EXPECT_EQ(socket(1)->received().at(0), R"({"build":"1.2.3","code":"ABCDEF","game":"GQVE01","proto":1,"t":"join"})");
    say(socket(0), {{"t", "hosted"}, {"code", "ABCDEF"}});
    EXPECT_EQ(host->status().text, "lobby ABCDEF: waiting for a player");
    EXPECT_EQ(host->status().code, "ABCDEF");
    testing::internal::CaptureStdout();
    say(socket(1), {{"t", "joined"}, {"token", kToken}});
    say(socket(0), {{"t", "peer-joined"}, {"token", kToken}});
    EXPECT_EQ(join->status().text, "negotiating a peer-to-peer connection...");
    EXPECT_EQ(host->status().text, "negotiating a peer-to-peer connection...");
    relay();
    const std::string log = testing::internal::GetCapturedStdout();
    for (Transport* t : {host.get(), join.get()}) {
        const TransportStatus st = t->status();
        EXPECT_TRUE(st.ready);
        EXPECT_FALSE(st.failed);
        EXPECT_EQ(st.text, "connected (encrypted peer-to-peer link)");
        // 7 is the id of neither side, so the description does not depend on the id asked for.
        EXPECT_EQ(t->peerDescription(7), "internet peer (DTLS)");
    }
    EXPECT_NE(log.find("[online] peer link open"), std::string::npos);
    EXPECT_EQ(host->hostPeer(), 0u);
    // Seen from the joiner the host is peer 1, and the host in turn receives from peer 1 below:
    // each side knows the single other end by that number.
    EXPECT_EQ(join->hostPeer(), 1u);
    // The joining side made both channels, with their settings.
    const auto offerer = backend->peers().at(0);
    ASSERT_EQ(offerer->channels.size(), 2u);
    EXPECT_EQ(offerer->channels[0]->label(), "tandry-ctl-" + kToken);
    EXPECT_TRUE(offerer->channels[0]->options.ordered);
    EXPECT_EQ(offerer->channels[0]->options.maxRetransmits, -1);
    EXPECT_EQ(offerer->channels[1]->label(), "tandry-st-" + kToken);
    EXPECT_FALSE(offerer->channels[1]->options.ordered);
    // With no retransmits and no ordering, a lost message on this channel is not sent again and
    // does not hold up later ones, unlike on the ordered control channel.
    EXPECT_EQ(offerer->channels[1]->options.maxRetransmits, 0);
    EXPECT_TRUE(offerer->config.iceServers.empty()) << "\"-\" gives no ICE servers";

    // Lengths 1 and 1200 go; 0 and 1201 do not.
    const std::vector<u8> bytes(1201, 0x5A);
    // The last argument is true for 0 and 1200 and false for 1 and 1201, so both of its values are
    // tried with a length that passes and one that does not. Peer 9 does not exist, yet the
    // messages reach the host: the id does not choose the destination.
    for (std::size_t n : {0, 1, 1200, 1201}) join->send(9, bytes.data(), n, n % 2 == 0);
    host->send(0, bytes.data(), 3, true);
    backend->pump();
    u8 buf[1300];
    u64 from = 0;
    EXPECT_EQ(host->receive(from, buf, sizeof buf), 1u);
    EXPECT_EQ(from, 1u);
    EXPECT_EQ(host->receive(from, buf, sizeof buf), 1200u);
    // The 0 here means an empty queue: neither the empty message nor the one of 1201 bytes
    // arrived.
    EXPECT_EQ(host->receive(from, buf, sizeof buf), 0u);
    EXPECT_EQ(join->receive(from, buf, sizeof buf), 3u);
}

TEST_F(RtcStates, JoiningByLobbyIdSendsTheIdInPlaceOfACode) {
    // The options are filled in by hand because make() has no parameter for a lobby id. No code is
    // set, so the "join" message carries "id" and leaves "code" out.
    TransportOptions o;
    o.server = "wss://matchmaker.test";
    o.lobbyId = "lobby-7";
    o.build = "b";
    RtcEnvironment env;
    env.backend = backend;
    auto join = makeRtcTransport(o, env);
    backend->pump();
    EXPECT_EQ(socket(0)->received().at(0), R"({"build":"b","game":"GQVE01","id":"lobby-7","proto":1,"t":"join"})");
    // A secure address names the trusted roots.
    EXPECT_EQ(backend->socketOptions().at(0).caFile, rootCertificatesPath());
    EXPECT_FALSE(rootCertificatesPath().empty());
}

// Every failure text, the side it shows on and whether it is logged.
TEST_F(RtcStates, EveryFailureTextInATable) {
    struct Case {
        const char* what;
        bool host;
        json message;  // sent after registration; null: see `event`
        // Read only when `message` is null: "error" makes the socket report an error, and any
        // other value closes it.
        const char* event;
        std::string text;
        // False for the two endings that are shown to the user without a log line: the host
        // leaving, and the server's socket closing.
        bool logged;
    };
    const Case cases[] = {
        {"lobby-full", false, {{"t", "error"}, {"error", "lobby-full"}}, "", "error: the lobby is full", true},
        {"server-full",
         true,
         {{"t", "error"}, {"error", "server-full"}},
         "",
         "error: the matchmaking server is full, try again later",
         true},
        {"build-mismatch",
         false,
         {{"t", "error"}, {"error", "build-mismatch"}, {"expected", "2.0"}},
         "",
         "error: the host runs a different Tandry version (2.0)",
         true},
        {"build-mismatch, no expected",
         false,
         {{"t", "error"}, {"error", "build-mismatch"}},
         "",
         "error: the host runs a different Tandry version (?)",
         true},
        {"lobby-not-found",
         false,
         {{"t", "error"}, {"error", "lobby-not-found"}},
         "",
         "error: no lobby with that code (or it is private)",
         true},
        {"unsupported-game",
         true,
         {{"t", "error"}, {"error", "unsupported-game"}},
         "",
         "error: the server does not support this game version",
         true},
        {"protocol-mismatch",
         true,
         {{"t", "error"}, {"error", "protocol-mismatch"}},
         "",
         "error: this Tandry version cannot talk to that matchmaking server",
         true},
        {"unknown code",
         false,
         {{"t", "error"}, {"error", "flooded"}},
         "",
         "error: matchmaking server said flooded",
         true},
        {"no code", false, {{"t", "error"}}, "", "error: matchmaking server said ?", true},
        {"closed on the joining side",
         false,
         {{"t", "closed"}, {"reason", "host-left"}},
         "",
         "error: the host closed the lobby",
         false},
        {"expired on the hosting side",
         true,
         {{"t", "closed"}, {"reason", "expired"}},
         "",
         "error: the lobby expired",
         true},
        {"socket error", true, nullptr, "error", "error: cannot reach the matchmaking server (refused)", true},
        {"socket closed", false, nullptr, "close", "error: lost the matchmaking server", false},
    };
    for (const Case& c : cases) {
        // With a back end per case, socket(0) is always the socket of the transport under test.
        fresh();
        auto t = make(c.host);
        backend->pump();
        testing::internal::CaptureStdout();
        if (!c.message.is_null()) say(socket(0), c.message);
        else if (std::string(c.event) == "error") socket(0)->serverError("refused");
        else socket(0)->serverClose();
        backend->pump();
        const std::string log = testing::internal::GetCapturedStdout();
        const TransportStatus st = t->status();
        EXPECT_TRUE(st.failed) << c.what;
        EXPECT_FALSE(st.ready) << c.what;
        EXPECT_EQ(st.text, c.text) << c.what;
        // Comparing two booleans checks both directions: a line that should be there is missed,
        // and a line that should not be there is caught.
        EXPECT_EQ(log.find("[online] " + c.text) != std::string::npos, c.logged) << c.what << ": " << log;
        // Failed is final: a later failure changes nothing.
        say(socket(0), {{"t", "error"}, {"error", "lobby-full"}});
        EXPECT_EQ(t->status().text, c.text) << c.what;
        t.reset();
        backend->pump();
    }
}

TEST_F(RtcStates, MessagesThatDoNotFitAreIgnored) {
    auto host = make(true);
    backend->pump();
    const std::string before = host->status().text;
    // These are valid JSON but have a wrong shape or an unknown value: no object, a type that is
    // missing or not a string, a missing or numeric code, an unknown reason. An "error" with the
    // number 3 is ignored, whereas one with no "error" member at all fails with "?" in the table
    // above.
    for (const char* text : {"[1,2]", "{\"t\":5}", "{\"code\":\"X\"}", "{\"t\":\"hosted\"}",
                             "{\"t\":\"hosted\",\"code\":7}", "{\"t\":\"unheard-of\"}", "{\"t\":\"closed\"}",
                             "{\"t\":\"closed\",\"reason\":\"shutdown\"}", "{\"t\":\"error\",\"error\":3}"}) {
        socket(0)->serverSend(text);
        backend->pump();
        EXPECT_EQ(host->status().text, before) << text;
        EXPECT_FALSE(host->status().failed) << text;
    }
    // A binary message, an oversized one and text that is not JSON are
    // dropped with a line.
    testing::internal::CaptureStdout();
    // As text, this message would give the host a code and change its status, so an unchanged
    // status shows that it was dropped. It is 30 bytes long, the figure expected in the log.
    socket(0)->serverSend("{\"t\":\"hosted\",\"code\":\"AAAAAA\"}", true);
    // The padding alone is 70,000 bytes, over the limit of 64 KiB (65,536), so the otherwise valid
    // message must go because of its size.
    socket(0)->serverSend("{\"t\":\"hosted\",\"code\":\"AAAAAA\",\"pad\":\"" + std::string(70000, 'x') + "\"}");
    socket(0)->serverSend("{not json");
    backend->pump();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[online] dropped a matchmaking server message (30 bytes, binary)"), std::string::npos) << log;
    EXPECT_NE(log.find("bytes, longer than 64 KiB)"), std::string::npos) << log;
    EXPECT_NE(log.find("[online] dropped a matchmaking server message (9 bytes, not JSON)"), std::string::npos) << log;
    EXPECT_EQ(host->status().text, before);
}

TEST_F(RtcStates, OnlyThirtyTwoCharacterTokensPair) {
    auto join = make(false);
    backend->pump();
    for (std::size_t n : {31, 33}) {
        say(socket(0), {{"t", "joined"}, {"token", std::string(n, 't')}});
        EXPECT_EQ(join->status().text, "joining the lobby...") << n;
    }
    EXPECT_TRUE(backend->peers().empty());
    say(socket(0), {{"t", "joined"}, {"token", kToken}});
    EXPECT_EQ(backend->peers().size(), 1u);
}

TEST_F(RtcStates, TheHostClosesChannelsOfAnotherTokenOrPrefix) {
    auto host = make(true);
    backend->pump();
    // There is no joiner in this test, so peers().at(0) is the host's own peer here.
    say(socket(0), {{"t", "peer-joined"}, {"token", kToken}});
    auto peer = backend->peers().at(0);
    // Each of the first two labels has one half right, the prefix or the token, so the test shows
    // that both halves are compared.
    auto foreign = peer->openRemoteChannel("tandry-ctl-" + std::string(32, 'z'));
    auto other = peer->openRemoteChannel("chat-" + kToken);
    auto control = peer->openRemoteChannel("tandry-ctl-" + kToken);
    backend->pump();
    EXPECT_TRUE(foreign->closedByClient);
    EXPECT_TRUE(other->closedByClient);
    EXPECT_FALSE(control->closedByClient);
    EXPECT_FALSE(host->status().ready) << "one channel is not a link";
    auto state = peer->openRemoteChannel("tandry-st-" + kToken);
    backend->pump();
    EXPECT_TRUE(host->status().ready);
}

TEST_F(RtcStates, TheQueueKeepsTheNewest512AndASmallBufferLosesAMessage) {
    auto host = make(true), join = make(false);
    pair(*host, *join);
    ASSERT_TRUE(host->status().ready);
    // Each message carries its own number, and nothing is read until all 513 are sent. The queue
    // then holds 1 to 512, so the first number read tells which end was dropped.
    for (u32 i = 0; i < 513; ++i) join->send(1, reinterpret_cast<const u8*>(&i), 4, true);
    backend->pump();
    u8 buf[8];
    u64 from = 0;
    u32 first = 0;
    ASSERT_EQ(host->receive(from, buf, sizeof buf), 4u);
    std::memcpy(&first, buf, 4);
    EXPECT_EQ(first, 1u) << "message 0 made room";
    // Starts at 1 for the message already read above.
    std::size_t n = 1;
    while (host->receive(from, buf, sizeof buf) == 4) ++n;
    EXPECT_EQ(n, 512u);
    // Too small a buffer: the message is lost, 0 comes back, the peer is set.
    join->send(1, buf, 6, true);
    backend->pump();
    from = 0;
    // Six bytes do not fit in five. A return of 0 therefore does not by itself mean an empty
    // queue; `from` changing from 0 to 1 is what shows that a message was there.
    EXPECT_EQ(host->receive(from, buf, 5), 0u);
    EXPECT_EQ(from, 1u);
    from = 0;
    EXPECT_EQ(host->receive(from, buf, sizeof buf), 0u);
    EXPECT_EQ(from, 0u) << "an empty queue leaves the peer alone";
}

TEST_F(RtcStates, APeerLeavingAndANewOnePairAgain) {
    auto host = make(true), join = make(false);
    pair(*host, *join);
    ASSERT_TRUE(host->status().ready);
    join->send(1, reinterpret_cast<const u8*>("x"), 1, true);
    backend->pump();
    say(socket(0), {{"t", "peer-left"}});
    EXPECT_EQ(host->status().text, "lobby ABCDEF: waiting for a player");
    EXPECT_FALSE(host->status().ready);
    u8 buf[8];
    u64 from = 0;
    EXPECT_EQ(host->receive(from, buf, sizeof buf), 0u) << "the queue went with the peer";
    // A second pairing while a peer exists drops that one first.
    say(socket(0), {{"t", "peer-joined"}, {"token", std::string(32, 'a')}});
    say(socket(0), {{"t", "peer-joined"}, {"token", std::string(32, 'b')}});
    // In order: the joiner's peer, the host's first, the one for token 'a' and the one for token
    // 'b'. Only the last of the host's three may stay open.
    EXPECT_EQ(backend->peers().size(), 4u);
    // Dropped peers are closed on other threads, so checking at once could find them still open.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the closer threads
    EXPECT_FALSE(backend->peers().at(0)->closed) << "the joining side's own";
    EXPECT_TRUE(backend->peers().at(1)->closed) << "the host's first peer";
    EXPECT_TRUE(backend->peers().at(2)->closed);
    EXPECT_FALSE(backend->peers().at(3)->closed);
}

TEST_F(RtcStates, NegotiationGivesUpAfterThirtySecondsWhenTheStatusIsRead) {
    backend->relayCandidates = false;  // never connects
    auto host = make(true), join = make(false);
    pair(*host, *join);
    EXPECT_EQ(join->status().text, "negotiating a peer-to-peer connection...");
    // The clock stood still during pairing, so this is exactly the limit after negotiation began.
    // The limit has to be exceeded, not just reached.
    now += kNegotiationLimit;
    EXPECT_FALSE(join->status().failed) << "at the limit itself";
    now += 60 * kSecond;  // a minute without a look, then one look
    const TransportStatus st = join->status();
    EXPECT_TRUE(st.failed);
    EXPECT_EQ(st.text, "error: timed out negotiating the connection (blocked by a firewall or NAT?)");
}

TEST_F(RtcStates, APeerFailureNamesTheTurnRelayOnlyWhenTheIceTextHasOne) {
    struct Case {
        const char* ice;
        bool turn;
    };
    // The scheme is matched in lower case only, so "TURNS:" does not count as a relay. The empty
    // text stands for the default STUN servers and names no relay either.
    const Case cases[] = {{"-", false},
                          {"", false},
                          {"stun:stun.example:3478", false},
                          {"turn:u:p@relay.example:3478", true},
                          {"turns:u:p@relay.example", true},
                          {"TURNS:u:p@relay.example", false}};
    for (const Case& c : cases) {
        fresh();
        auto join = make(false, "ABCDEF", c.ice);
        backend->pump();
        say(socket(0), {{"t", "joined"}, {"token", kToken}});
        auto peer = backend->peers().at(0);
        // A disconnected peer may recover, so only the Failed state below ends the attempt.
        peer->reportState(rtc::PeerState::Disconnected);
        EXPECT_FALSE(join->status().failed) << c.ice;
        peer->reportState(rtc::PeerState::Failed);
        EXPECT_EQ(join->status().text,
                  c.turn ? "error: no connection path even through the TURN relay"
                         : "error: could not connect directly (NAT/firewall); ask the host to try Direct Connect or "
                           "configure a TURN relay")
            << c.ice;
        join.reset();
        backend->pump();
    }
}

TEST_F(RtcStates, AfterTheLinkIsReadyTheServersEndChangesNothingButASocketErrorFails) {
    auto host = make(true), join = make(false);
    pair(*host, *join);
    socket(1)->serverClose();
    say(socket(1), {{"t", "closed"}, {"reason", "host-left"}});
    backend->pump();
    EXPECT_TRUE(join->status().ready);
    EXPECT_EQ(join->status().text, "connected (encrypted peer-to-peer link)");
    // Unlike a close, an error on the socket fails the transport even though its peer link is up.
    socket(0)->serverError("reset by peer");
    backend->pump();
    EXPECT_TRUE(host->status().failed);
    EXPECT_EQ(host->status().text, "error: cannot reach the matchmaking server (reset by peer)");
    // A channel closing clears ready without a failure.
    backend->peers().at(0)->channels.at(1)->close();
    backend->pump();
    EXPECT_FALSE(join->status().ready);
    EXPECT_FALSE(join->status().failed);
}

TEST_F(RtcStates, ConstructionFailuresComeFirst) {
    struct Case {
        const char* server;
        bool host;
        const char* code;
        std::string text;
    };
    const Case cases[] = {
        {"http://x", true, "", "error: the matchmaking server address must start with ws:// or wss://"},
        {"ws://", true, "", "error: the matchmaking server address must start with ws:// or wss://"},
        {"ws://x", false, "", "error: enter an invite code or pick a lobby"},
        {"ws://bad address", true, "", "error: bad matchmaking server address (cannot read the address)"},
    };
    for (const Case& c : cases) {
        // No pump follows: these failures must already be in the status when the constructor call
        // returns.
        auto t = make(c.host, c.code, "-", c.server);
        EXPECT_TRUE(t->status().failed) << c.server;
        EXPECT_EQ(t->status().text, c.text) << c.server;
    }
}

// Destroying a transport never waits for the network: the close runs on a
// thread of its own, and a callback that fires meanwhile cannot make the
// link ready.
TEST_F(RtcStates, DestroyingMidNegotiationReturnsAtOnce) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> closing{0};
    // Each close blocks here until `release` is set, standing in for a slow network. The hook
    // refers to the locals above, so it is taken off again before they go out of scope.
    backend->closeHook = [&] {
        closing.fetch_add(1);
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    };
    auto host = make(true), join = make(false);
    backend->pump();
    say(socket(0), {{"t", "hosted"}, {"code", "ABCDEF"}});
    say(socket(1), {{"t", "joined"}, {"token", kToken}});
    say(socket(0), {{"t", "peer-joined"}, {"token", kToken}});
    join.reset();  // returns while its close is held
    host.reset();
    // Waits at most 200 times 5 ms, one second, for both closes to have reached the hook.
    for (int i = 0; i < 200 && closing.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(closing.load(), 2);
    relay();  // late signals and channel opens meet a shut Core
    {
        // The flag is set under the lock the waiters hold while checking it; otherwise a waiter
        // could read false, miss the notification and sleep on.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    for (int i = 0; i < 200 && !(backend->peers().at(0)->closed && backend->peers().at(1)->closed); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(backend->peers().at(0)->closed);
    EXPECT_TRUE(backend->peers().at(1)->closed);
    backend->closeHook = nullptr;
}

TEST(RtcText, TheAddressRuleAndTheIceList) {
    const std::pair<const char*, bool> urls[] = {{"ws://a", true},    {"wss://a", true}, {"ws://", false},
                                                 {"wss://", false},   {"WS://a", false}, {"Wss://a", false},
                                                 {"http://a", false}, {"", false},       {"ws:/a", false}};
    for (const auto& [url, ok] : urls) EXPECT_EQ(isSignallingUrl(url), ok) << url;

    // Spaces, semicolons and newlines separate entries, and the empty piece between ";;" vanishes.
    // Commas and tabs do not separate, so "stun:d,e\tf" stays whole.
    EXPECT_EQ(splitIceList("stun:a:1 turn:u:p@b;;turns:c\nstun:d,e\tf"),
              (std::vector<std::string>{"stun:a:1", "turn:u:p@b", "turns:c", "stun:d,e\tf"}));
    EXPECT_TRUE(iceEntries("-").empty());
    // Empty text and "-" differ: the first gives the default STUN servers, the second none. A text
    // with entries of its own replaces the defaults.
    EXPECT_EQ(iceEntries(""),
              (std::vector<std::string>{"stun:stun.l.google.com:19302", "stun:stun.cloudflare.com:3478"}));
    EXPECT_EQ(iceEntries("stun:a;;"), std::vector<std::string>{"stun:a"});

    struct Ice {
        const char* entry;
        bool ok;
        const char* host;
        int port;
    };
    // Without a port, stun gets 3478 and turns gets 5349. The turn forms need both user and
    // password, a host must follow the scheme, and 99999 is refused as it exceeds the highest
    // port, 65535.
    const Ice entries[] = {{"stun:stun.example:19302", true, "stun.example", 19302},
                           {"stun:stun.example", true, "stun.example", 3478},
                           {"turn:user:pass@relay.example:3479", true, "relay.example", 3479},
                           {"turns:user:pass@relay.example", true, "relay.example", 5349},
                           {"turn:relay.example:3478", false, "", 0},
                           {"turn:user@relay.example", false, "", 0},
                           {"stun:", false, "", 0},
                           {"stun:host:99999", false, "", 0},
                           {"ftp:host", false, "", 0},
                           {"stun.example:3478", false, "", 0}};
    for (const Ice& e : entries) {
        rtc::IceServer s;
        EXPECT_EQ(rtc::parseIceServer(e.entry, s), e.ok) << e.entry;
        if (e.ok) {
            EXPECT_EQ(s.host, e.host) << e.entry;
            EXPECT_EQ(s.port, e.port) << e.entry;
        }
    }
}

// A bad entry is logged and left out; the peer gets the rest.
TEST_F(RtcStates, ABadIceEntryIsLoggedAndLeftOut) {
    testing::internal::CaptureStdout();
    auto join = make(false, "ABCDEF", "stun:good.example:3478 ftp:nope");
    backend->pump();
    // The ICE list reaches the back end with the peer, which is made only on pairing, so the
    // config below cannot be read before this message.
    say(socket(0), {{"t", "joined"}, {"token", kToken}});
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[online] ignoring bad ICE server 'ftp:nope'"), std::string::npos) << log;
    EXPECT_EQ(backend->peers().at(0)->config.iceServers, std::vector<std::string>{"stun:good.example:3478"});
}

}  // namespace
