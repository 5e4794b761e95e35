// The GX traces. They run on guest threads only, one at a time.
#include "src/recomp/game/gx/traces.h"

#include <cstdarg>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "prism/gx/gx.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/guest_memory.h"
#include "support/environment.h"

namespace recomp::gx {

namespace {

// The result is cut to max - 1 characters, and max must be at least 1 for the terminator to fit.
// The caller starts and ends the argument list.
std::string vformat(std::size_t max, const char* fmt, va_list ap) {
    std::vector<char> buf(max);
    std::vsnprintf(buf.data(), max, fmt, ap);
    return buf.data();
}

// ---- audit --------------------------------------------------------------------

bool auditOn() {
    // The switch is read once, at the first call, and kept for the run; changing the variable
    // later has no effect. The other switches here work the same way.
    static const bool on = support::envSwitch("QV_GX_AUDIT").value_or(false);
    return on;
}
std::set<std::string> g_auditSeen;

// ---- widescreen trace ------------------------------------------------------------

struct WsLine {
    std::string text;
    int count;
    bool operator==(const WsLine&) const = default;
};
bool wsOn() {
    static const bool on = support::envFlag("QV_WS_TRACE");
    return on;
}
std::vector<WsLine> g_wsCurrent, g_wsPrevious;
u32 g_wsFrame = 0;

// ---- display-list trace file --------------------------------------------------------

struct DlTrace {
    std::FILE* file = nullptr;
    // The default window takes in every frame, for when QV_DL_TRACE_FRAMES is absent or cannot be
    // parsed.
    u32 first = 0, last = 0xFFFFFFFFu;
};
DlTrace& dlTrace() {
    // Opens the file at first use and holds it from then on. If no path is set or the open fails,
    // file stays null and dlTraceFile returns null.
    static DlTrace t = [] {
        DlTrace d;
        if (const char* path = support::envText("QV_DL_TRACE")) d.file = std::fopen(path, "w");
        if (const char* window = support::envText("QV_DL_TRACE_FRAMES")) {
            unsigned first = 0, last = 0xFFFFFFFFu;
            // One number is enough: "120" traces from frame end 120 onwards, and "120,130" stops
            // after 130.
            if (std::sscanf(window, "%u,%u", &first, &last) >= 1) {
                d.first = first;
                d.last = last;
            }
        }
        return d;
    }();
    return t;
}
u32 g_frameEnds = 0;

// ---- copy log ---------------------------------------------------------------------------

struct CopyRecord {
    u32 address, size, format, width, height, frame;
};
// Holds at most one record for a start address, as noteCopy replaces the old one when an address
// is copied to again.
std::vector<CopyRecord> g_copies;

// ---- light and texture-coordinate traces ----------------------------------------------------

std::set<u64> g_lightKeys;
std::set<std::string> g_texgenSeen;

// ---- indirect-texture trace ---------------------------------------------------------------------

bool indOn() {
    static const bool on = support::envSwitch("QV_IND_LOG").value_or(false);
    return on;
}
// Descriptions of this frame's indirect draws with their counts. The map sorts by text, so two
// frames with the same draws in another order compare equal.
std::map<std::string, u32> g_indCurrent, g_indPrevious;
u32 g_indRepeats = 0;
std::map<u32, u32> g_textureInfo;  // image offset -> width << 20 | height << 8 | format

void indirectDescription(const Ctx& c, const char* name) {
    const TevMirror& t = tevMirror();
    const ViewMirror& v = viewMirror();
    // The count comes from the guest as a plain byte, so it is limited to the 16 entries of the
    // mirror's arrays.
    const u32 stages = t.numTevStages < 16 ? t.numTevStages : 16;
    // A draw is described if indirect stages are on or if one of its active TEV stages has a
    // nonzero indirect word; other draws leave no line.
    bool any = t.numIndStages > 0;
    for (u32 s = 0; s < stages && !any; ++s) any = t.tevIndirect[s] != 0;
    if (!any) return;
    char part[256];
    std::snprintf(part, sizeof part, " | nInd=%u nTev=%u nTexGen=%u", t.numIndStages, t.numTevStages, v.numTexGens);
    std::string text = std::string(name) + " " + callerChain(c) + part;
    const u32 ind = t.numIndStages < 4 ? t.numIndStages : 4;
    for (u32 i = 0; i < ind; ++i) {
        const u32 map = t.indMap[i];
        const u32 image = map <= 7 ? mapImageOffset(map) : 0;
        std::snprintf(part, sizeof part, " ind%u{tc%u map%u %s scale%u,%u}", i, t.indCoord[i], map,
                      map <= 7 ? textureLabel(image).c_str() : "-", t.indScaleS[i], t.indScaleT[i]);
        text += part;
        if (image) {
            std::snprintf(part, sizeof part, " bytes[%02X %02X %02X %02X %02X %02X %02X %02X]", rd8(image),
                          rd8(image + 1), rd8(image + 2), rd8(image + 3), rd8(image + 4), rd8(image + 5),
                          rd8(image + 6), rd8(image + 7));
            text += part;
        }
        const u32 coord = t.indCoord[i];
        const u32 mtx = coord < 8 ? v.texGenMtx[coord] : 0;
        // GX numbers its ten texture matrices 30, 33 and so on to 57, three rows apart, so 33 is
        // matrix 1. The identity matrix, 60, falls outside and is not printed.
        if (mtx >= 30 && mtx <= 57) {
            const float(&m)[2][4] = v.texMtx[(mtx - 30) / 3];
            std::snprintf(part, sizeof part, " texmtx%u[%.4f %.4f %.4f %.4f; %.4f %.4f %.4f %.4f]", (mtx - 30) / 3,
                          m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3]);
            text += part;
        }
    }
    bool matrixUsed[3] = {};
    for (u32 s = 0; s < stages; ++s) {
        const u32 w = t.tevIndirect[s];
        if (!w) continue;
        // The shifts here and in the line below mirror packIndirect. Field values 1 to 3 name a
        // full matrix, and matrixUsed notes it so that the last loop prints just the matrices in
        // use.
        const u32 mtxField = (w >> 9) & 15;
        if (mtxField >= 1 && mtxField <= 3) matrixUsed[mtxField - 1] = true;
        const u32 map = t.tevMap[s];
        const u32 image = map <= 7 ? mapImageOffset(map) : 0;
        std::snprintf(part, sizeof part, " tev%u{ind%u fmt%u bias%u alpha%u mtx%u wrap%u,%u lod%u prev%u map%u %s}", s,
                      w & 3, (w >> 2) & 3, (w >> 4) & 7, (w >> 7) & 3, mtxField, (w >> 13) & 7, (w >> 16) & 7,
                      (w >> 19) & 1, (w >> 20) & 1, map, map <= 7 ? textureLabel(image).c_str() : "-");
        text += part;
        const auto info = g_textureInfo.find(image);
        // Format 5 is RGB5A3, with 16 bits a texel. The tally needs the size from noteTextureInfo,
        // so an image with no noted size is skipped.
        if (image && info != g_textureInfo.end() && (info->second & 0xFF) == 5) {
            const u32 texels = (info->second >> 20) * ((info->second >> 8) & 0xFFF);
            u32 opaque = 0, alpha0 = 0, translucent = 0;
            // The 64-bit sum keeps the bound from wrapping, and the loop stops at the end of guest
            // memory if the noted size reaches beyond it.
            for (u32 k = 0; k < texels && image + 2 * u64{k} + 2 <= kHostMemSize; ++k) {
                const u32 texel = rd16(image + 2 * k);
                // A set top bit means an opaque RGB555 texel. Otherwise bits 12 to 14 hold the
                // alpha, so a high byte below 16 means alpha 0: 0x0FFF counts as alpha0 and 0x1FFF
                // as translucent.
                if (texel & 0x8000) {
                    ++opaque;
                } else if ((texel >> 8) < 16) {
                    ++alpha0;
                } else {
                    ++translucent;
                }
            }
            std::snprintf(part, sizeof part, " [5A3 opaque %u, alpha0 %u, translucent %u]", opaque, alpha0,
                          translucent);
            text += part;
        }
    }
    for (u32 m = 0; m < 3; ++m) {
        if (!matrixUsed[m]) continue;
        const float(&x)[2][3] = t.indMtx[m];
        // The index printed here starts at 0 while the stage's mtx field starts at 1, so a stage
        // showing mtx1 uses the matrix printed as mtx0.
        std::snprintf(part, sizeof part, " mtx%u[%.4f %.4f %.4f; %.4f %.4f %.4f]e%d", m, x[0][0], x[0][1], x[0][2],
                      x[1][0], x[1][1], x[1][2], static_cast<int>(static_cast<s8>(t.indMtxExp[m])));
        text += part;
    }
    // Draws with identical text share one entry, which indTraceFrameEnd prints with its count.
    ++g_indCurrent[text];
}

}  // namespace

// The arguments are evaluated by the caller even while the audit is off; the switch saves just the
// formatting and the lookup. Text beyond 511 characters is cut before the comparison, so lines
// that differ only after that count as the same.
void auditLog(const char* fmt, ...) {
    if (!auditOn()) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(512, fmt, ap);
    va_end(ap);
    if (g_auditSeen.insert(text).second) logf("[gx-audit] %s", text.c_str());
}

bool wsTraceOn() { return wsOn(); }

void wsTraceLine(const char* fmt, ...) {
    if (!wsOn()) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(160, fmt, ap);
    va_end(ap);
    // Only neighbouring repeats are merged: the lines A, A, B, A become "A x2", "B" and "A", which
    // keeps the order of the calls visible.
    if (!g_wsCurrent.empty() && g_wsCurrent.back().text == text) {
        ++g_wsCurrent.back().count;
    } else {
        g_wsCurrent.push_back({std::move(text), 1});
    }
}

void wsTraceFrameEnd(float factor) {
    if (!wsOn()) return;
    // The factor is not part of the comparison, so a change of factor alone logs nothing.
    if (g_wsCurrent != g_wsPrevious) {
        std::string lines;
        for (const WsLine& l : g_wsCurrent) {
            lines += "\n  " + l.text;
            if (l.count > 1) lines += " x" + std::to_string(l.count);
        }
        logf("[ws] frame %u (factor %.3f):%s", g_wsFrame, factor, lines.c_str());
    }
    // Raised on unchanged frames too, so the number in a logged line counts all frame ends seen
    // while the trace is on.
    ++g_wsFrame;
    // A moved-from vector has no guaranteed contents, hence the explicit clear before the next
    // frame fills it.
    g_wsPrevious = std::move(g_wsCurrent);
    g_wsCurrent.clear();
}

std::FILE* dlTraceFile() {
    DlTrace& t = dlTrace();
    // Both ends of the window are included. The file stays open for later frames, so a caller must
    // not close it.
    if (!t.file || g_frameEnds < t.first || g_frameEnds > t.last) return nullptr;
    return t.file;
}

// Moves the window check along without writing a frame mark, unlike dlTraceFrameEnd.
void setFrameEndCount(u32 frameEnds) { g_frameEnds = frameEnds; }

void dlTraceFrameEnd(u32 frameEnds) {
    // The count is set before the file is asked for, so the window is tested against the new frame
    // and the mark is written from its first frame on.
    g_frameEnds = frameEnds;
    if (std::FILE* f = dlTraceFile()) {
        std::fprintf(f, "\nF%u", frameEnds);
        // Flushed at each mark, so the trace up to the last frame end survives if the run stops
        // abruptly.
        std::fflush(f);
    }
}

// The indirect and the HUD trace name textures by their sizes.
bool textureLabelsOn() {
    static const bool hud = support::envText("QV_HUD_TRACE") != nullptr;
    return indOn() || hud;
}

void noteTextureInfo(u32 imageOffset, u32 width, u32 height, u32 format) {
    // Width sits in bits 20-31, height in 8-19 and format in 0-7: 64x32 in format 5 is stored as
    // 0x04002005. The offset is used as it comes, while textureLabel masks its argument, so pass
    // an offset already within guest memory. A later texture at the same offset replaces the
    // earlier one.
    g_textureInfo[imageOffset] = (width << 20) | ((height << 8) & 0xFFF00) | (format & 0xFF);
}

std::string textureLabel(u32 image) {
    char text[48];
    const auto it = g_textureInfo.find(image & kHostMemMask);
    if (it == g_textureInfo.end()) {
        std::snprintf(text, sizeof text, "%08X", image);
    } else {
        std::snprintf(text, sizeof text, "%08X(%ux%u f%u)", image, it->second >> 20, (it->second >> 8) & 0xFFF,
                      it->second & 0xFF);
    }
    return text;
}

void indTraceFrameEnd() {
    if (!indOn()) return;
    // Logs the frame's set of draws when it differs from the last one. An empty set after a filled
    // one is a change too and prints "none".
    if (g_indCurrent != g_indPrevious) {
        std::string lines;
        for (const auto& [text, count] : g_indCurrent) {
            lines += "\n  " + text;
            if (count > 1) lines += " x" + std::to_string(count);
        }
        if (g_indCurrent.empty()) lines = " none";
        logf("[ind] frame %u (same as previous for %u frames):%s", copyDispCount(), g_indRepeats, lines.c_str());
        g_indRepeats = 0;
    }
    // Also counts the frame just logged, so a set that first shows at frame 10 and changes at
    // frame 15 is reported as having lasted 5 frames.
    ++g_indRepeats;
    g_indPrevious = std::move(g_indCurrent);
    g_indCurrent.clear();
}

void drawDiagnostics(const Ctx& c, const char* name) {
    if (indOn()) indirectDescription(c, name);
    static const bool texgen = support::envSwitch("QV_TEXGEN_LOG").value_or(false);
    if (!texgen) return;
    const TevMirror& t = tevMirror();
    const u32 gens = viewMirror().numTexGens;
    std::string list;
    char part[64];
    const u32 stages = t.numTevStages < 16 ? t.numTevStages : 16;
    for (u32 s = 0; s < stages; ++s) {
        // Keeps stages that sample a texture with a coordinate the draw does not generate. With
        // one generator, a stage using coordinate 1 is listed and one using coordinate 0 is not; a
        // map or coordinate above 7 means the stage has no texture.
        if (t.tevMap[s] > 7 || t.tevCoord[s] > 7 || t.tevCoord[s] < gens) continue;
        std::snprintf(part, sizeof part, " tev%u{tc%u map%u}", s, t.tevCoord[s], t.tevMap[s]);
        list += part;
    }
    const u32 ind = t.numIndStages < 4 ? t.numIndStages : 4;
    for (u32 i = 0; i < ind; ++i) {
        if (t.indCoord[i] < gens) continue;
        std::snprintf(part, sizeof part, " ind%u{tc%u map%u}", i, t.indCoord[i], t.indMap[i]);
        list += part;
    }
    if (list.empty()) return;
    std::snprintf(part, sizeof part, " | nTexGen=%u nTev=%u nInd=%u", gens, t.numTevStages, t.numIndStages);
    const std::string text = std::string(name) + " " + callerChain(c) + part + list;
    // The frame number is left out of the remembered text; with it, the same draw would be logged
    // again in every frame.
    if (g_texgenSeen.insert(text).second) logf("[texgen] f%u %s", copyDispCount(), text.c_str());
}

bool copyLogOn() {
    static const bool on = support::envFlag("QV_COPY_LOG");
    return on;
}

void copyOverlapLog(const char* call, u32 object, u32 image, u32 width, u32 height, u32 format, u32 lr) {
    if (!copyLogOn()) return;
    const u32 img = image & kHostMemMask;
    const u32 size = GXGetTexBufferSize(static_cast<uint16_t>(width), static_cast<uint16_t>(height), format, 0, 0);
    for (const CopyRecord& r : g_copies) {
        // Ranges that merely touch do not overlap: a copy at 0x1000 of size 0x800 ends where an
        // image at 0x1800 begins and is skipped. The sums are 64-bit so that they cannot wrap.
        if (u64{r.address} + r.size <= img || u64{img} + size <= r.address) continue;
        // "same" needs the start, both dimensions and the format to match. Any other overlap means
        // the texture reads the copied bytes under a different layout and is marked DIFFERENT.
        const bool same = r.address == img && r.width == width && r.height == height && r.format == format;
        logf(
            "[copydiag] f%u %s obj=%08X img=%08X %ux%u fmt=%u size=%X lr=%08X  overlaps copy %08X %ux%u fmt=%u "
            "(f%u)%s",
            copyDispCount(), call, object, img, width, height, format, size, lr, r.address, r.width, r.height, r.format,
            r.frame, same ? " [same]" : " [DIFFERENT]");
    }
}

// Logs the copy and stores it under its masked address, replacing an earlier record there, so
// copyOverlapLog compares with the latest copy to that start. Copies dropped with a skipped frame
// are stored as well.
void noteCopy(const Ctx& c, u32 dest, const u32 src[4], const u32 dst[4], bool clear, bool dropped) {
    if (!copyLogOn()) return;
    const u32 size = GXGetTexBufferSize(static_cast<uint16_t>(dst[0]), static_cast<uint16_t>(dst[1]), dst[2], 0, 0);
    logf("[copydiag] f%u COPY dest=%08X src=(%u,%u %ux%u) dst=%ux%u fmt=%u mip=%u clear=%u size=%X lr=%08X%s",
         copyDispCount(), dest, src[0], src[1], src[2], src[3], dst[0], dst[1], dst[2], dst[3], clear ? 1u : 0u, size,
         c.lr, dropped ? " DROPPED" : "");
    const u32 address = dest & kHostMemMask;
    const CopyRecord record{address, size, dst[2], dst[0], dst[1], copyDispCount()};
    bool found = false;
    for (CopyRecord& r : g_copies)
        if (r.address == address) {
            r = record;
            found = true;
        }
    if (!found) g_copies.push_back(record);
}

void lightTrace(const Ctx& c, u32 object, u32 mask) {
    static const bool on = support::envFlag("QV_LIGHT_TRACE");
    // The whole object must lie in guest memory before it is copied out below.
    if (!on || !rangeInGuest(object, sizeof(GXLightObj))) return;
    GXLightObj light;
    std::memcpy(&light, hostp(object), sizeof light);
    // The return address fills the upper half and the light mask the lower, with bit 31 telling
    // whether a1 is nonzero. One call site can thus log the same light twice, once with a1 zero
    // and once without.
    const u64 key = u64{c.lr} << 32 | mask | (light.a1 != 0 ? 0x80000000u : 0u);
    if (!g_lightKeys.insert(key).second) return;
    logf("[light] obj %08X id %X a %.3f %.3f %.3f k %.6f %.6f %.6f col %08X chain %s", object, mask, light.a0, light.a1,
         light.a2, light.k0, light.k1, light.k2, rd32(object), callerChain(c).c_str());
}

namespace detail {
// Clears what the traces have gathered, so lines seen before are logged again. The switches and
// the open trace file are kept, and as the frame-end count restarts at 0, the file's window
// applies afresh.
void resetTraces() {
    g_auditSeen.clear();
    g_wsCurrent.clear();
    g_wsPrevious.clear();
    g_wsFrame = 0;
    g_frameEnds = 0;
    g_copies.clear();
    g_lightKeys.clear();
    g_texgenSeen.clear();
    g_indCurrent.clear();
    g_indPrevious.clear();
    g_indRepeats = 0;
    g_textureInfo.clear();
}
}  // namespace detail

}  // namespace recomp::gx
