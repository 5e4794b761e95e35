#include "port/setup/disc_image.h"

#include <cstring>

#include "port/setup/services.h"
#include "port/shell/command_line.h"
#include "port/shell/data_location.h"
#include "port/shell/long_path.h"
#include "prism/disc/disc.h"

namespace setup {

DiscImage::DiscImage() = default;

DiscImage::~DiscImage() {
    partition_.reset();
    disc_.reset();
}

bool DiscImage::open(const std::string& path, std::string& error) {
    return openIdentified(path, error, services().identifyDol);
}

bool DiscImage::openIdentified(const std::string& path, std::string& error, int (*identify)(const void*, std::size_t)) {
    partition_.reset();
    disc_.reset();
    dol_.clear();

    std::string message;
    disc_ = prism::disc::Disc::open(port::pathText(port::longPath(path)), message);
    if (!disc_) {
        error = "Could not read the disc image";
        error += message.empty() ? "." : ": " + message;
        return false;
    }
    partition_ = disc_->open_partition_kind(0, message);
    if (!partition_) {
        // A cut image says so: "no game partition" would send the player
        // looking for the wrong fault.
        if (message.rfind(prism::disc::kTruncatedImage, 0) == 0) {
            error = "The disc image is truncated" + message.substr(std::strlen(prism::disc::kTruncatedImage)) + ".";
        } else {
            error = "The disc image has no game partition.";
        }
        return false;
    }
    const prism::disc::PartitionMeta& meta = partition_->meta();
    if (meta.dol.empty()) {
        error = "The disc image has no main.dol.";
        return false;
    }
    dol_ = meta.dol;

    if (const std::optional<Release> release = releaseOfDolId(identify(dol_.data(), dol_.size()))) {
        release_ = *release;
        return true;
    }
    // The ID goes into a sentence: it ends at a NUL, and other unprintable
    // bytes are shown as '?'.
    std::string id;
    if (meta.boot.size() >= 6) {
        for (int i = 0; i < 6 && meta.boot[i] != 0; ++i) {
            char ch = char(meta.boot[i]);
            id += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
        }
    }
    if (id.size() >= 3 && id.compare(0, 3, "GQV") == 0) {
        error = "This Quellhaven disc (" + id +
                ") is not a supported release. Supported: USA (GQVE01) and Europe (GQVP01), first printing.";
    } else {
        error = "This is not a Quellhaven disc";
        error += id.empty() ? "." : " (game ID " + id + ").";
    }
    return false;
}

bool DiscImage::readFile(const char* path, std::vector<std::uint8_t>& out) const {
    if (!partition_ || !path) return false;
    std::uint32_t size = 0;
    std::uint32_t index = partition_->find_file(path, &size);
    if (index == prism::disc::kNotFound) return false;
    std::unique_ptr<prism::disc::File> file = partition_->open_file(index);
    if (!file) return false;
    out.assign(size, 0);
    std::size_t count = 0;
    while (count < size) {
        std::int64_t n = file->read(out.data() + count, size - count);
        if (n <= 0) break;
        count += std::size_t(n);
    }
    return count == size;
}

std::string DiscImage::dolDigest() const {
    std::uint8_t d[20];
    port::sha1(d, dol_.data(), dol_.size());
    return hexText(d, 20);
}

bool identifyDisc(const std::string& path, Release& release, std::string& error) {
    DiscImage image;
    if (!image.open(path, error)) return false;
    release = image.release();
    return true;
}

}  // namespace setup
