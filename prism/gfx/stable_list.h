#pragma once
// An append-only list whose elements never move and whose indexing touches
// no memory an append can free: one thread appends while another reads the
// elements it was told about (through a queue that orders the two). A
// std::deque does not give the second: its index map is reallocated as it
// grows, under the reader's feet. Chunks double in size (64, 128, ...), so
// 32 chunk pointers cover any count.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace prism::gfx {

template <class T>
class StableList {
public:
    StableList() = default;
    StableList(const StableList&) = delete;
    StableList& operator=(const StableList&) = delete;
    StableList(StableList&& o) noexcept { take(o); }
    StableList& operator=(StableList&& o) noexcept {
        if (this != &o) {
            clear();
            take(o);
        }
        return *this;
    }
    ~StableList() { clear(); }

    size_t size() const { return size_.load(std::memory_order_acquire); }
    bool empty() const { return size() == 0; }

    T& operator[](size_t i) { return *slot(i); }
    const T& operator[](size_t i) const { return *slot(i); }
    T& front() { return *slot(0); }
    T& back() { return *slot(size() - 1); }
    const T& back() const { return *slot(size() - 1); }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        const size_t n = size_.load(std::memory_order_relaxed);
        const Where w = where(n);
        if (!chunks_[w.chunk])
            chunks_[w.chunk] =
                static_cast<T*>(::operator new(sizeof(T) * chunk_size(w.chunk), std::align_val_t(alignof(T))));
        T* p = new (chunks_[w.chunk] + w.offset) T(std::forward<Args>(args)...);
        size_.store(n + 1, std::memory_order_release);
        return *p;
    }
    void push_back(T&& v) { emplace_back(std::move(v)); }
    void push_back(const T& v) { emplace_back(v); }

    // Not while another thread reads.
    void clear() {
        const size_t n = size_.load(std::memory_order_relaxed);
        for (size_t i = 0; i < n; ++i) slot(i)->~T();
        for (auto& c : chunks_) {
            if (c) ::operator delete(c, std::align_val_t(alignof(T)));
            c = nullptr;
        }
        size_.store(0, std::memory_order_release);
    }

    template <class L, class V>
    class Iter {
    public:
        Iter(L* list, size_t i) : list_(list), i_(i) {}
        V& operator*() const { return (*list_)[i_]; }
        V* operator->() const { return &(*list_)[i_]; }
        Iter& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iter& o) const { return i_ == o.i_; }
        bool operator!=(const Iter& o) const { return i_ != o.i_; }

    private:
        L* list_;
        size_t i_;
    };
    Iter<StableList, T> begin() { return {this, 0}; }
    Iter<StableList, T> end() { return {this, size()}; }
    Iter<const StableList, const T> begin() const { return {this, 0}; }
    Iter<const StableList, const T> end() const { return {this, size()}; }

private:
    static constexpr size_t kFirstChunk = 64;
    static constexpr size_t kChunks = 32;
    struct Where {
        size_t chunk, offset;
    };
    static size_t chunk_size(size_t chunk) { return kFirstChunk << chunk; }
    // Chunk k starts at 64 * (2^k - 1).
    static Where where(size_t i) {
        const size_t j = i / kFirstChunk + 1;
        const size_t k = 63 - static_cast<size_t>(__builtin_clzll(j));
        return {k, i - kFirstChunk * ((size_t{1} << k) - 1)};
    }
    T* slot(size_t i) const {
        const Where w = where(i);
        return chunks_[w.chunk] + w.offset;
    }
    void take(StableList& o) {
        for (size_t k = 0; k < kChunks; ++k) chunks_[k] = std::exchange(o.chunks_[k], nullptr);
        size_.store(o.size_.exchange(0, std::memory_order_acq_rel), std::memory_order_release);
    }

    T* chunks_[kChunks] = {};
    std::atomic<size_t> size_{0};
};

}  // namespace prism::gfx
