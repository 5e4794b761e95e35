/*
 * Keeps one atomically replaced provider pointer per slot; a slot value out of range, such as
 * Count, is ignored when installing and gives null when asked for.
 */
#include "src/recomp/console/dvd/providers/virtual_file.h"

#include <atomic>

namespace recomp::dvd {
namespace {
std::atomic<const VirtualFileProvider*> g_providers[kProviderSlots];
}

void setVirtualFileProvider(ProviderSlot slot, const VirtualFileProvider* provider) {
    const int i = static_cast<int>(slot);
    if (i >= 0 && i < kProviderSlots) g_providers[i].store(provider);
}

const VirtualFileProvider* virtualFileProvider(ProviderSlot slot) {
    const int i = static_cast<int>(slot);
    return i >= 0 && i < kProviderSlots ? g_providers[i].load() : nullptr;
}

}  // namespace recomp::dvd
