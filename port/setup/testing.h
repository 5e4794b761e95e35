#pragma once
// Test-only access to setup: disc images made from bytes, and replacement
// services. Linked only into tests (library port_setup_testing).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "port/setup/disc_image.h"
#include "port/setup/services.h"

namespace setup::testing {

struct DiscImageAccess {
    // An image holding only main.dol, posing as the given release.
    static void make(DiscImage& image, std::vector<std::uint8_t> dol, Release release);
    // Opens a real image, identifying it with the given check instead.
    static support::Result<> open(DiscImage& image, const std::string& path, int (*identify)(const void*, std::size_t));
};

// Replaces the services for the rest of the process (restore with
// setup::defaultServices()).
void setServices(const Services& s);

// Called at each point of the Umbravale overlay build where a stop must
// leave a usable state (after each file, once the tree is complete, after
// each rename); null removes it.
void setOverlayStepHook(std::function<void(const char* step)> hook);

}  // namespace setup::testing
