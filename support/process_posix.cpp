#include "support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "support/path_text.h"

extern char** environ;

namespace support {

namespace {

// Tools run below normal priority so the program stays responsive.
constexpr int kNiceIncrement = 10;

// The niceness is a per-thread attribute on Linux that a spawned child takes
// from the thread that spawns it, so the spawning thread lowers its own.
void setLowered() {
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    int lowered = errno == 0 ? nice + kNiceIncrement : kNiceIncrement;
    if (lowered > 19) lowered = 19;
    setpriority(PRIO_PROCESS, 0, lowered);
}

// Starts the program from the calling thread.
int spawn(const std::string& exe, char* const* argv, int logFd, bool lowered, pid_t& pid) {
    if (lowered) setLowered();

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    if (logFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, logFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
    }
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

}  // namespace

int runProcess(const std::string& program, const std::vector<std::string>& args, const std::string& logPath,
               ProcessPriority priority) {
    std::string exe = stripLongPathPrefix(std::filesystem::path(program)).string();
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    argv.push_back(exe.data());
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Close-on-exec, so children that other threads start meanwhile do not
    // keep this log open; the child's own copies on 1 and 2 stay open.
    const std::string logFile = longPath(logPath).string();
    int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    // A lowered start spawns from a short-lived thread so the caller keeps its
    // priority (a thread cannot raise its own back without privileges).
    pid_t pid = -1;
    int rc = 0;
    if (priority == ProcessPriority::Lowered) {
        try {
            std::thread spawner([&] { rc = spawn(exe, argv.data(), logFd, true, pid); });
            spawner.join();
        } catch (const std::system_error&) {
            rc = EAGAIN;  // no thread to spawn from: a start failure like any other
        }
    } else {
        rc = spawn(exe, argv.data(), logFd, false, pid);
    }
    if (logFd >= 0) ::close(logFd);
    if (rc != 0 || pid <= 0) return -1;

    int status = 0;
    pid_t w;
    do {
        w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w < 0) return 1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace support
