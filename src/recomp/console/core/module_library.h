#pragma once
// The system's dynamic loader behind the game-module loader.

#include <filesystem>
#include <string>

namespace recomp::module_library {

// Opens a module; null on failure with the system's error number and text.
void* open(const std::filesystem::path& path, int& errorNumber, std::string& errorText);
void* symbol(void* handle, const char* name);
void close(void* handle);

}  // namespace recomp::module_library
