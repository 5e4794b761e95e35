/*
 * Remembers the current copy context and four saved ones, forwards context changes to the
 * installed callbacks, and counts each texture copy before handing it to the executor, if one is
 * installed.
 */
#include "prism/efb/efb_copy.h"

#include <atomic>

namespace prism::efb {
namespace {
uint8_t g_context = 0;
uint8_t g_saved[4] = {};
ContextCalls g_calls;
}  // namespace

void select_context(uint8_t slot, bool no_rehash, bool no_readback) {
    g_context = slot & 3;
    if (g_calls.select) g_calls.select(g_context, no_rehash, no_readback);
}
void save_context(uint8_t slot) {
    g_saved[slot & 3] = g_context;
    if (g_calls.save) g_calls.save(slot & 3);
}
void restore_context(uint8_t slot) {
    // Set before the callback runs, so a callback that asks for the current context already gets
    // the restored one.
    g_context = g_saved[slot & 3];
    if (g_calls.restore) g_calls.restore(slot & 3);
}
uint8_t current_context() { return g_context; }
void set_context_calls(const ContextCalls& calls) { g_calls = calls; }

namespace {
std::atomic<TexCopyExecutor> g_executor{nullptr};
uint64_t g_copies = 0;
}  // namespace

void execute_tex_copy(void* dest, bool clear) {
    ++g_copies;
    if (TexCopyExecutor fn = g_executor.load()) fn(dest, clear);
}

TexCopyExecutor set_tex_copy_executor(TexCopyExecutor executor) { return g_executor.exchange(executor); }
uint64_t tex_copy_count() { return g_copies; }

}  // namespace prism::efb
