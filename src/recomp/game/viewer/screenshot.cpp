// Screenshots of the viewer's scene: the next picture (the game's 640x480
// picture, without the viewer's window) saved as a PNG file in the data
// folder's "screenshots".
#include <png.h>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/viewer/guest_side.h"

namespace recomp::viewer {
namespace {

// Guards g_shotStatus, which the capture callback writes where the picture is read back while the
// window may be reading it.
std::mutex g_shotMutex;
std::string g_shotStatus;

void setStatus(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_shotMutex);
    g_shotStatus = text;
}

}  // namespace

std::string screenshotStatus() {
    std::lock_guard<std::mutex> lock(g_shotMutex);
    return g_shotStatus;
}

std::string screenshotFileName(const std::string& shotName, const std::string& stamp) {
    std::string name = shotName;
    for (char& ch : name) {
        // Tested byte by byte, so a '/' cannot add a folder to the path and a UTF-8 letter becomes
        // several underscores.
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                          ch == '-' || ch == '.' || ch == '_';
        if (!keep) ch = '_';
    }
    // Keeps the last 80 characters, the end of the name; with a 15-character stamp the file name
    // is at most 107 long.
    if (name.size() > 80) name = name.substr(name.size() - 80);
    return "viewer_" + name + "_" + stamp + ".png";
}

bool writePng(const std::string& path, const std::uint8_t* rgb, u32 width, u32 height, std::string& why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // The 0 asks for no conversion to 8 bits, as the samples already are; the positive row stride
    // of 3 * width bytes means top row first.
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb, png_int_32(3 * width), nullptr)) return true;
    why = image.message[0] ? image.message : "the PNG could not be written";
    png_image_free(&image);
    return false;
}

void requestScreenshot() {
    const PictureHooks& hooks = pictureHooks();
    // Copies the name out so that the viewer's lock is not held during the file system work below.
    const std::string name = withState([](ViewerState& s) { return s.shotName; });
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::filesystem::path folder = hooks.screenshotFolder ? hooks.screenshotFolder() : "screenshots";
    std::error_code ec;
    // With the error code this does not throw; a folder that could not be made shows up later as a
    // failed write.
    std::filesystem::create_directories(folder, ec);
    const std::string file = screenshotFileName(name, stamp);
    const std::string path = (folder / file).string();
    // Set before the capture is requested, so it cannot overwrite the callback's result.
    setStatus("Saving...");
    if (!hooks.requestCapture) {
        setStatus("Screenshot failed: no picture to read");
        logf("[viewer] screenshot FAILED: %s", path.c_str());
        return;
    }
    // The path and file name are captured by value because the callback may run after this
    // function has returned.
    hooks.requestCapture("", 1, [path, file](const std::uint8_t* rgb, std::uint32_t w, std::uint32_t h) {
        std::string why;
        // A null or zero-sized picture stops before writePng and leaves why empty, which the next
        // line turns into "no picture".
        const bool ok = rgb && w && h && writePng(path, rgb, w, h, why);
        if (!ok && why.empty()) why = "no picture";
        setStatus(ok ? "Saved " + file : "Screenshot failed: " + why);
        logf("[viewer] screenshot %s: %s", ok ? "saved" : "FAILED", path.c_str());
    });
}

}  // namespace recomp::viewer
