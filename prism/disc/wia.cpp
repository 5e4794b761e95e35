// WIA and RVZ images (GameCube raw-data regions).
//
// Layout (big-endian): a 0x48-byte file header ("WIA\1" or "RVZ\1", versions,
// size of the disc record, hashes, ISO size, file size), the disc record
// (disc type, compression, level, chunk size, the disc's first 0x80 bytes,
// partition/raw-data/group tables with their offsets and compressed sizes,
// compressor properties), the compressed tables, then the groups. Each
// raw-data region starts at an offset rounded down to 0x8000 and is cut into
// chunk-sized groups. RVZ groups may hold "packed" data: runs of literal
// bytes and runs of junk regenerated from a 68-byte seed.
#include "prism/disc/reader.h"

#include <algorithm>

namespace prism::disc {
namespace {

constexpr uint64_t kMaxChunk = 128u << 20;
constexpr uint64_t kMaxIsoSize = uint64_t(16) << 30;
// With 0x18-byte entries this holds a decoded raw-data table to 24 MiB.
constexpr uint32_t kMaxTableEntries = 1u << 20;
constexpr size_t kSha1Size = 20;
// Stored data may be up to 16 times its decoded size plus 1 MiB. A 32 KiB chunk therefore allows
// 1.5 MiB, and the slack keeps very small tables from being refused.
constexpr uint64_t kMaxGroupGrowth = 16;
constexpr uint64_t kMaxGroupSlack = 1u << 20;

enum Compression : uint32_t { kNone = 0, kPurge = 1, kBzip2 = 2, kLzma = 3, kLzma2 = 4, kZstd = 5 };

// The generator behind GameCube and Wii junk data: a lagged Fibonacci
// generator (k = 521, j = 32) seeded with 17 words.
class JunkGenerator {
public:
    static constexpr size_t kK = 521, kJ = 32, kSeedWords = 17;

    // Expands 17 big-endian words to the full 521-word state. Each new word depends on earlier
    // ones, word 17 on words 0, 1 and 16, so the loop must run upwards.
    void set_seed(const uint8_t* seed) {
        for (size_t i = 0; i < kSeedWords; ++i) buf_[i] = be32(seed + 4 * i);
        for (size_t i = kSeedWords; i < kK; ++i) buf_[i] = (buf_[i - 17] << 23) ^ (buf_[i - 16] >> 9) ^ buf_[i - 1];
        // Output takes bits 16-23 from 18 bits up: fold that in once here.
        for (uint32_t& x : buf_) x = (x & 0xFF00FFFF) | ((x >> 2) & 0x00FF0000);
        // Four rounds are thrown away before any output. One round more or less would shift the
        // whole sequence by 2084 bytes, the size of the state.
        for (int i = 0; i < 4; ++i) forward();
        pos_ = 0;
    }
    // Moves by bytes, with a new round for every 2084 passed. From position 0, skipping 5000 runs
    // forward() twice and ends at byte 832.
    void skip(uint64_t n) {
        pos_ += n;
        while (pos_ >= kK * 4) {
            forward();
            pos_ -= kK * 4;
        }
    }
    void generate(uint8_t* out, uint64_t n) {
        while (n > 0) {
            // Words are emitted high byte first: position 6 is word 1, byte 2, which is a shift by
            // 8.
            size_t word = size_t(pos_ / 4), byte = size_t(pos_ % 4);
            *out++ = uint8_t(buf_[word] >> (24 - 8 * byte));
            --n;
            skip(1);
        }
    }

private:
    // Makes the next 521 words in place. The first 32 need the old tail of the buffer, and the
    // others need words already renewed in this round, so neither the loops nor their direction
    // can be swapped.
    void forward() {
        for (size_t i = 0; i < kJ; ++i) buf_[i] ^= buf_[i + kK - kJ];
        for (size_t i = kJ; i < kK; ++i) buf_[i] ^= buf_[i - kJ];
    }
    uint32_t buf_[kK] = {};
    // Byte position in the state, below 2084 between calls.
    uint64_t pos_ = 0;
};

struct Region {
    // end is exclusive and not rounded.
    uint64_t start, end;  // disc bytes covered, start rounded down to 0x8000
    // A slice of groups_, which init() checks against the group count.
    uint32_t first_group, groups;
};

struct Group {
    uint64_t offset;  // in the file
    // Zero means that nothing is stored and the group reads as zeros.
    uint32_t size;    // stored bytes
    bool compressed;
    // Size after decompression but before unpack(); zero when the data is not packed, as in every
    // WIA group.
    uint32_t packed_size;
};

// init() must succeed before the first read, as it fills the tables the other methods rely on.
// read_impl then finds the region and group for an offset, load_group brings that group into
// cache_ through decode() and, for packed data, unpack(), and the bytes are copied from there.
class WiaReader final : public Reader {
public:
    Format format() const override { return rvz_ ? Format::Rvz : Format::Wia; }
    uint64_t size() const override { return iso_size_; }

    support::Result<> init(SourcePtr src);

protected:
    bool read_impl(uint64_t offset, uint8_t* dst, size_t len) override;

private:
    // Decodes `stored` bytes of the file's compression into exactly out.size()
    // bytes (zero-filled where purge leaves gaps). False when damaged.
    bool decode(const std::vector<uint8_t>& stored, bool compressed, std::vector<uint8_t>& out) const;
    bool read_table(uint64_t at, uint64_t stored_size, size_t want, std::vector<uint8_t>& out) const;
    bool load_group(const Region& r, uint32_t k);
    bool unpack(const std::vector<uint8_t>& packed, uint64_t disc_offset, std::vector<uint8_t>& out) const;

    SourcePtr src_;
    bool rvz_ = false;
    uint32_t compression_ = 0;
    uint64_t chunk_ = 0, iso_size_ = 0;
    uint8_t dhead_[0x80] = {};
    uint8_t props_[7] = {};
    size_t props_len_ = 0;
    std::vector<Region> regions_;
    std::vector<Group> groups_;
    std::vector<uint8_t> cache_;
    // Index into groups_ of the group held in cache_. Group indexes are 32-bit, so all ones can
    // mean none.
    uint64_t cached_ = ~uint64_t(0);
};

bool WiaReader::decode(const std::vector<uint8_t>& stored, bool compressed, std::vector<uint8_t>& out) const {
    const size_t want = out.size();
    // Data stored plainly may be longer than needed, and the excess is ignored; shorter data is
    // damage.
    if (!compressed || compression_ == kNone) {
        if (stored.size() < want) return false;
        if (want) std::memcpy(out.data(), stored.data(), want);
        return true;
    }
    int64_t n = -1;
    switch (compression_) {
        case kPurge: {
            // Segments (offset, size, bytes), then a SHA-1 of the whole; gaps are zeros.
            if (stored.size() < kSha1Size) return false;
            std::fill(out.begin(), out.end(), 0);
            // The last 20 bytes are the hash, so the segments must end before them.
            size_t end = stored.size() - kSha1Size, p = 0;
            while (p < end) {
                if (end - p < 8) return false;
                uint64_t off = be32(stored.data() + p), len = be32(stored.data() + p + 4);
                p += 8;
                // Both the source and the target range are checked by subtraction. With want
                // 0x8000, a segment of 0x20 bytes at 0x7FF0 fails, since only 0x10 fit.
                if (len > end - p || off > want || len > want - off) return false;
                if (len) std::memcpy(out.data() + off, stored.data() + p, size_t(len));
                p += size_t(len);
            }
            return true;
        }
        case kBzip2:
            n = decode_bzip2(stored.data(), stored.size(), out.data(), want);
            break;
        case kLzma:
            n = decode_lzma(false, props_, props_len_, stored.data(), stored.size(), out.data(), want);
            break;
        case kLzma2:
            n = decode_lzma(true, props_, props_len_, stored.data(), stored.size(), out.data(), want);
            break;
        case kZstd:
            n = decode_zstd(stored.data(), stored.size(), out.data(), want);
            break;
        default:
            return false;
    }
    // The decoders can return a short count for truncated input, so only an exact match is
    // accepted.
    return n >= 0 && size_t(n) == want;
}

// Tables use the same compression as groups, so compression_ and the properties must be set before
// this is called. For an uncompressed image decode() simply copies.
bool WiaReader::read_table(uint64_t at, uint64_t stored_size, size_t want, std::vector<uint8_t>& out) const {
    // Checked before the allocation, because stored_size comes straight from the header.
    if (stored_size > src_->size() || stored_size > kMaxGroupGrowth * want + kMaxGroupSlack) return false;
    std::vector<uint8_t> stored(static_cast<size_t>(stored_size));
    if (!src_->read_exact(at, stored.data(), stored.size())) return false;
    out.assign(want, 0);
    return decode(stored, true, out);
}

support::Result<> WiaReader::init(SourcePtr src) {
    src_ = std::move(src);
    uint8_t head[0x48 + 0xDC];
    if (!src_->read_exact(0, head, sizeof head)) return support::fail("the WIA/RVZ header is truncated");
    // open_reader has already matched the magic, so the first letter is enough to tell the two
    // formats apart.
    rvz_ = head[0] == 'R';
    const uint8_t* d = head + 0x48;
    iso_size_ = be64(head + 0x24);
    compression_ = be32(d + 4);
    chunk_ = be32(d + 0xC);
    std::memcpy(dhead_, d + 0x10, sizeof dhead_);
    uint32_t n_raw = be32(d + 0xB4);
    uint64_t raw_off = be64(d + 0xB8);
    uint32_t raw_size = be32(d + 0xC0);
    uint32_t n_groups = be32(d + 0xC4);
    uint64_t group_off = be64(d + 0xC8);
    uint32_t group_size = be32(d + 0xD0);
    // The length byte can be as high as 255, while props_ holds 7. decode_lzma later insists on
    // the exact length for its variant.
    props_len_ = std::min<size_t>(d[0xD4], sizeof props_);
    std::memcpy(props_, d + 0xD5, sizeof props_);

    if (be32(head + 0xC) < 0xDC || be32(d) != 1)
        return support::fail(be32(d) == 2 ? "Wii images are not supported" : "the WIA/RVZ disc record is damaged");
    if (compression_ > kZstd || (rvz_ && compression_ == kPurge))
        return support::fail("the WIA/RVZ image uses an unknown compression");
    // A zero chunk size would make read_impl divide by zero, and the caps bound what the tables
    // and groups can allocate.
    if (chunk_ == 0 || chunk_ > kMaxChunk || chunk_ % 0x8000 != 0 || iso_size_ == 0 || iso_size_ > kMaxIsoSize ||
        n_raw > kMaxTableEntries || n_groups > kMaxTableEntries)
        return support::fail("the WIA/RVZ disc record is damaged");

    std::vector<uint8_t> raw;
    if (!read_table(raw_off, raw_size, size_t(n_raw) * 0x18, raw))
        return support::fail("the WIA/RVZ raw-data table is damaged");
    // RVZ entries carry a third word, the packed size.
    const size_t gsize = rvz_ ? 12 : 8;
    std::vector<uint8_t> gt;
    if (!read_table(group_off, group_size, size_t(n_groups) * gsize, gt))
        return support::fail("the WIA/RVZ group table is damaged");
    for (uint32_t i = 0; i < n_groups; ++i) {
        const uint8_t* g = gt.data() + i * gsize;
        uint32_t sz = be32(g + 4);
        // The offset is stored in units of four bytes. In RVZ the top bit of the size marks
        // compression: 0x80001000 is 0x1000 compressed bytes. WIA has no such bit, so there
        // compression_ alone decides.
        Group grp{uint64_t(be32(g)) * 4, rvz_ ? sz & 0x7FFFFFFF : sz, rvz_ ? (sz >> 31) != 0 : true,
                  rvz_ ? be32(g + 8) : 0};
        groups_.push_back(grp);
    }
    for (uint32_t i = 0; i < n_raw; ++i) {
        const uint8_t* r = raw.data() + i * 0x18;
        uint64_t off = be64(r), size = be64(r + 8);
        uint32_t first = be32(r + 0x10), count = be32(r + 0x14);
        if (off > iso_size_ || size > iso_size_ - off || first > n_groups || count > n_groups - first)
            return support::fail("the WIA/RVZ raw-data table is damaged");
        // Groups are counted from the rounded start, but the end comes from the unrounded offset:
        // offset 0x80 with size 0x7F80 covers 0 to 0x8000.
        uint64_t start = off / 0x8000 * 0x8000;
        // An empty region could share its start with a real one and hide it from the lookup in
        // read_impl.
        if (size == 0) continue;
        regions_.push_back({start, off + size, first, count});
    }
    // The binary search in read_impl depends on this order.
    std::sort(regions_.begin(), regions_.end(), [](const Region& a, const Region& b) { return a.start < b.start; });
    return {};
}

// Each run opens with a word whose low 31 bits are its length; the top bit selects junk, with a
// seed following, over literal bytes. Runs must fill out exactly, and one that would pass its end
// is damage.
bool WiaReader::unpack(const std::vector<uint8_t>& packed, uint64_t disc_offset, std::vector<uint8_t>& out) const {
    size_t p = 0, o = 0;
    JunkGenerator junk;
    while (o < out.size()) {
        if (packed.size() - p < 4) return false;
        uint32_t word = be32(packed.data() + p);
        p += 4;
        uint64_t n = word & 0x7FFFFFFF;
        if (n > out.size() - o) return false;
        if (word & 0x80000000) {
            if (packed.size() - p < JunkGenerator::kSeedWords * 4) return false;
            junk.set_seed(packed.data() + p);
            p += JunkGenerator::kSeedWords * 4;
            // A seed describes junk counted from a 0x8000 boundary of the disc, so a run that
            // begins inside such a block first advances to its place. At disc offset 0x10000 with
            // o at 0x1234, it skips 0x1234 bytes.
            junk.skip((disc_offset + o) % 0x8000);
            junk.generate(out.data() + o, n);
        } else {
            if (n > packed.size() - p) return false;
            std::memcpy(out.data() + o, packed.data() + p, size_t(n));
            p += size_t(n);
        }
        o += size_t(n);
    }
    return true;
}

// k counts from the region's first group, and the caller must have checked it against r.groups.
bool WiaReader::load_group(const Region& r, uint32_t k) {
    const uint32_t index = r.first_group + k;
    if (cached_ == index) return true;
    // Cleared before cache_ is touched, so that a failure below cannot leave a half-filled buffer
    // marked as valid.
    cached_ = ~uint64_t(0);
    const Group& g = groups_[index];
    const uint64_t begin = r.start + uint64_t(k) * chunk_;
    // The last group stops at the region's end: with 2 MiB chunks, a 5 MiB region has a third
    // group of 1 MiB.
    const size_t size = size_t(std::min<uint64_t>(chunk_, r.end - begin));
    cache_.assign(size, 0);
    if (g.size != 0) {
        // Stored groups are about a chunk long; a size far beyond that is damage,
        // not a reason to allocate gigabytes.
        if (g.size > kMaxGroupGrowth * chunk_ + kMaxGroupSlack) return false;
        if (g.offset > src_->size() || g.size > src_->size() - g.offset) return false;
        std::vector<uint8_t> stored(g.size);
        if (!src_->read_exact(g.offset, stored.data(), stored.size())) return false;
        // Packed data takes two steps: decompress to packed_size bytes, then expand into cache_.
        // unpack() needs the group's disc offset to line up the junk.
        if (g.packed_size != 0) {
            if (g.packed_size > 2 * chunk_ + 0x10000) return false;
            std::vector<uint8_t> packed(g.packed_size);
            if (!decode(stored, g.compressed, packed) || !unpack(packed, begin, cache_)) return false;
        } else if (!decode(stored, g.compressed, cache_)) {
            return false;
        }
    }
    cached_ = index;
    return true;
}

bool WiaReader::read_impl(uint64_t offset, uint8_t* dst, size_t len) {
    while (len > 0) {
        // Finds the first region that starts after offset, so the one before it is the only
        // candidate. With starts 0 and 0x100000, offset 0x8000 points at the second and its
        // predecessor is the first.
        auto it = std::upper_bound(regions_.begin(), regions_.end(), offset,
                                   [](uint64_t v, const Region& r) { return v < r.start; });
        size_t n;
        if (offset < sizeof dhead_) {
            // The disc record holds the first 0x80 bytes; groups may leave them zero.
            n = std::min<size_t>(len, sizeof dhead_ - size_t(offset));
            // A read of 0x100 bytes from 0 takes 0x80 here and gets the rest from a region on the
            // next pass.
            std::memcpy(dst, dhead_ + offset, n);
        } else if (it != regions_.begin() && offset < std::prev(it)->end) {
            const Region& r = *std::prev(it);
            // With start 0 and 2 MiB chunks, offset 0x250000 is group 1, 0x50000 bytes in.
            uint64_t k = (offset - r.start) / chunk_;
            if (k >= r.groups || !load_group(r, uint32_t(k))) return false;
            uint64_t in_group = offset - (r.start + k * chunk_);
            // Bounded by the cached size, not chunk_, because the last group of a region may be
            // shorter.
            n = size_t(std::min<uint64_t>(len, cache_.size() - in_group));
            std::memcpy(dst, cache_.data() + in_group, n);
        } else {
            return false;  // not covered by the image
        }
        dst += n;
        offset += n;
        len -= n;
    }
    return true;
}

}  // namespace

ReaderResult open_wia(SourcePtr src) {
    auto r = std::make_unique<WiaReader>();
    // A reader whose init() failed is destroyed here and never reaches the caller.
    if (support::Result<> ok = r->init(std::move(src)); !ok) return support::fail(ok.error());
    return r;
}

}  // namespace prism::disc
