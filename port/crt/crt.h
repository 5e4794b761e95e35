#pragma once
// The CRT filter and the console's display-copy filter, both run by the
// post-process chain (prism/gfx/postfx.h): the tube presets and signal
// defaults of the [crt] settings, the menu section, the per-frame update
// that hands the chain its pass list and parameter block, and the WGSL of
// every pass. Main thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/base/settings.h"
#include "prism/gfx/postfx.h"

namespace port::crt {

using Section = decltype(Settings::crt);

// ---- presets and signal defaults ---------------------------------------------------
// Writes a tube preset's values (0 aperture grille, 1 slot mask, 2 shadow
// mask, 3 consumer TV; any other value writes preset 0's and is stored as
// the preset). The enabled flag, the scan lines and the signal are kept.
void applyPreset(Section& crt, int preset);
// Writes a signal's defaults (0 RGB, 1 S-Video, 2 composite, 3 RF); another
// value is stored with the clean values and the bandwidths kept.
void applySignalDefaults(Section& crt, int signal);

// ---- the menu section ----------------------------------------------------------------
// The "CRT filter" rows of the Visuals page; true when anything changed.
bool drawSettings();

// ---- the parameter block (the shader's `Crt`, group 0 binding 1) -------------------------
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};
inline constexpr int kTaps = 33;  // offsets -16 .. 16
struct Block {
    Vec4 beam, shape, mask, glow, conv_rg, conv_b, gamma, dcopy, dcopy2;
    Vec4 sig0, sig1, sig2, sig3, sig4, sigr;
    // Taps of offset n at index n + 16; the last three are zero.
    float k_y[36] = {}, k_ca[36] = {}, k_cb[36] = {}, k_sep[36] = {}, k_trap[36] = {}, k_dc[36] = {}, k_dy[36] = {};
};
static_assert(sizeof(Block) == 1248);

// ---- the display copy ------------------------------------------------------------------
// What the game's last display-copy settings ask of the picture.
struct DisplayCopy {
    std::array<std::uint8_t, 7> filter{0, 0, 21, 22, 21, 0, 0};  // 64 = unity
    int gammaCode = 0;                                           // 1: 1.7, 2: 2.2, else 1.0
    int sourceHeight = 480;                                      // EFB lines
};
struct DisplayCopyWeights {
    float above = 0, here = 1, below = 0, gamma = 1;
    float sourceHeight = 480;
    // Not the identity: the display-copy pass is needed (with the setting on).
    bool filters = false;
};
DisplayCopyWeights displayCopyWeights(const DisplayCopy& copy);

// ---- the chain ----------------------------------------------------------------------------
// Once per host frame, from the menu's frame driver: the settings, the
// rendering.display_copy_filter setting and the game's display copy turned
// into the chain's passes (handed over when they change) and its parameter
// block (uploaded every frame while a chain runs).
void update();
// The same with the display copy given (tests).
void updateWith(const DisplayCopy& copy);
// The pass list for `lines` scan lines (-1: CRT off), with the display-copy
// pass and the signal passes as asked.
std::vector<prism::gfx::postfx::PostFxPassDesc> chainPasses(int lines, bool displayCopy, bool signal);
// Hands the list over when its key changed (an empty chain when neither the
// CRT nor the display copy runs).
void buildChain(int lines, bool displayCopy, bool signal);
// The update has handed the CRT's passes to the post-process chain (not on
// the start screen, where no update runs).
bool crtChainHandedOver();
// The signal part of the block for the section at `lines` scan lines, at
// field `field` and `seconds` since the field clock started.
void fillSignal(Block& block, const Section& crt, int lines, std::int64_t field, double seconds);
// The whole block of a CRT frame (tube, display copy and signal).
Block frameBlock(const Section& crt, int lines, const DisplayCopyWeights& copy, std::int64_t field, double seconds);
// The WGSL of every pass.
const std::string& shaderText();

// QV_CRT: a preset, then optionally ",scanlines" and ",signal" (integers;
// anything else reads as 0).
struct CrtSwitch {
    int preset = 0;
    std::optional<int> scanlines, signal;
};
CrtSwitch parseCrtSwitch(const char* text);

// ---- kernel tools (33 taps, offsets -16 .. 16) ------------------------------------------
using Kernel = std::array<double, kTaps>;
inline constexpr double kSampleRateMHz = 14.318181818181818;  // 4fsc
Kernel lowpassKernel(double cutoffMHz);
Kernel identityKernel();
Kernel convolveKernels(const Kernel& a, const Kernel& b);
// Three cascaded first-order stages: the peak at offset 0, the tail at
// positive offsets.
Kernel causalLowpassKernel(double bandwidthMHz);
// The largest offset 1 .. 16 at which a kernel has a tap above 1e-4 in size; 0 when none.
int kernelRadius(const Kernel& a);
int kernelRadius(const Kernel& a, const Kernel& b);
void storeKernel(float (&out)[36], const Kernel& k);

// ---- tests ----------------------------------------------------------------------------------
// The update's state back to the start (switches read again, clocks restarted).
void resetForTest();
// A clock in seconds in place of the steady clock (empty: the steady clock).
void setClockForTest(std::function<double()> seconds);

}  // namespace port::crt
