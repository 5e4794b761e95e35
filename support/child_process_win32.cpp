// The Windows process runner is not built yet: nothing can be started.
#include "support/child_process.h"

namespace support {

int runProcess(const std::string&, const std::vector<std::string>&, const ProcessOptions&) { return -1; }

}  // namespace support
