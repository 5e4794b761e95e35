#pragma once
// The package download: the offered release's package, proved to be a
// download of this program's own release, fetched into the staging folder
// over hosts of the allow-list only, checked against the release's SHA-256
// before anything reads it, unpacked and checked to hold a whole program.
#include <atomic>
#include <filesystem>
#include <string>

namespace port::update {

bool isAllowedDownloadHost(const std::string& host);
// The host of an address, or "?".
std::string hostOf(const std::string& address);
// The file's SHA-256 as 64 lower-case hexadecimal digits; false when it
// cannot be read, or when `cancel` is set between two blocks.
bool sha256File(const std::filesystem::path& file, std::string& out, const std::atomic<bool>* cancel = nullptr);

// The one address the package may have: the download prefix, the tag, "/"
// and the package name.
std::string expectedPackageAddress(const std::string& tag, const std::string& assetName);
// The program folder of an unpacked package: the folder itself when it holds
// the program file, else the one subfolder that does; empty when none or two.
std::filesystem::path findProgramFolder(const std::filesystem::path& staging);

}  // namespace port::update
