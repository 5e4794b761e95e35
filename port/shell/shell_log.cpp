#include "port/shell/shell_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "port/shell/run_log.h"
#include "recomp/log.h"

namespace port {
namespace {

void emit(std::FILE* stream, const char* format, va_list args) {
    char buf[2048];
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    if (n < 0) return;
    std::size_t len = std::strlen(buf);
    while (len > 0 && buf[len - 1] == '\n') --len;
    std::fwrite(buf, 1, len, stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    runLogWrite(buf, len);
}

}  // namespace

void shellLog(const char* format, ...) {
    char buf[2048];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) return;
    recomp::logf("%s", buf);
}

void shellError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(stderr, format, args);
    va_end(args);
}

}  // namespace port
