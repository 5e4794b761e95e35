#pragma once
// The application shell's services that setup calls. Until the shell provides
// them, setup carries the least stand-in of its own (shell_standin.cpp); each
// call site goes through this header, so switching to the shell's versions is
// a change here only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace setup::sh {

namespace fs = std::filesystem;

// Data folder: game folders, the short tool folder and the build folders lie
// under it.
fs::path dataDir();
// Points the data folder elsewhere (the shell chooses it at start-up).
void setDataDir(const fs::path& dir);
// The bonus variant's data folder: data folder / "umbravale".
fs::path umbravaleDir();

// Extended-length form of a path for file-system calls; the identity where the
// system has no such form.
fs::path longPath(const fs::path& p);
// A path without a leading "\\?\" or "\\?\UNC\" prefix.
std::string stripLongPathPrefix(const std::string& p);
// UTF-8 display text of a path without the extended-length prefix.
std::string pathText(const fs::path& p);

// SHA-1 (FIPS 180-4) of a buffer.
void sha1(std::uint8_t out[20], const void* bytes, std::size_t length);
// 1 for the supported USA executable, 2 for the European one, 0 otherwise
// (also for null or fewer than 256 bytes).
int isSupportedDol(const void* bytes, std::size_t length);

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
