/*
 * Finds the running program's file through Linux's /proc/self/exe link.
 */
#include "port/setup/program_path.h"

#include <unistd.h>

#include <climits>

namespace setup {

std::string programFilePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink writes no terminator, so n gives the length.
    return std::string(buf, size_t(n));
}

}  // namespace setup
