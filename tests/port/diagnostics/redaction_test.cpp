#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "port/diagnostics/redaction.h"
#include "tests/port/diagnostics/env_scope.h"

namespace {

namespace pc = port::crash;
using test_support::EnvScope;

std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The rules of a player "Mirabel" whose user is "ann" on the PC "KITCHEN-PC".
std::vector<pc::LiteralRule> annRules() {
    return {{"/srv/ann", "~"},     {"ann", "<user>"},          {"KITCHEN-PC", "<pc>"},
            {"Mirabel", "<name>"}, {"/opt/qv-data", "%DATA%"}, {"/etc/qv", "%DATA%"}};
}

TEST(Redaction, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // Home folders, Windows and POSIX forms.
        {"C:\\Users\\Ann Lee\\AppData\\x", "%USERPROFILE%\\AppData\\x"},
        {"d:/USERS/bob.", "%USERPROFILE%."},
        {"open /home/zed/.config/qv", "open ~/.config/qv"},
        {"/Users/zed/Library", "~/Library"},
        {"/HOME/zed stays", "/HOME/zed stays"},
        {"C:\\\\Users\\\\zed\\\\AppData", "%USERPROFILE%\\\\AppData"},  // escaped, as JSON prints it
        {"\\\\fileserver\\Users\\zed\\docs", "%USERPROFILE%\\docs"},    // UNC
        {"C:\\Users\\J\xC3\xBCrgen\\x", "%USERPROFILE%\\x"},            // a non-ASCII name whole
        {"C:\\Users\\", "%USERPROFILE%"},
        // The literal rules, in any case, also inside words.
        {"hello ANN, hannah", "hello <user>, h<user>ah"},
        {"on kitchen-pc now", "on <pc> now"},
        {"player mirabel joined", "player <name> joined"},
        {"saved /opt/qv-data/cards and /etc/qv/settings.ini", "saved %DATA%/cards and %DATA%/settings.ini"},
        {"home /srv/ann/game", "home ~/game"},
        // Credentials in addresses.
        {"turn:bob:pw@turn.example.invalid:3478", "turn:<creds>@turn.example.invalid:3478"},
        {"turns:u@h", "turns:<creds>@h"},
        {"https://user:pw@host.invalid/x", "https://<creds>@host.invalid/x"},
        {"https://host.invalid/a@b", "https://host.invalid/a@b"},
        {"\"turn:\"bob@host\"", "\"turn:\"bob@host\""},
        {"://@host", "://@host"},
        // Secret values.
        {"password: \"hunter2\" next", "password=<hidden>\" next"},
        {"Token=abc123&x=1", "token=<hidden>&x=1"},
        {"passwords are long; tokenizer=on", "passwords are long; tokenizer=on"},
        {"user_password=s3cret;", "user_password=<hidden>;"},
        {"API_KEY = 'k k'", "api_key=<hidden>'"},  // a quoted value keeps its blanks hidden
        {"secret=", "secret=<hidden>"},
        {"{\"credential\":\"abc def\",\"x\":1}", "{\"credential=<hidden>\",\"x\":1}"},
        {"Authorization: Bearer abc.def.ghi\nnext", "authorization=<hidden>\nnext"},
        {"ticket=14000000AAAA session=77", "ticket=<hidden> session=<hidden>"},
        {"render pass: shadow", "render pass: shadow"},
        // E-mail addresses.
        {"lee+qv@mail.example.com wrote", "<email> wrote"},
        {"ann.lee@mail.example.com", "<user><email>"},  // a user name inside an address
        {"to x@localhost", "to x@localhost"},
        {"a@.b.c and a@b-", "a@.b.c and a@b-"},
        {"write to mira@example.org.", "write to <email>."},
        {"x@y..", "x@y.."},
        {"@example.com", "@example.com"},
        // Steam IDs.
        {"id 76561198000000001 ok", "id <steamid> ok"},
        {"id 765611980000000012", "id 765611980000000012"},
        {"id 86561198000000001", "id 86561198000000001"},
        // IPv4.
        {"from 192.168.1.20:28555", "from <ip>:28555"},
        {"v1.7.4 build", "v1.7.4 build"},
        {"1.2.3.4.5", "1.2.3.4.5"},
        {"999.1.1.1", "999.1.1.1"},
        {"ip10.0.0.1x", "ip<ip>x"},
        {"001.002.003.004", "<ip>"},
        // IPv6.
        {"at 12:34:56", "at 12:34:56"},
        {"peer fe80::1%eth0", "peer <ip>%eth0"},
        {"mac 00:1a:2b:3c:4d:5e", "mac <ip>"},
        {"::1", "::1"},
        {"port::crash::redact", "port::crash::redact"},
        {"[2001:db8:0:0:1:2:3:4]:443", "[<ip>]:443"},
        // Codes.
        {"lobby ABC12X joined", "lobby <code> joined"},
        {"Invite code: ABCDE", "Invite code: ABCDE"},
        {"code=ABCDEFGHIJKLM", "code=ABCDEFGHIJKLM"},
        {"QV_ONLINE_CODE=ABCDEFxyz", "QV_ONLINE_CODE=<code>xyz"},
        {"lobby_id=123456789012", "lobby_id=<code>"},
        {"invite code: 9Z9Z9Z9Z", "invite code: <code>"},
    };
    const auto rules = annRules();
    for (const Case& c : cases) EXPECT_EQ(pc::redact(c.in, rules), c.out) << c.in;
}

TEST(Redaction, PassesRunInOrder) {
    // The home pass runs before plain text rules: a folder given as text
    // inside a home shows as the home token with the rest of its path.
    const std::vector<pc::LiteralRule> rules = {{"C:\\Users\\ann\\AppData\\Roaming\\QV", "%DATA%"},
                                                {"D:\\Games\\QV", "%DATA%"}};
    EXPECT_EQ(pc::redact("C:\\Users\\ann\\AppData\\Roaming\\QV\\x", rules), "%USERPROFILE%\\AppData\\Roaming\\QV\\x");
    EXPECT_EQ(pc::redact("D:\\Games\\QV\\x", rules), "%DATA%\\x");
    // "<creds>" followed by "@" is no e-mail address.
    EXPECT_EQ(pc::redact("turn:me@relay.example.com", {}), "turn:<creds>@relay.example.com");
    // Short find texts make no difference.
    EXPECT_EQ(pc::replaceLiteral("al alone", {"al", "<user>"}), "al alone");
    EXPECT_EQ(pc::replaceLiteral("al alone", {"alo", "<user>"}), "al <user>ne");
}

TEST(Redaction, RulesComeFromTheEnvironmentTheSessionAndTheFolders) {
    EnvScope env;
    env.set("HOME", "/srv/ann");
    env.set("USERNAME", "jo");  // two letters: no rule
    env.set("USER", "ann");
    env.set("COMPUTERNAME", nullptr);
    env.set("HOSTNAME", "ANNS-PC");
    pc::KeyValues session;
    session.values["name"] = "Mirabel";
    const auto rules = pc::redactionRules(session, {"/opt/qv-data/", "/etc/qv"});
    std::vector<std::string> finds;
    for (const auto& r : rules) finds.push_back(r.find + "=>" + r.replacement);
    std::vector<std::string> want = {"/srv/ann=>~", "ann=><user>", "ANNS-PC=><pc>"};
    if (hostName().size() >= 3) want.push_back(hostName() + "=><pc>");
    want.push_back("Mirabel=><name>");
    want.push_back("/opt/qv-data=>%DATA%");
    want.push_back("/etc/qv=>%DATA%");
    EXPECT_EQ(finds, want);

    const std::string log = "jo here; /srv/ann/.cache; host " + hostName() + "; user ann; Mirabel at /opt/qv-data/x";
    const std::string out = pc::redact(log, rules);
    EXPECT_EQ(out.find("/srv/ann"), std::string::npos) << out;
    EXPECT_EQ(out.find("Mirabel"), std::string::npos) << out;
    EXPECT_EQ(out.find("qv-data"), std::string::npos) << out;
    if (hostName().size() >= 3) {
        EXPECT_EQ(out.find(hostName()), std::string::npos) << out;
    }
    EXPECT_NE(out.find("jo here"), std::string::npos) << out;
    EXPECT_NE(out.find("~/.cache"), std::string::npos) << out;
}

// The program's known folders go longest first and before the home-folder
// pass: a home under some ".../home/..." goes whole (the pass alone would
// take "/home/ann" out of "/data/home/ann" and leave "/data" behind), and a
// data folder inside the home shows as the data folder.
TEST(Redaction, KnownFoldersGoLongestFirstBeforeTheHomeFolderPass) {
    using Kind = pc::LiteralRule::Kind;
    const std::vector<pc::LiteralRule> rules = {{"/data/home/ann", "~", Kind::kPath},
                                                {"/data/home/ann/.local/share/QV", "%DATA%", Kind::kPath},
                                                {"ann", "<user>"}};
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"read /data/home/ann/.config/x", "read ~/.config/x"},
        {"cards in /data/home/ann/.local/share/QV/USA", "cards in %DATA%/USA"},
        {"other /home/bob/y and ann", "other ~/y and <user>"},
        {"\"/data/home/ann\"", "\"~\""},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::redact(c.in, rules), c.out) << c.in;

    EnvScope env;
    env.set("HOME", "/data/home/ann");
    const auto real = pc::redactionRules({}, {"/data/home/ann/.local/share/QV", "/data/home/ann/.config/QV"});
    const std::string out = pc::redact("settings /data/home/ann/.config/QV/settings.ini; cache /data/home/ann/c", real);
    EXPECT_EQ(out.find("/data"), std::string::npos) << out;
    EXPECT_NE(out.find("%DATA%/settings.ini"), std::string::npos) << out;
    EXPECT_NE(out.find("~/c"), std::string::npos) << out;
}

std::vector<std::string> g_secrets;
std::vector<std::string> testSecrets() { return g_secrets; }

// What the program keeps secret goes wherever it stands, before any other
// pass can cut it apart; a secret of one or two bytes only as a word.
TEST(Redaction, TheProgramsSecretsAreHiddenWherever) {
    g_secrets = {"Tr0ub4dor&3", "xy", "c:/home/pw"};
    pc::setSecretSource(testSecrets);
    EnvScope env;
    env.set("HOME", "/srv/zed");
    const auto rules = pc::redactionRules({}, {});
    pc::setSecretSource(nullptr);
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"my password is Tr0ub4dor&3, right?", "my password is <hidden>, right?"},
        {"[online] joined with tr0ub4dor&3", "[online] joined with <hidden>"},
        {"pw=Tr0ub4dor&3;", "pw=<hidden>;"},
        {"xy", "<hidden>"},
        {"code xy here, xylophone, axy", "code <hidden> here, xylophone, axy"},
        {"at c:/home/pw/x", "at <hidden>/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::redact(c.in, rules), c.out) << c.in;
    // Without a source, no secret rule.
    for (const auto& r : pc::redactionRules({}, {})) EXPECT_NE(r.kind, pc::LiteralRule::Kind::kSecret) << r.find;
}

TEST(Redaction, EnvText) {
    EnvScope env;
    env.set("QV_TEST_REDACTION_VAR", "value");
    EXPECT_EQ(pc::envText("QV_TEST_REDACTION_VAR"), "value");
    env.set("QV_TEST_REDACTION_VAR", nullptr);
    EXPECT_EQ(pc::envText("QV_TEST_REDACTION_VAR"), "");
}

}  // namespace
