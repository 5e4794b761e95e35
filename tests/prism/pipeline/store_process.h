#pragma once
// The store tests' child processes (store_child) and outside checkers
// (python3 scripts, the sqlite3 program): a child with a pipe to its
// standard input and one from its standard output, its standard error in a
// file, and how it ended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/shell_command.h"

extern char** environ;

namespace store_test {

class Process {
public:
    // Starts `program` with `args`; standard error goes to `err_file`.
    bool start(const std::string& program, const std::vector<std::string>& args, const std::string& err_file) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        std::string prog = program;
        argv.push_back(prog.data());
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        err_ = err_file;
        return rc == 0;
    }
    ~Process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
    }

    // The next line of standard output (without its newline); false at the
    // end of the output or after `ms` without one.
    bool read_line(std::string& line, int ms = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[4096];
            const ssize_t n = ::read(from_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    // Everything it prints until it ends.
    std::string read_all() {
        std::string out = buffer_, line;
        buffer_.clear();
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(from_, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
        return out;
    }
    void send_line(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(to_, text.data(), text.size()) < 0) return;
    }
    void kill_now() {
        if (pid_ > 0) kill(pid_, SIGKILL);
    }
    // The exit code, or 128 + the signal that ended it.
    int wait() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string errors() const {
        std::ifstream f(err_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string err_, buffer_;
};

// What a command prints, with its exit code.
inline test_support::CommandResult run(const std::string& command) { return test_support::runCommand(command); }

// The rows a query gives in the sqlite3 program (-batch -noheader, "|"
// between columns), without the trailing newline.
inline std::string sqlite(const std::filesystem::path& db, const std::string& sql) {
    test_support::CommandResult r = run("sqlite3 -batch -noheader '" + db.string() + "' \"" + sql + "\" 2>&1");
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// Another process (Python's sqlite3 module) holding an exclusive lock on a
// database until it reads a line; `rollback_journal` first puts the file in
// rollback-journal mode (a WAL file would let readers through).
inline bool hold_lock(Process& holder, const std::filesystem::path& db, const std::filesystem::path& folder,
                      bool rollback_journal) {
    const std::filesystem::path script = folder / "hold_lock.py";
    std::ofstream(script) << "import sqlite3, sys\n"
                             "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                          << (rollback_journal ? "c.execute('PRAGMA journal_mode=DELETE')\n" : "")
                          << "c.execute('BEGIN EXCLUSIVE')\n"
                             "print('locked', flush=True)\n"
                             "sys.stdin.readline()\n";
    if (!holder.start("/usr/bin/env", {"python3", script.string(), db.string()}, (folder / "hold_lock.txt").string()))
        return false;
    std::string line;
    return holder.read_line(line) && line == "locked";
}

inline size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace store_test
