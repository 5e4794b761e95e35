// Long paths and the folder-length checks, and the arguments of a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "port/base/long_path.h"

namespace fs = std::filesystem;

namespace {

TEST(Paths, LongPathAndFolderChecks) {
    // None of these folders exists, so the dots must be resolved from the text of the path alone.
    EXPECT_EQ(port::longPath("/a/b/../c/./d"), fs::path("/a/c/d"));
    EXPECT_EQ(port::longPath("x/../y"), fs::current_path() / "y");
    // An empty path stays empty instead of turning into the current folder.
    EXPECT_EQ(port::longPath(""), fs::path());
    // The UNC form gets its two leading backslashes back; cutting the prefix alone would leave a
    // path that names no server.
    EXPECT_EQ(port::stripLongPathPrefix("\\\\?\\UNC\\server\\share"), fs::path("\\\\server\\share"));
    EXPECT_EQ(port::stripLongPathPrefix("\\\\?\\C:\\Games"), fs::path("C:\\Games"));
    EXPECT_EQ(port::stripLongPathPrefix("/plain"), fs::path("/plain"));

    testing::internal::CaptureStdout();
    // The limits are tested on both sides: a game folder passes at 234 characters and fails at
    // 235, a data folder passes at 207 and fails at 208. With the second argument true, even 400
    // characters pass.
    EXPECT_TRUE(port::gameFolderLengthCheck(std::string(234, 'g')));
    const support::Result<> stop = port::gameFolderLengthCheck(std::string(235, 'g'));
    EXPECT_FALSE(stop);
    EXPECT_NE(stop.error().find("is 235 characters long."), std::string::npos);
    EXPECT_TRUE(port::dataFolderLengthCheck(std::string(207, 'd'), false, false));
    const support::Result<> warn = port::dataFolderLengthCheck(std::string(208, 'd'), false, true);
    EXPECT_FALSE(warn);
    EXPECT_NE(warn.error().find("a shorter game folder (portable mode) of at most 207 characters"), std::string::npos);
    EXPECT_TRUE(port::dataFolderLengthCheck(std::string(400, 'd'), true, false));
    // Non-ASCII letters count by their UTF-8 bytes.
    EXPECT_FALSE(port::dataFolderLengthCheck(std::string(200, 'd') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false, false));
    testing::internal::GetCapturedStdout();
}

TEST(Restart, ArgumentsDropSetupOptions) {
    using V = std::vector<std::string>;
    // The program name and both setup options go, while --disc keeps its value. With true, --setup
    // is added once at the end, even though it was also in the input. Quotes and backslashes come
    // through unescaped.
    EXPECT_EQ(port::restartArguments(V{"tandry", "--setup", "--disc", "a b.iso", "--setup-auto"}, false),
              (V{"--disc", "a b.iso"}));
    EXPECT_EQ(port::restartArguments(V{"tandry", "--setup", "--x"}, true), (V{"--x", "--setup"}));
    EXPECT_EQ(port::restartArguments(V{"tandry", "say \"hi\"\\"}, false), (V{"say \"hi\"\\"}));
}

}  // namespace
