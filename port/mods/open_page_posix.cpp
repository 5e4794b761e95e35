// xdg-open, started with posix_spawnp and an argument vector: the address
// reaches it as one argument, never through a shell. It is not waited for;
// ended ones are reaped at the next call.
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <mutex>
#include <vector>

#include "port/mods/open_page.h"

extern char** environ;

namespace port::mods {

namespace {

std::mutex g_mutex;
PageOpener g_opener;
std::vector<pid_t> g_started;

void reapEnded() {
    for (auto it = g_started.begin(); it != g_started.end();) {
        int status = 0;
        if (waitpid(*it, &status, WNOHANG) != 0) it = g_started.erase(it);
        else ++it;
    }
}

bool spawn(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    g_started.push_back(pid);
    return true;
}

}  // namespace

std::vector<std::string> openPageCommand(const std::string& address) { return {"xdg-open", address}; }

bool runOpenCommand(const std::vector<std::string>& argv) {
    std::lock_guard lock(g_mutex);
    reapEnded();
    if (g_opener) return g_opener(argv);
    return spawn(argv);
}

void setPageOpener(PageOpener opener) {
    std::lock_guard lock(g_mutex);
    g_opener = std::move(opener);
}

}  // namespace port::mods
