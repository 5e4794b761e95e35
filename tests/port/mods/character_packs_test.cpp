// Character packs in a data folder of the test's own: which ids may name a
// folder, the [character] section, the list, the selection and QV_CHARACTER,
// the four sound files served, and the protagonist's model patched in real
// guest memory over the game's archive as the game decompressed it, read
// from a disc image through the DVD layer. The archive is written by the
// tests' own RARC writer and Yay0 encoder (character_archive.py). The picker
// runs on the platform's ImGui context without a window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "port/mods/character_packs.h"
#include "port/start/character_picker.h"
#include "prism/dvd/dvd.h"
#include "src/recomp/console/core/memory.h"
#include "tests/port/menu/menu_rig.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace cp = port::characterPacks;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    test_support::writeText(p, text);
}

std::string section() {
    std::ostringstream out;
    cp::writeSetting(out);
    return out.str();
}

// What the game reads of a disc path through the pack: its bytes, or "(disc)".
std::string served(const char* path) {
    const port::providers::VirtualFileId id = cp::openFile(path);
    if (id < 0) return "(disc)";
    std::string out(cp::fileSize(id), '\0');
    return cp::readFile(id, out.data(), std::int32_t(out.size()), 0) == std::int32_t(out.size()) ? out : "(short)";
}

class CharacterPacks : public menu_test::MenuRig {
protected:
    void SetUp() override {
        MenuRig::SetUp();
        fs::remove_all(cp::charactersDir());
        unsetenv("QV_CHARACTER");
        unsetenv("QV_CHARACTER_DIR");
        cp::resetSetting();
    }
    void TearDown() override {
        unsetenv("QV_CHARACTER");
        unsetenv("QV_CHARACTER_DIR");
        cp::resetSetting();
        fs::remove_all(cp::charactersDir());
        MenuRig::TearDown();
    }
    static fs::path pack(const std::string& id) { return cp::charactersDir() / id; }
    static void addPack(const std::string& id, const std::string& ini) { put(pack(id) / "pack.ini", ini); }
};

// An id reaches a path only by the folder-name rule; "ollo" and "env" are
// never folders of "characters".
TEST_F(CharacterPacks, TheIdRule) {
    // A pack.ini and a bank where "../.." would lead, had the id not been
    // refused: the data home itself.
    const fs::path above = cp::charactersDir() / ".." / "..";
    put(above / "pack.ini", "name=Not a pack\n");
    put(above / "OllSec0_0.aw", "outside the characters folder");
    addPack("hero", "name=Hero\n");
    addPack("Hero_2-x", "name=Two\n");
    const struct {
        std::string id;
        bool valid, selectable, deletable;
    } cases[] = {
        {"../..", false, false, false}, {"..", false, false, false},      {"env", true, false, false},
        {"ollo", true, false, false},   {"", false, false, false},        {"a b", false, false, false},
        {"a.b", false, false, false},   {"hero/..", false, false, false}, {std::string(41, 'h'), false, false, false},
        {"hero", true, true, true},     {"Hero_2-x", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id '" + c.id + "'");
        EXPECT_EQ(cp::isValidId(c.id), c.valid);
        cp::setSelected(c.id);
        EXPECT_EQ(cp::selected(), c.selectable ? c.id : "ollo");
        EXPECT_EQ(served("/AudioRes/Banks/OllSec0_0.aw"), "(disc)");
        setenv("QV_CHARACTER", c.id.c_str(), 1);
        EXPECT_EQ(cp::selected(), c.selectable ? c.id : "ollo");
        unsetenv("QV_CHARACTER");
    }
    for (const auto& c : cases) {
        if (!c.deletable) {
            EXPECT_FALSE(cp::deletePack(c.id)) << c.id;
        }
    }
    EXPECT_TRUE(fs::exists(above / "pack.ini"));
    EXPECT_TRUE(cp::deletePack("Hero_2-x"));
    EXPECT_FALSE(fs::exists(pack("Hero_2-x")));
    fs::remove(above / "pack.ini");
    fs::remove(above / "OllSec0_0.aw");
}

TEST_F(CharacterPacks, TheSettingsSection) {
    EXPECT_EQ(section(), "[character]\nid=ollo\n");
    EXPECT_EQ(cp::readSetting("character", "id", "hero"), port::SettingsLine::Taken);
    EXPECT_EQ(section(), "[character]\nid=hero\n");
    EXPECT_EQ(cp::readSetting("character", "id", std::string(50, 'x')), port::SettingsLine::Taken);
    EXPECT_EQ(section(), "[character]\nid=" + std::string(40, 'x') + "\n");
    EXPECT_EQ(cp::readSetting("character", "name", "x"), port::SettingsLine::UnknownKey);
    EXPECT_EQ(cp::readSetting("textures", "id", "x"), port::SettingsLine::NotMine);
    cp::resetSetting();
    EXPECT_EQ(section(), "[character]\nid=ollo\n");
}

TEST_F(CharacterPacks, TheListAndTheSelection) {
    addPack("hero", "version=1\r\nname=The Hero\r\nname=second\r\n");
    addPack("plain", "author=me\n");
    fs::create_directories(pack("nopackini"));
    addPack("My Pack", "name=spaces\n");
    addPack("ollo", "name=a second ollo\n");
    const test_support::TempDir elsewhere("character-elsewhere");
    put(elsewhere.path() / "linked" / "pack.ini", "name=Linked\n");
    ASSERT_EQ(symlink((elsewhere.path() / "linked").c_str(), pack("linked").c_str()), 0);
    put(elsewhere.path() / "envpack" / "pack.ini", "name=From the environment\n");

    auto ids = [] {
        std::vector<std::string> out;
        for (const port::CharacterPackInfo& p : cp::scan()) out.push_back(p.id + "=" + p.displayName);
        std::sort(out.begin() + 1, out.end());
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"ollo=Ollo", "hero=The Hero", "plain=plain"}));
    setenv("QV_CHARACTER_DIR", (elsewhere.path() / "envpack").c_str(), 1);
    const std::vector<port::CharacterPackInfo> withEnv = cp::scan();
    ASSERT_EQ(withEnv.size(), 4u);
    EXPECT_EQ(withEnv.back().id, "env");
    EXPECT_EQ(withEnv.back().displayName, "From the environment");

    // The environment's choice wins while it names a pack.
    cp::setSelected("hero");
    EXPECT_EQ(cp::selected(), "hero");
    setenv("QV_CHARACTER", "env", 1);
    EXPECT_EQ(cp::selected(), "env");
    setenv("QV_CHARACTER", "nopackini", 1);
    EXPECT_EQ(cp::selected(), "ollo");
    setenv("QV_CHARACTER", "linked", 1);
    EXPECT_EQ(cp::selected(), "ollo");
    unsetenv("QV_CHARACTER");
    // Deleting the selected pack selects the game's own protagonist.
    EXPECT_TRUE(cp::deletePack("hero"));
    EXPECT_EQ(cp::selected(), "ollo");
    EXPECT_EQ(section(), "[character]\nid=ollo\n");
    // A link as the pack folder goes, not what it points to.
    EXPECT_TRUE(cp::deletePack("linked"));
    EXPECT_TRUE(fs::exists(elsewhere.path() / "linked" / "pack.ini"));

    // "characters" itself a link: none of its folders count.
    fs::remove_all(cp::charactersDir());
    put(elsewhere.path() / "chars" / "other" / "pack.ini", "name=Other\n");
    ASSERT_EQ(symlink((elsewhere.path() / "chars").c_str(), cp::charactersDir().c_str()), 0);
    EXPECT_EQ(cp::scan().size(), 2u);
    cp::setSelected("other");
    EXPECT_EQ(cp::selected(), "ollo");
    fs::remove(cp::charactersDir());
}

TEST_F(CharacterPacks, TheFourSoundFilesAreServedFromTheSelectedPack) {
    addPack("hero", "name=Hero\n");
    put(pack("hero") / "OllSec0_0.aw", "bank zero of the hero");
    put(pack("hero") / "OllSec1_0.aw", "bank one");
    put(pack("hero") / "OllSec2_0.aw", "bank two");
    addPack("imp", "name=Imp\n");
    put(pack("imp") / "JaiInit.aaf", "the imp's sound init");
    put(pack("imp") / "OllSec0_0.aw", "the imp's bank");

    // The game's own protagonist: every path is the disc's.
    for (const cp::SoundSlot& s : cp::kSoundSlots) EXPECT_EQ(served(s.discPath), "(disc)");
    cp::setSelected("hero");
    std::string log = menu_test::MenuRig::logOf([] {
        EXPECT_EQ(served("/AudioRes/Banks/OllSec0_0.aw"), "bank zero of the hero");
        EXPECT_EQ(served("/AudioRes/Banks/OllSec2_0.aw"), "bank two");
        EXPECT_EQ(served("/AudioRes/JaiInit.aaf"), "(disc)");
        EXPECT_EQ(served("/AudioRes/JaiInit.aaf"), "(disc)");
        EXPECT_EQ(served("/audiores/banks/ollsec0_0.aw"), "(disc)");
    });
    EXPECT_NE(log.find("[character] /AudioRes/Banks/OllSec0_0.aw served from the pack 'hero' (21 bytes)"),
              std::string::npos)
        << log;
    // A slot is read once for its pack.
    const std::string missing = "[character] /AudioRes/JaiInit.aaf: not served (no JaiInit.aaf in the pack";
    EXPECT_EQ(log.find(missing), log.rfind(missing)) << log;
    EXPECT_NE(log.find(missing), std::string::npos) << log;

    const port::providers::VirtualFileId bank = cp::openFile("/AudioRes/Banks/OllSec1_0.aw");
    EXPECT_EQ(bank, port::providers::fileIds::kCharacterSounds.first + 1);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(cp::readFile(bank, buf, 4, 5), 3);
    EXPECT_EQ(std::string(buf, 5), "one##");
    EXPECT_EQ(cp::readFile(bank, buf, 4, 8), 0);
    EXPECT_EQ(cp::readFile(bank, buf, 4, 9), -1);
    EXPECT_EQ(cp::readFile(bank, buf, -1, 0), -1);
    EXPECT_EQ(cp::readFile(port::providers::fileIds::kCharacterSounds.last + 1, buf, 4, 0), -1);
    EXPECT_FALSE(cp::isFileId(port::providers::fileIds::kCharacterSounds.last + 1));

    // Another pack: the slots are emptied and read anew.
    cp::setSelected("imp");
    EXPECT_EQ(served("/AudioRes/Banks/OllSec0_0.aw"), "the imp's bank");
    EXPECT_EQ(served("/AudioRes/JaiInit.aaf"), "the imp's sound init");
    EXPECT_EQ(cp::fileSize(bank), 0u);
    EXPECT_EQ(served("/AudioRes/Banks/OllSec1_0.aw"), "(disc)");
}

class CharacterModel : public CharacterPacks {
protected:
    static void SetUpTestSuite() {
        fixture = new test_support::TempDir("character-archive");
        const auto r =
            test_support::runCommand("python3 '" CHARACTER_ARCHIVE_SCRIPT "' '" + fixture->path().string() + "' 2>&1");
        ASSERT_EQ(r.code, 0) << r.out;
        setuptest::writeBytes(
            fixture->path() / "disc.iso",
            setuptest::makeGcm(setuptest::makeDol("character test"),
                               {{"Game/game_usa.szp", test_support::readText(fixture->path() / "game_usa.szp")}}));
        ASSERT_NE(recomp::allocGuestMemory(), nullptr);
    }
    static void TearDownTestSuite() {
        delete fixture;
        fixture = nullptr;
    }
    void SetUp() override {
        CharacterPacks::SetUp();
        ASSERT_TRUE(prism::dvd::open_disc((fixture->path() / "disc.iso").c_str()));
    }
    void TearDown() override {
        prism::dvd::shutdown();
        CharacterPacks::TearDown();
    }
    static std::string file(const char* name) { return test_support::readText(fixture->path() / name); }
    // The bytes as the game decompressed them, at the address.
    static void place(std::uint32_t address, const std::string& bytes) {
        std::memcpy(recomp::hostp(address), bytes.data(), bytes.size());
    }
    static std::string at(std::uint32_t address, std::size_t n) {
        return std::string(reinterpret_cast<const char*>(recomp::hostp(address)), n);
    }
    static inline test_support::TempDir* fixture = nullptr;
};

TEST_F(CharacterModel, ThePacksModelReplacesTheGamesInGuestMemory) {
    const std::string archive = file("archive.bin"), patched = file("patched.bin");
    ASSERT_NE(archive, patched);
    addPack("hero", "name=Hero\n");
    put(pack("hero") / "olloe.mdl", file("olloe.mdl"));
    addPack("small", "name=Small\n");
    put(pack("small") / "olloe.mdl", file("short.mdl"));
    constexpr std::uint32_t kAt = 0x80400000;

    // The game's own protagonist: the archive is left alone.
    place(kAt, archive);
    cp::patchGameArchive(kAt, std::uint32_t(archive.size()));
    EXPECT_EQ(at(kAt, archive.size()), archive);

    cp::setSelected("hero");
    // Another file of the same size does not match.
    std::string other = archive;
    other[100] ^= 0x5A;
    other.replace(other.find("MDL0"), 4, "XXXX");
    place(kAt, other);
    cp::patchGameArchive(kAt, std::uint32_t(other.size()));
    EXPECT_EQ(at(kAt, other.size()), other);
    // A file of another size is not the archive.
    place(kAt, archive);
    cp::patchGameArchive(kAt, std::uint32_t(archive.size() - 1));
    EXPECT_EQ(at(kAt, archive.size()), archive);

    const std::string log = logOf([&] { cp::patchGameArchive(kAt, std::uint32_t(archive.size())); });
    EXPECT_EQ(at(kAt, patched.size()), patched);
    const std::size_t offset = archive.find(file("game.mdl"));
    EXPECT_NE(log.find("[character] the pack's olloe.mdl is in place (1200 bytes at +" + std::to_string(offset) + ")"),
              std::string::npos)
        << log;

    // The range must lie in memory the game's buffers may use: an archive
    // that runs past the end of main memory is not touched, nor one that
    // would end past the guest block or start below it.
    const std::uint32_t straddling = recomp::kMainRamEnd - std::uint32_t(archive.size() / 2);
    place(straddling, archive);
    cp::patchGameArchive(straddling, std::uint32_t(archive.size()));
    EXPECT_EQ(at(straddling, archive.size()), archive);
    cp::patchGameArchive(0x83FFF800, std::uint32_t(archive.size()));
    cp::patchGameArchive(0x7FFFF000, std::uint32_t(archive.size()));

    // A model of another size than the game's is not used.
    cp::setSelected("small");
    place(kAt, archive);
    const std::string refused = logOf([&] { cp::patchGameArchive(kAt, std::uint32_t(archive.size())); });
    EXPECT_EQ(at(kAt, archive.size()), archive);
    EXPECT_NE(refused.find("[character] olloe.mdl: the pack's model is 1196 bytes, the game's is 1200: not used"),
              std::string::npos)
        << refused;
}

TEST_F(CharacterPacks, ThePickerSelectsAPackWithOneClick) {
    addPack("hero", "name=Hero\n");
    startImGui();
    bool changed = false;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 200));
        ImGui::Begin("picker");
        port::menu::runClickScript();
        changed |= cp::drawPicker(1.0f);
        ImGui::End();
    };
    frames(2, draw);
    EXPECT_FALSE(changed);
    ImVec2 a, b;
    ASSERT_TRUE(port::menu::widgetRect("Hero###character hero", a, b));
    EXPECT_FLOAT_EQ(b.x - a.x, 180.0f);
    EXPECT_FLOAT_EQ(b.y - a.y, 34.0f);
    ImVec2 oa, ob;
    ASSERT_TRUE(port::menu::widgetRect("Ollo###character ollo", oa, ob));
    EXPECT_FLOAT_EQ(oa.y, a.y) << "one row";

    // Pressing the selected pack changes nothing.
    port::menu::setClickScript("0:Ollo###character ollo");
    frames(12, draw);
    EXPECT_FALSE(changed);
    EXPECT_EQ(cp::selected(), "ollo");
    port::menu::setClickScript("0:Hero###character hero");
    frames(12, draw);
    EXPECT_TRUE(changed);
    EXPECT_EQ(cp::selected(), "hero");
    EXPECT_EQ(section(), "[character]\nid=hero\n");
}

}  // namespace
