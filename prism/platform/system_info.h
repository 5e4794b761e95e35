#pragma once
// prism::system_info: a short description of the machine written to the log
// at the start of the platform initialisation.
#include <functional>
#include <string>
#include <vector>

namespace prism::platform::system_info {

// Lists the graphics adapters ("Detected GPU: {}" lines); without one the
// platform's own enumeration is used.
void set_adapter_source(std::function<std::vector<std::string>()> source);

void log_system_info();

// The machine probes behind the report (system_info_posix.cpp,
// system_info_win32.cpp). Each fills `error` with the failing step's text
// when it cannot answer.
struct Probe {
    std::string value;
    std::string error;
};
Probe probe_cpu_model();
unsigned long long probe_memory_bytes();
Probe probe_os();
std::vector<std::string> probe_adapters();
// "x86_64", "aarch64", ...
const char* architecture();

}  // namespace prism::platform::system_info
