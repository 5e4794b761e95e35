// The Windows program path is not read yet.
#include "port/setup/program_path.h"

namespace setup {

std::string programFilePath() { return {}; }

}  // namespace setup
