/*
 * Checks card files from outside the card code: commands run a Python script over an image or GCI
 * file, and its key=value output comes back as a map. The same helpers build images from a JSON
 * spec and make seeded bytes for comparing contents. Capture takes over the process-wide log
 * callback and collects lines in one static, mutex-guarded list, so captures must not overlap.
 */
#pragma once
// Helpers of the card tests: temp folders, the independent image checker,
// fill patterns and captured log lines.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "prism/base/log_sink.h"
#include "prism/card/card_log.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace ct {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using TempDir = test_support::TempDir;

inline Bytes readAll(const fs::path& p) { return test_support::readBytes(p); }

inline void writeAll(const fs::path& p, const Bytes& b) { test_support::writeBytes(p, b); }

// The bytes the checker's "build" writes into a file with this seed.
inline Bytes pattern(unsigned seed, std::size_t n) {
    Bytes b(n);
    // 8192 * 7 is a multiple of 256, so without the j / 8192 term all blocks would be equal and a
    // swapped pair would pass. With seed 4, block 0 starts with 4 and block 1 with 5.
    for (std::size_t j = 0; j < n; ++j) b[j] = std::uint8_t((seed + j * 7 + j / 8192) & 0xFF);
    return b;
}

inline std::string run(const std::string& cmd, int* code = nullptr) {
    test_support::CommandResult r = test_support::runCommand(cmd);
    if (code) *code = r.code;
    return std::move(r.out);
}

inline std::string checker() { return std::string("python3 ") + CARD_CHECK_PY; }

inline std::map<std::string, std::string> checkWith(const std::string& command, const fs::path& file) {
    std::map<std::string, std::string> kv;
    // The quotes keep a path with spaces, such as one through "Card A", a single argument. The
    // exit code is not looked at; a key that was not printed reads as an empty string through
    // operator[].
    std::istringstream in(run(checker() + " " + command + " '" + file.string() + "'"));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

// Key/value summary of an image as the independent checker reads it.
inline std::map<std::string, std::string> checkImage(const fs::path& image) { return checkWith("check", image); }
// The entry of a GCI file as the checker reads it.
inline std::map<std::string, std::string> checkGci(const fs::path& gci) { return checkWith("entry", gci); }

inline bool buildImage(const fs::path& image, const std::string& specJson, const fs::path& scratch) {
    const fs::path spec = scratch / "spec.json";
    // The temporary stream closes at the end of this statement, so the spec is on disk before the
    // checker starts.
    std::ofstream(spec) << specJson;
    int status = -1;
    run(checker() + " build '" + image.string() + "' '" + spec.string() + "'", &status);
    return status == 0;
}

// Log lines captured while a Capture lives.
struct Capture {
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static void sink(int level, const char*, const char* text, std::size_t n) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(std::to_string(level) + " " + std::string(text, n));
    }
    Capture() {
        lines().clear();
        prism::set_log_callback(&Capture::sink);
        prism::card::set_log_level(prism::kLogDebug);
    }
    ~Capture() {
        // Resets to no callback and the info level, not to whatever was set before the capture.
        prism::set_log_callback(nullptr);
        prism::card::set_log_level(prism::kLogInfo);
    }
    bool has(const std::string& part) const {
        std::lock_guard<std::mutex> lock(mutex());
        for (const auto& l : lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace ct
