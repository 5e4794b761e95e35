#pragma once
// Runs this test program again as a child, with some variables set and a
// filter naming the child's cases: what is decided once per process (the
// allocation tracker's mode, the profiler's spec) gets a process of its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace test_support {

struct ChildRun {
    int status = -1;     // as waitpid gives it
    std::string output;  // standard output and error
    bool passed() const {
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("[  PASSED  ]") != std::string::npos &&
               output.find("[  SKIPPED ]") == std::string::npos;
    }
};

// A program with arguments and variables; its two outputs go to one file.
inline ChildRun runProgram(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
    TempDir dir("tandry-child");
    const std::filesystem::path out = dir / "output.txt";
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (!env.count(kv.substr(0, kv.find('=')))) envText.push_back(kv);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = program;
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    ChildRun r;
    if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, &r.status, 0);
    posix_spawn_file_actions_destroy(&fa);
    r.output = readText(out);
    return r;
}

// This test program, running only the cases `filter` names (child cases are
// DISABLED_ ones, which a plain run of the program leaves out).
inline ChildRun runSelf(const std::string& filter, const std::map<std::string, std::string>& env) {
    return runProgram("/proc/self/exe", {"--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"}, env);
}

}  // namespace test_support
