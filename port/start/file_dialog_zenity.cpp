// The file dialog through zenity: a path or title reaches it as one argument
// and can never become part of a command.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "port/start/file_dialog_desktop.h"
#include "support/child_process.h"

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
    // The answer arrives in the runner's log file. zenity's own warnings
    // are not ours to show: the shell sends them, and its input, to the null
    // device, and hands every argument on as "$@", never as command text.
    std::error_code ec;
    std::string answerFile = (std::filesystem::temp_directory_path(ec) / "tandry-zenity-XXXXXX").string();
    const int fd = mkstemp(answerFile.data());
    if (fd < 0) return {false, {}, std::string("no answer file: ") + std::strerror(errno)};
    close(fd);
    std::vector<std::string> args = {"-c", "exec zenity \"$@\" </dev/null 2>/dev/null", "zenity"};
    for (std::string& a : zenityArguments(request)) args.push_back(std::move(a));
    const int code = support::runProcess("/bin/sh", args, answerFile, support::ProcessPriority::Normal);
    std::string text;
    {
        std::ifstream in(answerFile, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(answerFile, ec);
    if (code < 0) return {false, {}, "zenity could not be started"};
    if (code == 127) return {false, {}, "zenity is not installed"};
    if (code > 128 && code <= 128 + 64) return {false, {}, "zenity ended by a signal"};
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
