#pragma once
// The program on its own road for the viewer's tests: a PowerPC title built
// into a game module and a disc image of the fixture tree with the title's
// DOL, then the real program main with its default host (the menu's window
// probe) run in a child with the switches and arguments a user would set.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/port/menu/probe_run.h"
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
        tmp_ = std::make_unique<test_support::TempDir>(tempName);
        return probetest::buildTitleWithDisc(
            titleDir, tmp_->path(), why, [&extra](const std::filesystem::path& image, const std::string& dol) {
                writeDisc(image, disctest::Bytes(dol.begin(), dol.end()), std::move(extra));
            });
    }
    const std::filesystem::path& folder() const { return tmp_->path(); }

    // Runs the program with these switches and arguments until the log holds
    // `until` (or the time is up), waits `after` seconds more, then asks it
    // to quit; the log.
    std::string run(const std::map<std::string, std::string>& env, const std::vector<std::string>& args,
                    const std::string& until, double after = 0, int seconds = 60) {
        std::vector<std::string> argv = {"--window", "640x480"};
        argv.insert(argv.end(), args.begin(), args.end());
        probetest::ProbeRun run(WINDOW_PROBE, tmp_->path(), tmp_->path() / "data", tmp_->path() / "out.log",
                                std::move(argv));
        run.env = {{"QV_ALLOW_CPU_GPU", "1"}};
        run.env.insert(run.env.end(), env.begin(), env.end());
        std::filesystem::remove(run.log);
        const pid_t pid = probetest::startProbe(run);
        probetest::pollLog(
            run.log, [&until](const std::string& log) { return log.find(until) != std::string::npos; }, seconds,
            std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::duration<double>(after));
        exitCode = probetest::stopProbe(pid);
        return test_support::readText(run.log);
    }

    static int count(const std::string& text, const std::string& part) { return int(probetest::count(text, part)); }

    int exitCode = -1;

private:
    std::unique_ptr<test_support::TempDir> tmp_;
};

}  // namespace viewertest
