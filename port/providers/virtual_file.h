// The file-substitution providers of the shell register with the runtime's
// DVD layer, which asks them in slot order (src/recomp/console/dvd/providers/virtual_file.h).
#pragma once

#include "src/recomp/console/dvd/providers/virtual_file.h"

namespace port::providers {

using recomp::dvd::kProviderSlots;
using recomp::dvd::ProviderSlot;
using recomp::dvd::setVirtualFileProvider;
using recomp::dvd::VirtualFileId;
using recomp::dvd::VirtualFileProvider;
using recomp::dvd::virtualFileProvider;

}  // namespace port::providers
