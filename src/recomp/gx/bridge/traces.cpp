// The GX traces. They run on guest threads only, one at a time.
#include "recomp/gx/bridge/traces.h"

#include <cstdarg>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "prism/gx/gx.h"
#include "recomp/gx/bridge/bridge.h"
#include "recomp/gx/bridge/guest_memory.h"
#include "recomp/log.h"
#include "support/environment.h"

namespace recomp::gx {

namespace {

// Only the first character counts: "1" and "10" switch a trace on, while "true", an empty value
// and an unset variable leave it off.
bool startsWith1(const char* name) {
    const char* v = support::environment(name);
    return v && v[0] == '1';
}

// Text longer than max - 1 characters is cut, since the terminator takes the last byte; max must
// not be 0.
std::string vformat(std::size_t max, const char* fmt, va_list ap) {
    std::vector<char> buf(max);
    std::vsnprintf(buf.data(), max, fmt, ap);
    return buf.data();
}

// ---- audit --------------------------------------------------------------------

bool auditOn() {
    static const bool on = startsWith1("QV_GX_AUDIT");
    return on;
}
std::set<std::string> g_auditSeen;

// ---- widescreen trace ------------------------------------------------------------

struct WsLine {
    std::string text;
    int count;
    // Compares text and count, so a frame that repeats a line a different number of times counts
    // as changed.
    bool operator==(const WsLine&) const = default;
};
bool wsOn() {
    static const bool on = support::environment("QV_WS_TRACE") != nullptr;
    return on;
}
std::vector<WsLine> g_wsCurrent, g_wsPrevious;
u32 g_wsFrame = 0;

// ---- display-list trace file --------------------------------------------------------

struct DlTrace {
    std::FILE* file = nullptr;
    u32 first = 0, last = 0xFFFFFFFFu;
};
// Built on first use and kept for the rest of the run: the file is opened, and emptied, even when
// its frame window starts much later.
DlTrace& dlTrace() {
    static DlTrace t = [] {
        DlTrace d;
        if (const char* path = support::environment("QV_DL_TRACE")) d.file = std::fopen(path, "w");
        if (const char* window = support::environment("QV_DL_TRACE_FRAMES")) {
            unsigned first = 0, last = 0xFFFFFFFFu;
            // One number is enough: "100" traces from frame end 100 with no upper limit, "100,200"
            // traces 100 to 200, both included. Text that does not start with a number leaves the
            // full range.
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
std::vector<CopyRecord> g_copies;

// ---- light and texture-coordinate traces ----------------------------------------------------

std::set<u64> g_lightKeys;
std::set<std::string> g_texgenSeen;

}  // namespace

void auditLog(const char* fmt, ...) {
    if (!auditOn()) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(512, fmt, ap);
    va_end(ap);
    // insert reports true only for text not seen before, so each distinct message is logged once
    // until resetTraces.
    if (g_auditSeen.insert(text).second) logf("[gx-audit] %s", text.c_str());
}

void wsTraceLine(const char* fmt, ...) {
    if (!wsOn()) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(160, fmt, ap);
    va_end(ap);
    // Folds only neighbouring repeats, which keeps the order of events: A A B A is stored as A x2,
    // B, A.
    if (!g_wsCurrent.empty() && g_wsCurrent.back().text == text) {
        ++g_wsCurrent.back().count;
    } else {
        g_wsCurrent.push_back({std::move(text), 1});
    }
}

void wsTraceFrameEnd(float factor) {
    if (!wsOn()) return;
    // A frame is printed only when its lines differ from the frame before, but the frame number
    // advances either way, so gaps in the log stand for unchanged frames.
    if (g_wsCurrent != g_wsPrevious) {
        std::string lines;
        for (const WsLine& l : g_wsCurrent) {
            lines += "\n  " + l.text;
            if (l.count > 1) lines += " x" + std::to_string(l.count);
        }
        logf("[ws] frame %u (factor %.3f):%s", g_wsFrame, factor, lines.c_str());
    }
    ++g_wsFrame;
    g_wsPrevious = std::move(g_wsCurrent);
    // A moved-from vector has no specified content, so it is cleared before the next frame adds
    // lines.
    g_wsCurrent.clear();
}

std::FILE* dlTraceFile() {
    DlTrace& t = dlTrace();
    if (!t.file || g_frameEnds < t.first || g_frameEnds > t.last) return nullptr;
    return t.file;
}

// Moves the trace window's position without writing a frame marker, unlike dlTraceFrameEnd.
void setFrameEndCount(u32 frameEnds) { g_frameEnds = frameEnds; }

void dlTraceFrameEnd(u32 frameEnds) {
    // The count must be stored before dlTraceFile is asked, because that tests the window against
    // it: with a window of 100,200 the marker F100 is written and F201 is not. The flush leaves
    // the file complete up to the last marker if the program dies.
    g_frameEnds = frameEnds;
    if (std::FILE* f = dlTraceFile()) {
        std::fprintf(f, "\nF%u", frameEnds);
        std::fflush(f);
    }
}

// Reports TEV and indirect stages that read a texture coordinate the current setup does not
// generate: with one generator, a stage using coordinate 1 is listed and one using coordinate 0 is
// not.
void drawDiagnostics(const Ctx& c, const char* name) {
    static const bool texgen = startsWith1("QV_TEXGEN_LOG");
    if (!texgen) return;
    const TevMirror& t = tevMirror();
    const u32 gens = viewMirror().numTexGens;
    std::string list;
    char part[64];
    const u32 stages = t.numTevStages < 16 ? t.numTevStages : 16;
    for (u32 s = 0; s < stages; ++s) {
        // A map or coordinate above 7 names none of GX's eight, so such a stage is left out.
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
    // The caller chain is part of the remembered text, so the same mismatch is logged again from
    // another call path. The frame number is added only when logging; inside the text it would
    // make every frame look new.
    const std::string text = std::string(name) + " " + callerChain(c) + part + list;
    if (g_texgenSeen.insert(text).second) logf("[texgen] f%u %s", copyDispCount(), text.c_str());
}

bool copyLogOn() {
    static const bool on = support::environment("QV_COPY_LOG") != nullptr;
    return on;
}

void copyOverlapLog(const char* call, u32 object, u32 image, u32 width, u32 height, u32 format, u32 lr) {
    if (!copyLogOn()) return;
    // Masked the same way as the addresses noteCopy stores, so that the two can be compared.
    const u32 img = image & kHostMemMask;
    const u32 size = GXGetTexBufferSize(static_cast<uint16_t>(width), static_cast<uint16_t>(height), format, 0, 0);
    for (const CopyRecord& r : g_copies) {
        // Both ranges are half open, and the sums are taken in 64 bits so that they cannot wrap. A
        // copy at 0x1000 of size 0x800 does not overlap an image at 0x1800, but does overlap one
        // at 0x17E0.
        if (u64{r.address} + r.size <= img || u64{img} + size <= r.address) continue;
        const bool same = r.address == img && r.width == width && r.height == height && r.format == format;
        logf("[copydiag] f%u %s obj=%08X img=%08X %ux%u fmt=%u size=%X lr=%08X  overlaps copy %08X %ux%u fmt=%u "
             "(f%u)%s",
             copyDispCount(), call, object, img, width, height, format, size, lr, r.address, r.width, r.height,
             r.format, r.frame, same ? " [same]" : " [DIFFERENT]");
    }
}

void noteCopy(const Ctx& c, u32 dest, const u32 src[4], const u32 dst[4], bool clear, bool dropped) {
    if (!copyLogOn()) return;
    // dst holds width, height, format and the mip flag, in that order.
    const u32 size =
        GXGetTexBufferSize(static_cast<uint16_t>(dst[0]), static_cast<uint16_t>(dst[1]), dst[2], 0, 0);
    logf("[copydiag] f%u COPY dest=%08X src=(%u,%u %ux%u) dst=%ux%u fmt=%u mip=%u clear=%u size=%X lr=%08X%s",
         copyDispCount(), dest, src[0], src[1], src[2], src[3], dst[0], dst[1], dst[2], dst[3], clear ? 1u : 0u, size,
         c.lr, dropped ? " DROPPED" : "");
    const u32 address = dest & kHostMemMask;
    const CopyRecord record{address, size, dst[2], dst[0], dst[1], copyDispCount()};
    bool found = false;
    // Keeps one record per start address: a new copy there replaces the old one, while copies that
    // overlap from different starts stay side by side.
    for (CopyRecord& r : g_copies)
        if (r.address == address) {
            r = record;
            found = true;
        }
    if (!found) g_copies.push_back(record);
}

void lightTrace(const Ctx& c, u32 object, u32 mask) {
    static const bool on = support::environment("QV_LIGHT_TRACE") != nullptr;
    if (!on) return;
    GXLightObj light;
    std::memcpy(&light, hostp(object), sizeof light);
    // The key is the return address in the upper half and the mask in the lower, with bit 31 set
    // when a1 is not zero. One call site is therefore logged again for another mask, or when a1
    // changes between zero and non-zero, but not for other changed values.
    const u64 key = u64{c.lr} << 32 | mask | (light.a1 != 0 ? 0x80000000u : 0u);
    if (!g_lightKeys.insert(key).second) return;
    logf("[light] obj %08X id %X a %.3f %.3f %.3f k %.6f %.6f %.6f col %08X chain %s", object, mask, light.a0,
         light.a1, light.a2, light.k0, light.k1, light.k2, rd32(object), callerChain(c).c_str());
}

namespace detail {
// Clears the collected state only: the switches already read from the environment and the open
// display-list file stay as they are.
void resetTraces() {
    g_auditSeen.clear();
    g_wsCurrent.clear();
    g_wsPrevious.clear();
    g_wsFrame = 0;
    g_frameEnds = 0;
    g_copies.clear();
    g_lightKeys.clear();
    g_texgenSeen.clear();
}
}  // namespace detail

}  // namespace recomp::gx
