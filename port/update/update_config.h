#pragma once
// What the updater takes from the build: the hosts of the release API and
// the release site, the hosts the site's downloads redirect to, and the
// layout of this system's release package.
#include <string>
#include <vector>

#include "port/setup/toolchain.h"

namespace port::update {

// The release repository, as its addresses spell it.
inline constexpr const char* kRepository = "Wyndle/Tandry";

std::string apiHost();
std::string siteHost();
// The site and the hosts that serve its downloads after its redirect.
std::vector<std::string> downloadHosts();

// "https://<site>/": release pages and downloads begin with it.
std::string siteBase();
// "https://<api>/repos/Wyndle/Tandry/releases/latest"
std::string releaseApiAddress();
// "https://<site>/Wyndle/Tandry/releases/download/"
std::string downloadPrefix();

// The package of this system: its name begins with one of the prefixes and
// ends with the suffix; its program folder holds the program file and the
// required files (names below it, "/" between folders).
#ifdef _WIN32
inline constexpr const char* kProgramFileName = "Tandry.exe";
inline constexpr const char* kPackageSuffix = "-windows-x64.zip";
#else
inline constexpr const char* kProgramFileName = "tandry";
inline constexpr const char* kPackageSuffix = "-linux-x64.zip";
#endif
inline constexpr const char* kPackagePrefixes[] = {"QuellhavenRecompiled-", "QuellhavenPC-"};
inline constexpr const char* kPipelinesFileName = "pipelines.bin";
std::vector<std::string> requiredFiles();

// The updater's files in the install folder.
inline constexpr const char* kStagingFolderName = "upd";
inline constexpr const char* kCleanupListName = "update-cleanup.txt";
inline constexpr const char* kLeftoverDownloadName = "update.tmp";
inline constexpr const char* kJournalName = "update-journal.txt";
inline constexpr const char* kListingName = "list.txt";
inline constexpr const char* kOldSuffix = ".old";

}  // namespace port::update
