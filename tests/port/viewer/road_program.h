#pragma once
// The program on its own road for the viewer's tests: a PowerPC title built
// into a game module and a disc image of the fixture tree with the title's
// DOL, then the real program main with its default host (the menu's window
// probe) run in a child with the switches and arguments a user would set.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/port/menu/title_module.h"
#include "tests/port/viewer/fixture_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace viewertest {

class RoadProgram {
public:
    // Builds the title of this folder (its main.dol) and the disc (the tree
    // and `extra` files); false with why.
    bool build(const std::string& titleDir, const char* tempName, std::string& why,
               std::vector<disctest::TestFile> extra = {}) {
        namespace fs = std::filesystem;
        tmp_ = std::make_unique<test_support::TempDir>(tempName);
        if (!titletest::buildModule(titleDir, tmp_->path() / "module.so", why)) return false;
        const std::string dol = test_support::readText(fs::path(titleDir) / "main.dol");
        writeDisc(tmp_->path() / "disc.iso", disctest::Bytes(dol.begin(), dol.end()), std::move(extra));
        return true;
    }
    const std::filesystem::path& folder() const { return tmp_->path(); }

    // Runs the program with these switches and arguments until the log holds
    // `until` (or the time is up), waits `after` seconds more, then asks it
    // to quit; the log.
    std::string run(const std::map<std::string, std::string>& env, const std::vector<std::string>& args,
                    const std::string& until, double after = 0, int seconds = 60) {
        namespace fs = std::filesystem;
        const fs::path log = tmp_->path() / "out.log";
        fs::remove(log);
        fs::create_directories(tmp_->path() / "data");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_DATA_HOME", (tmp_->path() / "data").c_str(), 1);
            setenv("PROBE_DISC", (tmp_->path() / "disc.iso").c_str(), 1);
            setenv("PROBE_MODULE", (tmp_->path() / "module.so").c_str(), 1);
            setenv("QV_BACKGROUND", "1", 1);
            setenv("QV_AUDIO", "0", 1);
            setenv("QV_ALLOW_CPU_GPU", "1", 1);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(98);
            std::vector<const char*> argv = {WINDOW_PROBE, "--window", "640x480"};
            for (const std::string& a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(WINDOW_PROBE, const_cast<char* const*>(argv.data()));
            _exit(99);
        }
        for (int i = 0; i < seconds * 10; ++i) {
            if (test_support::readText(log).find(until) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(after));
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return test_support::readText(log);
    }

    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    int exitCode = -1;

private:
    std::unique_ptr<test_support::TempDir> tmp_;
};

}  // namespace viewertest
