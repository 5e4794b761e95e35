#pragma once
// The model sweep's window side, once per host frame on the main thread
// while the viewer is open and the disc catalogue is complete: the list of
// models, picking the next one (phase 0) and judging its picture (phase 3).
#include "port/viewer/catalogue.h"
#include "port/viewer/selection.h"

namespace recomp::viewer {

void sweepStep(const DiscCatalogue& catalogue, ModelPicker& picker);

}  // namespace recomp::viewer
