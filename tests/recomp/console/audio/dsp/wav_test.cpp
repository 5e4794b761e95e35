// WAV recordings read back by sox: format, sizes, a file cut mid-recording,
// a format change, and the stop before the 32-bit size would wrap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "src/recomp/console/audio/dsp/wav.h"
#include "tests/recomp/test_support.h"
#include "tests/support/shell_command.h"

namespace {

using recomp::audio::WavRecorder;

std::string run(const std::string& cmd) {
    // Stderr is merged in, so an error from sox ends up in the compared string and shows in the
    // failed expectation. Only the end is trimmed below: leading spaces and inner newlines stay.
    std::string out = test_support::runCommand(cmd + " 2>&1").out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}
std::string soxInfo(const std::string& flag, const std::filesystem::path& f) {
    return run("sox --i " + flag + " '" + f.string() + "'");
}
// Reads four bytes, lowest first; the caller must ensure that at + 3 lies inside the string.
std::uint32_t le32(const std::string& bytes, size_t at) {
    // Each char goes through uint8_t first: where char is signed, a byte such as 0x80 would
    // otherwise sign-extend and set all the higher bits.
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

class Wav : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running.
        if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    }
    rtest::TempDir dir_;
};

TEST_F(Wav, RecordingReadsBackWithItsFormatAndSamples) {
    const auto f = dir_ / "a.wav";
    WavRecorder r;
    ASSERT_TRUE(recomp::audio::openWav(r, f.c_str()));
    std::vector<std::int16_t> s(2 * 1000);
    // The cast wraps once the ramp passes 32767, from i = 1697 on. The first four values are
    // -30000, -29963, -29926 and -29889, the two frames compared at the end.
    for (size_t i = 0; i < s.size(); ++i) s[i] = std::int16_t(i * 37 - 30000);
    recomp::audio::writeWav(r, s.data(), 600, 2, 48000);
    // 600 stereo frames are 1200 samples, so this call carries on exactly where the first one
    // ended.
    recomp::audio::writeWav(r, s.data() + 1200, 400, 2, 48000);
    recomp::audio::closeWav(r);
    EXPECT_EQ(soxInfo("-c", f), "2");
    EXPECT_EQ(soxInfo("-r", f), "48000");
    EXPECT_EQ(soxInfo("-s", f), "1000");
    EXPECT_EQ(soxInfo("-b", f), "16");
    // The samples, as sox decodes them, little-endian on disc.
    const std::string raw = run("sox '" + f.string() + "' -t s16 -L - | od -An -td2 -w4 -v | head -n 2");
    EXPECT_EQ(raw, " -30000 -29963\n -29926 -29889");
}

TEST_F(Wav, HeaderIsRefreshedEverySixtyFourKibibytesSoACutFileReads) {
    const auto f = dir_ / "cut.wav", copy = dir_ / "copy.wav";
    WavRecorder r;
    ASSERT_TRUE(recomp::audio::openWav(r, f.c_str()));
    std::vector<std::int16_t> s(2 * 16383, 100);
    recomp::audio::writeWav(r, s.data(), 16383, 2, 32028);  // 65532 bytes: not yet a boundary
    std::fflush(r.file);
    // Offset 40 holds the data size in a plain 44-byte WAV header, offset 4 the RIFF size.
    EXPECT_EQ(le32(rtest::readFile(f), 40), 0u) << "no refresh before the boundary";
    recomp::audio::writeWav(r, s.data(), 1, 2, 32028);  // exactly 65536
    // No fflush here, unlike above: the refresh itself has to reach the disc.
    EXPECT_EQ(le32(rtest::readFile(f), 40), 65536u);
    recomp::audio::writeWav(r, s.data(), 5000, 2, 32028);
    std::fflush(r.file);
    // The program dies here: the file on disc still reads up to the last step.
    std::filesystem::copy_file(f, copy);
    // 65536 bytes / 4 per frame = 16384; the 5000 later frames are in the copy but not yet in its
    // header.
    EXPECT_EQ(soxInfo("-s", copy), "16384");
    recomp::audio::closeWav(r);
    // Closing writes the final size: 16383 + 1 + 5000 frames.
    EXPECT_EQ(soxInfo("-s", f), "21384");
}

TEST_F(Wav, FormatChangeAndSizeLimitStopWithAValidHeader) {
    const auto f = dir_ / "change.wav";
    WavRecorder r;
    ASSERT_TRUE(recomp::audio::openWav(r, f.c_str()));
    // Sized for the widest call below, 100 frames of 6 channels.
    std::vector<std::int16_t> s(6 * 100, 5);
    recomp::audio::writeWav(r, s.data(), 100, 2, 48000);
    testing::internal::CaptureStdout();
    recomp::audio::writeWav(r, s.data(), 100, 6, 48000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[audio] WAV recording stopped: the output changed to 6 channels at 48000 Hz\n");
    // Going back to the first format does not resume a stopped recording.
    recomp::audio::writeWav(r, s.data(), 100, 2, 48000);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(soxInfo("-c", f), "2");
    EXPECT_EQ(soxInfo("-s", f), "100");
    recomp::audio::closeWav(r);
    EXPECT_EQ(soxInfo("-s", f), "100") << "nothing written after the stop";

    // Near the 32-bit limit: the write that would pass it stops the file and
    // leaves sizes that still fit (RIFF size = data + 36).
    const auto g = dir_ / "big.wav";
    WavRecorder big;
    ASSERT_TRUE(recomp::audio::openWav(big, g.c_str()));
    recomp::audio::writeWav(big, s.data(), 1, 2, 48000);
    // Faking the count avoids writing 4 GiB. Two stereo frames are 8 bytes and only 4 are left, so
    // the next write must be refused whole.
    big.dataBytes = std::uint32_t(recomp::audio::kWavMaxData - 4);
    testing::internal::CaptureStdout();
    recomp::audio::writeWav(big, s.data(), 2, 2, 48000);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(big.stopped);
    recomp::audio::closeWav(big);
    const std::string bytes = rtest::readFile(g);
    EXPECT_EQ(le32(bytes, 40), std::uint32_t(recomp::audio::kWavMaxData - 4));
    EXPECT_EQ(le32(bytes, 4), 0xFFFFFFFFu - 4) << "data + 36 did not wrap";
}

}  // namespace
