/*
 * Turns raw DSU bytes into the client's data and back, holding no socket or lock of its own.
 * Requests leave through buildRequest, which stamps length and CRC. A received datagram goes
 * through checkDatagram first, and an accepted pad report then goes to decodePadData, which
 * updates the caller's slot array and returns what changed. decodePadData does no bounds check
 * before reading up to byte 55, so the checks must come first, together with the minimum length
 * named in the header.
 */
#include "port/dsu/dsu_protocol.h"

#include <cmath>
#include <cstring>

namespace port::dsu {

namespace {

constexpr uint64_t kSecondNs = 1'000'000'000ull;
constexpr double kStandardGravity = 9.80665;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    // Each byte is widened before its shift: a plain uint8_t promotes to int, and a top byte of
    // 0x80 or more shifted by 24 would not fit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) { return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32; }
float lef32(const uint8_t* p) {
    const uint32_t bits = le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes 68..99: a timestamp, the accelerometer (g) and the gyroscope
// (degrees a second); false when a value is not finite once in SDL's units.
bool readMotion(const uint8_t* d, Slot& s) {
    // Decoded into locals so that one bad value leaves the slot's previous sample and timestamp
    // whole.
    float accel[3], gyro[3];
    for (int i = 0; i < 3; ++i) {
        const double a = static_cast<double>(lef32(d + 76 + 4 * i)) * kStandardGravity;
        const double g = static_cast<double>(lef32(d + 88 + 4 * i)) * kRadiansPerDegree;
        accel[i] = static_cast<float>(a);
        gyro[i] = static_cast<float>(g);
        // Tested after narrowing to float: a finite 1e38 g scales to about 9.8e38, beyond float's
        // range, and is refused too.
        if (!std::isfinite(accel[i]) || !std::isfinite(gyro[i])) return false;
    }
    std::memcpy(s.accel, accel, sizeof accel);
    std::memcpy(s.gyro, gyro, sizeof gyro);
    s.motionTimestamp = le64(d + 68);
    s.hasMotion = true;
    return true;
}

}  // namespace

namespace {

const uint32_t* crcTable() {
    static const auto table = [] {
        struct Table {
            uint32_t v[256];
        } t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.v[i] = c;
        }
        return t;
    }();
    return table.v;
}

// Takes and returns the raw register, without the inversions at start and end, so that calls can
// be chained over separate pieces.
uint32_t crcFeed(uint32_t c, const uint8_t* p, std::size_t n) {
    const uint32_t* t = crcTable();
    for (std::size_t i = 0; i < n; ++i) c = t[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}

}  // namespace

uint32_t crc32(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    return crcFeed(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> buildRequest(uint32_t clientId, uint32_t type, const uint8_t* payload, std::size_t size) {
    // Zero filling matters: bytes 8..11 must still be zero when the CRC is computed over the whole
    // datagram below.
    std::vector<uint8_t> d(kHeaderSize + size, 0);
    std::memcpy(d.data(), "DSUC", 4);
    put16(&d[4], kProtocolVersion);
    // An 8-byte payload makes 28 bytes and so a length of 12. The field holds 16 bits, which
    // limits the payload to 65531 bytes.
    put16(&d[6], static_cast<uint16_t>(d.size() - 16));
    put32(&d[12], clientId);
    put32(&d[16], type);
    if (size) std::memcpy(&d[kHeaderSize], payload, size);
    put32(&d[8], crc32(d.data(), d.size()));
    return d;
}

std::vector<uint8_t> infoRequest(uint32_t clientId) {
    // A little-endian count of 4, then one byte for each slot asked about.
    static const uint8_t kPayload[8] = {4, 0, 0, 0, 0, 1, 2, 3};
    return buildRequest(clientId, kControllerInfo, kPayload, sizeof kPayload);
}

std::vector<uint8_t> padDataRequest(uint32_t clientId) {
    static const uint8_t kPayload[8] = {};
    return buildRequest(clientId, kPadData, kPayload, sizeof kPayload);
}

const char* checkReason(Check check) {
    switch (check) {
        case Check::NotDsus:
            return "not DSUS";
        case Check::VersionOrLength:
            return "version or length";
        case Check::Crc:
            return "CRC";
        default:
            return "accepted";
    }
}

Check checkDatagram(const uint8_t* data, std::size_t size, Header& h, std::size_t& counted) {
    counted = size;
    // The size test comes first; it keeps the magic comparison and the header reads inside the
    // buffer.
    if (size < kHeaderSize || std::memcmp(data, "DSUS", 4) != 0) return Check::NotDsus;
    h.version = le16(data + 4);
    h.length = le16(data + 6);
    // Summed as size_t, so a length of 65535 gives 65551 instead of wrapping. It is at least 16,
    // so used - 12 below cannot underflow.
    const std::size_t used = static_cast<std::size_t>(h.length) + 16;
    // Older versions pass; only a newer one, or a length claiming more bytes than arrived, is
    // refused.
    if (h.version > kProtocolVersion || used > size) return Check::VersionOrLength;
    // The CRC over the bytes in use, its own field taken as zero.
    static const uint8_t kZero[4] = {};
    // Fed in three pieces because the received buffer is const: bytes 0..7, four zeros in place of
    // the CRC field, then byte 12 up to the end in use.
    uint32_t c = crcFeed(0xFFFFFFFFu, data, 8);
    c = crcFeed(c, kZero, 4);
    c = crcFeed(c, data + 12, used - 12) ^ 0xFFFFFFFFu;
    if (c != le32(data + 8)) {
        counted = used;
        return Check::Crc;
    }
    // Sender and type are filled in only on acceptance, while version and length are already set
    // when a later check fails.
    h.senderId = le32(data + 12);
    h.type = le32(data + 16);
    return Check::Accepted;
}

Decoded decodePadData(const uint8_t* d, std::size_t used, Slot slots[kSlots], uint64_t now) {
    Decoded out;
    const uint8_t index = d[20];
    if (index >= kSlots) return out;
    out.slot = index;
    Slot& s = slots[index];
    // A pad counts as connected only with byte 21 equal to 2 and byte 31 nonzero. Otherwise just
    // the flag drops; buttons, sticks and motion keep their last values.
    if (d[21] != 2 || d[31] == 0) {
        s.connected = false;
        return out;
    }
    // Both flags compare with the slot's old contents, so they must be worked out before the
    // assignments below.
    out.becameConnected = !s.connected;
    out.buttonsChanged = s.buttons1 != d[36] || s.buttons2 != d[37] || s.home != d[38];
    s.connected = true;
    s.lastReport = now;
    s.model = d[22];
    s.connection = d[23];
    s.battery = d[30];
    s.buttons1 = d[36];
    s.buttons2 = d[37];
    s.home = d[38];
    s.touch = d[39];
    s.leftX = d[40];
    s.leftY = d[41];
    s.rightX = d[42];
    s.rightY = d[43];
    s.analogR2 = d[54];
    s.analogL2 = d[55];
    // The motion block needs 100 bytes in use. A shorter report keeps the earlier sample, and a
    // bad block costs only the motion, not the buttons and sticks.
    if (used >= static_cast<std::size_t>(kMotionLength) + 16 && !readMotion(d, s)) out.badMotion = true;
    // The report that ends a window is counted as the first of the next: with 100 reports counted,
    // one arriving 1.002 s after the start stores 100 and restarts at 1. Only a report can end a
    // window, so the stored count stands still during silence.
    if (now - s.windowStart >= kSecondNs) {
        s.packetsLastSecond = s.packetsThisSecond;
        s.packetsThisSecond = 1;
        s.windowStart = now;
        out.windowEnded = true;
    } else {
        ++s.packetsThisSecond;
    }
    return out;
}

const char* modelName(uint8_t model) { return model == 1 ? "partial gyro" : model == 2 ? "full gyro" : "no gyro"; }

const char* connectionName(uint8_t connection) {
    return connection == 1 ? "USB" : connection == 2 ? "Bluetooth" : "network";
}

const char* batteryName(uint8_t battery) {
    switch (battery) {
        case 0x01:
            return "dying";
        case 0x02:
            return "low";
        case 0x03:
            return "medium";
        case 0x04:
            return "high";
        case 0x05:
            return "full";
        case 0xEE:
            return "charging";
        case 0xEF:
            return "charged";
        default:
            return "";
    }
}

}  // namespace port::dsu
