#pragma once
// Stack captures and code addresses for the crash road, the hang dumps and
// the profiler: no heap, no locks, safe in a signal handler (the unwinder is
// warmed up once beforehand, by warmUp).
#include <cstddef>
#include <cstdint>

namespace port::crash {

// Loads and binds what the captures use, outside any handler.
void warmUp();

// The calling thread's return addresses, innermost first, leaving out its
// own `skip` innermost frames (the capture itself always); the count.
int captureHere(std::uint64_t* frames, int max, int skip);
// The stack of the thread a signal interrupted, from the context the signal
// handler got: the interrupted instruction first, then its callers.
int captureFromContext(const void* signalContext, std::uint64_t* frames, int max);
std::uint64_t contextInstruction(const void* signalContext);
std::uint64_t contextStack(const void* signalContext);

// The file name (after the last slash) of the module holding a code address
// and the offset from its start; "?" and the address itself when none does.
void moduleOffset(std::uint64_t address, char* name, std::size_t size, std::uint64_t& offset);

// The system's id of the calling thread.
unsigned long threadId();

// Writes all of it (a write cut short by a signal goes on); false on an error.
bool writeAll(int fd, const char* bytes, std::size_t count);

}  // namespace port::crash
