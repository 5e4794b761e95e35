#pragma once
// The command processor: decodes one block of GX command bytes and executes
// it. Register loads update the GX state record, extension commands carry
// host objects and requests, draws go to the installed consumer. Malformed
// bytes are reported and skipped; the processor never reads outside the block.
#include <cstdint>
#include <string>

#include "prism/command_processor/command_framing.h"

namespace prism::command_processor {

// Decodes [data, data + size), which starts at absolute stream position
// `position`, command by command as frame_command frames them. Returns the
// bytes consumed in the low 32 bits, with the FIFO's kSyncPoint
// (prism/gx/fifo.h) set when it stopped right after a load of the BP sync
// register (cmd::kBpDrawDone).
uint64_t process(const uint8_t* data, uint32_t size, uint64_t position);

struct ErrorReport {
    std::string message;
    uint64_t stream_position = 0;  // of the failing command
    uint32_t offset = 0;           // in the block
    uint32_t block_size = 0;
    uint32_t skipped = 0;
    uint8_t resynchronized = 0;
    uint32_t error_count = 0;
    const uint8_t* dump_start = nullptr;
    uint32_t dump_before = 0;  // bytes from dump_start to the failing byte
    const uint8_t* failing = nullptr;
    uint32_t dump_after = 0;  // bytes from the failing byte to the dump end
};
using ErrorReporter = void (*)(const ErrorReport& report);
ErrorReporter set_error_reporter(ErrorReporter reporter);

// Whether our own writers framed the extension command (0x50-0x57) at a
// stream position: true at most once for a position. An extension command
// anywhere else came with the game's bytes (a called display list, the
// write-gather pipe) and is refused: skipped by its size, never executed,
// since its operands would be host pointers and sizes. The FIFO's record is
// installed with the processor (install_command_processor); without a check
// every extension command is refused.
using HostCommandCheck = bool (*)(uint64_t position);
HostCommandCheck set_host_command_check(HostCommandCheck check);

struct Refusal {
    uint8_t opcode = 0;
    uint16_t subcommand = 0;
    uint64_t stream_position = 0;
    uint32_t skipped = 0;  // bytes, the command's own size
};
// Told of every refusal; without one the first 16 are logged here.
using RefusalReporter = void (*)(const Refusal& refusal);
RefusalReporter set_refusal_reporter(RefusalReporter reporter);
uint32_t refusal_count();

// Big-endian, bounds-checked reads over a block; a read past the end is a
// programming error here (every size is checked first) and fatal.
class Reader {
public:
    Reader(const uint8_t* data, uint64_t size, uint64_t pos = 0) : data_(data), size_(size), pos_(pos) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    float f32();
    const uint8_t* bytes(uint64_t n);
    void skip(uint64_t n) { bytes(n); }
    uint64_t pos() const { return pos_; }
    uint64_t remaining() const { return size_ - pos_; }
    const uint8_t* here() const { return data_ + pos_; }

private:
    void need(uint64_t n) const;
    const uint8_t* data_;
    uint64_t size_;
    uint64_t pos_;
};

// Executes one extension command; the reader stands after its subcommand
// and its payload size has been checked.
void execute_prism_command(uint16_t subcommand, Reader& reader);

// Copy of the statistics of malformed input (tests and diagnostics).
uint32_t error_count();

namespace detail {
// Tests: forget the error history and read PRISM_FIFO_ERROR_LIMIT again
// (and the refusal count).
void reset_errors();
}  // namespace detail

}  // namespace prism::command_processor
