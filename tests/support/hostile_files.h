#pragma once
// What someone may put where the program reads a file: a named pipe (an
// open for reading waits for a writer), a link to /dev/zero (a read never
// ends), a link to a file elsewhere. `boundedRun` runs a step in a child
// process with a time limit and an address-space limit, so that a hang or a
// read that grows memory fails the test instead of stopping it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/sanitized.h"

namespace test_support {

inline bool makeFifo(const std::filesystem::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }

inline bool linkTo(const std::filesystem::path& p, const std::filesystem::path& target) {
    std::error_code ec;
    std::filesystem::create_symlink(target, p, ec);
    return !ec;
}

// How a bounded step ended.
enum class Bounded { kReturned, kHung, kDied };

// Runs `step` in a forked child for at most `seconds`, with at most
// `memoryMiB` of address space beyond what the child starts with (no cap
// under a sanitizer, whose shadow memory needs the space).
inline Bounded boundedRun(const std::function<void()>& step, int seconds = 10, long memoryMiB = 2048) {
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit now{};
        ::getrlimit(RLIMIT_AS, &now);
        // The child's own mappings so far plus the allowance.
        long mapped = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &mapped) != 1) mapped = 0;
            std::fclose(f);
        }
        const rlim_t limit = static_cast<rlim_t>(mapped) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                             static_cast<rlim_t>(memoryMiB) * 1024 * 1024;
        if (!kSanitized && (now.rlim_cur == RLIM_INFINITY || now.rlim_cur > limit)) {
            rlimit set{limit, now.rlim_max};
            ::setrlimit(RLIMIT_AS, &set);
        }
        ::alarm(static_cast<unsigned>(seconds));
        step();
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Bounded::kReturned;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return Bounded::kHung;
    return Bounded::kDied;
}

inline const char* boundedText(Bounded b) {
    return b == Bounded::kReturned ? "returned" : b == Bounded::kHung ? "hung" : "died";
}

}  // namespace test_support
