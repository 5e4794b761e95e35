// The filter kernels of the signal model: 33 taps at 4fsc, offsets -16 .. 16.
#include <cmath>
#include <numbers>

#include "port/crt/crt.h"

namespace port::crt {

namespace {

// Divides the taps by their sum, so a flat area keeps its level (gain 1). A kernel whose taps sum
// to zero is left as it is, which avoids a division by zero.
void normalise(Kernel& k) {
    double sum = 0;
    for (double t : k) sum += t;
    if (sum != 0)
        for (double& t : k) t /= sum;
}

}  // namespace

Kernel lowpassKernel(double cutoffMHz) {
    const double pi = std::numbers::pi;
    // The cutoff as a fraction of half the sample rate. It is also the sinc's limit at n = 0,
    // where the general formula would be 0 / 0.
    const double c = 2.0 * cutoffMHz / kSampleRateMHz;
    Kernel k{};
    for (int n = -16; n <= 16; ++n) {
        const double ideal = n == 0 ? c : std::sin(pi * c * n) / (pi * n);
        // The raised-cosine window divides by 17, not 16, so the outermost taps keep a small
        // weight, about 0.0085 at n = 16, instead of vanishing.
        k[n + 16] = ideal * 0.5 * (1.0 + std::cos(pi * n / 17.0));
    }
    normalise(k);
    return k;
}

Kernel identityKernel() {
    Kernel k{};
    k[16] = 1.0;
    return k;
}

// The full convolution of two 33-tap kernels reaches offsets of 32 either way. Only -16 .. 16 is
// kept and the result is not normalised again, so the cut tails are lost from its sum.
Kernel convolveKernels(const Kernel& a, const Kernel& b) {
    Kernel out{};
    for (int n = -16; n <= 16; ++n) {
        double sum = 0;
        for (int m = -16; m <= 16; ++m) {
            const int j = n - m;
            if (j >= -16 && j <= 16) sum += a[m + 16] * b[j + 16];
        }
        out[n + 16] = sum;
    }
    return out;
}

Kernel causalLowpassKernel(double bandwidthMHz) {
    // 0.5098 = sqrt(2^(1/3) - 1): the -3 dB point of three equal stages.
    const double tau = 0.5098 / (2.0 * std::numbers::pi * bandwidthMHz) * kSampleRateMHz;
    // The shape x^2 exp(-x / tau) is the impulse response of three equal one-pole stages in a row.
    // It is zero before the start, and its peak lies at x = 2 tau.
    auto v = [tau](int k) {
        if (k < 0 || k > 63) return 0.0;
        const double x = k + 0.5;
        return x * x * std::exp(-x / tau);
    };
    // Putting the peak on offset 0 stops the filter from shifting the picture. The long tail then
    // falls on the positive offsets.
    const int e = int(std::lround(2.0 * tau));  // the response's peak
    Kernel out{};
    for (int n = -16; n <= 16; ++n) {
        const int l = e + n;
        // v samples at half steps, so the mean of v(l) and v(l - 1) is centred on l itself: for l
        // = 3 it averages x = 3.5 and x = 2.5.
        out[n + 16] = 0.5 * v(l) + 0.5 * v(l - 1);
    }
    normalise(out);
    return out;
}

int kernelRadius(const Kernel& a) { return kernelRadius(a, a); }

int kernelRadius(const Kernel& a, const Kernel& b) {
    // Searches inwards from the ends, so the first tap above the threshold on either side, in
    // either kernel, gives the radius. With two kernels one loop bound serves both.
    for (int r = 16; r >= 1; --r)
        for (const Kernel* k : {&a, &b})
            if (std::abs((*k)[16 + r]) > 1e-4 || std::abs((*k)[16 - r]) > 1e-4) return r;
    return 0;
}

// Pads the 33 taps with zeros to 36 floats, which fill the nine vec4f that the shader declares for
// each kernel.
void storeKernel(float (&out)[36], const Kernel& k) {
    for (int i = 0; i < 36; ++i) out[i] = i < kTaps ? float(k[i]) : 0.0f;
}

}  // namespace port::crt
