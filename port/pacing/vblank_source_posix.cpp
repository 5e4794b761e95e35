// No vertical-blank source on this system: the pacing's thread never starts.
#include "port/pacing/vblank_source.h"

namespace port::pacing {

std::unique_ptr<VblankSource> systemVblankSource() { return nullptr; }

std::string monitorDeviceName(::SDL_Window*) { return {}; }

}  // namespace port::pacing
