#pragma once
#include <string>

namespace setup {

// Path of the running program's file as the system reports it.
std::string programFilePath();

}  // namespace setup
