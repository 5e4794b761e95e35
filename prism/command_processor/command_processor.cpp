#include "prism/command_processor/command_processor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/register_loads.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/vertex_formats.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/fifo.h"
#include "support/environment.h"

namespace prism::command_processor {
namespace {

constexpr LogModule kLog{"prism::gx::fifo"};
constexpr LogModule kReaderLog{"prism::reader"};

RegisterState& gx() { return g_register_state; }

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// ---- error bookkeeping ----------------------------------------------------------

constexpr int kDetailedErrors = 10;
constexpr int64_t kReportIntervalNs = 999'999'999;
constexpr int64_t kLimitWindowNs = 10'000'000'000;

struct Errors {
    bool configured = false;
    uint32_t limit = 300;
    uint32_t total = 0;
    uint32_t suppressed = 0;
    int64_t last_report_ns = 0;
    std::vector<int64_t> ring;  // times of the last `limit` errors
    uint32_t ring_next = 0;
} g_errors;

ErrorReporter g_reporter = nullptr;
HostCommandCheck g_host_check = nullptr;
RefusalReporter g_refusal_reporter = nullptr;
uint32_t g_refusals = 0;

void refuse(const Refusal& r) {
    ++g_refusals;
    if (g_refusal_reporter) {
        g_refusal_reporter(r);
    } else if (g_refusals <= 16) {
        log_report(kLog, kLogWarning,
                   "FIFO: host-only command 0x{:02X} {:04X} in the game's bytes at stream position {} refused; {} "
                   "bytes skipped",
                   r.opcode, r.subcommand, r.stream_position, r.skipped);
    }
}

void configure_errors() {
    if (g_errors.configured) return;
    g_errors.configured = true;
    uint32_t limit = 300;
    if (const std::optional<std::int64_t> v = support::envInteger("PRISM_FIFO_ERROR_LIMIT"))
        limit = static_cast<uint32_t>(std::clamp<std::int64_t>(*v, 1, 4096));
    g_errors.limit = limit;
    g_errors.ring.assign(limit, 0);
    g_errors.ring_next = 0;
}

// ---- plausibility scan used to find where valid commands start again ----------

bool plausible_cp_register(uint8_t r) {
    return r == 0x30 || r == 0x40 || r == 0x50 || r == 0x60 || (r >= 0x70 && r <= 0x77) || (r >= 0x80 && r <= 0x87) ||
           (r >= 0x90 && r <= 0x97) || (r >= 0xA0 && r <= 0xAB) || (r >= 0xB0 && r <= 0xBB);
}

// Length of the command at p when it is complete and looks like one the
// writers emit (their exact opcode bytes, a CP register that exists, an XF
// range that exists, a known extension subcommand); 0 otherwise.
uint64_t plausible_command_length(const uint8_t* p, uint64_t left, bool& non_nop) {
    const CommandFrame f = frame_command(p, left);
    non_nop = f.type != CommandType::kNop;
    if (f.status != CommandFrame::kComplete) return 0;
    switch (f.type) {
        case CommandType::kDraw:
            non_nop = f.count != 0 && f.vertex_size != 0;
            return f.length;
        case CommandType::kLoadBp:
            return p[0] == gx::cmd::kLoadBp ? f.length : 0;
        default:
            break;
    }
    if (p[0] & 0x07) return 0;
    if (f.type == CommandType::kLoadCp && !plausible_cp_register(p[1])) return 0;
    if (f.type == CommandType::kLoadXf) {
        const uint32_t addr = be32(p + 1) & 0xFFFF;
        const bool ok = f.count <= 64 && ((addr + f.count <= 0x500) || (addr >= 0x1000 && addr + f.count < 0x1061));
        if (!ok) return 0;
    }
    return f.length;
}

// The first offset after `from` where a chain of plausible commands either
// reaches the block end (with at least one real command) or holds more than
// seven real commands; `size` when there is none. Linear: the chain from
// each offset is computed once, from the block end backwards.
uint32_t find_resync_point(const uint8_t* data, uint32_t size, uint32_t from) {
    if (from + 1 >= size) return size;
    const uint32_t start = from + 1;
    const uint32_t n = size - start;
    // count[i]: real commands on the chain from start + i (capped at 8);
    // ends[i]: that chain ends exactly at the block end.
    std::vector<uint8_t> count(n + 1, 0);
    std::vector<uint8_t> ends(n + 1, 0);
    ends[n] = 1;
    for (uint32_t i = n; i-- > 0;) {
        bool non_nop = false;
        const uint64_t len = plausible_command_length(data + start + i, n - i, non_nop);
        if (len == 0) continue;
        const uint64_t next = i + len;
        count[i] = static_cast<uint8_t>(std::min<uint32_t>(8, count[next] + (non_nop ? 1 : 0)));
        ends[i] = ends[next];
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (count[i] > 7 || (ends[i] && count[i] >= 1)) return start + i;
    }
    return size;
}

std::string hex_dump(const uint8_t* data, uint32_t size, uint32_t at) {
    const uint32_t lo = at >= 64 ? at - 64 : 0;
    const uint32_t hi = std::min<uint64_t>(size, uint64_t(at) + 33);
    std::string out;
    for (uint32_t i = lo; i < hi; ++i) out += i == at ? format(" [{:02x}]", data[i]) : format(" {:02x}", data[i]);
    return format("FIFO:   bytes {}..{}:{}", lo, hi, out);
}

// Reports the malformed command at `offset` and returns where decoding goes
// on: `resume` when the command's own size is known, else the next offset
// that resynchronises (the block end when none does).
uint32_t report_error(const std::string& message, const uint8_t* data, uint32_t size, uint64_t position,
                      uint32_t offset, int64_t resume = -1) {
    configure_errors();
    uint32_t next =
        resume >= 0 ? static_cast<uint32_t>(std::min<int64_t>(resume, size)) : find_resync_point(data, size, offset);
    const bool resynced = next < size || resume >= 0;

    Errors& e = g_errors;
    ++e.total;
    const int64_t t = monotonic_ns();
    e.ring[e.ring_next] = t;
    e.ring_next = (e.ring_next + 1) % e.limit;

    if (e.total <= kDetailedErrors || t - e.last_report_ns > kReportIntervalNs) {
        e.last_report_ns = t;
        const std::string hidden = e.suppressed ? format(", {} not shown", e.suppressed) : std::string();
        log_report(kLog, kLogError,
                   "FIFO: {} at stream position {} (offset {} of a {}-byte block); {} bytes skipped, {} (error {}{})",
                   message, position + offset, offset, size, next - offset,
                   resynced ? "resynchronized" : "rest of the block dropped", e.total, hidden);
        if (size > 0) log_report(kLog, kLogError, "{}", hex_dump(data, size, offset));
        e.suppressed = 0;
        if (g_reporter) {
            ErrorReport r;
            r.message = message;
            r.stream_position = position + offset;
            r.offset = offset;
            r.block_size = size;
            r.skipped = next - offset;
            r.resynchronized = resynced ? 1 : 0;
            r.error_count = e.total;
            const uint32_t lo = offset >= 64 ? offset - 64 : 0;
            const uint32_t hi = static_cast<uint32_t>(std::min<uint64_t>(size, uint64_t(offset) + 33));
            r.dump_start = data + lo;
            r.dump_before = offset - lo;
            r.failing = data + offset;
            r.dump_after = hi > offset ? hi - offset : 0;
            g_reporter(r);
        }
    } else {
        ++e.suppressed;
    }

    // The oldest time in the ring is the limit-th latest error.
    if (e.total >= e.limit && t - e.ring[e.ring_next] < kLimitWindowNs) {
        log_fatal(kLog,
                  "The game's graphics command stream stays corrupted ({} malformed commands within 10 seconds, the "
                  "last: {}). The log has the details.",
                  e.limit, message);
    }
    return next;
}

bool is_strip_or_fan(uint8_t op) {
    const uint8_t kind = op & 0xF8;
    return kind == gx::cmd::kDrawTriangleStrip || kind == gx::cmd::kDrawTriangleFan;
}

}  // namespace

// ---- Reader ------------------------------------------------------------------------

void Reader::need(uint64_t n) const {
    if (n > size_ - pos_)
        log_fatal(kReaderLog, "Reader overrun: need {} bytes at offset {}, have {}", n, pos_, size_ - pos_);
}
uint8_t Reader::u8() {
    need(1);
    return data_[pos_++];
}
uint16_t Reader::u16() {
    need(2);
    const uint16_t v = be16(data_ + pos_);
    pos_ += 2;
    return v;
}
uint32_t Reader::u32() {
    need(4);
    const uint32_t v = be32(data_ + pos_);
    pos_ += 4;
    return v;
}
uint64_t Reader::u64() {
    const uint64_t hi = u32();
    return hi << 32 | u32();
}
float Reader::f32() {
    const uint32_t w = u32();
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
const uint8_t* Reader::bytes(uint64_t n) {
    need(n);
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
}

ErrorReporter set_error_reporter(ErrorReporter reporter) {
    ErrorReporter old = g_reporter;
    g_reporter = reporter;
    return old;
}

uint32_t error_count() { return g_errors.total; }

HostCommandCheck set_host_command_check(HostCommandCheck check) {
    HostCommandCheck old = g_host_check;
    g_host_check = check;
    return old;
}

RefusalReporter set_refusal_reporter(RefusalReporter reporter) {
    RefusalReporter old = g_refusal_reporter;
    g_refusal_reporter = reporter;
    return old;
}

uint32_t refusal_count() { return g_refusals; }

namespace detail {
void reset_errors() {
    g_errors = Errors{};
    g_refusals = 0;
}
}  // namespace detail

// ---- the decode loop ------------------------------------------------------------

namespace {

// Checks and executes a draw at `vertices`; a zero count or a strip or fan
// that cannot make a triangle only consumes its bytes.
void run_draw(uint8_t op, uint32_t count, uint32_t vs, const uint8_t* vertices) {
    if (count == 0 || (is_strip_or_fan(op) && count <= 2)) return;
    consumer().draw(op, count, vs, vertices);
}

// What is wrong with a command that is cut or whose operands frame none.
// Kept out of the decode loop, which it would slow down.
[[gnu::cold, gnu::noinline]] std::string framing_error(const CommandFrame& f, uint32_t left) {
    const bool cut = f.status == CommandFrame::kTruncated;
    switch (f.type) {
        case CommandType::kLoadCp:
            return "truncated CP register load";
        case CommandType::kLoadXf:
            return format("XF load of {} words past the end of the block", f.count);
        case CommandType::kLoadIndexed:
            return "truncated indexed XF load";
        case CommandType::kCallDisplayList:
            return "truncated display list call";
        case CommandType::kPrismExtension:
            return cut ? std::string("truncated Prism command")
                       : format("malformed Prism command {:04X}", f.subcommand);
        case CommandType::kLoadBp:
            return "truncated BP register load";
        case CommandType::kDraw:
            if (!cut) return format("draw 0x{:02X} with an invalid vertex format", f.opcode);
            if (f.length == 0) return "truncated draw";
            return format("draw vertex data overrun (0x{:02X}: {} vertices of {} bytes, {} left)", f.opcode, f.count,
                          f.vertex_size, left - 3);
        default:
            return format("unknown opcode 0x{:02X}", f.opcode);
    }
}

}  // namespace

// Draw commands of the extension: their framing is known, so a bad one is
// reported and skipped by exactly its size.
static std::string run_prism_draw(uint16_t sub, Reader& r);

uint64_t process(const uint8_t* data, uint32_t size, uint64_t position) {
    uint32_t pos = 0;
    while (pos < size) {
        const uint32_t at = pos;
        const uint8_t* p = data + at;
        auto fail = [&](const std::string& message, int64_t resume = -1) {
            pos = report_error(message, data, size, position, at, resume);
        };

        const CommandFrame f = frame_command(p, size - at);
        // An unknown subcommand is passed over by its head alone (and warned
        // about when executed); every other frame that is not complete is an
        // error, skipped by resynchronising.
        if (f.status != CommandFrame::kComplete) [[unlikely]] {
            if (f.status != CommandFrame::kUnknown || f.type != CommandType::kPrismExtension) {
                fail(framing_error(f, size - at));
                continue;
            }
        }
        pos = at + static_cast<uint32_t>(f.length);
        switch (f.type) {
            case CommandType::kNop:
                break;
            case CommandType::kLoadCp:
                write_cp_register(p[1], be32(p + 2));
                break;
            case CommandType::kLoadXf:
                write_xf_registers(static_cast<uint16_t>(be32(p + 1) & 0xFFFF), p + 5, f.count);
                break;
            case CommandType::kLoadIndexed: {
                const uint32_t array = 21 + ((p[0] & 0xF8) - gx::cmd::kLoadIndexedA) / 8;
                const uint16_t index = be16(p + 1);
                const uint16_t word = be16(p + 3);
                const uint32_t count = (word >> 12) + 1;
                const uint32_t address = word & 0xFFF;
                const ArrayBinding& b = gx().arrays[array];
                const uint64_t offset = uint64_t(index) * b.stride;
                const uint64_t bytes = 4ull * count;
                if (!b.data || (b.size != 0 && (offset > b.size || b.size - offset < bytes))) {
                    fail(format("indexed XF load outside array {} (offset {}, size {}, array {} bytes{})", array,
                                offset, bytes, b.size, b.data ? "" : ", unmapped"),
                         pos);
                    continue;
                }
                write_xf_memory(address, static_cast<const uint8_t*>(b.data) + offset, count, !b.little_endian);
                break;
            }
            case CommandType::kCallDisplayList:
                log_report(kLog, kLogWarning, "Ignoring nested GX_CMD_CALL_DL");
                break;
            case CommandType::kInvalidateVtxCache:
                for (ArrayBinding& b : gx().arrays) b.upload_cache = 0;
                gx().dirty |= kDirtyArrays;
                break;
            case CommandType::kPrismExtension: {
                if (!g_host_check || !g_host_check(position + at)) {
                    // Not one of ours: the game's bytes, read by the console's
                    // rules, where this opcode is nothing to execute. Its size
                    // (the subcommand alone when unknown) is framing only.
                    refuse(Refusal{f.opcode, f.subcommand, position + at, static_cast<uint32_t>(f.length)});
                    break;
                }
                Reader r(data, size, at + 3);
                if (f.subcommand == gx::cmd::GX_PRISM_DRAW_SIZED || f.subcommand == gx::cmd::GX_PRISM_DRAW_INDEXED) {
                    const std::string error = run_prism_draw(f.subcommand, r);
                    if (!error.empty()) fail(error, pos);
                    continue;
                }
                execute_prism_command(f.subcommand, r);
                pos = static_cast<uint32_t>(r.pos());
                break;
            }
            case CommandType::kLoadBp: {
                const uint32_t word = be32(p + 1);
                write_bp_register(word);
                if ((word >> 24) == gx::cmd::kBpDrawDone) return pos | gx::fifo::kSyncPoint;
                break;
            }
            case CommandType::kDraw:
                run_draw(p[0], f.count, f.vertex_size, p + 3);
                break;
            case CommandType::kUnknown:
                break;
        }
    }
    return pos;
}

static std::string run_prism_draw(uint16_t sub, Reader& r) {
    const uint8_t op = r.u8();
    if (sub == gx::cmd::GX_PRISM_DRAW_SIZED) {
        const uint32_t bytes = r.u32();
        const uint8_t* vertices = r.bytes(bytes);
        if (!gx::cmd::is_draw_opcode(op)) return format("GX_PRISM_DRAW_SIZED: invalid draw opcode 0x{:02X}", op);
        const int32_t vs = vertex_size(op & gx::cmd::kVertexFormatMask);
        if (vs < 0) return format("GX_PRISM_DRAW_SIZED: draw 0x{:02X} with an invalid vertex format", op);
        if (bytes == 0) return {};
        if (vs == 0 || bytes % uint32_t(vs) != 0)
            return format("GX_PRISM_DRAW_SIZED: {} bytes is not a whole number of size-{} vertices", bytes, vs);
        const uint32_t count = bytes / uint32_t(vs);
        if (count > 0xFFFF) return format("GX_PRISM_DRAW_SIZED: too many vertices ({})", count);
        run_draw(op, count, uint32_t(vs), vertices);
        return {};
    }
    const uint16_t count = r.u16();
    const uint32_t index_count = r.u32();
    const uint8_t* indices = r.bytes(2ull * index_count);
    const int32_t vs = vertex_size(op & gx::cmd::kVertexFormatMask);  // checked by payload_size
    const uint8_t* vertices = r.bytes(uint64_t(vs) * count);
    if ((op & 0xF8) != gx::cmd::kDrawTriangles)
        return format("GX_PRISM_DRAW_INDEXED: primitive must be GX_TRIANGLES, got 0x{:02X}", op);
    // Indices travel in host order, unlike every other field.
    for (uint32_t i = 0; i < index_count; ++i) {
        uint16_t index;
        std::memcpy(&index, indices + 2ull * i, 2);
        if (index >= count)
            return format("GX_PRISM_DRAW_INDEXED: index {} at {} is not below the vertex count {}", index, i, count);
    }
    if (count == 0 || index_count == 0) return {};
    consumer().draw_indexed(op, count, uint32_t(vs), vertices, indices, index_count);
    return {};
}

}  // namespace prism::command_processor
