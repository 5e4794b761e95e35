#pragma once
// A guest value changed for one call of a game function and put back after
// it, only when the function left it as it was set: a value the game changed
// meanwhile is the game's and stays. The destructor also runs when a guest
// thread ends inside the call (its exit unwinds through the hook).
#include <cstring>

#include "src/recomp/ctx.h"

namespace recomp::gameplay {

template <class T>
class GuestRestore {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "a guest byte, halfword or word");

public:
    GuestRestore(u32 address, T value) : address_(address), old_(read(address)), set_(value) { write(address, value); }
    ~GuestRestore() {
        if (read(address_) == set_) write(address_, old_);
    }
    GuestRestore(const GuestRestore&) = delete;
    GuestRestore& operator=(const GuestRestore&) = delete;
    T old() const { return old_; }

    static T read(u32 a) {
        u32 raw = sizeof(T) == 1 ? rd8(a) : sizeof(T) == 2 ? rd16(a) : rd32(a);
        T v;
        if constexpr (sizeof(T) == 1) {
            const u8 b = u8(raw);
            std::memcpy(&v, &b, 1);
        } else if constexpr (sizeof(T) == 2) {
            const u16 h = u16(raw);
            std::memcpy(&v, &h, 2);
        } else {
            std::memcpy(&v, &raw, 4);
        }
        return v;
    }
    static void write(u32 a, T v) {
        if constexpr (sizeof(T) == 1) {
            u8 b;
            std::memcpy(&b, &v, 1);
            wr8(a, b);
        } else if constexpr (sizeof(T) == 2) {
            u16 h;
            std::memcpy(&h, &v, 2);
            wr16(a, h);
        } else {
            u32 w;
            std::memcpy(&w, &v, 4);
            wr32(a, w);
        }
    }

private:
    u32 address_;
    T old_;
    T set_;
};

}  // namespace recomp::gameplay
