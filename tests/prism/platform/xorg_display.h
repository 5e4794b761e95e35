#pragma once
// A private X server whose display has a refresh rate: Xorg with the dummy
// video driver and one mode at the rate the test asks for (Xvfb's modes
// carry none). Started on a free display number (written to a pipe) with a
// configuration and log of its own in `folder`; DISPLAY points at it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/prism/platform/x_server.h"

namespace prism_test {

class XorgDisplay : public XServer {
public:
    // A width x height display refreshing `hz` times a second (a mode whose
    // pixel clock gives that rate exactly). False when Xorg or its dummy
    // driver is missing or the server does not come up.
    bool start(const std::filesystem::path& folder, int width, int height, double hz) {
        namespace fs = std::filesystem;
        if (!fs::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so")) return false;
        fs::create_directories(folder / "conf.d");
        const int htotal = width + 256, vtotal = height + 28;
        const double clock = htotal * double(vtotal) * hz / 1e6;
        char mode[256];
        std::snprintf(mode, sizeof mode, "\"test\" %.6f %d %d %d %d %d %d %d %d +hsync +vsync", clock, width,
                      width + 40, width + 168, htotal, height, height + 1, height + 5, vtotal);
        std::ofstream conf(folder / "xorg.conf");
        conf << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 65536\nEndSection\n"
             << "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 1.0-2000.0\n  VertRefresh 1.0-2000.0\n"
             << "  Modeline " << mode << "\nEndSection\n"
             << "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n"
             << "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Modes \"test\"\n"
             << "    Virtual " << width << " " << height << "\n  EndSubSection\nEndSection\n";
        conf.close();
        return startServer(
            "Xorg",
            {"-config", (folder / "xorg.conf").string(), "-configdir", (folder / "conf.d").string(), "-logfile",
             (folder / "xorg.log").string(), "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts"},
            true, 15000);
    }
};

}  // namespace prism_test
