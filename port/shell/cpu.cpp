/*
 * Stores each thread's kind in a thread-local integer, -1 until set.
 */
#include "port/shell/cpu.h"

namespace port::cpu {
namespace {
thread_local int t_kind = -1;
}  // namespace

void applyThreadPolicy(ThreadKind kind) { t_kind = static_cast<int>(kind); }

void sampleCore() {}

}  // namespace port::cpu
