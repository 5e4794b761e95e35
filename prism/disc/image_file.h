// Opening an image file from disk as a StreamSource (one implementation per
// system: image_file_posix.cpp here).
#pragma once

#include <string>

#include "prism/disc/disc.h"

namespace prism::disc {
// Fills `out` with the opened file; a failure says why it cannot be opened.
support::Result<> open_image_file(const std::string& path, StreamSource& out);
}  // namespace prism::disc
