// Windows side of the thread services. Not built here yet: every step
// reports failure, so threads keep their name, affinity and caches unread.
#include "prism/thread/thread_platform.h"

namespace prism::platform {

bool set_thread_description(const std::string&) { return false; }
std::optional<CpuEntry> current_processor() { return std::nullopt; }
std::vector<CacheRecord> cache_records() { return {}; }
std::optional<GroupAffinity> thread_affinity(uint16_t) { return std::nullopt; }
bool set_thread_affinity(const GroupAffinity&) { return false; }

}  // namespace prism::platform
