// Disc identification on real GameCube images written by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "port/setup/disc_image.h"
#include "port/setup/release.h"
#include "port/setup/testing.h"
#include "setup_test_util.h"
#include "tests/support/result.h"

using namespace setuptest;
using setup::testing::DiscImageAccess;

namespace {

// Stands in for the retail digests: the marker in main.dol names the release.
const std::map<std::string, std::string> kFiles = {
    {"opening.bnr", std::string(96, 'b')},
    {"data/level.arc", std::string(5000, 'L') + "end"},
    {"data/sound.bin", "sound"},
};

// One disc to write and the whole sentence it must be refused with.
struct Refusal {
    GcmOptions options;
    std::string expected;
};

}  // namespace

// These discs go through the real identification, not markerIdentify. That is why GQVE01, a
// supported ID, is refused here as well: its made-up main.dol is no known printing. An ID of
// another game is quoted in the sentence, a short one such as GA as it stands, and an empty one is
// left out.
TEST(DiscImage, RefusalSentences) {
    TempDir t;
    const std::string dol = makeDol("some executable");
    std::vector<Refusal> cases = {
        {{"GQVE01"},
         "This Quellhaven disc (GQVE01) is not a supported release. Supported: USA (GQVE01) and Europe "
         "(GQVP01), first printing."},
        {{"GQVJ01"},
         "This Quellhaven disc (GQVJ01) is not a supported release. Supported: USA (GQVE01) and Europe "
         "(GQVP01), first printing."},
        {{"GALE01"}, "This is not a Quellhaven disc (game ID GALE01)."},
        {{std::string()}, "This is not a Quellhaven disc."},
        {{"GA"}, "This is not a Quellhaven disc (game ID GA)."},
    };
    // DiscImage::open and identifyDisc must give the same sentence for the same file, so a change
    // to the wording has to reach both.
    for (const Refusal& c : cases) {
        writeBytes(t / "disc.iso", makeGcm(dol, kFiles, c.options));
        setup::DiscImage image;
        EXPECT_EQ(test_support::failureOf(image.open((t / "disc.iso").string())), c.expected);
        EXPECT_EQ(test_support::failureOf(setup::identifyDisc((t / "disc.iso").string())), c.expected);
    }
}

TEST(DiscImage, UnreadableImagesAndMissingParts) {
    TempDir t;
    setup::DiscImage image;
    std::string error = test_support::failureOf(image.open((t / "absent.iso").string()));
    // rfind with position 0 can match only at the very start, so this asks whether the error
    // begins with the sentence. What follows the prefix is not fixed by the test but printed on
    // failure.
    EXPECT_EQ(error.rfind("Could not read the disc image: ", 0), 0u) << error;

    // A supported game ID alone is not enough: the file ends right after its six bytes, so this
    // counts as a read failure and not as an unsupported release.
    writeBytes(t / "short.iso", "GQVE01");
    error = test_support::failureOf(image.open((t / "short.iso").string()));
    EXPECT_EQ(error.rfind("Could not read the disc image: ", 0), 0u) << error;

    // 64 KiB is long enough to hold a disc header, so here the content is at fault and not the
    // length.
    writeBytes(t / "junk.iso", std::string(0x10000, 'j'));
    error = test_support::failureOf(image.open((t / "junk.iso").string()));
    EXPECT_EQ(error.rfind("Could not read the disc image: ", 0), 0u) << error;

    // From here markerIdentify stands in for the real identification. The executable carries a
    // marker, so a refusal must come from the part that is missing.
    GcmOptions wii;
    wii.wii = true;
    writeBytes(t / "wii.iso", makeGcm(makeDol("USA!"), kFiles, wii));
    EXPECT_EQ(test_support::failureOf(DiscImageAccess::open(image, (t / "wii.iso").string(), markerIdentify)),
              "The disc image has no game partition.");

    GcmOptions noDol;
    noDol.noDol = true;
    writeBytes(t / "nodol.iso", makeGcm(makeDol("USA!"), kFiles, noDol));
    EXPECT_EQ(test_support::failureOf(DiscImageAccess::open(image, (t / "nodol.iso").string(), markerIdentify)),
              "The disc image has no main.dol.");
}

// The way through a good image: open, then release, executable, digest and files, once for each
// release.
TEST(DiscImage, AcceptedImageGivesDolDigestAndFiles) {
    TempDir t;
    for (setup::Release release : {setup::Release::Usa, setup::Release::Europe}) {
        const bool usa = release == setup::Release::Usa;
        // Marker and game ID change together, so each round writes a disc that agrees with itself.
        const std::string dol = makeDol(usa ? "code USA! here" : "code EUR! here");
        writeBytes(t / "disc.gcm", makeGcm(dol, kFiles, {usa ? "GQVE01" : "GQVP01"}));
        setup::DiscImage image;
        ASSERT_TRUE(test_support::ok(DiscImageAccess::open(image, (t / "disc.gcm").string(), markerIdentify)));
        EXPECT_EQ(image.release(), release);
        EXPECT_EQ(std::string(image.dol().begin(), image.dol().end()), dol);
        // The digest covers the executable alone, not the whole image, so it can be worked out
        // from the bytes made above.
        EXPECT_EQ(image.dolDigest(), setup::sha1Hex(dol));
        for (const auto& [path, bytes] : kFiles) {
            std::vector<std::uint8_t> out;
            EXPECT_TRUE(image.readFile(path.c_str(), out)) << path;
            EXPECT_EQ(std::string(out.begin(), out.end()), bytes) << path;
        }
        // A path that is not in the table and a path that names a folder are both refused by the
        // return value. The buffer starts filled, as it may when a caller uses it again, and its
        // content after a refusal is left open.
        std::vector<std::uint8_t> out{1, 2, 3};
        EXPECT_FALSE(image.readFile("data/absent.bin", out));
        EXPECT_FALSE(image.readFile("data", out));
    }
}

// Opening reads the headers and main.dol, which lie before the cut, so it must still succeed. The
// loss shows only when the file whose bytes run past the end is read.
TEST(DiscImage, FileBeyondATruncatedImageIsRefused) {
    TempDir t;
    std::map<std::string, std::string> files = {{"zlast.bin", std::string(3000, 'z')}};
    GcmOptions cut;
    cut.cut = 1000;
    writeBytes(t / "cut.iso", makeGcm(makeDol("USA!"), files, cut));
    setup::DiscImage image;
    ASSERT_TRUE(test_support::ok(DiscImageAccess::open(image, (t / "cut.iso").string(), markerIdentify)));
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(image.readFile("zlast.bin", out));
}

// A GCM cut inside its headers or main.dol is called truncated, not a disc
// without a game partition or main.dol.
TEST(DiscImage, ACutImageIsCalledTruncated) {
    TempDir t;
    const std::string whole = makeGcm(makeDol("USA!"), kFiles, {"GQVE01"});
    // The header stores the offset of main.dol at 0x420 as a big-endian word. Each char goes
    // through uint8_t first: where char is signed, a byte of 0x80 or more would otherwise widen to
    // a negative number and spoil the upper bits.
    const std::uint32_t dolOff = std::uint32_t(std::uint8_t(whole[0x420])) << 24 |
                                 std::uint32_t(std::uint8_t(whole[0x421])) << 16 |
                                 std::uint32_t(std::uint8_t(whole[0x422])) << 8 | std::uint8_t(whole[0x423]);
    // Three places to cut: the end of the disc header at 0x440, the start of the apploader at
    // 0x2440, and 64 bytes into main.dol, which is still inside that file's 0x100-byte header.
    for (std::size_t at : {std::size_t{0x440}, std::size_t{0x2440}, std::size_t{dolOff} + 0x40}) {
        writeBytes(t / "cut.iso", whole.substr(0, at));
        setup::DiscImage image;
        const std::string error =
            test_support::failureOf(DiscImageAccess::open(image, (t / "cut.iso").string(), markerIdentify));
        // The offset in the sentence differs with each cut, so only the text before it and the
        // closing full stop are checked.
        EXPECT_EQ(error.rfind("The disc image is truncated: it ends at 0x", 0), 0u) << error;
        EXPECT_EQ(error.back(), '.') << error;
    }
}

TEST(DiscImage, WitConvertedImagesIdentifyTheSame) {
    // `command -v` fails when the shell finds no such program. The test is then skipped, so a
    // machine without wit does not report a failure.
    if (std::system("command -v wit >/dev/null 2>&1") != 0) GTEST_SKIP() << "wit is not installed";
    TempDir t;
    const std::string dol = makeDol("USA! converted");
    writeBytes(t / "disc.iso", makeGcm(dol, kFiles, {"GQVE01"}));
    // Each name serves both as wit's format option and as the file extension.
    for (const char* ext : {"ciso", "wbfs"}) {
        fs::path out = t / (std::string("disc.") + ext);
        std::string cmd = "wit copy -q --" + std::string(ext) + " '" + (t / "disc.iso").string() + "' '" +
                          out.string() + "' >/dev/null 2>&1";
        // A format that wit cannot write counts as a failure, but the loop goes on so that the
        // other one is still tried.
        if (std::system(cmd.c_str()) != 0) {
            ADD_FAILURE() << "wit could not write " << ext;
            continue;
        }
        setup::DiscImage image;
        ASSERT_TRUE(test_support::ok(DiscImageAccess::open(image, out.string(), markerIdentify))) << ext;
        // The container's bytes differ from the plain image, yet the digest must not, since it is
        // taken from the executable inside.
        EXPECT_EQ(image.dolDigest(), setup::sha1Hex(dol)) << ext;
        std::vector<std::uint8_t> level;
        EXPECT_TRUE(image.readFile("data/level.arc", level)) << ext;
        EXPECT_EQ(std::string(level.begin(), level.end()), kFiles.at("data/level.arc")) << ext;
    }
}

// A CISO cut short inside its last block: the file table still says the file
// is there, and reading it ends early.
TEST(DiscImage, FileEndingEarlyKeepsItsSizeWithZeros) {
    if (std::system("command -v wit >/dev/null 2>&1") != 0) GTEST_SKIP() << "wit is not installed";
    TempDir t;
    std::string big(3000000, '\0');
    // The letters run from A to W and repeat every 23 bytes. No byte is zero, so the zeros that
    // fill a missing tail can be told from file data further down.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('A' + i % 23);
    writeBytes(t / "disc.iso", makeGcm(makeDol("USA!"), {{"zz_big.bin", big}}, {"GQVE01"}));
    std::string cmd =
        "wit copy -q --ciso '" + (t / "disc.iso").string() + "' '" + (t / "disc.ciso").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Takes 500000 bytes off the end of a file that holds 3000000 bytes of content.
    fs::resize_file(t / "disc.ciso", fs::file_size(t / "disc.ciso") - 500000);
    setup::DiscImage image;
    ASSERT_TRUE(test_support::ok(DiscImageAccess::open(image, (t / "disc.ciso").string(), markerIdentify)));
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(image.readFile("zz_big.bin", out));
    // readFile reports the failure but still sizes the buffer to what the file table says. This
    // must be an ASSERT, since the loops below index both buffers by the same position.
    ASSERT_EQ(out.size(), big.size());
    // Counts the leading bytes that match. The first filled zero stops the count, because the
    // source has none; a count equal to the full size would mean that nothing was lost.
    std::size_t read = 0;
    while (read < out.size() && out[read] == std::uint8_t(big[read])) ++read;
    EXPECT_LT(read, big.size());
    // After the first mismatch only zeros may follow, so no leftover or half-read bytes reach the
    // caller.
    for (std::size_t i = read; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

// The plain numbers of the other layers, each turned into a release at one
// edge: the shell's DOL identification (1, 2) and the disc slots (0, 1).
TEST(Release, EdgeNumbers) {
    using setup::Release;
    // An empty release marks a number that names none: 0 and 3 lie just outside the valid pair,
    // and -1 covers negative input.
    struct Case {
        int dolId;
        std::optional<Release> release;
    } const ids[] = {{1, Release::Usa}, {2, Release::Europe}, {0, std::nullopt}, {3, std::nullopt}, {-1, std::nullopt}};
    for (const Case& c : ids) EXPECT_EQ(setup::releaseOfDolId(c.dolId), c.release) << c.dolId;
    EXPECT_EQ(setup::slotIndex(Release::Usa), 0);
    EXPECT_EQ(setup::slotIndex(Release::Europe), 1);
    // Goes there and back for each entry of kReleases, so a release added to that list is checked
    // without a change here.
    for (Release r : setup::kReleases) EXPECT_EQ(setup::slotRelease(setup::slotIndex(r)), r);
    EXPECT_STREQ(setup::gameId(Release::Usa), "GQVE01");
    EXPECT_STREQ(setup::gameId(Release::Europe), "GQVP01");
}
