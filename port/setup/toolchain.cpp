/*
 * Finds clang and its linker and makes sure their paths are short enough to run. The candidate
 * folders are tried in order, and the first one holding both tools wins. A path over the limit is
 * then swapped for a hard link or copy under the data folder, which later calls reuse while its
 * size and time still match the tool's. Failures come back as messages for the player, and the
 * caller's paths change only on success.
 */
#include "port/setup/toolchain.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/setup/program_path.h"
#include "src/recomp/console/core/log.h"
#include "support/environment.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(port::longPath(p), ec);  // follows links
}

std::string toolPathOf(const fs::path& folder, const char* name) {
    return port::pathText(port::longPath(folder / name));
}

}  // namespace

// Cuts after the last separator, then drops trailing ones: "/opt/game//run" gives "/opt/game".
// Both slash kinds count. An unknown program path gives an empty result.
std::string programFolder() {
    std::string p = programFilePath();
    size_t cut = p.find_last_of("/\\");
    if (cut == std::string::npos) return {};
    p.resize(cut + 1);
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    return p;
}

std::vector<std::string> toolchainCandidates() {
    std::vector<std::string> candidates;
    candidates.push_back((fs::path(programFolder()) / "llvm" / "bin").string());
    if (const char* dir = support::envText("QV_LLVM_DIR")) candidates.emplace_back(dir);
    candidates.emplace_back(kDefaultLlvmDir);
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        size_t start = 0;
        // Empty PATH elements are skipped: "a::b" yields "a" and "b". After the last element start
        // becomes size + 1, which ends the loop.
        while (start <= list.size()) {
            size_t end = list.find(kPathListSeparator, start);
            if (end == std::string::npos) end = list.size();
            if (end > start) candidates.emplace_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    return candidates;
}

support::Result<> findToolchain(std::string& clangPath, std::string& linkerPath) {
    return findToolchainIn(toolchainCandidates(), clangPath, linkerPath);
}

support::Result<> findToolchainIn(const std::vector<std::string>& folders, std::string& clangPath,
                                  std::string& linkerPath) {
    for (const std::string& text : folders) {
        if (text.empty()) continue;
        const fs::path folder = text;
        if (isFile(folder / kClangName) && isFile(folder / kLinkerName)) {
            clangPath = toolPathOf(folder, kClangName);
            linkerPath = toolPathOf(folder, kLinkerName);
            return {};
        }
    }
    return support::fail(kToolchainMissing);
}

support::Result<> shortenToolPath(std::string& toolPath) {
    std::size_t length = utf16Length(toolPath);
    // Measured in UTF-16 units, not bytes, so accented letters do not count twice. A length of
    // exactly 250 is still accepted.
    if (length <= kToolPathLimit) return {};

    fs::path tool = toolPath;
    fs::path shortDir = port::dataDir() / "llvm";
    fs::path shortPath = shortDir / tool.filename();
    std::string toolText = port::pathText(tool);
    std::string shortText = port::pathText(shortPath);
    // A deep data folder can make the replacement too long as well; this is checked before any
    // file is touched.
    if (utf16Length(shortText) > kToolPathLimit)
        return support::fail(
            "The game's folders are too deep for the bundled compiler: " + toolText + " is " + std::to_string(length) +
            " characters long (at most " + std::to_string(kToolPathLimit) +
            "). Move the game to a shorter folder (e.g. C:\\Games\\Quellhaven Recompiled) and start it "
            "from there.");

    std::error_code ec;
    const fs::path longTool = port::longPath(tool), longShort = port::longPath(shortPath);
    {
        std::error_code e1, e2, e3, e4;
        auto toolSize = fs::file_size(longTool, e1);
        auto shortSize = fs::file_size(longShort, e2);
        auto toolTime = fs::last_write_time(longTool, e3);
        auto shortTime = fs::last_write_time(longShort, e4);
        // A hard link shares size and time with its tool, and a copy is given the tool's time
        // below, so both pass here until the tool changes. If any of the four queries fails, as
        // when no short file exists yet, it is made anew.
        if (!e1 && !e2 && !e3 && !e4 && toolSize == shortSize && toolTime == shortTime) {
            toolPath = shortText;
            return {};
        }
    }

    fs::create_directories(port::longPath(shortDir), ec);
    // A hard link cannot be created over an existing name, so the old file goes first.
    fs::remove(longShort, ec);
    const char* action = nullptr;
    // The link names the tool's file itself, not a link that leads to it.
    std::error_code linkEc;
    fs::path target = fs::canonical(longTool, linkEc);
    if (!linkEc) fs::create_hard_link(target, longShort, linkEc);
    if (!linkEc) {
        action = "linked";
    } else {
        std::error_code copyEc;
        // Hard links cannot cross volumes, so a data folder on another drive ends up here.
        fs::copy_file(longTool, longShort, fs::copy_options::overwrite_existing, copyEc);
        if (!copyEc) {
            // Without the tool's own time on the copy, the check above would fail and every call
            // would copy again.
            auto t = fs::last_write_time(longTool, copyEc);
            if (!copyEc) fs::last_write_time(longShort, t, copyEc);
        }
        if (copyEc)
            return support::fail("The game's folder is too deep for the bundled compiler (" + toolText +
                                 "), and copying it to " + shortText + " failed: " + copyEc.message() +
                                 ". Move the game to a shorter folder (e.g. C:\\Games\\Quellhaven Recompiled).");
        action = "copied";
    }
    recomp::logf("[setup] %s is %zu characters long (deeper than the compiler accepts); %s to %s", toolText.c_str(),
                 length, action, shortText.c_str());
    std::fflush(stdout);
    toolPath = shortText;
    return {};
}

}  // namespace setup
