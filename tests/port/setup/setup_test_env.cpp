// Points the data folder of every setup test process at a temporary folder
// before anything asks for it.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

std::string g_root;

void removeRoot() {
    std::error_code ec;
    if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

const bool kReady = [] {
    // A child test process may be handed its data home.
    if (const char* given = std::getenv("SETUP_TEST_DATA_HOME")) {
        setenv("XDG_DATA_HOME", given, 1);
        return true;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "tandry-setup-data-XXXXXX").string();
    if (mkdtemp(tmpl.data())) {
        g_root = tmpl;
        setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
        std::atexit(removeRoot);
    }
    unsetenv("QV_PORTABLE");
    unsetenv("QV_KEEP_BUILD");
    return true;
}();

}  // namespace
