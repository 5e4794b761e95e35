#pragma once
// Helpers for the runtime tests: child processes with captured output, temp
// folders, running tools.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/test_files.h"

namespace rtest {

inline std::string readFile(const std::filesystem::path& p) { return test_support::readText(p); }

inline void writeFile(const std::filesystem::path& p, const std::string& text) { test_support::writeText(p, text); }

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "rtest-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        path_ = made ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!std::getenv("RTEST_KEEP")) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct ChildResult {
    bool exited = false;
    int code = -1;    // exit code when exited
    int signal = 0;   // terminating signal otherwise
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs body in a forked child with its standard output and error captured.
inline ChildResult runChild(const std::function<void()>& body) {
    TempDir dir;
    const auto outPath = dir / "out", errPath = dir / "err";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr)) _exit(99);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    ChildResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

// Runs a shell command; returns its exit code and fills output (stdout + stderr).
inline int runCommand(const std::string& command, std::string* output = nullptr) {
    test_support::CommandResult r = test_support::runCommand(command + " 2>&1");
    if (output) *output = std::move(r.out);
    return r.code;
}

// A literal text as a gtest death-test regular expression.
inline std::string literal(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) out += '\\';
        out += ch;
    }
    return out;
}

}  // namespace rtest
