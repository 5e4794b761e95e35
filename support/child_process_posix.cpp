#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

struct SpawnRequest {
    const std::string* exe;
    char* const* argv;
    int outFd;
    bool errorsToOutput;
    const std::string* workingFolder;
    bool ownGroup;  // a group of its own, so a time-out kills what it started too
};

// Starts the program from the calling thread.
int spawn(const SpawnRequest& r, bool lowered, pid_t& pid) {
    if (lowered) setLowered();

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    if (r.outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, r.outFd, STDOUT_FILENO);
        if (r.errorsToOutput) posix_spawn_file_actions_adddup2(&actions, r.outFd, STDERR_FILENO);
    }
    if (!r.workingFolder->empty()) posix_spawn_file_actions_addchdir_np(&actions, r.workingFolder->c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (r.ownGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    }
    int rc = posix_spawn(&pid, r.exe->c_str(), &actions, &attr, r.argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

int statusCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// Waits for the child; with a limit, a child still running then is killed
// with its whole group.
int waitFor(pid_t pid, std::uint32_t timeoutMs) {
    int status = 0;
    if (timeoutMs == 0) {
        pid_t w;
        do w = waitpid(pid, &status, 0);
        while (w < 0 && errno == EINTR);
        return w < 0 ? 1 : statusCode(status);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int fd = -1;
#ifdef SYS_pidfd_open
    fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
    int pauseMs = 1;
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) {
            if (fd >= 0) close(fd);
            return 1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            do w = waitpid(pid, &status, 0);
            while (w < 0 && errno == EINTR);
            if (fd >= 0) close(fd);
            return kProcessTimedOut;
        }
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(pauseMs, left)));
            pauseMs = std::min(pauseMs * 2, 20);
        }
    }
    if (fd >= 0) close(fd);
    return statusCode(status);
}

}  // namespace

int runProcess(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options) {
    std::string exe = stripLongPathPrefix(std::filesystem::path(program)).string();
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    argv.push_back(exe.data());
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Close-on-exec, so children that other threads start meanwhile do not
    // keep this file open; the child's own copies on 1 and 2 stay open.
    int outFd = -1;
    if (!options.outputPath.empty()) {
        const std::string outFile = longPath(options.outputPath).string();
        outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (outFd < 0 && options.outputRequired) return -1;
    }
    const std::string folder =
        options.workingFolder.empty() ? std::string() : stripLongPathPrefix(options.workingFolder).string();
    const SpawnRequest request{&exe, argv.data(), outFd, options.errorsToOutput, &folder, options.timeoutMs != 0};

    // A lowered start spawns from a short-lived thread so the caller keeps its
    // priority (a thread cannot raise its own back without privileges).
    pid_t pid = -1;
    int rc = 0;
    if (options.priority == ProcessPriority::Lowered) {
        try {
            std::thread spawner([&] { rc = spawn(request, true, pid); });
            spawner.join();
        } catch (const std::system_error&) {
            rc = EAGAIN;  // no thread to spawn from: a start failure like any other
        }
    } else {
        rc = spawn(request, false, pid);
    }
    if (outFd >= 0) ::close(outFd);
    if (rc != 0 || pid <= 0) return -1;
    return waitFor(pid, options.timeoutMs);
}

}  // namespace support
