/*
 * Feeds hand-written install.ini text to the reader, compares the writer's output byte for byte,
 * and checks how discs named on the command line combine with saved ones. The fixture lays out a
 * portable program folder inside a temporary directory, and its paths and location record are
 * shared by the tests, which flip the portable flag to compare both modes. The table of
 * command-line cases at the end works on records in memory and touches no file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "port/base/data_location.h"
#include "port/base/install_ini.h"
#include "tests/port/base/child.h"
#include "tests/port/base/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class InstallIni : public ::testing::Test {
protected:
    void SetUp() override {
        loc.programDir = dir.path() / "E" / "game";
        loc.portable = true;
        loc.portableDir = loc.programDir / "portable";
        fs::create_directories(loc.portableDir);
        file = loc.portableDir / "install.ini";
    }
    // Each call overwrites install.ini and parses into a fresh record, so nothing carries over
    // from an earlier call. The reader gets the current loc, so a test changes loc.portable before
    // calling this.
    port::InstallRecord read(const std::string& text) {
        writeFile(file, text);
        port::InstallRecord r;
        port::readInstallIni(file, r, loc);
        return r;
    }
    TempDir dir;
    port::DataLocation loc;
    fs::path file;
};

TEST_F(InstallIni, KeysAndBase) {
    EXPECT_EQ(read("[install]\nbase=PAL\n").base, recomp::ver::Release::Europe);
    // The match with PAL is exact: lower case, a space on either side or an empty value all give
    // Usa.
    for (const char* b : {"pal", " PAL", "PAL ", "USA", ""})
        EXPECT_EQ(read(std::string("base=") + b + "\n").base, recomp::ver::Release::Usa) << b;
    // The commented line, the one starting with a bracket and the key with a space before its
    // equals sign set nothing. A value is split off at the first equals sign, so /b=c.iso stays
    // whole. No [install] header is needed.
    port::InstallRecord r = read(
        "; us_disc=/c.iso\n[us_disc=/d.iso\nus_disc =/e.iso\nus_disc=/a.iso\r\npal_disc=/b=c.iso\n"
        "other=1\nus_disc=/z.iso\n");
    EXPECT_EQ(r.usDisc, "/z.iso");  // the later line wins; the others set nothing
    EXPECT_EQ(r.palDisc, "/b=c.iso");
}

TEST_F(InstallIni, WrittenWithRelativePathsWhenPortable) {
    fs::path disc = loc.programDir / "discs" / "game.iso";
    port::InstallRecord r{disc.string(), "/elsewhere/pal.iso", recomp::ver::Release::Europe};
    ASSERT_TRUE(port::writeInstallIni(file, r, loc));
    // The relative path to /elsewhere/pal.iso depends on where the temporary folder lies, so it is
    // computed here, while discs/game.iso is fixed. Neither disc exists, so writing must not
    // depend on finding them.
    EXPECT_EQ(readFile(file), "[install]\nus_disc=" + disc.string() +
                                  "\nus_disc_rel=discs/game.iso\npal_disc=/elsewhere/pal.iso\npal_disc_rel=" +
                                  port::discPathRelative("/elsewhere/pal.iso", loc.programDir) + "\nbase=PAL\n");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // The same record written for a non-portable location carries no _rel keys at all.
    port::DataLocation system = loc;
    system.portable = false;
    ASSERT_TRUE(port::writeInstallIni(file, r, system));
    EXPECT_EQ(readFile(file).find("_rel="), std::string::npos);
}

// A write that fails says what, where and why, and keeps the last list.
TEST_F(InstallIni, FailedWriteKeepsTheOldFile) {
    writeFile(file, "[install]\nus_disc=/a.iso\n");
    blockTemporaries(file);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(port::writeInstallIni(file, port::InstallRecord{"/b.iso", "", recomp::ver::Release::Usa}, loc));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[install] could not write " + file.string() + ": ", 0), 0u) << err;
    EXPECT_EQ(readFile(file), "[install]\nus_disc=/a.iso\n");
}

// A portable installation copied to another place finds its discs again.
TEST_F(InstallIni, MovedInstallationFindsItsDiscs) {
    writeFile(loc.programDir / "discs" / "game.iso", "disc");
    writeFile(loc.portableDir / "pal.iso", "disc");
    // The old paths lie under D, which is never created, while the installation now lies under E.
    // The US disc has a relative path to follow; the PAL one has an empty one and must still turn
    // up in the portable folder.
    std::string oldUs = (dir.path() / "D" / "game" / "discs" / "game.iso").string();
    std::string oldPal = (dir.path() / "D" / "game" / "portable" / "pal.iso").string();
    testing::internal::CaptureStdout();
    port::InstallRecord r =
        read("us_disc=" + oldUs + "\nus_disc_rel=discs/game.iso\npal_disc=" + oldPal + "\npal_disc_rel=\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.usDisc, (loc.programDir / "discs" / "game.iso").string());
    EXPECT_EQ(r.palDisc, (loc.portableDir / "pal.iso").string());
    EXPECT_NE(out.find("[install] disc " + oldUs + " not found; using " + r.usDisc + "\n"), std::string::npos) << out;

    // When neither the stored nor the relative path leads to a file, the stored path is kept and
    // nothing is printed.
    testing::internal::CaptureStdout();
    r = read("us_disc=/nowhere/lost.iso\nus_disc_rel=../nothing.iso\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(r.usDisc, "/nowhere/lost.iso");

    loc.portable = false;  // stored paths are used as they are
    r = read("us_disc=" + oldUs + "\nus_disc_rel=discs/game.iso\n");
    EXPECT_EQ(r.usDisc, oldUs);
}

}  // namespace

namespace {

// Discs on the command line over the saved ones, slot by slot.
TEST(CommandLineDiscs, TakeTheirSlotOverTheSavedOnes) {
    struct Case {
        const char* us;
        const char* pal;
        const char* disc;
        recomp::ver::Release release;
        const char* wantUs;
        const char* wantPal;
    };
    using enum recomp::ver::Release;
    // The release picks the slot for --disc: Usa puts d.iso in the US slot, Europe in the PAL
    // slot. In the last row u.iso is named, so d.iso is dropped altogether and the PAL slot keeps
    // saved-pal.
    const Case cases[] = {
        {"", "", "", Usa, "saved-us", "saved-pal"},
        {"u.iso", "", "", Usa, "u.iso", "saved-pal"},
        {"", "p.iso", "", Usa, "saved-us", "p.iso"},
        {"", "", "d.iso", Usa, "d.iso", "saved-pal"},
        {"", "", "d.iso", Europe, "saved-us", "d.iso"},
        {"u.iso", "", "d.iso", Europe, "u.iso", "saved-pal"},  // the named slot wins over --disc
    };
    for (const Case& c : cases) {
        port::InstallRecord r{"saved-us", "saved-pal", recomp::ver::Release::Usa};
        port::applyCommandLineDiscs(r, c.us, c.pal, c.disc, c.release);
        EXPECT_EQ(r.usDisc, c.wantUs) << c.us << "|" << c.pal << "|" << c.disc;
        EXPECT_EQ(r.palDisc, c.wantPal) << c.us << "|" << c.pal << "|" << c.disc;
    }
}

}  // namespace
