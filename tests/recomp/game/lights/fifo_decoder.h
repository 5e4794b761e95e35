/*
 * Turns a byte buffer into a Decoded record for tests to assert on. Decoder::decode moves one
 * cursor forward, making sure a command's bytes are present before stepping over them, and stops
 * at the first command it cannot frame. CP loads fill the register copies that vertex_size reads,
 * so a draw is sized by the loads ahead of it. payload_size does the sizing for extension
 * commands, and the free functions at the end select and read the lighting ones.
 */
#pragma once
// A GX command stream decoder of the tests' own, written from the console's
// command formats and prism's extension framing (0x50, a big-endian 16-bit
// subcommand, the payload), independent of the command processor: it walks
// the stream command by command, sizing draws from the vertex descriptor and
// attribute formats the CP loads set, and keeps the extension commands in
// order with a count of the draws before each.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fifotest {

struct Extension {
    uint16_t sub = 0;
    std::vector<uint8_t> payload;
    uint32_t draws_before = 0;  // console and sized draws since the stream began
    // at() throws std::out_of_range past the end, so a payload that is too short fails the test;
    // be32 and f32 behave the same.
    uint32_t u8(size_t at) const { return payload.at(at); }
    uint32_t be32(size_t at) const {
        return uint32_t(payload.at(at)) << 24 | uint32_t(payload.at(at + 1)) << 16 | uint32_t(payload.at(at + 2)) << 8 |
               payload.at(at + 3);
    }
    // Copies the bits of the rebuilt word, so the host's byte order does not matter: 3F 80 00 00
    // gives 0x3F800000, which is 1.0f.
    float f32(size_t at) const {
        const uint32_t u = be32(at);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
};

struct Decoded {
    std::vector<Extension> extensions;
    uint32_t draws = 0;
    std::string error;  // empty when every byte was framed
};

class Decoder {
public:
    // The register copies are members and are not reset here, so a second call on the same Decoder
    // sizes draws with the state the first one left. After an error, the commands framed so far
    // are still returned.
    Decoded decode(const uint8_t* p, size_t n) {
        Decoded out;
        size_t i = 0;
        // Tests that k bytes from the cursor lie inside the buffer. Callers must break on false
        // before reading them, since be16 and be32 below check no bounds.
        auto need = [&](size_t k) {
            if (i + k <= n) return true;
            out.error = "cut at " + std::to_string(i);
            return false;
        };
        auto be16 = [&](size_t at) { return uint32_t(p[at]) << 8 | p[at + 1]; };
        auto be32 = [&](size_t at) { return be16(at) << 16 | be16(at + 2); };
        while (i < n && out.error.empty()) {
            const uint8_t op = p[i];
            if (op == 0x00) {
                ++i;
            } else if ((op & 0xF8) == 0x08) {  // CP load
                if (!need(6)) break;
                cp(p[i + 1], be32(i + 2));
                i += 6;
            } else if ((op & 0xF8) == 0x10) {  // XF load
                if (!need(5)) break;
                // The high half of the word is the number of 32-bit values minus one: 3 there
                // means 4 values, so the command takes 5 + 16 = 21 bytes.
                const uint32_t count = (be32(i + 1) >> 16) + 1;
                if (!need(5 + 4 * size_t(count))) break;
                i += 5 + 4 * size_t(count);
            } else if (op >= 0x20 && op < 0x40) {  // indexed XF loads
                if (!need(5)) break;
                i += 5;
            } else if ((op & 0xF8) == 0x40) {  // call display list
                // Stepped over without following the address: draws inside the list are not
                // counted and its CP loads do not reach the register copies.
                if (!need(9)) break;
                i += 9;
            } else if ((op & 0xF8) == 0x48) {
                ++i;
            } else if ((op & 0xF8) == 0x60) {  // BP load
                if (!need(5)) break;
                i += 5;
            } else if (op >= 0x80 && op < 0xC0 && (op & 0xF8) != 0x88) {  // draw
                if (!need(3)) break;
                // The low three opcode bits choose the attribute format. Three vertices of 12
                // bytes make 36, and the whole command 39.
                const size_t bytes = size_t(be16(i + 1)) * vertex_size(op & 7);
                if (!need(3 + bytes)) break;
                i += 3 + bytes;
                ++out.draws;
            } else if ((op & 0xF8) == 0x50) {  // prism extension
                if (!need(3)) break;
                Extension e;
                e.sub = uint16_t(be16(i + 1));
                // Taken before the increment further down, so a sized draw does not count itself.
                e.draws_before = out.draws;
                const size_t at = i + 3;
                const long size = payload_size(e.sub, p, at, n);
                if (size < 0) {
                    out.error = "unknown subcommand " + std::to_string(e.sub) + " at " + std::to_string(i);
                    break;
                }
                i = at;
                if (!need(size_t(size))) break;
                e.payload.assign(p + at, p + at + size);
                i = at + size_t(size);
                if (e.sub == 0x0040 || e.sub == 0x0041) ++out.draws;
                out.extensions.push_back(std::move(e));
            } else {
                out.error = "unknown opcode " + std::to_string(op) + " at " + std::to_string(i);
            }
        }
        return out;
    }

private:
    // The vertex descriptor (CP 0x50 low, 0x60 high) and the attribute
    // formats (CP 0x70, 0x80, 0x90 + format).
    uint32_t vcd_lo_ = 0, vcd_hi_ = 0, vat_a_[8] = {}, vat_b_[8] = {}, vat_c_[8] = {};

    void cp(uint8_t reg, uint32_t v) {
        if (reg == 0x50) vcd_lo_ = v;
        else if (reg == 0x60) vcd_hi_ = v;
        else if (reg >= 0x70 && reg < 0x78) vat_a_[reg - 0x70] = v;
        else if (reg >= 0x80 && reg < 0x88) vat_b_[reg - 0x80] = v;
        else if (reg >= 0x90 && reg < 0x98) vat_c_[reg - 0x90] = v;
    }

    static uint32_t component_bytes(uint32_t fmt) { return fmt <= 1 ? 1 : fmt <= 3 ? 2 : 4; }
    static uint32_t colour_bytes(uint32_t fmt) {
        static const uint32_t kBytes[8] = {2, 3, 4, 2, 3, 4, 4, 4};
        return kBytes[fmt & 7];
    }

    // Sums the bytes of one vertex in format f, which must be below 8; both callers mask it. An
    // attribute's two-bit kind is 0 for absent, 1 for stored in place, 2 for an 8-bit index and 3
    // for a 16-bit index.
    uint32_t vertex_size(uint32_t f) const {
        uint32_t size = 0;
        for (int b = 0; b <= 8; ++b) size += (vcd_lo_ >> b) & 1;  // matrix indices, one byte each
        const uint32_t a = vat_a_[f], b = vat_b_[f], c = vat_c_[f];
        const auto attr = [&](uint32_t kind, uint32_t direct, uint32_t indices) {
            if (kind == 1) size += direct;
            else if (kind == 2) size += indices;
            else if (kind == 3) size += 2 * indices;
        };
        // An A register of 9 means three components of format 4, so a direct position takes 3 * 4
        // = 12 bytes.
        attr((vcd_lo_ >> 9) & 3, ((a & 1) ? 3 : 2) * component_bytes((a >> 1) & 7), 1);
        const bool nbt = (a >> 9) & 1, index3 = (a >> 31) & 1;
        // With nbt, normal, binormal and tangent come together as nine components. Indexed, they
        // share one index unless index3 is set; 16-bit indices then take 2 * 3 = 6 bytes.
        attr((vcd_lo_ >> 11) & 3, (nbt ? 9 : 3) * component_bytes((a >> 10) & 7), nbt && index3 ? 3 : 1);
        attr((vcd_lo_ >> 13) & 3, colour_bytes((a >> 14) & 7), 1);
        attr((vcd_lo_ >> 15) & 3, colour_bytes((a >> 18) & 7), 1);
        const uint32_t tex_cnt[8] = {(a >> 21) & 1, b & 1,        (b >> 9) & 1,  (b >> 18) & 1,
                                     (b >> 27) & 1, (c >> 5) & 1, (c >> 14) & 1, (c >> 23) & 1};
        const uint32_t tex_fmt[8] = {(a >> 22) & 7, (b >> 1) & 7, (b >> 10) & 7, (b >> 19) & 7,
                                     (b >> 28) & 7, (c >> 6) & 7, (c >> 15) & 7, (c >> 24) & 7};
        for (int t = 0; t < 8; ++t)
            attr((vcd_hi_ >> (2 * t)) & 3, (tex_cnt[t] ? 2 : 1) * component_bytes(tex_fmt[t]), 1);
        return size;
    }

    // Returns -1 for a subcommand it does not know. It runs before the payload is known to be
    // complete, so a length field cut off by the end reads as 0; the result still covers the fixed
    // header, and the need check in decode then reports the cut.
    long payload_size(uint16_t sub, const uint8_t* p, size_t at, size_t n) const {
        auto be16 = [&](size_t k) { return at + k + 2 <= n ? long(uint32_t(p[at + k]) << 8 | p[at + k + 1]) : 0L; };
        auto be32 = [&](size_t k) {
            return at + k + 4 <= n ? long(uint32_t(be16(k)) << 16 | uint32_t(be16(k + 2))) : 0L;
        };
        if (sub >= 0x0010 && sub < 0x0020) return 13;
        switch (sub) {
            case 0x0001:
                return 24;
            case 0x0002:
                return 16;
            case 0x0003:
                return 64;
            case 0x0020:
            case 0x0022:
                return 2 + be16(0);
            case 0x0021:
            case 0x0038:
            case 0x003A:
            case 0x0054:
                return 0;
            case 0x0030:
                return 42;
            case 0x0031:
                return 23;
            case 0x0032:
            case 0x0033:
            case 0x0068:
                return 4;
            case 0x0034:
            case 0x0037:
            case 0x0039:
                return 8;
            case 0x0035:
                return 16;
            case 0x0036:
                return 13;
            case 0x0040:
                return 5 + be32(1);
            case 0x0041: {
                const long count = be16(1), indices = be32(3);
                const uint8_t op = at < n ? p[at] : 0;
                // The first payload byte carries the vertex format. Four vertices of 12 bytes with
                // six indices make 7 + 12 + 48 = 67 bytes.
                return 7 + 2 * indices + count * long(vertex_size(op & 7));
            }
            case 0x0050:
                return 5;
            case 0x0051:
            case 0x0052:
            case 0x0055:
            case 0x0060:
            case 0x0061:
            case 0x0062:
            case 0x0063:
            case 0x0064:
                return 1;
            case 0x0053:
                // A count byte, then 88 bytes for each record: two records make 177.
                return at < n ? 1 + 88L * p[at] : 1;
            case 0x1000:
                return 20;
            default:
                return -1;
        }
    }
};

// The extension commands that steer the enhanced renderer and the game's
// shadow pass: tags, lights, scene end, offscreen passes.
inline bool lighting_command(uint16_t sub) {
    return sub == 0x0052 || sub == 0x0053 || sub == 0x0054 || sub == 0x0055 || sub == 0x0039 || sub == 0x003A;
}
inline std::vector<Extension> lighting_commands(const Decoded& d) {
    std::vector<Extension> out;
    for (const Extension& e : d.extensions)
        if (lighting_command(e.sub)) out.push_back(e);
    return out;
}

// One light record of a 0x0053 payload (record k, word w).
inline uint32_t light_word(const Extension& e, uint32_t k, uint32_t w) { return e.be32(1 + 88 * size_t(k) + 4 * w); }
// Record 1, word 2 starts at 1 + 88 + 8 = 97. Keep w below 22, or the read lands in the following
// record.
inline float light_float(const Extension& e, uint32_t k, uint32_t w) { return e.f32(1 + 88 * size_t(k) + 4 * w); }

}  // namespace fifotest
