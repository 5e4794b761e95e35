// Internal: the disc state shared by the command layer and the table rebuild.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "prism/base/log.h"
#include "prism/disc/disc.h"
#include "prism/dvd/dvd.h"

namespace prism::dvd::impl {

// One node of the flat table, in sorted pre-order (root at 0).
struct FstEntry {
    std::string name;
    bool is_dir = false;
    uint32_t parent = 0;
    uint32_t size_or_end = 0;  // file: bytes; directory: index past its last descendant
    void* user = nullptr;      // overlay file's user data
    bool is_overlay = false;
    int32_t entry_num = -1;
};

struct DiscState {
    std::unique_ptr<prism::disc::Disc> disc;
    std::unique_ptr<prism::disc::Partition> partition;
    std::unique_ptr<CommandDataBase> disc_source;  // commands without a file
    DVDDiskID id{};
    // Guarded by fst_mutex:
    std::vector<FstEntry> fst;
    std::vector<int32_t> entry_map;  // entry number -> flat index, -1 when none
    uint32_t disc_entries = 0;
    uint32_t current_dir = 0;
    std::string current_path = "/";
    bool initialized = false;
};

DiscState& state();
// Guards the table, the entry map and the current directory; never held
// together with the queue mutex.
std::mutex& fst_mutex();

// Flat index of an entry number, -1 when unmapped (call with fst_mutex held).
int32_t index_of(int32_t entry_num);
// "/a/b" or "/a/dir/" of a flat index (call with fst_mutex held).
std::string path_of_index(uint32_t index);

// The overlay callbacks, for CommandDataOverlay.
const PrismDvdOverlayCallbacks* overlay_callbacks();

// The DVD layer's log module; its lines quote paths from discs and overlay
// folders.
inline constexpr LogModule kLog{"prism::dvd", true};

}  // namespace prism::dvd::impl
