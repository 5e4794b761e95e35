#pragma once
// Runs qvrun (its path in QVRUN) as a child process for the title tests:
// standard output kept, standard error read from a file beside the test's
// temporary folder, and the exit code.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/test_files.h"

namespace titles {

struct Proc {
    int code = -1;
    std::string out, err;
};

inline std::string readFile(const std::filesystem::path& p) { return test_support::readText(p); }

// `env`: "NAME=value " prefixes for the command line; stderr goes to
// `dir`/stderr.txt. qvrun's own temporary folders go inside `dir` (unless
// `env` names a TMPDIR), so a run that is killed leaves them to the test's
// clean-up.
inline Proc runQvrun(const std::filesystem::path& dir, const std::string& env, const std::string& args) {
    const std::filesystem::path errFile = dir / "stderr.txt";
    test_support::CommandResult c = test_support::runCommand(
        "TMPDIR='" + dir.string() + "' " + env + std::string(QVRUN) + " --jobs 4 " + args + " 2>" + errFile.string());
    Proc r;
    r.code = c.code;
    r.out = std::move(c.out);
    r.err = readFile(errFile);
    return r;
}

// The qvrun arguments of a built title in TITLES_DIR.
inline std::string titleArgs(const std::string& title) {
    const std::filesystem::path d = std::filesystem::path(TITLES_DIR) / title;
    return "--dol " + (d / "main.dol").string() + " --symbols " + (d / "symbols.txt").string() + " --splits " +
           (d / "splits.txt").string();
}

}  // namespace titles
