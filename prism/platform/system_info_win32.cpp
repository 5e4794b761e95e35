// Machine probes on Windows: not built yet. The report there names the
// processor through WMI ("select Name from Win32_Processor"), the memory
// through GlobalMemoryStatusEx, the system through RtlGetVersion
// ("Microsoft Windows {}.{} build {}") and the adapters through DXGI; until
// then each probe says so and the report reads "Unknown".
#include "prism/platform/system_info.h"

namespace prism::platform::system_info {

Probe probe_cpu_model() { return {"", "COM initialization failed"}; }
unsigned long long probe_memory_bytes() { return 0; }
Probe probe_os() { return {"", "RtlGetVersion failed"}; }
std::vector<std::string> probe_adapters() { return {}; }

}  // namespace prism::platform::system_info
