#pragma once
// Where prism keeps what outlives a run: the cache folder (pipeline cache
// database, crash journal, Dawn's blob cache) and the resource folder (files
// shipped with the program, such as the seed pipeline cache). Both are UTF-8
// paths without a trailing separator; empty means none is known, and the
// stores that need one stay off. Set once at start-up (the platform's
// initialisation, or a tool's own set-up) before the device comes up; safe
// to read from any thread.
#include <string>

namespace prism::platform {

void set_cache_dir(std::string utf8);
std::string cache_dir();
void set_resource_dir(std::string utf8);
std::string resource_dir();

}  // namespace prism::platform
