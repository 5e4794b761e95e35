// Machine probes on Linux: /proc, sysinfo, uname and the DRM devices in /sys.
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "prism/platform/system_info.h"

namespace prism::platform::system_info {

namespace {
std::string trim(std::string s) {
    // The parameter is unsigned char because isspace is undefined for negative values, which bytes
    // above 127 can be where char is signed.
    const auto not_space = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
    // base() of the reverse iterator points just past the last non-space character, so only the
    // tail goes; text made of spaces ends up empty.
    s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
    return s;
}

// A file that cannot be opened gives an empty string, which probe_adapters takes as "not known".
std::string read_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return trim(line);
}
}  // namespace

Probe probe_cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    if (!in) return {"", "Could not open /proc/cpuinfo"};
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first colon only, so later colons stay in the value. The key is trimmed
        // because the file pads it with tabs before the colon. The first matching line wins, so
        // further cores are not read.
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = trim(line.substr(0, colon));
        // "model name" on x86, "Model" or "Hardware" on some ARM kernels.
        if (key == "model name" || key == "Model" || key == "Hardware") return {trim(line.substr(colon + 1)), ""};
    }
    return {"", "No processor name in /proc/cpuinfo"};
}

unsigned long long probe_memory_bytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    // The kernel counts totalram in units of mem_unit bytes; widening first keeps the product from
    // wrapping where unsigned long has 32 bits.
    return static_cast<unsigned long long>(info.totalram) * info.mem_unit;
}

Probe probe_os() {
    struct utsname u {};
    if (::uname(&u) != 0) return {"", "uname failed"};
    return {std::string(u.sysname) + " " + u.release + " build " + u.version, ""};
}

std::vector<std::string> probe_adapters() {
    std::vector<std::string> out;
    std::error_code ec;
    std::vector<std::filesystem::path> cards;
    // With the error code, a missing folder gives an empty loop and so an empty list rather than
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", ec)) {
        const std::string name = entry.path().filename().string();
        // card0, card1, ... (not the connector entries like card0-HDMI-A-1)
        if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) cards.push_back(entry.path());
    }
    // Directory order is unspecified, so sorting keeps the report stable. The order is textual:
    // card10 comes before card2.
    std::sort(cards.begin(), cards.end());
    for (const auto& card : cards) {
        const auto dev = card / "device";
        std::string driver;
        std::ifstream uevent(dev / "uevent");
        for (std::string line; std::getline(uevent, line);)
            if (line.rfind("DRIVER=", 0) == 0) driver = line.substr(7);
        const std::string vendor = read_line(dev / "vendor");
        const std::string device = read_line(dev / "device");
        // Driver "drv" with ids 0x1 and 0x2 reads "drv (0x1:0x2)"; without a driver line the
        // card's folder name stands in, and without both ids the brackets are dropped.
        std::string text = driver.empty() ? card.filename().string() : driver;
        if (!vendor.empty() && !device.empty()) text += " (" + vendor + ":" + device + ")";
        out.push_back(text);
    }
    return out;
}

}  // namespace prism::platform::system_info
