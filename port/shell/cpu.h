#pragma once
#include <cstdint>

namespace port::cpu {

// Kinds of threads, each with its own priority and core policy.
enum class ThreadKind : std::uint8_t { Host = 0, RenderWorker = 1, Fifo = 2, Guest = 3, Timer = 4, Audio = 5 };

// Applies the policy of a kind to the calling thread.
void applyThreadPolicy(ThreadKind kind);
// Counts which core type the calling thread runs on.
void sampleCore();

}  // namespace port::cpu
