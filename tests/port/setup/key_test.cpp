// SHA-1, the module key and the up-to-date test.
#include <gtest/gtest.h>

#include <cstdio>

#include "port/base/data_location.h"
#include "port/base/version.h"
#include "port/setup/compile.h"
#include "port/setup/disc_image.h"
#include "port/setup/embedded.h"
#include "port/setup/files.h"
#include "port/setup/main_dol.h"
#include "port/setup/module_key.h"
#include "port/setup/testing.h"
#include "setup_test_util.h"
#include "support/module_flags.h"
#include "tests/support/shell_command.h"

using namespace setuptest;
using setup::testing::DiscImageAccess;

namespace {

// SHA-1 from the system's sha1sum, as an independent reference.
std::string sha1sum(const std::string& bytes) {
    TempDir t;
    writeBytes(t / "in", bytes);
    // sha1sum prints the file name after the digest, so only the 40 hex digits are kept.
    return test_support::runCommand("sha1sum '" + (t / "in").string() + "'").out.substr(0, 40);
}

// The eight texts a module is built from, in the order in which the key lists their digests. The
// layout test walks this array to build the expected text, so the array and inputs() must keep
// that order.
struct Texts {
    std::string s[8] = {"main = .text:0x80003100; // type:function size:0x10\n",
                        "splits\n",
                        "",
                        "# hooks\n",
                        "ctx\n",
                        "abi\n",
                        "rt\n",
                        "recompiler\n"};
    setup::BuildInputs inputs() const {
        setup::BuildInputs in;
        in.symbols = s[0];
        in.splits = s[1];
        in.versionMap = s[2];
        in.hooks = s[3];
        in.ctxHeader = s[4];
        in.moduleAbi = s[5];
        in.moduleRuntime = s[6];
        in.recompilerSource = s[7];
        return in;
    }
};

}  // namespace

TEST(Sha1, KnownVectorsAndHexText) {
    EXPECT_EQ(setup::sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(setup::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(setup::sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(setup::sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // SHA-1 pads with one marker byte and an 8-byte length. 55 bytes therefore just fill a 64-byte
    // block, while 56 spill into a second; 119 and 120 do the same one block later. 63, 64 and 65
    // surround the block size itself.
    for (std::size_t n : {55, 56, 63, 64, 65, 119, 120, 1000}) {
        std::string s(n, '\0');
        // Steps through values beyond 127, so bytes with the high bit set are hashed too.
        for (std::size_t i = 0; i < n; ++i) s[i] = char(i * 7 + 1);
        EXPECT_EQ(setup::sha1Hex(s), sha1sum(s)) << n;
    }
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    // Two lower-case digits for each byte, with leading zeros kept.
    EXPECT_EQ(setup::hexText(bytes, 3), "00ab7f");
}

// 0 means not supported. A null pointer is refused, 255 bytes are one short of a DOL header, and
// the last call passes a complete file that matches no known release.
TEST(SupportedDol, GateRefusesWhatItDoesNotKnow) {
    std::string dol = makeDol(std::string(512, 'x'));
    EXPECT_EQ(port::isSupportedDol(nullptr, 1000), 0);
    EXPECT_EQ(port::isSupportedDol(dol.data(), 255), 0);
    EXPECT_EQ(port::isSupportedDol(dol.data(), dol.size()), 0);
}

// Writes the key text out by hand and hashes it with sha1sum, so neither the layout nor the digest
// is checked against itself. A change to the layout changes each key, and modules built earlier no
// longer count as current.
TEST(ModuleKey, TextLayoutMatchesAnIndependentDigest) {
    Texts texts;
    setup::DiscImage image;
    std::string dolBytes = makeDol("key test");
    DiscImageAccess::make(image, std::vector<std::uint8_t>(dolBytes.begin(), dolBytes.end()), setup::Release::Usa);
    std::string want = "abi 8\nprogram " + port::programVersion() + "\ngame GQVE01 " + sha1sum(dolBytes) + "\n";
    // Each flag is followed by a blank and no line end comes after the last one, so the digest of
    // the first text shares the line with the flags.
    for (const std::string& a : support::moduleCompilerArgs()) want += a + " ";
    want += "-O2, -O1 past 2000 lines, -O0 past 5000 lines ";
    for (const std::string& a : support::moduleLinkerArgs()) want += a + " ";
    // Every text enters as a digest of fixed length, so moving bytes from the end of one to the
    // start of the next still changes the key.
    for (const std::string& s : texts.s) want += sha1sum(s) + "\n";
    EXPECT_EQ(setup::moduleKeyText(image, texts.inputs()), want);
    EXPECT_EQ(setup::moduleKey(image, texts.inputs()), sha1sum(want));
    // An empty text keeps its own line with the digest of nothing.
    EXPECT_NE(want.find("\n" + sha1sum("") + "\n"), std::string::npos);  // the empty version map
    // The Linux module unwinds and wraps like the guest.
    auto has = [](const std::vector<std::string>& v, const char* a) {
        return std::find(v.begin(), v.end(), a) != v.end();
    };
    EXPECT_TRUE(has(support::moduleCompilerArgs(), "-fwrapv"));
    EXPECT_TRUE(has(support::moduleLinkerArgs(), "--eh-frame-hdr"));
}

TEST(ModuleKey, EveryInputChangesTheKey) {
    Texts texts;
    std::string dolBytes = makeDol("key test");
    setup::DiscImage usa, europe, other;
    DiscImageAccess::make(usa, std::vector<std::uint8_t>(dolBytes.begin(), dolBytes.end()), setup::Release::Usa);
    // The same executable under another release: only the game ID in the key text differs.
    DiscImageAccess::make(europe, std::vector<std::uint8_t>(dolBytes.begin(), dolBytes.end()), setup::Release::Europe);
    // Flips a single bit and keeps the length, so the key has to depend on the content of the
    // executable and not just on its size.
    dolBytes.back() ^= 1;
    DiscImageAccess::make(other, std::vector<std::uint8_t>(dolBytes.begin(), dolBytes.end()), setup::Release::Usa);
    const std::string base = setup::moduleKey(usa, texts.inputs());
    EXPECT_EQ(base.size(), 40u);
    EXPECT_NE(setup::moduleKey(europe, texts.inputs()), base);
    EXPECT_NE(setup::moduleKey(other, texts.inputs()), base);
    // One blank is added to each text in turn, with the other seven fresh. This takes the version
    // map from empty to not empty.
    for (int i = 0; i < 8; ++i) {
        Texts changed;
        changed.s[i] += " ";
        EXPECT_NE(setup::moduleKey(usa, changed.inputs()), base) << "text " << i;
    }
    EXPECT_EQ(setup::moduleKey(usa, texts.inputs()), base);  // and nothing else does
}

// Compares the texts compiled into the program with the files in the source tree. They feed the
// key and the build, so a stale or altered copy would go into both.
TEST(ModuleKey, EmbeddedTextsAreTheFilesBytes) {
    EXPECT_EQ(setup::hooksListText(), readBytes(fs::path(TANDRY_SOURCE_DIR) / "tools/recomp/hooks.txt"));
    EXPECT_EQ(setup::ctxHeaderText(), readBytes(fs::path(TANDRY_SOURCE_DIR) / "src/recomp/ctx.h"));
    EXPECT_EQ(setup::moduleRuntimeText(), readBytes(fs::path(TANDRY_SOURCE_DIR) / "src/recomp/module_rt.cpp"));
    EXPECT_TRUE(setup::splitsText(true).empty());
    EXPECT_TRUE(setup::versionMapText(false).empty());
    EXPECT_FALSE(setup::recompilerSourceText().empty());
}

TEST(ModuleKey, ModuleIsCurrentOnlyWithModuleAndExactKey) {
    Texts texts;
    std::string dolBytes = makeDol("current test");
    setup::DiscImage image;
    DiscImageAccess::make(image, std::vector<std::uint8_t>(dolBytes.begin(), dolBytes.end()), setup::Release::Europe);
    const fs::path game = setup::gameFolder(setup::Release::Europe);
    EXPECT_EQ(game, port::dataDir() / "game" / "GQVP01");
    EXPECT_EQ(setup::modulePath(setup::Release::Europe), game / setup::kModuleFileName);
    // Clears what an earlier run may have left, since the first check needs an empty folder.
    fs::remove_all(game);
    const std::string key = setup::moduleKey(image, texts.inputs());
    EXPECT_FALSE(setup::moduleCurrent(image, texts.inputs()));  // nothing there
    // The key is put in place before the module, to show that a matching key alone is not enough.
    writeBytes(game / "module.key", key);
    EXPECT_FALSE(setup::moduleCurrent(image, texts.inputs()));  // no module
    writeBytes(game / setup::kModuleFileName, "module");
    EXPECT_TRUE(setup::moduleCurrent(image, texts.inputs()));
    std::string upper = key;
    for (char& c : upper) c = char(std::toupper(c));
    // The key file must match byte for byte. A trailing newline, capitals, a missing digit and an
    // empty file all count as out of date, although the module stays in place throughout.
    for (const std::string& stale : {key + "\n", upper, key.substr(0, 39), std::string()}) {
        writeBytes(game / "module.key", stale);
        EXPECT_FALSE(setup::moduleCurrent(image, texts.inputs())) << stale;
    }
    fs::remove(game / "module.key");
    // The opposite half: a module without a key file is not current.
    EXPECT_FALSE(setup::moduleCurrent(image, texts.inputs()));
    fs::remove_all(game);
}
