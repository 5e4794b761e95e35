// Plain ISO/GCM, CISO, WBFS and GCZ images.
#include "prism/disc/reader.h"

#include <algorithm>

#include <zlib.h>

namespace prism::disc {
namespace {

// Caps on block sizes read from image headers: a damaged header must not
// make us allocate gigabytes.
constexpr uint64_t kMaxBlockSize = 64u << 20;

class IsoReader final : public Reader {
public:
    explicit IsoReader(SourcePtr src) : src_(std::move(src)) {}
    Format format() const override { return Format::Iso; }
    uint64_t size() const override { return src_->size(); }

protected:
    bool read_impl(uint64_t offset, uint8_t* dst, size_t len) override { return src_->read_exact(offset, dst, len); }

private:
    SourcePtr src_;
};

// "CISO", block size (LE), then one byte per block: 1 when the block is
// stored. Stored blocks follow the 0x8000-byte header in order; the others
// read as zeros.
class CisoReader final : public BlockReader {
public:
    static constexpr uint64_t kHeader = 0x8000;
    static constexpr size_t kMapSize = kHeader - 8;

    CisoReader(SourcePtr src, uint64_t block_size, std::vector<int64_t> slots, uint64_t size)
        : BlockReader(block_size), src_(std::move(src)), slots_(std::move(slots)), size_(size) {}
    Format format() const override { return Format::Ciso; }
    uint64_t size() const override { return size_; }

protected:
    bool load_block(uint64_t index, uint8_t* out) override {
        if (index >= slots_.size() || slots_[index] < 0) return true;  // absent: zeros
        uint64_t at = kHeader + uint64_t(slots_[index]) * block_size_;
        return src_->read_exact(at, out, block_size_);
    }

private:
    SourcePtr src_;
    std::vector<int64_t> slots_;
    uint64_t size_;
};

// WBFS: "WBFS", sector count, log2 of the drive sector size, log2 of the
// WBFS sector size; a table of disc slots; per disc a 0x100-byte header copy
// and a big-endian u16 per disc block naming the WBFS sector that holds it
// (0 = not stored).
class WbfsReader final : public BlockReader {
public:
    WbfsReader(SourcePtr src, uint64_t block_size, std::vector<uint16_t> map)
        : BlockReader(block_size), src_(std::move(src)), map_(std::move(map)) {}
    Format format() const override { return Format::Wbfs; }
    uint64_t size() const override { return map_.size() * block_size_; }

protected:
    bool load_block(uint64_t index, uint8_t* out) override {
        if (index >= map_.size() || map_[index] == 0) return true;
        return src_->read_exact(uint64_t(map_[index]) * block_size_, out, block_size_);
    }

private:
    SourcePtr src_;
    std::vector<uint16_t> map_;
};

// GCZ: 32-byte header (LE): magic, sub type, compressed size, data size,
// block size, block count; then a u64 offset per block (top bit: stored
// uncompressed), an Adler-32 per block, and the blocks (zlib streams).
class GczReader final : public BlockReader {
public:
    GczReader(SourcePtr src, uint64_t block_size, uint64_t data_size, uint64_t data_start, std::vector<uint64_t> ptrs,
              std::vector<uint32_t> sums, uint64_t compressed_size)
        : BlockReader(block_size),
          src_(std::move(src)),
          data_size_(data_size),
          data_start_(data_start),
          ptrs_(std::move(ptrs)),
          sums_(std::move(sums)),
          compressed_size_(compressed_size) {}
    Format format() const override { return Format::Gcz; }
    uint64_t size() const override { return data_size_; }

protected:
    bool load_block(uint64_t index, uint8_t* out) override {
        constexpr uint64_t kStored = uint64_t(1) << 63;
        if (index >= ptrs_.size()) return false;
        uint64_t start = ptrs_[index] & ~kStored;
        uint64_t end = index + 1 < ptrs_.size() ? ptrs_[index + 1] & ~kStored : compressed_size_;
        if (end < start || end - start > 2 * block_size_ + 1024) return false;
        std::vector<uint8_t> raw(static_cast<size_t>(end - start));
        if (!src_->read_exact(data_start_ + start, raw.data(), raw.size())) return false;
        uint32_t sum = uint32_t(adler32(adler32(0, nullptr, 0), raw.data(), uInt(raw.size())));
        if (sum != sums_[index]) return false;
        uint64_t want = std::min<uint64_t>(block_size_, data_size_ - index * block_size_);
        if (ptrs_[index] & kStored) {
            if (raw.size() < want) return false;
            std::memcpy(out, raw.data(), size_t(std::min<uint64_t>(raw.size(), block_size_)));
            return true;
        }
        int64_t n = inflate_zlib(raw.data(), raw.size(), out, size_t(block_size_));
        return n >= 0 && uint64_t(n) >= want;
    }

private:
    SourcePtr src_;
    uint64_t data_size_, data_start_;
    std::vector<uint64_t> ptrs_;
    std::vector<uint32_t> sums_;
    uint64_t compressed_size_;
};

}  // namespace

ReaderResult open_iso(SourcePtr src) {
    uint8_t head[0x440];
    if (src->size() < sizeof head || !src->read_exact(0, head, sizeof head))
        return support::fail("the file is too small to be a disc image");
    if (be32(head + 0x1C) != kGameCubeMagic && be32(head + 0x18) != kWiiMagic)
        return support::fail("the file is not a GameCube disc image in a known format");
    return std::make_unique<IsoReader>(std::move(src));
}

ReaderResult open_ciso(SourcePtr src) {
    std::vector<uint8_t> head(CisoReader::kHeader);
    if (!src->read_exact(0, head.data(), head.size())) return support::fail("the CISO header is truncated");
    uint64_t bs = le32(head.data() + 4);
    if (bs == 0 || bs > kMaxBlockSize) return support::fail("the CISO header has a bad block size");
    std::vector<int64_t> slots(CisoReader::kMapSize, -1);
    int64_t stored = 0;
    size_t last = 0;
    for (size_t i = 0; i < CisoReader::kMapSize; ++i) {
        uint8_t flag = head[8 + i];
        if (flag > 1) return support::fail("the CISO block map is damaged");
        if (flag) {
            slots[i] = stored++;
            last = i + 1;
        }
    }
    if (stored == 0 || CisoReader::kHeader + uint64_t(stored - 1) * bs >= src->size())
        return support::fail("the CISO image is truncated");
    // The map does not record the disc's size: use a whole GameCube disc, or
    // more when stored blocks reach further.
    uint64_t size = std::max<uint64_t>(last * bs, std::min<uint64_t>(kGameCubeDiscSize, CisoReader::kMapSize * bs));
    slots.resize(size_t((size + bs - 1) / bs), -1);
    return std::make_unique<CisoReader>(std::move(src), bs, std::move(slots), size);
}

ReaderResult open_wbfs(SourcePtr src) {
    uint8_t head[12];
    if (!src->read_exact(0, head, sizeof head)) return support::fail("the WBFS header is truncated");
    unsigned hd_shift = head[8], wbfs_shift = head[9];
    if (hd_shift < 9 || hd_shift > 16 || wbfs_shift < 15 || wbfs_shift > 26 || wbfs_shift < hd_shift)
        return support::fail("the WBFS header has bad sector sizes");
    uint64_t hd_sec = uint64_t(1) << hd_shift, wbfs_sec = uint64_t(1) << wbfs_shift;
    // Every disc slot has room for a dual-layer Wii disc in 0x8000-byte sectors.
    uint64_t blocks = (143432ull * 2) >> (wbfs_shift - 15);
    uint64_t info_size = (0x100 + blocks * 2 + hd_sec - 1) / hd_sec * hd_sec;
    std::vector<uint8_t> table(static_cast<size_t>(hd_sec - 12));
    if (!src->read_exact(12, table.data(), table.size())) return support::fail("the WBFS header is truncated");
    auto slot = std::find_if(table.begin(), table.end(), [](uint8_t b) { return b != 0; });
    if (slot == table.end()) return support::fail("the WBFS image holds no disc");
    uint64_t info_at = hd_sec + uint64_t(slot - table.begin()) * info_size;
    std::vector<uint8_t> info(static_cast<size_t>(0x100 + blocks * 2));
    if (!src->read_exact(info_at, info.data(), info.size())) return support::fail("the WBFS disc table is truncated");
    std::vector<uint16_t> map(static_cast<size_t>(blocks));
    for (size_t i = 0; i < map.size(); ++i) map[i] = be16(info.data() + 0x100 + 2 * i);
    return std::make_unique<WbfsReader>(std::move(src), wbfs_sec, std::move(map));
}

ReaderResult open_gcz(SourcePtr src) {
    uint8_t head[32];
    if (!src->read_exact(0, head, sizeof head)) return support::fail("the GCZ header is truncated");
    uint64_t compressed = le64(head + 8), data_size = le64(head + 16);
    uint64_t bs = le32(head + 24), count = le32(head + 28);
    if (bs == 0 || bs > kMaxBlockSize || data_size == 0 || count != (data_size + bs - 1) / bs)
        return support::fail("the GCZ header is damaged");
    uint64_t table_end = 32 + count * 12;
    if (table_end > src->size() || compressed > src->size() - table_end)
        return support::fail("the GCZ image is truncated");
    std::vector<uint8_t> raw(static_cast<size_t>(count * 12));
    if (!src->read_exact(32, raw.data(), raw.size())) return support::fail("the GCZ image is truncated");
    std::vector<uint64_t> ptrs(static_cast<size_t>(count));
    std::vector<uint32_t> sums(static_cast<size_t>(count));
    for (size_t i = 0; i < count; ++i) {
        ptrs[i] = le64(raw.data() + 8 * i);
        sums[i] = le32(raw.data() + count * 8 + 4 * i);
    }
    return std::make_unique<GczReader>(std::move(src), bs, data_size, table_end, std::move(ptrs), std::move(sums),
                                       compressed);
}

}  // namespace prism::disc
