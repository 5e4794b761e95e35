#pragma once
// The jukebox on the PowerPC jukebox title (tests/titles/jukebox): the game's
// sound functions at their canonical addresses, the archive read from a disc
// image through the DVD layer, a sweep that starts two sequences and stops,
// the sequence-data hook, and the tone the title plays as the sequences
// change, recorded by the WAV recorder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "port/archive/rarc.h"
#include "prism/dvd/dvd.h"
#include "src/recomp/console/audio/dma_thread.h"
#include "src/recomp/console/audio/jukebox.h"
#include "src/recomp/console/audio/output/output.h"
#include "src/recomp/console/core/dispatch.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/recomp/console/audio/jai_archive.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace jukebox_sweep {

// The sound library's initialisation archive of the disc.
inline std::string jaiInit() {
    return jai_test::archiveText({{"se_all", 0x0, 0x2200},
                                  {"bgm_title", 0x1000, 0x900},
                                  {"bgm_house", 0x2000, 0x900},
                                  {"bgm_hall", 0x3000, 0x900},
                                  {"bgm_boss", 0x4000, 0x900}});
}

// The lengths of the runs of equal samples of the left channel between the
// first and the last sample of a WAV file; silence is one run of its own.
struct SampleRun {
    int value;
    std::size_t length;
};
inline std::vector<SampleRun> runs(const std::string& wav) {
    std::vector<SampleRun> out;
    for (std::size_t at = 44; at + 4 <= wav.size(); at += 4) {
        const int v =
            std::int16_t(std::uint16_t(std::uint8_t(wav[at])) | std::uint16_t(std::uint8_t(wav[at + 1])) << 8);
        if (!out.empty() && out.back().value == v) ++out.back().length;
        else out.push_back({v, 1});
    }
    return out;
}

// The sweep with the jukebox's step run from `frameHook`, a function the
// title calls once per game frame: the test's own JukeboxFrame, or the
// game's frame-buffer switch, where the developer hub runs it.
inline void sweepThroughTheGame(const char* frameHook) {
    test_support::TempDir tmp("jukebox");
    // The title with its sequence-data and mix functions and the test's two
    // functions listed as hooked.
    for (const char* f : {"main.dol", "symbols.txt", "splits.txt", "hooks.txt"})
        fs::copy_file(fs::path(PPC_GUEST_DIR) / f, tmp / f);
    test_support::writeText(tmp / "hooks.txt",
                            test_support::readText(tmp / "hooks.txt") +
                                "Jaq_SetSeqData_Limit us pal\nJac_imixcopy__FPsPsPsl us pal\nJukeboxHosted us pal\n" +
                                std::string(frameHook) + " us pal\n");
    // The disc the archive is read from.
    setuptest::writeBytes(tmp / "disc.iso",
                          setuptest::makeGcm(setuptest::makeDol("USA!"), {{"AudioRes/JaiInit.aaf", jaiInit()}}));
    ASSERT_TRUE(prism::dvd::open_disc((tmp / "disc.iso").c_str()));
    recomp::audio::jukebox::resetForTest();
    recomp::audio::jukebox::setDiscReader(port::archive::readDiscFile);

    setenv("QV_JUKEBOX_SWEEP", "20,30,3+4", 1);
    setenv("QV_AUDIO", "0", 1);
    setenv("QV_AUDIO_LOG", "1", 1);
    const fs::path wavPath = tmp / "raw.wav";
    setenv("QV_AUDIO_WAV_RAW", wavPath.c_str(), 1);
    recomp::hleRegister("JukeboxHosted", [](recomp::Ctx& c) { c.r[3] = 1; });
    if (std::string(frameHook) == "JukeboxFrame")
        recomp::hleRegister("JukeboxFrame", [](recomp::Ctx& c) { recomp::audio::jukebox::update(c); });

    std::string dol;
    ASSERT_NO_FATAL_FAILURE(ppcguest::buildAndLoadModule(tmp.path().string(), 4, dol));
    ASSERT_NO_FATAL_FAILURE(ppcguest::loadProgram(dol));
    const std::string out = ppcguest::bootAndRun();
    recomp::audio::stopDmaThread();
    recomp::audio::resetOutputForTest();  // closes the recording
    prism::dvd::close_disc();
    unsetenv("QV_JUKEBOX_SWEEP");
    unsetenv("QV_AUDIO_WAV_RAW");

    // The hook: the first sequence (of the first entry's size) is the
    // sound-effect sequence and Brann.com; a row not as expected is left; a
    // call of mode 1 is not touched; the game's own body runs each time.
    EXPECT_NE(out.find("brann ac0601 ac0601 ac0601 ac0601 ac0601 ac0601 a42001\n"), std::string::npos) << out;
    EXPECT_NE(out.find("other ac0601 ac0607 ac0600\n"), std::string::npos) << out;
    const std::regex se(R"(\[audio\] sound-effect sequence at ([0-9A-F]{8}) \(2200 bytes\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, se)) << out;
    EXPECT_NE(out.find("[jukebox] Brann.com at " + m[1].str() + ": 7 bank selects moved to bank 1"), std::string::npos)
        << out;
    EXPECT_NE(out.find(": 6 bank selects moved to bank 1"), std::string::npos) << out;

    // The jukebox's own lines, in order.
    EXPECT_EQ(
        test_support::firstOutOfOrder(out,
                                      {
                                          "[jukebox] 5 sequences in JaiInit.aaf",
                                          "[jukebox] sweep 3 bgm_hall raw ",
                                          "[jukebox] DVD task thread was paused by a stream: resumed for the pick",
                                          "[jukebox] playing sequence 3 (info flags 80000000)",
                                          "[jukebox] second music handle now 80000003",
                                          "[jukebox] sweep 4 bgm_boss raw ",
                                          "[jukebox] playing sequence 4 (info flags 00000001)",
                                          "[jukebox] music now 80000004",
                                          "[jukebox] second music handle now 00000000",
                                          "[jukebox] sweep end raw ",
                                          "[jukebox] music now 00000000",
                                      }),
        "")
        << out;

    // The game's functions as the title recorded them: stop, unpause, info
    // and start by info for 3; stop (both) and the plain start for 4; stop.
    std::vector<std::string> calls;
    std::regex call(R"(call (\d) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}))");
    for (std::sregex_iterator it(out.begin(), out.end(), call), end; it != end; ++it) {
        const std::smatch& c = *it;
        if (c[1] == "7") continue;  // the sequence hook's own body
        std::string line = c[1];
        for (int i = 2; i <= 7; ++i) {
            // Objects of the title (the sound system, the second music) by kind, not address.
            const bool object = i == 2 && (c[1] == "3" || c[1] == "5" || c[1] == "6");
            line += " " + (object && c[i].str().rfind("80", 0) == 0 ? std::string("object") : c[i].str());
        }
        calls.push_back(line);
    }
    const std::vector<std::string> want = {
        // Sequence 3 at frame 20: stop, resume the DVD task, its info, started by info.
        "2 00000000 00000000 00000000 00000000 00000000 00000000",
        "4 00000001 00000000 00000000 00000000 00000000 00000000",
        "5 object 80000003 00000000 00000000 00000000 00000000",
        "3 object 80000003 804d91a8 00000000 00000000 00000004",
        // Sequence 4 at frame 50: stop both musics, its info, the plain start.
        "2 00000000 00000000 00000000 00000000 00000000 00000000",
        "6 object 00000000 00000000 00000000 00000000 00000000",
        "5 object 80000004 00000000 00000000 00000000 00000000",
        "1 80000004 00000000 00000000 00000000 00000000 00000000",
        // The sweep's end at frame 80.
        "2 00000000 00000000 00000000 00000000 00000000 00000000",
    };
    EXPECT_EQ(calls, want) << out;
    EXPECT_NE(out.find("pause 0 blocks "), std::string::npos) << out;

    // What was heard: silence, sequence 3's tone (runs of 6 samples), sequence
    // 4's (runs of 8), and silence after the stop.
    const std::vector<SampleRun> r = runs(test_support::readText(wavPath));
    ASSERT_GE(r.size(), 10u);
    EXPECT_EQ(r.front().value, 0);
    EXPECT_EQ(r.back().value, 0);
    std::vector<std::size_t> tones;
    for (std::size_t i = 1; i + 1 < r.size(); ++i)
        if (r[i].value != 0 && (tones.empty() || tones.back() != r[i].length)) tones.push_back(r[i].length);
    // A run cut by a change of tone can be shorter; the steady ones are these.
    std::vector<std::size_t> steady;
    for (std::size_t len : tones)
        if (len == 6 || len == 8) steady.push_back(len);
    ASSERT_FALSE(steady.empty());
    EXPECT_EQ(steady.front(), 6u);
    EXPECT_EQ(steady.back(), 8u);
}

}  // namespace jukebox_sweep
