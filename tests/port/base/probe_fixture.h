/*
 * Gives tests a throwaway program folder and home folder, and runs a copied program there as a
 * child process with a controlled environment. A fixture derived from it calls install first,
 * because that fills the paths that starting a child and inspecting its data rely on. Output goes
 * to a numbered file per start and is read back through the child object.
 */
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/port/base/child.h"
#include "tests/port/base/temp_dir.h"

// A program folder with a copy of a program in it, and a home folder.
class ProgramFolder : public ::testing::Test {
protected:
    // Only the program and home folders are created. sys is just a path until something writes
    // there, so a test can see a first start without data.
    void install(const std::filesystem::path& program, const char* name) {
        prog = dir.path() / "prog";
        home = dir.path() / "home";
        std::filesystem::create_directories(prog);
        std::filesystem::create_directories(home);
        exe = prog / name;
        std::filesystem::copy_file(program, exe);
        sys = home / ".local" / "share" / "Quellhaven Recompiled";
        portable = prog / "portable";
    }
    std::map<std::string, std::string> baseEnv() const { return {{"HOME", home.string()}, {"QV_BACKGROUND", "1"}}; }
    Child startChild(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
                     std::vector<std::string> unset = {}, bool closeOutput = false) {
        // emplace keeps a value the caller already gave, so env overrides the base settings, and a
        // name in unset is not added back.
        for (auto& [k, v] : baseEnv())
            if (std::find(unset.begin(), unset.end(), k) == unset.end()) env.emplace(k, v);
        // Variables inherited from the tester's own session could change the result, so each of
        // these is removed unless the test sets it.
        for (const char* u : {"XDG_DATA_HOME", "QV_PORTABLE", "QV_RECOVERY", "QV_CARD_DIR", "QV_CRASH_AUTO",
                              "QV_CPU_QOS", "QV_CPU_SETS", "QV_CONSOLE", "DISPLAY", "WAYLAND_DISPLAY"})
            if (!env.count(u)) unset.push_back(u);
        std::filesystem::create_directories(dir.path() / "cwd");
        return Child::start(exe, args, env, unset, dir.path() / ("out" + std::to_string(++runs_) + ".txt"),
                            dir.path() / "cwd", closeOutput);
    }
    // Runs to the end; returns the exit status and fills `out`.
    int run(const std::vector<std::string>& args, std::string& out, std::map<std::string, std::string> env = {},
            std::vector<std::string> unset = {}) {
        Child c = startChild(args, std::move(env), std::move(unset));
        int code = c.wait();
        out = c.output();
        return code;
    }
    static std::map<std::string, std::string> fields(const std::string& out) {
        std::map<std::string, std::string> m;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            // The check for an equals sign comes first, so line[0] is never read from an empty
            // line. Log lines starting with a bracket are skipped, and a repeated key keeps its
            // last value.
            if (eq != std::string::npos && line[0] != '[') m[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return m;
    }

    TempDir dir;
    std::filesystem::path prog, home, exe, sys, portable;

private:
    int runs_ = 0;
};
