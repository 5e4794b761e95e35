#pragma once
// A private X server whose display has a refresh rate: Xorg with the dummy
// video driver and one mode at the rate the test asks for (Xvfb's modes
// carry none). Started on a free display number (written to a pipe) with a
// configuration and log of its own in `folder`; DISPLAY points at it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace prism_test {

class XorgDisplay {
public:
    // A width x height display refreshing `hz` times a second (a mode whose
    // pixel clock gives that rate exactly). False when Xorg or its dummy
    // driver is missing or the server does not come up.
    bool start(const std::filesystem::path& folder, int width, int height, double hz) {
        namespace fs = std::filesystem;
        if (!fs::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so")) return false;
        fs::create_directories(folder / "conf.d");
        const int htotal = width + 256, vtotal = height + 28;
        const double clock = htotal * double(vtotal) * hz / 1e6;
        char mode[256];
        std::snprintf(mode, sizeof mode, "\"test\" %.6f %d %d %d %d %d %d %d %d +hsync +vsync", clock, width,
                      width + 40, width + 168, htotal, height, height + 1, height + 5, vtotal);
        std::ofstream conf(folder / "xorg.conf");
        conf << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 65536\nEndSection\n"
             << "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 1.0-2000.0\n  VertRefresh 1.0-2000.0\n"
             << "  Modeline " << mode << "\nEndSection\n"
             << "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n"
             << "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Modes \"test\"\n"
             << "    Virtual " << width << " " << height << "\n  EndSubSection\nEndSection\n";
        conf.close();
        int fds[2];
        if (pipe(fds) != 0) return false;
        const std::string fd = std::to_string(fds[1]), config = (folder / "xorg.conf").string(),
                          confd = (folder / "conf.d").string(), log = (folder / "xorg.log").string();
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            close(fds[0]);
            if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
            execlp("Xorg", "Xorg", "-displayfd", fd.c_str(), "-config", config.c_str(), "-configdir", confd.c_str(),
                   "-logfile", log.c_str(), "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 15000) > 0) {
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
    ~XorgDisplay() { stop(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace prism_test
