/*
 * Turns a caller's stream into exact, range-checked reads, picks a back end by the image's first
 * bytes, and wraps the decompression libraries. Reader::read checks the range, takes the lock and
 * calls the back end's read_impl; for block formats that copies out of one cached block and calls
 * load_block on a miss. The decoders may succeed with fewer bytes than asked for, so callers must
 * compare the count with what they need.
 */
#include "prism/disc/reader.h"

#include <algorithm>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

namespace prism::disc {

// A missing callback or a negative size leaves valid_ false and size_ 0, and read_exact then
// refuses every call.
Source::Source(const StreamSource& s) : s_(s) {
    if (!s_.read_at || !s_.size) return;
    int64_t n = s_.size(s_.user);
    if (n < 0) return;
    size_ = uint64_t(n);
    valid_ = true;
}

Source::~Source() {
    if (s_.close) s_.close(s_.user);
}

bool Source::read_exact(uint64_t offset, void* dst, size_t len) const {
    // Comparing with size_ - offset avoids the wrap that offset + len could suffer. With size 100
    // and offset 90, a length of 11 fails because only 10 bytes remain.
    if (!valid_ || offset > size_ || len > size_ - offset) return false;
    auto* d = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < len) {
        int64_t n = s_.read_at(s_.user, offset + done, d + done, len - done);
        // Zero means the stream ended early. A count above the request would push done past len
        // and make the next subtraction wrap.
        if (n <= 0 || uint64_t(n) > len - done) return false;
        done += size_t(n);
    }
    return true;
}

bool Reader::read(uint64_t offset, void* dst, size_t len) {
    if (len == 0) return true;
    if (!dst || offset > size() || len > size() - offset) return false;
    // Held until the copy is finished, because another read could replace the cached block in the
    // meantime.
    std::lock_guard lock(mutex_);
    return read_impl(offset, static_cast<uint8_t*>(dst), len);
}

// Splits the range at block edges: with 0x8000-byte blocks, 0x20 bytes at 0x7FF0 become 0x10 from
// block 0 and 0x10 from block 1.
bool BlockReader::read_impl(uint64_t offset, uint8_t* dst, size_t len) {
    while (len > 0) {
        uint64_t index = offset / block_size_;
        uint64_t in_block = offset % block_size_;
        if (cached_ != index) {
            // load_block may return true without writing anything for an absent block, so the
            // zeros must already be there.
            cache_.assign(block_size_, 0);
            // Forget the old block before loading: after a failed load the buffer no longer holds
            // it, and a later read must not hit it.
            cached_ = ~uint64_t(0);
            if (!load_block(index, cache_.data())) return false;
            cached_ = index;
        }
        size_t n = size_t(std::min<uint64_t>(len, block_size_ - in_block));
        std::memcpy(dst, cache_.data() + in_block, n);
        dst += n;
        offset += n;
        len -= n;
    }
    return true;
}

ReaderResult open_reader(SourcePtr src) {
    uint8_t head[0x40] = {};
    size_t have = size_t(std::min<uint64_t>(sizeof head, src->size()));
    if (have < 4 || !src->read_exact(0, head, have)) return support::fail("the file is too small to be a disc image");
    if (std::memcmp(head, "CISO", 4) == 0) return open_ciso(src);
    if (std::memcmp(head, "WBFS", 4) == 0) return open_wbfs(src);
    if (std::memcmp(head, "WIA\x01", 4) == 0 || std::memcmp(head, "RVZ\x01", 4) == 0) return open_wia(src);
    if (le32(head) == 0xB10BC001) return open_gcz(src);
    if (be32(head) == 0xAE0F38A2) return open_tgc(src);
    if (std::memcmp(head, "EGGS", 4) == 0) return support::fail("NFS (Wii U) images are not supported");
    // No magic matched; open_iso does its own check for a disc header.
    return open_iso(src);
}

int64_t inflate_zlib(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return -1;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(std::min<size_t>(in_len, 0xFFFFFFFFu));
    z.next_out = out;
    z.avail_out = uInt(std::min<size_t>(out_len, 0xFFFFFFFFu));
    int rc = inflate(&z, Z_FINISH);
    int64_t produced = int64_t(z.total_out);
    inflateEnd(&z);
    // Z_BUF_ERROR with the output full only means the stream has not reached its end, and the
    // bytes asked for are there. With output space left it means truncated input, which fails.
    if (rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_out == 0)) return -1;
    return produced;
}

int64_t decode_bzip2(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len) {
    bz_stream b{};
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return -1;
    b.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
    b.avail_in = unsigned(std::min<size_t>(in_len, 0xFFFFFFFFu));
    b.next_out = reinterpret_cast<char*>(out);
    b.avail_out = unsigned(std::min<size_t>(out_len, 0xFFFFFFFFu));
    // Running out of input leaves rc at BZ_OK, so a truncated stream returns a short count, not
    // -1.
    int rc = BZ_OK;
    while (rc == BZ_OK && b.avail_out > 0 && b.avail_in > 0) rc = BZ2_bzDecompress(&b);
    int64_t produced = int64_t(out_len - b.avail_out);
    BZ2_bzDecompressEnd(&b);
    if (rc != BZ_OK && rc != BZ_STREAM_END) return -1;
    return produced;
}

int64_t decode_lzma(bool lzma2, const uint8_t* props, size_t props_len, const uint8_t* in, size_t in_len, uint8_t* out,
                    size_t out_len) {
    lzma_filter filters[2] = {};
    filters[0].id = lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1;
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (props_len != (lzma2 ? 1u : 5u)) return -1;
    if (lzma_properties_decode(&filters[0], nullptr, props, props_len) != LZMA_OK) return -1;
    // The dictionary size comes from the image; no reference reaches further
    // back than the output, so the output size bounds what is allocated.
    auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
    const uint64_t needed = std::max<uint64_t>(out_len, LZMA_DICT_SIZE_MIN);
    if (opt->dict_size > needed) opt->dict_size = uint32_t(needed);
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_ret rc = lzma_raw_decoder(&s, filters);
    // lzma_properties_decode allocated the options with malloc; the decoder no longer needs them
    // once initialised.
    free(filters[0].options);
    if (rc != LZMA_OK) return -1;
    s.next_in = in;
    s.avail_in = in_len;
    s.next_out = out;
    s.avail_out = out_len;
    while (rc == LZMA_OK && s.avail_out > 0) {
        size_t before_in = s.avail_in, before_out = s.avail_out;
        rc = lzma_code(&s, s.avail_in ? LZMA_RUN : LZMA_FINISH);
        // Leaving at the first call without progress keeps rc at LZMA_OK, so the partial count is
        // returned; a repeat would give LZMA_BUF_ERROR.
        if (rc == LZMA_OK && before_in == s.avail_in && before_out == s.avail_out) break;  // starved
    }
    int64_t produced = int64_t(out_len - s.avail_out);
    lzma_end(&s);
    if (rc != LZMA_OK && rc != LZMA_STREAM_END) return -1;
    return produced;
}

int64_t decode_zstd(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len) {
    ZSTD_DCtx* d = ZSTD_createDCtx();
    if (!d) return -1;
    ZSTD_inBuffer ib{in, in_len, 0};
    ZSTD_outBuffer ob{out, out_len, 0};
    int64_t result = 0;
    while (ob.pos < ob.size) {
        size_t before_in = ib.pos, before_out = ob.pos;
        size_t rc = ZSTD_decompressStream(d, &ob, &ib);
        if (ZSTD_isError(rc)) {
            result = -1;
            break;
        }
        // If input remains after a finished frame, the loop goes on and decodes the next frame
        // behind it.
        if (rc == 0 && ib.pos == ib.size) break;  // frame done, input used up
        if (before_in == ib.pos && before_out == ob.pos) break;
    }
    if (result == 0) result = int64_t(ob.pos);
    ZSTD_freeDCtx(d);
    return result;
}

}  // namespace prism::disc
