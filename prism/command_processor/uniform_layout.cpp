/*
 * Works out which registers, textures, coordinates and matrices a shader configuration uses, and
 * from that the size of its uniform block. A Builder gathers usage bits and remembers the first
 * error while the stages, indirect stages, Z texture and texgens are walked. The order matters:
 * TEV registers depend on stage order, and the texgen pass can add channels and lighting, so sizes
 * that depend on them are summed afterwards. build_uniform_block repeats the same conditions when
 * it writes the bytes.
 */
#include "prism/command_processor/uniform_layout.h"

#include <bit>

#include "prism/base/log.h"
#include "prism/command_processor/vertex_formats.h"

namespace prism::command_processor {
namespace {
constexpr LogModule kLog{"prism::gx"};

constexpr uint32_t kNone = 0xFF;

// The range checks come before each shift, so an index out of range sets an error and no bit.
class Builder {
public:
    explicit Builder(UniformLayout& out) : out_(out) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    void fail(std::string text) {
        // Later failures are dropped, so the message names the first cause.
        if (error_.empty()) error_ = std::move(text);
    }
    void coord(uint32_t c) {
        if (c == kNone) return;
        if (c >= 8) return fail(format("texture coordinate {} out of range", c));
        out_.tex_coords |= 1u << c;
    }
    void map(uint32_t m) {
        if (m == kNone) return;
        if (m >= 8) return fail(format("texture map {} out of range", m));
        out_.tex_maps |= 1u << m;
    }
    // A register needs its value from the block only if it is read before a stage has written it,
    // so calls must follow stage order.
    void read_reg(uint32_t r) {
        if (r >= 4) return fail(format("TEV register {} out of range", r));
        if (!(out_.tev_regs_written & (1u << r))) out_.tev_regs_loaded |= 1u << r;
    }
    void write_reg(uint32_t r) {
        if (r >= 4) return fail(format("TEV register {} out of range", r));
        out_.tev_regs_written |= 1u << r;
    }
    void raster(uint32_t channel) {
        // These selections use no colour channel and are not errors.
        if (channel == 6 || channel == 7 || channel == 8 || channel == kNone) return;
        const int index = try_color_channel_index(channel);
        if (index < 0) return fail(format("colour channel {} out of range", channel));
        out_.channels |= 1u << index;
    }

private:
    UniformLayout& out_;
    std::string error_;
};

uint32_t popcount(uint32_t v) { return static_cast<uint32_t>(std::popcount(v)); }

}  // namespace

bool compute_uniform_layout(const ShaderConfig& config, uint32_t alignment, UniformLayout& out, std::string* error) {
    // Cleared first, so nothing from an earlier use survives; after a failure the contents are
    // only partly filled.
    out = UniformLayout{};
    Builder b(out);
    auto finish = [&](bool ok) {
        if (!ok && error) *error = b.error();
        return ok;
    };
    // Both counts are checked before the loops below use them as bounds for the configuration's
    // arrays.
    if (config.stage_count > kMaxTevStages) {
        b.fail(format("TEV stage count {} out of range", config.stage_count));
        return finish(false);
    }
    if (config.ind_stage_count > kMaxIndStages) {
        b.fail(format("indirect stage count {} out of range", config.ind_stage_count));
        return finish(false);
    }

    const uint32_t primitive = config.flags2 & kFlags2PrimitiveMask;
    const bool wireframe = (config.flags2 & kFlags2Wireframe) != 0;
    uint32_t size = primitive == 0 ? kUniformViewportBytes + kUniformProjectionBytes
                                   : kUniformViewportBytes + kUniformProjectionBytes + kUniformLinePointBytes;
    out.flags = static_cast<uint8_t>(primitive << kUniformPrimitiveShift);
    if (wireframe) {
        out.flags |= kUniformWireframe;
        size += kUniformWireframeBytes;
    }
    for (uint32_t a = 0; a < kVertexAttributes; ++a) {
        const uint8_t kind = config.attrs[a].kind;
        // Indexed attributes count wherever they stand, direct ones only if they come before
        // kAttrPos.
        if (kind == kAttrIndex8 || kind == kAttrIndex16 || (kind == kAttrDirect && a < kAttrPos)) out.attrs |= 1u << a;
    }
    size += kUniformMatrixBytes;

    // TEV stages: what each stage reads and writes, in order.
    for (uint32_t i = 0; i < config.stage_count; ++i) {
        const TevStage& s = config.stages[i];
        bool texture = false, raster = false;
        for (uint32_t arg : {s.color_a, s.color_b, s.color_c, s.color_d}) {
            // Colour arguments come in pairs per register, so 4 and 5 both read register 2. For
            // argument 14, selections 12-31 name a konst register in a cycle of four: 17 gives (17
            // - 12) % 4 = 1.
            if (arg <= 7) b.read_reg(arg / 2);
            else if (arg == 8 || arg == 9) texture = true;
            else if (arg == 10 || arg == 11) raster = true;
            else if (arg == 14 && s.kcolor_sel >= 12 && s.kcolor_sel <= 31)
                out.kcolors |= 1u << ((s.kcolor_sel - 12) % 4);
        }
        for (uint32_t arg : {s.alpha_a, s.alpha_b, s.alpha_c, s.alpha_d}) {
            // Alpha arguments 0-3 are the register numbers themselves, without pairing.
            if (arg <= 3) b.read_reg(arg);
            else if (arg == 4) texture = true;
            else if (arg == 5) raster = true;
            else if (arg == 6 && s.kalpha_sel >= 12 && s.kalpha_sel <= 31)
                out.kcolors |= 1u << ((s.kalpha_sel - 16) % 4);
        }
        // A stage that names a map but never reads the texture result adds nothing here; the
        // indirect and Z texture passes may still add it.
        if (texture && s.tex_map != kNone) {
            b.coord(s.tex_coord);
            b.map(s.tex_map);
        }
        if (raster) b.raster(s.channel);
        // Writes are noted after the stage's reads, so a register that a stage both reads and
        // writes first is still loaded.
        b.write_reg(s.color_reg);
        // With colour going to register 0 and alpha to a so far unwritten register 1, the stage
        // supplies only the alpha of register 1. Its other components must come from the block, so
        // it is loaded too.
        if (s.alpha_reg < 4 && !(out.tev_regs_written & (1u << s.alpha_reg))) {
            out.tev_regs_loaded |= 1u << s.alpha_reg;
            out.tev_regs_written |= 1u << s.alpha_reg;
        } else if (s.alpha_reg >= 4) {
            b.fail(format("TEV register {} out of range", s.alpha_reg));
        }
    }

    // Indirect texturing.
    for (uint32_t i = 0; i < config.stage_count; ++i) {
        const TevStage& s = config.stages[i];
        // Skips stages without a valid indirect stage and keeps the index into ind_stages below
        // the active count.
        if (s.ind_stage >= config.ind_stage_count) continue;
        // An indirect stage matters only if it changes the coordinate through a matrix, wrap or
        // the previous offset, or if the raster channel is 7 or 8.
        const bool counts = s.ind_matrix != 0 || s.ind_wrap_s != 0 || s.ind_wrap_t != 0 || s.ind_add_prev == 1 ||
                            s.channel == 7 || s.channel == 8;
        if (!counts) continue;
        b.coord(s.tex_coord);
        if (s.ind_matrix != 0 || s.ind_add_prev == 1) b.map(s.tex_map);
        out.ind_stages |= 1u << s.ind_stage;
        const IndStage& ind = config.ind_stages[s.ind_stage];
        b.map(ind.tex_map);
        // The test is needed because kNone passes map() without an error and must not reach the
        // shift.
        if (ind.tex_map < 8) out.ind_tex_maps |= 1u << ind.tex_map;
        b.coord(ind.tex_coord);
        // The low two bits pick the matrix, so 1, 5 and 9 all mark matrix 0 and 6 marks matrix 1.
        // Values 4 and 8 leave m at 0 and mark none.
        const uint32_t m = s.ind_matrix & 3;
        if (s.ind_matrix != 0 && s.ind_matrix <= 11 && m != 0) out.ind_matrices |= 1u << (m - 1);
    }

    const bool ztex = (config.flags3 & kFlags3ZTexOpMask) != 0;
    if (ztex) {
        out.flags |= kUniformZTex;
        // The Z texture comes from the last stage, which may not read it as a colour, so its map
        // and coordinate are added here.
        if (config.stage_count > 0) {
            const TevStage& last = config.stages[config.stage_count - 1];
            b.coord(last.tex_coord);
            b.map(last.tex_map);
        }
    }

    // Texgens read by the used coordinates, until no new one appears: a bump
    // texgen's source coordinate (an earlier one) brings its own texgen in.
    for (uint32_t seen = 0; seen != out.tex_coords;) {
        seen = out.tex_coords;
        for (uint32_t c = 0; c < kMaxTexGens; ++c) {
            if (!(out.tex_coords & (1u << c))) continue;
            const TexGen& g = config.texgens[c];
            if (g.type >= 2 && g.type <= 9) {
                b.coord(g.emboss_src);
                out.flags |= kUniformLighting;
            } else if (g.type == 10) {
                // Type 10 takes its coordinate from a lit colour: source 20 needs channel 1, any
                // other source channel 0.
                out.channels |= g.src == 20 ? 2u : 1u;
            }
        }
        if (!b.ok()) break;
    }

    size += kUniformTevRegisterBytes * popcount(out.tev_regs_loaded);

    for (uint32_t c = 0; c < 2; ++c) {
        // Lighting on either the colour or the alpha half of a used channel brings in the whole
        // light block.
        if ((out.channels & (1u << c)) && (config.channels[c].lighting || config.channels[c + 2].lighting))
            out.flags |= kUniformLighting;
    }
    if (out.flags & kUniformLighting) size += kUniformLightingBytes;

    for (uint32_t c = 0; c < 2; ++c) {
        if (!(out.channels & (1u << c))) continue;
        for (const ChannelConfig* ch : {&config.channels[c], &config.channels[c + 2]}) {
            // The same two tests decide in build_uniform_block whether these colours are written;
            // change both together.
            if (ch->lighting && ch->amb_src == 0) size += kUniformChannelColorBytes;
            if (ch->mat_src == 0) size += kUniformChannelColorBytes;
        }
    }

    size += kUniformKonstBytes * popcount(out.kcolors);
    for (uint32_t c = 0; c < kMaxTexGens; ++c) {
        if (!(out.tex_coords & (1u << c))) continue;
        const uint32_t post = config.texgens[c].post_mtx;
        // Matrix numbers run from 64 in steps of three, so 67 sets bit 1 and 121 sets bit 19. The
        // identity, 125, needs no matrix, and anything else is an error.
        if (post >= 64 && post <= 121 && (post - 64) % 3 == 0) out.post_mtx |= 1u << ((post - 64) / 3);
        else if (post != 125) b.fail(format("post-transform matrix {} out of range", post));
    }
    // One bit is enough to include the complete matrix table.
    if (out.post_mtx) size += kUniformPostMatrixBytes;

    if ((config.flags0 & kFlags0FogTypeMask) != 0) {
        out.flags |= kUniformFog;
        size += kUniformFogBytes;
    }
    size += kUniformCoordScaleBytes;
    if (out.ind_matrices) size += kUniformIndMatrixBytes;
    size += kUniformTexMapBytes * popcount(out.tex_maps);
    if (ztex) size += kUniformZTexBytes;
    if (config.flags3 >= 64) {
        out.flags |= kUniformEnhanced;
        size += kUniformEnhancedBytes;
    }

    // Zero means no alignment and must not reach the division. The rounding also works for values
    // that are not powers of two: 1000 bytes at 256 become 1024.
    if (alignment == 0) alignment = 1;
    out.total_size = (size + alignment - 1) / alignment * alignment;
    // The limit applies to the rounded size, padding included.
    if (b.ok() && out.total_size > kMaxUniformBlockSize)
        b.fail(format("Uniform size exceeds maximum: {} > {}", out.total_size, kMaxUniformBlockSize));
    return finish(b.ok());
}

// For callers that treat a bad configuration as fatal; compute_uniform_layout reports the same
// error through its return value.
UniformLayout build_uniform_layout(const ShaderConfig& config, uint32_t alignment) {
    UniformLayout layout;
    std::string error;
    if (!compute_uniform_layout(config, alignment, layout, &error)) log_fatal(kLog, "build_uniform_layout: {}", error);
    return layout;
}

}  // namespace prism::command_processor
