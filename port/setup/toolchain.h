#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "support/result.h"

namespace setup {

// File names and places of the LLVM toolchain on this system.
#ifdef _WIN32
inline constexpr const char* kClangName = "clang.exe";
inline constexpr const char* kLinkerName = "lld-link.exe";
inline constexpr const char* kDefaultLlvmDir = "C:/Program Files/LLVM/bin";
inline constexpr char kPathListSeparator = ';';
inline constexpr const char* kToolchainMissing =
    "The bundled compiler (llvm\\bin\\clang.exe and lld-link.exe next to the game) is missing. "
    "Reinstall the game, or set QV_LLVM_DIR to an LLVM bin directory.";
#else
inline constexpr const char* kClangName = "clang";
inline constexpr const char* kLinkerName = "ld.lld";
inline constexpr const char* kDefaultLlvmDir = "/usr/lib/llvm-14/bin";
inline constexpr char kPathListSeparator = ':';
inline constexpr const char* kToolchainMissing =
    "The bundled compiler (llvm/bin/clang and ld.lld next to the game) is missing. "
    "Reinstall the game, or set QV_LLVM_DIR to an LLVM bin directory.";
#endif

// Longest tool path the tools are run from.
inline constexpr std::size_t kToolPathLimit = 250;

// Folder of the running program, without trailing separators.
std::string programFolder();

// Finds clang and the linker: program folder/llvm/bin, QV_LLVM_DIR, the
// default install folder, then each PATH element. Both tools must be in the
// same folder.
support::Result<> findToolchain(std::string& clangPath, std::string& linkerPath);
// The folders findToolchain tries, in order.
std::vector<std::string> toolchainCandidates();
// The first of the folders that holds both tools.
support::Result<> findToolchainIn(const std::vector<std::string>& folders, std::string& clangPath,
                                  std::string& linkerPath);

// Leaves a short tool path alone; a longer one is replaced by a hard link or a
// copy in data folder/"llvm", refreshed when the tool changes size or time.
support::Result<> shortenToolPath(std::string& toolPath);

// Length of a UTF-8 text in UTF-16 code units.
std::size_t utf16Length(const std::string& text);

}  // namespace setup
