/*
 * Holds the minimum log level and the small formatter behind the log templates. vformat walks the
 * format string, parses a Spec from each placeholder, takes the next argument, has render turn it
 * into text and pad bring that text to the width. Malformed or surplus placeholders do not raise
 * errors.
 */
#include "prism/gfx/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace prism {

namespace {
std::atomic<int> g_min_level{kLogDebug};
}

// Relaxed order is enough, since the level guards no other data.
int log_min_level() { return g_min_level.load(std::memory_order_relaxed); }
void set_log_min_level(int level) { g_min_level.store(level, std::memory_order_relaxed); }

void log_abort() { std::abort(); }

namespace fmtlite {

namespace {

// Unset values are marked by -1 for the numbers and 0 for align and type, so an explicit precision
// of 0 differs from none.
struct Spec {
    char fill = ' ';
    char align = 0;
    int width = -1;
    int precision = -1;
    char type = 0;
};

// Width is a minimum counted in bytes: longer text is never cut. When centring, an odd space goes
// to the right, so 3 fill characters split 1 and 2.
void pad(std::string& out, const std::string& body, const Spec& spec, char default_align) {
    const int w = spec.width;
    if (w < 0 || static_cast<int>(body.size()) >= w) {
        out += body;
        return;
    }
    const size_t n = static_cast<size_t>(w) - body.size();
    const char align = spec.align ? spec.align : default_align;
    if (align == '<') {
        out += body;
        out.append(n, spec.fill);
    } else if (align == '^') {
        out.append(n / 2, spec.fill);
        out += body;
        out.append(n - n / 2, spec.fill);
    } else {
        out.append(n, spec.fill);
        out += body;
    }
}

std::string render(const Arg& a, const Spec& spec) {
    char buf[128];
    switch (a.kind) {
        case Arg::kStr:
            // For strings the precision is a maximum length: "{:.3}" turns "texture" into "tex".
            if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < a.s.size())
                return std::string(a.s.substr(0, static_cast<size_t>(spec.precision)));
            return std::string(a.s);
        case Arg::kBool:
            return a.b ? "true" : "false";
        case Arg::kChar:
            return std::string(1, a.c);
        case Arg::kPtr:
            std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.p)));
            return buf;
        case Arg::kInt:
        case Arg::kUInt: {
            const bool neg = a.kind == Arg::kInt && a.i < 0;
            // Negating in unsigned arithmetic also works for the lowest long long, whose positive
            // value does not fit the signed type. The sign is put back at the end, so -255 with
            // 'x' gives "-ff".
            unsigned long long mag = a.kind == Arg::kInt ? (neg ? 0ull - static_cast<unsigned long long>(a.i)
                                                                : static_cast<unsigned long long>(a.i))
                                                         : a.u;
            if (spec.type == 'f') {
                double d = a.kind == Arg::kInt ? static_cast<double>(a.i) : static_cast<double>(a.u);
                std::snprintf(buf, sizeof buf, "%.*f", spec.precision < 0 ? 6 : spec.precision, d);
                return buf;
            }
            const char* f = spec.type == 'x' ? "%llx" : spec.type == 'X' ? "%llX" : "%llu";
            std::snprintf(buf, sizeof buf, f, mag);
            return neg ? std::string("-") + buf : std::string(buf);
        }
        case Arg::kFloat:
            // A precision alone is enough for fixed notation: "{:.2}" prints 1.5 as "1.50".
            if (spec.type == 'f' || spec.precision >= 0) {
                std::snprintf(buf, sizeof buf, "%.*f", spec.precision < 0 ? 6 : spec.precision, a.d);
            } else {
                // Shortest form that reads back the same value, like "{}" in fmt.
                for (int p = 1; p <= 17; ++p) {
                    // 0.1 stops at one digit, while 1.0 / 3 needs 16. 17 digits are enough for any
                    // finite double.
                    std::snprintf(buf, sizeof buf, "%.*g", p, a.d);
                    if (std::strtod(buf, nullptr) == a.d) break;
                }
            }
            return buf;
    }
    return {};
}

}  // namespace

std::string vformat(std::string_view format, const Arg* args, std::size_t count) {
    std::string out;
    out.reserve(format.size() + 16 * count);
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') {
            out += '}';
            ++i;
            continue;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        const std::size_t close = format.find('}', i);
        // An opening brace without a closing one is kept as plain text, along with everything
        // after it.
        if (close == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        std::string_view body = format.substr(i + 1, close - i - 1);
        Spec spec;
        // Text that does not start with ':' is ignored, so "{0}" acts like "{}" and still takes
        // the next argument in order.
        if (!body.empty() && body[0] == ':') {
            std::string_view s = body.substr(1);
            std::size_t k = 0;
            auto is_align = [](char ch) { return ch == '<' || ch == '>' || ch == '^'; };
            // The second character is tested first so that an alignment sign can itself be the
            // fill. "*^9" gives fill '*', centred; "<34" falls to the next branch because '3' is
            // no sign.
            if (s.size() >= 2 && is_align(s[1])) {
                spec.fill = s[0];
                spec.align = s[1];
                k = 2;
            } else if (!s.empty() && is_align(s[0])) {
                spec.align = s[0];
                k = 1;
            }
            // "{:03}" prints 7 as "007". After an explicit alignment the 0 is read as part of the
            // width, so "{:<05}" pads to 5 with spaces.
            if (k < s.size() && s[k] == '0' && !spec.align) {
                spec.fill = '0';
                spec.align = '>';
                ++k;
            }
            int w = 0;
            bool has_w = false;
            while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
                w = w * 10 + (s[k++] - '0');
                has_w = true;
            }
            if (has_w) spec.width = w;
            if (k < s.size() && s[k] == '.') {
                ++k;
                int p = 0;
                while (k < s.size() && s[k] >= '0' && s[k] <= '9') p = p * 10 + (s[k++] - '0');
                spec.precision = p;
            }
            if (k < s.size()) spec.type = s[k];
        }
        // A placeholder with no argument left prints nothing, and surplus arguments are ignored.
        if (next < count) {
            const Arg& a = args[next++];
            const bool numeric = a.kind == Arg::kInt || a.kind == Arg::kUInt || a.kind == Arg::kFloat;
            pad(out, render(a, spec), spec, numeric ? '>' : '<');
        }
        // Continues after the closing brace, as the loop's own step moves past it.
        i = close;
    }
    return out;
}

}  // namespace fmtlite
}  // namespace prism
