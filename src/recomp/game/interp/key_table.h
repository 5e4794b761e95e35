#pragma once
// A hash table from 64-bit keys to small values for the capture's and the
// pairing's per-tape maps: open addressing over a power-of-two table, and an
// epoch per slot, so emptying it for the next tape costs nothing and its
// storage is kept from tape to tape. Not thread-safe; each user owns one.

#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::interp {

template <typename V>
class KeyTable {
public:
    void clear() {
        if (++epoch_ == 0) {
            for (Slot& s : slots_) s.epoch = 0;
            epoch_ = 1;
        }
        size_ = 0;
    }

    // Makes room for n keys without growing while they are inserted.
    void reserve(size_t n) {
        size_t want = 16;
        while (want < 2 * n) want *= 2;
        if (want > slots_.size()) rehash(want);
    }

    // The value of `key`, inserting `initial` when it is absent.
    V& at(u64 key, V initial) {
        if (2 * (size_ + 1) > slots_.size()) rehash(slots_.empty() ? 64 : 2 * slots_.size());
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.epoch != epoch_) {
                s = Slot{key, initial, epoch_};
                ++size_;
                return s.value;
            }
            if (s.key == key) return s.value;
        }
    }

    const V* find(u64 key) const {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.epoch != epoch_) return nullptr;
            if (s.key == key) return &s.value;
        }
    }

    size_t size() const { return size_; }

private:
    struct Slot {
        u64 key = 0;
        V value{};
        u32 epoch = 0;
    };

    // The keys are already mixed; fold the high half in for small tables.
    static size_t hash(u64 key) { return static_cast<size_t>(key ^ (key >> 29)); }

    void rehash(size_t n) {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(n, Slot{});
        const u32 oldEpoch = epoch_;
        epoch_ = 1;
        size_ = 0;
        for (const Slot& s : old)
            if (s.epoch == oldEpoch) at(s.key, s.value);
    }

    std::vector<Slot> slots_;
    u32 epoch_ = 1;
    size_t size_ = 0;
};

}  // namespace recomp::interp
