#pragma once
// Files of the replacement tests: folders, ImageMagick pictures, DDS files
// written from their header table here, PNG headers made by Python's zlib,
// XXH64 keys from xxhsum, and a texture factory that records what it makes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "prism/texture/replacement/replacement.h"
#include "prism/texture/texture_format.h"
#include "tests/support/shell_command.h"

namespace replacement_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline void write_file(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline Bytes read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// ImageMagick with the given arguments before the output file; true when it
// made the file.
inline bool magick(const std::string& args, const fs::path& out) {
    fs::create_directories(out.parent_path());
    const std::string cmd = std::string(TEX_TEST_CONVERT) + " " + args + " " + quoted(out) + " 2>&1";
    return std::system(cmd.c_str()) == 0 && fs::exists(out);
}

// The XXH64 (seed 0) of bytes as xxhsum computes it: 16 hex digits.
inline std::string xxhsum64(const Bytes& bytes, const fs::path& scratch) {
    write_file(scratch, bytes);
    const test_support::CommandResult r = test_support::runCommand("xxhsum -H64 " + quoted(scratch) + " 2>/dev/null");
    if (r.code != 0 || r.out.size() < 16) return {};
    return r.out.substr(0, 16);
}
inline uint64_t hex64(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 16); }

// An uncompressed 32-bit DDS (R, G, B, A bytes), every level filled with one
// value per level.
inline Bytes rgba_dds(uint32_t w, uint32_t h, uint32_t mips, uint8_t fill = 0x40) {
    Bytes f(128, 0);
    auto put = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(f.data(), "DDS ", 4);
    put(4, 124);
    put(8, mips > 1 ? 0x2100F : 0x100F);
    put(12, h);
    put(16, w);
    put(20, w * 4);
    put(28, mips);
    put(76, 32);
    put(80, 0x41);
    put(88, 32);
    put(92, 0xFF);
    put(96, 0xFF00);
    put(100, 0xFF0000);
    put(104, 0xFF000000u);
    put(108, mips > 1 ? 0x401008 : 0x1000);
    for (uint32_t m = 0; m < mips; ++m) {
        const uint64_t n = uint64_t(std::max<uint32_t>(w >> m, 1)) * std::max<uint32_t>(h >> m, 1) * 4;
        f.insert(f.end(), size_t(n), uint8_t(fill + m));
    }
    return f;
}

// A PNG signature and IHDR chunk (CRC from Python's zlib) stating a size,
// followed by an IEND: the header of a picture that is not there.
inline Bytes png_header(uint32_t w, uint32_t h, const fs::path& scratch) {
    const std::string cmd = std::string(TEX_TEST_PYTHON) +
                            " -c \"import struct,zlib,sys;c=lambda t,d:struct.pack('>I',len(d))+t+d+struct.pack('>I',"
                            "zlib.crc32(t+d));sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack("
                            "'>IIBBBBB'," +
                            std::to_string(w) + "," + std::to_string(h) +
                            ",8,6,0,0,0))+c(b'IDAT',zlib.compress(b'\\0'*64))+c(b'IEND',b''))\" > " + quoted(scratch);
    if (std::system(cmd.c_str()) != 0) return {};
    return read_file(scratch);
}

// What the recording factory made, in order.
struct Made {
    std::string label;
    uint32_t format = 0, width = 0, height = 0, mips = 0;
    uint64_t bytes = 0;
};
class RecordingFactory {
public:
    RecordingFactory() {
        prism::texture::replacement::set_texture_factory(
            [this](const std::string& label, const prism::texture::replacement::ReplacementImage& image) {
                std::lock_guard lock(mutex_);
                made_.push_back({label, image.format, image.width, image.height, image.mip_count, image.bytes.size()});
                // No device behind it: only its size and format matter here.
                return std::make_shared<prism::texture::TextureRef>(
                    nullptr, nullptr, nullptr, WGPUExtent3D{image.width, image.height, 1}, image.format,
                    image.mip_count, prism::texture::kNoGxFormat);
            });
    }
    ~RecordingFactory() { prism::texture::replacement::set_texture_factory(nullptr); }
    std::vector<Made> made() {
        std::lock_guard lock(mutex_);
        return made_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        made_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<Made> made_;
};

}  // namespace replacement_test
