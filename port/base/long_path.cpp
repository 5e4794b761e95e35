/*
 * Guards against folder paths that are too long and restarts the program. Each length check comes
 * as a pair: one function gathers the real folder and system setting, the other judges the values
 * it is handed and builds the message for the user. The restart rebuilds the argument list from
 * the running process and hands it to process::execute, so whatever follows that call is the
 * failure path.
 */
#include "port/base/long_path.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "port/base/data_location.h"
#include "port/base/process.h"
#include "src/recomp/console/core/log.h"

namespace port {

// The system is asked once, on the first call, and the answer holds for the rest of the run.
bool longPathsEnabled() {
    static const bool s_enabled = process::longPathsSupported();
    return s_enabled;
}

support::Result<> gameFolderLengthCheck(const std::string& t) {
    // The limit itself still passes: 234 characters are accepted, 235 fail.
    if (t.size() <= kGameFolderLimit) return {};
    recomp::logf("[install] game folder %s is %zu characters long (at most %zu)", t.c_str(), t.size(),
                 kGameFolderLimit);
    std::fflush(stdout);
    return support::fail(
        "The game's folder\n\n" + t + "\n\nis " + std::to_string(t.size()) +
        " characters long. The graphics components the game loads from it stop working past " +
        std::to_string(kGameFolderLimit) +
        " characters.\n\nMove the game's folder to a shorter path (for example C:\\Games\\Quellhaven "
        "Recompiled) and start it from there. Settings and saves are not in that folder and stay as they are.");
}

support::Result<> checkGameFolderLength() {
    std::filesystem::path program = process::programFile();
    // An unknown program path passes the check, as there is no folder to measure.
    if (program.empty()) return {};
    return gameFolderLengthCheck(pathText(program.parent_path()));
}

support::Result<> dataFolderLengthCheck(const std::string& t, bool longPaths, bool portable) {
    recomp::logf("[install] data folder %s (%zu characters), Windows long paths %s", t.c_str(), t.size(),
                 longPaths ? "on" : "off");
    std::fflush(stdout);
    // kDataFolderDepth reserves room for the files below the folder. With 259 and 52, a folder of
    // 207 characters just passes and one of 208 fails, unless long paths are on.
    if (longPaths || t.size() + kDataFolderDepth <= kPlainPathLimit) return {};
    return support::fail(
        "The game's data folder\n\n" + t + "\n\nis " + std::to_string(t.size()) +
        " characters long. Windows' long path support is off on this PC, so files deeper than " +
        std::to_string(kPlainPathLimit) +
        " characters (memory card saves, shader caches) cannot be written there: saving may fail.\n\nUse " +
        (portable ? std::string("a shorter game folder (portable mode)") : std::string("a %APPDATA% folder")) +
        " of at most " + std::to_string(kPlainPathLimit - kDataFolderDepth) +
        " characters, or turn on long paths in Windows (the LongPathsEnabled setting, needs an administrator).");
}

support::Result<> checkDataFolderLength() {
    return dataFolderLengthCheck(pathText(dataDir()), longPathsEnabled(), dataLocation().portable);
}

std::vector<std::string> restartArguments(const std::vector<std::string>& current, bool addSetup) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program name, which restartProgram puts in front again. With
    // addSetup, {game, --setup, --disc, a.iso} becomes {--disc, a.iso, --setup}, so repeated
    // restarts never pile up the option.
    for (std::size_t i = 1; i < current.size(); ++i) {
        if (current[i] == "--setup" || current[i] == "--setup-auto") continue;
        args.push_back(current[i]);
    }
    if (addSetup) args.push_back("--setup");
    return args;
}

void restartProgram(bool addSetup, const std::filesystem::path& programPath) {
    std::filesystem::path program = programPath.empty() ? process::programFile() : programPath;
    program = stripLongPathPrefix(program);
    std::vector<std::string> args = restartArguments(process::arguments(), addSetup);
    args.insert(args.begin(), program.string());
    std::string error = process::execute(program, args);
    recomp::errorf("[restart] could not start %s: %s", pathText(program).c_str(), error.c_str());
    // A caller that named a program gets control back to deal with the failure; otherwise the
    // process ends here.
    if (!programPath.empty()) return;
    // _Exit flushes no streams and runs no destructors, so buffered log lines would be lost
    // without this.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace port
