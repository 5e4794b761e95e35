// Loose game files of the enabled texture packs in a data folder of the
// test's own: which pack serves a disc path, how paths match, what a files=
// line may name (nothing outside its pack), reads at and past the end, and
// identifiers that no longer count once the table is rebuilt. The DVD
// layer's dispatch asks the real providers, each by its own identifiers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "port/mods/character_packs.h"
#include "port/mods/loose_files.h"
#include "port/mods/texture_packs.h"
#include "src/recomp/console/dvd/hle_dvd.h"
#include "tests/support/test_files.h"

namespace tp = port::texturePacks;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    test_support::writeText(p, text);
}

// What a whole read of the game's path gives: its bytes, or "(none)".
std::string served(const char* path) {
    const port::providers::VirtualFileId id = tp::openLooseFile(path);
    if (id < 0) return "(none)";
    std::string out(std::size_t(tp::looseFileSize(id)), '\0');
    const std::int32_t n = tp::readLooseFile(id, out.data(), std::int32_t(out.size()), 0);
    return n == std::int32_t(out.size()) ? out : "(read " + std::to_string(n) + ")";
}

class LooseFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(tp::packsDir());
        outside = tp::packsDir().parent_path() / "outside";
        fs::remove_all(outside);
        put(outside / "Map" / "map2.szp", "a host file outside every pack");
    }
    void TearDown() override {
        tp::rebuildLooseFiles({});
        fs::remove_all(tp::packsDir());
        fs::remove_all(outside);
    }
    static fs::path pack(const std::string& name) { return tp::packsDir() / name; }
    static void packIni(const std::string& name, const std::string& text) { put(pack(name) / "pack.ini", text); }
    fs::path outside;
};

TEST_F(LooseFiles, TheLastEnabledPackServesAPathAndKeepsTheFirstIdentifier) {
    packIni("alpha", "name=Alpha\nfiles=files\r\n");
    put(pack("alpha") / "files" / "Map" / "MAP2.szp", "alpha's map");
    put(pack("alpha") / "files" / "Event" / "event08.szp", "alpha's event");
    packIni("beta", "files=old\nfiles=data/files\n");
    put(pack("beta") / "data" / "files" / "map" / "map2.szp", "beta's map");
    put(pack("beta") / "old" / "Event" / "event08.szp", "not named by the last files= line");

    // The index within a table (an identifier's generation aside).
    const auto indexOf = [](const char* path) { return tp::openLooseFile(path) & 0xFFFFF; };
    tp::rebuildLooseFiles({"alpha"});
    const int mapIndex = indexOf("/map/map2.szp"), eventIndex = indexOf("/event/event08.szp");
    EXPECT_EQ(mapIndex + eventIndex, 1);

    tp::rebuildLooseFiles({"alpha", "beta"});
    EXPECT_EQ(served("/Map/map2.szp"), "beta's map");
    EXPECT_EQ(served("/MAP/Map2.SZP"), "beta's map");
    EXPECT_EQ(served("/event/EVENT08.szp"), "alpha's event");
    // The game's path is taken as it is: no leading "/", no match.
    EXPECT_EQ(served("map/map2.szp"), "(none)");
    EXPECT_EQ(served("\\Map\\map2.szp"), "(none)");
    // Beta's map keeps the index alpha's file was given in this table.
    EXPECT_EQ(indexOf("/map/map2.szp"), mapIndex);
    EXPECT_EQ(indexOf("/event/event08.szp"), eventIndex);
    EXPECT_TRUE(port::providers::fileIds::kLooseFiles.holds(tp::openLooseFile("/map/map2.szp")));

    tp::rebuildLooseFiles({"alpha"});
    EXPECT_EQ(served("/Map/map2.szp"), "alpha's map");
}

// Which packs and files serve nothing.
TEST_F(LooseFiles, PacksWithoutAFilesLineAndEmptyFilesServeNothing) {
    packIni("empty", "name=Empty\nfiles=\n");
    put(pack("empty") / "files" / "Map" / "a.szp", "a");
    packIni("none", "name=No files line\n");
    put(pack("none") / "files" / "Map" / "b.szp", "b");
    put(pack("noini") / "files" / "Map" / "c.szp", "c");
    packIni("zero", "files=files\n");
    put(pack("zero") / "files" / "Map" / "zero.szp", "");
    put(pack("zero") / "files" / "Map" / "one.szp", "1");
    tp::rebuildLooseFiles({"empty", "none", "noini", "zero", "My Pack"});
    const std::vector<tp::LooseFileEntry> files = tp::looseFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].key, "/map/one.szp");
    EXPECT_EQ(served("/Map/zero.szp"), "(none)");
}

// A files= line may name only a folder inside its own pack.
TEST_F(LooseFiles, AFilesLineThatLeadsOutOfThePackServesNothing) {
    fs::create_directories(tp::packsDir());
    const std::string up = "../../" + outside.filename().string();
    const struct {
        const char* folder;
        std::string value;
    } cases[] = {
        {"dots", up},
        {"absolute", outside.string()},
        {"inner", "files/../../../" + outside.filename().string()},
        {"backslash", "files\\..\\..\\x"},
        {"link", "out"},
    };
    for (const auto& c : cases) packIni(c.folder, "files=" + c.value + "\n");
    fs::create_directories(pack("link"));
    ASSERT_EQ(symlink(outside.c_str(), (pack("link") / "out").c_str()), 0);
    // A link inside the folder to a file outside the pack is no file of it.
    packIni("filelink", "files=files\n");
    put(pack("filelink") / "files" / "Map" / "own.szp", "its own");
    ASSERT_EQ(
        symlink((outside / "Map" / "map2.szp").c_str(), (pack("filelink") / "files" / "Map" / "map2.szp").c_str()), 0);

    std::vector<std::string> names;
    for (const auto& c : cases) names.push_back(c.folder);
    names.push_back("filelink");
    tp::rebuildLooseFiles(names);
    EXPECT_EQ(served("/Map/map2.szp"), "(none)");
    EXPECT_EQ(served("/Map/own.szp"), "its own");
    EXPECT_EQ(tp::looseFiles().size(), 1u);
    for (const auto& c : cases) EXPECT_TRUE(tp::looseFileFolder(pack(c.folder), c.value).empty()) << c.value;
    EXPECT_EQ(tp::looseFileFolder(pack("filelink"), "files"), pack("filelink") / "files");
}

TEST_F(LooseFiles, ReadsAtAndPastTheEnd) {
    packIni("p", "files=files\n");
    put(pack("p") / "files" / "data" / "ten.bin", "0123456789");
    put(pack("p") / "files" / "data" / "two.bin", "ab");
    tp::rebuildLooseFiles({"p"});
    const port::providers::VirtualFileId ten = tp::openLooseFile("/data/ten.bin"),
                                         two = tp::openLooseFile("/data/two.bin");
    ASSERT_GE(ten, 0);
    char buf[16] = {};
    EXPECT_EQ(tp::readLooseFile(ten, buf, 4, 3), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    // Reads of two files take turns on the one stream.
    EXPECT_EQ(tp::readLooseFile(two, buf, 16, 0), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(tp::readLooseFile(ten, buf, 16, 8), 2);
    EXPECT_EQ(std::string(buf, 3), "89#");
    EXPECT_EQ(tp::readLooseFile(ten, buf, 16, 10), 0);
    EXPECT_EQ(tp::readLooseFile(ten, buf, 16, 11), -1);
    EXPECT_EQ(tp::readLooseFile(ten, buf, -1, 0), -1);
    EXPECT_EQ(tp::readLooseFile(ten, buf, 1, -1), -1);
    EXPECT_EQ(tp::readLooseFile(ten, nullptr, 1, 0), -1);
    // A file that shrank since the table was made: a read past its new end
    // fails; the size stays the measured one.
    put(pack("p") / "files" / "data" / "ten.bin", "01234");
    EXPECT_EQ(tp::readLooseFile(two, buf, 1, 0), 1);
    EXPECT_EQ(tp::readLooseFile(ten, buf, 4, 6), -1);
    EXPECT_EQ(tp::looseFileSize(ten), 10);
    // A pipe put in a file's place is not opened (the read would block).
    fs::remove(pack("p") / "files" / "data" / "two.bin");
    ASSERT_EQ(mkfifo((pack("p") / "files" / "data" / "two.bin").c_str(), 0600), 0);
    EXPECT_EQ(tp::readLooseFile(two, buf, 1, 0), -1);
}

// After a rebuild an identifier of the old table is no longer served: it
// might name another file now.
TEST_F(LooseFiles, ARebuildRetiresTheIdentifiersItReplaces) {
    packIni("a", "files=f\n");
    put(pack("a") / "f" / "x.bin", "x of a");
    packIni("b", "files=f\n");
    put(pack("b") / "f" / "y.bin", "y of b");
    tp::rebuildLooseFiles({"a", "b"});
    const port::providers::VirtualFileId x = tp::openLooseFile("/x.bin"), y = tp::openLooseFile("/y.bin");
    ASSERT_TRUE(tp::isLooseFileId(x) && tp::isLooseFileId(y));
    tp::rebuildLooseFiles({"b"});
    EXPECT_FALSE(tp::isLooseFileId(x));
    EXPECT_FALSE(tp::isLooseFileId(y));
    char buf[8];
    EXPECT_EQ(tp::readLooseFile(x, buf, 8, 0), -1);
    EXPECT_EQ(tp::looseFileSize(y), 0);
    const port::providers::VirtualFileId again = tp::openLooseFile("/y.bin");
    EXPECT_TRUE(tp::isLooseFileId(again));
    EXPECT_FALSE(tp::isLooseFileId(again + 1));
    EXPECT_EQ(served("/y.bin"), "y of b");
}

// The enabled set reaches the table through the registration the program
// runs at start-up and after every change.
TEST_F(LooseFiles, RegistrationRebuildsTheTable) {
    tp::resetSetting();
    packIni("gb5", "name=Mod\nfiles=Mod/files\n");
    put(pack("gb5") / "Mod" / "files" / "Map" / "map2.szp", "the mod's map");
    tp::registerAll();
    EXPECT_EQ(served("/Map/map2.szp"), "(none)");
    tp::setPackEnabled("gb5", true);
    EXPECT_EQ(served("/Map/map2.szp"), "the mod's map");
    tp::setPackEnabled("gb5", false);
    EXPECT_EQ(served("/Map/map2.szp"), "(none)");
    tp::resetSetting();
}

// The DVD layer's dispatch: each provider answers for its own identifiers
// only, whichever order the paths were opened in.
TEST_F(LooseFiles, EachIdentifierRangeReachesItsOwnProvider) {
    for (const port::providers::FileIdRange& r : port::providers::fileIds::kAll) EXPECT_LE(r.first, r.last);
    port::providers::setVirtualFileProvider(port::providers::ProviderSlot::LooseFiles, &tp::looseFileProvider());
    port::providers::setVirtualFileProvider(port::providers::ProviderSlot::CharacterPacks,
                                            &port::characterPacks::provider());
    packIni("p", "files=f\n");
    put(pack("p") / "f" / "AudioRes" / "Banks" / "OllSec0_0.aw", "a loose bank");
    put(pack("p") / "f" / "Map" / "map2.szp", "a loose map");
    tp::rebuildLooseFiles({"p"});
    setenv("QV_CHARACTER_DIR", (tp::packsDir().parent_path() / "hero").c_str(), 1);
    setenv("QV_CHARACTER", "env", 1);
    put(tp::packsDir().parent_path() / "hero" / "pack.ini", "name=Hero\n");
    put(tp::packsDir().parent_path() / "hero" / "OllSec0_0.aw", "the hero's bank");

    port::providers::ProviderSlot slot{};
    const port::providers::VirtualFileId map = recomp::dvd::lookupVirtualDvdPath("/Map/map2.szp", &slot);
    EXPECT_EQ(slot, port::providers::ProviderSlot::LooseFiles);
    EXPECT_TRUE(port::providers::fileIds::kLooseFiles.holds(map));
    // The character pack is asked first and serves the bank.
    const port::providers::VirtualFileId bank =
        recomp::dvd::lookupVirtualDvdPath("/AudioRes/Banks/OllSec0_0.aw", &slot);
    EXPECT_EQ(slot, port::providers::ProviderSlot::CharacterPacks);
    EXPECT_EQ(bank, port::providers::fileIds::kCharacterSounds.first);
    char buf[32] = {};
    EXPECT_EQ(recomp::dvd::readVirtualDvdFile(bank, buf, sizeof buf, 0), 15);
    EXPECT_EQ(std::string(buf, 15), "the hero's bank");
    EXPECT_EQ(recomp::dvd::readVirtualDvdFile(map, buf, sizeof buf, 0), 11);
    EXPECT_EQ(std::string(buf, 11), "a loose map");
    EXPECT_EQ(recomp::dvd::virtualFileSize(map), 11u);
    EXPECT_EQ(recomp::dvd::virtualFileSize(bank), 15u);

    unsetenv("QV_CHARACTER");
    unsetenv("QV_CHARACTER_DIR");
    fs::remove_all(tp::packsDir().parent_path() / "hero");
    port::providers::setVirtualFileProvider(port::providers::ProviderSlot::LooseFiles, nullptr);
    port::providers::setVirtualFileProvider(port::providers::ProviderSlot::CharacterPacks, nullptr);
}

}  // namespace
