#pragma once
// The prism log sink: where every prism log line ends. The front end
// (prism/base/log.h: log_report, log_fatal) filters and formats, then calls
// prism::log_message, which this library defines.
#include <cstddef>

extern "C" typedef void (*PrismLogSinkCallback)(int level, const char* module, const char* message, size_t length);

namespace prism {

void log_message(int level, const char* module, const char* message, std::size_t length);
// The application's callback; null writes to standard error.
void set_log_callback(PrismLogSinkCallback callback);
PrismLogSinkCallback log_callback();
// "debug", "info", "warning", "error", "fatal"; "unknown" for other values.
const char* log_level_name(int level);

}  // namespace prism
