// The Windows process runner is not built yet: nothing can be started.
#include "support/process.h"

namespace support {

int runProcess(const std::string&, const std::vector<std::string>&, const ProcessOptions&) { return -1; }

int runProcess(const std::string& program, const std::vector<std::string>& args, const std::string& logPath,
               ProcessPriority priority) {
    ProcessOptions options;
    options.outputPath = logPath;
    options.outputRequired = false;
    options.priority = priority;
    return runProcess(program, args, options);
}

}  // namespace support
