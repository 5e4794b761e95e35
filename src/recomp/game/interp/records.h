#pragma once
// The tag records a captured game frame leaves beside its GX bytes, and the
// small tables that travel with them. These layouts are the contract between
// the capture (tags.h, capture.h), the pairing (pairing.h) and everything
// that later reads a tape (the blended replay, the text and 2-D passes):
// readers rely on the field meanings and the "none" values written here.
//
// All numbers are host-endian. A tape offset is a byte offset into the
// tape's GX bytes (Tape::bytes), whose commands are big-endian. A record
// index counts Tape::records from 0. Every offset a record holds was checked
// against the tape's length when the record was made.

#include <array>
#include <cstddef>

#include "src/recomp/ctx.h"

namespace recomp::interp {

// Record kinds, in the order of MatrixRecord::kind.
enum RecordKind : u32 {
    kKindPosition = 0,
    kKindNormal = 1,
    kKindTexture = 2,
    kKindProjection = 3,
    kKindLight = 4,
    kKindDraw = 5,  // a draw's inline vertices
    kKindColor = 6,
};

// The scope kinds of the draw hooks; the names appear in the logs.
enum class DrawCategory : u8 {
    None = 0,
    View = 1,
    World = 2,
    Object = 3,
    Particle = 4,
    Hud = 5,
    Effect = 6,
    Subview = 7
};
inline constexpr u32 kDrawCategoryCount = 8;
// "none", "view", "world", "object", "particle", "hud", "effect", "subview";
// "?" for anything else.
const char* categoryName(u32 category);

// Colour record types (MatrixRecord::stride of a kind-6 record).
inline constexpr u16 kColorTev = 1;        // TEV colour register (BP 0xE0..0xE7)
inline constexpr u16 kColorFog = 2;        // fog colour (BP 0xF2)
inline constexpr u16 kColorTransform = 3;  // channel or light colour (XF)

// Blend policies (MatrixRecord::policy).
inline constexpr u8 kPolicyNormal = 0;
inline constexpr u8 kPolicyShadowTexture = 1;
inline constexpr u8 kPolicyFlat = 2;  // made under an orthographic projection, or a 2-D draw

inline constexpr u16 kNoView = 0xFFFF;
inline constexpr u16 kNoOffset = 0xFFFF;

// One tag record. Kinds 0-4 are XF loads of matrices, projections and
// lights, 5 a draw's inline vertices, 6 one colour word. Fields a kind does
// not use keep the value given here.
struct MatrixRecord {
    u32 dataOffset = 0;  // tape offset of the first value (matrix, light, vertex or colour data)
    // 12 (3x4), 9 (normal), 8 (2x4 texture), 6 (projection, light), the
    // vertex count (kind 5), 1 (kind 6)
    u16 count = 0;
    u32 kind = 0;
    u64 key = 0;  // 0: untagged
    // Kinds 0-4: guest source address (0 for a projection, the light object
    // for a light); kind 5: byte size of a 2-D draw's position attribute, 0
    // for 3-D; kind 6: the colour register (XF address or BP register byte).
    u32 source = 0;
    // Kinds 0-4: the GX matrix index; for a light, the lowest set bit of its
    // mask plus 8 (8 for an empty mask). Kind 6: 1 + index of the light
    // record whose load set this colour, 0 none.
    u32 slot = 0;
    u16 stride = 0;      // kind 5: vertex stride; kind 6: colour type (kColor...)
    u16 posOffset = 0;   // kind 5: position offset in a vertex; kind 6: 1 when keyed by the projection-flag rule
    s32 drawIndex = -1;  // row of the tape's per-draw tables
    u16 view = kNoView;  // index into Tape::views
    u8 policy = kPolicyNormal;
    u8 category = 0;              // DrawCategory of the scope that keyed the record
    u8 inScope = 0;               // a tag scope or a caller-range rule was in force
    u8 ownCamera = 0;             // a subview scope encloses the record
    u32 site = 0;                 // guest return address of the GX call
    u64 instanceKey = 0;          // kinds 0-4: the object key of the keying scope
    u16 colorOffset = kNoOffset;  // kind 5: colour attribute offset in a vertex
    u8 colorSize = 0;             // kind 5: colour attribute bytes
    u8 texSize = 0;               // kind 5: texture coordinate 0 bytes
    // Kind 5, 2-D draws: bit 8 valid, bits 3-7 fraction shift, bits 0-2
    // component type (0 u8, 1 s8, 2 u16, 3 s16, 4 float).
    u16 posFormat = 0;
    u16 texOffset = kNoOffset;  // kind 5: texture coordinate 0 offset in a vertex
    u8 sky = 0;                 // set afterwards by the sky marks
    u16 group = 0;              // 1-based index into Tape::textGroups, 0 none
    s32 slotRecord = -1;        // kind 5: the record that loaded the current position matrix
    s32 projRecord = -1;        // kind 5: the newest projection record when the vertices began
    u8 flag0 = 0;               // kinds 0-4: particle stream
    u8 flag1 = 0;               // kind 5: point object
    u8 flag2 = 0;               // kinds 0-4: stream (old method)
    s32 point = -1;             // index into Tape::points
};

// One entry of the tag scope stack (64 stored, deeper ones only counted).
struct TagScope {
    u64 key = 0;
    u8 kind = 0;       // DrawCategory
    u8 inObject = 0;   // this or an enclosing scope is neither a view nor a subview
    u64 chain = 0;     // key of the enclosing view and subview scopes only
    u8 ownCamera = 0;  // this or an enclosing scope is a subview
    u64 objectKey = 0;
    u8 flag0 = 0;  // particle stream
    u8 flag1 = 0;  // point object
    u8 flag2 = 0;  // stream, old method
    s32 point = -1;
};

// A caller-range rule: GX calls whose return address lies in [start, end)
// are keyed as if a scope of `category` enclosed them, the object and type
// taken from guest registers (numbers above 31: none).
struct CallerTagRule {
    u32 start = 0;
    u32 end = 0;
    u8 category = 0;
    u8 objectReg = 0xFF;
    u8 typeReg = 0xFF;
    s16 memOffset = -1;  // u16 at object + offset folded into the key; -1 none
    s8 factor = 0;       // 1 or -1 with a memory offset
};

struct TextGroup {
    s32 key = 0;    // a guest function address
    s32 first = 0;  // first record index
    s32 end = -1;   // one past the last record; -1 while open
    u8 flag = 0;
};

inline constexpr u8 kClipViewport = 0;
inline constexpr u8 kClipScissor = 1;
struct GroupClip {
    u32 offset = 0;  // tape offset of the command
    u8 kind = kClipViewport;
    u16 group = 0;  // 1-based text-group number
    float scale = 1.0f;
    float shift = 0.0f;
};

// A 3x4 camera view matrix (rows of four, translation in column 3).
using View = std::array<float, 12>;
using Point = std::array<float, 3>;

struct BeamBlock {
    u32 offset = 0;  // tape offset of the first 88-byte entry
    u32 count = 0;
};

struct DrawRange {
    s32 start = -1;
    s32 end = -1;
};

using SlotTable = std::array<s32, 10>;

// A display-list draw: the centre of the geometry under each position
// matrix slot the list used (bit s of the mask).
struct ListDraw {
    s32 drawIndex = 0;
    u16 slotMask = 0;
    std::array<Point, 10> points{};
};

struct ShadowView {
    u8 valid = 0;
    float blocks[3][12] = {};
};

// Limits of one tape's tables.
inline constexpr u32 kMaxViews = 65520;
inline constexpr u32 kMaxTextGroups = 65520;
inline constexpr u32 kMaxPoints = 1048576;
inline constexpr u32 kMaxDrawVertices = 65535;
inline constexpr u32 kScopeStackSize = 64;

}  // namespace recomp::interp
