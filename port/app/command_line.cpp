/*
 * Turns the program's arguments into one shared CommandLine record, reached through commandLine().
 * An aspect, background or window value that cannot be parsed is reported on stderr and leaves the
 * record's earlier value standing. hasArgument and argumentAfter scan argv themselves and never
 * touch the record, so they work before parseCommandLine has run.
 */
#include "port/app/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/recomp/game/gx/aspect_modes.h"

#include "support/regular_file.h"

namespace port {

namespace {
// An input script is some lines of text; a larger file is no script.
constexpr std::uint64_t kInputScriptLimit = 16u << 20;
}  // namespace

CommandLine& commandLine() {
    static CommandLine s_line;
    return s_line;
}

float parseAspect(const std::string& text) {
    if (text == "auto") return 0;
    const char* s = text.c_str();
    char* end = nullptr;
    // strtod stops at the first character it cannot use: "16:9" gives 16 with end at the colon,
    // and the second number then makes the ratio 16 / 9, about 1.78.
    const double first = std::strtod(s, &end);
    // Written as a negated test so that NaN, which compares false with everything, is refused
    // along with zero and negatives.
    if (end == s || !(first > 0)) return -1;
    double ratio = first;
    if (*end != 0) {
        if (*end != '/' && *end != ':' && *end != 'x') return -1;
        const char* second = end + 1;
        const double den = std::strtod(second, &end);
        if (end == second || *end != 0 || !(den > 0)) return -1;
        ratio = first / den;
    }
    // Infinity, and pictures narrower than a tall phone or wider than three
    // screens side by side, are not shapes of a display.
    if (!std::isfinite(ratio) || ratio < recomp::widescreen::kMinAspect || ratio > recomp::widescreen::kMaxAspect)
        return -1;
    return static_cast<float>(ratio);
}

int parseBackgroundMode(const std::string& text) {
    if (text == "pillarbox") return 0;
    if (text == "stretch") return 1;
    if (text == "zoom") return 2;
    return -1;
}

void parseCommandLine(int argc, char** argv) {
    CommandLine& c = commandLine();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--viewer-rest") {
            c.viewerRest = true;
            continue;
        }
        if (a == "--fullscreen") {
            c.fullscreen = true;
            continue;
        }
        // The options from here on take a value, so an argument in last place has nothing to pair
        // with and ends the scan.
        if (i + 1 >= argc) break;
        std::string v = argv[i + 1];
        if (a == "--disc") c.disc = v;
        else if (a == "--model-viewer") c.viewerTarget = v;
        else if (a == "--map-viewer") c.viewerTarget = "(map)", c.mapViewerArgument = v;
        else if (a == "--umbravale" || a == "--umbravale-variant") c.umbravaleVariant = v;
        else if (a == "--input") {
            // The value is itself the script unless it starts with @, which names a file. If that
            // file cannot be read, the text with its @ stays here.
            c.inputScript = v;
            if (!v.empty() && v[0] == '@') {
                support::FileRead read = support::readRegularFile(v.c_str() + 1, kInputScriptLimit);
                if (!read) {
                    std::fprintf(stderr, "--input: %s\n", read.error.c_str());
                } else {
                    std::string content = std::move(read.bytes);
                    while (!content.empty() &&
                           (content.back() == '\n' || content.back() == '\r' || content.back() == ' '))
                        content.pop_back();
                    c.inputScript = content;
                }
            }
        } else if (a == "--room-viewer") c.viewerTarget = "(room)", c.roomViewerArgument = v;
        else if (a == "--aspect") {
            float r = parseAspect(v);
            if (r < 0)
                std::fprintf(stderr, "Ignoring --aspect %s (expected auto, 16:9 or a ratio from 1:4 to 6:1)\n",
                             v.c_str());
            else c.aspect = r;
        } else if (a == "--ws-backgrounds") {
            const int mode = parseBackgroundMode(v);
            if (mode < 0)
                std::fprintf(stderr, "Ignoring --ws-backgrounds %s (pillarbox, stretch or zoom)\n", v.c_str());
            else c.backgroundMode = mode;
        } else if (a == "--window") {
            unsigned w = 0, h = 0;
            // Both numbers must be read and be nonzero: 1280x720 is taken, while 1280 alone or
            // 0x720 is refused.
            if (std::sscanf(v.c_str(), "%ux%u", &w, &h) == 2 && w && h) c.windowWidth = w, c.windowHeight = h;
            else std::fprintf(stderr, "Ignoring --window %s (expected <width>x<height>)\n", v.c_str());
        } else {
            // Passes over the ++i below, so the next argument is looked at as an option of its
            // own.
            continue;  // unknown: skipped alone
        }
        // Steps over the value just used, so that it is not read as an option as well.
        ++i;
    }
}

bool hasArgument(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

// The first occurrence wins, whereas in parseCommandLine a later one overwrites an earlier. The
// result is empty both when the name is absent and when it stands last.
std::string argumentAfter(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return {};
}

}  // namespace port
