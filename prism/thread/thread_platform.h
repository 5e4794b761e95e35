#pragma once
// The system services behind ThreadOptions: thread description, current
// processor, cache topology and thread affinity.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "prism/thread/thread_options.h"

namespace prism::platform {

// Sets the calling thread's description; false when the system refused it.
bool set_thread_description(const std::string& name);
std::optional<CpuEntry> current_processor();
// Every cache of the machine with the processors sharing it; empty when the
// query fails.
std::vector<CacheRecord> cache_records();
// The calling thread's affinity within a group.
std::optional<GroupAffinity> thread_affinity(uint16_t group);
bool set_thread_affinity(const GroupAffinity& affinity);

#ifndef _WIN32
// Cache records from a sysfs cpu folder ("/sys/devices/system/cpu").
std::vector<CacheRecord> cache_records_from(const std::filesystem::path& cpu_root);
#endif

}  // namespace prism::platform
