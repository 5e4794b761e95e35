// Linked into the test programs that run the game's features on guest
// frames: the features sit in the console's hooks from the start, as the
// program connects them.
#include "port/app/feature_hooks.h"

namespace {
const bool kFeaturesConnected = (port::connectFeatures(), true);
}  // namespace
