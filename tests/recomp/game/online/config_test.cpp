// The online settings: the [online] section of settings.ini as written and
// read, the environment overrides on top, the start screen's mode, and the
// stored password (a user-only file, or the Secret Service when one runs).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/secret_store.h"
#include "tests/recomp/test_support.h"

namespace {

using namespace recomp::online;

// The tests push values into one process-wide online config by three routes: parseSectionLine for
// a single key, storeSavedConfig for a whole record, and environment variables followed by
// reloadEnvironmentForTests. They read it back as savedConfig (the record alone), as buildConfig
// (the record with the overrides applied) or as the text of writeSection. Because this state
// outlives a test, the fixture clears it on both sides of each one. The list here is what gets
// unset, so a variable that a new test sets belongs in it too, or it can leak into later tests.
const char* const kEnv[] = {"QV_ONLINE",       "QV_ONLINE_ADDR",   "QV_ONLINE_PORT",   "QV_ONLINE_PASSWORD",
                            "QV_ONLINE_NAME",  "QV_ONLINE_NET",    "QV_ONLINE_SERVER", "QV_ONLINE_CODE",
                            "QV_ONLINE_LOBBY", "QV_ONLINE_PUBLIC", "QV_ONLINE_ICE"};

class OnlineConfig : public ::testing::Test {
protected:
    // The unset must come before the reload, which would otherwise pick up variables from the
    // shell that started the tests. A start screen mode of -1 means no choice was made there; 0 is
    // a real choice, off.
    void SetUp() override {
        for (const char* n : kEnv) unsetenv(n);
        reloadEnvironmentForTests();
        setStartScreenMode(-1);
        resetSection();
        secret::setFolder(dir_.path());
    }
    void TearDown() override {
        for (const char* n : kEnv) unsetenv(n);
        reloadEnvironmentForTests();
        setStartScreenMode(-1);
        resetSection();
        // Members are destroyed after TearDown, so the secret store lets go of the folder while
        // dir_ still exists.
        secret::setFolder({});
    }
    static std::string written() {
        std::ostringstream out;
        writeSection(out);
        return out.str();
    }
    rtest::TempDir dir_;
};

TEST_F(OnlineConfig, DefaultsAreWrittenInKeyOrder) {
    // The whole text is compared, so adding, moving or renaming a key in writeSection means
    // changing this string. An empty password is written as an empty value, with no "protected:"
    // reference.
    EXPECT_EQ(written(),
              "[online]\nmode=off\nnet=direct\nsteam=0\naddress=\nport=28555\npassword=\nname=Player\nserver=\n"
              "ice=\nlobby_name=Quellhaven\npublic=0\ncode=\nlobby_id=\n");
}

TEST_F(OnlineConfig, EachKeyIsReadByItsRule) {
    struct Case {
        const char* key;
        std::string value;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        std::string (*field)(const Config&);
        std::string expect;
    };
    auto mode = [](const Config& c) { return std::to_string(c.mode); };
    // Two digits, net then steam: "10" is internet without steam, "01" is the steam flag alone.
    auto net = [](const Config& c) { return std::to_string(c.net) + std::to_string(c.steam); };
    auto port = [](const Config& c) { return std::to_string(c.port); };
    auto name = [](const Config& c) { return c.name; };
    auto lobby = [](const Config& c) { return c.lobbyName; };
    auto code = [](const Config& c) { return c.code; };
    auto id = [](const Config& c) { return c.lobbyId; };
    auto server = [](const Config& c) { return c.server; };
    auto ice = [](const Config& c) { return c.ice; };
    auto pub = [](const Config& c) { return std::to_string(c.isPublic); };
    auto address = [](const Config& c) { return c.address; };
    const Case cases[] = {
        {"mode", "host", mode, "1"},
        {"mode", "join", mode, "2"},
        {"mode", "Host", mode, "0"},
        {"mode", "", mode, "0"},
        {"net", "internet", net, "10"},
        {"net", "lan", net, "00"},
        {"steam", "1", net, "01"},
        {"steam", "true", net, "00"},
        {"port", "29000", port, "29000"},
        {"port", "12abc", port, "12"},
        {"port", "x", port, "0"},
        {"address", "192.168.1.4", address, "192.168.1.4"},
        {"name", "ABCDEFGHIJKLMNOPQRST", name, "ABCDEFGHIJKLMNO"},
        {"lobby_name", "abcdefghij\rklmnopqrstuvwxyz0123", lobby, "abcdefghijklmnopqrstuvwx"},
        {"code", "ABCDEF1234567890", code, "ABCDEF123456"},
        {"lobby_id", std::string(50, 'x'), id, std::string(40, 'x')},
        {"server", "ws://a\n" + std::string(300, 'b'), server, "ws://a" + std::string(194, 'b')},
        {"ice", std::string(500, 'i'), ice, std::string(400, 'i')},
        {"public", "1", pub, "1"},
        {"public", "11", pub, "0"},
    };
    for (const Case& c : cases) {
        // Back to the defaults for each row, so that a value left by the row before cannot satisfy
        // this one.
        resetSection();
        // Taken says that the key is known, not that its value was good: the rows with a bad mode
        // or port expect it as well.
        EXPECT_EQ(parseSectionLine(c.key, c.value), SectionLine::Taken) << c.key;
        EXPECT_EQ(c.field(savedConfig()), c.expect) << c.key << "=" << c.value;
    }
    EXPECT_EQ(parseSectionLine("colour", "red"), SectionLine::UnknownKey);
}

TEST_F(OnlineConfig, AWrittenSectionReadsBackTheSameConfig) {
    // Each value set below differs from its default, so a key lost in writing or reading shows up
    // in the final comparison.
    Config c;
    c.mode = 2;
    c.net = true;
    c.steam = true;
    c.address = "10.0.0.5";
    c.port = 1234;
    c.password = "p@ss word";
    c.name = "Brann's";
    c.server = "wss://example.org";
    c.ice = "stun:a;turn:u:p@b:3478";
    c.lobbyName = "Haunt";
    c.isPublic = true;
    c.code = "ABC123";
    c.lobbyId = "id-1";
    storeSavedConfig(c);
    const std::string text = written();
    EXPECT_EQ(text.find("p@ss word"), std::string::npos) << "the password is not written in the clear";
    // From here the config can only come back from the text. The password's text holds just a
    // reference, so the stored secret has to survive this reset.
    resetSection();
    std::istringstream in(text);
    std::string line;
    // Drops the "[online]" header, which has no '=' and would fail the check in the loop.
    std::getline(in, line);
    while (std::getline(in, line)) {
        // Splits at the first '=', so a value that contains another one stays whole.
        const size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos);
        EXPECT_EQ(parseSectionLine(line.substr(0, eq), line.substr(eq + 1)), SectionLine::Taken) << line;
    }
    EXPECT_EQ(savedConfig(), c);
}

TEST_F(OnlineConfig, ThePasswordGoesToAFileOnlyTheUserCanReadWhenNoKeyringRuns) {
    if (secret::platform::keyringAvailable()) GTEST_SKIP() << "a Secret Service runs here";
    Config c;
    c.password = "hunter2";
    storeSavedConfig(c);
    // The section is written before the file is examined, so the checks below hold whether storing
    // or writing puts the password away.
    const std::string text = written();
    EXPECT_NE(text.find("\npassword=protected:file\n"), std::string::npos);
    EXPECT_EQ(secret::lastStore(), secret::Store::File);
    const std::filesystem::path file = dir_ / "online_password";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode; 0600 is read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(rtest::readFile(file), "hunter2");
    resetSection();
    parseSectionLine("password", "protected:file");
    EXPECT_EQ(savedConfig().password, "hunter2");
    // An empty password leaves nothing behind.
    storeSavedConfig(Config{});
    EXPECT_NE(written().find("\npassword=\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file));
    // A reference that cannot be resolved reads as no password; a value that
    // is no reference is the password itself.
    parseSectionLine("password", "protected:file");
    EXPECT_EQ(savedConfig().password, "");
    parseSectionLine("password", "plain one");
    EXPECT_EQ(savedConfig().password, "plain one");
}

TEST_F(OnlineConfig, AStoredFileThatIsNotAPlainFileIsNotRead) {
    if (secret::platform::keyringAvailable()) GTEST_SKIP() << "a Secret Service runs here";
    std::filesystem::create_directory(dir_ / "online_password");
    EXPECT_EQ(secret::unprotect("protected:file"), "");
    // The empty directory has to go first, as the link below takes the same name.
    std::filesystem::remove(dir_ / "online_password");
    // The link's target is normally a readable plain file, so following it would return that
    // file's text instead of an empty password.
    std::filesystem::create_symlink("/etc/hostname", dir_ / "online_password");
    EXPECT_EQ(secret::unprotect("protected:file"), "");
}

// Run under a private session bus with gnome-keyring (see CMakeLists.txt).
TEST(SecretService, ThePasswordGoesToTheKeyringAndComesBack) {
    if (!secret::platform::keyringAvailable()) {
        // Where the run is meant to have a keyring, the variable turns the skip into a failure, so
        // a keyring that did not start cannot go unnoticed.
        if (std::getenv("TANDRY_REQUIRE_KEYRING")) FAIL() << "the keyring of this test run did not start";
        GTEST_SKIP() << "no Secret Service on this session bus";
    }
    rtest::TempDir dir;
    secret::setFolder(dir.path());
    EXPECT_EQ(secret::protect("keyring secret"), "protected:keyring");
    EXPECT_EQ(secret::lastStore(), secret::Store::Keyring);
    EXPECT_FALSE(std::filesystem::exists(dir / "online_password"));
    EXPECT_EQ(secret::unprotect("protected:keyring"), "keyring secret");
    // Protecting an empty password also clears the stored entry, so the old reference then
    // resolves to nothing.
    EXPECT_EQ(secret::protect(""), "");
    EXPECT_EQ(secret::unprotect("protected:keyring"), "");
    // This test has no fixture to reset the folder. The checks above are EXPECTs, which carry on
    // after a failure, so this line is still reached.
    secret::setFolder({});
}

TEST_F(OnlineConfig, EnvironmentOverridesGoOnTopOfTheSavedConfig) {
    struct Case {
        const char* var;
        const char* value;
        std::string (*field)(const Config&);
        std::string expect;
    };
    auto mode = [](const Config& c) { return std::to_string(c.mode); };
    auto net = [](const Config& c) { return std::to_string(c.net) + std::to_string(c.steam); };
    auto port = [](const Config& c) { return std::to_string(c.port); };
    // Unlike the section's port key, which turns "x" into 0, a variable with no number leaves the
    // saved port alone. A number too large for an int becomes the largest int.
    const Case cases[] = {
        {"QV_ONLINE", "host", mode, "1"},
        {"QV_ONLINE", "join", mode, "2"},
        {"QV_ONLINE", "yes", mode, "0"},
        {"QV_ONLINE_ADDR", "10.1.2.3", [](const Config& c) { return c.address; }, "10.1.2.3"},
        {"QV_ONLINE_PORT", "40000", port, "40000"},
        {"QV_ONLINE_PORT", "any", port, "28555"},               // not a number: the saved port stays
        {"QV_ONLINE_PORT", "99999999999", port, "2147483647"},  // out of range, for the transport to refuse
        {"QV_ONLINE_PASSWORD", "pw", [](const Config& c) { return c.password; }, "pw"},
        {"QV_ONLINE_NAME", "ABCDEFGHIJKLMNOPQRST", [](const Config& c) { return c.name; }, "ABCDEFGHIJKLMNO"},
        {"QV_ONLINE_NET", "internet", net, "10"},
        {"QV_ONLINE_NET", "steam", net, "11"},
        {"QV_ONLINE_NET", "lan", net, "00"},
        {"QV_ONLINE_SERVER", "ws://h:8787", [](const Config& c) { return c.server; }, "ws://h:8787"},
        {"QV_ONLINE_CODE", "QWE123", [](const Config& c) { return c.code; }, "QWE123"},
        {"QV_ONLINE_LOBBY", "a\nbcdefghijklmnopqrstuvwxyz", [](const Config& c) { return c.lobbyName; },
         "abcdefghijklmnopqrstuvwx"},
        {"QV_ONLINE_PUBLIC", "1", [](const Config& c) { return std::to_string(c.isPublic); }, "1"},
        {"QV_ONLINE_PUBLIC", "11", [](const Config& c) { return std::to_string(c.isPublic); }, "0"},
        {"QV_ONLINE_ICE", "stun:x", [](const Config& c) { return c.ice; }, "stun:x"},
    };
    // Mode and the flags start switched on, so the rows that expect 0 show an override turning
    // them off: "yes" replaces the saved mode 2 with 0, and "lan" clears both net and steam.
    Config saved;
    saved.mode = 2;
    saved.net = true;
    saved.steam = true;
    saved.isPublic = true;
    for (const Case& c : cases) {
        storeSavedConfig(saved);
        setenv(c.var, c.value, 1);
        reloadEnvironmentForTests();
        EXPECT_EQ(c.field(buildConfig()), c.expect) << c.var << "=" << c.value;
        EXPECT_EQ(savedConfig(), saved);  // the saved record stays as it was
        // No reload is needed here: the next row's reload, or TearDown's after the last row, drops
        // the old value.
        unsetenv(c.var);
    }
}

TEST_F(OnlineConfig, TheStartScreensModeComesBeforeTheEnvironment) {
    Config saved;
    saved.mode = 1;
    storeSavedConfig(saved);
    EXPECT_EQ(buildConfig().mode, 1);
    setStartScreenMode(0);
    EXPECT_EQ(buildConfig().mode, 0);
    setStartScreenMode(2);
    EXPECT_EQ(buildConfig().mode, 2);
    // The start screen still says 2 (join), but the variable's "host" gives 1: the environment is
    // applied last and wins.
    setenv("QV_ONLINE", "host", 1);
    reloadEnvironmentForTests();
    EXPECT_EQ(buildConfig().mode, 1);
}

TEST_F(OnlineConfig, ADirectSessionCanOpenWithAnAddressAndAPort) {
    struct Case {
        int mode;
        bool net, steam;
        const char* address;
        int port;
        const char* server;
        const char* code;
        bool expect;
    };
    // Mode 0 never opens. A direct join needs an address and a port from 1 to 65535, so 0 and
    // 65536 fail. Over the internet the address and port do not matter: a host needs a server, a
    // join needs a server and a code, and a join through steam needs only the code.
    const Case cases[] = {
        {0, false, false, "1.2.3.4", 1, "", "", false}, {1, false, false, "1.2.3.4", 1, "", "", true},
        {2, false, false, "", 28555, "", "", false},    {2, false, false, "h", 0, "", "", false},
        {2, false, false, "h", 65536, "", "", false},   {2, false, false, "h", 65535, "", "", true},
        {1, true, false, "", 0, "", "", false},         {1, true, false, "", 0, "ws://s", "", true},
        {2, true, false, "", 0, "ws://s", "", false},   {2, true, false, "", 0, "ws://s", "ABC123", true},
        {2, true, true, "", 0, "", "ABC123", true},
    };
    for (const Case& c : cases) {
        Config k;
        k.mode = c.mode;
        k.net = c.net;
        k.steam = c.steam;
        k.address = c.address;
        k.port = c.port;
        k.server = c.server;
        k.code = c.code;
        // canOpenDirect takes no argument, so each row has to reach it through the stored config.
        storeSavedConfig(k);
        EXPECT_EQ(canOpenDirect(), c.expect) << c.mode << " " << c.net << " " << c.address << ":" << c.port;
    }
}

TEST(OnlineText, CleanTextRemovesLineBreaksThenCuts) {
    EXPECT_EQ(cleanText("a\r\nb\nc", 10), "abc");
    // Shows the order: cutting "\n\nxxxxx" to 3 first would leave a single x once the breaks were
    // removed.
    EXPECT_EQ(cleanText("\n\n" + std::string(5, 'x'), 3), "xxx");
    EXPECT_EQ(cleanText("", 3), "");
}

}  // namespace
