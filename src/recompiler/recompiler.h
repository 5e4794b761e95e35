// The static recompiler's entry: main.dol plus the game's text inputs become
// the C++ sources of the game module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"

namespace qvrc {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;

// Everything the recompiler knows about one release of the game.
struct Input {
    std::vector<u8> dol;     // the whole main.dol file
    std::string version;     // disc game id: "GQVE01", "GQVP01"
    std::string symbols;     // symbol map of that release
    std::string splits;      // splits list; read only when versionMap is empty
    std::string hooks;       // hooks list (symbol and patch lines, us/pal tags)
    std::string versionMap;  // PAL version map; empty when there is none
};

struct OutputFile {
    std::string name;  // file name, no folder
    std::string text;  // "\n" line ends only
};

struct Output {
    std::vector<OutputFile> files;  // funcs.h, funcs_000..031.cpp, func_table.cpp
    std::string summary;            // one line, then one line per untranslated reason
    u32 functions = 0;              // functions emitted, entries included
};

constexpr int kChunks = 32;

// Patch switch ids index the runtime's switch bytes.
constexpr u32 kMaxPatches = 64;

// "funcs_%03d.cpp"
std::string chunkName(int i);

// The 34 output names in output order, without recompiling.
std::vector<std::string> outputFileNames();

// On success out holds all 34 files, the summary and the count; a failure
// says why, and out is to be ignored.
support::Result<> recompile(const Input& in, Output& out);

}  // namespace qvrc
