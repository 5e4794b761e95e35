#pragma once
// Shell commands of the tests (system tools, checkers, the programs under
// test): what they print on standard output and how they end.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test_support {

struct CommandResult {
    int code = -1;  // the exit code; -1 when it could not start or a signal ended it
    std::string out;
};

inline CommandResult runCommand(const std::string& command) {
    CommandResult r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace test_support
