#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "src/recomp/console/core/version.h"

namespace port {

struct DataLocation;

// The installed disc images and the version to play (install.ini).
struct InstallRecord {
    std::string usDisc;   // path of the USA disc image, empty when not installed
    std::string palDisc;  // path of the European disc image, empty when not installed
    recomp::ver::Release base = recomp::ver::Release::Usa;
};
InstallRecord& installRecord();

void readInstallIni();
// Discs named on the command line take their slot over the saved ones:
// --us-disc and --pal-disc their own, a plain --disc (when neither is given)
// the slot of the release it holds.
void applyCommandLineDiscs(InstallRecord& record, const std::string& usDisc, const std::string& palDisc,
                           const std::string& disc, recomp::ver::Release discRelease);
// False (with one log line) when the file could not be written.
bool writeInstallIni();
std::string discPathRelative(const std::string& discPath);
void resolveDiscPath(std::string& discPath, const std::string& relative);

// The same on a given file and folder choice.
void readInstallIni(const std::filesystem::path& file, InstallRecord& record, const DataLocation& location);
bool writeInstallIni(const std::filesystem::path& file, const InstallRecord& record, const DataLocation& location);
std::string discPathRelative(const std::string& discPath, const std::filesystem::path& programDir);
void resolveDiscPath(std::string& discPath, const std::string& relative, const DataLocation& location);

}  // namespace port
