#pragma once
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

// A fresh folder under the system's temporary folder, removed afterwards.
using TempDir = test_support::TempDir;

// Puts a folder in the way of every temporary name the atomic writer could
// choose for `target` in this process, so its write fails.
inline void blockTemporaries(const std::filesystem::path& target) {
    for (int i = 0; i < 64; ++i) {
        std::filesystem::path p = target;
        p += i < 32 ? ".tmp-" + std::to_string(i) : ".tmp-p" + std::to_string(getpid()) + "-" + std::to_string(i);
        std::filesystem::create_directories(p / "in the way");
    }
}
