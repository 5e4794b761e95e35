#include "prism/gfx/thread_options.h"

#include <pthread.h>

#include <string>

namespace prism {

namespace {
ThreadNameHook g_name_hook = nullptr;
WorkItemHook g_work_hook = nullptr;
}  // namespace

void set_thread_hooks(ThreadNameHook name_hook, WorkItemHook work_item_hook) {
  g_name_hook = name_hook;
  g_work_hook = work_item_hook;
}

void run_work_item_hook() {
  if (g_work_hook) g_work_hook();
}

void ThreadOptions::apply() const {
  if (!name.empty()) {
    // The system keeps at most 15 bytes; hooks get the full name below.
    std::string shortName = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shortName.c_str());
  }
  if (g_name_hook) g_name_hook(name.c_str());
}

}  // namespace prism
