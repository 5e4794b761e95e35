// The file dialog through zenity, started without a shell: a path or title
// reaches it as one argument and can never become part of a command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "port/start/file_dialog_desktop.h"

extern char** environ;

namespace setup::desktop {

namespace {
constexpr char kSeparator = '\n';
}

std::vector<std::string> zenityArguments(const DialogRequest& request) {
    std::vector<std::string> args = {"--file-selection", "--title=" + request.title};
    if (!request.folder.empty()) {
        std::string folder = request.folder;
        if (folder.back() != '/') folder += '/';
        args.push_back("--filename=" + folder);
    }
    if (request.allowMany) {
        args.push_back("--multiple");
        args.push_back(std::string("--separator=") + kSeparator);
    }
    for (const auto& [name, globs] : request.filters) {
        std::string f = "--file-filter=" + name + " |";
        for (const std::string& g : globs) f += " " + g;
        args.push_back(f);
    }
    return args;
}

DialogAnswer zenityOpenFile(const DialogRequest& request) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {false, {}, std::string("no pipe: ") + std::strerror(errno)};
    std::vector<std::string> args = zenityArguments(request);
    std::vector<char*> argv;
    std::string program = "zenity";
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // GTK's warnings are not ours to show.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "zenity", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return {false, {}, std::string("zenity could not be started: ") + std::strerror(spawned)};
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n > 0) text.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status)) return {false, {}, "zenity ended by a signal"};
    const int code = WEXITSTATUS(status);
    if (code == 127) return {false, {}, "zenity is not installed"};
    // 1: cancelled or closed.
    if (code == 1) return {true, {}, {}};
    if (code != 0) return {false, {}, "zenity failed (exit code " + std::to_string(code) + ")"};
    DialogAnswer answer{true, {}, {}};
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find(kSeparator, from);
        if (end == std::string::npos) end = text.size();
        if (end > from) answer.paths.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return answer;
}

}  // namespace setup::desktop
