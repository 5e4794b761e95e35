// The picture fit: the loaded models are framed by what the picture really
// shows over several animation frames, the orbit centre moved and the radius
// set so that the covered part fills the picture, in up to four passes. The
// captures answer where the picture is read back; their results meet the
// game thread under the fit lock.
#include <cmath>
#include <vector>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/viewer/guest_side.h"

namespace recomp::viewer {
namespace {

PictureHooks g_pictures;

// Truncates as packColour does (0.5 gives 127), so that an uncovered pixel compares equal to the
// backdrop as drawn.
std::array<std::uint8_t, 3> backdropBytes(const ViewerState& s) {
    return {std::uint8_t(s.backdrop[0] * 255), std::uint8_t(s.backdrop[1] * 255), std::uint8_t(s.backdrop[2] * 255)};
}

void refit() {
    GuestSide& g = guestSide();
    FitSeen seen;
    {
        std::lock_guard<std::mutex> lock(fitMutex());
        seen = fitSeen();
    }
    const bool again = withState([&](ViewerState& s) {
        // D is the orbit distance and c the vertical projection scale, both as in cameraFor. They
        // turn pixels into lengths in the plane through the centre: with D = 250 and xMax = 479,
        // hR is 0.5 * 250 * 1.3333 / 2.1445, about 77.7. The + 1 takes the outer edge of the last
        // covered pixel.
        const float r = s.radius, D = 2.5f * r * s.zoom, c = 2.1445069f;
        const FitRect& q = seen.rect;
        const float hL = (float(q.xMin) / 320 - 1) * D * 1.3333334f / c;
        const float hR = (float(q.xMax + 1) / 320 - 1) * D * 1.3333334f / c;
        const float vB = (float(q.yMax + 1) / -240 + 1) * D / c;
        const float vT = (float(q.yMin) / -240 + 1) * D / c;
        std::array<float, 3>& centre = s.follow ? g.followOffset : s.centre;
        // Kept so that fitAfterDraw can undo this step if the next pass sees nothing.
        g.savedCentre = centre;
        g.savedRadius = r;
        const float sy = std::sin(s.yaw), cy = std::cos(s.yaw), sp = std::sin(s.pitch), cp = std::cos(s.pitch);
        const std::array<float, 3> f{-sy * cp, -sp, -cy * cp};
        const float h = std::max(std::sqrt(f[0] * f[0] + f[2] * f[2]), 1e-6f);
        const std::array<float, 3> R{-f[2] / h, 0, f[0] / h};
        const std::array<float, 3> U{sp * R[2], h, -sp * R[0]};
        const float w = (hL + hR) / 2, a = (vB + vT) / 2;
        for (int k = 0; k < 3; ++k) centre[k] += w * R[k] + a * U[k];
        // Half the diagonal of the covered rectangle plus 5 percent: half sides of 30 and 40 give
        // 50, so 52.5.
        float E =
            std::max(0.001f, 1.05f * std::sqrt(((hR - hL) / 2) * ((hR - hL) / 2) + ((vT - vB) / 2) * ((vT - vB) / 2)));
        bool again = false;
        const char* note = "";
        if (seen.atBorder) {
            // A picture cut off at the border does not show the true extent, so the radius may not
            // shrink. In passes 0 to 2 it is doubled and measured again: radius 100 with a
            // measured 80 gives 200.
            E = std::max(r, E);
            if (g.pass <= 2) E *= 2, again = true;
            note = " (at the border)";
        } else {
            // A model that covers little of the picture is measured coarsely, so a large shrink is
            // checked by another pass: from radius 100, 30 is measured again and 50 is accepted.
            again = g.pass < 3 && E < 0.4f * r;
        }
        logf("[viewer] fit %d: picture %d,%d-%d,%d%s, radius %.3g -> %.3g", int(g.pass), q.xMin, q.yMin, q.xMax, q.yMax,
             note, double(r), double(E));
        s.radius = E;
        // D already included the old zoom, so the new radius carries the whole distance.
        s.zoom = 1.0f;
        if (again) {
            g.pass += 1;
            g.fitState = 1;
            g.fitStartFrame = g.viewerFrames;
        }
        return again;
    });
    // Called after the state lock is released, since endFitSampling takes that lock itself.
    if (!again) endFitSampling();
}

}  // namespace

void setPictureHooks(const PictureHooks& hooks) { g_pictures = hooks; }
const PictureHooks& pictureHooks() { return g_pictures; }

std::mutex& fitMutex() {
    static std::mutex m;
    return m;
}
FitSeen& fitSeen() {
    static FitSeen s;
    return s;
}

bool fitRunning() { return guestSide().fitState != 0; }

void startFit() {
    GuestSide& g = guestSide();
    if (g.pieces.empty()) return;
    withState([&](ViewerState& s) {
        if (s.cameraMode == CameraMode::Fly) return;
        // Saved only when no fit is running. A restart in mid-fit would otherwise save the sampled
        // frame and the stopped playback as the user's own.
        if (g.fitState == 0) g.savedFrame = s.frame, g.savedPlaying = s.playing, g.savedSpin = s.spin;
        g.pass = 0, g.retries = 0;
        // Captures still under way carry the old generation and are dropped by fitPicture, which
        // is why the outstanding count can start again from zero.
        g.generation += 1;
        g.outstanding = 0;
        s.spin = false, s.playing = false;
        g.fitState = 1;
        g.fitStartFrame = g.viewerFrames;
    });
}

void stepFitSampling() {
    GuestSide& g = guestSide();
    // Signed: a retry starts 8 frames ahead.
    if (g.fitState == 1 && s32(g.viewerFrames - g.fitStartFrame) >= 4) {
        g.fitState = 2;
        g.sampleIndex = 0;
        g.sampleCount = std::max(std::min(g.frameCount, 8u), 1u);
        std::lock_guard<std::mutex> lock(fitMutex());
        fitSeen() = FitSeen{};
    }
    if (g.fitState == 2)
        withState([&](ViewerState& s) {
            // Spreads the samples from the first frame to the last: 60 frames and 8 samples give
            // 0, 8.43, and so on up to 59. A single sample uses the saved frame, which avoids
            // dividing by zero.
            s.frame = g.sampleCount < 2 ? g.savedFrame
                                        : float(g.sampleIndex) * float(g.frameCount - 1) / float(g.sampleCount - 1);
        });
}

void endFitSampling() {
    GuestSide& g = guestSide();
    g.fitState = 0;
    withState([&](ViewerState& s) { s.frame = g.savedFrame, s.playing = g.savedPlaying, s.spin = g.savedSpin; });
}

FitRect coveredRect(const std::uint8_t* rgb, u32 width, u32 height, const std::array<std::uint8_t, 3>& backdrop) {
    FitRect r;
    if (!rgb || width == 0 || height == 0) return r;
    std::vector<u32> cols(width, 0), rows(height, 0);
    u64 n = 0;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const std::uint8_t* p = rgb + 3 * (u64(y) * width + x);
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(p[k]) - int(backdrop[k])));
            // A pixel counts as covered when one of its channels differs from the backdrop by more
            // than 8.
            if (d > 8) ++cols[x], ++rows[y], ++n;
        }
    if (n < 4) return r;
    // Up to half a percent of the covered pixels is passed over from each side, so a few strays do
    // not stretch the rectangle: with 10000 covered, the edge lies where the running sum exceeds
    // 50.
    const u64 t = n / 200;
    auto first = [t](const std::vector<u32>& v) {
        u64 run = 0;
        for (std::size_t i = 0; i < v.size(); ++i)
            if ((run += v[i]) > t) return s32(i);
        return s32(v.size() - 1);
    };
    auto last = [t](const std::vector<u32>& v) {
        u64 run = 0;
        for (std::size_t i = v.size(); i-- > 0;)
            if ((run += v[i]) > t) return s32(i);
        return s32(0);
    };
    r.xMin = first(cols), r.xMax = last(cols), r.yMin = first(rows), r.yMax = last(rows);
    // Looks at the two outermost lines on either side with the untrimmed counts, so even a few
    // pixels there mark the picture as cut off.
    auto edge = [](const std::vector<u32>& v) {
        return v[0] || v[std::min<std::size_t>(1, v.size() - 1)] || v[v.size() - 1] ||
               v[v.size() >= 2 ? v.size() - 2 : 0];
    };
    r.border = edge(cols) || edge(rows);
    return r;
}

void fitPicture(u32 generation, const std::uint8_t* rgb, u32 width, u32 height,
                const std::array<std::uint8_t, 3>& backdrop) {
    GuestSide& g = guestSide();
    // A stale answer leaves the outstanding count alone, because that count was reset when the
    // generation changed.
    if (generation != g.generation.load()) return;
    const FitRect q = coveredRect(rgb, width, height, backdrop);
    {
        std::lock_guard<std::mutex> lock(fitMutex());
        FitSeen& s = fitSeen();
        if (q.xMax >= 0) {
            s.seen = true;
            s.rect.xMin = std::min(s.rect.xMin, q.xMin), s.rect.yMin = std::min(s.rect.yMin, q.yMin);
            s.rect.xMax = std::max(s.rect.xMax, q.xMax), s.rect.yMax = std::max(s.rect.yMax, q.yMax);
            if (q.border || q.yMin < 2 || q.xMin < 2 || q.xMax >= s32(width) - 2 || q.yMax >= s32(height) - 2)
                s.atBorder = true;
        }
    }
    // Lowered after the result is merged, so a count of zero means the merged rectangle is
    // complete.
    g.outstanding -= 1;
}

void fitAfterDraw() {
    GuestSide& g = guestSide();
    if (g.fitState == 2) {
        // Raised before the request, since the answer may lower it as soon as the request is made.
        g.outstanding += 1;
        const u32 gen = g.generation.load();
        const std::array<std::uint8_t, 3> bg = withState([](ViewerState& s) { return backdropBytes(s); });
        if (g_pictures.requestCapture)
            g_pictures.requestCapture("", 1, [gen, bg](const std::uint8_t* rgb, std::uint32_t w, std::uint32_t h) {
                fitPicture(gen, rgb, w, h, bg);
            });
        g.sampleIndex += 1;
        if (g.sampleIndex >= g.sampleCount) g.fitState = 3, g.evalStartFrame = g.viewerFrames;
        return;
    }
    if (g.fitState != 3) return;
    // Waits for the answers, but gives up after 30 frames and goes on with those that arrived.
    // Raising the generation next shuts out the late ones.
    if (g.outstanding.load() > 0 && g.viewerFrames - g.evalStartFrame < 30) return;
    g.generation += 1;
    g.outstanding = 0;
    bool seen = false;
    {
        std::lock_guard<std::mutex> lock(fitMutex());
        seen = fitSeen().seen;
    }
    // An empty picture after an earlier pass means that pass moved the models out of view, so its
    // centre and radius are taken back.
    if (!seen && g.pass > 0) {
        withState([&](ViewerState& s) {
            (s.follow ? g.followOffset : s.centre) = g.savedCentre;
            s.radius = g.savedRadius;
        });
        endFitSampling();
    } else if (!seen) {
        // Allows three retries and ends on the fourth empty result. With the start set 8 frames
        // ahead, sampling resumes after 12 frames instead of 4.
        if (g.retries++ > 2) {
            endFitSampling();
        } else {
            g.fitState = 1;
            g.fitStartFrame = g.viewerFrames + 8;
        }
    } else {
        refit();
    }
}

}  // namespace recomp::viewer
