/*
 * Plays the server side of the DSU protocol over one UDP socket, with a worker thread that both
 * answers requests and sends reports. Free helpers lay out little-endian datagrams and seal them
 * with a CRC. The worker polls the socket, hands each datagram to request(), which remembers the
 * sender as the client, and then sends pad reports to that client when the next tick is due. The
 * test thread steers pads, rate and streaming and reads the counters meanwhile, so shared state is
 * either atomic or held under one mutex.
 */
#pragma once
// A DSU server for the tests, written from the protocol: a UDP socket on
// loopback that checks the client's requests (magic, version, length,
// CRC-32), answers controller information requests for the slots asked
// for, and after each pad data request streams full pad data reports (with
// touch points and motion) of its connected slots to that client at its
// rate. It can go away and come back on the same port, and send any bytes
// from its own port or from another one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dsutest {

// Low byte first whatever the host's byte order: version 1001 (0x03E9) becomes E9 03.
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void putFloat(uint8_t* p, float f) {
    uint32_t bits;
    // Copying the bits avoids an illegal pointer cast; -1.0f is 0xBF800000 and goes out as 00 00
    // 80 BF.
    std::memcpy(&bits, &f, 4);
    put32(p, bits);
}
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// zlib's CRC-32: the reference the client must agree with.
inline uint32_t zcrc(const uint8_t* p, size_t n) { return uint32_t(::crc32(0, p, uInt(n))); }

// A server datagram of `type` with the payload; the CRC computed by zlib.
inline std::vector<uint8_t> serverDatagram(uint32_t serverId, uint32_t type, const std::vector<uint8_t>& payload,
                                           uint16_t version = 1001) {
    std::vector<uint8_t> d(20 + payload.size(), 0);
    std::memcpy(d.data(), "DSUS", 4);
    put16(&d[4], version);
    // The length leaves out the first 16 header bytes but counts the 4 type bytes: an 80-byte
    // payload makes a 100-byte datagram with length 84.
    put16(&d[6], uint16_t(d.size() - 16));
    put32(&d[12], serverId);
    put32(&d[16], type);
    std::copy(payload.begin(), payload.end(), d.begin() + 20);
    // Must come last: the CRC covers the whole datagram with its own field still zero from the
    // vector's initialisation.
    put32(&d[8], zcrc(d.data(), d.size()));
    return d;
}
// Sets the CRC field again after the bytes were changed.
inline void reseal(std::vector<uint8_t>& d, size_t upTo) {
    // The old CRC has to be cleared first, since it is defined over a zero field. Only the first
    // upTo bytes are hashed, so upTo may be shorter than the vector but never longer.
    put32(&d[8], 0);
    put32(&d[8], zcrc(d.data(), upTo));
}

// The defaults are a pad at rest: sticks at 128, the middle of a byte, and 1 g on one axis. A slot
// stays unconnected, and so gets no reports, until setPad() says otherwise.
struct PadState {
    bool connected = false;
    uint8_t model = 2, connection = 1, battery = 0x05;
    uint8_t buttons1 = 0, buttons2 = 0, home = 0, touch = 0;
    uint8_t lx = 128, ly = 128, rx = 128, ry = 128, l2 = 0, r2 = 0;
    float accel[3] = {0.0f, -1.0f, 0.0f};  // g
    float gyro[3] = {0.0f, 0.0f, 0.0f};    // degrees a second
};

// The 100-byte pad data report of a slot.
inline std::vector<uint8_t> padReport(uint32_t serverId, int slot, const PadState& s, uint32_t packet,
                                      uint64_t micros) {
    // Offsets here are within the payload; add 20 for the place in the datagram. Bytes not set
    // below stay zero.
    std::vector<uint8_t> p(80, 0);
    p[0] = uint8_t(slot);
    p[1] = s.connected ? 2 : 0;
    p[2] = s.model;
    p[3] = s.connection;
    // Gives each slot its own address: slot 0 has 10 to 15 hex, slot 1 has 20 to 25 hex.
    for (int i = 0; i < 6; ++i) p[4 + i] = uint8_t(0x10 + slot * 16 + i);  // MAC
    p[10] = s.battery;
    p[11] = s.connected ? 1 : 0;
    put32(&p[12], packet);
    p[16] = s.buttons1;
    p[17] = s.buttons2;
    p[18] = s.home;
    p[19] = s.touch;
    p[20] = s.lx;
    p[21] = s.ly;
    p[22] = s.rx;
    p[23] = s.ry;
    p[34] = s.r2;
    p[35] = s.l2;
    // Two touch points: active, id, x, y.
    p[36] = 1, p[37] = 7, put16(&p[38], 960), put16(&p[40], 470);
    // The second point is inactive but still carries an id; its coordinates stay zero.
    p[42] = 0, p[43] = 8;
    // One 64-bit little-endian timestamp, low half at 48 to 51 and high half at 52 to 55.
    for (int i = 0; i < 4; ++i) p[48 + i] = uint8_t(micros >> (8 * i)), p[52 + i] = uint8_t(micros >> (32 + 8 * i));
    for (int i = 0; i < 3; ++i) {
        // Three floats each: acceleration fills 56 to 67 and gyro 68 to 79, the end of the
        // payload.
        putFloat(&p[56 + 4 * i], s.accel[i]);
        putFloat(&p[68 + 4 * i], s.gyro[i]);
    }
    return serverDatagram(serverId, 0x100002, p);
}

class Server {
public:
    ~Server() { stop(); }

    // On `host` ("127.0.0.1" or "::1"); port 0 takes a free one.
    bool start(const std::string& host = "127.0.0.1", uint16_t port = 0) {
        // Ends an earlier run first; assigning to a std::thread that is still joinable would
        // terminate the program.
        stop();
        v6_ = host.find(':') != std::string::npos;
        fd_ = ::socket(v6_ ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        if (fd_ < 0) return false;
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage a{};
        socklen_t n = 0;
        if (v6_) {
            auto* s = reinterpret_cast<sockaddr_in6*>(&a);
            s->sin6_family = AF_INET6;
            s->sin6_port = htons(port);
            ::inet_pton(AF_INET6, host.c_str(), &s->sin6_addr);
            n = sizeof *s;
        } else {
            auto* s = reinterpret_cast<sockaddr_in*>(&a);
            s->sin_family = AF_INET;
            s->sin_port = htons(port);
            ::inet_pton(AF_INET, host.c_str(), &s->sin_addr);
            n = sizeof *s;
        }
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        // getsockname() reads this as the buffer's capacity, so it is reset from the bind length.
        // The call is how the port picked for port 0 becomes known.
        n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ =
            ntohs(v6_ ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
        // Set before the thread starts, or run() could find it false and return at once.
        running_ = true;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop() {
        // The order matters: clear the flag, join, and only then close, so the worker never polls
        // a closed descriptor. Its poll waits at most 1 ms, so the join is short. port_ and the
        // counters survive, which lets a test pass port() to start() again.
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        std::lock_guard<std::mutex> lock(m_);
        haveClient_ = false;
    }
    uint16_t port() const { return port_; }
    // The brackets keep the colons of the IPv6 address apart from the one before the port.
    std::string entry() const { return (v6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_); }

    // slot must be 0 to 3. The worker copies the state under the same lock, so a report never
    // mixes two states.
    void setPad(int slot, const PadState& s) {
        std::lock_guard<std::mutex> lock(m_);
        pads_[slot] = s;
    }
    void setRate(int hz) { rate_ = hz; }
    void setStreaming(bool on) { streaming_ = on; }

    // Requests seen: well-formed info and pad data requests, others.
    int infoRequests() const { return info_; }
    int padRequests() const { return padRequests_; }
    // Counts only datagrams that fail the header or CRC check. A well-formed one with another type
    // or payload clears exact_ instead.
    int badRequests() const { return bad_; }
    uint32_t clientId() const { return clientId_; }
    bool sawExactRequests() const { return exact_; }
    uint32_t reportsSent(int slot) const { return sent_[slot]; }
    uint32_t serverId() const { return kServerId; }

    // Bytes to the client from the server's port, or from a port of its own.
    bool sendRaw(const std::vector<uint8_t>& d) {
        // The mutex is not recursive, so callers must not hold m_; run() releases it before
        // sending.
        std::lock_guard<std::mutex> lock(m_);
        if (!haveClient_) return false;
        return ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&client_), clientLength_) ==
               ssize_t(d.size());
    }
    bool sendFromOtherPort(const std::vector<uint8_t>& d) {
        sockaddr_storage to;
        socklen_t length;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (!haveClient_) return false;
            // Copied so that the lock is not held during the socket calls below. The new socket is
            // never bound, so the system gives it a different source port.
            to = client_;
            length = clientLength_;
        }
        const int other = ::socket(v6_ ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        const bool ok =
            ::sendto(other, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), length) == ssize_t(d.size());
        ::close(other);
        return ok;
    }
    bool hasClient() {
        std::lock_guard<std::mutex> lock(m_);
        return haveClient_;
    }

private:
    static constexpr uint32_t kServerId = 0x5EB7E100;

    // A request from the client: 28 bytes, "DSUC", version 1001, length 12,
    // a CRC that holds, and one of the two payloads.
    void request(const uint8_t* d, ssize_t n, const sockaddr_storage& from, socklen_t length) {
        if (n != 28 || std::memcmp(d, "DSUC", 4) != 0 || d[4] != 0xE9 || d[5] != 0x03 || d[6] != 12 || d[7] != 0) {
            ++bad_;
            return;
        }
        // The CRC field must be zeroed for the check, and the received bytes are const.
        std::vector<uint8_t> copy(d, d + n);
        const uint32_t crc = get32(&copy[8]);
        put32(&copy[8], 0);
        if (zcrc(copy.data(), copy.size()) != crc) {
            ++bad_;
            return;
        }
        const uint32_t id = get32(d + 12), type = get32(d + 16);
        // Zero means no client seen yet. A changed id clears exact_ for good, and as the id
        // outlives stop(), a client must keep its id across a server restart too.
        if (clientId_ != 0 && clientId_ != id) exact_ = false;
        clientId_ = id;
        {
            // The latest valid sender replaces any earlier client, even when its type or payload
            // is not accepted below.
            std::lock_guard<std::mutex> lock(m_);
            client_ = from;
            clientLength_ = length;
            haveClient_ = true;
        }
        // A little-endian count of 4, then slots 0 to 3; a request for fewer slots or in another
        // order does not match.
        static const uint8_t kInfo[8] = {4, 0, 0, 0, 0, 1, 2, 3};
        static const uint8_t kPads[8] = {};
        if (type == 0x100001 && std::memcmp(d + 20, kInfo, 8) == 0) {
            ++info_;
            // One datagram per slot, unconnected ones included, with state 0 in byte 1.
            for (int slot = 0; slot < 4; ++slot) {
                PadState s;
                {
                    std::lock_guard<std::mutex> lock(m_);
                    s = pads_[slot];
                }
                std::vector<uint8_t> p(12, 0);
                p[0] = uint8_t(slot);
                p[1] = s.connected ? 2 : 0;
                p[2] = s.model;
                p[3] = s.connection;
                p[10] = s.battery;
                const std::vector<uint8_t> reply = serverDatagram(kServerId, 0x100001, p);
                ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), length);
            }
        } else if (type == 0x100002 && std::memcmp(d + 20, kPads, 8) == 0) {
            ++padRequests_;
            // Needs no lock, since request() and the check in run() are both on the worker thread.
            lastPadRequest_ = std::chrono::steady_clock::now();
        } else {
            exact_ = false;
        }
    }

    void run() {
        using clock = std::chrono::steady_clock;
        auto next = clock::now();
        // Local to the run, so numbering begins again at 1 after each start().
        uint32_t packet = 0;
        uint8_t buf[2048];
        while (running_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 1) > 0) {
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n > 0) request(buf, n, from, length);
            }
            const auto now = clock::now();
            // Requests are handled on every turn, reports only when a tick is due.
            if (now < next) continue;
            const int rate = rate_.load();
            // The rate is read afresh each tick, so setRate() works while running. 100 Hz gives
            // 10,000 microseconds; zero or less counts as 1 Hz and avoids a division by zero.
            next += std::chrono::microseconds(1'000'000 / (rate > 0 ? rate : 1));
            // After a stall the missed ticks are dropped instead of sent in a burst: due at 5 ms
            // with a 10 ms period but reached at 30 ms, next moves from 15 to 30.
            if (next < now) next = now;
            // Reports flow for a few seconds after each pad data request.
            if (!streaming_ || padRequests_ == 0 || now - lastPadRequest_ > std::chrono::seconds(3)) continue;
            const uint64_t micros =
                uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count());
            for (int slot = 0; slot < 4; ++slot) {
                PadState s;
                {
                    std::lock_guard<std::mutex> lock(m_);
                    s = pads_[slot];
                }
                if (!s.connected) continue;
                ++sent_[slot];
                // One counter serves all slots: with slots 0 and 1 connected, slot 0 gets 1, 3, 5
                // and slot 1 gets 2, 4, 6.
                sendRaw(padReport(kServerId, slot, s, ++packet, micros));
            }
        }
    }

    int fd_ = -1;
    bool v6_ = false;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> streaming_{true};
    std::atomic<int> rate_{100};
    // Guards pads_ and the three client fields below.
    std::mutex m_;
    PadState pads_[4];
    sockaddr_storage client_{};
    socklen_t clientLength_ = 0;
    bool haveClient_ = false;
    std::atomic<int> info_{0}, padRequests_{0}, bad_{0};
    std::atomic<uint32_t> clientId_{0};
    std::atomic<bool> exact_{true};
    std::atomic<uint32_t> sent_[4] = {};
    std::chrono::steady_clock::time_point lastPadRequest_{};
};

}  // namespace dsutest
