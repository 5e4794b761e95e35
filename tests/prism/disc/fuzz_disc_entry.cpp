// Fuzz entry for the disc reader: any bytes, opened as an image, must end in
// a clean result. Shared by the libFuzzer target and the replay test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "prism/disc/disc.h"
#include "tests/support/result.h"

namespace {
// Borrows the caller's bytes and frees nothing, so the source below has no close callback. The
// object is declared before the disc and so outlives it.
struct Mem {
    const uint8_t* data;
    size_t size;
};
int64_t memRead(void* user, uint64_t off, void* dst, size_t len) {
    auto* m = static_cast<Mem*>(user);
    if (off >= m->size) return 0;
    // Compares with the bytes left instead of adding `off` and `len`, because that sum could
    // overflow for offsets taken from a damaged image.
    size_t n = len < m->size - off ? len : size_t(m->size - off);
    std::memcpy(dst, m->data + off, n);
    return int64_t(n);
}
int64_t memSize(void* user) { return int64_t(static_cast<Mem*>(user)->size); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mem m{data, size};
    prism::disc::StreamSource s{&m, memRead, memSize, nullptr};
    std::string error;
    auto disc = test_support::take(prism::disc::Disc::open_stream(s), error);
    if (!disc) return 0;
    uint8_t header[0x440];
    (void)disc->read_header(header, sizeof header);
    auto part = test_support::take(disc->open_partition_kind(0), error);
    if (!part) return 0;
    std::vector<uint8_t> buf;
    // Bounds the work for one input: at most 64 files are opened, and the read below is capped at
    // 1 MiB each.
    int budget = 64;
    part->iterate_fst([&](uint32_t index, int kind, std::string_view, uint32_t) -> uint32_t {
        if (kind == prism::disc::kFstFile && budget-- > 0) {
            if (auto f = part->open_file(index)) {
                // The size comes from the image and may be close to 4 GiB, so it must be clipped
                // before it sizes the buffer.
                buf.resize(std::min<uint32_t>(f->size(), 1u << 20));
                (void)f->read(buf.data(), buf.size());
                (void)f->seek(-1, 2);
                (void)f->read(buf.data(), 1);
            }
        }
        return index + 1;
    });
    uint32_t found = 0;
    (void)part->find_file("/a/b", &found);
    return 0;
}
