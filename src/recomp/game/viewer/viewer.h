#pragma once
// The model viewer's state: one record shared by the window's thread (the
// host's main thread) and the guest frame (the game thread), behind one lock,
// and the load request the window hands to the guest frame.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace recomp {
struct Ctx;
}

namespace recomp::viewer {

using Bytes = std::vector<std::uint8_t>;

// Whether the model viewer window is open.
bool isOpen();
void setOpen(bool open);
// True while the open viewer keeps the presents in lockstep with the game
// (QV_VIEWER_INTERP lets them interpolate).
bool holdsLockstep();

// Puts holdsLockstep in the frame hand-off's hook; once at start-up.
void connectConsole();

// What the host graphics offer the viewer's passes (cull, depth bias and
// wireframe of the host GX, and drawing without textures); the wiring
// installs them at start-up.
struct DrawHooks {
    void (*setCullDisabled)(bool disabled) = nullptr;
    void (*setDepthBias)(float constant0, float slope0, float constant1, float slope1, float clamp) = nullptr;
    void (*setWireframe)(bool enable, std::uint32_t rgba) = nullptr;
    void (*setTexturesOff)(bool off) = nullptr;
};
void setDrawHooks(const DrawHooks& hooks);

// The picture read back for the fit and the screenshots: a capture of the
// next presented picture (RGB8 rows, top first) to a callback that runs
// where it is read back, and the folder screenshots go to; the wiring
// installs them at start-up.
using PictureCallback = std::function<void(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height)>;
struct PictureHooks {
    void (*requestCapture)(const std::string& path, std::int32_t downscale, PictureCallback callback) = nullptr;
    std::string (*screenshotFolder)() = nullptr;
};
void setPictureHooks(const PictureHooks& hooks);
// Saves the next picture as a PNG file in the screenshots folder.
void requestScreenshot();
// The window's line about the last screenshot ("Saving...", "Saved ...").
std::string screenshotStatus();

// The viewer inside the game's frame, once per game frame from the
// developer hub (game thread); its window is the menu's (port/menu).
void guestFrame(Ctx& c);
// Guest frames run while open.
std::uint32_t viewerFrames();

// A scene box; empty while its minimum x is above its maximum x.
struct Box {
    std::array<float, 3> min{1e30f, 1e30f, 1e30f};
    std::array<float, 3> max{-1e30f, -1e30f, -1e30f};
    bool empty() const { return min[0] > max[0]; }
};

// A further animation file of a load entry; kind as animKind gives it.
struct EntryAnim {
    std::uint8_t kind = 0;
    std::string name;
    Bytes file;
};

struct LoadEntry {
    std::uint8_t kind = 0;  // 0 mdl, 1 bin, 2 bmd
    Bytes modelFile;
    Bytes motionFile;                   // mdl: the joint animation; empty = bind pose
    std::array<float, 12> placement{};  // 3x4, row-major
    std::uint8_t hasPlacement = 0;      // 1: use placement; otherwise the identity
    std::string name;
    std::vector<EntryAnim> anims;
};

struct ViewerRequest {
    bool loadRequested = false;
    std::vector<LoadEntry> entries;
    Box box;
    bool isScene = false;  // a map or a room: many pieces in place, no automatic fit
    std::string label;
};

enum class CameraMode : std::uint8_t { Orbit, Fly };

// The fields the window, the options and the load path share with the guest
// frame. Read and write them only through withState.
struct ViewerState {
    // Start-up requests, each used once.
    std::optional<std::string> modelRequestText;
    std::optional<std::string> mapRequestText;

    CameraMode cameraMode = CameraMode::Orbit;
    float yaw = 0.6f, pitch = 0.25f, zoom = 1.0f;
    bool spin = true;
    std::array<float, 3> flyPos{0, 0, 0};
    float flySpeed = 30.0f;

    bool texturesOn = true;
    bool backFaces = false;
    std::uint8_t wireMode = 0;  // 0 off, 1 over the surfaces, 2 only the lines
    std::array<float, 4> wireColour{1.0f, 0.85f, 0.2f, 1.0f};
    std::array<float, 4> ghostColour{64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1.0f};
    float ghostAlpha = 1.0f;
    float ambient = 0.45f, headlight = 0.8f;
    bool ghostEffects = true, ghostEffectsDefault = true;
    std::array<float, 3> backdrop{48 / 255.0f, 52 / 255.0f, 60 / 255.0f};
    bool furnitureAnims = false;
    bool autoFit = true;
    // The window's Maps tab: the map and room (-1 the whole map) to load,
    // whether its furniture comes along, and the tab chosen on the next frame.
    int selectedMap = 2, selectedRoom = -1;
    bool furniture = true;
    bool mapsTabWanted = false;
    bool fitRequested = false;  // the window's "Fit"

    ViewerRequest request;
    bool isGhost = false;  // the loaded selection is a ghost
    bool playing = true, loop = true;
    float speed = 1.0f;  // frames added per guest frame
    // Written by the guest frame: the animation clock, the scene's centre and
    // radius, and the texts of the last load.
    float frame = 0;
    std::uint32_t frameCount = 0;
    std::array<float, 3> centre{0, 0, 0};
    float radius = 100.0f;
    bool follow = false;
    std::uint32_t pieceCount = 0;
    std::string statusText, errorText, summaryText, animText;
    std::string shotName = "viewer";
};

std::mutex& stateMutex();
// The record itself; only while holding stateMutex.
ViewerState& lockedState();

// Runs f with the state under the viewer's lock.
template <class F>
decltype(auto) withState(F&& f) {
    std::lock_guard<std::mutex> lock(stateMutex());
    return std::forward<F>(f)(lockedState());
}

// Hands a finished request to the guest frame, replacing a pending one whole,
// and sets loadRequested; `alongside` changes the fields that go with the
// request under the same lock, so the guest frame never sees half of it.
void submitRequest(ViewerRequest request, const std::function<void(ViewerState&)>& alongside = {});
// The guest frame's side: moves the pending request out and clears it; false
// when none is pending.
bool takeRequest(ViewerRequest& out);

// The viewer's part of the command line (the shell's --model-viewer,
// --map-viewer, --room-viewer and --viewer-rest).
struct CommandLineTargets {
    std::string target;        // a model request, or "(map)" / "(room)"
    std::string mapArgument;   // --map-viewer's value
    std::string roomArgument;  // --room-viewer's value
    bool rest = false;         // --viewer-rest: the start-up model in its bind pose
};

// The start-up state from the QV_DEV_VIEWER switches and the command line;
// once, before the game runs.
void readOptions(const CommandLineTargets& commandLine = {});

}  // namespace recomp::viewer
