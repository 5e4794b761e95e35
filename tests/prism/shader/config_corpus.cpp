/*
 * Builds the pipeline configurations that the shader tests feed to the validator and the
 * generator. Random ones are drawn field by field from the caller's engine, mostly within the
 * valid ranges, and the corpus functions keep only those the validator accepts. The damaged corpus
 * starts from such a valid set, breaks a few bytes and filters again. Because all draws share one
 * engine, adding, removing or reordering a draw changes every configuration after it for the same
 * seed.
 */
#include "tests/prism/shader/config_corpus.h"

#include "prism/shader/config_validate.h"

namespace prism::test {

command_processor::ShaderConfig base_shader_config() {
    command_processor::ShaderConfig c;
    c.vertex_size = 12;
    // Attribute 9 is the position: kind 1 (stored in the vertex itself), 3 components, type 4,
    // offset 0. Three components of 4 bytes give the vertex size of 12.
    c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
    c.stage_count = 1;
    c.stages[0].color_d = 10;  // RASC
    c.stages[0].alpha_d = 5;   // RASA
    c.stages[0].channel = 4;   // COLOR0A0
    return c;
}

command_processor::PipelineConfig base_pipeline_config() {
    command_processor::PipelineConfig p;
    p.shader = base_shader_config();
    return p;
}

namespace {

// Holds a reference to the caller's engine, not a copy, so each draw moves that engine on and the
// next configuration differs.
struct Pick {
    std::mt19937& rng;
    // Gives 0 to n - 1. n must be at least 1, since 0 - 1 would wrap to the largest value.
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    // Picks one entry of a table with equal chance, so repeating a value in the table raises its
    // weight: 0 fills 3 of the 13 places in kFog.
    template <size_t N>
    uint32_t of(const uint32_t (&v)[N]) {
        return v[below(N)];
    }
};

}  // namespace

command_processor::PipelineConfig random_pipeline_config(std::mt19937& rng) {
    Pick r{rng};
    command_processor::PipelineConfig p;
    command_processor::ShaderConfig& c = p.shader;
    static const uint32_t kFog[] = {0, 0, 0, 2, 4, 5, 6, 7, 10, 12, 13, 14, 15};
    // The low four bits are the fog type and bits 4 and 5 the logic op source, which stops at 2
    // because the validator refuses 0x30. Fog 5 with source 2 gives 0x25.
    c.flags0 = static_cast<uint8_t>(r.of(kFog) | (r.chance(15) ? r.below(3) << 4 : 0) | (r.chance(10) ? 0x40 : 0));
    c.flags2 = static_cast<uint8_t>((r.chance(30) ? r.below(4) : 0) | (r.chance(20) ? 0x04 : 0) |
                                    (r.chance(35) ? 0x08 : 0) | (r.chance(30) ? 0x10 : 0) | (r.chance(20) ? 0x20 : 0) |
                                    (r.chance(10) ? 0x40 : 0) | (r.chance(8) ? 0x80 : 0));
    // Four fields of two bits each, all kept to 0 to 2; the validator refuses a 3 in the upper
    // three, as in 0x0C, 0x30 and 0xC0.
    c.flags3 = static_cast<uint8_t>((r.chance(15) ? r.below(3) : 0) | (r.below(3) << 2) |
                                    (r.chance(30) ? (1 + r.below(2)) << 4 : 0) | (r.chance(10) ? r.below(3) << 6 : 0));
    // Attributes: position always; others at random with valid shapes.
    uint8_t offset = 0;
    // Appends an attribute at the running offset. Kind 2 takes one byte in the vertex and kind 3
    // two, as they hold an index, while kind 1 takes the full data. After a 12-byte direct
    // position, a kind 3 attribute sits at 12 and the next at 14. The largest possible sum is 129,
    // so the 8-bit offset holds it.
    auto place = [&](uint32_t a, uint8_t kind, uint8_t count, uint8_t type, uint8_t bytes) {
        command_processor::AttributeDesc& d = c.attrs[a];
        d.kind = kind;
        d.count = count;
        d.type = type;
        d.offset = offset;
        // Only indexed data has a stride; it is the element size plus up to 7 bytes of gap.
        d.stride = kind >= 2 ? static_cast<uint8_t>(bytes + r.below(8)) : 0;
        d.frac = static_cast<uint8_t>(r.below(16));
        d.little_endian = kind >= 2 ? static_cast<uint8_t>(r.below(2)) : 0;
        d.nbt3 = 0;
        offset = static_cast<uint8_t>(offset + (kind == 2 ? 1 : kind == 3 ? 2 : bytes));
    };
    static const uint8_t kTypeSize[] = {1, 1, 2, 2, 4};
    auto kind = [&]() { return static_cast<uint8_t>(1 + r.below(3)); };
    if (r.chance(20)) place(0, 1, 1, 0, 1);
    for (uint32_t a = 1; a <= 8; ++a)
        if (r.chance(5)) place(a, 1, 1, 0, 1);
    {
        const uint8_t t = static_cast<uint8_t>(r.below(5)), n = static_cast<uint8_t>(2 + r.below(2));
        place(9, kind(), n, t, static_cast<uint8_t>(n * kTypeSize[t]));
    }
    if (r.chance(50)) {
        // Nine components are three vectors, a normal with its two companions. Only that shape,
        // and only when indexed, may set nbt3.
        const uint8_t t = static_cast<uint8_t>(r.below(5)), n = r.chance(30) ? 9 : 3;
        place(10, kind(), n, t, static_cast<uint8_t>(n * kTypeSize[t]));
        if (n == 9 && c.attrs[10].kind >= 2) c.attrs[10].nbt3 = static_cast<uint8_t>(r.below(2));
    }
    // Bytes of a whole colour in each format, not of one component, so nothing is multiplied here.
    static const uint8_t kColorSize[] = {2, 3, 4, 2, 3, 4};
    for (uint32_t a = 11; a <= 12; ++a) {
        if (!r.chance(50)) continue;
        const uint8_t f = static_cast<uint8_t>(r.below(6));
        place(a, kind(), 4, f, kColorSize[f]);
    }
    for (uint32_t a = 13; a <= 20; ++a) {
        if (!r.chance(25)) continue;
        const uint8_t t = static_cast<uint8_t>(r.below(5)), n = static_cast<uint8_t>(1 + r.below(2));
        place(a, kind(), n, t, static_cast<uint8_t>(n * kTypeSize[t]));
    }
    // Correct only after the last place() call, when the offset has passed every attribute.
    c.vertex_size = offset;
    for (command_processor::SwapTable& t : c.swap_tables)
        if (r.chance(30)) t = {r.below(4), r.below(4), r.below(4), r.below(4)};
    // Half of the draws stay at 1 to 3 stages and the rest spread over 1 to 16, so short
    // configurations are common.
    c.stage_count = 1 + r.below(r.chance(50) ? 3 : 16);
    c.ind_stage_count = r.chance(30) ? 1 + r.below(4) : 0;
    // These tables list accepted values and leave out the gaps between them, such as operations 2
    // to 7 and matrix 4.
    static const uint32_t kOps[] = {0, 0, 0, 1, 8, 9, 10, 11, 12, 13, 14, 15};
    static const uint32_t kKc[] = {0, 1, 4, 7, 12, 13, 14, 15, 16, 19, 22, 25, 28, 31};
    static const uint32_t kKa[] = {0, 2, 5, 7, 16, 18, 21, 24, 27, 30, 31};
    static const uint32_t kMtx[] = {0, 0, 0, 1, 2, 3, 5, 6, 7, 9, 10, 11};
    static const uint32_t kChan[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 255, 255, 4, 5};
    for (uint32_t i = 0; i < c.stage_count; ++i) {
        command_processor::TevStage& s = c.stages[i];
        s.color_a = r.below(16), s.color_b = r.below(16), s.color_c = r.below(16), s.color_d = r.below(16);
        s.alpha_a = r.below(8), s.alpha_b = r.below(8), s.alpha_c = r.below(8), s.alpha_d = r.below(8);
        s.color_op = r.of(kOps), s.color_bias = r.below(3), s.color_scale = r.below(4), s.color_reg = r.below(4);
        s.color_clamp = static_cast<uint8_t>(r.below(2));
        s.alpha_op = r.of(kOps), s.alpha_bias = r.below(3), s.alpha_scale = r.below(4), s.alpha_reg = r.below(4);
        s.alpha_clamp = static_cast<uint8_t>(r.below(2));
        s.kcolor_sel = r.of(kKc), s.kalpha_sel = r.of(kKa);
        // 255 means none. Map and coordinate are drawn apart, so about 0.7 x 0.3 = 21% of stages
        // have a map without a coordinate, which the validator can refuse.
        s.tex_coord = r.chance(70) ? r.below(8) : 255;
        s.tex_map = r.chance(70) ? r.below(8) : 255;
        s.channel = r.of(kChan);
        s.ras_swap = r.below(4), s.tex_swap = r.below(4);
        if (r.chance(30)) {
            s.ind_stage = r.below(4), s.ind_format = r.below(4), s.ind_bias = r.below(8), s.ind_alpha = r.below(4);
            s.ind_matrix = r.of(kMtx), s.ind_wrap_s = r.below(7), s.ind_wrap_t = r.below(7);
            s.ind_add_prev = static_cast<uint8_t>(r.chance(20));
        }
    }
    for (command_processor::ChannelConfig& ch : c.channels) {
        ch.mat_src = r.below(2), ch.amb_src = r.below(2), ch.diff_fn = r.below(3), ch.attn_fn = r.below(3);
        ch.lighting = static_cast<uint8_t>(r.below(2));
    }
    for (uint32_t n = 0; n < 8; ++n) {
        command_processor::TexGen& g = c.texgens[n];
        const uint32_t roll = r.below(100);
        // Out of 100: 35 get type 0, 45 type 1, 10 type 10, and the last 10 one of the bump types
        // 2 to 9.
        g.type = roll < 35 ? 0 : roll < 80 ? 1 : roll < 90 ? 10 : 2 + r.below(8);
        static const uint32_t kSrc[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 19, 20, 21, 4, 4, 5};
        g.src = r.of(kSrc);
        g.mtx = 30 + 3 * r.below(11);
        // Either 125 or a multiple of three above 64, up to 64 + 57 = 121.
        g.post_mtx = r.chance(70) ? 125 : 64 + 3 * r.below(20);
        g.normalize = static_cast<uint8_t>(r.chance(20));
        // A bump coordinate may build only on an earlier one: coordinate 3 draws from 0 to 2, and
        // coordinate 0 has none to choose.
        g.emboss_src = static_cast<uint8_t>(n > 0 ? r.below(n) : 0);
    }
    c.alpha_compare = {r.below(8), r.chance(20) ? (r.chance(50) ? 0u : 255u) : r.below(256), r.below(4), r.below(8),
                       r.chance(20) ? (r.chance(50) ? 0u : 255u) : r.below(256)};
    if (r.chance(40)) c.alpha_compare.comp0 = c.alpha_compare.comp1 = 7;
    for (command_processor::IndStage& s : c.ind_stages) s = {r.below(8), r.below(8), r.below(9), r.below(9)};
    // A few configurations with one damaged byte, as a broken file holds.
    if (r.chance(10)) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&p);
        // Any byte of the whole structure can be hit, the version included, so this is one source
        // of refused configurations.
        bytes[r.below(sizeof p)] = static_cast<uint8_t>(r.below(256));
    }
    return p;
}

// Draws until enough have passed; refused ones are dropped, and the engine simply moves on. A null
// reason from the validator means accepted.
std::vector<command_processor::PipelineConfig> valid_corpus(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<command_processor::PipelineConfig> out;
    while (out.size() < count) {
        command_processor::PipelineConfig p = random_pipeline_config(rng);
        if (!shader::validate_pipeline_config(p)) out.push_back(p);
    }
    return out;
}

std::vector<command_processor::PipelineConfig> damaged_valid_corpus(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    // The base set uses seed + 1, so its draws do not repeat the sequence that chooses the damage.
    const std::vector<command_processor::PipelineConfig> base = valid_corpus(200, seed + 1);
    std::vector<command_processor::PipelineConfig> out;
    while (out.size() < count) {
        command_processor::PipelineConfig p = base[rng() % base.size()];
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&p);
        // One to four edits, which may fall on the same byte. Small values and 0xFF are favoured
        // beside random bytes and single flipped bits, since they pass range checks more often or
        // stand for "none".
        for (uint32_t f = 0, n = 1 + rng() % 4; f < n; ++f) {
            const size_t at = rng() % sizeof p;
            switch (rng() % 4) {
                case 0:
                    bytes[at] = static_cast<uint8_t>(rng());
                    break;
                case 1:
                    bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    break;
                case 2:
                    bytes[at] = static_cast<uint8_t>(rng() % 16);
                    break;
                default:
                    bytes[at] = 0xFF;
                    break;
            }
        }
        // Checked only after all edits, because a later one can undo or hide an earlier one.
        if (!shader::validate_pipeline_config(p)) out.push_back(p);
    }
    return out;
}

}  // namespace prism::test
