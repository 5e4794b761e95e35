#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/digest.h"

namespace port {

// The options of the command line, filled once by parseCommandLine.
struct CommandLine {
    std::string disc;
    std::string viewerTarget;
    bool viewerRest = false;
    std::string roomViewerArgument;
    std::string mapViewerArgument;
    std::string inputScript;
    float aspect = 0;
    std::int32_t backgroundMode = 0;
    std::uint32_t windowWidth = 0, windowHeight = 0;
    bool fullscreen = false;
    std::string umbravaleVariant;
};

CommandLine& commandLine();
void parseCommandLine(int argc, char** argv);
// The aspect ratio of "auto" (0), "16:9", "16/9", "16x9" or "1.6"; -1 when
// invalid (not a positive number or ratio, or outside the widescreen unit's
// kMinAspect..kMaxAspect).
float parseAspect(const std::string& text);
// --ws-backgrounds: "pillarbox" 0, "stretch" 1, "zoom" 2; -1 for anything else.
int parseBackgroundMode(const std::string& text);
bool hasArgument(int argc, char** argv, const char* name);
std::string argumentAfter(int argc, char** argv, const char* name);

// main.dol identification.
using support::sha1;
// The digest of a supported release (1 USA, 2 European), null for others.
const std::uint8_t* dolRecord(int version);
int isSupportedDol(const void* data, std::size_t length);
// Replaces a release's digest (tests that boot their own executable).
void setSupportedDigest(int version, const std::uint8_t* digest);
// Keeps the executable (it must stay alive) and its section table; 1 GQVE01,
// 2 GQVP01, 0 absent or unsupported.
int identifyDol(const std::uint8_t* bytes, std::int64_t size);
int onlineDolId();

struct DolBytes {
    const std::uint8_t* data;
    std::size_t length;
};
DolBytes dolBytesAt(std::uint32_t address, std::size_t length);
std::uint8_t dolReadU8(std::uint32_t address);
std::uint16_t dolReadU16(std::uint32_t address);
std::uint32_t dolReadU32(std::uint32_t address);
float dolReadF32(std::uint32_t address);

}  // namespace port
