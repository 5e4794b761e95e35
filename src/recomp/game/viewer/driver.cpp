// The viewer in the game's frame: the per-frame order of work and the load
// state machine that turns a request into loaded pieces with the game's own
// heap and loaders. Game thread only; the window's side of the state is
// read and written under the viewer's lock, never across a guest call.
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/viewer/guest_side.h"
#include "src/recomp/game/viewer/model_files.h"
#include "support/environment.h"

namespace recomp::viewer {
namespace {

// Dumps 0x60 = 96 guest bytes as 192 hex digits without separators.
std::string stateBytes(u32 at) {
    std::string hex;
    char two[3];
    for (u32 i = 0; i < 0x60; ++i) {
        std::snprintf(two, sizeof two, "%02X", rd8(at + i) & 0xFFu);
        hex += two;
    }
    return hex;
}

// A loaded piece is animated when it plays its own joint animation or has
// animations attached.
bool animated(const LoadedPiece& p) { return !p.anims.empty() || (p.kind == 0 && !p.noFrameControl); }

// One piece is described in full, its own joint animation first ("key 60f") and then each attached
// one. For several, only the number of animated pieces is given. The text is empty when nothing is
// animated or nothing is loaded.
std::string animTextOf(const std::vector<LoadedPiece>& pieces) {
    std::string text;
    if (pieces.size() == 1) {
        const LoadedPiece& p = pieces.front();
        if (p.kind == 0 && !p.noFrameControl) text = "key " + std::to_string(p.ownFrames) + "f";
        for (const PieceAnim& a : p.anims) {
            if (!text.empty()) text += ", ";
            text +=
                std::string(animKindName(a.kind)) + " " + fileStem(a.name) + " " + std::to_string(a.frameCount) + "f";
        }
        return text;
    }
    std::size_t n = 0;
    for (const LoadedPiece& p : pieces) n += animated(p);
    if (n > 0) text = std::to_string(n) + " animated models";
    return text;
}

}  // namespace

std::uint32_t viewerFrames() { return guestSide().viewerFrames.load(); }

GuestSide& guestSide() {
    static GuestSide g;
    return g;
}

void runLoad(Ctx& c) {
    GuestSide& g = guestSide();
    ViewerRequest request;
    bool ghost = false, ghostEffects = true;
    withState([&](ViewerState& s) {
        // The request is taken and reset under one lock, so a request the window makes during this
        // load is kept and served on a later frame.
        request = std::move(s.request);
        s.request = ViewerRequest{};
        ghost = s.isGhost;
        ghostEffects = s.ghostEffects;
    });
    // Cleared before the heap is reset, so that no piece is left pointing at reused memory. It
    // also means the early return below leaves nothing to pose or draw.
    g.pieces.clear();
    g.follow = false;
    g.frameCount = 0;
    float frame = 0;
    std::string errorText;

    // The request is already used up here, so it is not tried again by itself; the window has to
    // ask anew.
    if (!ensureModelHeap(c)) {
        withState([&](ViewerState& s) {
            s.errorText = s.statusText = "game heaps not ready";
            s.frame = 0, s.frameCount = 0, s.follow = false, s.pieceCount = 0;
        });
        return;
    }
    resetModelHeap(c);

    g.lastEntries = request.entries.size();
    g.lastScene = request.isScene;
    g.box = request.box;
    g.summaryText.clear();
    int failures = 0;
    std::string firstFailure;
    for (const LoadEntry& e : request.entries) {
        LoadedPiece piece;
        piece.kind = e.kind;
        piece.name = e.name;
        // Stays false for a kind other than 0, 1 or 2, which then counts as a failure. One failed
        // entry does not stop the others.
        bool ok = false;
        if (e.kind == 0) ok = loadMdl(c, e, piece);
        else if (e.kind == 1) ok = loadBin(c, e, piece);
        else if (e.kind == 2) ok = loadBmd(c, e, piece);
        if (ok) {
            g.pieces.push_back(std::move(piece));
        } else if (failures++ == 0) {
            firstFailure = e.name;
        }
    }

    // Taken before the count is raised to 1, which keeps the subtraction from wrapping at 0. A
    // count of 60 gives 59, the highest frame the setting below may choose.
    const u32 last = g.frameCount > 0 ? g.frameCount - 1 : 0;
    g.frameCount = std::max(g.frameCount, 1u);
    bool stopped = false;
    if (const std::optional<double> at = support::envNumber("QV_DEV_VIEWER_FRAME")) {
        frame = float(std::clamp(*at, 0.0, double(last)));
        stopped = true;
    }

    if (!g.box.empty()) {
        float d2 = 0;
        for (int k = 0; k < 3; ++k) {
            g.centre[k] = (g.box.min[k] + g.box.max[k]) / 2;
            const float e = g.box.max[k] - g.box.min[k];
            d2 += e * e;
        }
        // Half the box's diagonal: sides of 6, 8 and 0 give a diagonal of 10 and a radius of 5.
        // The floor keeps a box that is a single point from giving a radius of zero, which would
        // put the orbit eye on the centre.
        g.radius = std::max(0.001f, std::sqrt(d2) / 2);
    } else {
        g.centre = {0, 0, 0};
        g.radius = 100;
    }

    char buf[512];
    if (failures > 0) {
        std::snprintf(buf, sizeof buf, "%d of %zu failed to load (first: %s)", failures, request.entries.size(),
                      firstFailure.c_str());
        errorText = buf;
    }
    if (request.entries.size() != 1) g.summaryText = std::to_string(g.pieces.size()) + " models";
    const std::string animText = animTextOf(g.pieces);
    const std::string shotName = request.entries.size() == 1 ? fileStem(request.label) : request.label;

    // All results go out under one lock, so the window does not see the new count beside the old
    // centre or text.
    withState([&](ViewerState& s) {
        s.frame = frame;
        if (stopped) s.playing = false;
        s.frameCount = g.frameCount;
        s.centre = g.centre;
        s.radius = g.radius;
        s.follow = g.follow;
        s.pieceCount = u32(g.pieces.size());
        s.errorText = s.statusText = errorText;
        s.summaryText = g.summaryText;
        s.animText = animText;
        s.shotName = shotName;
    });

    const char* ghostText = !ghost ? "" : ghostEffects ? " [ghost layer]" : " [ghost, plain]";
    logf("[viewer] loaded %s%s%s: %zu/%zu models, heap %u KiB used, centre %.0f %.0f %.0f radius %.0f%s%s",
         request.label.c_str(), ghostText, g.follow ? " [follow]" : "", g.pieces.size(), request.entries.size(),
         g.heapUsed / 1024, double(g.centre[0]), double(g.centre[1]), double(g.centre[2]), double(g.radius),
         errorText.empty() ? "" : " - ", errorText.c_str());
}

void guestFrame(Ctx& c) {
    if (!isOpen()) return;
    GuestSide& g = guestSide();
    // Counts frames with the viewer open, starting at 1. fetch_add returns the value before the
    // addition.
    const u32 frameNo = g.viewerFrames.fetch_add(1) + 1;

    const bool pending = withState([](ViewerState& s) { return s.request.loadRequested; });
    if (pending) {
        runLoad(c);
        // The load has reset the heap the old ghost buffers came from, so their addresses are
        // dropped before new ones are taken. They need 614400 and 307200 bytes, and are allocated
        // after the models.
        g.ghostBufferA = g.ghostBufferB = 0;
        const bool ghost = withState([](ViewerState& s) { return s.isGhost; });
        if (g.heapReady && ghost) {
            g.ghostBufferA = guestAlloc(c, 640 * 480 * 2);
            g.ghostBufferB = guestAlloc(c, 640 * 480);
        }
        sweepAfterLoad(frameNo);
        const bool autoFit = withState([](ViewerState& s) { return s.autoFit; });
        // A scene or a request with several entries keeps the framing from its box; only a single
        // model is fitted by itself.
        if (autoFit && !g.lastScene && g.lastEntries == 1) startFit();
    }
    if (withState([](ViewerState& s) { return std::exchange(s.fitRequested, false); })) startFit();
    // Drawn even when no piece is loaded, so an empty or failed load shows the plain backdrop
    // instead of the game's picture.
    drawBackdrop(c, withState([](ViewerState& s) { return s.backdrop; }));
    if (g.pieces.empty()) {
        sweepEmptyShot(withState([](ViewerState& s) { return s.errorText; }));
        return;
    }

    float frame = 0;
    bool loop = true;
    withState([&](ViewerState& s) {
        // With 60 frames and speed 1, frame 59.5 becomes 60.5: looping goes on at 0.5, otherwise
        // the frame rests at 59 and playback stops.
        if (s.frameCount >= 2 && s.playing) {
            s.frame += s.speed;
            if (s.frame >= float(s.frameCount)) {
                if (s.loop) {
                    s.frame = std::fmod(s.frame, float(s.frameCount));
                } else {
                    s.frame = float(s.frameCount - 1);
                    s.playing = false;
                }
            }
        }
    });
    // Must come after the playback step and before the frame is read again, because during a fit
    // it overwrites the frame with the one to sample.
    stepFitSampling();
    withState([&](ViewerState& s) { frame = s.frame, loop = s.loop; });

    static const bool stateLog = support::envFlag("QV_DEV_VIEWER_STATE");
    if (stateLog && frameNo % 60 == 1)
        logf("[viewer] state f%u r13 %08X +700: %s", frameNo, c.r[13], stateBytes(c.r[13] + 0x700).c_str());

    // The poses come before the camera because jointCentre below reads the joints of the model as
    // posed for this frame.
    for (const LoadedPiece& p : g.pieces) {
        if (p.kind == 0) poseMdlPiece(c, p, frame, loop);
        else if (p.kind == 1) poseBinPiece(c, p, frame, loop);
        else poseBmdPiece(p.anims, frame, loop);
    }

    const LoadedPiece& first = g.pieces.front();
    const bool followOne = g.follow && g.pieces.size() == 1 && first.kind == 0 && !first.noFrameControl;
    std::array<float, 3> centre{};
    if (followOne) {
        centre = jointCentre(first.model, first.jointCount);
        // followOffset is what a fit moves while following. A change to the centre itself would be
        // lost here on the next frame.
        for (int k = 0; k < 3; ++k) centre[k] += g.followOffset[k];
    }
    // The options are copied out under the lock so that the drawing, which makes guest calls, can
    // run without it.
    const DrawOptions options = withState([&](ViewerState& s) {
        if (followOne) s.centre = centre;
        // remainder keeps the angle between -pi and pi, so it does not lose precision over a long
        // spin: 3.15 becomes about -3.133.
        if (s.spin && s.cameraMode == CameraMode::Orbit) s.yaw = std::remainder(s.yaw + 0.01f, 6.2831855f);
        return drawOptionsOf(s);
    });
    // drawScene takes its matrices from the guest memory written here, so the two calls cannot
    // change places. fitAfterDraw then asks for the picture just drawn.
    updateCamera(options);
    drawScene(c, options);
    fitAfterDraw();

    static const bool screenshot = support::envFlag("QV_DEV_VIEWER_SCREENSHOT");
    static bool shotTaken = false;
    // Takes one picture per run, after 30 viewer frames and not while a fit is still moving the
    // camera.
    if (screenshot && !shotTaken && !fitRunning() && frameNo > 30) {
        shotTaken = true;
        requestScreenshot();
    }
    withState([&](ViewerState& s) { sweepShot(frameNo, fitRunning(), s); });
}

DrawOptions drawOptionsOf(const ViewerState& s) {
    DrawOptions o;
    o.cameraMode = s.cameraMode;
    o.yaw = s.yaw, o.pitch = s.pitch, o.zoom = s.zoom, o.radius = s.radius;
    o.centre = s.centre, o.flyPos = s.flyPos;
    o.texturesOn = s.texturesOn, o.backFaces = s.backFaces, o.ghostEffects = s.ghostEffects, o.isGhost = s.isGhost;
    o.wireMode = s.wireMode;
    o.wireColour = s.wireColour, o.ghostColour = s.ghostColour;
    o.ghostAlpha = s.ghostAlpha, o.ambient = s.ambient, o.headlight = s.headlight;
    return o;
}

}  // namespace recomp::viewer
