#pragma once
// The DSU datagrams: what the client sends, the checks a datagram from a
// server must pass, and the fields of a pad data report. Every multi-byte
// field is little-endian; a CRC-32 over the whole datagram (with its own
// field zeroed) guards both directions.
//
// Header, 20 bytes: magic ("DSUC" from the client, "DSUS" from a server),
// u16 version (1001), u16 length (datagram size - 16), u32 CRC-32, u32
// sender id, u32 message type; the payload follows.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace port::dsu {

inline constexpr uint16_t kProtocolVersion = 1001;
inline constexpr uint32_t kControllerInfo = 0x100001;
inline constexpr uint32_t kPadData = 0x100002;
inline constexpr std::size_t kHeaderSize = 20;
// A pad data report reaches analog L2 (byte 55) from this length on; the
// motion block (bytes 68..99) from kMotionLength on.
inline constexpr uint16_t kMinPadDataLength = 40;
inline constexpr uint16_t kMotionLength = 84;
inline constexpr int kSlots = 4;

// The reflected CRC-32 of IEEE 802.3 (zlib's): "123456789" gives 0xCBF43926.
uint32_t crc32(const uint8_t* data, std::size_t size);

// A client request: header, then the payload, the CRC written last.
std::vector<uint8_t> buildRequest(uint32_t clientId, uint32_t type, const uint8_t* payload, std::size_t size);
// Controller information on slots 0..3, and pad data of every pad: 28 bytes each.
std::vector<uint8_t> infoRequest(uint32_t clientId);
std::vector<uint8_t> padDataRequest(uint32_t clientId);

enum class Check { Accepted, NotDsus, VersionOrLength, Crc };
const char* checkReason(Check check);  // "not DSUS", "version or length", "CRC"

struct Header {
    uint16_t version = 0;
    uint16_t length = 0;  // the datagram's bytes in use are length + 16
    uint32_t senderId = 0;
    uint32_t type = 0;
};
// Checks a received datagram in the protocol's order; bytes past length + 16
// are ignored. `counted` is the size a rejection reports (the received size,
// or length + 16 for a CRC mismatch).
Check checkDatagram(const uint8_t* data, std::size_t size, Header& header, std::size_t& counted);

// What the client keeps of one pad slot of a server.
struct Slot {
    bool connected = false;
    uint64_t lastReport = 0;  // ns, steady clock
    uint8_t model = 0, connection = 0, battery = 0;
    uint8_t buttons1 = 0, buttons2 = 0, home = 0, touch = 0;
    uint8_t leftX = 128, leftY = 128, rightX = 128, rightY = 128;
    uint8_t analogL2 = 0, analogR2 = 0;
    uint32_t packetsThisSecond = 0, packetsLastSecond = 0;
    uint64_t windowStart = 0;
    // The last motion sample that was whole and finite: accelerometer in
    // m/s², gyroscope in rad/s (the server sends g and degrees a second).
    bool hasMotion = false;
    float accel[3] = {}, gyro[3] = {};
    uint64_t motionTimestamp = 0;  // µs, the server's clock
};

struct Decoded {
    int slot = -1;  // -1: ignored (a slot above 3)
    bool becameConnected = false;
    bool buttonsChanged = false;
    bool badMotion = false;    // a motion block with a value that is not a finite number: not taken
    bool windowEnded = false;  // a second of reports was counted into packetsLastSecond
};
// A checked pad data report (length > 39) into its slot; `now` in ns.
Decoded decodePadData(const uint8_t* data, std::size_t used, Slot slots[kSlots], uint64_t now);

// The texts of the report's fields.
const char* modelName(uint8_t model);            // "partial gyro", "full gyro", "no gyro"
const char* connectionName(uint8_t connection);  // "USB", "Bluetooth", "network"
const char* batteryName(uint8_t battery);        // "" when the value names none

}  // namespace port::dsu
