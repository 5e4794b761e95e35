#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// Caller's side of a build: stage reports (text, fraction 0..1) and a cancel
// flag, either may be absent.
struct BuildContext {
    std::function<void(const std::string& stage, float fraction)> progress;
    const std::atomic<bool>* cancel = nullptr;

    bool cancelled() const { return cancel && cancel->load(); }
};

// Compiler arguments for one generated source (its text decides the
// optimisation level), before the include folder and the file names.
std::vector<std::string> compilerArgs(std::string_view source);

// File name of the built module on this system.
#ifdef _WIN32
inline constexpr const char* kModuleFileName = "module.dll";
#else
inline constexpr const char* kModuleFileName = "module.so";
#endif

// Longest log excerpt quoted in a failure text.
inline constexpr std::size_t kLogExcerpt = 2000;

// State the compile workers share for one compile stage.
struct CompileState {
    std::mutex mutex;
    std::vector<std::string> sources;  // sorted, read only
    std::size_t next = 0;
    std::size_t done = 0;
    std::string failure;  // first failure, empty while none
    std::string buildFolder;
    std::string clangPath;
    const BuildContext* context = nullptr;
};

// Body of one worker thread: compiles sources until none are left, a failure
// is recorded or the build is cancelled.
void compileWorker(CompileState& state);

// "<what> failed (exit <code>):\n" + at most kLogExcerpt bytes of the log.
std::string toolFailureText(const std::string& what, int code, const std::string& logPath);

}  // namespace setup
