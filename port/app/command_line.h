#pragma once
#include <cstdint>
#include <string>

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

}  // namespace port
