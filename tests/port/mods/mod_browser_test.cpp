// The mod browser against the mod site on loopback TLS: the list and the
// compatibility marks, the answers it cannot use (a table of JSON fixtures),
// one fetch for two starts, the texts of a site it cannot reach, and the
// page addresses it hands to the system's "open" action (recorded here).
#include <thread>

#include "port/mods/mod_site.h"
#include "port/mods/open_page.h"
#include "tests/port/mods/mod_site_fixture.h"

namespace mods_test {
namespace {

namespace pm = port::mods;

// One server serves the whole suite, so what a test counts on it is compared with a value taken
// just before and not with a fixed number. Settings, routes and the network are set anew for each
// test.
class ModBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site = new ModSite(); }
    static void TearDownTestSuite() {
        delete site;
        site = nullptr;
    }
    void SetUp() override {
        port::settings() = port::Settings{};
        site->clear();
        site->connect();
    }
    void TearDown() override {
        // The browser stops first, so that no fetch is still running when the network and the page
        // opener are taken away below.
        pm::stopBrowser();
        port::update::testing::clearTestNetwork();
        // The opener set by a test holds that test's local vector by reference, which is gone by
        // now. An empty opener drops that reference.
        pm::setPageOpener({});
    }
    // Runs one fetch to its end and returns the state it left. The wait is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    static pm::ModBrowserState fetch() {
        pm::startFetch();
        EXPECT_TRUE(waitFetched());
        return pm::snapshot();
    }
    static inline ModSite* site = nullptr;
};

// Five records, of which three make the list: row 0 and the empty name are left out. The others
// also carry odd values, a like count that is a text, a row of 9.0 and a like count of 3.9.
const char kList[] = R"({"_aRecords":[
  {"_idRow":123,"_sName":"HD Textures","_sProfileUrl":"https://gamebanana.com/mods/123",
   "_aSubmitter":{"_sName":"Ann"},"_aRootCategory":{"_sName":"Textures"},"_nLikeCount":42},
  {"_idRow":0,"_sName":"no row"},
  {"_idRow":7,"_sName":""},
  {"_idRow":8,"_sName":"Quiet","_nLikeCount":"many"},
  {"_idRow":9.0,"_sName":"Skin","_aRootCategory":{"_sName":"Skins"},"_nLikeCount":3.9}
]})";

TEST_F(ModBrowser, TheListWithItsCompatibilityMarks) {
    site->serve(kSite, listPath(), kList);
    // The marks are keyed by the record's number as a text. Number 8 has no entry and so stays
    // unmarked.
    site->serve(kRaw, kCompatPath,
                R"({"mods":{"123":{"status":"verified","note":"tested on 1.2"},"9":{"status":"wobbly"}}})");
    const size_t asked = site->requestsTo(kSite, listPath());
    const pm::ModBrowserState s = fetch();
    EXPECT_TRUE(s.loaded);
    EXPECT_TRUE(s.compatLoaded);
    EXPECT_EQ(s.error, "");
    ASSERT_EQ(s.records.size(), 3u);
    const pm::ModRecord& hd = s.records[0];
    EXPECT_EQ(hd.id, 123);
    EXPECT_EQ(hd.name, "HD Textures");
    EXPECT_EQ(hd.submitter, "Ann");
    EXPECT_EQ(hd.category, "Textures");
    EXPECT_EQ(hd.profileUrl, "https://gamebanana.com/mods/123");
    EXPECT_EQ(hd.likeCount, 42);
    EXPECT_EQ(hd.compatStatus, "verified");
    EXPECT_EQ(hd.compatNote, "tested on 1.2");
    EXPECT_EQ(s.records[1].name, "Quiet");
    // A like count that is no number gives 0 and keeps the record, whereas a name that is no text
    // fails the whole list (see the fixtures below).
    EXPECT_EQ(s.records[1].likeCount, 0);
    EXPECT_EQ(s.records[1].submitter, "");
    EXPECT_EQ(s.records[1].compatStatus, "");
    // 9.0 is read as 9, which is why the mark under "9" finds this record. The like count 3.9 is
    // cut to 3, not rounded to 4.
    EXPECT_EQ(s.records[2].id, 9);
    EXPECT_EQ(s.records[2].likeCount, 3);
    // A status word is passed on as it came, even one like this.
    EXPECT_EQ(s.records[2].compatStatus, "wobbly");
    // The list was asked for once, in the site's own words.
    EXPECT_EQ(site->requestsTo(kSite, listPath()), asked + 1);
}

// Answers the list cannot be made of, each with the text the page shows.
TEST(ModListJson, AnswersThatAreNoList) {
    // Records are numbered from 1 in the texts, so the bare 3 after one good record is "record 2".
    // A null _aSubmitter passes, but one that is a text is a fault. The count in the last column
    // is compared only for answers that are a list.
    const struct {
        const char* json;
        const char* fault;  // empty: a list
        size_t records;
    } cases[] = {
        {R"({"_aRecords":[]})", "", 0},
        {R"({"_aRecords":{"a":{"_idRow":1,"_sName":"by object"},"b":{"_idRow":2,"_sName":"too"}}})", "", 2},
        {R"({"_aRecords":[{"_idRow":1,"_sName":"x","_aSubmitter":null}]})", "", 1},
        {R"({"records":[]})", "the answer has no _aRecords", 0},
        {R"([1,2])", "the answer is not a JSON object", 0},
        {R"({"_aRecords":"none"})", "_aRecords is neither a list nor an object", 0},
        {R"({"_aRecords":[{"_idRow":1,"_sName":5}]})", "_sName of record 1 is not a text", 0},
        {R"({"_aRecords":[{"_idRow":"1","_sName":"x"}]})", "_idRow of record 1 is not a number", 0},
        {R"({"_aRecords":[{"_idRow":1,"_sName":"x"},3]})", "record 2 is not an object", 0},
        {R"({"_aRecords":[{"_idRow":1,"_sName":"x","_aSubmitter":"Ann"}]})", "_aSubmitter of record 1 is not an object",
         0},
        {R"({"_aRecords":[{"_idRow":1,"_sName":"x","_aRootCategory":{"_sName":[]}}]})",
         "_sName of record 1 is not a text", 0},
        {R"({"_aRecords":[{"_idRow":1,"_sName":"x","_sProfileUrl":false}]})", "_sProfileUrl of record 1 is not a text",
         0},
        {R"({"_aRecords":[], })", "not valid JSON", 0},
        {"", "not valid JSON", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const support::Result<std::vector<pm::ModRecord>> r = pm::parseModList(c.json);
        if (*c.fault == '\0') {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->size(), c.records);
        } else {
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.fault);
        }
    }
}

TEST(ModListJson, TheCompatibilityList) {
    // Marks two fresh records, numbers 5 and 6, and joins the result as status|note|status|note.
    // "broken|crashes||" therefore means that 5 has both and 6 has neither, and "|||" that nothing
    // was marked.
    const auto marks = [](const char* json, bool& complete) {
        std::vector<pm::ModRecord> r(2);
        r[0].id = 5;
        r[1].id = 6;
        complete = pm::applyCompatList(json, r);
        return r[0].compatStatus + "|" + r[0].compatNote + "|" + r[1].compatStatus + "|" + r[1].compatNote;
    };
    bool complete = false;
    EXPECT_EQ(marks(R"({"mods":{"5":{"status":"broken","note":"crashes"},"6":{}}})", complete), "broken|crashes||");
    EXPECT_TRUE(complete);
    // A "mods" that is a list, or none at all, counts as a complete list without marks. A wrong
    // type further in, or text that is no JSON, makes the result false.
    EXPECT_EQ(marks(R"({"mods":[{"5":{"status":"broken"}}]})", complete), "|||");
    EXPECT_TRUE(complete);
    EXPECT_EQ(marks(R"({"other":1})", complete), "|||");
    EXPECT_TRUE(complete);
    // A fault keeps what was marked before it.
    EXPECT_EQ(marks(R"({"mods":{"5":{"status":"partial"},"6":{"status":4}}})", complete), "partial|||");
    EXPECT_FALSE(complete);
    EXPECT_EQ(marks(R"({"mods":{"5":"verified"}})", complete), "|||");
    EXPECT_FALSE(complete);
    EXPECT_EQ(marks("{", complete), "|||");
    EXPECT_FALSE(complete);
}

TEST_F(ModBrowser, TwoStartsMakeOneFetch) {
    // The list is over 300 bytes long, so in chunks of 64 with 20 ms between them it is still
    // arriving when the second start and the busy check come.
    HttpReply slow;
    slow.body = kList;
    slow.chunkSize = 64;
    slow.chunkPauseMs = 20;
    site->route(kSite, listPath(), slow);
    // Both counts are taken as differences, since earlier tests have fetched in this process too.
    const int before = pm::fetchCount();
    const size_t asked = site->requestsTo(kSite, listPath());
    pm::startFetch();
    pm::startFetch();
    EXPECT_TRUE(pm::snapshot().busy);
    ASSERT_TRUE(waitFetched());
    EXPECT_EQ(pm::fetchCount(), before + 1);
    EXPECT_EQ(site->requestsTo(kSite, listPath()), asked + 1);
    EXPECT_TRUE(pm::snapshot().loaded);
    // The compatibility list is not there: the list stands without marks.
    EXPECT_FALSE(pm::snapshot().compatLoaded);
    EXPECT_EQ(pm::snapshot().error, "");
}

TEST_F(ModBrowser, WhyNoListCame) {
    HttpReply broken;
    broken.status = 500;
    site->route(kSite, listPath(), broken);
    pm::ModBrowserState s = fetch();
    EXPECT_FALSE(s.loaded);
    EXPECT_EQ(s.error, "HTTP 500");
    site->serve(kSite, listPath(), R"({"_aRecords":[{"_idRow":1,"_sName":2}]})");
    s = fetch();
    EXPECT_EQ(s.error, "GameBanana sent something unexpected (_sName of record 1 is not a text)");
    // One bad record costs the whole list: no partial list is left beside the error.
    EXPECT_TRUE(s.records.empty());
    // Another game's number asks for another list.
    port::settings().mods.site_game = 777;
    // The default game's path still answers with the bad record, so a good list here can only come
    // from the path for 777.
    site->serve(kSite, listPath(777), R"({"_aRecords":[{"_idRow":1,"_sName":"another game's"}]})");
    s = fetch();
    ASSERT_EQ(s.records.size(), 1u);
    EXPECT_EQ(s.records[0].name, "another game's");
    // A site address that is no https address ending in "/" is not asked.
    port::settings().mods.site = "http://gamebanana.com/";
    // The address does end in "/", so it is the missing https that is refused here.
    s = fetch();
    EXPECT_EQ(s.error, "the mod site in settings.ini ([mods] site=) is not an https address ending in /");
    // No server at all: the client's own text.
    port::update::testing::clearTestNetwork();
    // The address is valid again, so the error that follows comes from the connection and not from
    // the check of the setting.
    port::settings().mods.site = "https://gamebanana.com/";
    port::update::testing::setTestNetwork({site->ca().pem(), {{kSite, 1}}});
    s = fetch();
    EXPECT_FALSE(s.error.empty());
    EXPECT_FALSE(s.loaded);
}

// The shutdown's cancel ends a fetch that waits on a server that sends
// nothing, without waiting for the client's time limits.
TEST_F(ModBrowser, StoppingCancelsAFetchThatWaits) {
    // One byte every five seconds: the 4096 leading blanks alone would take more than five hours.
    // JSON allows blanks before the object, so only the cancel can end this fetch early.
    HttpReply stalled;
    stalled.body = std::string(4096, ' ') + kList;
    stalled.chunkSize = 1;
    stalled.chunkPauseMs = 5000;
    site->route(kSite, listPath(), stalled);
    pm::startFetch();
    // Gives the worker time to get into the wait for the body, so that the stop meets a transfer
    // under way and not one about to begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    pm::stopBrowser();
    // The next byte is due about 4.7 seconds after the stop. A bound of 4 shows that the stop did
    // not just wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(pm::snapshot().busy);
    EXPECT_EQ(pm::snapshot().error, "cancelled");
}

TEST_F(ModBrowser, PagesOpenOnlyOnTheSiteAndAsOneArgument) {
    std::vector<std::vector<std::string>> opened;
    pm::setPageOpener([&](const std::vector<std::string>& argv) {
        opened.push_back(argv);
        return true;
    });
    // The query holds the punctuation a page address may need. The & would split a command in a
    // shell, so the check below wants the address whole, as one element of the argument list.
    const std::string page = "https://gamebanana.com/mods/123?tab=files&x=%41-b_c.d";
    EXPECT_TRUE(pm::openPage(page));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (std::vector<std::string>{"xdg-open", page}));
    // Refused are characters outside the plain address set (blank, quotes, semicolon, non-ASCII
    // bytes) and addresses that do not begin with the site's own, including its final slash.
    for (const std::string refused : {
             "https://gamebanana.com/mods/1 2",
             "https://gamebanana.com/mods/1\"",
             "https://gamebanana.com/mods/1'$(reboot)",
             "https://gamebanana.com/mods/1;x",
             "https://gamebanana.com/mods/\xC3\xA9",
             "https://gamebanana.com.evil.invalid/mods/1",
             "https://evil.invalid/https://gamebanana.com/",
             "http://gamebanana.com/mods/1",
             "https://gamebanana.com",
             "",
         })
        EXPECT_FALSE(pm::openPage(refused)) << refused;
    // Still the one good page: the refused addresses did not reach the opener.
    EXPECT_EQ(opened.size(), 1u);
}

TEST(ModSiteHost, TheParsedHostAndItsSubDomains) {
    const support::Result<pm::ModSite> site =
        pm::modSiteFrom("https://gamebanana.com/", 1, "https://raw.githubusercontent.com/x.json");
    ASSERT_TRUE(site.ok());
    EXPECT_EQ(site->host, "gamebanana.com");
    // Sub-domains count at any depth, and case does not matter.
    for (const char* good : {"gamebanana.com", "files.gamebanana.com", "a.b.gamebanana.com", "GameBanana.COM"})
        EXPECT_TRUE(pm::isModSiteHost(*site, good)) << good;
    // A plain comparison of endings would let "evilgamebanana.com" through, so the match has to
    // start at a dot. An empty first label, a final dot and bare IP addresses are refused as well.
    for (const char* bad : {"gamebanana.com.evil.invalid", "evilgamebanana.com", ".gamebanana.com", "gamebanana.co",
                            "gamebanana.com.", "", "127.0.0.2", "[::1]"})
        EXPECT_FALSE(pm::isModSiteHost(*site, bad)) << bad;
    // The second address does end in "/", but inside its query, so looking at the last character
    // alone is not enough.
    for (const char* address : {"https://gamebanana.com", "https://gamebanana.com/?x=1/", "https://a b.com/",
                                "https://user@gamebanana.com/", "ftp://gamebanana.com/"})
        EXPECT_FALSE(pm::modSiteFrom(address, 1, "https://raw.githubusercontent.com/x.json").ok()) << address;
    // Game number 0 is refused, and the address of the compatibility list must be https just like
    // the site's.
    EXPECT_FALSE(pm::modSiteFrom("https://gamebanana.com/", 0, "https://raw.githubusercontent.com/x.json").ok());
    EXPECT_FALSE(pm::modSiteFrom("https://gamebanana.com/", 1, "http://raw.githubusercontent.com/x.json").ok());
}

}  // namespace
}  // namespace mods_test
