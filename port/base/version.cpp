/*
 * Splits version texts into lists of numbers and compares them place by place, and supplies the
 * version the program goes by. compareVersions runs both texts through versionNumbers, so
 * differences in prefix, suffix or trailing zeros are gone before the comparison starts. The
 * running version is the built-in text unless the environment replaces it; runningVersion keeps
 * its first answer, while readRunningVersion looks again on each call.
 */
#include "port/base/version.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/environment.h"

#ifndef TANDRY_VERSION
#define TANDRY_VERSION "1.7.4"
#endif

namespace port {

namespace {

// The list has no zeros at its end: "v1.10.0-rc" gives {1, 10}, and "0.0" or an empty text gives
// an empty list.
std::vector<long> versionNumbers(std::string_view text) {
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
    const size_t end = text.find_first_of("-+ ");
    if (end != std::string_view::npos) text = text.substr(0, end);
    std::vector<long> numbers;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const std::string piece(
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        // atol's reading without its overflow: leading blanks, a sign, digits
        // up to the first other character; a run too long stops growing.
        size_t i = 0;
        while (i < piece.size() && (piece[i] == ' ' || (piece[i] >= '\t' && piece[i] <= '\r'))) ++i;
        bool negative = false;
        if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
        long value = 0;
        for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i)
            if (value < 100000000000000000L) value = value * 10 + (piece[i] - '0');
        numbers.push_back(negative ? -value : value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    while (!numbers.empty() && numbers.back() == 0) numbers.pop_back();
    return numbers;
}

}  // namespace

std::string programVersion() { return TANDRY_VERSION; }

std::string readRunningVersion() {
    const char* set = support::envText("QV_UPDATE_VERSION");
    std::string version = set ? set : programVersion();
    if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.erase(0, 1);
    return version;
}

std::string runningVersion() {
    static const std::string version = readRunningVersion();
    return version;
}

int compareVersions(std::string_view a, std::string_view b) {
    const std::vector<long> x = versionNumbers(a), y = versionNumbers(b);
    const size_t n = x.size() > y.size() ? x.size() : y.size();
    for (size_t i = 0; i < n; ++i) {
        // A place that one list lacks counts as 0, so {1, 7} against {1, 7, 4} compares 0 with 4
        // and gives -1.
        const long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

}  // namespace port
