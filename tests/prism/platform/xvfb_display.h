#pragma once
// A private X server for window tests: starts Xvfb on a free display (it
// picks the number and writes it to a pipe), points DISPLAY at it and stops
// it again. CI has no display of its own.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace prism_test {

class XvfbDisplay {
public:
    // `extra` goes to Xvfb after the screen (such as -fbdir and its folder).
    bool start(const char* screen = "2560x1600x24", const std::vector<std::string>& extra = {}) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        const std::string fd = std::to_string(fds[1]);
        std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen};
        for (const std::string& a : extra) argv.push_back(a.c_str());
        for (const char* a : {"-nolisten", "tcp", "-noreset"}) argv.push_back(a);
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            close(fds[0]);
            execvp("Xvfb", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            stop();
            return false;
        }
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        return true;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    ~XvfbDisplay() { stop(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace prism_test
