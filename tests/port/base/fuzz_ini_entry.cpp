// Fuzz entry for the program's INI files: any bytes, read as settings.ini,
// install.ini and last_run_state.ini, must load without a crash. Shared by the
// libFuzzer target and the replay test. A damaged settings file is moved
// aside, so each run writes its input afresh into a private folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "port/base/data_location.h"
#include "port/base/install_ini.h"
#include "port/base/recovery.h"
#include "port/base/settings.h"
#include "tests/support/temp_dir.h"

namespace {
// Removed when the fuzzer or the replay test ends.
const std::filesystem::path& folder() {
    static const test_support::TempDir tmp("tandry-ini-fuzz");
    static const std::filesystem::path dir = tmp.path().empty() ? std::filesystem::temp_directory_path() : tmp.path();
    return dir;
}
void put(const std::filesystem::path& file, const uint8_t* data, size_t size) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path settings = folder() / "settings.ini", install = folder() / "install.ini",
                                state = folder() / "last_run_state.ini";
    put(settings, data, size);
    put(install, data, size);
    put(state, data, size);
    // The damaged copies pile up otherwise; a real folder keeps a few.
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder(), ec))
        if (e.path().filename().string().rfind("settings.ini.corrupt", 0) == 0) std::filesystem::remove(e.path(), ec);
    port::loadSettings(settings);
    port::InstallRecord record;
    port::DataLocation location;
    location.programDir = folder();
    port::readInstallIni(install, record, location);
    const port::recovery::RunState s = port::recovery::readState(state);
    if (s.failed_starts < 0 || s.crashes_in_row < 0) __builtin_trap();
    (void)port::recovery::stateFileText(s);
    return 0;
}
