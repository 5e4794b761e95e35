// Asks for a crash description the way start-up recovery does and, when the
// player chose Send report, sends the report folder given with it:
//   crash_description_probe <report folder> <answer file> [host]
// The answer file gets "send", "cancel" or "unavailable", a line feed and
// the description; the inbox comes from QV_CRASH_ENDPOINT.
#include <cstdio>
#include <fstream>
#include <string>

#include "port/diagnostics/description_window.h"
#include "port/diagnostics/report_sending.h"

// What the system's D-Bus and GL libraries keep to the end of the process is
// theirs, not a leak of the window's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libGLX_mesa.so\n"; }

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string description;
    const port::crash::DescriptionAnswer answer = port::crash::askDescription(description, argc > 3 ? argv[3] : "");
    const char* word = answer == port::crash::DescriptionAnswer::send     ? "send"
                       : answer == port::crash::DescriptionAnswer::cancel ? "cancel"
                                                                          : "unavailable";
    {
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << word << '\n' << description;
    }
    if (answer != port::crash::DescriptionAnswer::send) return 0;
    port::crash::SavedReport report{argv[1], "00000000000000aa"};
    const support::Result<long> r =
        port::crash::sendReport(report, description, {"/nonexistent-data", "/nonexistent-config"});
    std::printf("%s\n", r ? "sent" : r.error().c_str());
    return r ? 0 : 1;
}
