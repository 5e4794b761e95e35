// Sending the saved crash reports from start-up recovery: every report not
// yet sent goes to a crash inbox of the test's own over TLS, newest first,
// the player's description with the newest only, and the text the player is
// shown counts what went and names the first failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "port/app/crash_reports.h"
#include "port/app/report_queue.h"
#include "port/base/data_location.h"
#include "port/base/recovery.h"
#include "port/diagnostics/report_files.h"
#include "port/diagnostics/report_sending.h"
#include "port/update/http_client_testing.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_server.h"

namespace fs = std::filesystem;
using test_support::HttpReply;
using test_support::HttpRequest;

namespace {

const char* const kInboxPath = "/Wyndle/Tandry/main/data/crash_inbox.json";

std::mutex g_mutex;
std::vector<std::string> g_refused;  // report ids the inbox answers with HTTP 500
bool g_drip = false;                 // the inbox answers two bytes a second

// The inbox numbers a report by the last digit of its id.
HttpReply answer(const HttpRequest& r) {
    HttpReply reply;
    if (r.method == "GET" && r.path == kInboxPath) {
        reply.body = R"({"url":"https://inbox.test.invalid/report"})";
        return reply;
    }
    const std::size_t at = r.body.find("\"id\":\"");
    const std::string id = at == std::string::npos ? std::string() : r.body.substr(at + 6, 16);
    std::lock_guard lock(g_mutex);
    if (g_drip) {
        reply.body = std::string(R"({"ok":true,"number":)") + id.back() + "}" + std::string(30, ' ');
        reply.chunkSize = 2;
        reply.chunkPauseMs = 1000;
        return reply;
    }
    for (const std::string& refused : g_refused)
        if (refused == id) {
            reply.status = 500;
            return reply;
        }
    reply.body = std::string(R"({"ok":true,"number":)") + id.back() + "}";
    return reply;
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class SendSavedReports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ca_ = new test_support::TestCa("Recovery Inbox Test CA");
        server_ = new test_support::TestHttpServer(ca_->issue({"raw.test.invalid", "inbox.test.invalid"}), answer);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete ca_;
    }
    void SetUp() override {
        port::update::testing::setTestNetwork(
            {ca_->pem(), {{"raw.test.invalid", server_->port()}, {"inbox.test.invalid", server_->port()}}});
        port::crash::testing::setInboxSettings(
            {std::string("https://raw.test.invalid") + kInboxPath, {"inbox.test.invalid"}});
        ::unsetenv("QV_CRASH_ENDPOINT");
    }
    void TearDown() override {
        port::crash::testing::clearInboxSettings();
        port::update::testing::clearTestNetwork();
        // A send left in the background ends before the next test.
        EXPECT_TRUE(port::recovery::reportSendingIdle(std::chrono::seconds(20)));
        std::lock_guard lock(g_mutex);
        g_refused.clear();
        g_drip = false;
    }

    // A data folder of its own holding these reports (ids of 16 digits, the
    // folders named so that the order of `ids` is oldest first).
    void useReports(const std::vector<std::string>& ids) {
        dir_ = std::make_unique<test_support::TempDir>("tandry-send");
        port::DataLocation& where = port::dataLocation();
        where.portable = true;
        where.portableDir = dir_->path();
        int second = 0;
        for (const std::string& id : ids) {
            const fs::path folder =
                dir_->path() / "crash_reports" / ("20270101-1200" + std::to_string(10 + second++) + "-" + id);
            fs::create_directories(folder);
            writeFile(folder / "meta.txt", "id=" + id + "\nreason=abort()\nversion=1.2.0\nbuild=0123456789\n");
            writeFile(folder / "log.txt", "[main] the run of report " + id + "\n");
        }
    }
    fs::path folderOf(const std::string& id) const {
        for (const auto& e : fs::directory_iterator(dir_->path() / "crash_reports"))
            if (e.path().filename().string().ends_with(id)) return e.path();
        return {};
    }
    std::vector<HttpRequest> postsSince(std::size_t before) const {
        std::vector<HttpRequest> out;
        for (const HttpRequest& r : server_->requests())
            if (r.method == "POST") out.push_back(r);
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(before, out.size())));
        return out;
    }
    std::size_t postCount() const { return postsSince(0).size(); }

    std::unique_ptr<test_support::TempDir> dir_;
    static test_support::TestCa* ca_;
    static test_support::TestHttpServer* server_;
};

test_support::TestCa* SendSavedReports::ca_ = nullptr;
test_support::TestHttpServer* SendSavedReports::server_ = nullptr;

const std::string kA = "00000000000000a1", kB = "00000000000000b2", kC = "00000000000000c3";

TEST_F(SendSavedReports, EveryReportGoesNewestFirstWithTheDescriptionOnTheNewestOnly) {
    useReports({kA, kB, kC});
    const std::size_t before = postCount();
    EXPECT_EQ(port::recovery::reports::sendSavedReports("It froze on the bridge"),
              "3 reports sent. Report numbers: #3, #2, #1");
    const std::vector<HttpRequest> posts = postsSince(before);
    ASSERT_EQ(posts.size(), 3u);
    const std::string ids[] = {kC, kB, kA};
    for (std::size_t i = 0; i < posts.size(); ++i) {
        EXPECT_NE(posts[i].body.find("\"id\":\"" + ids[i] + "\""), std::string::npos) << i;
        EXPECT_NE(posts[i].body.find(i == 0 ? R"("description":"It froze on the bridge")" : R"("description":"")"),
                  std::string::npos)
            << posts[i].body;
        EXPECT_TRUE(fs::exists(folderOf(ids[i]) / "sent.txt")) << ids[i];
    }
    // Sent reports are not offered again.
    EXPECT_EQ(port::recovery::reports::sendSavedReports("again"), "There is no saved crash report to send.");
    EXPECT_EQ(postCount(), before + 3);
}

TEST_F(SendSavedReports, TheTextCountsWhatWentAndNamesTheFirstFailure) {
    const std::string kept =
        ".\n\nIt is saved on this PC and can be sent from this screen the next time Tandry crashes.";
    struct Case {
        const char* name;
        std::vector<std::string> reports;
        std::vector<std::string> refused;
        std::string text;
    } cases[] = {
        {"one report", {kA}, {}, "Report sent. Report number: #1"},
        {"the middle one refused",
         {kA, kB, kC},
         {kB},
         "2 of 3 reports sent (#3, #1). The rest could not be sent: the crash inbox answered HTTP 500. They are saved "
         "and can be sent from this screen the next time."},
        {"all refused", {kA, kB}, {kA, kB}, "Could not send the report: the crash inbox answered HTTP 500" + kept},
        {"nothing saved", {}, {}, "There is no saved crash report to send."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useReports(c.reports);
        {
            std::lock_guard lock(g_mutex);
            g_refused = c.refused;
        }
        EXPECT_EQ(port::recovery::reports::sendSavedReports(""), c.text);
        for (const std::string& id : c.reports) {
            const bool refused = std::find(c.refused.begin(), c.refused.end(), id) != c.refused.end();
            EXPECT_EQ(fs::exists(folderOf(id) / "sent.txt"), !refused) << id;
        }
    }
}

// Start-up never waits on the crash inbox: with QV_CRASH_AUTO=send the
// recovery step goes on at once, the send finishes behind it, and an inbox
// that drips its answer is cut by the request's deadline (the report stays
// saved for a later start).
TEST_F(SendSavedReports, StartUpGoesOnWhileASlowInboxIsSentToInTheBackground) {
    useReports({kA});
    {
        std::lock_guard lock(g_mutex);
        g_drip = true;
    }
    port::update::testing::setTestNetwork(
        {ca_->pem(), {{"raw.test.invalid", server_->port()}, {"inbox.test.invalid", server_->port()}}, 1500});
    // Recovery reaches the reports through the hooks the program installs.
    port::connectCrashReports();
    ::setenv("QV_CRASH_AUTO", "send", 1);
    const std::size_t before = postCount();
    port::recovery::RunState crashed;
    crashed.state = "crashed";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port::recovery::prompt(crashed, false), 0);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::unsetenv("QV_CRASH_AUTO");
    EXPECT_LT(waited, 1.0) << "start-up waited " << waited << " s on the inbox";
    ASSERT_TRUE(port::recovery::reportSendingIdle(std::chrono::seconds(10)));
    EXPECT_EQ(postCount(), before + 1);
    EXPECT_FALSE(fs::exists(folderOf(kA) / "sent.txt"));
    // A prompt inbox: the answer comes within the wait.
    {
        std::lock_guard lock(g_mutex);
        g_drip = false;
    }
    EXPECT_EQ(port::recovery::sendSavedReportsFor("", std::chrono::seconds(8)), "Report sent. Report number: #1");
    EXPECT_TRUE(fs::exists(folderOf(kA) / "sent.txt"));
}

}  // namespace
