// Versions, the release check against a fake release feed on loopback TLS
// (outcomes, redirects, refused hosts, rate limits, test feeds), what is
// taken of a release (tags, sizes, digests), and the state machine of the
// menu's buttons.
#include <time.h>

#include <thread>

#include "port/base/settings.h"
#include "port/update/update_state.h"
#include "tests/port/update/updater_fixture.h"

namespace updater_test {
namespace {

TEST(Versions, Comparison) {
    struct Case {
        const char *a, *b;
        int result;
    };
    // Missing parts count as 0, and so does a part without digits: 1.x.3 equals 1.0.3, so the 3
    // after it is still read. A suffix such as -beta2 or rc1 does not make a version older. Parts
    // compare as numbers, which puts 1.10 above 1.9, and a part too long for an integer must still
    // come out as larger instead of wrapping round.
    const Case cases[] = {
        {"1.7.4", "v1.7.4.0", 0},
        {"v1.7.4", "1.7.4", 0},
        {"1.7.4-beta2", "1.7.4", 0},
        {"1.7.4 words", "1.7.4", 0},
        {"1.7", "1.7.0", 0},
        {"1.10", "1.9", 1},
        {"1.7.10", "1.7.9", 1},
        {"1.7.4rc1", "1.7.4", 0},
        {"", "0", 0},
        {"v", "0", 0},
        {"1.x.3", "1.0.3", 0},
        {"1.7.3", "1.7.4", -1},
        {"V2", "1.99.99", 1},
        {"1.2+build", "1.2.0", 0},
        {"99999999999999999999999", "1", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(port::compareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, so each row also checks the opposite order.
        EXPECT_EQ(port::compareVersions(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
    EXPECT_EQ(port::programVersion(), "1.7.4");
}

TEST(Versions, RunningVersionFromTheEnvironment) {
    // The leading v is dropped on reading, and an empty variable counts as unset, falling back to
    // the built-in version. The variable is removed before the last check, so later tests in this
    // process see the built-in version again.
    setenv("QV_UPDATE_VERSION", "v1.2.0", 1);
    EXPECT_EQ(port::readRunningVersion(), "1.2.0");
    setenv("QV_UPDATE_VERSION", "", 1);
    EXPECT_EQ(port::readRunningVersion(), "1.7.4");
    unsetenv("QV_UPDATE_VERSION");
    EXPECT_EQ(port::readRunningVersion(), "1.7.4");
}

// Tags that may stand in settings.ini, an address and a folder name; a tag
// with a line break, a slash, a query or a blank is not a release.
TEST(ReleaseReading, TagsAndPackageNames) {
    for (const char* tag : {"v1.8.0", "V2", "v1.8.0-rc.1+b7", "v1_8"}) EXPECT_TRUE(up::isUsableTag(tag)) << tag;
    // A v alone is not enough; a digit has to follow it, which rules out "v" and "va". The percent
    // sign is refused as well, because %2f would turn into a slash once an address is decoded.
    for (const char* tag :
         {"nightly", "v", "x1.0", "va", "v1.8\n[updates]", "v1/../../x", "v1.8?x", "v1.8 0", "v1.8#", "v1%2f", "v1\\x"})
        EXPECT_FALSE(up::isUsableTag(tag)) << tag;
    // The limit is 64 characters for the whole tag: "v1" with 63 zeros makes 65 and is refused,
    // with 62 zeros it makes 64 and passes.
    EXPECT_FALSE(up::isUsableTag("v1" + std::string(63, '0')));
    EXPECT_TRUE(up::isUsableTag("v1" + std::string(62, '0')));

    const std::string suffix = up::kPackageSuffix;
    EXPECT_TRUE(up::isPackageName("QuellhavenRecompiled-1.8.0" + suffix));
    EXPECT_TRUE(up::isPackageName("QuellhavenPC-1.8.0" + suffix));
    // The suffix depends on the system the test is built for, so the counterexample is picked to
    // be the other system's package, which must not be offered here.
    const std::string other = suffix == "-linux-x64.zip" ? "-windows-x64.zip" : "-linux-x64.zip";
    for (const std::string& name : {"QuellhavenRecompiled-1.8.0" + other, "Other-1.8.0" + suffix,
                                    "QuellhavenRecompiled-a/b" + suffix, "QuellhavenRecompiled-%2e%2e" + suffix,
                                    "QuellhavenRecompiled-x?y" + suffix, "QuellhavenRecompiled-a b" + suffix})
        EXPECT_FALSE(up::isPackageName(name)) << name;
}

TEST(ReleaseReading, FieldsSizesAndDigests) {
    const std::string hex(64, 'a');
    // The size is pasted into the document as raw JSON, so a row can hold a fraction, a quoted
    // string or a number out of range.
    struct Case {
        std::string size;
        std::string digest;  // the member's JSON text, or empty
        std::string body;
        uint64_t wantSize;
        std::string wantSha, wantSource;
    };
    const std::string name = "QuellhavenRecompiled-1.8.0" + std::string(up::kPackageSuffix);
    // A size that is negative, fractional, quoted or too large for 64 bits becomes 0, while
    // 9007199254740992 (2^53) is kept exactly. The digest prefix is matched in either case and the
    // hex is lowered. An md5 digest falls back to the hash standing beside the package name in the
    // release notes; a sha256 digest of 63 digits is dropped, leaving both hash and source empty.
    const Case cases[] = {
        {"1234", "\"sha256:" + hex + "\"", "", 1234, hex, "the release's asset digest"},
        {"1234", "\"SHA256:" + std::string(64, 'B') + "\"", "", 1234, std::string(64, 'b'),
         "the release's asset digest"},
        {"-5", "\"md5:abc\"", "| " + name + " | `" + std::string(64, 'C') + "` |", 0, std::string(64, 'c'),
         "the release notes"},
        {"1.5", "", "", 0, "", ""},
        {"1e300", "", "", 0, "", ""},
        {"18446744073709551616", "", "", 0, "", ""},
        {"9007199254740992", "", "", 9007199254740992ull, "", ""},
        {"\"12\"", "\"sha256:" + hex.substr(1) + "\"", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        // An unrelated asset comes first, so the package has to be found by its name and not by
        // its position in the list.
        const std::string doc =
            "{\"tag_name\":\"v1.8.0\",\"name\":\"**New** `build`\",\"html_url\":\"https://elsewhere/x\","
            "\"published_at\":\"2026-03-01T10:00:00Z\",\"body\":" +
            jsonText(c.body) + ",\"assets\":[{\"name\":\"notes.txt\"},{\"name\":" + jsonText(name) +
            ",\"size\":" + c.size + ",\"browser_download_url\":\"u\"" +
            (c.digest.empty() ? "" : ",\"digest\":" + c.digest) + "}]}";
        up::JsonValue v;
        ASSERT_TRUE(up::parseJson(doc, v)) << doc;
        up::ReleaseInfo r;
        ASSERT_TRUE(up::parseRelease(v, r)) << doc;
        EXPECT_EQ(r.assetSize, c.wantSize) << c.size;
        EXPECT_EQ(r.expectedSha256, c.wantSha) << c.digest;
        EXPECT_EQ(r.sha256Source, c.wantSource) << c.digest;
        EXPECT_EQ(r.version, "1.8.0");
        // The Markdown marks around the words are stripped from the title, and the publishing time
        // below is cut to its date.
        EXPECT_EQ(r.title, "New build");
        EXPECT_EQ(r.publishedAt, "2026-03-01");
        // The document's html_url names another host; the page address is built from the site base
        // and the tag instead, so the feed cannot choose where the player is sent.
        EXPECT_EQ(r.pageAddress, up::siteBase() + "Wyndle/Tandry/releases/tag/v1.8.0");
        EXPECT_EQ(r.assetName, name);
    }
}

using ReleaseCheck = UpdaterTest;

// The outcomes of a check: each feed, the state and the text it ends in.
TEST_F(ReleaseCheck, OutcomesTable) {
    // An unchanged Release is v1.8.0 with a package for this system, as the "newer" row shows.
    // Each of the others changes a single field, so a different outcome has a single cause.
    Release newer;
    Release same;
    same.tag = "v1.7.4";
    Release older;
    older.tag = "v1.7.3";
    Release nightly;
    nightly.tag = "nightly";
    Release injected;
    injected.tag = "v1.9\n[updates]\nskip_version=v9";
    Release draft;
    draft.draft = true;
    Release pre;
    pre.prerelease = true;
    Release noAsset;
    noAsset.assetName = "QuellhavenRecompiled-1.8.0-plan9-x64.zip";
    Release v19, v110, v181;
    v19.tag = "v1.9.0";
    v110.tag = "v1.10.0";
    v181.tag = "v1.8.1";

    struct Case {
        std::string name;
        std::string body;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        int32_t state;
        std::string message;
        std::string tag;  // the offered tag, for Available
    };
    // In the list of 3 the highest version stands in the middle, so taking the first or last entry
    // would fail, as would comparing text, where 1.9.0 sorts above 1.10.0. A 403 counts as the
    // rate limit only with 0 requests remaining, a 429 even without headers. The too large row is
    // 4194306 bytes of valid JSON, an empty list; it ends in the HTTP text and not in "No
    // published release", which shows the body was refused before parsing.
    const Case cases[] = {
        {"newer", newer.json(10), 200, {}, up::kAvailable, "", "v1.8.0"},
        {"same", same.json(10), 200, {}, up::kUpToDate, "You have the latest version (1.7.4).", ""},
        {"older", older.json(10), 200, {}, up::kUpToDate, "You have the latest version (1.7.4).", ""},
        {"nightly", nightly.json(10), 200, {}, up::kCheckFailed, "No published release was found.", ""},
        {"line break", injected.json(10), 200, {}, up::kCheckFailed, "No published release was found.", ""},
        {"draft", draft.json(10), 200, {}, up::kCheckFailed, "No published release was found.", ""},
        {"prerelease", pre.json(10), 200, {}, up::kCheckFailed, "No published release was found.", ""},
        {"list of 3",
         "[" + v19.json(1) + "," + v110.json(1) + "," + v181.json(1) + "]",
         200,
         {},
         up::kAvailable,
         "",
         "v1.10.0"},
        {"list with nightly", "[" + nightly.json(1) + "," + v181.json(1) + "]", 200, {}, up::kAvailable, "", "v1.8.1"},
        {"empty list", "[]", 200, {}, up::kCheckFailed, "No published release was found.", ""},
        {"no package",
         noAsset.json(10),
         200,
         {},
         up::kAvailable,
         "This release has no package for this system; use the download page.",
         "v1.8.0"},
        {"not JSON", "<html>", 200, {}, up::kCheckFailed, "GitHub's answer could not be read.", ""},
        {"404", "", 404, {}, up::kCheckFailed, "No published release was found.", ""},
        {"500", "", 500, {}, up::kCheckFailed, "GitHub answered HTTP 500.", ""},
        {"403 with 5 left",
         "",
         403,
         {{"X-RateLimit-Remaining", "5"}},
         up::kCheckFailed,
         "GitHub answered HTTP 403.",
         ""},
        {"rate limit reset",
         "",
         403,
         {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1700000000"}},
         up::kCheckFailed,
         "GitHub's limit for update checks from this network was reached; try again after 22:13.",
         ""},
        {"429 retry",
         "",
         429,
         {{"Retry-After", "120"}},
         up::kCheckFailed,
         "GitHub's limit for update checks from this network was reached; try again in 120 s.",
         ""},
        {"429 bare",
         "",
         429,
         {},
         up::kCheckFailed,
         "GitHub's limit for update checks from this network was reached; try again.",
         ""},
        {"too large",
         "[" + std::string(4194304, ' ') + "]",
         200,
         {},
         up::kCheckFailed,
         "GitHub answered HTTP 200.",
         ""},
    };
    const char* oldTz = getenv("TZ");
    // The rate limit text gives the reset time as a local clock time. 1700000000 is 80000 seconds
    // into its UTC day, 22:13:20, so the expected 22:13 holds only in UTC; tzset() makes the C
    // library take up the changed zone.
    setenv("TZ", "UTC", 1);
    tzset();
    for (const Case& c : cases) {
        // Each row starts from a fresh updater, so a release or message from the row before cannot
        // pass for this row's result.
        up::testing::reset();
        site_->feed(c.body, c.status, c.headers);
        const up::UpdateStatus s = check();
        EXPECT_EQ(s.state, c.state) << c.name << ": " << s.message;
        EXPECT_EQ(s.message, c.message) << c.name;
        EXPECT_TRUE(s.fromMenu) << c.name;
        if (c.state == up::kAvailable) {
            EXPECT_EQ(s.release.tag, c.tag) << c.name;
        }
    }
    if (oldTz) setenv("TZ", oldTz, 1);
    else unsetenv("TZ");
    tzset();
}

// Redirects of the feed: three are followed, a fourth is refused; without a
// feed of its own the check goes to no host but the release API.
TEST_F(ReleaseCheck, RedirectsAndRefusedHosts) {
    Release newer;
    HttpReply ok;
    ok.body = newer.json(10);
    site_->route(up::apiHost(), "/moved/3", ok);
    // Pass i points at /moved/i and is served at the address the pass before pointed to; pass 0
    // sits on the feed's own address. That makes four redirects, one more than are followed, so
    // the good reply at /moved/3 is not reached.
    for (int i = 0; i < 4; ++i) {
        HttpReply hop;
        hop.status = 302;
        hop.headers.push_back({"Location", "https://" + up::apiHost() + "/moved/" + std::to_string(i)});
        site_->route(up::apiHost(), i == 0 ? "/repos/Wyndle/Tandry/releases/latest" : "/moved/" + std::to_string(i - 1),
                     hop);
    }
    // latest -> moved/0 -> moved/1 -> moved/2 -> moved/3: a fifth request.
    up::UpdateStatus s = check();
    EXPECT_EQ(s.message, "too many redirects");

    HttpReply toMirror;
    toMirror.status = 301;
    toMirror.headers.push_back({"Location", "https://mirror.test.invalid/feed"});
    site_->route(up::apiHost(), "/repos/Wyndle/Tandry/releases/latest", toMirror);
    // The mirror would give a good answer if asked, so the failure can come only from the refusal.
    // The request log is then searched to show that the host was not contacted at all.
    site_->route("mirror.test.invalid", "/feed", ok);
    s = check();
    EXPECT_EQ(s.state, up::kCheckFailed);
    EXPECT_EQ(s.message, "refusing update feed https://mirror.test.invalid/feed");
    for (const HttpRequest& r : site_->requests()) EXPECT_NE(r.host(), "mirror.test.invalid");

    // Three redirects and the answer.
    site_->route(up::apiHost(), "/repos/Wyndle/Tandry/releases/latest", [&] {
        // Entering the chain at /moved/1 leaves out one hop: latest, moved/1, moved/2, moved/3.
        // The three redirects mix 307 and 302, and both kinds are followed.
        HttpReply hop;
        hop.status = 307;
        hop.headers.push_back({"Location", "https://" + up::apiHost() + "/moved/1"});
        return hop;
    }());
    s = check();
    EXPECT_EQ(s.state, up::kAvailable) << s.message;
}

// QV_UPDATE_FEED: another https host, plain http only on loopback, a file.
TEST_F(ReleaseCheck, FeedOverride) {
    Release newer;
    HttpReply ok;
    ok.body = newer.json(10);
    site_->route("mirror.test.invalid", "/feed", ok);
    // The host refused above as a redirect target is accepted when it is the configured feed
    // itself. After each change of the variable the updater is reset, so the Available of the step
    // before cannot be mistaken for the new result.
    setenv("QV_UPDATE_FEED", "https://mirror.test.invalid/feed", 1);
    up::testing::reset();
    EXPECT_EQ(check().state, up::kAvailable);

    test_support::TestHttpServer plain([&](const HttpRequest&) { return ok; });
    setenv("QV_UPDATE_FEED", ("http://127.0.0.1:" + std::to_string(plain.port()) + "/feed").c_str(), 1);
    up::testing::reset();
    EXPECT_EQ(check().state, up::kAvailable);
    // The port is the same as in the step before and only the host name differs, so the refusal is
    // due to plain http to a name that is not loopback.
    setenv("QV_UPDATE_FEED", ("http://mirror.test.invalid:" + std::to_string(plain.port()) + "/feed").c_str(), 1);
    up::testing::reset();
    up::UpdateStatus s = check();
    EXPECT_EQ(s.message, "refusing update feed http://mirror.test.invalid:" + std::to_string(plain.port()) + "/feed");

    test_support::writeText(root_ / "feed.json", "[" + newer.json(10) + "]");
    setenv("QV_UPDATE_FEED", ("file://" + (root_ / "feed.json").string()).c_str(), 1);
    up::testing::reset();
    EXPECT_EQ(check().state, up::kAvailable);
    setenv("QV_UPDATE_FEED", (root_ / "absent.json").c_str(), 1);
    up::testing::reset();
    EXPECT_EQ(check().message, "could not read the test feed " + (root_ / "absent.json").string());
}

// Skip and later: a skipped version is saved as it was published; a tag
// that could break settings.ini never gets that far.
TEST_F(ReleaseCheck, SkipAndLater) {
    // The settings are shared by the whole process, so a version skipped earlier is cleared before
    // the check.
    port::settings().updates.skip_version.clear();
    Release newer;
    site_->feed(newer.json(10));
    up::UpdateStatus s = check();
    ASSERT_EQ(s.state, up::kAvailable);
    EXPECT_FALSE(up::laterChosen());
    up::remindLater();
    EXPECT_TRUE(up::laterChosen());
    up::skipVersion();
    EXPECT_EQ(port::settings().updates.skip_version, "v1.8.0");
    EXPECT_FALSE(up::status().fromMenu);
    // Reading the file back shows that skipping writes the settings at once and does not only
    // change them in memory.
    const std::string ini = test_support::readText(port::settingsPath());
    EXPECT_NE(ini.find("skip_version=v1.8.0"), std::string::npos) << ini;
    // A check from the menu clears "later" and still offers the skipped one.
    s = check();
    EXPECT_FALSE(up::laterChosen());
    EXPECT_EQ(s.state, up::kAvailable);
    EXPECT_TRUE(s.fromMenu);
    // Nothing offered: nothing skipped.
    up::testing::reset();
    port::settings().updates.skip_version = "v1.0.0";
    up::skipVersion();
    EXPECT_EQ(port::settings().updates.skip_version, "v1.0.0");
}

TEST_F(ReleaseCheck, StartupSwitchesAndOneJobAtATime) {
    Release newer;
    HttpReply slow;
    slow.body = newer.json(10);
    // Sending 64 bytes at a time with 20 ms pauses keeps the first check busy while the second is
    // asked for. The second call must be dropped, not queued, so the log grows by one request.
    slow.chunkSize = 64;
    slow.chunkPauseMs = 20;
    site_->route(up::apiHost(), "/repos/Wyndle/Tandry/releases/latest", slow);
    const size_t earlier = site_->requests().size();
    up::checkNow();
    up::checkNow();
    ASSERT_TRUE(up::testing::waitIdle(30000));
    EXPECT_EQ(site_->requests().size() - earlier, 1u);
    EXPECT_EQ(up::status().state, up::kAvailable);

    up::testing::reset();
    port::settings().updates.check_at_startup = false;
    // The state is read without waiting, since a switched-off check must not start a job at all.
    // Either switch is enough: with the setting on again, the variable's 0 still holds it back.
    up::startupCheck();
    EXPECT_EQ(up::status().state, up::kIdle);
    port::settings().updates.check_at_startup = true;
    setenv("QV_UPDATE_CHECK", "0", 1);
    up::startupCheck();
    EXPECT_EQ(up::status().state, up::kIdle);
    unsetenv("QV_UPDATE_CHECK");
    const up::UpdateStatus s = check(false);
    EXPECT_EQ(s.state, up::kAvailable);
    EXPECT_FALSE(s.fromMenu);
}

// A job ends its work (the updater idle) a moment before its thread ends,
// with what the thread's libraries keep (the TLS library's per-thread error
// state): waiting for idle waits for the thread too, so nothing of it is left
// when a test's process ends, and the next job starts after it.
TEST(UpdaterJobs, WaitingForIdleWaitsForTheJobsThread) {
    // These are static so that the local struct's destructor and the job's thread can use them
    // without a capture. The -1 stands for a last job that has not run, which no real count can
    // equal.
    static std::atomic<int> exited{0};
    static std::atomic<int> exitedBeforeStart{-1};
    struct ThreadState {
        // A thread_local object is destroyed after the job's function has returned, when the
        // updater already counts as idle. The pause widens that gap to 100 ms, so a wait that did
        // not include the thread would read the counter too early.
        ~ThreadState() {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            exited.fetch_add(1);
        }
    };
    auto endJob = [] {
        up::Updater& u = up::updater();
        // endJobLocked() expects the caller to hold the updater's mutex.
        std::lock_guard lock(u.mutex);
        up::endJobLocked(u);
    };
    auto job = [endJob] {
        thread_local ThreadState state;
        (void)&state;
        endJob();
    };
    ASSERT_TRUE(up::runJob(job));
    ASSERT_TRUE(up::testing::waitIdle(30000));
    EXPECT_EQ(exited.load(), 1);

    // Idle seen without joining: the next job still starts after the thread.
    ASSERT_TRUE(up::runJob(job));
    {
        up::Updater& u = up::updater();
        std::unique_lock lock(u.mutex);
        // This waits on the condition alone and joins nothing, so the second job's thread may
        // still be in its 100 ms pause when the next job is asked for.
        ASSERT_TRUE(u.idle.wait_for(lock, std::chrono::seconds(30), [&] { return !u.busy; }));
    }
    // This job carries no ThreadState and adds nothing to the count. It must read 2, from the two
    // jobs before it; started alongside the second thread's end, it could read 1.
    ASSERT_TRUE(up::runJob([endJob] {
        exitedBeforeStart = exited.load();
        endJob();
    }));
    ASSERT_TRUE(up::testing::waitIdle(30000));
    EXPECT_EQ(exitedBeforeStart.load(), 2);
}

// The download's preconditions: only from Available or Failed, only into a
// release folder that can be written and whose path is not too long.
TEST_F(ReleaseCheck, DownloadPrecheck) {
    Release same;
    same.tag = "v1.7.4";
    site_->feed(same.json(10));
    ASSERT_EQ(check().state, up::kUpToDate);
    up::beginDownload();
    EXPECT_EQ(up::status().state, up::kUpToDate);

    Release newer;
    site_->feed(newer.json(10));
    ASSERT_EQ(check().state, up::kAvailable);
    EXPECT_TRUE(up::status().releaseFolder);
    // Without this file the folder no longer counts as a release folder. The status shows that
    // straight away with no new check, so the folder is examined when the status is asked for.
    fs::remove(install_ / "pipelines.bin");
    EXPECT_FALSE(up::status().releaseFolder);
    up::beginDownload();
    up::UpdateStatus s = up::status();
    EXPECT_EQ(s.state, up::kFailed);
    EXPECT_EQ(s.message,
              "This copy is not a release folder (a build tree?); updates install only into a folder unpacked from a "
              "release. Use the download page.");

    // 243 bytes pass the length test, 244 do not.
    for (size_t length : {size_t(243), size_t(244)}) {
        // Builds a path of exactly the wanted length. "/d" is added until at least length - 2
        // bytes are there, the rest is cut off, and "/q" adds the last two: 241 + 2 = 243. If the
        // cut leaves a slash at the end it becomes an e, because "//q" would have an empty folder
        // name in it.
        std::string deep = root_.path().string();
        while (deep.size() < length - 2) deep += "/d";
        deep.resize(length - 2);
        if (deep.back() == '/') deep.back() = 'e';
        const fs::path folder = fs::path(deep + "/q");
        ASSERT_EQ(folder.string().size(), length);
        writeTree(folder, programFiles("1.7.4", marker_.string()));
        up::testing::setProgramFile(folder / up::kProgramFileName);
        up::beginDownload();
        // The status is taken before waiting, so it shows what the precheck decided and not how a
        // started download ended. The wait then lets that job finish before the next round changes
        // the program file.
        s = up::status();
        ASSERT_TRUE(up::testing::waitIdle(30000));
        if (length == 243) {
            EXPECT_TRUE(s.folderUsable) << s.message;
        } else {
            EXPECT_EQ(s.state, up::kFailed);
            EXPECT_FALSE(s.folderUsable);
            EXPECT_NE(s.message.find("path is too long for the updater (244 characters, at most 243)"),
                      std::string::npos)
                << s.message;
        }
        // A download starts only from Available or Failed, so Failed is set by hand for the next
        // length, with an empty text so that no old message is left to match.
        up::setStatus(up::kFailed, "");
    }
}

}  // namespace
}  // namespace updater_test
