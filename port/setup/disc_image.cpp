/*
 * Opens a disc image, finds its game partition and decides from the content of main.dol which
 * release it is. openIdentified does the work for open and takes the identifying function as a
 * parameter; the game ID in the boot data only shapes the failure text. Once open, readFile serves
 * files from the partition and dolDigest hashes the kept copy of main.dol.
 */
#include "port/setup/disc_image.h"

#include <cstring>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/setup/services.h"
#include "prism/disc/disc.h"
#include "support/digest.h"

namespace setup {

DiscImage::DiscImage() = default;

// Defined here because the header only forward-declares Disc and Partition, and unique_ptr needs
// the full types to delete them. The partition goes before the disc it was opened from.
DiscImage::~DiscImage() {
    partition_.reset();
    disc_.reset();
}

support::Result<> DiscImage::open(const std::string& path) { return openIdentified(path, services().identifyDol); }

// Callers must check the result before using release(): an unsupported image still fills dol_ and
// partition_, while release_ keeps its earlier value.
support::Result<> DiscImage::openIdentified(const std::string& path, int (*identify)(const void*, std::size_t)) {
    partition_.reset();
    disc_.reset();
    dol_.clear();

    support::Result<std::unique_ptr<prism::disc::Disc>> disc =
        prism::disc::Disc::open(port::pathText(port::longPath(path)));
    if (!disc)
        return support::fail("Could not read the disc image" + (disc.error().empty() ? "." : ": " + disc.error()));
    disc_ = std::move(*disc);
    support::Result<std::unique_ptr<prism::disc::Partition>> partition = disc_->open_partition_kind(0);
    if (!partition) {
        // A cut image says so: "no game partition" would send the player
        // looking for the wrong fault.
        const std::string& message = partition.error();
        // rfind with position 0 is a prefix test. What follows the prefix in the library's message
        // is carried over into the sentence.
        if (message.rfind(prism::disc::kTruncatedImage, 0) == 0)
            return support::fail("The disc image is truncated" +
                                 message.substr(std::strlen(prism::disc::kTruncatedImage)) + ".");
        return support::fail("The disc image has no game partition.");
    }
    partition_ = std::move(*partition);
    const prism::disc::PartitionMeta& meta = partition_->meta();
    if (meta.dol.empty()) return support::fail("The disc image has no main.dol.");
    dol_ = meta.dol;

    if (const std::optional<Release> release = releaseOfDolId(identify(dol_.data(), dol_.size()))) {
        release_ = *release;
        return {};
    }
    // The ID goes into a sentence: it ends at a NUL, and other unprintable
    // bytes are shown as '?'.
    std::string id;
    // Boot data shorter than 6 bytes leaves id empty, and the last sentence then omits the ID. The
    // bytes 'G', 'Q', 'V', 0x01, 0 give "GQV?".
    if (meta.boot.size() >= 6) {
        for (int i = 0; i < 6 && meta.boot[i] != 0; ++i) {
            char ch = char(meta.boot[i]);
            id += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
        }
    }
    // A disc with a supported ID can still end up here, since the match is made on main.dol and
    // not on the ID.
    if (id.size() >= 3 && id.compare(0, 3, "GQV") == 0)
        return support::fail("This Quellhaven disc (" + id +
                             ") is not a supported release. Supported: USA (GQVE01) and Europe (GQVP01), first "
                             "printing.");
    return support::fail("This is not a Quellhaven disc" + (id.empty() ? "." : " (game ID " + id + ")."));
}

bool DiscImage::readFile(const char* path, std::vector<std::uint8_t>& out) const {
    if (!partition_ || !path) return false;
    std::uint32_t size = 0;
    std::uint32_t index = partition_->find_file(path, &size);
    if (index == prism::disc::kNotFound) return false;
    std::unique_ptr<prism::disc::File> file = partition_->open_file(index);
    if (!file) return false;
    // Up to this point a failure leaves out untouched; from here on it has the file's full size.
    out.assign(size, 0);
    std::size_t count = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the file is complete
    // or a read gives 0 or an error. An empty file skips the loop and succeeds.
    while (count < size) {
        std::int64_t n = file->read(out.data() + count, size - count);
        if (n <= 0) break;
        count += std::size_t(n);
    }
    return count == size;
}

std::string DiscImage::dolDigest() const {
    std::uint8_t d[20];
    support::sha1(d, dol_.data(), dol_.size());
    return hexText(d, 20);
}

support::Result<Release> identifyDisc(const std::string& path) {
    DiscImage image;
    if (support::Result<> opened = image.open(path); !opened) return support::fail(opened.error());
    return image.release();
}

}  // namespace setup
