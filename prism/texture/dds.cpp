/*
 * Reads DDS images from memory or from disk and writes RGBA8 ones. Every load goes through parse,
 * which accepts just a single 2D image with its mip chain in a known format, and then through
 * take_levels, which checks the byte range and fetches the levels in one read. The memory and file
 * variants differ in the read callback they hand over; the mip variants first ask choose_level
 * where to start. A load that fails at any step returns an ImageData whose valid flag was never
 * set.
 */
#include "prism/texture/dds.h"

#include <cstring>
#include <string_view>

#include "prism/platform/file_io.h"
#include "prism/texture/texture_format.h"
#include "support/atomic_file.h"

namespace prism::texture::dds {

namespace {

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kCapsComplex = 0x8, kCapsMipmap = 0x400000;
constexpr uint32_t kCaps2Cubemap = 0x200, kCaps2Volume = 0x200000;
constexpr uint32_t kPfFourCC = 0x4, kPfRgb = 0x40;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Packs the first character into the lowest byte, as le32 does with the file's bytes, so the two
// compare directly: "DXT1" becomes 0x31545844.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Returns 0 for a format that is not taken, which parse treats as a refusal. In the ASTC range the
// first two numbers of each group of four are accepted: 138 gives kASTC4x4Unorm + 2 and 139 gives
// + 3, while 136 and 137 fall through to 0.
uint32_t dxgi_format(uint32_t dxgi) {
    using namespace wgpu_format;
    switch (dxgi) {
        case 28:
            return kRGBA8Unorm;
        case 71:
            return kBC1RGBAUnorm;
        case 77:
            return kBC3RGBAUnorm;
        case 83:
            return kBC5RGUnorm;
        case 87:
            return kBGRA8Unorm;
        case 98:
            return kBC7RGBAUnorm;
        default:
            break;
    }
    // ASTC: 134/135 (4x4) ... 186/187 (12x12), four numbers a block size.
    if (dxgi >= 134 && dxgi <= 187 && (dxgi - 134) % 4 < 2)
        return kASTC4x4Unorm + (dxgi - 134) / 4 * 2 + (dxgi - 134) % 4;
    return 0;
}

// Reads the chosen levels of a parsed file; `read` fills (offset, size).
template <typename Read>
ImageData take_levels(const Info& info, uint32_t first, uint64_t available, Read read) {
    ImageData out;
    // The levels lie one after another, largest first, so the bytes before level `first` are
    // skipped and the rest is read whole. An 8x8 RGBA8 image with four levels holds 256 + 64 + 16
    // + 4 = 340 bytes; from level 1 on, 256 are skipped and 84 read.
    const uint64_t skip = texture_data_size(info.format, info.width, info.height, first);
    const uint64_t all = texture_data_size(info.format, info.width, info.height, info.mip_count);
    if (all == 0 || all == UINT64_MAX || skip > all) return out;
    const uint64_t size = all - skip;
    const uint64_t start = uint64_t(info.data_offset) + skip;
    // The first test catches a sum that wrapped, and the second must precede the subtraction in
    // the third. The buffer is sized after them, so a header that claims more than the file holds
    // allocates nothing.
    if (start < skip || start > available || size > available - start) return out;
    out.data.resize(size_t(size));
    if (!read(start, out.data.data(), size_t(size))) return ImageData{};
    out.format = info.format;
    out.width = std::max<uint32_t>(info.width >> first, 1);
    out.height = std::max<uint32_t>(info.height >> first, 1);
    out.mip_count = info.mip_count - first;
    out.is_base_level = first == 0;
    out.valid = true;
    return out;
}

// For 1024x512 and a limit of 256, level 1 (512x256) is still too wide and level 2 (256x128) is
// chosen. When even the last level is too large there is no answer, and the caller loads nothing.
std::optional<uint32_t> choose_level(const Info& info, uint32_t max_dimension) {
    if (max_dimension == 0) return std::nullopt;
    for (uint32_t i = 0; i < info.mip_count; ++i) {
        if (std::max<uint32_t>(info.width >> i, 1) <= max_dimension &&
            std::max<uint32_t>(info.height >> i, 1) <= max_dimension)
            return i;
    }
    return std::nullopt;
}

// Opens a file and parses its header from at most its first 148 bytes.
struct OpenFile {
    platform::io::Stream stream;
    Info info;
    uint64_t size = 0;
};
std::optional<OpenFile> open_dds(const std::filesystem::path& path) {
    OpenFile f;
    f.stream = platform::io::open_file(path, "rb");
    if (!f.stream) return std::nullopt;
    const int64_t size = sdl::SDL_GetIOSize(f.stream.get());
    if (size < 0) return std::nullopt;
    f.size = uint64_t(size);
    uint8_t head[kDx10HeaderSize];
    // A file may be shorter than the longer header; parse checks the length it is given and needs
    // all 148 bytes for a DX10 header alone.
    const size_t n = size_t(std::min<uint64_t>(f.size, sizeof head));
    if (!platform::io::read_at(f.stream.get(), 0, head, n)) return std::nullopt;
    const std::optional<Info> info = parse(std::span<const uint8_t>(head, n));
    if (!info) return std::nullopt;
    f.info = *info;
    return f;
}

}  // namespace

std::optional<Info> parse(std::span<const uint8_t> b) {
    if (b.size() < kHeaderSize) return std::nullopt;
    const uint8_t* p = b.data();
    // Offsets count from the magic, so the 124-byte header ends at 128, kHeaderSize. The header
    // and the pixel format inside it each state their own size, and both must match.
    if (le32(p) != kMagic || le32(p + 4) != 124 || le32(p + 76) != 32) return std::nullopt;
    Info info;
    info.height = le32(p + 12);
    info.width = le32(p + 16);
    if (info.width == 0 || info.height == 0) return std::nullopt;
    // Larger images than any device takes come only from damaged or hostile files.
    if (info.width > kMaxTextureDimension || info.height > kMaxTextureDimension) return std::nullopt;
    const uint32_t caps = le32(p + 108), caps2 = le32(p + 112);
    // Cube maps and volumes hold more than one 2D chain, which the size sums in take_levels do not
    // cover.
    if (caps2 & (kCaps2Cubemap | kCaps2Volume)) return std::nullopt;
    const uint32_t pf_flags = le32(p + 80), cc = le32(p + 84);
    info.data_offset = kHeaderSize;
    if (pf_flags & kPfFourCC) {
        if (cc == fourcc("DXT1")) {
            info.format = texture::wgpu_format::kBC1RGBAUnorm;
        } else if (cc == fourcc("DXT5")) {
            info.format = texture::wgpu_format::kBC3RGBAUnorm;
        } else if (cc == fourcc("ATI2")) {
            info.format = texture::wgpu_format::kBC5RGUnorm;
        } else if (cc == fourcc("DX10")) {
            // So far just 128 bytes are known to be there; the extension adds 20 more. It must
            // describe a 2D texture with an array size of 1.
            if (b.size() < kDx10HeaderSize) return std::nullopt;
            if (le32(p + 132) != 3 || le32(p + 140) != 1) return std::nullopt;
            info.format = dxgi_format(le32(p + 128));
            if (info.format == 0) return std::nullopt;
            info.data_offset = kDx10HeaderSize;
        } else {
            return std::nullopt;
        }
    } else {
        if (!(pf_flags & kPfRgb) || le32(p + 88) != 32) return std::nullopt;
        // The masks apply to a little-endian word, so a red mask of 0xFF means red is the first
        // byte in memory (RGBA) and 0xFF0000 means it is the third (BGRA).
        const uint32_t r = le32(p + 92), g = le32(p + 96), bl = le32(p + 100), a = le32(p + 104);
        if (r == 0xFF && g == 0xFF00 && bl == 0xFF0000 && a == 0xFF000000u)
            info.format = texture::wgpu_format::kRGBA8Unorm;
        else if (r == 0xFF0000 && g == 0xFF00 && bl == 0xFF && a == 0xFF000000u)
            info.format = texture::wgpu_format::kBGRA8Unorm;
        else return std::nullopt;
    }
    // A count of 0 or 1 means one level and needs no flags. A longer chain must be announced by
    // the header flag and both caps bits, and may not exceed what the size allows, which also
    // bounds the later shifts by level.
    const uint32_t count = le32(p + 28);
    if (count < 2) {
        info.mip_count = 1;
    } else {
        const uint32_t flags = le32(p + 8);
        if (!(flags & kFlagMipCount) || !(caps & kCapsComplex) || !(caps & kCapsMipmap)) return std::nullopt;
        if (count > max_mip_count(info.width, info.height)) return std::nullopt;
        info.mip_count = count;
    }
    return info;
}

ImageData load(std::span<const uint8_t> bytes) {
    const std::optional<Info> info = parse(bytes);
    if (!info) return {};
    return take_levels(*info, 0, bytes.size(), [&](uint64_t at, uint8_t* dst, size_t n) {
        std::memcpy(dst, bytes.data() + at, n);
        return true;
    });
}

ImageData load_mip(std::span<const uint8_t> bytes, uint32_t max_dimension) {
    const std::optional<Info> info = parse(bytes);
    if (!info) return {};
    const std::optional<uint32_t> first = choose_level(*info, max_dimension);
    if (!first) return {};
    return take_levels(*info, *first, bytes.size(), [&](uint64_t at, uint8_t* dst, size_t n) {
        std::memcpy(dst, bytes.data() + at, n);
        return true;
    });
}

// Only the header and the levels are read, so a file padded with a huge
// tail costs no more than its image.
ImageData load_file(const std::filesystem::path& path) {
    std::optional<OpenFile> f = open_dds(path);
    if (!f) return {};
    return take_levels(f->info, 0, f->size, [&](uint64_t at, uint8_t* dst, size_t n) {
        return platform::io::read_at(f->stream.get(), at, dst, n);
    });
}

ImageData load_file_mip(const std::filesystem::path& path, uint32_t max_dimension) {
    std::optional<OpenFile> f = open_dds(path);
    if (!f) return {};
    const std::optional<uint32_t> first = choose_level(f->info, max_dimension);
    if (!first) return {};
    return take_levels(f->info, *first, f->size, [&](uint64_t at, uint8_t* dst, size_t n) {
        return platform::io::read_at(f->stream.get(), at, dst, n);
    });
}

bool write_rgba8_file(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      std::span<const uint8_t> pixels) {
    if (width == 0 || height == 0 || width > kMaxTextureDimension || height > kMaxTextureDimension) return false;
    const uint64_t size = uint64_t(width) * height * 4;
    if (pixels.size() < size) return false;
    // Zero filling gives the fields not set below their value, among them the second caps word,
    // which parse needs free of the cube and volume bits.
    std::vector<uint8_t> file(kHeaderSize + size_t(size), 0);
    uint8_t* h = file.data();
    put32(h, kMagic);
    put32(h + 4, 124);
    put32(h + 8, 0x100F);
    put32(h + 12, height);
    put32(h + 16, width);
    put32(h + 20, width * 4);
    put32(h + 28, 1);
    put32(h + 76, 32);
    // 0x41 includes kPfRgb, and with the masks below parse reads the file back as RGBA8. The level
    // count of 1 needs no mip flags.
    put32(h + 80, 0x41);
    put32(h + 88, 32);
    put32(h + 92, 0xFF);
    put32(h + 96, 0xFF00);
    put32(h + 100, 0xFF0000);
    put32(h + 104, 0xFF000000u);
    put32(h + 108, 0x1000);
    std::memcpy(h + kHeaderSize, pixels.data(), size_t(size));
    return support::writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()))
        .ok();
}

}  // namespace prism::texture::dds
