/*
 * Reads and writes a portable list of pipeline configurations: a header followed by packed rows.
 * Loading checks the file from the outside in (size, header, decompression, payload checksum, then
 * each row) and registers accepted rows through note_config_used(). Exporting walks
 * known_configs() and writes a version 2 file that the loader reads back. A bad header or failed
 * decompression rejects the whole list, while a bad row costs only itself as long as its size
 * field still leads to the next one.
 */
#include "prism/pipeline/precache_list.h"

#include <xxhash.h>
#include <zlib.h>
#include <zstd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "prism/base/log.h"
#include "prism/pipeline/crash_journal.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/quarantine.h"
#include "prism/pipeline/stored_bytes.h"
#include "prism/platform/file_io.h"
#include "prism/shader/config_validate.h"
#include "prism/store/sqlite_util.h"
#include "support/atomic_file.h"

namespace prism::pipeline {
namespace {

const LogModule kLog{"prism::gfx::pipeline_cache"};

constexpr uint8_t kMagic[4] = {'P', 'R', 'P', 'C'};
constexpr size_t kHeaderV1 = 24, kHeaderV2 = 32;
// Bounds the payload size a header may claim, 67,108,864 bytes, and through it the file size
// read_list_file() accepts.
constexpr uint64_t kMaxPayload = 64ull << 20;
constexpr uint32_t kClearVersion = 5, kGxVersion = 15;
// judge_row() compares a row's size with these and then copies sizeof the struct, so the literal 8
// must stay equal to sizeof(ClearPipelineConfig).
constexpr uint32_t kClearSize = 8, kGxSize = sizeof(command_processor::PipelineConfig);
constexpr int kRowWarnings = 16;

std::atomic<uint32_t> g_total{0};

// The whole file when it is no larger than any valid list can be; empty for
// a missing or unreadable file.
enum class ReadResult { kRead, kTooLarge };
ReadResult read_list_file(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    out.clear();
    platform::io::Stream s = platform::io::open_file(path, "rb");
    if (!s) return ReadResult::kRead;
    const int64_t size = sdl::SDL_GetIOSize(s.get());
    // The largest valid file is the longer header plus the worst case of zstd on a full payload,
    // which can exceed the payload itself.
    const uint64_t limit = kHeaderV2 + ZSTD_compressBound(kMaxPayload);
    if (size < 0) return ReadResult::kRead;
    if (static_cast<uint64_t>(size) > limit) return ReadResult::kTooLarge;
    out.resize(static_cast<size_t>(size));
    if (!platform::io::read_exact(s.get(), out.data(), out.size())) out.clear();
    return ReadResult::kRead;
}

// A row's reason, or null when it is accepted (and noted as known).
const char* judge_row(uint8_t type, uint32_t version, uint32_t size, uint32_t first, const uint8_t* bytes) {
    if (type == 0) {
        // The size is checked before anything reads the bytes, as a row may be shorter than the
        // struct. The word "version" doubles as a tag: load_precache_list() compares against it to
        // count the row as skipped, not invalid.
        if (size != kClearSize || version != kClearVersion) return "version";
        if (const char* why = shader::validate_clear_config(bytes)) return why;
        // Seed 0 is ShaderType::kClear, so this equals config_hash() of the same bytes; the GX
        // branch uses 1 for kGx.
        if (recorded_as_bad(XXH3_64bits_withSeed(bytes, kClearSize, 0))) return "recorded as bad";
        gfx::ClearPipelineConfig c;
        std::memcpy(&c, bytes, sizeof c);
        note_config_used(clear_pipeline_key(c), first, false);
        return nullptr;
    }
    if (size != kGxSize || version != kGxVersion) return "version";
    command_processor::PipelineConfig c;
    std::memcpy(&c, bytes, sizeof c);
    if (const char* why = shader::validate_pipeline_config(c)) return why;
    if (recorded_as_bad(XXH3_64bits_withSeed(bytes, kGxSize, 1))) return "recorded as bad";
    c.canonicalize();
    note_config_used(gx_pipeline_key(c), first, false);
    return nullptr;
}

}  // namespace

uint32_t crc32_of(const void* data, size_t n) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const auto* p = static_cast<const Bytef*>(data);
    while (n > 0) {
        // zlib takes a 32-bit length, so larger buffers go in pieces of at most 1 GiB, each
        // continuing the previous crc: 2.5 GiB takes three calls. Empty input gives 0.
        const uInt chunk = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
        crc = ::crc32(crc, p, chunk);
        p += chunk;
        n -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

uint32_t load_precache_list(const std::filesystem::path& path) {
    const std::string name = store::utf8_path(path);
    if (journal_report().ignore_precache_list) {
        log_report(kLog, kLogWarning, "Pipeline precache list '{}' ignored after repeated startup crashes", name);
        return 0;
    }
    std::vector<uint8_t> file;
    if (read_list_file(path, file) == ReadResult::kTooLarge) {
        log_report(kLog, kLogWarning, "Pipeline precache list '{}' is too large", name);
        return 0;
    }
    // A missing, unreadable or empty file arrives here as zero bytes and is reported as no list,
    // at info level only.
    if (file.size() < kHeaderV1) {
        log_report(kLog, kLogInfo, "No pipeline precache list at '{}'", name);
        return 0;
    }
    const uint8_t* h = file.data();
    const uint32_t version = read_stored<uint32_t>(h + 4), flags = read_stored<uint32_t>(h + 8),
                   row_count = read_stored<uint32_t>(h + 12);
    const uint64_t payload_size = read_stored<uint64_t>(h + 16);
    // The claimed payload size is limited here because it becomes an allocation size below.
    if (std::memcmp(h, kMagic, 4) != 0 || (version != 1 && version != 2) || payload_size > kMaxPayload) {
        log_report(kLog, kLogWarning, "Pipeline precache list '{}' has an unknown format", name);
        return 0;
    }
    const size_t header = version == 2 ? kHeaderV2 : kHeaderV1;
    // A 28-byte version 2 file passes the first size check and stops here; otherwise the checksum
    // read at offset 24 would run past the end and the payload length would wrap around.
    if (file.size() < header) {
        log_report(kLog, kLogWarning, "Pipeline precache list '{}' is truncated", name);
        return 0;
    }
    const uint32_t payload_crc = version == 2 ? read_stored<uint32_t>(h + 24) : 0;
    std::vector<uint8_t> inflated;
    const uint8_t* payload = file.data() + header;
    size_t payload_len = file.size() - header;
    // Bit 0 marks a zstd payload. It must inflate to exactly the size in the header; a shorter
    // result is rejected too.
    if (flags & 1) {
        inflated.resize(static_cast<size_t>(payload_size));
        const size_t n = ZSTD_decompress(inflated.data(), inflated.size(), payload, payload_len);
        if (ZSTD_isError(n) || n != payload_size) {
            log_report(kLog, kLogWarning, "Pipeline precache list '{}' failed to decompress", name);
            return 0;
        }
        payload = inflated.data();
        payload_len = inflated.size();
    }
    // Not fatal, because version 2 rows carry their own checksums and intact ones can still be
    // used.
    if (version == 2 && crc32_of(payload, payload_len) != payload_crc) {
        log_report(kLog, kLogWarning, "Pipeline precache list '{}' fails its checksum; checking each row", name);
    }
    // Type 1 byte, then version, size and first frame at 4 bytes each, make 13; version 2 adds a
    // 4-byte checksum.
    const size_t row_head = version == 2 ? 17 : 13;
    size_t at = 0;
    uint32_t accepted = 0, other_version = 0, invalid = 0;
    for (uint32_t i = 0; i < row_count; ++i) {
        // `at` never passes payload_len, so these subtractions cannot wrap. Rows accepted before a
        // truncation are kept.
        if (payload_len - at < row_head) {
            log_report(kLog, kLogWarning, "Pipeline precache list '{}' is truncated", name);
            break;
        }
        const uint8_t* r = payload + at;
        const uint8_t type = r[0];
        const uint32_t config_version = read_stored<uint32_t>(r + 1), config_size = read_stored<uint32_t>(r + 5),
                       first = read_stored<uint32_t>(r + 9);
        if (payload_len - at - row_head < config_size) {
            log_report(kLog, kLogWarning, "Pipeline precache list '{}' is truncated", name);
            break;
        }
        const uint8_t* bytes = r + row_head;
        // Moves on before the row is judged, so a rejected row is stepped over as well. A version
        // 2 clear row takes 17 + 8 bytes, so `at` goes from 0 to 25.
        at += row_head + config_size;
        const char* why = nullptr;
        if (version == 2 && crc32_of(bytes, config_size) != read_stored<uint32_t>(r + 13)) why = "checksum mismatch";
        else if (type != 0 && type != 1) why = "unknown type";
        else why = judge_row(type, config_version, config_size, first, bytes);
        if (!why) {
            ++accepted;
        } else if (std::strcmp(why, "version") == 0) {
            ++other_version;
        } else if (invalid++ < kRowWarnings) {
            log_report(kLog, kLogWarning, "Pipeline precache list '{}': row {} rejected: {}", name, i, why);
        }
    }
    g_total.fetch_add(accepted);
    log_report(kLog, kLogInfo,
               "Pipeline precache list '{}': {} configs ({} for another Prism version skipped, {} invalid)", name,
               accepted, other_version, invalid);
    return accepted;
}

bool export_precache_list(const std::filesystem::path& path) {
    const std::string name = store::utf8_path(path);
    std::vector<uint8_t> payload;
    uint32_t rows = 0;
    for (const KnownConfig& k : known_configs()) {
        const bool gx = k.key.type() == ShaderType::kGx;
        const uint8_t* bytes =
            gx ? reinterpret_cast<const uint8_t*>(&k.key.gx()) : reinterpret_cast<const uint8_t*>(&k.key.clear());
        const uint32_t size = gx ? kGxSize : kClearSize;
        payload.push_back(static_cast<uint8_t>(k.key.type()));
        // The row's version is the configuration's own first four bytes.
        append_stored<uint32_t>(payload, read_stored<uint32_t>(bytes));
        append_stored<uint32_t>(payload, size);
        append_stored<uint32_t>(payload, k.first_frame);
        append_stored<uint32_t>(payload, crc32_of(bytes, size));
        payload.insert(payload.end(), bytes, bytes + size);
        ++rows;
    }
    // The fields must follow the offsets the loader reads: version at 4, flags at 8, rows at 12,
    // payload size at 16, checksum at 24, then four zero bytes up to 32. Flags are 0 as the
    // payload is stored uncompressed. Two clear rows make a file of 32 + 2 * 25 = 82 bytes.
    std::vector<uint8_t> file(kMagic, kMagic + 4);
    append_stored<uint32_t>(file, 2);
    append_stored<uint32_t>(file, 0);
    append_stored<uint32_t>(file, rows);
    append_stored<uint64_t>(file, payload.size());
    append_stored<uint32_t>(file, crc32_of(payload.data(), payload.size()));
    append_stored<uint32_t>(file, 0);
    file.insert(file.end(), payload.begin(), payload.end());
    const support::Result<> written =
        support::writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    if (!written) {
        log_report(kLog, kLogWarning, "Could not write the pipeline precache list '{}': {}", name, written.error());
        return false;
    }
    log_report(kLog, kLogInfo, "Exported {} pipeline configs to '{}'", rows, name);
    return true;
}

// The sum over all lists loaded so far; a list rejected as a whole adds nothing.
uint32_t precache_list_total() { return g_total.load(); }

}  // namespace prism::pipeline
