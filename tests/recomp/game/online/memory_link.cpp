/*
 * Turns client calls into queued steps that later call the other side's callbacks. A peer's first
 * channel registers an offer under its text; the peer given that text finds the offerer and queues
 * an answer, and once the offerer has the answer and both have a candidate, a step builds a mirror
 * for each channel and opens the pairs. Callbacks are copied under the object's mutex and called
 * after it is released, so they may call back into the same object. Queued steps hold shared
 * pointers, which keep their objects alive until they run.
 */
#include "tests/recomp/game/online/memory_link.h"

namespace memlink {

// ---- sockets -------------------------------------------------------------------------

void MemorySocket::setCallbacks(Callbacks c) {
    std::lock_guard lock(m_);
    cb_ = std::move(c);
}
void MemorySocket::clearCallbacks() {
    std::lock_guard lock(m_);
    cb_ = {};
}
// An address containing "bad" fails at once and queues nothing. With acceptSockets off the open
// succeeds but the socket stays closed until the test calls accept().
support::Result<> MemorySocket::open(const std::string& u) {
    if (u.find("bad") != std::string::npos) return support::fail("cannot read the address");
    url = u;
    if (backend_.acceptSockets) backend_.post([self = shared_from_this()] { self->accept(); });
    return {};
}
bool MemorySocket::isOpen() const {
    std::lock_guard lock(m_);
    return open_;
}
bool MemorySocket::sendText(const std::string& text) {
    std::lock_guard lock(m_);
    if (!open_) return false;
    received_.push_back(text);
    return true;
}
void MemorySocket::close() {
    // The hook runs before the lock is taken, so a test that blocks it does not also block calls
    // such as isOpen() from other threads.
    if (backend_.closeHook) backend_.closeHook();
    std::lock_guard lock(m_);
    open_ = false;
    closedByClient = true;
}
void MemorySocket::accept() {
    std::function<void()> f;
    {
        std::lock_guard lock(m_);
        // The accept queued by open() may run after the client has closed; it must not reopen the
        // socket.
        if (closedByClient) return;
        open_ = true;
        f = cb_.open;
    }
    if (f) f();
}
void MemorySocket::serverSend(const std::string& text, bool binary) {
    backend_.post([self = shared_from_this(), text, binary] {
        std::function<void(const std::string&, bool)> f;
        {
            std::lock_guard lock(self->m_);
            // Checked when the step runs, not when it is queued: text sent before the accept still
            // arrives if the accept runs first, and text still queued when the client closes is
            // dropped.
            if (!self->open_) return;
            f = self->cb_.message;
        }
        if (f) f(text, binary);
    });
}
// Neither needs nor changes the open state, so a test can report an error on a socket that was
// never accepted.
void MemorySocket::serverError(const std::string& text) {
    backend_.post([self = shared_from_this(), text] {
        std::function<void(const std::string&)> f;
        {
            std::lock_guard lock(self->m_);
            f = self->cb_.error;
        }
        if (f) f(text);
    });
}
// Goes through the queue like serverSend(), so text queued earlier is delivered before the close.
void MemorySocket::serverClose() {
    backend_.post([self = shared_from_this()] {
        std::function<void()> f;
        {
            std::lock_guard lock(self->m_);
            self->open_ = false;
            f = self->cb_.closed;
        }
        if (f) f();
    });
}
std::vector<std::string> MemorySocket::received() const {
    std::lock_guard lock(m_);
    return received_;
}

// ---- channels -----------------------------------------------------------------------

void MemoryChannel::setCallbacks(Callbacks c) {
    std::lock_guard lock(m_);
    cb_ = std::move(c);
}
void MemoryChannel::clearCallbacks() {
    std::lock_guard lock(m_);
    cb_ = {};
}
bool MemoryChannel::isOpen() const {
    std::lock_guard lock(m_);
    return open_;
}
void MemoryChannel::setOpen(bool open) {
    std::function<void()> f;
    {
        std::lock_guard lock(m_);
        // A repeated state calls nothing, so closing from both ends gives each end one closed
        // callback.
        if (open_ == open) return;
        open_ = open;
        f = open ? cb_.open : cb_.closed;
    }
    if (f) f();
}
bool MemoryChannel::send(const std::uint8_t* data, std::size_t length) {
    std::shared_ptr<MemoryChannel> to = other.lock();
    if (!isOpen() || !to) return false;
    // The bytes are copied because delivery happens in a later pump(), when the caller's buffer
    // may be gone.
    std::vector<std::vector<std::uint8_t>> out{std::vector<std::uint8_t>(data, data + length)};
    if (options.maxRetransmits == 0) {
        std::lock_guard lock(backend_.m_);
        // A lost message still returns true, as a sender on an unreliable channel is not told.
        // With loss at 0 no random number is drawn. The backend's lock ends with this block;
        // post() takes the same mutex and would deadlock under it.
        if (backend_.loss > 0 && std::uniform_real_distribution<double>(0, 1)(backend_.random) < backend_.loss)
            return true;
    }
    if (options.maxRetransmits == 0 && backend_.reorder) {
        std::lock_guard lock(m_);
        // The first message of a pair waits here and the second goes out ahead of it: 1, 2, 3, 4
        // arrive as 2, 1, 4, 3. A message without a successor stays held. Loss is decided earlier,
        // so pairs form only from messages that survived.
        if (held_.empty()) {
            held_.push_back(std::move(out[0]));
            return true;
        }
        out.push_back(std::move(held_[0]));
        held_.clear();
    }
    for (std::vector<std::uint8_t>& msg : out)
        backend_.post([to, msg = std::move(msg)] {
            std::function<void(const std::uint8_t*, std::size_t, bool)> f;
            {
                std::lock_guard lock(to->m_);
                if (!to->open_) return;
                f = to->cb_.message;
            }
            if (f) f(msg.data(), msg.size(), true);
        });
    return true;
}
// Both ends close in one queued step. Until it runs isOpen() stays true, and messages queued
// before it are still delivered.
void MemoryChannel::close() {
    closedByClient = true;
    std::shared_ptr<MemoryChannel> to = other.lock();
    backend_.post([self = shared_from_this(), to] {
        self->setOpen(false);
        if (to) to->setOpen(false);
    });
}

// ---- peers --------------------------------------------------------------------------

void MemoryPeer::setCallbacks(Callbacks c) {
    std::lock_guard lock(m_);
    cb_ = std::move(c);
}
void MemoryPeer::clearCallbacks() {
    std::lock_guard lock(m_);
    cb_ = {};
}

std::shared_ptr<rtc::Channel> MemoryPeer::createChannel(const std::string& label, const rtc::ChannelOptions& o) {
    auto ch = std::make_shared<MemoryChannel>(backend_, label, o);
    bool first = false;
    {
        std::lock_guard lock(m_);
        // Only the first channel makes an offer. Later ones just join the list and are mirrored
        // with it, provided they are created before the peers connect.
        first = channels.empty();
        offerer_ = true;
        channels.push_back(ch);
    }
    if (first) {
        const std::string sdp = "memory-offer " + std::to_string(id_);
        {
            std::lock_guard lock(backend_.m_);
            // Registered before the step that announces the text, so the other peer can look it up
            // as soon as it hears of it. The weak pointer does not keep the peer alive.
            backend_.offers_[sdp] = weak_from_this();
        }
        backend_.post([self = shared_from_this(), sdp] {
            Callbacks cb;
            {
                std::lock_guard lock(self->m_);
                // Read when the step runs, so callbacks set after createChannel() but before
                // pump() still get the offer.
                cb = self->cb_;
            }
            if (cb.localDescription) cb.localDescription("offer", sdp);
            if (cb.localCandidate) cb.localCandidate("a=candidate:memory " + std::to_string(self->id_), "0");
        });
    }
    return ch;
}

void MemoryPeer::setRemoteDescription(const std::string& type, const std::string& sdp) {
    if (type == "offer") {
        std::shared_ptr<MemoryPeer> offerer;
        {
            std::lock_guard lock(backend_.m_);
            auto it = backend_.offers_.find(sdp);
            if (it != backend_.offers_.end()) offerer = it->second.lock();
        }
        // An unknown offer, or one whose peer is gone, gets no answer.
        if (!offerer) return;
        {
            std::lock_guard lock(m_);
            remote_ = offerer;
        }
        backend_.post([self = shared_from_this()] {
            Callbacks cb;
            {
                std::lock_guard lock(self->m_);
                cb = self->cb_;
            }
            if (cb.localDescription) cb.localDescription("answer", "memory-answer " + std::to_string(self->id_));
            if (cb.localCandidate) cb.localCandidate("a=candidate:memory " + std::to_string(self->id_), "0");
        });
    } else if (type == "answer") {
        const std::string prefix = "memory-answer ";
        if (sdp.compare(0, prefix.size(), prefix) != 0) return;
        // The number after the prefix is the answering peer's id: "memory-answer 1" finds peer 1.
        // If no peer has it, haveAnswer_ stays false and nothing connects.
        const int id = std::atoi(sdp.c_str() + prefix.size());
        for (const auto& p : backend_.peers())
            if (p->id_ == id) {
                std::lock_guard lock(m_);
                remote_ = p;
                haveAnswer_ = true;
            }
        maybeConnect();
    }
}

void MemoryPeer::addRemoteCandidate(const std::string& candidate, const std::string&) {
    if (!backend_.relayCandidates || candidate.rfind("a=candidate:memory", 0) != 0) return;
    {
        std::lock_guard lock(m_);
        haveRemoteCandidate_ = true;
    }
    // Either side's candidate may come last, but only the offerer can connect. When the answerer
    // gets the last one, its own call returns at once and the call on the remote peer does the
    // work. The lambda releases the lock before that call, which locks both peers.
    maybeConnect();
    if (std::shared_ptr<MemoryPeer> r = [&] {
            std::lock_guard lock(m_);
            return remote_.lock();
        }())
        r->maybeConnect();
}

void MemoryPeer::maybeConnect() {
    std::shared_ptr<MemoryPeer> answerer;
    std::vector<std::shared_ptr<MemoryChannel>> mine;
    {
        std::lock_guard lock(m_);
        // A peer that created no channel leaves here, before it would take the other peer's lock.
        if (!offerer_ || connected_ || !haveAnswer_ || !haveRemoteCandidate_) return;
        answerer = remote_.lock();
        if (!answerer) return;
        {
            std::lock_guard other(answerer->m_);
            if (!answerer->haveRemoteCandidate_) return;
        }
        // Set under the lock before the step is queued, so a further candidate cannot queue the
        // connection twice.
        connected_ = true;
        mine = channels;
    }
    backend_.post([self = shared_from_this(), answerer, mine] {
        self->reportState(rtc::PeerState::Connected);
        answerer->reportState(rtc::PeerState::Connected);
        for (const auto& ch : mine) {
            auto mirror = std::make_shared<MemoryChannel>(self->backend_, ch->label(), ch->options);
            mirror->other = ch;
            // Both directions are linked before either end opens, so a send from an open callback
            // finds its partner. The links are weak; each peer's channel list keeps its own end
            // alive.
            ch->other = mirror;
            {
                std::lock_guard lock(answerer->m_);
                answerer->channels.push_back(mirror);
            }
            Callbacks cb;
            {
                std::lock_guard lock(answerer->m_);
                cb = answerer->cb_;
            }
            // The mirror is handed over while still closed, so the receiver can set callbacks in
            // time for the open event.
            if (cb.dataChannel) cb.dataChannel(mirror);
            mirror->setOpen(true);
            ch->setOpen(true);
        }
    });
}

void MemoryPeer::reportState(rtc::PeerState s) {
    std::function<void(rtc::PeerState)> f;
    {
        std::lock_guard lock(m_);
        f = cb_.state;
    }
    if (f) f(s);
}

// The channel has no partner, so its send() returns false. Unlike a mirrored channel it is opened
// before it is handed over, so the client gets one that is already open.
std::shared_ptr<MemoryChannel> MemoryPeer::openRemoteChannel(const std::string& label) {
    auto ch = std::make_shared<MemoryChannel>(backend_, label, rtc::ChannelOptions{});
    {
        std::lock_guard lock(m_);
        channels.push_back(ch);
    }
    backend_.post([self = shared_from_this(), ch] {
        std::function<void(std::shared_ptr<rtc::Channel>)> f;
        {
            std::lock_guard lock(self->m_);
            f = self->cb_.dataChannel;
        }
        ch->setOpen(true);
        if (f) f(ch);
    });
    return ch;
}

// Only sets the flag; it closes no channel and reports no state.
void MemoryPeer::close() {
    if (backend_.closeHook) backend_.closeHook();
    std::lock_guard lock(m_);
    closed = true;
}

// ---- the back end -------------------------------------------------------------------

std::shared_ptr<rtc::Socket> MemoryBackend::makeSocket(const rtc::SocketOptions& o) {
    auto s = std::make_shared<MemorySocket>(*this);
    std::lock_guard lock(m_);
    sockets_.push_back(s);
    socketOptions_.push_back(o);
    return s;
}

std::shared_ptr<rtc::Peer> MemoryBackend::makePeer(const rtc::PeerConfig& c) {
    std::lock_guard lock(m_);
    // The id is taken and the peer stored under one lock, so ids start at 0 and match positions in
    // the list.
    auto p = std::make_shared<MemoryPeer>(*this, next_++, c);
    peers_.push_back(p);
    return p;
}

// Takes the backend's mutex, so no caller may hold it.
void MemoryBackend::post(std::function<void()> f) {
    std::lock_guard lock(m_);
    queue_.push_back(std::move(f));
}

int MemoryBackend::pump() {
    int n = 0;
    for (;;) {
        std::function<void()> f;
        {
            std::lock_guard lock(m_);
            if (queue_.empty()) return n;
            // The step leaves the queue and the lock is released before it runs, so it may post
            // more. Those steps run in this same call and are counted too.
            f = std::move(queue_.front());
            queue_.pop_front();
        }
        f();
        ++n;
    }
}

std::vector<std::shared_ptr<MemorySocket>> MemoryBackend::sockets() const {
    std::lock_guard lock(m_);
    // Returns a copy, so a test can walk the list while new sockets are made.
    return sockets_;
}
std::vector<std::shared_ptr<MemoryPeer>> MemoryBackend::peers() const {
    std::lock_guard lock(m_);
    return peers_;
}
std::vector<rtc::SocketOptions> MemoryBackend::socketOptions() const {
    std::lock_guard lock(m_);
    return socketOptions_;
}

}  // namespace memlink
