// SHA-1 against the published test vectors (FIPS 180-2 appendix A and the
// empty message), including messages whose padding spills into a second block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/digest.h"

namespace {

std::string hex(const std::string& message) {
    std::uint8_t d[20];
    support::sha1(d, message.data(), message.size());
    std::string s;
    char b[3];
    for (std::uint8_t v : d) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

TEST(Sha1, PublishedVectors) {
    struct Case {
        std::string message, digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(c.message), c.digest) << c.message.size() << " bytes";
}

}  // namespace
