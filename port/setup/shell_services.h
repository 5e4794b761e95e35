#pragma once
// The application shell's services that setup calls. Where the shell does not
// provide one yet, setup carries the least stand-in of its own
// (shell_standin.cpp); each call site goes through this header, so switching
// to the shell's version is a change here only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "port/shell/command_line.h"
#include "port/shell/data_location.h"
#include "port/shell/long_path.h"

namespace setup::sh {

namespace fs = std::filesystem;

// Data folder (game folders, the short tool folder, the build folders) and
// the bonus variant's folder.
using port::dataDir;
using port::umbravaleDir;
// Extended-length form of a path for file-system calls, and the UTF-8
// display text without that prefix.
using port::longPath;
using port::pathText;
inline std::string stripLongPathPrefix(const std::string& p) {
    return port::stripLongPathPrefix(fs::path(p)).string();
}

// SHA-1 (FIPS 180-4) of a buffer, and the identity gate: 1 for the supported
// USA executable, 2 for the European one, 0 otherwise.
using port::isSupportedDol;
using port::sha1;

// Disc paths chosen on the start screen; written to install.ini.
struct InstallRecord {
    std::string usaDisc;
    std::string europeDisc;
    std::string usaRelative;
    std::string europeRelative;
    std::string base;
};
InstallRecord& installRecord();
bool writeInstallIni();

}  // namespace setup::sh
