/*
 * Sends saved crash reports to a TLS server run by the tests and checks what arrives and what the
 * caller is told. The path under test is: read the report folder, build one redacted JSON
 * document, look up the inbox address, post the document and judge the answer. The fixture
 * controls both ends, writing the report folder and choosing the inbox file the server hands out.
 * The server is shared by the suite and keeps every request it has seen, so tests compare against
 * counts taken beforehand. The remaining tests send nothing and check document building, the
 * system-information parser and the key=value reader directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "port/diagnostics/report_files.h"
#include "port/diagnostics/report_sending.h"
#include "port/update/http_client_testing.h"
#include "port/update/json.h"
#include "tests/port/diagnostics/env_scope.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_server.h"

namespace {

namespace pc = port::crash;
using test_support::EnvScope;
using test_support::HttpReply;
using test_support::HttpRequest;

// Serves both as the server's route and as the path in the lookup settings. The two must agree, or
// the lookup ends in the 404 branch of answer().
const char* const kInboxPath = "/Wyndle/Tandry/main/data/crash_inbox.json";

// Binary mode keeps "\r\n" and invalid bytes as given, and truncation lets a later case replace an
// earlier one's file. The stream closes on return, so the bytes are there for the next reader.
void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readFile(const std::filesystem::path& p) { return pc::readWholeFile(p); }

// A crash inbox of the test's own: the crash-inbox file on raw.test.invalid
// and the inbox on inbox.test.invalid (and an inbox nobody allowed on
// evil.test.invalid), all over TLS from the test's CA.
class CrashInbox : public ::testing::Test {
protected:
    // The CA comes first because it issues the server's certificate. That certificate names all
    // three hosts, so one server on one port can play each of them.
    static void SetUpTestSuite() {
        ca_ = new test_support::TestCa("Crash Inbox Test CA");
        server_ = new test_support::TestHttpServer(
            ca_->issue({"raw.test.invalid", "inbox.test.invalid", "evil.test.invalid"}), &CrashInbox::answer);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete ca_;
    }

    // A GET of the inbox path gets whatever setInboxFile() stored last. A POST is answered by its
    // address alone, so a test picks the reply through the url it puts in the inbox file.
    static HttpReply answer(const HttpRequest& r) {
        HttpReply reply;
        if (r.method == "GET" && r.path == kInboxPath) {
            // Status and body are read under one lock, so a lookup cannot pair the status of one
            // case with the body of another.
            std::lock_guard lock(mutex_);
            reply.status = inboxStatus_;
            reply.body = inboxFile_;
            return reply;
        }
        if (r.method != "POST") {
            reply.status = 404;
            return reply;
        }
        // The text after the last slash: "/r/429" gives "429". "/report" and "/override" match no
        // branch below and get the acceptance with number 42.
        const std::string kind = r.path.substr(r.path.rfind('/') + 1);
        // Each malformed body has a single thing wrong, so a case cannot fail for another reason:
        // "okfalse" still carries a usable number, "text" has the number as a string, and "list"
        // wraps an otherwise good answer in an array. "huge" is a whole number, which shows that
        // the accepted range has an upper end below 1e12.
        if (kind == "429") reply.status = 429;
        else if (kind == "500") reply.status = 500;
        else if (kind == "okfalse") reply.body = R"({"ok":false,"number":5})";
        else if (kind == "zero") reply.body = R"({"ok":true,"number":0})";
        else if (kind == "fraction") reply.body = R"({"ok":true,"number":1.5})";
        else if (kind == "huge") reply.body = R"({"ok":true,"number":1e12})";
        else if (kind == "text") reply.body = R"({"ok":true,"number":"7"})";
        else if (kind == "notjson") reply.body = "<html>busy</html>";
        else if (kind == "list") reply.body = R"([{"ok":true,"number":3}])";
        else reply.body = R"({"ok":true,"number":42,"extra":"ignored"})";
        return reply;
    }

    static void setInboxFile(int status, const std::string& body) {
        std::lock_guard lock(mutex_);
        inboxStatus_ = status;
        inboxFile_ = body;
    }

    // Runs before each test and puts back the accepting setup, since tests change the inbox file,
    // the allowed hosts and the environment.
    void SetUp() override {
        port::update::testing::setTestNetwork({ca_->pem(),
                                               {{"raw.test.invalid", server_->port()},
                                                {"inbox.test.invalid", server_->port()},
                                                {"evil.test.invalid", server_->port()}}});
        // The second member lists the hosts a report may go to. The evil host is reachable on the
        // test network but not listed, so its refusal can only come from this list.
        pc::testing::setInboxSettings({std::string("https://raw.test.invalid") + kInboxPath, {"inbox.test.invalid"}});
        setInboxFile(200, R"({"url":"https://inbox.test.invalid/report","note":"other members are ignored"})");
        // An override left in the environment would win over the inbox file and bypass the lookup
        // the tests rely on.
        env_.set("QV_CRASH_ENDPOINT", nullptr);
        // Redaction rules are built from these variables. Fixed values keep the account running
        // the tests from changing the expected document.
        env_.set("HOME", "/nonexistent-home-qv");
        env_.set("USER", "ann");
        env_.set("USERNAME", nullptr);
        env_.set("COMPUTERNAME", nullptr);
        env_.set("HOSTNAME", nullptr);
        // The folder lies in a temporary directory that belongs to this fixture object. GoogleTest
        // makes a new object for each test, so no sent.txt carries over.
        report_.folder = dir_.path() / "20260101-120000-0123456789abcdef";
        report_.id = "0123456789abcdef";
        std::filesystem::create_directories(report_.folder);
    }
    // Both settings are held outside the fixture object, so without this they would stay in force
    // for later tests in the same process.
    void TearDown() override {
        pc::testing::clearInboxSettings();
        port::update::testing::clearTestNetwork();
    }

    // Writes a report with the awkward input the document has to cope with;
    // PostsTheSchemaOneDocumentByteForByte holds the exact result.
    void writeFixture() {
        // The reason contains a home folder, because redaction has to cover this field as well as
        // the log.
        writeFile(report_.folder / "meta.txt",
                  "id=0123456789abcdef\nreason=exception 0xC0000005 in C:\\Users\\ann\\game.dll\nversion=1.7.4\n"
                  "build=a1b2c3d4e5\n");
        // The mod lines cover the field counts: an empty third field gives an empty version,
        // "broken" has no name and is dropped, and "a|b|c|d" keeps its first three fields.
        writeFile(report_.folder / "session.txt",
                  "mode=host\nnet=steam\nname=Mirabel\nmod=textures|HD Pack|2.0\nmod=character|classic|\n"
                  "mod=broken\nmod=a|b|c|d\n");
        // The GPU lines are unsorted, repeated and partly followed by blanks, which the gpu field
        // must tidy while the log text keeps them. The last line is not valid UTF-8, and JSON text
        // has to be.
        writeFile(report_.folder / "log.txt",
                  "[12:00:00] [prism::system_info] OS: Linux 6.1 x86_64\n"
                  "[12:00:00] [prism::system_info] Detected GPU: Zeta Graphics 9  \n"
                  "[12:00:00] [prism::system_info] Detected GPU: Alpha Chip\n"
                  "[12:00:00] [prism::system_info] Detected GPU: Zeta Graphics 9\n"
                  "[12:00:00] [prism::system_info] Driver: Mesa 25.0 \n"
                  "[online] joined lobby ABC123 as Mirabel from 10.1.2.3 \"quoted\"\ttab\n"
                  "cards in /tmp/qv-data/cards; token=abcdef\n"
                  "bad bytes \xff\xfe end\n");
    }

    // Lookups of the inbox file are recorded too, so only the POST requests count as reports sent.
    std::vector<HttpRequest> posts() const {
        std::vector<HttpRequest> out;
        for (const HttpRequest& r : server_->requests())
            if (r.method == "POST") out.push_back(r);
        return out;
    }

    // The redaction replaces these paths with %DATA%. The fixture does not create them, as only
    // their text matters.
    const pc::ProgramFolders folders_{"/tmp/qv-data", "/tmp/qv-config"};
    test_support::TempDir dir_;
    pc::SavedReport report_;
    EnvScope env_;
    // Static because GoogleTest calls SetUpTestSuite() before it constructs the first fixture
    // object.
    static test_support::TestCa* ca_;
    static test_support::TestHttpServer* server_;
    // Guards inboxStatus_ and inboxFile_ together.
    static std::mutex mutex_;
    static int inboxStatus_;
    static std::string inboxFile_;
};

test_support::TestCa* CrashInbox::ca_ = nullptr;
test_support::TestHttpServer* CrashInbox::server_ = nullptr;
std::mutex CrashInbox::mutex_;
int CrashInbox::inboxStatus_ = 200;
std::string CrashInbox::inboxFile_;

TEST_F(CrashInbox, PostsTheSchemaOneDocumentByteForByte) {
    writeFixture();
    const size_t before = posts().size();
    const support::Result<long> r =
        pc::sendReport(report_, "It froze when I opened the map. Mail me: mira@example.org", folders_);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 42);
    EXPECT_EQ(r.error(), "");
    const auto sent = posts();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().host(), "inbox.test.invalid");
    EXPECT_EQ(sent.back().path, "/report");
    EXPECT_EQ(sent.back().headers.at("content-type"), "application/json");
    // Keys stand in alphabetical order, also inside each mod. The gpu value holds the distinct
    // names, trimmed, sorted and joined by "; ", then " / " and the driver. Each invalid byte of
    // the log becomes one U+FFFD; that line is an ordinary literal because a raw string would not
    // turn the \x escapes into bytes.
    const std::string want =
        R"({"build":"a1b2c3d4e5","description":"It froze when I opened the map. Mail me: <email>",)"
        R"("gpu":"Alpha Chip; Zeta Graphics 9 / Mesa 25.0","id":"0123456789abcdef",)"
        R"("log":"[12:00:00] [prism::system_info] OS: Linux 6.1 x86_64\n)"
        R"([12:00:00] [prism::system_info] Detected GPU: Zeta Graphics 9  \n)"
        R"([12:00:00] [prism::system_info] Detected GPU: Alpha Chip\n)"
        R"([12:00:00] [prism::system_info] Detected GPU: Zeta Graphics 9\n)"
        R"([12:00:00] [prism::system_info] Driver: Mesa 25.0 \n)"
        R"([online] joined lobby <code> as <name> from <ip> \"quoted\"\ttab\n)"
        R"(cards in %DATA%/cards; token=<hidden>\n)"
        "bad bytes \xEF\xBF\xBD\xEF\xBF\xBD end\\n\","
        R"("mode":"host","mods":[{"kind":"textures","name":"HD Pack","version":"2.0"},)"
        R"({"kind":"character","name":"classic","version":""},{"kind":"a","name":"b","version":"c"}],)"
        R"("net":"steam","os":"Linux 6.1 x86_64","reason":"exception 0xC0000005 in %USERPROFILE%\\game.dll",)"
        R"("schema":1,"version":"1.7.4"})";
    EXPECT_EQ(sent.back().body, want);
    // The number from the answer is stored beside the report; the failure tests take the absence
    // of this file as the sign of an unsent report.
    EXPECT_EQ(readFile(report_.folder / "sent.txt"), "number=42\n");
}

TEST_F(CrashInbox, AnswersOtherThanAcceptanceLeaveTheReportUnsent) {
    writeFixture();
    struct Case {
        const char* route;
        const char* message;
    };
    const Case cases[] = {
        {"429", "too many reports from this connection; try again later"},
        {"500", "the crash inbox answered HTTP 500"},
        {"okfalse", "the crash inbox sent an unexpected answer"},
        {"zero", "the crash inbox sent an unexpected answer"},
        {"fraction", "the crash inbox sent an unexpected answer"},
        {"huge", "the crash inbox sent an unexpected answer"},
        {"text", "the crash inbox sent an unexpected answer"},
        {"notjson", "the crash inbox sent an unexpected answer"},
        {"list", "the crash inbox sent an unexpected answer"},
    };
    for (const Case& c : cases) {
        // The url keeps the allowed host and changes only its last segment, so the lookup succeeds
        // and the answer to the POST decides the result.
        setInboxFile(200, std::string(R"({"url":"https://inbox.test.invalid/r/)") + c.route + "\"}");
        const support::Result<long> r = pc::sendReport(report_, "", folders_);
        EXPECT_FALSE(r) << c.route;
        EXPECT_EQ(r.error(), c.message) << c.route;
        EXPECT_FALSE(std::filesystem::exists(report_.folder / "sent.txt")) << c.route;
    }
    // The inbox cannot be reached at all.
    uint16_t closed;
    {
        // Started only to obtain a port number; once the block ends, this server no longer listens
        // there and a connection fails. Its handler is never meant to run.
        test_support::TestHttpServer gone([](const HttpRequest&) { return HttpReply{}; });
        closed = gone.port();
    }
    // The lookup host is mapped here as well, because the lookup has to succeed before the POST
    // can fail.
    port::update::testing::setTestNetwork(
        {ca_->pem(), {{"raw.test.invalid", server_->port()}, {"closed.test.invalid", closed}}});
    setInboxFile(200, R"({"url":"https://closed.test.invalid/report"})");
    // The closed host must be on the allowed list, or the report would be refused for its address
    // before a connection is tried.
    pc::testing::setInboxSettings({std::string("https://raw.test.invalid") + kInboxPath, {"closed.test.invalid"}});
    const support::Result<long> r = pc::sendReport(report_, "", folders_);
    EXPECT_FALSE(r);
    // Only the start is compared; the detail in the parentheses is left open.
    EXPECT_EQ(r.error().rfind("could not reach the crash inbox (", 0), 0u) << r.error();
    EXPECT_FALSE(std::filesystem::exists(report_.folder / "sent.txt"));
}

// For each inbox file, inboxHost(), inboxNotSetUp() and sendReport() must agree: a problem found
// by the lookup is also the error of the sending, word for word.
TEST_F(CrashInbox, TheInboxAddressMustBeAnAllowedHost) {
    writeFixture();
    struct Case {
        std::string file;
        int status;
        const char* problem;  // why no report can be sent; empty: one can
        bool notSetUp;
    };
    // The host has to match as a whole, so a longer name that merely begins with the allowed one
    // is refused, and so is the allowed host over plain http. An empty or absent url means "not
    // set up", while a url of another type, or a file that is no JSON object, is "unreadable". The
    // last file has 9000 + 2 = 9002 bytes, over the limit of 8192.
    const Case cases[] = {
        {R"({"url":"https://inbox.test.invalid/report"})", 200, "", false},
        {R"({"url":"https://evil.test.invalid/report"})", 200,
         "the crash inbox address is not one this build sends reports to (evil.test.invalid)", false},
        {R"({"url":"http://inbox.test.invalid/report"})", 200,
         "the crash inbox address is not one this build sends reports to (inbox.test.invalid)", false},
        {R"({"url":"https://inbox.test.invalid.evil.test.invalid/"})", 200,
         "the crash inbox address is not one this build sends reports to (inbox.test.invalid.evil.test.invalid)",
         false},
        {R"({"url":"not an address"})", 200,
         "the crash inbox address is not one this build sends reports to (not an address)", false},
        {R"({"url":""})", 200, "crash reports are not set up yet (no inbox address)", true},
        {R"({"other":1})", 200, "crash reports are not set up yet (no inbox address)", true},
        {R"({"url":5})", 200, "the crash inbox settings are unreadable", false},
        {R"({"url":null})", 200, "the crash inbox settings are unreadable", false},
        {R"(["https://inbox.test.invalid/report"])", 200, "the crash inbox settings are unreadable", false},
        {"url=https://inbox.test.invalid/", 200, "the crash inbox settings are unreadable", false},
        {"", 404, "could not look up the crash inbox (HTTP 404)", false},
        {std::string(9000, ' ') + "{}", 200, "could not look up the crash inbox (the answer is larger than 8192 bytes)",
         false},
    };
    // Counts requests by the host they were addressed to, since all the names lead to the same
    // server; each match adds 1.
    const size_t evilBefore = [&] {
        size_t n = 0;
        for (const auto& r : server_->requests()) n += r.host() == "evil.test.invalid";
        return n;
    }();
    for (const Case& c : cases) {
        setInboxFile(c.status, c.file);
        const support::Result<std::string> host = pc::inboxHost();
        EXPECT_EQ(host.ok(), std::string(c.problem).empty()) << c.file;
        EXPECT_EQ(host.error(), c.problem) << c.file;
        if (host) {
            EXPECT_EQ(*host, "inbox.test.invalid") << c.file;
        }
        EXPECT_EQ(pc::inboxNotSetUp(), c.notSetUp) << c.file;
        const size_t before = posts().size();
        const support::Result<long> r = pc::sendReport(report_, "", folders_);
        if (std::string(c.problem).empty()) {
            EXPECT_TRUE(r) << r.error();
            // Lets the next case start from an unsent report.
            std::filesystem::remove(report_.folder / "sent.txt");
        } else {
            EXPECT_FALSE(r);
            EXPECT_EQ(r.error(), c.problem) << c.file;
            // A refused address must stop the sending before the document leaves.
            EXPECT_EQ(posts().size(), before) << c.file;
        }
    }
    size_t evilAfter = 0;
    for (const auto& r : server_->requests()) evilAfter += r.host() == "evil.test.invalid";
    // Taken over all the cases: the host that is not allowed gets no request of either kind.
    EXPECT_EQ(evilAfter, evilBefore);
}

TEST_F(CrashInbox, EndpointOverrideAndEmptyLogs) {
    writeFixture();
    // QV_CRASH_ENDPOINT wins over the file, whatever the file says.
    setInboxFile(404, "");
    // The inbox file now answers 404, so the sending can succeed only through this variable.
    env_.set("QV_CRASH_ENDPOINT", "https://inbox.test.invalid/override");
    const support::Result<std::string> host = pc::inboxHost();
    ASSERT_TRUE(host) << host.error();
    EXPECT_EQ(*host, "inbox.test.invalid");
    EXPECT_FALSE(pc::inboxNotSetUp());
    support::Result<long> r = pc::sendReport(report_, "", folders_);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(posts().back().path, "/override");
    // Plain http only to the machine itself.
    std::filesystem::remove(report_.folder / "sent.txt");
    env_.set("QV_CRASH_ENDPOINT", "http://inbox.test.invalid/override");
    r = pc::sendReport(report_, "", folders_);
    EXPECT_FALSE(r);
    // In the inbox file, a plain http url is refused as an address this build does not send to; in
    // the override it gives this message instead.
    EXPECT_EQ(r.error(), "could not reach the crash inbox (refused: reports are only sent over https)");

    // A missing or empty log sends nothing and asks nothing.
    const size_t requests = server_->requests().size();
    writeFile(report_.folder / "log.txt", "");
    // The override still holds the refused http address, so this error also shows that the log is
    // checked before the address.
    r = pc::sendReport(report_, "x", folders_);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error(), "the saved log is empty");
    std::filesystem::remove(report_.folder / "log.txt");
    r = pc::sendReport(report_, "x", folders_);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error(), "the saved log is empty");
    EXPECT_EQ(server_->requests().size(), requests);
}

// Parsing undoes the JSON escapes, so the sizes and offsets the tests check are those of the log
// itself. The check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a function
// that returns a value.
std::string logOf(const std::string& document) {
    port::update::JsonValue v;
    EXPECT_TRUE(port::update::parseJson(document, v));
    return v.member("log").text();
}

TEST_F(CrashInbox, LogCutAfterRedaction) {
    writeFile(report_.folder / "meta.txt", "id=0123456789abcdef\n");
    // Exactly the limit goes whole; one byte more is cut to head, mark and tail.
    writeFile(report_.folder / "log.txt", std::string(pc::kLogLimit, 'a'));
    EXPECT_EQ(logOf(pc::reportDocument(report_, "", folders_)).size(), pc::kLogLimit);
    writeFile(report_.folder / "log.txt", std::string(pc::kLogLimit + 1, 'a'));
    const std::string cut = logOf(pc::reportDocument(report_, "", folders_));
    // Head, mark and tail add up to 150038 bytes. The mark is 38 bytes long including its two line
    // breaks.
    EXPECT_EQ(cut.size(), 6000u + 38u + 144000u);
    EXPECT_EQ(cut.substr(6000, 38), "\n[... middle of the log left out ...]\n");

    // A secret across the end of the head and a home folder across the
    // start of the tail are redacted before the cut.
    std::string log(200000, ' ');
    // These 16 bytes cover 5990 to 6005, across the head's end at 6000. Redaction makes them
    // "password=<hidden>", of which the head keeps the first 10 bytes.
    log.replace(5990, 16, "password=hunter2");
    const size_t tailStart = log.size() - 144000;
    // The tail of the unredacted log starts at 200000 - 144000 = 56000, five bytes into this path.
    // Cutting first would leave "ers\zed\file.t", which no longer reads as a home folder and would
    // show the name.
    log.replace(tailStart - 5, 20, "C:\\Users\\zed\\file.t");
    // Offset 100000 is far inside the tail, so this text is sent and its address has to be
    // redacted.
    log.replace(100000, 26, "mail zed.secret@example.org");
    writeFile(report_.folder / "log.txt", log);
    const std::string sent = logOf(pc::reportDocument(report_, "", folders_));
    EXPECT_EQ(sent.find("hunter2"), std::string::npos);
    // Catches a remainder of the secret that has lost its first letter.
    EXPECT_EQ(sent.find("unter"), std::string::npos);
    EXPECT_EQ(sent.find("zed"), std::string::npos);
    EXPECT_EQ(sent.substr(5990, 10), "password=<");  // the token is what the cut splits

    // The description is redacted whole, then cut to 2000 bytes.
    writeFile(report_.folder / "log.txt", "x\n");
    // After redaction the text is 1995 + 1 + 7 + 9 = 2012 bytes, and the cut at 2000 leaves "<ema"
    // at the end. Cutting first would end the text in "mira", without the "@" that marks it as an
    // address.
    std::string desc(1995, 'd');
    desc += " mira@example.org and more";
    port::update::JsonValue v;
    ASSERT_TRUE(port::update::parseJson(pc::reportDocument(report_, desc, folders_), v));
    const std::string d = v.member("description").text();
    EXPECT_EQ(d.size(), 2000u);
    EXPECT_EQ(d.find("mira"), std::string::npos);
    EXPECT_EQ(d.find("example"), std::string::npos);
}

TEST(CrashReport, SystemInfoFromLog) {
    struct Case {
        std::string log;
        const char* os;
        const char* gpu;
    };
    // OS and GPU lines need the tag, though it is found even without its opening bracket. A driver
    // line needs no tag and may have text before it. The first OS and the first driver win, while
    // GPU names are collected. Trailing blanks and "\r" are dropped, and a driver without a GPU
    // name stands alone, with no " / ".
    const Case cases[] = {
        {"", "", ""},
        {"[prism::system_info] OS: Windows 11 \r\nDriver: 31.0\r\n", "Windows 11", "31.0"},
        {"x [prism::system_info] Detected GPU: B card\nx [prism::system_info] Detected GPU: A card\n"
         "x [prism::system_info] Detected GPU: B card\nplain Driver: 1.2 \nDriver: later\n",
         "", "A card; B card / 1.2"},
        {"[prism::system_info] OS: first\n[prism::system_info] OS: second\n", "first", ""},
        // Short lines and untagged lines are no system-information lines.
        {"OS: Linux\nDetected GPU: X\n[a] prism::system_info] OS: tagged\n", "tagged", ""},
        {"[prism::system_info] Detected GPU: only\n", "", "only"},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that the empty log proves both outputs are cleared when nothing is
        // found.
        std::string os = "junk", gpu = "junk";
        pc::systemInfoFromLog(c.log, os, gpu);
        EXPECT_EQ(os, c.os) << c.log;
        EXPECT_EQ(gpu, c.gpu) << c.log;
    }
}

TEST_F(CrashInbox, SessionValuesAndMods) {
    // The folder gets no meta.txt in this test, and the document is built all the same.
    writeFile(report_.folder / "log.txt", "x\n");
    struct Case {
        const char* session;
        const char* mode;
        const char* net;
        const char* mods;
    };
    // Words are matched exactly, so "Host" becomes "unknown", as does a missing value; the order
    // of the lines is free. A mod needs a kind and a name: "x|y" is kept with an empty version,
    // while "|", "z" and "q|" are dropped.
    const Case cases[] = {
        {"mode=Host\nnet=steam\n", "unknown", "steam", "[]"},
        {"net=internet\r\nmode=join\r\n", "join", "internet", "[]"},
        {"mode=off\nnet=direct\nmod=x|y\nmod=|\nmod=z\nmod=q|\n", "off", "direct",
         R"([{"kind":"x","name":"y","version":""}])"},
        {"", "unknown", "unknown", "[]"},
    };
    for (const Case& c : cases) {
        writeFile(report_.folder / "session.txt", c.session);
        const std::string doc = pc::reportDocument(report_, "", folders_);
        EXPECT_NE(doc.find(std::string("\"mode\":\"") + c.mode + "\""), std::string::npos) << c.session << doc;
        EXPECT_NE(doc.find(std::string("\"net\":\"") + c.net + "\""), std::string::npos) << c.session << doc;
        // The comma after the list makes the comparison cover the whole array, so an extra mod at
        // its end would fail.
        EXPECT_NE(doc.find(std::string("\"mods\":") + c.mods + ","), std::string::npos) << c.session << doc;
    }
}

TEST(CrashReport, KeyValueFiles) {
    // The first "=" splits a line, so values may contain more of them, and an empty key is
    // allowed. A repeated key keeps its last value, except "mod", whose values are collected in
    // order. Lines without "=" are skipped, including the bare "mod".
    const pc::KeyValues kv =
        pc::readKeyValues("a=b=c\r\n=empty key\nk=1\nk=2\nmod=one\nmod\nmod=two\nnoequals\n\nv=\n");
    EXPECT_EQ(pc::valueOf(kv, "a"), "b=c");
    EXPECT_EQ(pc::valueOf(kv, ""), "empty key");
    EXPECT_EQ(pc::valueOf(kv, "k"), "2");
    EXPECT_EQ(pc::valueOf(kv, "v"), "");
    EXPECT_EQ(pc::valueOf(kv, "missing"), "");
    EXPECT_EQ(kv.mods, (std::vector<std::string>{"one", "two"}));
    // valueOf() returns an empty string both for a missing key and for an empty value, so only the
    // map itself shows that the line was skipped.
    EXPECT_EQ(kv.values.count("noequals"), 0u);
    // A file that is not there reads as empty, which fits a missing log and an empty one giving
    // the same error in sendReport().
    EXPECT_EQ(pc::readWholeFile("/nonexistent/qv/file"), "");
}

}  // namespace
