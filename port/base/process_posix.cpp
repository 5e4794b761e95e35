/*
 * Provides the port's process services on Linux through /proc and POSIX calls. The functions keep
 * no state of their own, but several change the whole process: execute replaces its program image,
 * and the stream functions rearrange descriptors 0 to 2. Failures come back as an empty value,
 * false or an error text and not as exceptions from the system calls. reserveStandardStreams has
 * to run before other files are opened, or one of them may already sit on a standard descriptor.
 */
#include "port/base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace port::process {

std::filesystem::path programFile() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

std::vector<std::string> arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    // Each argument ends with a NUL byte, so "game\0--setup\0" gives two entries and no empty
    // third one. Empty arguments in the middle are kept.
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::uint32_t currentId() { return static_cast<std::uint32_t>(getpid()); }

std::string execute(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    // execv discards the old program's memory, including text still in the stdio buffers, so both
    // streams are flushed first.
    std::fflush(stdout);
    std::fflush(stderr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed, because a successful call does not return.
    return std::strerror(errno);
}

bool waitForExit(std::uint32_t pid, int timeoutMs) {
    // Process id 0 would make kill address the caller's own process group, which always exists,
    // and the wait would run to its end.
    if (pid == 0) return true;
    // A restart replaces the program in the same process, so the writer of a
    // request may be this very process: it has ended in every sense that matters.
    if (static_cast<pid_t>(pid) == getpid()) return true;
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd >= 0) {
        // A process descriptor becomes readable when its process ends, so poll wakes at once. An
        // interrupting signal says nothing about that process, hence the retry.
        pollfd p{fd, POLLIN, 0};
        int r;
        do r = poll(&p, 1, timeoutMs);
        while (r < 0 && errno == EINTR);
        close(fd);
        return r > 0;
    }
    // ESRCH means the process is already gone. Other errors, such as a kernel without this call,
    // lead to the polling below.
    if (errno == ESRCH) return true;
#endif
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Signal 0 delivers nothing and only tests whether the process exists; EPERM means that it
    // exists but belongs to another user.
    while (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::filesystem::path userDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, and HOME decides instead: /home/user gives
    // /home/user/.local/share.
    if (xdg && *xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share";
    return {};
}

bool longPathsSupported() { return true; }

bool freeBytes(const std::filesystem::path& folder, std::uint64_t& bytes) {
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0) return false;
    // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize: 1000
    // blocks of 4096 bytes give 4096000. The cast comes first so that the product is computed in
    // 64 bits.
    bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

bool standardStreamValid(int stream) {
    struct stat st {};
    return fstat(stream == 2 ? STDERR_FILENO : STDOUT_FILENO, &st) == 0;
}

bool redirectOutputsTo(const std::filesystem::path& file) {
    if (!std::freopen(file.c_str(), "ab", stdout)) return false;
    // Reopening on the null device gives stderr a working descriptor even if it was closed. dup2
    // then makes it share stdout's open file, so both append to one log.
    if (std::freopen("/dev/null", "wb", stderr)) dup2(fileno(stdout), fileno(stderr));
    // Without buffering, lines from both streams reach the log in the order written, and a crash
    // loses none of them.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

void reserveStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0) continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // open returns the lowest free descriptor, which is normally fd itself and must then stay
        // open. Only a different number is copied into place and closed.
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

std::tm localTime(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return tm;
}

}  // namespace port::process
