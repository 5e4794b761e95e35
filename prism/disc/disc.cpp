/*
 * Turns a byte source into a GameCube disc with a searchable file table. Disc::open wraps the
 * image file as a stream, open_stream finds the format's Reader, and open_partition_kind copies
 * the system areas and has parse_fst build a flat list of entries. Partition then resolves paths
 * to entry indices and creates File streams from them. Disc, Partition and File share the same
 * Reader, and the offsets they pass to it are positions on the logical disc, not in the container
 * file.
 */
#include "prism/disc/disc.h"

#include <algorithm>
#include <cstdio>

#include "prism/disc/image_file.h"
#include "prism/disc/reader.h"
#include "support/dol_header.h"

namespace prism::disc {
namespace {

// Both sizes come from the image itself, so these caps (64 MiB and 16 MiB) bound what a damaged
// header can make the reader allocate.
constexpr uint32_t kMaxFstSize = 64u << 20;
constexpr uint32_t kMaxApploaderSize = 16u << 20;

// The message for an image that ends before [start, start + size), a region
// its header says is there.
std::string truncated_at(uint64_t image_size, const char* what, uint64_t start, uint64_t size) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: it ends at 0x%llX, inside %s (0x%llX-0x%llX)", kTruncatedImage,
                  static_cast<unsigned long long>(image_size), what, static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(start + size));
    return text;
}

}  // namespace

const char* format_name(Format f) {
    switch (f) {
        case Format::Iso:
            return "ISO";
        case Format::Ciso:
            return "CISO";
        case Format::Gcz:
            return "GCZ";
        case Format::Wia:
            return "WIA";
        case Format::Rvz:
            return "RVZ";
        case Format::Wbfs:
            return "WBFS";
        case Format::Tgc:
            return "TGC";
    }
    return "?";
}

// ---- File ----

File::File(std::shared_ptr<Reader> reader, uint64_t disc_offset, uint32_t size)
    : reader_(std::move(reader)), disc_offset_(disc_offset), size_(size) {}

// The length is clamped first to the file, then to the image. With size 100, position 90 and len
// 64, n becomes 10; if the image ends 4 bytes further on, 4 bytes are returned and the next call
// gives -1, because the file itself has not ended.
int64_t File::read(void* dst, size_t len) {
    if (pos_ >= size_ || len == 0) return 0;
    size_t n = size_t(std::min<uint64_t>(len, size_ - pos_));
    // A file that runs past the end of a cut image reads up to that end.
    const uint64_t at = disc_offset_ + pos_, end = reader_->size();
    if (at >= end) return -1;
    n = size_t(std::min<uint64_t>(n, end - at));
    if (!dst || !reader_->read(at, dst, n)) return -1;
    // The position moves only after a successful read, so a failed call leaves it where it was.
    pos_ += n;
    return int64_t(n);
}

int64_t File::seek(int64_t offset, int whence) {
    // An unknown whence becomes -1 here and is refused by the next check.
    int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(pos_) : whence == 2 ? int64_t(size_) : -1;
    if (base < 0) return -1;
    if (offset < 0 && -offset > base) return -1;
    if (offset > 0 && offset > INT64_MAX - base) return -1;
    // A position past the end is accepted; read then returns 0 there.
    pos_ = uint64_t(base + offset);
    return int64_t(pos_);
}

// ---- Partition ----

Partition::Partition(std::shared_ptr<Reader> reader, PartitionMeta meta, std::vector<uint8_t> fst_raw)
    : reader_(std::move(reader)), meta_(std::move(meta)) {
    meta_.fst = std::move(fst_raw);
}

// The table is count entries of 12 bytes followed by the name strings, and the root's last word is
// count. With count 3 the strings start at byte 36. Entries stay in table order, so a directory's
// contents are the indices from its own plus one up to its end index.
support::Result<> Partition::parse_fst(const std::vector<uint8_t>& raw) {
    entries_.clear();
    const support::Failure damaged = support::fail("the disc's file table is damaged");
    if (raw.size() < 12 || raw[0] != 1) return damaged;
    uint64_t count = be32(raw.data() + 8);
    // This bound keeps the string pointer inside raw and limits the reserve below to what the
    // table can really hold.
    if (count == 0 || count > raw.size() / 12) return damaged;
    const uint8_t* strings = raw.data() + count * 12;
    const size_t strings_len = raw.size() - size_t(count) * 12;
    // A stack of the end indices of the directories that enclose entry i. The root's end stays at
    // the bottom, since i is always below count, so back() is valid. A directory ending at 4 is
    // popped when i reaches 4.
    std::vector<uint32_t> ends{uint32_t(count)};
    entries_.reserve(size_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = raw.data() + 12 * size_t(i);
        Entry entry{e[0] != 0, {}, be32(e + 4), be32(e + 8)};
        if (i > 0) {
            // The top byte of this word is the entry type; the low 24 bits are the offset into the
            // strings.
            uint32_t name_off = be32(e) & 0xFFFFFF;
            if (name_off >= strings_len) return damaged;
            const char* s = reinterpret_cast<const char*>(strings + name_off);
            // strnlen stops at the end of the table when the last name has no terminator.
            entry.name.assign(s, strnlen(s, strings_len - name_off));
            while (i >= ends.back()) ends.pop_back();
            // Directories must nest inside their parent, so walks always move on.
            if (entry.is_dir) {
                // Inside a parent that ends at 10, a directory at index 5 may end at 6 to 10. An
                // end of 5 would stall the sibling walk in find_file, and 12 would lead it out of
                // the parent.
                if (entry.size_or_end <= i || entry.size_or_end > ends.back()) return damaged;
                ends.push_back(entry.size_or_end);
            }
        } else {
            entry.size_or_end = uint32_t(count);
        }
        entries_.push_back(std::move(entry));
    }
    return {};
}

uint32_t Partition::find_file(std::string_view path, uint32_t* size_out) const {
    if (entries_.empty()) return kNotFound;
    uint32_t dir = 0;
    size_t pos = 0;
    while (pos < path.size() && path[pos] == '/') ++pos;
    // An empty path, or one of slashes only, names the root, which is not a file.
    if (pos == path.size()) return kNotFound;
    for (;;) {
        size_t slash = path.find('/', pos);
        std::string_view part =
            path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        uint32_t found = kNotFound;
        // Visits only direct children: a subdirectory that does not match is skipped by jumping to
        // its end index. With a directory at 1 ending at 4, the walk goes from 1 to 4.
        for (uint32_t j = dir + 1; j < entries_[dir].size_or_end;) {
            if (entries_[j].name == part) {
                found = j;
                break;
            }
            j = entries_[j].is_dir ? entries_[j].size_or_end : j + 1;
        }
        if (found == kNotFound) return kNotFound;
        // One trailing slash is tolerated, so "a.bin/" finds the same file as "a.bin".
        if (slash == std::string_view::npos || slash + 1 == path.size()) {
            if (entries_[found].is_dir) return kNotFound;
            if (size_out) *size_out = entries_[found].size_or_end;
            return found;
        }
        if (!entries_[found].is_dir) return kNotFound;
        dir = found;
        pos = slash + 1;
    }
}

std::unique_ptr<File> Partition::open_file(uint32_t index) const {
    // Index 0 is the root. The size check also catches kNotFound, so a failed lookup can be passed
    // straight in.
    if (index == 0 || index >= entries_.size() || entries_[index].is_dir) return nullptr;
    const Entry& e = entries_[index];
    // The offset is not compared with the image size here; a file placed past the end opens, and
    // its reads return -1.
    return std::make_unique<File>(reader_, e.offset_or_parent, e.size_or_end);
}

void Partition::iterate_fst(const std::function<uint32_t(uint32_t, int, std::string_view, uint32_t)>& cb) const {
    for (uint32_t i = 1; i < entries_.size();) {
        const Entry& e = entries_[i];
        uint32_t next = cb(i, e.is_dir ? kFstDirectory : kFstFile, e.name, e.size_or_end);
        if (next <= i) break;  // a callback that does not move on ends the walk
        i = next;
    }
}

bool Partition::read_file(std::string_view path, std::vector<uint8_t>& out) const {
    uint32_t size = 0;
    uint32_t index = find_file(path, &size);
    out.clear();
    if (index == kNotFound) return false;
    auto f = open_file(index);
    if (!f) return false;
    out.resize(size);
    size_t done = 0;
    // read may return less than asked, and stopping at 0 or -1 keeps a cut image from looping
    // forever. On a false return from here, out keeps its full size with zeros where nothing was
    // read.
    while (done < size) {
        int64_t n = f->read(out.data() + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    return done == size;
}

// ---- Disc ----

Disc::Disc(std::shared_ptr<Reader> reader) : reader_(std::move(reader)) {}
Disc::~Disc() = default;

support::Result<std::unique_ptr<Disc>> Disc::open(const std::string& path) {
    StreamSource s;
    if (support::Result<> opened = open_image_file(path, s); !opened) return support::fail(opened.error());
    return open_stream(s);
}

support::Result<std::unique_ptr<Disc>> Disc::open_stream(const StreamSource& source) {
    auto src = std::make_shared<Source>(source);
    if (!src->valid()) return support::fail("the image cannot be read");
    ReaderResult r = open_reader(src);
    if (!r) return support::fail(r.error());
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<Disc>(new Disc(std::move(*r)));
}

Format Disc::format() const { return reader_->format(); }
uint64_t Disc::size() const { return reader_->size(); }

bool Disc::read_header(void* dst, size_t len) const { return reader_->read(0, dst, std::min<size_t>(len, 0x440)); }

bool Disc::read_at(uint64_t offset, void* dst, size_t len) const { return reader_->read(offset, dst, len); }

support::Result<std::unique_ptr<Partition>> Disc::open_partition_kind(int kind) const {
    if (kind != 0) return support::fail("the disc has no partition of that kind");
    PartitionMeta meta;
    meta.boot.resize(0x440);
    if (!reader_->read(0, meta.boot.data(), meta.boot.size())) return support::fail("the disc header cannot be read");
    if (be32(meta.boot.data() + 0x18) == kWiiMagic) return support::fail("Wii discs are not supported");
    // A region the header places past the image's end means the image was
    // cut (a broken copy or download), which is said as such: read as absent
    // it would look like a disc without a game partition or main.dol.
    const uint64_t image_size = reader_->size();
    std::string cut;
    // Returns true and fills cut when the region passes the image's end. The callers' starts and
    // sizes come from 32-bit fields or small constants, so the 64-bit sum cannot wrap.
    auto cut_inside = [&](const char* what, uint64_t start, uint64_t size) {
        if (start + size <= image_size) return false;
        cut = truncated_at(image_size, what, start, size);
        return true;
    };
    if (cut_inside("the disc's second header", 0x440, 0x2000)) return support::fail(cut);
    meta.bi2.resize(0x2000);
    // A region that lies inside the image but fails to read is left empty, and opening goes on.
    // The apploader and main.dol are treated the same way; only the boot header and the file table
    // are required.
    if (!reader_->read(0x440, meta.bi2.data(), meta.bi2.size())) meta.bi2.clear();

    uint8_t app[0x20];
    if (cut_inside("the apploader", 0x2440, sizeof app)) return support::fail(cut);
    if (reader_->read(0x2440, app, sizeof app)) {
        // The 0x20-byte header is followed by two parts whose sizes it gives: 0x1500 and 0x1A000
        // make 0x1B520 in total. Widening to 64 bits first keeps damaged sizes from wrapping below
        // the cap.
        uint64_t size = 0x20 + uint64_t(be32(app + 0x14)) + be32(app + 0x18);
        if (size <= kMaxApploaderSize) {
            if (cut_inside("the apploader", 0x2440, size)) return support::fail(cut);
            meta.apploader.resize(size_t(size));
            if (!reader_->read(0x2440, meta.apploader.data(), meta.apploader.size())) meta.apploader.clear();
        }
    }

    // An offset of 0 means there is no main.dol, and meta.dol stays empty.
    uint64_t dol_off = be32(meta.boot.data() + 0x420);
    uint8_t dol_head[support::kDolHeaderSize];
    support::DolHeader dol_header;
    if (dol_off != 0 && cut_inside("main.dol", dol_off, sizeof dol_head)) return support::fail(cut);
    if (dol_off != 0 && reader_->read(dol_off, dol_head, sizeof dol_head) &&
        support::readDolHeader(dol_head, sizeof dol_head, dol_header)) {
        const uint64_t size = support::dolFileSize(dol_header);
        if (size <= support::kMaxDolBytes) {
            if (cut_inside("main.dol", dol_off, size)) return support::fail(cut);
            meta.dol.resize(size_t(size));
            if (!reader_->read(dol_off, meta.dol.data(), meta.dol.size())) meta.dol.clear();
        }
    }

    uint64_t fst_off = be32(meta.boot.data() + 0x424), fst_size = be32(meta.boot.data() + 0x428);
    // The table's declared size is checked against the image and read in chunks,
    // so a tiny damaged image cannot make us allocate the whole cap up front.
    std::vector<uint8_t> fst;
    // The cap is tested first, so an oversized table is reported as unreadable rather than as a
    // truncated image.
    if (fst_size <= kMaxFstSize && cut_inside("the file table", fst_off, fst_size)) return support::fail(cut);
    bool fst_ok = fst_size <= kMaxFstSize && fst_off + fst_size <= reader_->size();
    constexpr uint64_t kFstChunk = 1u << 20;
    // The buffer grows only after the previous chunk was read: a table of 2.5 MiB takes three
    // reads, the last of 0.5 MiB. A size of 0 skips the loop, and parse_fst then refuses the empty
    // table.
    for (uint64_t done = 0; fst_ok && done < fst_size; done += kFstChunk) {
        size_t n = size_t(std::min(kFstChunk, fst_size - done));
        fst.resize(size_t(done) + n);
        fst_ok = reader_->read(fst_off + done, fst.data() + done, n);
    }
    if (!fst_ok) return support::fail("the disc's file table cannot be read");
    auto p = std::make_unique<Partition>(reader_, std::move(meta), std::vector<uint8_t>{});
    if (support::Result<> parsed = p->parse_fst(fst); !parsed) return support::fail(parsed.error());
    // The raw table can be moved now because the parsed entries hold their own copies of the
    // names.
    p->meta_.fst = std::move(fst);
    return p;
}

}  // namespace prism::disc
