#pragma once
// The viewer's game side: what the guest frame keeps between frames (the
// loaded pieces, the model heap, the animation clock, the scene box), its
// model heap in guest memory, and the loaders that turn a load entry into a
// piece with the game's own code. Game thread only.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/ctx.h"
#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {

struct PieceAnim {
    std::uint8_t kind = 0;  // as EntryAnim's kind
    u32 target = 0;         // guest address of the animation
    u32 frameCount = 1;
    std::string name;
};

struct LoadedPiece {
    std::uint8_t kind = 0;  // 0 mdl, 1 bin, 2 bmd
    u32 model = 0;
    u32 ownFrames = 1;
    u32 jointCount = 0;
    u32 motion = 0;  // mdl: the joint animation in the heap
    u32 drawBufferA = 0, drawBufferB = 0;
    u32 placement = 0;
    u32 binObject = 0;
    bool noFrameControl = false;
    std::vector<PieceAnim> anims;
    std::string name;
};

// The guest addresses the viewer owns, above main memory (see
// console/core/memory.h).
inline constexpr u32 kScratchMatrix = 0x81810300;      // 48 bytes
inline constexpr u32 kHeapObject = kViewerHeapObject;  // 4,096 bytes
inline constexpr u32 kHeapMemory = kViewerHeapStart;
inline constexpr u32 kHeapSize = kViewerHeapEnd - kViewerHeapStart;  // 32,704 KiB
static_assert(kHeapObject == 0x81811000 && kHeapMemory == 0x82000000 && kHeapSize == 0x01FF0000);

struct GuestSide {
    std::atomic<u32> viewerFrames{0};
    bool heapReady = false;
    u32 heapUsed = 0;
    std::vector<LoadedPiece> pieces;
    Box box;  // the scene box of the load in progress
    u32 frameCount = 0;
    float frame = 0;
    bool follow = false;
    std::array<float, 3> followOffset{0, 0, 0};
    std::array<float, 3> centre{0, 0, 0};
    float radius = 100;
    u32 ghostBufferA = 0, ghostBufferB = 0;

    // The picture fit (game thread), and what its capture callback shares
    // under the fit lock or atomically.
    u32 fitState = 0;  // 0 idle, 1 waiting, 2 capturing, 3 evaluating
    u32 fitStartFrame = 0, sampleIndex = 0, sampleCount = 0, evalStartFrame = 0;
    u32 pass = 0, retries = 0;
    std::atomic<u32> outstanding{0}, generation{0};
    std::array<float, 3> savedCentre{0, 0, 0};
    float savedRadius = 100;
    float savedFrame = 0;
    bool savedPlaying = true, savedSpin = true;
    std::string summaryText;
    // What the last load was asked for (the automatic fit needs one entry
    // and no scene).
    std::size_t lastEntries = 0;
    bool lastScene = false;
};

GuestSide& guestSide();

// ---- the model heap ----
// True once the viewer's heap exists; false while the game has no root heap.
bool ensureModelHeap(Ctx& c);
// 32-byte aligned memory of the viewer's heap (the game's current heap
// before it exists); 0 when refused.
u32 guestAlloc(Ctx& c, u32 size);
// A copy of the bytes in the heap (at least 32 bytes taken); 0 when refused.
u32 copyToGuest(Ctx& c, const Bytes& bytes);
// Empties the heap (every load starts so).
void resetModelHeap(Ctx& c);
// While it lives, the viewer's heap is the game's current heap.
class HeapSwap {
public:
    HeapSwap();
    ~HeapSwap();
    HeapSwap(const HeapSwap&) = delete;
    HeapSwap& operator=(const HeapSwap&) = delete;

private:
    u32 saved_;
};

// ---- loaders and what they share ----
bool loadMdl(Ctx& c, const LoadEntry& entry, LoadedPiece& piece);
bool loadBin(Ctx& c, const LoadEntry& entry, LoadedPiece& piece);
bool loadBmd(Ctx& c, const LoadEntry& entry, LoadedPiece& piece);
// Joint scales below 0.001 in a J3D model file's JNT1 block become 1.
void fixJointScales(Bytes& file);

// fileStem, animKindName, animFitsModel and identityPlacement: model_files.h.
Bytes makeBindPoseMotion(u32 jointCount);
void writeGuestWords(u32 address, const u32* words, u32 count);
void applyBinPlacement(Ctx& c, u32 object, u32 placement);
// The mean of an mdl model's joint positions.
std::array<float, 3> jointCentre(u32 model, u32 jointCount);

// ---- the scene drawing ----
// What the drawing reads of the window's state, copied once per frame.
struct DrawOptions {
    CameraMode cameraMode = CameraMode::Orbit;
    float yaw = 0.6f, pitch = 0.25f, zoom = 1.0f, radius = 100.0f;
    std::array<float, 3> centre{0, 0, 0}, flyPos{0, 0, 0};
    bool texturesOn = true, backFaces = false, ghostEffects = true, isGhost = false;
    std::uint8_t wireMode = 0;
    std::array<float, 4> wireColour{1.0f, 0.85f, 0.2f, 1.0f}, ghostColour{64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1.0f};
    float ghostAlpha = 1.0f, ambient = 0.45f, headlight = 0.8f;
};
DrawOptions drawOptionsOf(const ViewerState& s);

struct Camera {
    std::array<float, 3> eye{};
    std::array<float, 12> view{};        // 3x4, row-major
    std::array<float, 16> projection{};  // 4x4, row-major
    float nearZ = 0, farZ = 0;
};
Camera cameraFor(const DrawOptions& o);
// Writes the camera's view and projection to the viewer's scratch words.
void updateCamera(const DrawOptions& o);

// 0 below two frames; with loop the frame modulo the count, else at most
// the last frame.
float wrapFrame(float frame, u32 count, bool loop);
void drawBackdrop(Ctx& c, const std::array<float, 3>& rgb);
void poseMdlPiece(Ctx& c, const LoadedPiece& p, float frame, bool loop);
void poseBinPiece(Ctx& c, const LoadedPiece& p, float frame, bool loop);
void poseBmdPiece(const std::vector<PieceAnim>& anims, float frame, bool loop);
void drawScene(Ctx& c, const DrawOptions& o);

// ---- the picture fit ----
struct FitRect {
    s32 xMin = 0x40000000, yMin = 0x40000000, xMax = -1, yMax = -1;
    // Covered pixels within 2 of the picture's edge, before the trim (the
    // trimmed rectangle of a picture-filling model stays off the edge).
    bool border = false;
};
struct FitSeen {
    FitRect rect;
    bool seen = false, atBorder = false;
};
const PictureHooks& pictureHooks();
std::mutex& fitMutex();
FitSeen& fitSeen();  // under fitMutex
void startFit();
void fitAfterDraw();
// The frame shown while the fit samples the animation (before posing).
void stepFitSampling();
void endFitSampling();
bool fitRunning();
// The covered rectangle of one picture against the backdrop bytes; empty
// (xMax -1) with fewer than 4 covered pixels.
FitRect coveredRect(const std::uint8_t* rgb, u32 width, u32 height, const std::array<std::uint8_t, 3>& backdrop);
// The fit's capture answer for pass `generation`.
void fitPicture(u32 generation, const std::uint8_t* rgb, u32 width, u32 height,
                const std::array<std::uint8_t, 3>& backdrop);
// "viewer_" + the shot name made safe + "_" + stamp + ".png".
std::string screenshotFileName(const std::string& shotName, const std::string& stamp);
// Writes RGB8 rows as a PNG file; false with why.
bool writePng(const std::string& path, const std::uint8_t* rgb, u32 width, u32 height, std::string& why);

// ---- the sweep's guest-frame part (sweep.h) ----
void sweepAfterLoad(u32 viewerFrames);
void sweepEmptyShot(const std::string& errorText);
void sweepShot(u32 viewerFrames, bool fitting, const ViewerState& state);

// ---- the driver ----
void runLoad(Ctx& c);

}  // namespace recomp::viewer
