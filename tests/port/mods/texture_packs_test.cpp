// Texture packs in a data folder of their own: the [textures] section read
// and written through settings.ini, the listing with pack.ini, registration
// with the graphics layer's registry (which pack wins a texture) and
// deletion, which withdraws a pack's textures at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "port/base/data_location.h"
#include "port/base/settings.h"
#include "port/mods/pack_ini.h"
#include "port/mods/texture_packs.h"
#include "prism/texture/replacement/replacement.h"
#include "tests/prism/texture/replacement/files.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"

namespace tp = port::texturePacks;
namespace fs = std::filesystem;
using namespace replacement_test;

namespace {

// Binary mode keeps the "\r\n" of the test data as written. The stream is a temporary, closed at
// the end of its statement, so the file is complete when the call returns.
void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
// A file that can't be opened reads as an empty string, so a search in it fails the expectation
// instead of ending the test.
std::string readText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
std::string section() {
    std::ostringstream out;
    tp::writeSetting(out);
    return out.str();
}

// The enabled list, the registry and the packs folder are reached through free functions and
// outlive a test object, so both SetUp and TearDown clear them; otherwise one test's packs would
// show in the next.
class TexturePacks : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(tp::packsDir());
        tp::resetSetting();
        unsetenv("QV_TEXTURE_PACK_DIR");
        // Shut down before configuring, so that the registry starts from this test's own cache
        // folder and not from an earlier state.
        prism::texture::replacement::shutdown_replacement();
        prism::texture::replacement::configure_replacement({cache.path(), false});
        prism::texture::replacement::set_device_support(prism::texture::replacement::DeviceSupport{true, false, 0});
    }
    void TearDown() override {
        unsetenv("QV_TEXTURE_PACK_DIR");
        tp::resetSetting();
        // Registers again with the list reset and the variable unset, so no pack of this test is
        // asked for any more. This has to come before the registry is shut down.
        tp::registerAll();
        prism::texture::replacement::shutdown_replacement();
        prism::texture::replacement::set_device_support(std::nullopt);
        fs::remove_all(tp::packsDir());
    }
    // A pack with one replacement file of a key, its picture `side` texels
    // square (so a resolved texture tells which pack won).
    static void addTexture(const fs::path& folder, uint64_t tex, uint32_t side) {
        // The key describes the title's texture, 8x8 whatever `side` is, and gives the file its
        // name. winnerSide must build the same width, height and format, or it would look for
        // another file.
        prism::texture::replacement::RuntimeKey k;
        k.width = k.height = 8;
        k.tex_hash = tex;
        k.format = 6;
        write_file(folder / prism::texture::replacement::replacement_file_name(k), rgba_dds(side, side, 1));
    }
    // The side of the texture that the key 8x8 `tex` RGBA8 resolves to; 0
    // when nothing is registered for it.
    static uint32_t winnerSide(uint64_t tex) {
        prism::texture::replacement::RuntimeKey k;
        k.width = k.height = 8;
        k.tex_hash = tex;
        k.format = 6;
        // A registered texture may be found before its picture is loaded: the result is then there
        // but its `texture` is empty. Waiting for the workers and draining what they finished lets
        // the next round see it. After four rounds without a picture the answer is 0 as well.
        for (int i = 0; i < 4; ++i) {
            const auto r = prism::texture::replacement::find_replacement(prism::command_processor::TexMapObject{}, k);
            if (!r) return 0;
            if (r->texture) return r->texture->size.width;
            prism::texture::replacement::wait_for_workers(20000);
            prism::texture::replacement::drain_completed();
        }
        return 0;
    }

    test_support::TempDir cache{"packs-cache"};
    RecordingFactory factory;
};

TEST_F(TexturePacks, TheSectionKeepsValidFolderNamesInOrder) {
    // Of the seven items the empty one, "My Pack" (a space) and "old.pack" (a dot) are dropped,
    // and the second "a" is merged with the first. What is left comes back sorted, not as typed:
    // a, b, gb123.
    EXPECT_EQ(tp::readSetting("textures", "enabled", "b,,My Pack,a,old.pack,a,gb123"), port::SettingsLine::Taken);
    EXPECT_EQ(tp::enabledPacks(), (std::vector<std::string>{"a", "b", "gb123"}));
    EXPECT_EQ(section(), "[textures]\nenabled=a,b,gb123\n");
    // A foreign section and an unknown key in the own section are told apart, and neither changes
    // the list.
    EXPECT_EQ(tp::readSetting("character", "enabled", "x"), port::SettingsLine::NotMine);
    EXPECT_EQ(tp::readSetting("textures", "order", "x"), port::SettingsLine::UnknownKey);
    tp::resetSetting();
    EXPECT_EQ(section(), "[textures]\nenabled=\n");

    // The whole file: read, reset on a reload, written back.
    const fs::path file = cache.path() / "settings.ini";
    writeText(file, "[textures]\nenabled=a,,My Pack,b\n");
    port::loadSettings(file);
    EXPECT_EQ(tp::enabledPacks(), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(port::saveSettings(file));
    EXPECT_NE(readText(file).find("\n[textures]\nenabled=a,b\n"), std::string::npos) << readText(file);
    // The list still holds a and b from the load before; with no [textures] line to overwrite
    // them, the load itself has to reset it.
    writeText(file, "[video]\nvsync=true\n");
    port::loadSettings(file);
    EXPECT_TRUE(tp::enabledPacks().empty()) << "a file without the section enables nothing";
}

TEST_F(TexturePacks, FolderNamesFollowTheRule) {
    // ASCII letters, digits, "-" and "_" pass, up to 40 characters: the last two rows are 40 and
    // 41 long.
    const std::pair<const char*, bool> names[] = {
        {"alpha", true},
        {"gb123", true},
        {"A-b_9", true},
        {"", false},
        {"My Pack", false},
        {"old.pack", false},
        {".download", false},
        {"../up", false},
        {"a/b", false},
        {"\xc3\xa9t\xc3\xa9", false},
        {"0123456789012345678901234567890123456789", true},
        {"01234567890123456789012345678901234567890", false},
    };
    for (const auto& [name, valid] : names) EXPECT_EQ(tp::isValidFolderName(name), valid) << name;
    // Enabling checks the name too: an invalid one is ignored, and deletePack refuses a path that
    // climbs out of the packs folder.
    tp::setPackEnabled("My Pack", true);
    EXPECT_TRUE(tp::enabledPacks().empty());
    EXPECT_FALSE(tp::deletePack("../texture_packs"));
}

TEST_F(TexturePacks, TheListShowsPackFoldersWithTheirPackIni) {
    const fs::path dir = tp::packsDir();
    // Repeated keys differ: the first name counts, but the last version and the last textures.
    // "7x" is read up to the first character that is no digit, giving 7, and the carriage returns
    // don't end up in the values.
    writeText(dir / "alpha" / "pack.ini",
              "textures=12\r\nname=Alpha\r\nname=Second\r\nversion=1.0\r\nversion=2.0 beta\r\ntextures=7x\r\n"
              "filecount=3\r\n");
    fs::create_directories(dir / "beta");
    writeText(dir / "gamma" / "pack.ini", "name=\nfilecount=\n");
    // These three folders have invalid names and "file" is no folder, so the list leaves them out;
    // a link to a folder does count as a pack. That makes four: alpha, beta, gamma, linked.
    fs::create_directories(dir / "My Pack");
    fs::create_directories(dir / "old.pack");
    fs::create_directories(dir / ".download");
    writeText(dir / "file", "not a folder");
    test_support::TempDir elsewhere("packs-linked");
    writeText(elsewhere / "pack.ini", "name=Linked\n");
    fs::create_directory_symlink(elsewhere.path(), dir / "linked");
    tp::setPackEnabled("beta", true);

    std::map<std::string, port::TexturePackInfo> got;
    // Keyed by folder, so the checks don't depend on the order of the scan. The size is asserted
    // first because operator[] would quietly add an empty entry for a missing pack.
    for (const port::TexturePackInfo& p : tp::scan()) got[p.folder] = p;
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got["alpha"].name, "Alpha");
    EXPECT_EQ(got["alpha"].version, "2.0 beta");
    EXPECT_EQ(got["alpha"].textures, 7);
    EXPECT_EQ(got["alpha"].filecount, 3);
    EXPECT_FALSE(got["alpha"].enabled);
    // Without a pack.ini the folder's name stands in, unlike gamma, whose empty name= is taken as
    // it is.
    EXPECT_EQ(got["beta"].name, "beta");
    EXPECT_TRUE(got["beta"].enabled);
    EXPECT_EQ(got["beta"].textures, 0);
    EXPECT_EQ(got["gamma"].name, "") << "name= alone is an empty name";
    EXPECT_EQ(got["linked"].name, "Linked");
    EXPECT_FALSE(tp::isModInstalled(123));
    // The number maps to the folder "gb123"; the bare folder is enough, with no pack.ini in it.
    fs::create_directories(dir / "gb123");
    EXPECT_TRUE(tp::isModInstalled(123));
}

// What someone may leave as a pack's pack.ini: a named pipe (an open would
// wait for a writer), a link to /dev/zero (a read that never ends), a file
// far larger than any pack.ini. The list comes at once, the pack under its
// folder's name.
TEST_F(TexturePacks, APipeADeviceOrAHugeFileAsPackIniIsNotRead) {
    const fs::path dir = tp::packsDir();
    test_support::TempDir elsewhere("packs-huge");
    // The file begins with a valid name line, so a scan that read even its start would list "Huge"
    // instead of "odd".
    writeText(elsewhere / "huge.ini", "name=Huge\n" + std::string(3u << 20, '#'));
    const struct {
        const char* what;
        std::function<bool(const fs::path&)> make;
    } cases[] = {
        {"a named pipe", [](const fs::path& p) { return test_support::makeFifo(p); }},
        {"a link to /dev/zero", [](const fs::path& p) { return test_support::linkTo(p, "/dev/zero"); }},
        {"a file of 3 MiB", [&](const fs::path& p) { return test_support::linkTo(p, elsewhere / "huge.ini"); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "odd");
        fs::create_directories(dir / "odd");
        ASSERT_TRUE(c.make(dir / "odd" / "pack.ini")) << c.what;
        const test_support::Bounded end = test_support::boundedRun([] {
            const std::vector<port::TexturePackInfo> list = tp::scan();
            // _Exit ends the process on the spot, so a wrong list shows as an end other than
            // kReturned, just as a scan that hangs does.
            if (list.size() != 1 || list[0].name != "odd") std::_Exit(3);
        });
        EXPECT_EQ(end, test_support::Bounded::kReturned) << c.what << ": " << test_support::boundedText(end);
    }
}

TEST_F(TexturePacks, ThePackThatSortsLastWinsAndTheEnvironmentFolderBeatsOnlyTheFirst) {
    const fs::path dir = tp::packsDir();
    // The side tells the winner: texture 1 is 8 in alpha, 16 in beta and 32 in the environment
    // folder; texture 2 is 8 in alpha and 32 in the environment folder.
    addTexture(dir / "alpha", 0x1, 8);
    addTexture(dir / "beta", 0x1, 16);
    addTexture(dir / "alpha", 0x2, 8);
    test_support::TempDir env("packs-env");
    addTexture(env.path(), 0x1, 32);
    addTexture(env.path(), 0x2, 32);
    setenv("QV_TEXTURE_PACK_DIR", env.path().c_str(), 1);
    // A pack removed by hand that would sort first stays enabled, is passed
    // over, and alpha takes the first priority.
    tp::readSetting("textures", "enabled", "aaa-gone,alpha,beta");
    // readSetting just stores the names; the textures are registered here.
    tp::registerAll();
    EXPECT_EQ(winnerSide(0x1), 16u) << "beta";
    // Had the missing aaa-gone used up the first place, the environment folder would rank below
    // alpha and this would be 8.
    EXPECT_EQ(winnerSide(0x2), 32u) << "the environment folder over alpha";
    EXPECT_EQ(tp::enabledPacks().size(), 3u);
    for (const port::TexturePackInfo& p : tp::scan()) EXPECT_NE(p.folder, "aaa-gone");

    // Disabled: beta's texture goes at once, alpha and the folder remain.
    unsetenv("QV_TEXTURE_PACK_DIR");
    // One call changes the list, registers again and saves the settings. The 8 is alpha's: with
    // the variable unset, the environment folder's 32 no longer takes part. The name of the
    // missing pack stays in the saved list.
    tp::setPackEnabled("beta", false);
    EXPECT_EQ(winnerSide(0x1), 8u);
    EXPECT_NE(readText(port::settingsPath()).find("[textures]\nenabled=aaa-gone,alpha\n"), std::string::npos);
}

TEST_F(TexturePacks, DeletingAPackRemovesItsFolderAndWithdrawsItsTextures) {
    addTexture(tp::packsDir() / "gb77", 0x77, 8);
    // A file deeper down that is no texture, so that deleting has to remove the whole tree.
    writeText(tp::packsDir() / "gb77" / "files" / "Map" / "map1.szp", "loose");
    tp::setPackEnabled("gb77", true);
    EXPECT_EQ(winnerSide(0x77), 8u);
    EXPECT_NE(readText(port::settingsPath()).find("enabled=gb77\n"), std::string::npos);
    // Deleting also takes the name off the enabled list and saves it, with no separate
    // setPackEnabled call.
    EXPECT_TRUE(tp::deletePack("gb77"));
    EXPECT_FALSE(fs::exists(tp::packsDir() / "gb77"));
    EXPECT_FALSE(tp::isModInstalled(77));
    EXPECT_EQ(winnerSide(0x77), 0u);
    EXPECT_TRUE(tp::enabledPacks().empty());
    EXPECT_NE(readText(port::settingsPath()).find("[textures]\nenabled=\n"), std::string::npos);
    EXPECT_FALSE(tp::deletePack("gb77")) << "nothing left to remove";
}

TEST_F(TexturePacks, AMarkedInstallIsRegisteredOnceAtTheNextApply) {
    addTexture(tp::packsDir() / "gb5", 0x5, 8);
    tp::readSetting("textures", "enabled", "gb5");
    // This miss must not be remembered, since the same key has to resolve after the install is
    // applied.
    EXPECT_EQ(winnerSide(0x5), 0u) << "not registered before";
    tp::applyPending();
    EXPECT_EQ(winnerSide(0x5), 0u) << "nothing was pending";
    tp::markPending();
    tp::applyPending();
    EXPECT_EQ(winnerSide(0x5), 8u);
}

TEST(PackIni, FirstAndLastValuesAndNumbers) {
    // "xname=No" checks that a key matches at the start of a line and not inside it.
    const std::vector<std::string> lines = {"name=One", "textures=5",           "xname=No",
                                            "name=Two", "textures=99999999999", "version="};
    EXPECT_EQ(port::packs::firstValue(lines, "name="), "One");
    EXPECT_EQ(port::packs::lastValue(lines, "name="), "Two");
    // A key with nothing after it gives an empty value, while a missing key such as "files=" gives
    // none; the pack list needs the difference for its names.
    EXPECT_EQ(port::packs::lastValue(lines, "version="), "");
    EXPECT_FALSE(port::packs::firstValue(lines, "files="));
    // 99999999999 doesn't fit an int and is held at the largest one instead of wrapping round.
    EXPECT_EQ(port::packs::leadingNumber(*port::packs::lastValue(lines, "textures=")), 2147483647);
    // Leading blanks are skipped and a sign is kept; text that doesn't begin with a number counts
    // as 0.
    EXPECT_EQ(port::packs::leadingNumber(" 12abc"), 12);
    EXPECT_EQ(port::packs::leadingNumber("-3"), -3);
    EXPECT_EQ(port::packs::leadingNumber("x1"), 0);
    EXPECT_EQ(port::packs::withoutCarriageReturns("a\rb\r"), "ab");
}

}  // namespace
