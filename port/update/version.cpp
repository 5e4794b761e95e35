/*
 * Gives the program's version text and orders two version texts by their numbers. Comparison
 * strips a leading v, cuts any suffix, turns the dotted pieces into integers and compares them
 * from the left. The running version comes from the environment when that is set, otherwise from
 * the build's macro, and is fixed at its first use.
 */
#include "port/update/version.h"

#include <cstdint>
#include <vector>

#include "support/environment.h"

#ifndef TANDRY_VERSION
#define TANDRY_VERSION "1.7.4"
#endif

namespace port::update {

namespace {

std::string_view withoutV(std::string_view text) {
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
    return text;
}

// One piece as atol reads it: leading blanks, a sign, then digits up to the
// first other character. A run of digits too long for the type stops growing
// instead of overflowing.
std::int64_t pieceNumber(std::string_view piece) {
    std::size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || (piece[i] >= '\t' && piece[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
    std::int64_t n = 0;
    // Below this cap n * 10 + 9 still fits the type, so one more digit cannot overflow, and
    // neither can the negation.
    constexpr std::int64_t kCap = INT64_MAX / 10 - 9;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i)
        if (n < kCap) n = n * 10 + (piece[i] - '0');
    return negative ? -n : n;
}

// "v1.7.0-rc2" is cut to "1.7.0", read as 1, 7, 0 and trimmed to 1, 7. Text without digits, or
// only zeros, ends as an empty list.
std::vector<std::int64_t> versionNumbers(std::string_view text) {
    text = withoutV(text);
    const std::size_t end = text.find_first_of("-+ ");
    if (end != std::string_view::npos) text = text.substr(0, end);
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        numbers.push_back(pieceNumber(text.substr(start, dot == std::string_view::npos ? dot : dot - start)));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    while (!numbers.empty() && numbers.back() == 0) numbers.pop_back();
    return numbers;
}

}  // namespace

std::string programVersion() { return TANDRY_VERSION; }

std::string readRunningVersion() {
    const char* forced = support::envText("QV_UPDATE_VERSION");
    return std::string(withoutV(forced ? std::string_view(forced) : std::string_view(TANDRY_VERSION)));
}

std::string runningVersion() {
    // Initialised once, so a later change of the environment variable has no effect in this run.
    static const std::string s_version = readRunningVersion();
    return s_version;
}

int compareVersions(std::string_view a, std::string_view b) {
    const std::vector<std::int64_t> x = versionNumbers(a), y = versionNumbers(b);
    const std::size_t n = x.size() > y.size() ? x.size() : y.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A missing piece counts as 0: "1.7" against "1.7.4" ties twice, then 0 < 4 gives -1.
        const std::int64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

}  // namespace port::update
