/*
 * Formats the printf-style message first and hands the result on as a %s argument, so percent
 * signs in it stay literal.
 */
#include "port/update/update_log.h"

#include <cstdarg>
#include <string>

#include "src/recomp/console/core/log.h"
#include "support/text_format.h"

namespace port::update {

void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = support::formatv(format, args);
    va_end(args);
    recomp::logf("[update] %s", text.c_str());
}

}  // namespace port::update
