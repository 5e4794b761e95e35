#pragma once
// Test side of the command stream: an independent little encoder for the
// expected bytes, and a way to take what the GX API wrote.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "prism/gx/fifo.h"

namespace prism::test {

struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(uint8_t b) {
        v.push_back(b);
        return *this;
    }
    Bytes& u16(uint16_t x) { return u8(x >> 8).u8(x & 0xFF); }
    Bytes& u32(uint32_t x) { return u16(x >> 16).u16(x & 0xFFFF); }
    Bytes& u64(uint64_t x) { return u32(x >> 32).u32(static_cast<uint32_t>(x)); }
    Bytes& f32(float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return u32(b);
    }
    Bytes& raw(std::initializer_list<uint8_t> bytes) {
        v.insert(v.end(), bytes);
        return *this;
    }
    Bytes& bp(uint32_t word) { return u8(0x61).u32(word); }
    Bytes& cp(uint8_t reg, uint32_t value) { return u8(0x08).u8(reg).u32(value); }
    Bytes& xf(uint16_t address, std::initializer_list<uint32_t> words) {
        u8(0x10).u32((static_cast<uint32_t>(words.size() - 1) << 16) | address);
        for (uint32_t w : words) u32(w);
        return *this;
    }
    Bytes& xf_words(uint16_t address, const std::vector<uint32_t>& words) {
        u8(0x10).u32((static_cast<uint32_t>(words.size() - 1) << 16) | address);
        for (uint32_t w : words) u32(w);
        return *this;
    }
    Bytes& ext(uint16_t sub) { return u8(0x50).u16(sub); }
};

// The unpublished bytes of the FIFO buffer, which are then dropped.
inline std::vector<uint8_t> take_stream() {
    std::vector<uint8_t> out(gx::fifo::buffer_data(), gx::fifo::buffer_data() + gx::fifo::buffer_size());
    gx::fifo::clear_buffer();
    return out;
}

inline std::string hex(const std::vector<uint8_t>& v) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += (i % 16 == 0) ? '\n' : ' ';
        s += d[v[i] >> 4];
        s += d[v[i] & 15];
    }
    return s;
}

}  // namespace prism::test
