// Test-side writers of disc images, made from the published format
// descriptions and kept apart from the reader under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disctest {

using Bytes = std::vector<uint8_t>;

struct TestFile {
    std::string path;  // "dir/sub/name"
    Bytes data;
};

// A plain GameCube image: boot header with the ID, bi2, apploader, main.dol,
// FST and the files, padded with zeros to total_size.
struct GcmImage {
    Bytes bytes;
    Bytes dol;
    std::vector<uint64_t> file_offsets;  // disc offset of each file, in input order
};
GcmImage writeGcm(const std::string& id6, const Bytes& dol, const std::vector<TestFile>& files, uint64_t total_size,
                  uint64_t first_file_at = 0x20000);

// A small DOL with one text and one data section of random bytes.
Bytes makeDol(uint32_t seed, size_t text_size, size_t data_size);
Bytes randomBytes(uint32_t seed, size_t n);

// Junk as the disc generator makes it: 17 big-endian seed words, output
// starting `skip` bytes into the stream.
Bytes junk(const uint32_t seed[17], uint64_t skip, size_t n);

enum class WiaMethod { None = 0, Purge = 1, Bzip2 = 2, Lzma = 3, Lzma2 = 4, Zstd = 5 };

struct JunkRun {
    uint64_t offset;  // disc offset; the run stays inside one 0x8000 block
    size_t size;
    uint32_t seed[17];
};

struct WiaOptions {
    bool rvz = false;
    WiaMethod method = WiaMethod::None;
    uint32_t chunk = 2u << 20;
    std::vector<JunkRun> junk;           // RVZ: stored as seeds instead of bytes
    bool store_first_group_raw = false;  // RVZ: a group kept uncompressed
};
Bytes writeWia(const Bytes& iso, const WiaOptions& opt);

// TGC wrapper around a plain image (moves the FST's file area by `shift`).
Bytes writeTgc(const Bytes& iso);

}  // namespace disctest
