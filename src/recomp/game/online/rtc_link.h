#pragma once
// The network pieces the WebRTC transport and the lobby list stand on: a
// WebSocket client connection to the matchmaking server, a peer connection
// and its data channels. The program's back end is GStreamer's webrtcbin
// with libsoup on one GLib loop thread (rtc_gst.cpp); tests plug in an
// in-process link instead.
//
// Threads: every operation may be called from any thread and never blocks
// on the network, except close(), which may wait for the back end's threads
// (callers close on a thread of their own). Callbacks run on the back end's
// threads, possibly several at once; after clearCallbacks returns no new
// callback starts (one that already started may still be running).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/result.h"

namespace recomp::online::rtc {

// A WebSocket client connection (text messages only are used).
class Socket {
public:
    struct Callbacks {
        std::function<void()> open;
        std::function<void(const std::string& data, bool binary)> message;
        std::function<void(const std::string& error)> error;
        std::function<void()> closed;
    };
    virtual ~Socket() = default;
    // Before open: nothing can arrive before the callbacks are in place.
    virtual void setCallbacks(Callbacks callbacks) = 0;
    virtual void clearCallbacks() = 0;
    // Starts connecting; the outcome comes through the callbacks. Fails at
    // once for an address the back end cannot use.
    virtual support::Result<> open(const std::string& url) = 0;
    virtual bool isOpen() const = 0;
    // One text message; false when the socket is not open.
    virtual bool sendText(const std::string& text) = 0;
    virtual void close() = 0;
};

struct SocketOptions {
    std::string caFile;  // the trusted roots of a secure socket; empty: the back end's default
};

struct ChannelOptions {
    bool ordered = true;
    int maxRetransmits = -1;  // -1: reliable
};

class Channel {
public:
    struct Callbacks {
        std::function<void()> open;
        std::function<void()> closed;
        std::function<void(const std::uint8_t* data, std::size_t length, bool binary)> message;
    };
    virtual ~Channel() = default;
    virtual std::string label() const = 0;
    virtual void setCallbacks(Callbacks callbacks) = 0;
    virtual void clearCallbacks() = 0;
    virtual bool isOpen() const = 0;
    // One binary message; false when it could not be handed over.
    virtual bool send(const std::uint8_t* data, std::size_t length) = 0;
    virtual void close() = 0;
};

enum class PeerState { New, Connecting, Connected, Disconnected, Failed, Closed };

struct PeerConfig {
    // "stun:host:port", "turn:user:password@host:port", "turns:..."
    std::vector<std::string> iceServers;
};

class Peer {
public:
    struct Callbacks {
        // A local description to send: its type ("offer", "answer") and SDP.
        std::function<void(const std::string& type, const std::string& sdp)> localDescription;
        // A local candidate in its attribute-line form ("a=candidate:...").
        std::function<void(const std::string& candidate, const std::string& mid)> localCandidate;
        std::function<void(PeerState state)> state;
        // A channel the other side opened.
        std::function<void(std::shared_ptr<Channel> channel)> dataChannel;
    };
    virtual ~Peer() = default;
    virtual void setCallbacks(Callbacks callbacks) = 0;
    virtual void clearCallbacks() = 0;
    // The first channel starts the negotiation (the local offer follows).
    virtual std::shared_ptr<Channel> createChannel(const std::string& label, const ChannelOptions& options) = 0;
    // A remote offer makes the local answer follow by itself.
    virtual void setRemoteDescription(const std::string& type, const std::string& sdp) = 0;
    virtual void addRemoteCandidate(const std::string& candidate, const std::string& mid) = 0;
    virtual void close() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::shared_ptr<Socket> makeSocket(const SocketOptions& options) = 0;
    virtual std::shared_ptr<Peer> makePeer(const PeerConfig& config) = 0;
    // Whether an ICE server entry is one the back end can use.
    virtual bool acceptsIceServer(const std::string& entry) const = 0;
};

// The back end's warnings, to the program's log (once, before anything is made).
void forwardLogs(void (*line)(const char* message));

// The program's back end (made on first use, kept for the whole process).
Backend& defaultBackend();

// ICE server entries: "stun:host[:port]", "turn:user:password@host[:port]"
// and "turns:..." (user and password may not hold ':' or '@').
struct IceServer {
    std::string scheme;  // stun, turn or turns
    std::string user, password, host;
    int port = 0;
};
bool parseIceServer(const std::string& entry, IceServer& out);

}  // namespace recomp::online::rtc
