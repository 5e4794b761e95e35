// The tube presets and the signal defaults of the [crt] settings.
#include "port/crt/crt.h"

namespace port::crt {

namespace {

// The rows of kTubes are positional initialisers, so moving a field here silently moves values
// unless every row is changed with it.
struct Tube {
    float minSigma, maxSigma, spotPower, minShape, maxShape, shapePower, softness;
    CrtMask mask;
    float maskSize, maskStrength, halation, diffusion, bloom;
    float redX, redY, greenX, greenY, blueX, blueY;
    float gammaIn, gammaOut, curvature, cornerRadius, brightness;
};

// Indexed by the integer value of the preset, so the rows must stay in the order of the first four
// labels in the menu. Custom has no row because it stands for whatever values are set.
constexpr Tube kTubes[4] = {
    // Aperture grille.
    {0.2f, 0.36f, 0.6f, 2.0f, 3.0f, 0.5f,  0.45f, CrtMask::ApertureGrille, 3.0f, 0.75f, 0.04f, 0.06f, 0.15f, 0, 0, 0, 0,
     0,    0,     2.4f, 2.2f, 0.0f, 0.02f, 1.2f},
    // Slot mask.
    {0.22f, 0.4f, 0.6f, 2.0f, 3.5f,  0.5f,  0.45f, CrtMask::SlotMask, 4.0f, 0.7f, 0.05f, 0.07f, 0.15f, 0, 0, 0, 0,
     0,     0,    2.4f, 2.2f, 0.03f, 0.03f, 1.3f},
    // Shadow mask.
    {0.26f, 0.44f, 0.6f, 2.0f, 2.6f,  0.5f,  0.6f, CrtMask::ShadowMask, 4.0f, 0.6f, 0.06f, 0.08f, 0.2f, 0, 0, 0, 0,
     0,     0,     2.4f, 2.2f, 0.04f, 0.04f, 1.3f},
    // Consumer TV: a shadow mask with its guns a little off.
    {0.3f, 0.48f,  0.6f,   2.0f,  2.4f,  0.5f,  0.9f,  CrtMask::ShadowMask,
     5.0f, 0.45f,  0.1f,   0.12f, 0.25f, 0.35f, 0.1f,  0,
     0,    -0.35f, -0.05f, 2.4f,  2.2f,  0.08f, 0.06f, 1.25f},
};

// As with Tube, the table below fills this by position.
struct Signal {
    float lumaBandwidth, chromaBandwidth, sharpening, saturation, noise, ghost, ghostDelay, jitter, hum;
};

// Indexed by the integer value of the signal, in the order of the menu's signal list. Only the RF
// row has nonzero noise, ghost, jitter and hum.
constexpr Signal kSignals[4] = {
    {5.0f, 1.3f, 0.1f, 1.0f, 0, 0, 1.0f, 0, 0},                 // RGB
    {5.0f, 1.3f, 0.1f, 1.0f, 0, 0, 1.0f, 0, 0},                 // S-Video
    {4.2f, 1.0f, 0.25f, 0.92f, 0, 0, 1.0f, 0, 0},               // composite
    {3.4f, 0.8f, 0.3f, 0.85f, 0.2f, 0.08f, 1.2f, 0.2f, 0.25f},  // RF
};

}  // namespace

void applyPreset(Section& crt, int preset) {
    // An index without a row, such as 4 for Custom, reads row 0, so the table access stays in
    // bounds. The menu passes only 0 to 3.
    const Tube& t = kTubes[preset >= 0 && preset < 4 ? preset : 0];
    crt.beam_min_sigma = t.minSigma;
    crt.beam_max_sigma = t.maxSigma;
    crt.beam_spot_power = t.spotPower;
    crt.beam_min_shape = t.minShape;
    crt.beam_max_shape = t.maxShape;
    crt.beam_shape_power = t.shapePower;
    crt.horizontal_softness = t.softness;
    crt.mask = t.mask;
    crt.mask_size = t.maskSize;
    crt.mask_strength = t.maskStrength;
    crt.halation = t.halation;
    crt.diffusion = t.diffusion;
    crt.bloom = t.bloom;
    crt.convergence_red_x = t.redX;
    crt.convergence_red_y = t.redY;
    crt.convergence_green_x = t.greenX;
    crt.convergence_green_y = t.greenY;
    crt.convergence_blue_x = t.blueX;
    crt.convergence_blue_y = t.blueY;
    crt.gamma_in = t.gammaIn;
    crt.gamma_out = t.gammaOut;
    crt.curvature = t.curvature;
    crt.corner_radius = t.cornerRadius;
    crt.brightness = t.brightness;
    // Stores the number as it was passed, not the row that was used: after a call with 4 the
    // values are those of row 0 but the preset reads 4. Pass a valid row when the label must match
    // the values.
    crt.preset = static_cast<CrtPreset>(preset);
}

// Overwrites the signal values and leaves the tube's alone, so choosing a cable keeps the preset
// and its adjustments.
void applySignalDefaults(Section& crt, int signal) {
    crt.signal = static_cast<CrtSignal>(signal);
    // Separation, artifacts and interference have no column in kSignals, so they get the same
    // defaults for every signal, even where the menu does not show them.
    crt.separation = CrtSeparation::Notch;
    crt.artifacts = 1.0f;
    crt.interference = 0.0f;
    if (signal >= 0 && signal < 4) {
        const Signal& s = kSignals[signal];
        crt.luma_bandwidth = s.lumaBandwidth;
        crt.chroma_bandwidth = s.chromaBandwidth;
        crt.sharpening = s.sharpening;
        crt.saturation = s.saturation;
        crt.noise = s.noise;
        crt.ghost = s.ghost;
        crt.ghost_delay = s.ghostDelay;
        crt.jitter = s.jitter;
        crt.hum = s.hum;
        return;
    }
    // Without a table row the disturbances are switched off, while bandwidths, sharpening and
    // saturation keep their present values.
    crt.noise = 0.0f;
    crt.ghost = 0.0f;
    crt.ghost_delay = 1.0f;
    crt.jitter = 0.0f;
    crt.hum = 0.0f;
}

}  // namespace port::crt
