// SHA-1 against the published test vectors (FIPS 180-2 appendix A and the
// empty message), including messages whose padding spills into a second block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/digest.h"

namespace {

// Hashes known messages and compares the result, as lower-case hex text, with the published
// digest. SHA-1 is checked through a single call over the whole message, while SHA-256 is checked
// through an object that takes the message in updates and gives its digest at the finish. The
// SHA-256 cases therefore run once per piece size, and the digest must not depend on the size.
std::string hex(const std::string& message) {
    std::uint8_t d[20];
    support::sha1(d, message.data(), message.size());
    std::string s;
    // Two hex digits and the terminating zero that snprintf writes.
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

namespace {

std::string sha256Hex(const std::string& message, size_t piece) {
    support::Sha256 hash;
    // The last piece is cut to what is left: 1000000 bytes in sevens end with a piece of one byte.
    // An empty message makes no update at all, so the finish has to work on a fresh hash.
    for (size_t at = 0; at < message.size(); at += piece)
        EXPECT_TRUE(hash.update(message.data() + at, std::min(piece, message.size() - at)));
    std::uint8_t d[32];
    EXPECT_TRUE(hash.finish(d));
    return support::hexText(d, sizeof d);
}

// FIPS 180-2 appendix B vectors, fed whole and in odd pieces; a digest that
// was finished refuses to go on.
TEST(Sha256, PublishedVectorsInPieces) {
    struct Case {
        std::string message, digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The large size, 1048576, exceeds every message here, so each goes in with one update at
    // most. Seven does not divide the 64-byte block, so pieces cross block boundaries.
    for (const Case& c : cases)
        for (size_t piece : {size_t(1) << 20, size_t(7)}) EXPECT_EQ(sha256Hex(c.message, piece), c.digest) << piece;
    support::Sha256 done;
    std::uint8_t d[32];
    ASSERT_TRUE(done.finish(d));
    EXPECT_FALSE(done.update("x", 1));
    EXPECT_FALSE(done.finish(d));
}

}  // namespace
