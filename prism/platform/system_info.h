#pragma once
// prism::system_info: a short description of the machine written to the log
// at the start of the platform initialisation.
#include <functional>
#include <string>
#include <vector>

namespace prism::system_info {

// Lists the graphics adapters ("Detected GPU: {}" lines); without one the
// platform's own enumeration is used.
void set_adapter_source(std::function<std::vector<std::string>()> source);

void log_system_info();

// The pieces of the report, open for tests; "Unknown" when not found.
std::string cpu_model();
unsigned long long memory_mib();
std::string os_text();
std::vector<std::string> adapters();

}  // namespace prism::system_info
