// TGC: a GameCube disc image wrapped for the console's demo discs.
//
// A big-endian header (magic 0xAE0F38A2, then the header size, the disc
// header area size, the real offsets and sizes of the FST, main.dol, the file
// area and the banner, and the file area's virtual offset) precedes an
// embedded image. File offsets in its FST are virtual; we present the
// embedded image with its boot header and FST rewritten to real offsets.
#include "prism/disc/reader.h"

#include <algorithm>

namespace prism::disc {
namespace {

constexpr uint32_t kMaxFst = 64u << 20;

class TgcReader final : public Reader {
public:
    TgcReader(SourcePtr src, uint64_t base, std::vector<uint8_t> boot, uint64_t fst_at, std::vector<uint8_t> fst)
        : src_(std::move(src)), base_(base), boot_(std::move(boot)), fst_at_(fst_at), fst_(std::move(fst)) {}
    Format format() const override { return Format::Tgc; }
    uint64_t size() const override { return src_->size() - base_; }

protected:
    bool read_impl(uint64_t offset, uint8_t* dst, size_t len) override {
        if (!src_->read_exact(base_ + offset, dst, len)) return false;
        overlay(offset, dst, len, 0, boot_);
        overlay(offset, dst, len, fst_at_, fst_);
        return true;
    }

private:
    static void overlay(uint64_t offset, uint8_t* dst, size_t len, uint64_t at, const std::vector<uint8_t>& bytes) {
        uint64_t lo = std::max(offset, at), hi = std::min(offset + len, at + bytes.size());
        if (lo < hi) std::memcpy(dst + (lo - offset), bytes.data() + (lo - at), size_t(hi - lo));
    }
    SourcePtr src_;
    uint64_t base_;
    std::vector<uint8_t> boot_;
    uint64_t fst_at_;
    std::vector<uint8_t> fst_;
};

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

ReaderResult open_tgc(SourcePtr src) {
    uint8_t h[0x38];
    if (!src->read_exact(0, h, sizeof h)) return support::fail("the TGC header is truncated");
    uint64_t base = be32(h + 0x08);
    uint64_t fst_real = be32(h + 0x10), fst_size = be32(h + 0x14);
    uint64_t dol_real = be32(h + 0x1C);
    int64_t shift = int64_t(be32(h + 0x24)) - int64_t(be32(h + 0x34)) - int64_t(base);
    if (base < sizeof h || base > src->size() || src->size() - base < 0x440 || fst_real < base || dol_real < base ||
        fst_size > kMaxFst || fst_size < 12)
        return support::fail("the TGC header is damaged");
    std::vector<uint8_t> boot(0x440), fst(static_cast<size_t>(fst_size));
    if (!src->read_exact(base, boot.data(), boot.size()) || !src->read_exact(fst_real, fst.data(), fst.size()))
        return support::fail("the TGC image is truncated");
    if (be32(boot.data() + 0x1C) != kGameCubeMagic) return support::fail("the TGC image holds no GameCube disc");
    put_be32(boot.data() + 0x420, uint32_t(dol_real - base));
    put_be32(boot.data() + 0x424, uint32_t(fst_real - base));
    put_be32(boot.data() + 0x428, uint32_t(fst_size));
    uint64_t entries = be32(fst.data() + 8);
    if (entries == 0 || entries > fst_size / 12) return support::fail("the TGC file table is damaged");
    for (uint64_t i = 1; i < entries; ++i) {
        uint8_t* e = fst.data() + 12 * i;
        if (e[0] == 0) put_be32(e + 4, uint32_t(int64_t(be32(e + 4)) + shift));
    }
    return std::make_unique<TgcReader>(std::move(src), base, std::move(boot), fst_real - base, std::move(fst));
}

}  // namespace prism::disc
