#pragma once
// An in-process stand-in for the network under the WebRTC transport: sockets
// whose server is the test (it reads what a client sends and answers by
// hand), and peers that pair with each other through the descriptions they
// exchange, with knobs for lost and reordered messages on unreliable
// channels. Nothing happens on its own: pump() delivers what is queued, in
// order, on the calling thread, so every test is deterministic.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "src/recomp/game/online/rtc_link.h"

namespace memlink {

using namespace recomp::online;

class MemoryBackend;

class MemorySocket final : public rtc::Socket, public std::enable_shared_from_this<MemorySocket> {
public:
    explicit MemorySocket(MemoryBackend& b) : backend_(b) {}
    void setCallbacks(Callbacks c) override;
    void clearCallbacks() override;
    support::Result<> open(const std::string& url) override;
    bool isOpen() const override;
    bool sendText(const std::string& text) override;
    void close() override;

    // The server's side.
    void accept();
    void serverSend(const std::string& text, bool binary = false);
    void serverError(const std::string& text);
    void serverClose();
    std::vector<std::string> received() const;
    std::string url;
    std::atomic<bool> closedByClient{false};

private:
    friend class MemoryBackend;
    MemoryBackend& backend_;
    mutable std::mutex m_;
    Callbacks cb_;
    bool open_ = false;
    std::vector<std::string> received_;
};

class MemoryPeer;

class MemoryChannel final : public rtc::Channel, public std::enable_shared_from_this<MemoryChannel> {
public:
    MemoryChannel(MemoryBackend& b, std::string label, rtc::ChannelOptions o)
        : options(o), backend_(b), label_(std::move(label)) {}
    std::string label() const override { return label_; }
    void setCallbacks(Callbacks c) override;
    void clearCallbacks() override;
    bool isOpen() const override;
    bool send(const std::uint8_t* data, std::size_t length) override;
    void close() override;

    void setOpen(bool open);
    const rtc::ChannelOptions options;
    std::weak_ptr<MemoryChannel> other;  // set before either side opens
    std::atomic<bool> closedByClient{false};

private:
    friend class MemoryBackend;
    friend class MemoryPeer;
    MemoryBackend& backend_;
    std::string label_;
    mutable std::mutex m_;
    Callbacks cb_;
    bool open_ = false;
    std::vector<std::vector<std::uint8_t>> held_;  // reorder: one message held back
};

class MemoryPeer final : public rtc::Peer, public std::enable_shared_from_this<MemoryPeer> {
public:
    MemoryPeer(MemoryBackend& b, int id, rtc::PeerConfig c) : config(std::move(c)), id_(id), backend_(b) {}
    void setCallbacks(Callbacks c) override;
    void clearCallbacks() override;
    std::shared_ptr<rtc::Channel> createChannel(const std::string& label, const rtc::ChannelOptions& o) override;
    void setRemoteDescription(const std::string& type, const std::string& sdp) override;
    void addRemoteCandidate(const std::string& candidate, const std::string& mid) override;
    void close() override;

    // Tests: report a state, open a channel of the test's own from this side.
    void reportState(rtc::PeerState s);
    std::shared_ptr<MemoryChannel> openRemoteChannel(const std::string& label);

    const rtc::PeerConfig config;
    std::atomic<bool> closed{false};
    std::vector<std::shared_ptr<MemoryChannel>> channels;

private:
    friend class MemoryBackend;
    void maybeConnect();
    int id_;
    MemoryBackend& backend_;
    mutable std::mutex m_;
    Callbacks cb_;
    std::weak_ptr<MemoryPeer> remote_;
    bool haveRemoteCandidate_ = false;
    bool haveAnswer_ = false;
    bool offerer_ = false;
    bool connected_ = false;
};

class MemoryBackend final : public rtc::Backend {
public:
    std::shared_ptr<rtc::Socket> makeSocket(const rtc::SocketOptions& o) override;
    std::shared_ptr<rtc::Peer> makePeer(const rtc::PeerConfig& c) override;
    bool acceptsIceServer(const std::string& entry) const override {
        rtc::IceServer s;
        return rtc::parseIceServer(entry, s);
    }

    // Runs what is queued, until nothing is; the number of steps run.
    int pump();
    void post(std::function<void()> f);

    std::vector<std::shared_ptr<MemorySocket>> sockets() const;
    std::vector<std::shared_ptr<MemoryPeer>> peers() const;
    std::vector<rtc::SocketOptions> socketOptions() const;

    // Knobs.
    bool acceptSockets = true;        // a socket that opens is accepted at once
    bool relayCandidates = true;      // peers see each other's candidates
    double loss = 0;                  // share of unreliable messages lost
    bool reorder = false;             // unreliable messages delivered in swapped pairs
    std::function<void()> closeHook;  // runs inside every close (a test may block it)
    std::mt19937 random{1234};

private:
    friend class MemoryPeer;
    friend class MemoryChannel;
    mutable std::mutex m_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::shared_ptr<MemorySocket>> sockets_;
    std::vector<std::shared_ptr<MemoryPeer>> peers_;
    std::vector<rtc::SocketOptions> socketOptions_;
    std::map<std::string, std::weak_ptr<MemoryPeer>> offers_;
    int next_ = 0;
};

}  // namespace memlink
