// Internal: the format back ends behind Disc.
#pragma once

#include "prism/disc/disc.h"

#include <cstring>
#include <mutex>

namespace prism::disc {

inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p + 4)) << 32 | le32(p); }

inline constexpr uint32_t kGameCubeMagic = 0xC2339F3D;  // boot header +0x1C
inline constexpr uint32_t kWiiMagic = 0x5D1C9EA3;       // boot header +0x18
inline constexpr uint64_t kGameCubeDiscSize = 1459978240;

// The image's bytes, closed once when the last owner lets go.
class Source {
public:
    explicit Source(const StreamSource& s);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    // Reads exactly len bytes; false on error or a short read.
    bool read_exact(uint64_t offset, void* dst, size_t len) const;
    uint64_t size() const { return size_; }
    bool valid() const { return valid_; }

private:
    StreamSource s_;
    uint64_t size_ = 0;
    bool valid_ = false;
};

// Logical disc bytes. read() checks the range and serialises the back end,
// whose block caches are not thread-safe.
class Reader {
public:
    virtual ~Reader() = default;
    virtual Format format() const = 0;
    virtual uint64_t size() const = 0;
    bool read(uint64_t offset, void* dst, size_t len);

protected:
    virtual bool read_impl(uint64_t offset, uint8_t* dst, size_t len) = 0;

private:
    std::mutex mutex_;
};

// Back ends made of equal blocks, each loaded whole and cached.
class BlockReader : public Reader {
protected:
    explicit BlockReader(uint64_t block_size) : block_size_(block_size) {}
    // Fills out (already block_size bytes) with block index. False when damaged.
    virtual bool load_block(uint64_t index, uint8_t* out) = 0;
    bool read_impl(uint64_t offset, uint8_t* dst, size_t len) override;

    uint64_t block_size_;

private:
    std::vector<uint8_t> cache_;
    uint64_t cached_ = ~uint64_t(0);
};

using ReaderPtr = std::unique_ptr<Reader>;
using SourcePtr = std::shared_ptr<Source>;

// Each fails with a message when the image is damaged or not of its format's
// shape.
using ReaderResult = support::Result<ReaderPtr>;
ReaderResult open_iso(SourcePtr src);
ReaderResult open_ciso(SourcePtr src);
ReaderResult open_gcz(SourcePtr src);
ReaderResult open_wia(SourcePtr src);
ReaderResult open_wbfs(SourcePtr src);
ReaderResult open_tgc(SourcePtr src);

// Chooses the back end by the image's magic.
ReaderResult open_reader(SourcePtr src);

// Decoders for compressed blocks. Each writes at most out_len bytes and
// returns the count written, or -1 for a damaged stream.
int64_t inflate_zlib(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len);
int64_t decode_bzip2(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len);
// props: the 5-byte LZMA properties or the 1-byte LZMA2 dictionary byte.
int64_t decode_lzma(bool lzma2, const uint8_t* props, size_t props_len, const uint8_t* in, size_t in_len, uint8_t* out,
                    size_t out_len);
int64_t decode_zstd(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len);

}  // namespace prism::disc
