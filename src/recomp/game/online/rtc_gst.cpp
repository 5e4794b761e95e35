// The program's WebRTC back end: GStreamer's webrtcbin (ICE through libnice,
// DTLS through OpenSSL, SCTP for the data channels) for peers, libsoup for
// the WebSocket client, on one GLib loop thread of their own.
//
// libsoup objects are touched only on the loop thread: socket operations
// post there. webrtcbin's signals are safe from any thread and its callbacks
// come from its own threads. Every GObject signal holds a weak reference to
// its wrapper, so a wrapper can go at any time; the GObjects it owned are
// let go of on the loop thread (sockets) or on a thread of their own
// (pipelines, whose stop waits for their streaming threads).
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <libsoup/soup.h>
#include <openssl/crypto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "src/recomp/game/online/rtc_link.h"

namespace recomp::online::rtc {
namespace {

// Websocket messages past this close the connection (the reader drops
// anything over 64 KiB with a line; this bounds what is buffered at all).
constexpr gint64 kSocketMessageLimit = 4 * 1024 * 1024;

// ---- the loop thread ------------------------------------------------------------

class Loop {
public:
    Loop() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
            std::lock_guard lock(m_);
            ended_ = true;
            endedCv_.notify_all();
        }).detach();
    }
    // Runs f on the loop thread, in the order posted. The work itself goes
    // through a queue of ours (GLib's own hand-over is invisible to the
    // thread checkers); GLib only wakes the loop.
    void post(std::function<void()> f) {
        {
            std::lock_guard lock(m_);
            queue_.push_back(std::move(f));
        }
        g_main_context_invoke(context_, drain, this);
    }
    // At exit: what was posted before runs, then the loop ends and its
    // thread with it (waited for, within a bound); what is posted later
    // never runs.
    void stop(std::chrono::milliseconds bound) {
        post([this] { g_main_loop_quit(loop_); });
        std::unique_lock lock(m_);
        endedCv_.wait_for(lock, bound, [this] { return ended_; });
    }

private:
    static gboolean drain(gpointer p) {
        Loop* self = static_cast<Loop*>(p);
        for (;;) {
            std::function<void()> f;
            {
                std::lock_guard lock(self->m_);
                if (self->queue_.empty()) break;
                f = std::move(self->queue_.front());
                self->queue_.pop_front();
            }
            f();
        }
        return G_SOURCE_REMOVE;
    }

    GMainContext* context_;
    GMainLoop* loop_;
    std::mutex m_;
    std::condition_variable endedCv_;
    bool ended_ = false;
    std::deque<std::function<void()>> queue_;
};

// A weak reference as GObject signal data, freed with the handler. It is
// made and read under a mutex of ours: GLib hands it between threads in a
// way the thread checkers do not see.
std::mutex g_handoff;
template <typename T>
gpointer weakData(const std::shared_ptr<T>& self) {
    std::lock_guard lock(g_handoff);
    return new std::weak_ptr<T>(self);
}
template <typename T>
void freeWeak(gpointer p, GClosure*) {
    std::lock_guard lock(g_handoff);
    delete static_cast<std::weak_ptr<T>*>(p);
}
template <typename T>
std::shared_ptr<T> strong(gpointer p) {
    std::lock_guard lock(g_handoff);
    return static_cast<std::weak_ptr<T>*>(p)->lock();
}
template <typename T, typename F>
gulong connectWeak(gpointer object, const char* signal, F handler, const std::shared_ptr<T>& self) {
    return g_signal_connect_data(object, signal, G_CALLBACK(handler), weakData(self), freeWeak<T>, GConnectFlags(0));
}

// Callbacks behind a mutex: copied out under it, run outside.
template <typename C>
class Slot {
public:
    void set(C c) {
        std::lock_guard lock(m_);
        c_ = std::move(c);
    }
    C get() const {
        std::lock_guard lock(m_);
        return c_;
    }

private:
    mutable std::mutex m_;
    C c_;
};

std::string errorText(GError* e, const char* otherwise) {
    std::string text = e && e->message ? e->message : otherwise;
    if (e) g_error_free(e);
    return text;
}

// ---- the WebSocket client ---------------------------------------------------------

class SoupSocket final : public Socket, public std::enable_shared_from_this<SoupSocket> {
public:
    SoupSocket(Loop& loop, const SocketOptions& o) : loop_(loop), options_(o) {}
    ~SoupSocket() override {
        // The loop lets go of the GObjects; their handlers find this gone.
        loop_.post([session = session_, conn = conn_, cancel = cancel_] {
            if (cancel) {
                g_cancellable_cancel(cancel);
                g_object_unref(cancel);
            }
            if (conn) {
                if (soup_websocket_connection_get_state(conn) == SOUP_WEBSOCKET_STATE_OPEN)
                    soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
                g_object_unref(conn);
            }
            if (session) g_object_unref(session);
        });
    }

    void setCallbacks(Callbacks c) override { callbacks_.set(std::move(c)); }
    void clearCallbacks() override { callbacks_.set({}); }

    support::Result<> open(const std::string& url) override {
        // libsoup connects to the http(s) form of the address.
        std::string http;
        if (url.compare(0, 5, "ws://") == 0) http = "http://" + url.substr(5);
        else if (url.compare(0, 6, "wss://") == 0) http = "https://" + url.substr(6);
        else return support::fail("not a ws:// or wss:// address");
        GError* error = nullptr;
        GUri* uri = g_uri_parse(http.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &error);
        if (!uri) return support::fail(errorText(error, "cannot read the address"));
        const char* host = g_uri_get_host(uri);
        if (!host || !*host) {
            g_uri_unref(uri);
            return support::fail("no host in the address");
        }
        SoupMessage* msg = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
        g_uri_unref(uri);
        if (!msg) return support::fail("cannot read the address");
        loop_.post([self = shared_from_this(), msg] { self->connect(msg); });
        return {};
    }

    bool isOpen() const override { return open_.load(); }

    bool sendText(const std::string& text) override {
        if (!open_.load()) return false;
        loop_.post([self = shared_from_this(), text] {
            if (self->conn_ && soup_websocket_connection_get_state(self->conn_) == SOUP_WEBSOCKET_STATE_OPEN)
                soup_websocket_connection_send_text(self->conn_, text.c_str());
        });
        return true;
    }

    void close() override {
        open_.store(false);
        loop_.post([self = shared_from_this()] {
            self->closing_ = true;
            if (self->cancel_) g_cancellable_cancel(self->cancel_);
            if (self->conn_ && soup_websocket_connection_get_state(self->conn_) == SOUP_WEBSOCKET_STATE_OPEN)
                soup_websocket_connection_close(self->conn_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
        });
    }

private:
    // Loop thread.
    void connect(SoupMessage* msg) {
        if (closing_) {
            g_object_unref(msg);
            return;
        }
        session_ = soup_session_new();
        if (!options_.caFile.empty()) {
            GError* error = nullptr;
            GTlsDatabase* db = g_tls_file_database_new(options_.caFile.c_str(), &error);
            if (!db) {
                g_object_unref(msg);
                return fire(&Callbacks::error, "cannot read the trusted root certificates (" +
                                                   errorText(error, options_.caFile.c_str()) + ")");
            }
            soup_session_set_tls_database(session_, db);
            g_object_unref(db);
        }
        cancel_ = g_cancellable_new();
        soup_session_websocket_connect_async(session_, msg, nullptr, nullptr, G_PRIORITY_DEFAULT, cancel_, onConnected,
                                             weakData(shared_from_this()));
        g_object_unref(msg);
    }

    static void onConnected(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        SoupWebsocketConnection* conn = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
        std::shared_ptr<SoupSocket> self = strong<SoupSocket>(data);
        freeWeak<SoupSocket>(data, nullptr);
        if (!self || self->closing_) {
            if (conn) {
                soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
                g_object_unref(conn);
            }
            if (error) g_error_free(error);
            return;
        }
        if (!conn) return self->fire(&Callbacks::error, errorText(error, "connection failed"));
        self->conn_ = conn;
        soup_websocket_connection_set_max_incoming_payload_size(conn, kSocketMessageLimit);
        soup_websocket_connection_set_keepalive_interval(conn, 0);
        connectWeak(conn, "message", onMessage, self);
        connectWeak(conn, "error", onError, self);
        connectWeak(conn, "closed", onClosed, self);
        self->open_.store(true);
        self->fire(&Callbacks::open);
    }

    static void onMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
        std::shared_ptr<SoupSocket> self = strong<SoupSocket>(data);
        if (!self) return;
        gsize n = 0;
        const char* bytes = static_cast<const char*>(g_bytes_get_data(message, &n));
        if (std::function<void(const std::string&, bool)> f = self->callbacks_.get().message)
            f(std::string(bytes ? bytes : "", n), type == SOUP_WEBSOCKET_DATA_BINARY);
    }
    static void onError(SoupWebsocketConnection*, GError* error, gpointer data) {
        if (std::shared_ptr<SoupSocket> self = strong<SoupSocket>(data))
            self->fire(&Callbacks::error, error && error->message ? error->message : "socket error");
    }
    static void onClosed(SoupWebsocketConnection*, gpointer data) {
        std::shared_ptr<SoupSocket> self = strong<SoupSocket>(data);
        if (!self) return;
        self->open_.store(false);
        self->fire(&Callbacks::closed);
    }

    void fire(std::function<void()> Callbacks::*which) {
        if (std::function<void()> f = callbacks_.get().*which) f();
    }
    void fire(std::function<void(const std::string&)> Callbacks::*which, const std::string& text) {
        if (std::function<void(const std::string&)> f = callbacks_.get().*which) f(text);
    }

    Loop& loop_;
    const SocketOptions options_;
    Slot<Callbacks> callbacks_;
    std::atomic<bool> open_{false};
    // Loop thread only.
    SoupSession* session_ = nullptr;
    SoupWebsocketConnection* conn_ = nullptr;
    GCancellable* cancel_ = nullptr;
    bool closing_ = false;
};

// ---- data channels ------------------------------------------------------------------

class GstChannel final : public Channel, public std::enable_shared_from_this<GstChannel> {
public:
    // Takes a reference of its own to ch.
    static std::shared_ptr<GstChannel> wrap(GstWebRTCDataChannel* ch) {
        auto self = std::shared_ptr<GstChannel>(new GstChannel(ch));
        connectWeak(ch, "on-open", onOpen, self);
        connectWeak(ch, "on-close", onClose, self);
        connectWeak(ch, "on-message-data", onData, self);
        connectWeak(ch, "on-message-string", onString, self);
        return self;
    }
    ~GstChannel() override { g_object_unref(ch_); }

    std::string label() const override {
        gchar* label = nullptr;
        g_object_get(ch_, "label", &label, nullptr);
        std::string out = label ? label : "";
        g_free(label);
        return out;
    }
    void setCallbacks(Callbacks c) override { callbacks_.set(std::move(c)); }
    void clearCallbacks() override { callbacks_.set({}); }
    bool isOpen() const override {
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(ch_, "ready-state", &state, nullptr);
        return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
    }
    bool send(const std::uint8_t* data, std::size_t length) override {
        GBytes* bytes = g_bytes_new(data, length);
        GError* error = nullptr;
        const gboolean ok = gst_webrtc_data_channel_send_data_full(ch_, bytes, &error);
        g_bytes_unref(bytes);
        if (error) g_error_free(error);
        return ok;
    }
    void close() override { gst_webrtc_data_channel_close(ch_); }

private:
    explicit GstChannel(GstWebRTCDataChannel* ch) : ch_(GST_WEBRTC_DATA_CHANNEL(g_object_ref(ch))) {}

    static void onOpen(GstWebRTCDataChannel*, gpointer data) {
        if (auto self = strong<GstChannel>(data))
            if (std::function<void()> f = self->callbacks_.get().open) f();
    }
    static void onClose(GstWebRTCDataChannel*, gpointer data) {
        if (auto self = strong<GstChannel>(data))
            if (std::function<void()> f = self->callbacks_.get().closed) f();
    }
    static void onData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
        auto self = strong<GstChannel>(data);
        if (!self || !bytes) return;
        gsize n = 0;
        const auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &n));
        if (auto f = self->callbacks_.get().message) f(p, n, true);
    }
    static void onString(GstWebRTCDataChannel*, gchar* text, gpointer data) {
        auto self = strong<GstChannel>(data);
        if (!self || !text) return;
        if (auto f = self->callbacks_.get().message)
            f(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text), false);
    }

    GstWebRTCDataChannel* ch_;
    Slot<Callbacks> callbacks_;
};

// ---- peer connections ---------------------------------------------------------------

std::string sdpText(GstWebRTCSessionDescription* d) {
    gchar* text = gst_sdp_message_as_text(d->sdp);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// The media ids of a description, by m-line.
std::vector<std::string> mediaIds(const GstSDPMessage* sdp) {
    std::vector<std::string> ids;
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const char* mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(sdp, i), "mid");
        ids.push_back(mid ? mid : "");
    }
    return ids;
}

std::string iceUrl(const IceServer& s) {
    auto escape = [](const std::string& text) {
        gchar* e = g_uri_escape_string(text.c_str(), nullptr, FALSE);
        std::string out = e;
        g_free(e);
        return out;
    };
    std::string url = s.scheme + "://";
    if (!s.user.empty()) url += escape(s.user) + ":" + escape(s.password) + "@";
    return url + s.host + ":" + std::to_string(s.port);
}

// Every pipeline from its making to the release of its last reference. Its
// DTLS threads and its teardown use OpenSSL, whose own exit handler frees
// that library's state, and its ICE agent (with the relay allocations and
// their refreshes, on a GLib thread of the agent's) goes only when the
// pipeline does. So at exit, before OpenSSL's handler: nothing is made any
// more and what is being made or let go of ends, every pipeline is stopped
// (waiting for a closer thread stopping it), and once the closers have let
// go of theirs, the pipelines end here. One still owned when the bound
// passes (a peer nobody closes) stays stopped to the end of the process.
class Running {
public:
    static Running& get() {
        static Running* r = new Running;  // kept for the whole process
        return *r;
    }
    // False once the process is exiting: no pipeline is made then.
    bool beginMaking() {
        std::lock_guard lock(m_);
        if (exiting_) return false;
        ++busy_;
        return true;
    }
    // Ends beginMaking, with the pipeline made (if any).
    void endMaking(GstElement* pipeline) {
        std::lock_guard lock(m_);
        if (pipeline) pipelines_.insert(pipeline);
        --busy_;
        idle_.notify_all();
    }
    // The owner's reference, once the pipeline is stopped.
    void release(GstElement* pipeline) {
        {
            std::lock_guard lock(m_);
            pipelines_.erase(pipeline);
            ++busy_;
        }
        gst_object_unref(pipeline);
        std::lock_guard lock(m_);
        --busy_;
        idle_.notify_all();
    }
    // Run at exit, before OpenSSL's own exit handler.
    void stopAll(std::chrono::milliseconds bound, std::chrono::milliseconds closerBound) {
        std::vector<GstElement*> held;
        {
            std::unique_lock lock(m_);
            exiting_ = true;
            idle_.wait_for(lock, bound, [this] { return busy_ == 0; });
            for (GstElement* p : pipelines_) held.push_back(GST_ELEMENT(gst_object_ref(p)));
        }
        // A closer thread stopping the same pipeline holds its state lock:
        // this waits for it.
        for (GstElement* p : held) gst_element_set_state(p, GST_STATE_NULL);
        bool released = false;
        {
            std::unique_lock lock(m_);
            released = idle_.wait_for(lock, closerBound, [this] { return busy_ == 0 && pipelines_.empty(); });
        }
        // Ours are the last references now: the pipelines and their ICE
        // agents end on this thread. Otherwise they are kept.
        if (released)
            for (GstElement* p : held) gst_object_unref(p);
        else kept_ = std::move(held);
    }

private:
    std::mutex m_;
    std::condition_variable idle_;
    std::set<GstElement*> pipelines_;
    int busy_ = 0;  // pipelines being made or let go of
    bool exiting_ = false;
    std::vector<GstElement*> kept_;
};

class GstPeer final : public Peer, public std::enable_shared_from_this<GstPeer> {
public:
    static std::shared_ptr<GstPeer> make(const PeerConfig& config) {
        Running& running = Running::get();
        if (!running.beginMaking()) return nullptr;
        std::shared_ptr<GstPeer> self = start(config);
        running.endMaking(self ? self->pipeline_ : nullptr);
        return self;
    }
    ~GstPeer() override {
        // Stopping waits for the streaming threads, which may be the one
        // letting go of this right now: on a thread of its own.
        GstElement* pipeline = pipeline_;
        const bool stopped = closed_.load();
        auto stop = [pipeline, stopped] {
            if (!stopped) gst_element_set_state(pipeline, GST_STATE_NULL);
            Running::get().release(pipeline);
        };
        try {
            std::thread(stop).detach();
        } catch (...) {
            stop();
        }
    }

    void setCallbacks(Callbacks c) override { callbacks_.set(std::move(c)); }
    void clearCallbacks() override { callbacks_.set({}); }

    std::shared_ptr<Channel> createChannel(const std::string& label, const ChannelOptions& o) override {
        const bool first = !offerer_.exchange(true);
        GstStructure* options =
            gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, o.ordered ? TRUE : FALSE, nullptr);
        if (o.maxRetransmits >= 0) gst_structure_set(options, "max-retransmits", G_TYPE_INT, o.maxRetransmits, nullptr);
        GstWebRTCDataChannel* ch = nullptr;
        g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), options, &ch);
        gst_structure_free(options);
        if (!ch) return nullptr;
        std::shared_ptr<Channel> out = GstChannel::wrap(ch);
        g_object_unref(ch);
        // The offer is asked for here, once the first channel exists:
        // webrtcbin's own negotiation-needed can come before it (at start-up)
        // and then gives an offer without the data channels' m-line.
        if (first) {
            GstPromise* p =
                gst_promise_new_with_change_func(onOfferCreated, weakData(shared_from_this()), freeWeakPlain);
            g_signal_emit_by_name(webrtc_, "create-offer", nullptr, p);
        }
        return out;
    }

    void setRemoteDescription(const std::string& type, const std::string& sdp) override {
        GstWebRTCSDPType kind;
        if (type == "offer") kind = GST_WEBRTC_SDP_TYPE_OFFER;
        else if (type == "answer") kind = GST_WEBRTC_SDP_TYPE_ANSWER;
        else if (type == "pranswer") kind = GST_WEBRTC_SDP_TYPE_PRANSWER;
        else return;
        GstSDPMessage* message = nullptr;
        if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK || !message) return;
        {
            std::lock_guard lock(m_);
            remoteMids_ = mediaIds(message);
        }
        GstWebRTCSessionDescription* d = gst_webrtc_session_description_new(kind, message);
        GstPromise* promise =
            kind == GST_WEBRTC_SDP_TYPE_OFFER
                ? gst_promise_new_with_change_func(onRemoteOfferSet, weakData(shared_from_this()), freeWeakPlain)
                : nullptr;
        g_signal_emit_by_name(webrtc_, "set-remote-description", d, promise);
        gst_webrtc_session_description_free(d);
    }

    void addRemoteCandidate(const std::string& candidate, const std::string& mid) override {
        std::string line = candidate.compare(0, 2, "a=") == 0 ? candidate.substr(2) : candidate;
        if (line.empty()) return;
        guint index = 0;
        {
            std::lock_guard lock(m_);
            for (guint i = 0; i < remoteMids_.size(); ++i)
                if (remoteMids_[i] == mid) index = i;
        }
        g_signal_emit_by_name(webrtc_, "add-ice-candidate", index, line.c_str());
    }

    void close() override {
        if (closed_.exchange(true)) return;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }

private:
    GstPeer(GstElement* pipeline, GstElement* webrtc) : pipeline_(pipeline), webrtc_(webrtc) {}

    static std::shared_ptr<GstPeer> start(const PeerConfig& config) {
        GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
        if (!webrtc) return nullptr;
        GstElement* pipeline = gst_pipeline_new(nullptr);
        gst_bin_add(GST_BIN(pipeline), webrtc);
        g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        bool stun = false;
        for (const std::string& entry : config.iceServers) {
            IceServer s;
            if (!parseIceServer(entry, s)) continue;
            if (s.scheme == "stun") {
                // webrtcbin takes one STUN server: the first.
                if (!stun) g_object_set(webrtc, "stun-server", iceUrl(s).c_str(), nullptr);
                stun = true;
            } else {
                gboolean added = FALSE;
                g_signal_emit_by_name(webrtc, "add-turn-server", iceUrl(s).c_str(), &added);
            }
        }
        auto self = std::shared_ptr<GstPeer>(new GstPeer(pipeline, webrtc));
        connectWeak(webrtc, "on-ice-candidate", onIceCandidate, self);
        connectWeak(webrtc, "notify::connection-state", onConnectionState, self);
        connectWeak(webrtc, "on-data-channel", onDataChannel, self);
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return nullptr;
        return self;  // a failed start is let go of by the destructor
    }

    static void freeWeakPlain(gpointer p) { freeWeak<GstPeer>(p, nullptr); }

    void setLocal(GstWebRTCSessionDescription* d, const char* type) {
        {
            std::lock_guard lock(m_);
            localMids_ = mediaIds(d->sdp);
        }
        g_signal_emit_by_name(webrtc_, "set-local-description", d, nullptr);
        if (auto f = callbacks_.get().localDescription) f(type, sdpText(d));
    }

    static void onOfferCreated(GstPromise* p, gpointer data) { described(p, data, "offer"); }
    static void onAnswerCreated(GstPromise* p, gpointer data) { described(p, data, "answer"); }
    static void described(GstPromise* p, gpointer data, const char* type) {
        auto self = strong<GstPeer>(data);
        GstWebRTCSessionDescription* d = nullptr;
        if (gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED) {
            if (const GstStructure* reply = gst_promise_get_reply(p))
                gst_structure_get(reply, type, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr);
        }
        gst_promise_unref(p);
        if (!d) return;
        if (self) self->setLocal(d, type);
        gst_webrtc_session_description_free(d);
    }
    static void onRemoteOfferSet(GstPromise* p, gpointer data) {
        gst_promise_unref(p);
        auto self = strong<GstPeer>(data);
        if (!self) return;
        GstPromise* answer = gst_promise_new_with_change_func(onAnswerCreated, weakData(self), freeWeakPlain);
        g_signal_emit_by_name(self->webrtc_, "create-answer", nullptr, answer);
    }
    static void onIceCandidate(GstElement*, guint index, gchar* candidate, gpointer data) {
        auto self = strong<GstPeer>(data);
        if (!self || !candidate || !*candidate) return;
        std::string mid;
        {
            std::lock_guard lock(self->m_);
            if (index < self->localMids_.size()) mid = self->localMids_[index];
        }
        if (auto f = self->callbacks_.get().localCandidate) f(std::string("a=") + candidate, mid);
    }
    static void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
        auto self = strong<GstPeer>(data);
        if (!self) return;
        GstWebRTCPeerConnectionState s = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "connection-state", &s, nullptr);
        PeerState state = PeerState::New;
        switch (s) {
            case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
                state = PeerState::Connecting;
                break;
            case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
                state = PeerState::Connected;
                break;
            case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
                state = PeerState::Disconnected;
                break;
            case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
                state = PeerState::Failed;
                break;
            case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
                state = PeerState::Closed;
                break;
            default:
                break;
        }
        if (auto f = self->callbacks_.get().state) f(state);
    }
    static void onDataChannel(GstElement*, GstWebRTCDataChannel* ch, gpointer data) {
        auto self = strong<GstPeer>(data);
        if (!self || !ch) return;
        std::shared_ptr<Channel> channel = GstChannel::wrap(ch);
        if (auto f = self->callbacks_.get().dataChannel) f(channel);
        else channel->close();
    }

    GstElement* pipeline_;
    GstElement* webrtc_;  // owned by the pipeline
    Slot<Callbacks> callbacks_;
    std::atomic<bool> offerer_{false};
    std::atomic<bool> closed_{false};
    std::mutex m_;
    std::vector<std::string> localMids_, remoteMids_;
};

// ---- the back end ---------------------------------------------------------------------

std::atomic<void (*)(const char*)> g_logLine{nullptr};

void forwardGstLog(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint, GObject*,
                   GstDebugMessage* message, gpointer) {
    if (level > GST_LEVEL_WARNING) return;
    const char* name = gst_debug_category_get_name(category);
    static const char* const kOurs[] = {"webrtc", "dtls", "sctp", "nice"};
    bool ours = false;
    for (const char* prefix : kOurs) ours |= name && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
    if (!ours) return;
    if (void (*line)(const char*) = g_logLine.load()) {
        const gchar* text = gst_debug_message_get(message);
        line(text ? text : "");
    }
}

// How long the exit waits for what is in flight (a pipeline being made or
// let go of, the loop's current work), and for closer threads to let go of
// the pipelines it stopped.
constexpr std::chrono::milliseconds kExitBound{2000}, kExitCloserBound{500};

class GstBackend final : public Backend {
public:
    GstBackend() : available_(gst_init_check(nullptr, nullptr, nullptr)) {
        // OpenSSL's exit handler is put in place by its first real set-up
        // (asking for no part of it sets up nothing): done here, so that
        // ours, registered after it, runs before it.
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        std::atexit(stopAtExit);
    }
    std::shared_ptr<Socket> makeSocket(const SocketOptions& o) override {
        return std::make_shared<SoupSocket>(loop_, o);
    }
    std::shared_ptr<Peer> makePeer(const PeerConfig& config) override {
        return available_ ? GstPeer::make(config) : nullptr;
    }
    bool acceptsIceServer(const std::string& entry) const override {
        IceServer s;
        return parseIceServer(entry, s);
    }

private:
    // The loop first (no server message starts anything more), then the
    // pipelines.
    static void stopAtExit();

    bool available_;
    Loop loop_;
};

void GstBackend::stopAtExit() {
    // Registered by the back end's constructor: defaultBackend() holds it.
    static_cast<GstBackend&>(defaultBackend()).loop_.stop(kExitBound);
    Running::get().stopAll(kExitBound, kExitCloserBound);
}

}  // namespace

Backend& defaultBackend() {
    // Kept for the whole process: closer threads may still use it at exit.
    static GstBackend* backend = new GstBackend;
    return *backend;
}

void forwardLogs(void (*line)(const char*)) {
    defaultBackend();
    g_logLine.store(line);
    // GST_DEBUG set by hand keeps GStreamer's own output and levels.
    if (g_getenv("GST_DEBUG")) return;
    for (const char* pattern : {"webrtc*", "dtls*", "sctp*", "nice*"})
        gst_debug_set_threshold_for_name(pattern, GST_LEVEL_WARNING);
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(forwardGstLog, nullptr, nullptr);
}

}  // namespace recomp::online::rtc
