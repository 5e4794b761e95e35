#pragma once
// The program on its own road for the window and road tests: a PowerPC
// title built into a game module with a disc image of its DOL, then one of
// the probes (the program's own main with its default host on a test title)
// run in a child with the switches and arguments a user would set, its
// stdout and stderr in one log.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/port/menu/title_module.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/support/child_exit.h"
#include "tests/support/test_files.h"

namespace probetest {

using Env = std::vector<std::pair<std::string, std::string>>;

// module.so and disc.iso (the title's main.dol and `files`) in `folder` for
// the title in `titleDir`; false with why. `hooks` stands for its hooks.txt.
inline bool buildTitle(const std::filesystem::path& titleDir, const std::filesystem::path& folder, std::string& why,
                       const std::map<std::string, std::string>& files = {}, const char* hooks = nullptr) {
    const bool built = titletest::buildModule(titleDir, folder / "module.so", why, hooks);
    setuptest::writeBytes(folder / "disc.iso",
                          setuptest::makeGcm(test_support::readText(titleDir / "main.dol"), files));
    return built;
}

// One run of a probe. Every run has the data folder, the title's module
// (and disc), QV_BACKGROUND=1 and QV_AUDIO=0; `env` comes after them.
struct ProbeRun {
    ProbeRun(std::string probe, std::filesystem::path title, std::filesystem::path data, std::filesystem::path log,
             std::vector<std::string> args = {})
        : probe(std::move(probe)),
          title(std::move(title)),
          data(std::move(data)),
          log(std::move(log)),
          args(std::move(args)) {}

    std::string probe;            // the probe's executable
    std::filesystem::path title;  // where buildTitle put module.so and disc.iso
    std::filesystem::path data;   // XDG_DATA_HOME (made when missing)
    std::filesystem::path log;
    std::vector<std::string> args;  // after the probe's name
    Env env;
    std::vector<std::string> unset;  // taken from the test's own environment
    bool probeDisc = true;           // PROBE_DISC names the disc (the start screen probe takes --disc)
};

// Starts the run; the child's pid. The child exits 98 when the log cannot
// be opened, 99 when the probe cannot be started.
inline pid_t startProbe(const ProbeRun& run) {
    std::filesystem::create_directories(run.data);
    Env env = {{"XDG_DATA_HOME", run.data.string()}};
    if (run.probeDisc) env.emplace_back("PROBE_DISC", (run.title / "disc.iso").string());
    env.emplace_back("PROBE_MODULE", (run.title / "module.so").string());
    env.emplace_back("QV_BACKGROUND", "1");
    env.emplace_back("QV_AUDIO", "0");
    env.insert(env.end(), run.env.begin(), run.env.end());
    std::vector<const char*> argv = {run.probe.c_str()};
    for (const std::string& a : run.args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& k : run.unset) unsetenv(k.c_str());
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        if (!std::freopen(run.log.c_str(), "w", stdout) || !std::freopen(run.log.c_str(), "a", stderr)) _exit(98);
        execv(run.probe.c_str(), const_cast<char* const*>(argv.data()));
        _exit(99);
    }
    return pid;
}

// A run the program ends by itself: its exit code as waitForExit gives it.
inline int runProbe(const ProbeRun& run, std::chrono::seconds limit = std::chrono::seconds(120)) {
    return test_support::waitForExit(startProbe(run), limit);
}

// A run that ends itself after the screenshot of game frame `frame`: QV_SHOT
// into `shots` (made here) and QV_DUMP_EXIT ahead of the run's own switches.
// Its exit code; its log in `log`.
inline int runToShot(ProbeRun run, const std::filesystem::path& shots, int frame, std::string& log) {
    std::filesystem::create_directories(shots);
    const std::string n = std::to_string(frame);
    run.env.insert(run.env.begin(), {{"QV_SHOT", shots.string() + "," + n + "," + n}, {"QV_DUMP_EXIT", "1"}});
    const int code = runProbe(run);
    log = test_support::readText(run.log);
    return code;
}

// Calls `done` with the log so far every `every` until it says true or
// `seconds` have passed; whether it did.
inline bool pollLog(const std::filesystem::path& log, const std::function<bool(const std::string&)>& done, int seconds,
                    std::chrono::milliseconds every) {
    for (long waited = 0; waited < seconds * 1000L; waited += every.count()) {
        std::this_thread::sleep_for(every);
        if (done(test_support::readText(log))) return true;
    }
    return false;
}

// Asks the program to quit (SIGTERM) and kills it after 30 s; its exit
// code, 128 when it did not exit by itself.
inline int stopProbe(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// How often `part` stands in `text`.
inline std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The "pad N: ..." lines by frame, of the titles that print port 1's record
// whenever the pad read changes it.
inline std::map<int, std::string> padChanges(const std::string& log) {
    std::map<int, std::string> out;
    const std::regex line(R"(pad ([0-9]+): ([^\n]*)\n)");
    for (std::sregex_iterator m(log.begin(), log.end(), line), end; m != end; ++m) out[std::stoi((*m)[1])] = (*m)[2];
    return out;
}

}  // namespace probetest
