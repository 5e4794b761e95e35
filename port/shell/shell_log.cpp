/*
 * Formats shell messages and sends them on two routes: shellLog passes the text to the runtime's
 * logger, while shellError writes to standard error and the run log itself. Both cut the text at
 * the same limit.
 */
#include "port/shell/shell_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "port/shell/run_log.h"
#include "src/recomp/log.h"
#include "support/text_format.h"

namespace port {
namespace {

// A shell line is at most this long, wherever it goes.
constexpr std::size_t kLineLimit = 2047;

std::string lineText(const char* format, va_list args) {
    std::string text = support::formatv(format, args);
    if (text.size() > kLineLimit) text.resize(kLineLimit);
    return text;
}

void emit(std::FILE* stream, const char* format, va_list args) {
    const std::string text = lineText(format, args);
    // Trailing newlines are dropped and exactly one is written back, so a caller may end the
    // format with one or not.
    std::size_t len = std::strlen(text.c_str());
    while (len > 0 && text[len - 1] == '\n') --len;
    std::fwrite(text.data(), 1, len, stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    runLogWrite(text.data(), len);
}

}  // namespace

void shellLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = lineText(format, args);
    va_end(args);
    // Passed as an argument, so percent signs in the finished text are not formatted again.
    recomp::logf("%s", text.c_str());
}

void shellError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(stderr, format, args);
    va_end(args);
}

}  // namespace port
