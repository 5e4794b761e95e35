#pragma once
#include <string>

#include "port/setup/compile.h"
#include "port/setup/module_key.h"

namespace setup {

class DiscImage;

// Builds and installs the game module of an opened disc image: recompile,
// compile on worker threads, link, install the module and its key. On false
// the error holds one message for the user (it stays unchanged when the
// build was cancelled before compiling).
bool buildGameModule(const DiscImage& image, const BuildContext& context, std::string& error);
bool buildGameModule(const DiscImage& image, const BuildContext& context, const BuildInputs& inputs,
                     std::string& error);

}  // namespace setup
