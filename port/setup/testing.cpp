/*
 * Lets tests fill a disc image from bytes, open one with their own identity check, and replace the
 * shared services by assigning through services().
 */
#include "port/setup/testing.h"

namespace setup::testing {

void DiscImageAccess::make(DiscImage& image, std::vector<std::uint8_t> dol, Release release) {
    image.dol_ = std::move(dol);
    image.release_ = release;
}

support::Result<> DiscImageAccess::open(DiscImage& image, const std::string& path,
                                        int (*identify)(const void*, std::size_t)) {
    return image.openIdentified(path, identify);
}

void setServices(const Services& s) { services() = s; }

}  // namespace setup::testing
