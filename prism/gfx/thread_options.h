#pragma once
// Options every thread started by prism applies to itself first.
#include <cstdint>
#include <string>

namespace prism {

struct ThreadOptions {
  std::string name;
  int32_t priority = 1;  // 0 low, 1 normal, 2 high
  bool pin_to_cache_cluster = false;

  void apply() const;
};

using ThreadNameHook = void (*)(const char* name);
using WorkItemHook = void (*)();

// Installed by the application before prism starts its threads.
void set_thread_hooks(ThreadNameHook name_hook, WorkItemHook work_item_hook);
void run_work_item_hook();

}  // namespace prism
