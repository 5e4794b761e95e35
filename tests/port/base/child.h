/*
 * Runs programs as child processes for tests and gathers what they print. Child::start builds the
 * environment and argument list, redirects the three standard streams and spawns; the returned
 * object then carries the process id through wait and kill9. Output goes to a file instead of a
 * pipe, so a child can't block on an unread pipe and the text can still be read after a kill. The
 * helpers below write and read test files and poll for a condition with a deadline.
 */
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"

extern char** environ;

// A program run as a child process with its own environment; its standard
// output and error go to one file.
struct Child {
    // Stays above 0 while there is a child to collect; -1 means the spawn failed or the exit
    // status was already taken.
    pid_t pid = -1;
    std::filesystem::path outFile;

    // env: variables to set ("" value allowed); unsetVars: variables removed.
    static Child start(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::vector<std::string>& unsetVars,
                       const std::filesystem::path& outFile, const std::filesystem::path& cwd = {},
                       bool closeOutput = false) {
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            std::string key = kv.substr(0, kv.find('='));
            // An inherited variable that env also sets is left out, so its name appears once: with
            // HOME=/root inherited and HOME=/tmp/x in env, the child gets just the second.
            bool drop = env.count(key) > 0;
            for (const auto& u : unsetVars) drop = drop || u == key;
            if (!drop) envText.push_back(kv);
        }
        for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
        // These arrays point into envText, prog and argsCopy, so those strings must stay unchanged
        // and alive until posix_spawn returns. Both lists end with a null pointer.
        std::vector<char*> envp, argv;
        for (auto& s : envText) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string prog = program.string();
        argv.push_back(prog.data());
        std::vector<std::string> argsCopy = args;
        for (auto& a : argsCopy) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        // The child starts with descriptors 1 and 2 closed, and outFile is not created.
        if (closeOutput) {
            posix_spawn_file_actions_addclose(&fa, 1);
            posix_spawn_file_actions_addclose(&fa, 2);
        } else {
            // Appending keeps earlier text when two children use the same file.
            posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            posix_spawn_file_actions_adddup2(&fa, 1, 2);
        }
        // File actions run in the order added, so a relative outFile is opened before the
        // directory changes.
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        Child c;
        c.outFile = outFile;
        if (posix_spawn(&c.pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        return c;
    }

    // Exit status, or 128 + signal number.
    static int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
    // Blocks until the child ends. A second call returns -1, because the first one cleared pid.
    int wait() {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return exitCode(status);
    }
    // Waits at most `ms`; a child still running then is killed and -1
    // returned, so a test that lost its answer fails instead of hanging.
    int wait(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (pid > 0) {
            // With WNOHANG the result is 0 while the child still runs, which falls through to the
            // deadline check.
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                return exitCode(status);
            }
            if (r < 0) break;
            if (std::chrono::steady_clock::now() >= end) {
                kill9();
                // Collects the killed child so that it does not remain as a zombie.
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid = -1;
        return -1;
    }
    // Leaves pid set, so a following wait() can still collect the status, 128 + 9 = 137 for this
    // signal.
    void kill9() {
        if (pid > 0) ::kill(pid, SIGKILL);
    }
    std::string output() const {
        std::ifstream in(outFile, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

inline std::string readFile(const std::filesystem::path& p) { return test_support::readText(p); }

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Waits until the condition holds or the time is up.
template <class F>
bool waitFor(F condition, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last check after the deadline, so the condition is tested at least once even with ms =
    // 0.
    return condition();
}
