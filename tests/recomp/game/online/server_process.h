#pragma once
// A matchmaking server of ours in a process of its own for one test: the
// real one (tools/matchmaking_server.py) or the scripted one of the tests,
// on a port of loopback the system picks. Its output goes to a file the
// test can read; it is stopped when the object goes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace rtctest {

class ServerProcess {
public:
    // The system's python3 on script args...; waits for its "listening on
    // URL" line.
    ServerProcess(const std::string& script, const std::vector<std::string>& args) {
        log_ = dir_ / "server.log";
        pid_ = fork();
        if (pid_ == 0) {
            if (!std::freopen(log_.c_str(), "w", stdout) || !std::freopen(log_.c_str(), "a", stderr)) _exit(98);
            std::vector<const char*> argv = {SERVER_PYTHON, "-u", script.c_str()};
            for (const std::string& a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(SERVER_PYTHON, const_cast<char* const*>(argv.data()));
            _exit(99);
        }
        for (int i = 0; i < 500 && url_.empty(); ++i) {
            const std::string text = test_support::readText(log_);
            const std::size_t at = text.find("listening on ");
            const std::size_t end = at == std::string::npos ? at : text.find('\n', at);
            if (end != std::string::npos) url_ = text.substr(at + 13, end - at - 13);
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // ws://127.0.0.1:PORT (or wss://); empty when it did not start.
    const std::string& url() const { return url_; }
    // wss:// under a host name the test's certificate carries.
    std::string urlAs(const std::string& host) const {
        const std::size_t colon = url_.rfind(':');
        return url_.substr(0, url_.find("//") + 2) + host + url_.substr(colon);
    }
    std::string output() const { return test_support::readText(log_); }
    // The texts it received (its "recv ..." lines).
    std::vector<std::string> received() const {
        std::vector<std::string> out;
        const std::string text = output();
        for (std::size_t at = text.find("recv "); at != std::string::npos; at = text.find("\nrecv ", at + 1)) {
            const std::size_t start = text[at] == '\n' ? at + 6 : at + 5;
            out.push_back(text.substr(start, text.find('\n', start) - start));
        }
        return out;
    }
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    test_support::TempDir dir_{"tandry-matchmaker"};
    std::filesystem::path log_;
    pid_t pid_ = -1;
    std::string url_;
};

#ifdef SCRIPTED_SERVER
// The scripted server with this script (a JSON list of steps).
inline std::unique_ptr<ServerProcess> scripted(const nlohmann::json& script,
                                               const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {script.dump()};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<ServerProcess>(SCRIPTED_SERVER, args);
}
#endif

}  // namespace rtctest
