#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/setup/files.h"
#include "port/setup/release.h"
#include "support/result.h"

namespace prism::disc {
class Disc;
class Partition;
}  // namespace prism::disc

namespace setup {

namespace testing {
struct DiscImageAccess;
}

// One opened disc image of a supported release: its game partition and the
// bytes of main.dol. Read only once open; belongs to the thread that opened it.
class DiscImage {
public:
    DiscImage();
    ~DiscImage();
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    // Opens the image and identifies the release by the digest of main.dol.
    // A failure holds the sentence shown to the user.
    support::Result<> open(const std::string& path);
    // Reads a whole file of the game partition. The vector keeps the file's
    // full size (zero past what was read) even when reading ends early.
    bool readFile(const char* path, std::vector<std::uint8_t>& out) const;
    // SHA-1 of main.dol, 40 lowercase hex digits.
    std::string dolDigest() const;

    const std::vector<std::uint8_t>& dol() const { return dol_; }
    // Valid after a successful open.
    Release release() const { return release_; }

private:
    friend struct testing::DiscImageAccess;
    support::Result<> openIdentified(const std::string& path, int (*identify)(const void*, std::size_t));

    std::unique_ptr<prism::disc::Disc> disc_;
    std::unique_ptr<prism::disc::Partition> partition_;
    std::vector<std::uint8_t> dol_;
    Release release_ = Release::Usa;
};

// Opens a temporary image for its release and closes it again.
support::Result<Release> identifyDisc(const std::string& path);

}  // namespace setup
