// The file-substitution providers of the shell register with the runtime's
// DVD layer, which asks them in slot order (src/recomp/console/dvd/providers/virtual_file.h).
#pragma once

#include "src/recomp/console/dvd/providers/virtual_file.h"

namespace port {

using recomp::kProviderSlots;
using recomp::ProviderSlot;
using recomp::setVirtualFileProvider;
using recomp::VirtualFileId;
using recomp::VirtualFileProvider;
using recomp::virtualFileProvider;

}  // namespace port
