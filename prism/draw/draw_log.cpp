/*
 * Turns debug settings into a decision and a text entry for each draw. The settings are read on
 * the first call that needs them, unless they were set explicitly before, and live with the open
 * file and the frame's draw counter in one shared object that has no lock. A draw that reaches the
 * log step takes the next number, and the text built for it is both searched by the match rules
 * and written to the file, so a log shows what a rule can match. The frame-end call must follow a
 * frame's last draw, because skip ranges count from its restart.
 */
#include "prism/draw/draw_log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "prism/base/log.h"
#include "prism/gfx/frame.h"
#include "support/environment.h"

namespace prism::draw {

namespace {
constexpr LogModule kLog{"prism::gx"};

struct DrawLog {
    // False until the first apply, which tells settings never read from settings that are all
    // defaults.
    bool configured = false;
    DrawLogOptions options;
    std::FILE* file = nullptr;
    // Number the next draw will get. It goes back to 0 at frame end and when new settings are
    // applied.
    uint32_t frame_draws = 0;
    // Worked out once in apply, so that with nothing switched on a draw costs one test. The audit
    // flag is not part of it, as gx_audit tests that itself.
    bool active = false;
};
DrawLog g_log;

void close_file() {
    if (g_log.file) std::fclose(g_log.file);
    g_log.file = nullptr;
}

void apply(const DrawLogOptions& options) {
    // The old file is closed before the new path is opened: both may name the same file, and "w"
    // truncates it.
    close_file();
    g_log.options = options;
    g_log.configured = true;
    g_log.frame_draws = 0;
    if (!options.path.empty()) {
        g_log.file = std::fopen(options.path.c_str(), "w");
        if (!g_log.file) log_report(kLog, kLogWarning, "draw log: cannot open '{}'", options.path);
    }
    // If the file could not be opened, skip and match rules still work without a log.
    g_log.active = g_log.file || !options.skip.empty() || !options.match.empty();
}

DrawLog& log_state() {
    if (!g_log.configured) apply(draw_log_options_from_environment());
    return g_log;
}

bool parse_number(const std::string& t, size_t& i, uint32_t& out) {
    // The cast is needed because isdigit is undefined for a negative char. On failure i and out
    // keep their values.
    if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    uint64_t v = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
        v = v * 10 + uint64_t(t[i] - '0');
        // Clamping after each digit keeps v * 10 within 64 bits however long the number is:
        // 4294967296 becomes 4294967295.
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
        ++i;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    // Running one step past the end pushes the last piece too: "a||b" gives "a", "" and "b", and
    // an empty string gives one empty piece.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Expects the opcode with its three format bits already cleared; 0x9B would come out as unknown.
const char* prim_name(uint8_t p) {
    switch (p) {
        case 0x80:
            return "quads";
        case 0x90:
            return "triangles";
        case 0x98:
            return "tristrip";
        case 0xA0:
            return "trifan";
        case 0xA8:
            return "lines";
        case 0xB0:
            return "linestrip";
        case 0xB8:
            return "points";
        default:
            return "unknown";
    }
}

std::string draw_text(uint32_t frame, uint32_t draw, uint8_t primitive, uint32_t count,
                      const command_processor::RegisterState& g) {
    std::string t = format("F{} D{} prim={} n={} vp=({:.0f},{:.0f} {:.0f}x{:.0f}) sc=({},{} {}x{})", frame, draw,
                           prim_name(primitive), count, g.viewport.left, g.viewport.top, g.viewport.width,
                           g.viewport.height, g.scissor.left, g.scissor.top, g.scissor.width, g.scissor.height);
    t += format(
        "\n  blend={} src={} dst={} logic={} z={} zfn={} zupd={} alpha=({} {} {} {} {}) cull={} pixfmt={} "
        "dither={} fog={}",
        g.blend_mode, g.blend_src, g.blend_dst, g.logic_op, g.depth_compare, g.depth_func, g.depth_update,
        g.alpha_comp0, g.alpha_ref0, g.alpha_op, g.alpha_comp1, g.alpha_ref1, g.cull_mode, g.pixel_format, g.dither,
        g.fog.type);
    // Bounded by the array size as well, so a larger register value cannot index past the stages.
    for (uint32_t i = 0; i < g.num_tev_stages && i < command_processor::kMaxTevStages; ++i) {
        const command_processor::TevStage& s = g.tev_stages[i];
        t += format("\n  tev{}: c=({} {} {} {}) op={} a=({} {} {} {}) op={} map={} coord={} chan={}", i, s.color_a,
                    s.color_b, s.color_c, s.color_d, s.color_op, s.alpha_a, s.alpha_b, s.alpha_c, s.alpha_d, s.alpha_op,
                    s.tex_map, s.tex_coord, s.channel);
    }
    return t;
}
}  // namespace

std::vector<DrawRange> parse_draw_skip(const std::string& t) {
    std::vector<DrawRange> out;
    size_t i = 0;
    while (i < t.size()) {
        uint32_t a = 0, b = 0;
        if (!parse_number(t, i, a)) break;
        b = a;
        if (i < t.size() && t[i] == '-') {
            size_t j = i + 1;
            // A bad end loses its start too: "3,5-x" yields only the range 3 to 3.
            if (!parse_number(t, j, b)) break;
            i = j;
        }
        if (b >= a) out.push_back({a, b});
        // Just one character is passed over, so "3, 5" stops at the space and yields only 3.
        if (i < t.size()) ++i;  // one separator
    }
    return out;
}

std::vector<std::vector<std::string>> parse_skip_match(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& alt : split(text, '|')) {
        std::vector<std::string> terms;
        for (std::string& term : split(alt, '&'))
            if (!term.empty()) terms.push_back(std::move(term));
        // An alternative without terms would match every draw in draw_log_step, so it is left out
        // here.
        if (!terms.empty()) out.push_back(std::move(terms));
    }
    return out;
}

DrawLogOptions draw_log_options_from_environment() {
    DrawLogOptions o;
    if (const char* p = support::envText("PRISM_DRAW_LOG")) o.path = p;
    if (const char* f = support::envText("PRISM_DRAW_LOG_FRAMES")) {
        unsigned a = 0, b = 0;
        // Both numbers are required; "10" alone keeps the defaults, which cover all frames.
        if (std::sscanf(f, "%u,%u", &a, &b) == 2) {
            o.first_frame = a;
            o.last_frame = b;
        }
    }
    if (const char* s = support::envText("PRISM_DRAW_SKIP")) o.skip = parse_draw_skip(s);
    if (const char* m = support::envText("PRISM_DRAW_SKIP_MATCH")) o.match = parse_skip_match(m);
    o.audit = support::envFlag("PRISM_GX_AUDIT");
    return o;
}

void configure_draw_log(const DrawLogOptions& options) { apply(options); }

bool draw_log_step(uint8_t primitive, uint32_t count, const command_processor::RegisterState& g) {
    DrawLog& l = log_state();
    if (!l.active) return false;
    // Numbered before the frame window is tested, so the numbers do not depend on which frames are
    // logged.
    const uint32_t draw = l.frame_draws++;
    const uint32_t frame = gfx::current_frame();
    bool skip = false;
    for (const DrawRange& r : l.options.skip) skip |= draw >= r.first && draw <= r.last;
    std::string text;
    const bool in_frames = frame >= l.options.first_frame && frame <= l.options.last_frame;
    // Match rules also apply outside the logged frames, so they need the text even when nothing is
    // written.
    if ((l.file && in_frames) || !l.options.match.empty()) text = draw_text(frame, draw, primitive, count, g);
    for (const auto& alt : l.options.match) {
        bool all = true;
        // Terms are plain substrings: "D1" also hits D10, while "D1 prim" hits draw 1 alone.
        for (const std::string& term : alt) all &= text.find(term) != std::string::npos;
        skip |= all;
    }
    if (l.file && in_frames) std::fprintf(l.file, "%s%s\n", text.c_str(), skip ? "\n  skipped" : "");
    return skip;
}

std::string gx_audit_text(uint8_t primitive, const command_processor::RegisterState& g) {
    std::string t = format("pixfmt={} zfmt={} dither={}", g.pixel_format, g.z_format, g.dither);
    t += format("\nblend mode={} src={} dst={} logic={} dstAlpha={} alphaUpd={}", g.blend_mode, g.blend_src,
                g.blend_dst, g.logic_op, g.dst_alpha, g.alpha_update);
    t += format("\nprim={} lineWidth={} pointSize={}", prim_name(primitive), g.line_width, g.point_size);
    t += format("\ntevstages={}", g.num_tev_stages);
    for (uint32_t i = 0; i < g.num_tev_stages && i < command_processor::kMaxTevStages; ++i) {
        const command_processor::TevStage& s = g.tev_stages[i];
        t += format("\ntev{} color op={} bias={} scale={} clamp={} reg={} alpha op={} bias={} scale={} clamp={} reg={}",
                    i, s.color_op, s.color_bias, s.color_scale, s.color_clamp, s.color_reg, s.alpha_op, s.alpha_bias,
                    s.alpha_scale, s.alpha_clamp, s.alpha_reg);
    }
    return t;
}

void gx_audit(uint8_t primitive, const command_processor::RegisterState& g) {
    if (!log_state().options.audit) return;
    log_report(kLog, kLogInfo, "[gx-audit] {}", gx_audit_text(primitive, g));
}

void draw_log_end_frame() {
    DrawLog& l = log_state();
    if (l.file) {
        const uint32_t frame = gfx::current_frame();
        if (frame >= l.options.first_frame && frame <= l.options.last_frame) {
            std::fprintf(l.file, "---- end of frame %u (%u draws)\n", frame, l.frame_draws);
            // Flushing here keeps the log complete up to the last logged frame if the program dies
            // later.
            std::fflush(l.file);
        }
    }
    // Restarted without a file too, since skip ranges count draws from the start of a frame.
    l.frame_draws = 0;
}

}  // namespace prism::draw
