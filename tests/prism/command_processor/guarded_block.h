#pragma once
// A block of command bytes that ends exactly at an inaccessible page, so a
// read one byte past the published range faults at once.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace prism::command_processor::test {

class GuardedBlock {
public:
    explicit GuardedBlock(const std::vector<uint8_t>& bytes) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t data_pages = (bytes.size() + page - 1) / page + 1;
        length_ = (data_pages + 1) * page;
        void* m = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<uint8_t*>(m);
        uint8_t* guard = base_ + data_pages * page;
        mprotect(guard, page, PROT_NONE);
        data_ = guard - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
        size_ = static_cast<uint32_t>(bytes.size());
    }
    ~GuardedBlock() { munmap(base_, length_); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    const uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }

private:
    uint8_t* base_ = nullptr;
    size_t length_ = 0;
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

}  // namespace prism::command_processor::test
