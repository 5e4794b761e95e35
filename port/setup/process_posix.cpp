#include "port/setup/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "port/shell/long_path.h"

extern char** environ;

namespace setup {

namespace {

// Tools run below normal priority so the program stays responsive.
constexpr int kNiceIncrement = 10;

}  // namespace

int runProcess(const std::string& program, const std::vector<std::string>& args, const std::string& logPath) {
    // Everything the child needs is made before fork: after it, the child
    // only makes system calls.
    std::string exe = port::stripLongPathPrefix(std::filesystem::path(program)).string();
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    argv.push_back(exe.data());
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    int lowered = errno == 0 ? nice + kNiceIncrement : kNiceIncrement;
    if (lowered > 19) lowered = 19;

    const std::string logFile = port::longPath(logPath).string();
    int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        if (logFd >= 0) ::close(logFd);
        return -1;
    }

    pid_t pid = fork();
    if (pid == 0) {
        if (logFd >= 0) {
            dup2(logFd, STDOUT_FILENO);
            dup2(logFd, STDERR_FILENO);
        }
        setpriority(PRIO_PROCESS, 0, lowered);
        execve(exe.c_str(), argv.data(), environ);
        int e = errno;
        ssize_t ignored = write(report[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    ::close(report[1]);
    if (logFd >= 0) ::close(logFd);
    if (pid < 0) {
        ::close(report[0]);
        return -1;
    }
    // The pipe closes on a successful exec; a number in it means exec failed.
    int execError = 0;
    ssize_t got;
    do {
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);

    int status = 0;
    pid_t w;
    do {
        w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (got > 0) return -1;
    if (w < 0) return 1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace setup
