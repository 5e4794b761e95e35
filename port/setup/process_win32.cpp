// The Windows process runner is not built yet: nothing can be started.
#include "port/setup/process.h"

namespace setup {

int runProcess(const std::string&, const std::vector<std::string>&, const std::string&) { return -1; }

}  // namespace setup
