// The file dialog through zenity: a path or title reaches it as one argument
// and can never become part of a command.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "port/start/file_dialog_desktop.h"
#include "support/child_process.h"

namespace setup::desktop {

namespace {
constexpr char kSeparator = '\n';

// zenity writes its answer into a file that has no name while it runs: made
// and unlinked at once, reached again through this process's descriptor. A
// program that ends with the dialog still open leaves nothing behind in the
// temporary folder. Without /proc the file keeps its name until the answer
// is read.
class AnswerFile {
public:
    AnswerFile() {
        std::error_code ec;
        std::string name = (std::filesystem::temp_directory_path(ec) / "tandry-zenity-XXXXXX").string();
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) return;
        const std::string alias = "/proc/self/fd/" + std::to_string(fd_);
        if (access(alias.c_str(), W_OK) == 0 && unlink(name.c_str()) == 0) path_ = alias;
        else path_ = name, named_ = true;
    }
    ~AnswerFile() {
        if (fd_ >= 0) close(fd_);
        if (named_) unlink(path_.c_str());
    }
    AnswerFile(const AnswerFile&) = delete;
    AnswerFile& operator=(const AnswerFile&) = delete;
    bool made() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    std::string text() const {
        std::string out;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.append(buffer, size_t(n));
            at += n;
        }
        return out;
    }

private:
    int fd_ = -1;
    std::string path_;
    bool named_ = false;
};
}  // namespace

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
    const AnswerFile answerFile;
    if (!answerFile.made()) return {false, {}, std::string("no answer file: ") + std::strerror(errno)};
    std::vector<std::string> args = {"-c", "exec zenity \"$@\" </dev/null 2>/dev/null", "zenity"};
    for (std::string& a : zenityArguments(request)) args.push_back(std::move(a));
    const int code = support::runProcess("/bin/sh", args, answerFile.path(), support::ProcessPriority::Normal);
    const std::string text = answerFile.text();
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
