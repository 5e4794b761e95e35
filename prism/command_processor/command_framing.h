#pragma once
// Framing of the GX command stream: where one command ends and the next one
// begins. This is the one place that knows how long each command is; the
// command processor decodes by it, and finds where valid commands start
// again after bad bytes by it.
//
// A command is its opcode byte and the operands that follow it, all
// big-endian (prism/gx/command_stream.h has the numbers). The low three bits
// of a non-draw opcode are ignored; a draw carries its vertex format there.
//
//   opcode       command                 bytes
//   0x00-0x07    NOP                     1
//   0x08-0x0F    CP register load        6: u8 register, u32 value
//   0x10-0x17    XF register load        5 + 4n: u32 header ((n - 1) << 16 | address), n words
//   0x20-0x3F    indexed XF load A-D     5: u16 index, u16 ((n - 1) << 12 | address)
//   0x40-0x47    display list call       9: u32 address, u32 size
//   0x48-0x4F    invalidate vertex cache 1
//   0x50-0x57    prism extension         3 + payload: u16 subcommand, payload_size bytes
//   0x60-0x67    BP register load        5: u32 (register << 24 | value)
//   0x80-0xBF    draw (not 0x88-0x8F)    3 + count * vertex_size: u16 count, the vertices
//   anything else is an unknown opcode.
//
// A command is complete when all of its bytes lie in the block. Two lengths
// depend on the GX state rather than on the bytes: a draw's vertex size
// comes from the vertex descriptor and the format of its vertex format as
// they stand (vertex_size), and so does that of GX_PRISM_DRAW_INDEXED. A
// block can therefore only be framed ahead of executing it up to the next
// command that changes them (CP loads of the descriptor or the formats).
#include <cstdint>

#include "prism/gx/command_stream.h"

namespace prism::command_processor {

enum class CommandType : uint8_t {
    kNop,
    kLoadCp,
    kLoadXf,
    kLoadIndexed,
    kCallDisplayList,
    kInvalidateVtxCache,
    kPrismExtension,
    kLoadBp,
    kDraw,
    kUnknown,
};

struct CommandFrame {
    enum Status : uint8_t {
        // All `length` bytes are in the block.
        kComplete,
        // The block ends inside the command: `length` is its whole length when
        // the operands that give it are in the block, else 0.
        kTruncated,
        // The operands frame no command: a draw whose vertex format no vertex
        // can have, or an extension payload that is invalid or cut
        // (payload_size does not tell those two apart).
        kMalformed,
        // An unknown opcode (length 0), or an unknown extension subcommand:
        // only its 3-byte head is framed (length 3).
        kUnknown,
    };
    Status status = kUnknown;
    CommandType type = CommandType::kUnknown;
    uint8_t opcode = 0;
    uint64_t length = 0;
    // Load XF: the word count; draws: the vertex count (0 while the field
    // itself is cut).
    uint32_t count = 0;
    // Draws: bytes of one vertex.
    uint32_t vertex_size = 0;
    // Prism extension: the subcommand (when its field is in the block).
    uint16_t subcommand = 0;
};

// Payload bytes of a Prism subcommand whose payload starts at `payload`
// with `remaining` bytes in the block: -1 malformed (or cut), -2 unknown.
int64_t payload_size(uint16_t subcommand, const uint8_t* payload, uint64_t remaining);

// Bytes of one vertex of format `fmt` from the vertex descriptor; -1 when
// the descriptor or format holds a value no vertex can have.
int32_t vertex_size(uint32_t fmt);

// The rest of the framing of an extension command whose 3-byte head is in
// the block: its payload, through payload_size.
CommandFrame frame_extension(CommandFrame head, const uint8_t* command, uint64_t available);

namespace framing_detail {
// A command of `length` bytes, or a cut one; `counted` when the operands
// that give its whole length are not in the block yet.
inline CommandFrame fixed(CommandType type, uint8_t opcode, uint64_t length, uint64_t available, bool counted = false) {
    CommandFrame f;
    f.type = type;
    f.opcode = opcode;
    f.length = length;
    f.status = CommandFrame::kComplete;
    if (available < length) {
        f.status = CommandFrame::kTruncated;
        if (counted) f.length = 0;
    }
    return f;
}
}  // namespace framing_detail

// The framing of the command at `command`, of which `available` bytes (at
// least 1) are in the block. Reads no byte past them. Always inline: the
// command processor frames every command it decodes, and a frame passed
// through memory costs it a quarter of its speed; the branches by opcode
// (rather than a table) let the next command's position be predicted.
[[gnu::always_inline]] inline CommandFrame frame_command(const uint8_t* p, uint64_t available) {
    using framing_detail::fixed;
    const uint8_t op = p[0];
    switch (op & 0xF8) {
        case gx::cmd::kNop:
            return fixed(CommandType::kNop, op, 1, available);
        case gx::cmd::kLoadCp:
            return fixed(CommandType::kLoadCp, op, 6, available);
        case gx::cmd::kLoadXf: {
            CommandFrame f = fixed(CommandType::kLoadXf, op, 5, available, true);
            if (f.status != CommandFrame::kComplete) return f;
            f.count = (uint32_t(p[1]) << 8 | p[2]) + 1;  // header bits 16-31, plus one
            f.length = 5 + 4ull * f.count;
            if (available < f.length) f.status = CommandFrame::kTruncated;
            return f;
        }
        case gx::cmd::kLoadIndexedA:
        case gx::cmd::kLoadIndexedB:
        case gx::cmd::kLoadIndexedC:
        case gx::cmd::kLoadIndexedD:
            return fixed(CommandType::kLoadIndexed, op, 5, available);
        case gx::cmd::kCallDisplayList:
            return fixed(CommandType::kCallDisplayList, op, 9, available);
        case gx::cmd::kInvalidateVtxCache:
            return fixed(CommandType::kInvalidateVtxCache, op, 1, available);
        case gx::cmd::kPrismExtension: {
            const CommandFrame f = fixed(CommandType::kPrismExtension, op, 3, available, true);
            if (f.status != CommandFrame::kComplete) return f;
            return frame_extension(f, p, available);
        }
        case gx::cmd::kLoadBp & 0xF8:
            return fixed(CommandType::kLoadBp, op, 5, available);
        default:
            break;
    }
    CommandFrame f;
    f.opcode = op;
    if (!gx::cmd::is_draw_opcode(op)) return f;
    f = fixed(CommandType::kDraw, op, 3, available, true);
    if (f.status != CommandFrame::kComplete) return f;
    const int32_t vs = vertex_size(op & gx::cmd::kVertexFormatMask);
    if (vs < 0) {
        f.status = CommandFrame::kMalformed;
        f.length = 0;
        return f;
    }
    f.count = uint32_t(p[1]) << 8 | p[2];
    f.vertex_size = uint32_t(vs);
    f.length = 3 + uint64_t(f.count) * f.vertex_size;
    if (available < f.length) f.status = CommandFrame::kTruncated;
    return f;
}

}  // namespace prism::command_processor
