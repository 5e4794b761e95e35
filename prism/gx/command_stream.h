#pragma once
// The GX command stream: the console's command bytes plus prism's extension
// commands. Every multi-byte operand is big-endian; host pointers travel as
// 64-bit values, so a stream only means something in the process that wrote it.
// Writers (the host GX API) and the reader (the command processor) share these
// numbers and nothing else. Extension commands are written only through
// fifo::append_host_command, and the reader executes one only where that
// framed it: bytes from guest memory are read by the console's rules alone.
#include <cstdint>

namespace prism::gx::cmd {

// Opcode bytes as the writers emit them. The reader masks the low three bits
// of the non-draw opcodes; draws carry the vertex format in those bits.
inline constexpr uint8_t kNop = 0x00;
inline constexpr uint8_t kLoadCp = 0x08;           // u8 register, u32 value
inline constexpr uint8_t kLoadXf = 0x10;           // u32 header (count-1 << 16 | address), words
inline constexpr uint8_t kLoadIndexedA = 0x20;     // position matrices (CP array 12)
inline constexpr uint8_t kLoadIndexedB = 0x28;     // normal matrices (CP array 13)
inline constexpr uint8_t kLoadIndexedC = 0x30;     // texture matrices (CP array 14)
inline constexpr uint8_t kLoadIndexedD = 0x38;     // lights (CP array 15)
inline constexpr uint8_t kCallDisplayList = 0x40;  // u32 address, u32 size
inline constexpr uint8_t kInvalidateVtxCache = 0x48;
inline constexpr uint8_t kPrismExtension = 0x50;  // u16 subcommand, payload
inline constexpr uint8_t kLoadBp = 0x61;          // u32: register << 24 | value

// The BP register whose load is a sync point (GXSetDrawDone, GXDrawDone): the
// command processor stops right after it so the FIFO can run the draw-done
// callback before anything later is executed.
inline constexpr uint8_t kBpDrawDone = 0x45;

// Draw opcodes; OR the vertex format (0-7) into the low three bits.
inline constexpr uint8_t kDrawQuads = 0x80;
inline constexpr uint8_t kDrawTriangles = 0x90;
inline constexpr uint8_t kDrawTriangleStrip = 0x98;
inline constexpr uint8_t kDrawTriangleFan = 0xA0;
inline constexpr uint8_t kDrawLines = 0xA8;
inline constexpr uint8_t kDrawLineStrip = 0xB0;
inline constexpr uint8_t kDrawPoints = 0xB8;
inline constexpr uint8_t kVertexFormatMask = 0x07;

inline constexpr bool is_draw_opcode(uint8_t op) { return op >= kDrawQuads && op < 0xC0 && (op & 0xF8) != 0x88; }

// Prism extension subcommands (after the 0x50 opcode byte).
enum Subcommand : uint16_t {
    GX_PRISM_SET_VIEWPORT = 0x0001,      // f32 left, top, width, height, near, far
    GX_PRISM_SET_SCISSOR = 0x0002,       // u32 left, top, width, height
    GX_PRISM_SET_PROJECTION = 0x0003,    // 16 u32 words, 4x4 f32 row by row
    GX_PRISM_LOAD_ARRAYBASE = 0x0010,    // + array 0-15: u64 ptr, u32 size, u8 little-endian
    GX_PRISM_PUSH_DEBUG_GROUP = 0x0020,  // u16 length, label bytes
    GX_PRISM_POP_DEBUG_GROUP = 0x0021,
    GX_PRISM_INSERT_DEBUG_MARKER = 0x0022,  // u16 length, label bytes
    GX_PRISM_LOAD_TEXOBJ = 0x0030,
    GX_PRISM_LOAD_TLUT = 0x0031,
    GX_PRISM_FORGET_TEXOBJ = 0x0032,       // u32 object id
    GX_PRISM_FORGET_TLUT = 0x0033,         // u32 palette id
    GX_PRISM_INVALIDATE_TEXTURE = 0x0034,  // u64 guest address
    GX_PRISM_COPY_SRC = 0x0035,            // u32 left, top, width, height
    GX_PRISM_COPY_DST = 0x0036,            // u32 width, height, format, u8 mipmap
    GX_PRISM_COPY_DEST_PTR = 0x0037,       // u64 destination host pointer
    GX_PRISM_DEPTH_PEEK = 0x0038,
    GX_PRISM_BEGIN_OFFSCREEN = 0x0039,  // u32 width, height
    GX_PRISM_END_OFFSCREEN = 0x003A,
    GX_PRISM_DRAW_SIZED = 0x0040,            // u8 draw opcode, u32 byte size, vertex bytes
    GX_PRISM_DRAW_INDEXED = 0x0041,          // u8 opcode, u16 vertices, u32 indices, u16s, vertex bytes
    GX_PRISM_SET_WIREFRAME = 0x0050,         // u8 enable, u32 RGBA8 colour
    GX_PRISM_SET_CULL_DISABLED = 0x0051,     // u8
    GX_PRISM_SET_ENHANCED_VARIANT = 0x0052,  // u8
    GX_PRISM_SET_EXTRA_LIGHTS = 0x0053,      // u8 count (<= 64), 88-byte records
    GX_PRISM_SCENE_END = 0x0054,
    GX_PRISM_SET_ENHANCED_OVERRIDE = 0x0055,  // u8
    GX_PRISM_SAVE_STATE = 0x0060,             // u8 slot 0-7
    GX_PRISM_RESTORE_STATE = 0x0061,          // u8 slot 0-7
    GX_PRISM_SET_EFB_COPY_MODE = 0x0062,      // u8: bits 0-1 context, bit 6, bit 7
    GX_PRISM_SET_STATE_0063 = 0x0063,         // u8
    GX_PRISM_SUPPRESS_DRAWS = 0x0064,         // u8
    GX_PRISM_SET_DRAW_TAG = 0x0068,           // u32 tag
    GX_PRISM_SET_DEPTH_BIAS = 0x1000,         // five f32
};

// ---- viewport and scissor registers ---------------------------------------------
// How the GX API writes them and the command processor (and GXGetScissor)
// reads them back: one definition for both directions.

// The viewport: six XF words from kXfViewport, scale x, y, z then offset x,
// y, z (f32). x and y are EFB pixels with the centre moved by 340; z is in
// 24-bit depth units.
inline constexpr uint16_t kXfViewport = 0x101A;
inline constexpr float kViewportOffset = 340.0f;
inline constexpr float kDepthUnits = 16777215.0f;

struct Viewport {
    float left, top, width, height, near, far;
};

constexpr void encode_viewport(const Viewport& v, float regs[6]) {
    regs[0] = v.width / 2;
    regs[1] = -v.height / 2;
    regs[2] = v.far * kDepthUnits - v.near * kDepthUnits;
    regs[3] = v.left + v.width / 2 + kViewportOffset;
    regs[4] = v.top + v.height / 2 + kViewportOffset;
    regs[5] = v.far * kDepthUnits;
}

constexpr Viewport decode_viewport(const float regs[6]) {
    Viewport v{};
    v.width = 2 * regs[0];
    v.height = -2 * regs[1];
    v.left = regs[3] - kViewportOffset - v.width / 2;
    v.top = regs[4] - kViewportOffset - v.height / 2;
    v.near = (regs[5] - regs[2]) / kDepthUnits;
    v.far = regs[5] / kDepthUnits;
    return v;
}

// The scissor: BP kBpScissorTopLeft and kBpScissorBottomRight, each corner
// as 11 bits of y (bit 0) and 11 bits of x (bit 12), moved by 342; the
// bottom-right corner is the last pixel inside.
inline constexpr uint8_t kBpScissorTopLeft = 0x20;
inline constexpr uint8_t kBpScissorBottomRight = 0x21;
inline constexpr uint32_t kScissorOffset = 342;
inline constexpr uint32_t kScissorCornerBits = 0x7FF | 0x7FF << 12;

struct Scissor {
    // Crossed corners give a width or height of 0 or less.
    int32_t left, top, width, height;
};

constexpr uint32_t scissor_corner(uint32_t x, uint32_t y) { return (y & 0x7FF) | (x & 0x7FF) << 12; }

// The corner fields of a scissor (kScissorCornerBits of each register word).
constexpr void encode_scissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height, uint32_t& top_left,
                              uint32_t& bottom_right) {
    top_left = scissor_corner(left + kScissorOffset, top + kScissorOffset);
    bottom_right = scissor_corner(left + width + kScissorOffset - 1, top + height + kScissorOffset - 1);
}

constexpr Scissor decode_scissor(uint32_t top_left, uint32_t bottom_right) {
    const int32_t x0 = int32_t((top_left >> 12) & 0x7FF), y0 = int32_t(top_left & 0x7FF);
    const int32_t x1 = int32_t((bottom_right >> 12) & 0x7FF), y1 = int32_t(bottom_right & 0x7FF);
    return Scissor{x0 - int32_t(kScissorOffset), y0 - int32_t(kScissorOffset), x1 - x0 + 1, y1 - y0 + 1};
}

inline constexpr int kMaxTexMaps = 8;
inline constexpr int kMaxTlutSlots = 20;
inline constexpr int kMaxExtraLights = 64;
inline constexpr int kExtraLightBytes = 88;
inline constexpr int kStateSlots = 8;

}  // namespace prism::gx::cmd
