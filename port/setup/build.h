#pragma once
#include <string>

#include "port/setup/compile.h"
#include "port/setup/module_key.h"
#include "support/result.h"

namespace setup {

class DiscImage;

// Builds and installs the game module of an opened disc image: recompile,
// compile on worker threads, link, install the module and its key. A failure
// holds one message for the user ("Cancelled." when the build was
// cancelled).
support::Result<> buildGameModule(const DiscImage& image, const BuildContext& context);
support::Result<> buildGameModule(const DiscImage& image, const BuildContext& context, const BuildInputs& inputs);

}  // namespace setup
