#pragma once
// The developer tools' scratch matrix: a 3x4 matrix in the host's guest
// memory after the locked cache (console/core/memory.h lays that area out),
// above the viewer's scratch words and below its heap object and the HLE
// heap, so neither the viewer nor hleAlloc ever hands it out.
#include "src/recomp/console/core/memory.h"

namespace recomp::dev {

inline constexpr u32 kScratchMatrix = kDevScratchMatrix;  // 0x81810400
static_assert(kScratchMatrix == 0x81810400);
static_assert(kScratchMatrix >= kHostScratchStart && kDevScratchMatrixEnd <= kHleHeapBase);

}  // namespace recomp::dev
