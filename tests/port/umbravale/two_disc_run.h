#pragma once
// The Umbravale road tests' set-up: the fixture's two discs (written by
// tests/port/setup/umbravale_discs.py; the USA disc holds a title's
// main.dol, the European one a stand-in executable), a data folder in which
// both game modules are current (the USA one built from the title), and the
// umbravale probe (program main with its default host) started on both
// discs with --umbravale pal, as a player starts it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "port/setup/disc_image.h"
#include "port/setup/files.h"
#include "port/setup/module_key.h"
#include "port/setup/testing.h"
#include "tests/port/menu/title_module.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/support/child_exit.h"
#include "tests/support/result.h"
#include "tests/support/shell_command.h"
#include "tests/support/test_files.h"

namespace ubtest {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

inline Files treeOf(const fs::path& dir) {
    Files out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = test_support::readText(e.path());
    return out;
}

// The two executables, told apart for the key computations.
inline std::string g_usaDol, g_euDol;
inline int identify(const void* p, std::size_t n) {
    const std::string dol(static_cast<const char*>(p), n);
    return dol == g_usaDol ? 1 : dol == g_euDol ? 2 : 0;
}

// In `tmp`: the fixture tree (tmp/fixture), usa.iso and eu.iso, and the data
// folder (tmp/data) with the USA module built from `titleDir` (with
// `hooks`, or the title's own) and both modules' keys current, so that the
// setup job has only the overlay to build.
inline ::testing::AssertionResult prepareDiscs(const fs::path& tmp, const fs::path& titleDir,
                                               const char* hooks = nullptr) {
    const fs::path fixture = tmp / "fixture";
    if (test_support::runCommand("python3 '" TANDRY_SOURCE_DIR "/tests/port/setup/umbravale_discs.py' write '" +
                                 fixture.string() + "'")
            .code != 0)
        return ::testing::AssertionFailure() << "the disc fixture was not written";
    g_usaDol = test_support::readText(titleDir / "main.dol");
    g_euDol = setuptest::makeDol("the European stand-in");
    setuptest::writeBytes(tmp / "usa.iso", setuptest::makeGcm(g_usaDol, treeOf(fixture / "usa"), {"GQVE01"}));
    setuptest::writeBytes(tmp / "eu.iso", setuptest::makeGcm(g_euDol, treeOf(fixture / "eu"), {"GQVP01"}));
    const fs::path data = tmp / "data" / "Quellhaven Recompiled";
    setup::DiscImage usa, eu;
    if (!test_support::ok(setup::testing::DiscImageAccess::open(usa, (tmp / "usa.iso").string(), identify)) ||
        !test_support::ok(setup::testing::DiscImageAccess::open(eu, (tmp / "eu.iso").string(), identify)))
        return ::testing::AssertionFailure() << "the discs do not open";
    const fs::path usaGame = data / "game" / "GQVE01", euGame = data / "game" / "GQVP01";
    std::string why;
    if (!titletest::buildModule(titleDir, usaGame / setup::kModuleFileName, why, hooks))
        return ::testing::AssertionFailure() << why;
    setuptest::writeBytes(usaGame / "module.key", setup::moduleKey(usa));
    setuptest::writeBytes(euGame / setup::kModuleFileName, "not loaded");
    setuptest::writeBytes(euGame / "module.key", setup::moduleKey(eu));
    return ::testing::AssertionSuccess();
}

// The probe on tmp's two discs with --umbravale pal and the player's own
// switches `env`; its output goes to `log`. Its exit code (-1: still running
// after two minutes, then killed).
inline int runProbe(const char* probe, const fs::path& tmp, const fs::path& log,
                    const std::map<std::string, std::string>& env = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        setenv("PROBE_USA_DOL", setup::sha1Hex(g_usaDol).c_str(), 1);
        setenv("PROBE_EU_DOL", setup::sha1Hex(g_euDol).c_str(), 1);
        setenv("QV_BACKGROUND", "1", 1);
        setenv("QV_AUDIO", "0", 1);
        setenv("QV_START_CHOICE", "singleplayer", 1);
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(98);
        const std::string usaDisc = (tmp / "usa.iso").string(), euDisc = (tmp / "eu.iso").string();
        execl(probe, probe, "--us-disc", usaDisc.c_str(), "--pal-disc", euDisc.c_str(), "--umbravale", "pal",
              "--window", "640x480", nullptr);
        _exit(99);
    }
    return test_support::waitForExit(pid, std::chrono::minutes(2));
}

}  // namespace ubtest
