/*
 * Builds the images the disc tests read: a plain GameCube image laid out from a list of files, and
 * WIA, RVZ or TGC images made from it. writeGcm comes first; writeWia and writeTgc take its bytes,
 * so what is read back from each format can be compared with one source. Fields are written
 * big-endian through put32 and put64, which grow the buffer when needed. For WIA and RVZ, one
 * codec compresses the two tables and the groups, apart from RVZ groups that are stored raw.
 * Problems found while writing are thrown as std::runtime_error.
 */
#include "image_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

namespace disctest {
namespace {

void put32(Bytes& b, size_t at, uint32_t v) {
    // Grows the buffer with zeros up to the end of the field, so tables can be built from an empty
    // vector and append32 can write at b.size().
    if (b.size() < at + 4) b.resize(at + 4);
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}
void put64(Bytes& b, size_t at, uint64_t v) {
    put32(b, at, uint32_t(v >> 32));
    put32(b, at + 4, uint32_t(v));
}
// Does no bounds check: the caller must know that all four bytes exist.
uint32_t get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void append32(Bytes& b, uint32_t v) { put32(b, b.size(), v); }
// Rounds up by division, so `a` need not be a power of two: alignUp(0x26A0, 0x100) is 0x2700, and
// a multiple stays as it is.
uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Directory tree of the FST, children kept in insertion order.
struct Node {
    std::string name;
    int file = -1;  // index into the file list, or -1 for a directory
    std::vector<Node> children;
};

// Finds or creates a directory, passing over a file of the same name. The reference points into
// parent.children and is valid until another child is added there, so callers start again from the
// root for each path.
Node& childDir(Node& parent, const std::string& name) {
    for (auto& c : parent.children)
        if (c.file < 0 && c.name == name) return c;
    parent.children.push_back({name, -1, {}});
    return parent.children.back();
}

}  // namespace

Bytes randomBytes(uint32_t seed, size_t n) {
    // The standard fixes the output of mt19937 for a given seed, so these bytes are the same on
    // every platform.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// One text and one data section behind a 0x100-byte header. With sizes 0x3000 and 0x800 the data
// starts at file offset 0x3100 and address 0x80006100, and the whole file is 0x3900 bytes. The bss
// has an address and a size but no bytes in the file.
Bytes makeDol(uint32_t seed, size_t text_size, size_t data_size) {
    Bytes dol(0x100, 0);
    put32(dol, 0x00, 0x100);                        // text 0 file offset
    put32(dol, 0x1C, uint32_t(0x100 + text_size));  // data 0 file offset
    put32(dol, 0x48, 0x80003100);                   // text 0 address
    put32(dol, 0x64, uint32_t(0x80003100 + text_size));
    put32(dol, 0x90, uint32_t(text_size));
    put32(dol, 0xAC, uint32_t(data_size));
    put32(dol, 0xD8, 0x80400000);  // bss
    put32(dol, 0xDC, 0x1000);
    put32(dol, 0xE0, 0x80003100);  // entry
    Bytes body = randomBytes(seed, text_size + data_size);
    dol.insert(dol.end(), body.begin(), body.end());
    return dol;
}

GcmImage writeGcm(const std::string& id6, const Bytes& dol, const std::vector<TestFile>& files, uint64_t total_size,
                  uint64_t first_file_at) {
    GcmImage out;
    Bytes& img = out.bytes;
    img.assign(0x2440, 0);
    std::memcpy(img.data(), id6.data(), std::min<size_t>(6, id6.size()));
    std::memcpy(img.data() + 0x20, "Disc test title", 15);
    put32(img, 0x1C, 0xC2339F3D);
    // Apploader: date, entry, body size, trailer size, then the body.
    Bytes app(0x20, 0);
    std::memcpy(app.data(), "2026/01/01", 10);
    put32(app, 0x10, 0x81200000);
    put32(app, 0x14, 0x200);
    put32(app, 0x18, 0x40);
    // 0x240 is the sum of the body size 0x200 and the trailer size 0x40 declared just above; the
    // three must change together.
    Bytes body = randomBytes(99, 0x240);
    app.insert(app.end(), body.begin(), body.end());
    img.insert(img.end(), app.begin(), app.end());
    img.resize(alignUp(img.size(), 0x100), 0);
    const uint64_t dol_off = img.size();
    img.insert(img.end(), dol.begin(), dol.end());
    img.resize(alignUp(img.size(), 0x100), 0);
    out.dol = dol;

    Node root;
    for (size_t i = 0; i < files.size(); ++i) {
        // Walks the path one directory at a time. For "data/sub/b.txt" it enters data, then sub,
        // and leaves pos at 9, where the file name begins. A path without a slash goes straight
        // into the root.
        Node* dir = &root;
        const std::string& p = files[i].path;
        size_t pos = 0, slash;
        while ((slash = p.find('/', pos)) != std::string::npos) {
            dir = &childDir(*dir, p.substr(pos, slash - pos));
            pos = slash + 1;
        }
        dir->children.push_back({p.substr(pos), int(i), {}});
    }
    // Pre-order entries; directory end indices filled in afterwards.
    struct Ent {
        bool dir;
        // The two last words depend on the kind. A directory holds its parent's index and the
        // index after its last descendant; a file holds its disc offset and its size.
        uint32_t name_off, a, b;
        int file;
    };
    std::vector<Ent> ents{{true, 0, 0, 0, -1}};
    Bytes names;
    std::vector<std::pair<const Node*, uint32_t>> stack;
    // A lambda cannot name itself, so it receives itself as the first argument in order to
    // recurse.
    auto walk = [&](auto&& self, const Node& n, uint32_t parent) -> void {
        for (const Node& c : n.children) {
            uint32_t name_off = uint32_t(names.size());
            names.insert(names.end(), c.name.begin(), c.name.end());
            names.push_back(0);
            uint32_t me = uint32_t(ents.size());
            ents.push_back({c.file < 0, name_off, c.file < 0 ? parent : 0, 0, c.file});
            if (c.file < 0) {
                self(self, c, me);
                // Goes through the index and not a reference, since the recursion adds entries and
                // may move the vector. A directory at index 2 with four entries below it gets 7.
                ents[me].b = uint32_t(ents.size());
            }
        }
    };
    walk(walk, root, 0);
    ents[0].b = uint32_t(ents.size());

    const uint64_t fst_off = img.size();
    const uint64_t fst_size = ents.size() * 12 + names.size();
    out.file_offsets.assign(files.size(), 0);
    // The file area starts at the first 0x8000 boundary after the table, or at first_file_at if
    // that is later.
    uint64_t pos = std::max<uint64_t>(alignUp(fst_off + fst_size, 0x8000), first_file_at);
    for (auto& e : ents) {
        if (e.file < 0) continue;
        // Places files in table order but records the offsets in the order of the caller's list,
        // which can differ when the files of one directory are not listed together.
        out.file_offsets[size_t(e.file)] = pos;
        e.a = uint32_t(pos);
        e.b = uint32_t(files[size_t(e.file)].data.size());
        // A file of 70000 bytes takes up 70016. An empty file does not move `pos`, so it shares
        // its offset with the file after it.
        pos = alignUp(pos + e.b, 32);
    }
    // Must come before the image is resized to total_size: files past that end would otherwise be
    // copied outside the buffer.
    if (pos > total_size) throw std::runtime_error("test image too small for its files");
    Bytes fst;
    for (const auto& e : ents) {
        // An entry is 12 bytes: a kind byte, the name's offset in 24 bits, then the two words.
        fst.push_back(e.dir ? 1 : 0);
        fst.push_back(uint8_t(e.name_off >> 16));
        fst.push_back(uint8_t(e.name_off >> 8));
        fst.push_back(uint8_t(e.name_off));
        append32(fst, e.a);
        append32(fst, e.b);
    }
    fst.insert(fst.end(), names.begin(), names.end());
    put32(img, 0x420, uint32_t(dol_off));
    put32(img, 0x424, uint32_t(fst_off));
    put32(img, 0x428, uint32_t(fst.size()));
    put32(img, 0x42C, uint32_t(fst.size()));
    img.insert(img.end(), fst.begin(), fst.end());
    img.resize(total_size, 0);
    for (size_t i = 0; i < files.size(); ++i)
        std::copy(files[i].data.begin(), files[i].data.end(), img.begin() + int64_t(out.file_offsets[i]));
    return out;
}

// The generator is kept in its textbook form here: raw words, with the
// output taking its second byte from 18 bits up.
Bytes junk(const uint32_t seed[17], uint64_t skip, size_t n) {
    constexpr size_t K = 521, J = 32;
    std::vector<uint32_t> x(K);
    // The 17 seed words are stretched to the full state of 521 words, each new one made from three
    // earlier ones.
    for (size_t i = 0; i < 17; ++i) x[i] = seed[i];
    for (size_t i = 17; i < K; ++i) x[i] = (x[i - 17] << 23) ^ (x[i - 16] >> 9) ^ x[i - 1];
    auto step = [&] {
        // Updates the state in place. The first 32 words take the old values from the end of the
        // buffer, so this loop has to run before the second, whose sources are words already
        // updated.
        for (size_t i = 0; i < J; ++i) x[i] ^= x[i + K - J];
        for (size_t i = J; i < K; ++i) x[i] ^= x[i - J];
    };
    // The state is advanced four times before the first byte is taken.
    for (int i = 0; i < 4; ++i) step();
    Bytes out;
    // Counts produced bytes, including the skipped ones. A full state gives 2084 bytes, so a skip
    // of 4096 passes over one state and 2012 bytes of the next.
    uint64_t at = 0;
    while (out.size() < n) {
        for (size_t w = 0; w < K && out.size() < n; ++w) {
            uint8_t b[4] = {uint8_t(x[w] >> 24), uint8_t(x[w] >> 18), uint8_t(x[w] >> 8), uint8_t(x[w])};
            for (int k = 0; k < 4 && out.size() < n; ++k, ++at)
                if (at >= skip) out.push_back(b[k]);
        }
        step();
    }
    return out;
}

namespace {

struct Codec {
    WiaMethod method;
    // LZMA settings for the image header. The raw streams made below do not contain them, so a
    // reader needs these to decode; they stay empty for the other methods.
    Bytes props;

    Bytes compress(const Bytes& in) const {
        switch (method) {
            case WiaMethod::None:
                return in;
            case WiaMethod::Purge: {
                // Runs of non-zero 4-byte words as (offset, size, bytes); a hash
                // field closes the record (left zero: readers need not check it).
                Bytes out;
                // Scans byte by byte. A record ends after 16 zeros in a row or at the end of
                // input, and its trailing zeros are trimmed; shorter gaps stay inside. With 4
                // zeros, 2 data bytes and 20 zeros, i is 4, j stops at 22 and end is 6, giving the
                // record (4, 2, bytes).
                size_t i = 0;
                while (i < in.size()) {
                    while (i < in.size() && in[i] == 0) ++i;
                    if (i >= in.size()) break;
                    size_t j = i;
                    size_t zeros = 0;
                    while (j < in.size() && zeros < 16) zeros = in[j++] == 0 ? zeros + 1 : 0;
                    size_t end = j - zeros;
                    append32(out, uint32_t(i));
                    append32(out, uint32_t(end - i));
                    out.insert(out.end(), in.begin() + int64_t(i), in.begin() + int64_t(end));
                    i = j;
                }
                out.resize(out.size() + 20, 0);
                return out;
            }
            case WiaMethod::Bzip2: {
                Bytes out(in.size() + in.size() / 100 + 1024);
                // Goes in as the buffer's capacity and comes back as the compressed size.
                unsigned n = unsigned(out.size());
                if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                                             reinterpret_cast<char*>(const_cast<uint8_t*>(in.data())),
                                             unsigned(in.size()), 9, 0, 0) != BZ_OK)
                    throw std::runtime_error("bzip2");
                out.resize(n);
                return out;
            }
            case WiaMethod::Lzma:
            case WiaMethod::Lzma2: {
                lzma_options_lzma o;
                lzma_lzma_preset(&o, 6);
                // Must match the dictionary size in lzmaProps, because a reader learns it from
                // there.
                o.dict_size = 1u << 20;
                lzma_filter f[2] = {{method == WiaMethod::Lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, &o},
                                    {LZMA_VLI_UNKNOWN, nullptr}};
                Bytes out(in.size() + in.size() / 2 + 4096);
                size_t pos = 0;
                if (lzma_raw_buffer_encode(f, nullptr, in.data(), in.size(), out.data(), &pos, out.size()) != LZMA_OK)
                    throw std::runtime_error("lzma");
                out.resize(pos);
                return out;
            }
            case WiaMethod::Zstd: {
                Bytes out(ZSTD_compressBound(in.size()));
                size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 5);
                if (ZSTD_isError(n)) throw std::runtime_error("zstd");
                out.resize(n);
                return out;
            }
        }
        return in;
    }
};

Bytes lzmaProps(WiaMethod m) {
    lzma_options_lzma o;
    lzma_lzma_preset(&o, 6);
    o.dict_size = 1u << 20;
    lzma_filter f{m == WiaMethod::Lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, &o};
    // The length differs by method, five bytes for LZMA and one for LZMA2, so it is asked for
    // before the buffer is made.
    uint32_t size = 0;
    lzma_properties_size(&size, &f);
    Bytes p(size);
    lzma_properties_encode(&f, p.data());
    return p;
}

}  // namespace

Bytes writeWia(const Bytes& iso, const WiaOptions& opt) {
    Codec codec{opt.method, {}};
    if (opt.method == WiaMethod::Lzma || opt.method == WiaMethod::Lzma2) codec.props = lzmaProps(opt.method);
    const uint64_t chunk = opt.chunk;
    // Rounds up, so a last partial chunk gets its own group: 8 MiB makes 64 groups of 0x20000
    // bytes, or 4 of 2 MiB.
    const uint32_t groups = uint32_t((iso.size() + chunk - 1) / chunk);

    Bytes raw_table;
    // The raw data is declared from 0x80 on, because the header carries the first 0x80 bytes
    // itself. Groups are still cut from offset 0, so group 0 contains those bytes too. The image
    // must be longer than 0x80 or the size below would wrap.
    put64(raw_table, 0, 0x80);
    put64(raw_table, 8, iso.size() - 0x80);
    put32(raw_table, 16, 0);
    put32(raw_table, 20, groups);
    Bytes raw_stored = codec.compress(raw_table);

    // Group payloads first, then place the tables in front of them.
    std::vector<Bytes> payloads(groups);
    std::vector<uint32_t> sizes(groups), packed_sizes(groups, 0);
    std::vector<bool> compressed(groups, false);
    for (uint32_t g = 0; g < groups; ++g) {
        uint64_t begin = g * chunk, end = std::min<uint64_t>(iso.size(), begin + chunk);
        Bytes data(iso.begin() + int64_t(begin), iso.begin() + int64_t(end));
        // A group of zeros gets no payload; its table entry stays all zero and it takes no room in
        // the file.
        if (std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; })) continue;
        if (opt.rvz && !opt.junk.empty()) {
            // Pack: literal runs and junk runs (size with the top bit, then the seed).
            Bytes packed;
            uint64_t at = begin;
            std::vector<JunkRun> runs;
            for (const auto& j : opt.junk)
                if (j.offset >= begin && j.offset + j.size <= end) runs.push_back(j);
            // `at` only moves forward, so the runs must come in order of offset.
            std::sort(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
            for (const auto& j : runs) {
                if (j.offset > at) {
                    append32(packed, uint32_t(j.offset - at));
                    packed.insert(packed.end(), iso.begin() + int64_t(at), iso.begin() + int64_t(j.offset));
                }
                // The top bit tells a junk run from a literal one, which leaves 31 bits for the
                // size.
                append32(packed, uint32_t(j.size) | 0x80000000u);
                for (uint32_t w : j.seed) append32(packed, w);
                at = j.offset + j.size;
            }
            if (!runs.empty()) {
                if (at < end) {
                    append32(packed, uint32_t(end - at));
                    packed.insert(packed.end(), iso.begin() + int64_t(at), iso.begin() + int64_t(end));
                }
                // The size before compression. It stays 0 for a group without junk runs, which is
                // then stored unpacked.
                packed_sizes[g] = uint32_t(packed.size());
                data = std::move(packed);
            }
        }
        // Only RVZ can mark a single group as uncompressed. For WIA the group always goes through
        // the codec, which returns it unchanged when the method is None.
        bool raw = opt.rvz && (opt.method == WiaMethod::None || (opt.store_first_group_raw && g == 0));
        payloads[g] = raw ? data : codec.compress(data);
        compressed[g] = !raw;
        sizes[g] = uint32_t(payloads[g].size());
    }
    const size_t gsize = opt.rvz ? 12 : 8;
    Bytes group_table(groups * gsize, 0);
    Bytes stored_groups;
    // The group table's stored size depends on the offsets, which depend on
    // the table's stored size: compute with a fixed worst-case reserve.
    const uint64_t tables_at = 0x48 + 0xDC;
    const uint64_t raw_at = tables_at;
    const uint64_t group_table_at = raw_at + raw_stored.size();
    // Twice the plain table plus 4 KiB: 64 RVZ entries give 64 * 12 * 2 + 4096 = 5632 bytes.
    // Fixing the room first lets the payload offsets be final before the table is compressed.
    const uint64_t reserve = alignUp(groups * gsize * 2 + 4096, 4);
    uint64_t data_at = alignUp(group_table_at + reserve, 4);
    Bytes body;
    for (uint32_t g = 0; g < groups; ++g) {
        if (payloads[g].empty()) continue;
        uint64_t off = data_at + body.size();
        // Offsets are stored divided by four, so each payload must start on a multiple of four;
        // the padding after each one keeps that true.
        put32(group_table, g * gsize, uint32_t(off / 4));
        put32(group_table, g * gsize + 4, sizes[g] | (opt.rvz && compressed[g] ? 0x80000000u : 0));
        if (opt.rvz) put32(group_table, g * gsize + 8, packed_sizes[g]);
        body.insert(body.end(), payloads[g].begin(), payloads[g].end());
        body.resize(alignUp(body.size(), 4), 0);
    }
    Bytes group_stored = codec.compress(group_table);
    // A larger table would run into the payloads and be cut off by the resize to data_at below.
    if (group_stored.size() > reserve) throw std::runtime_error("group table reserve too small");

    Bytes out(0x48 + 0xDC, 0);
    std::memcpy(out.data(), opt.rvz ? "RVZ\x01" : "WIA\x01", 4);
    put32(out, 0x04, 0x01000000);
    put32(out, 0x08, opt.rvz ? 0x00030000 : 0x00090000);
    put32(out, 0x0C, 0xDC);
    put64(out, 0x24, iso.size());
    const size_t d = 0x48;
    put32(out, d + 0x00, 1);
    put32(out, d + 0x04, uint32_t(opt.method));
    put32(out, d + 0x08, 5);
    put32(out, d + 0x0C, uint32_t(chunk));
    std::memcpy(out.data() + d + 0x10, iso.data(), 0x80);
    put32(out, d + 0x90, 0);
    put32(out, d + 0x94, 0x30);
    put32(out, d + 0xB4, 1);
    put64(out, d + 0xB8, raw_at);
    put32(out, d + 0xC0, uint32_t(raw_stored.size()));
    put32(out, d + 0xC4, groups);
    put64(out, d + 0xC8, group_table_at);
    put32(out, d + 0xD0, uint32_t(group_stored.size()));
    out[d + 0xD4] = uint8_t(codec.props.size());
    // The header ends at 0xDC, which leaves room for seven property bytes from 0xD5.
    std::copy(codec.props.begin(), codec.props.end(), out.begin() + d + 0xD5);
    out.insert(out.end(), raw_stored.begin(), raw_stored.end());
    out.insert(out.end(), group_stored.begin(), group_stored.end());
    // Fills what the table left of its reserve, so that the payloads land at the offsets recorded
    // in it.
    out.resize(data_at, 0);
    out.insert(out.end(), body.begin(), body.end());
    // Written last, because the file's total length is known only now.
    put64(out, 0x2C, out.size());
    return out;
}

Bytes writeTgc(const Bytes& iso) {
    // The plain image follows the 0x8000-byte header whole, so its offset x is found at 0x8000 +
    // x; main.dol at 0x2700 moves to 0xA700.
    constexpr uint32_t kHeader = 0x8000, kVirtual = 0x10000000;
    const uint32_t dol_off = get32(iso, 0x420), fst_off = get32(iso, 0x424), fst_size = get32(iso, 0x428);
    // The file area starts at the first file's offset.
    uint32_t first = UINT32_MAX;
    // The root entry's last word is the number of entries. The loops start at 1 to leave the root
    // out.
    const uint32_t count = get32(iso, fst_off + 8);
    for (uint32_t i = 1; i < count; ++i)
        if (iso[fst_off + 12 * i] == 0) first = std::min(first, get32(iso, fst_off + 12 * i + 4));
    Bytes out(kHeader, 0);
    put32(out, 0x00, 0xAE0F38A2);
    put32(out, 0x04, 0);
    put32(out, 0x08, kHeader);
    put32(out, 0x0C, 0x2440);
    put32(out, 0x10, kHeader + fst_off);
    put32(out, 0x14, fst_size);
    put32(out, 0x18, fst_size);
    put32(out, 0x1C, kHeader + dol_off);
    put32(out, 0x20, 0);
    put32(out, 0x24, kHeader + first);
    put32(out, 0x28, uint32_t(iso.size() - first));
    put32(out, 0x34, kVirtual);
    Bytes body = iso;
    // Stored boot offsets are left stale on purpose: the header is the truth.
    put32(body, 0x420, 0);
    put32(body, 0x424, 0);
    // Moves each file's offset into a range that starts at kVirtual: the first file gets
    // 0x10000000 and one 0x1960 bytes later 0x10001960. A reader gets the real place by
    // subtracting kVirtual and adding the file area's offset from the header. Directory entries
    // keep their words, which are indices.
    for (uint32_t i = 1; i < count; ++i)
        if (body[fst_off + 12 * i] == 0)
            put32(body, fst_off + 12 * i + 4, get32(iso, fst_off + 12 * i + 4) - first + kVirtual);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace disctest
