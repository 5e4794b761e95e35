// The mod installer against the mod site on loopback TLS, with real .zip,
// .7z and tar archives made by bsdtar: the pack it makes (its exact
// pack.ini), the enabled set and the registration that follows; progress
// every 200 ms and a cancel on a throttled body; the hostile archives and
// hosts, each refused with its text while the old pack and everything
// outside the pack stay as they were.
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "port/base/data_location.h"
#include "port/mods/loose_files.h"
#include "tests/port/mods/mod_site_fixture.h"
#include "tests/support/temp_dir.h"

namespace mods_test {
namespace {

namespace pm = port::mods;
namespace tp = port::texturePacks;
using updater_test::listing;
using updater_test::shellQuote;

// What the program printed while `run` ran (the worker's lines too).
std::string menuLog(const std::function<void()>& run) {
    // The capture takes everything the process writes to standard output, whichever thread writes
    // it. `run` must wait for the worker itself, because what is printed after the capture ends is
    // not in the result. Captures cannot be nested.
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

const std::string kTexA = "tex1_64x64_00ff00ff00ff00ff_6.png";
const std::string kTexB = "tex1_8x8_0123456789abcdef_4.dds";

// Each test starts with default settings and limits and an empty packs folder, and gets its own
// scratch folder for building archives. The server is shared by the suite.
class ModInstaller : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site = new ModSite(); }
    static void TearDownTestSuite() {
        delete site;
        site = nullptr;
    }
    void SetUp() override {
        port::settings() = port::Settings{};
        tp::resetSetting();
        fs::remove_all(tp::packsDir());
        fs::create_directories(tp::packsDir());
        site->clear();
        site->connect();
        // Both limits are process-wide and changed in place by some tests, so they are put back to
        // their defaults before each one.
        port::update::unpackLimits() = port::update::UnpackLimits{};
        pm::installLimits() = pm::InstallLimits{};
    }
    void TearDown() override {
        // The order matters: the worker has to be finished before the packs folder is removed. An
        // install also leaves a registration pending, which applyPending takes up here so that it
        // does not reach the next test.
        pm::stopInstaller();
        tp::applyPending();
        tp::resetSetting();
        // Registers again after the reset, so that the tables no longer name files of the packs
        // folder removed on the next line.
        tp::registerAll();
        fs::remove_all(tp::packsDir());
        port::update::testing::clearTestNetwork();
        port::update::unpackLimits() = port::update::UnpackLimits{};
    }

    // Mod `id` offers one archive with these bytes (a stated size of its own).
    void offer(int id, const std::string& bytes, const std::string& fileName = "pack.zip",
               const std::string& version = "1.2", size_t chunk = 0, int pauseMs = 0) {
        const std::string path = "/dl/" + std::to_string(id);
        // The profile page states the true size of the archive. Tests that need a false size or
        // another address write their own profile.
        site->serve(
            kSite, profilePath(id),
            profileJson({{fileName, "https://" + std::string(kFiles) + path, (long long)bytes.size()}}, version));
        // A chunk size and a pause turn the body into a slow one, for the tests of progress and
        // cancelling.
        site->serve(kFiles, path, bytes, chunk, pauseMs);
    }
    // Starts an install and waits for its end, whether it worked or not. Callers look at the state
    // themselves.
    static pm::InstallStatus install(int id, const std::string& name) {
        pm::startInstall(id, name);
        EXPECT_TRUE(waitInstalled());
        return pm::installStatus();
    }
    static std::string ini(int id) {
        return test_support::readText(tp::packsDir() / ("gb" + std::to_string(id)) / "pack.ini");
    }
    // Everything in the data folder but the installer's work folder.
    static std::map<std::string, std::string> dataListing() {
        // The work folder is left out so that listings before and after an install can be
        // compared. Tests that care whether it is gone check that on its own.
        return listing(port::dataDir(), tp::packsDir() / ".download");
    }
    fs::path work() const { return scratch.path() / "archives"; }

    test_support::TempDir scratch{"mods-install"};
    static inline ModSite* site = nullptr;
};

TEST_F(ModInstaller, AZipBecomesAnEnabledPackThatIsRegistered) {
    // The last argument is the archive's top folder, which is why pack.ini below says files=HD
    // Pack/files. The textures lie at two depths, and notes.txt is there to be left out of the
    // count.
    const std::string zip = makeArchive(work(), "hd.zip",
                                        {{"textures/" + kTexA, "png bytes"},
                                         {"textures/deeper/" + kTexB, "dds bytes"},
                                         {"textures/notes.txt", "not a texture"},
                                         {"files/Map/map2.szp", "the mod's map"}},
                                        "HD Pack");
    // The first file offered is no archive, so the installer has to go past it to the second.
    site->serve(kSite, profilePath(123),
                profileJson({{"readme.pdf", "https://files.gamebanana.com/readme", 10},
                             {"hd.zip", "https://files.gamebanana.com/dl/123", (long long)zip.size()}},
                            "1.2"));
    site->serve(kFiles, "/dl/123", zip);
    std::string log;
    pm::InstallStatus s;
    log = menuLog([&] { s = install(123, "HD Textures"); });
    ASSERT_EQ(s.state, pm::kInstallDone) << s.message << log;
    EXPECT_EQ(s.message, "HD Textures: 2 textures, 1 game files installed and enabled");
    // The total is the size the profile stated. After a full download both numbers equal the
    // archive's length.
    EXPECT_EQ(s.total, zip.size());
    EXPECT_EQ(s.downloaded, zip.size());
    // The whole text is compared, so a new key or another order of keys fails here. files= is
    // relative to the pack's own folder, as the loose file table expects it.
    EXPECT_EQ(ini(123),
              "name=HD Textures\ngamebanana=123\ntextures=2\nfiles=HD Pack/files\nfilecount=1\nversion=1.2\n");
    EXPECT_EQ(test_support::readText(tp::packsDir() / "gb123" / "HD Pack" / "files" / "Map" / "map2.szp"),
              "the mod's map");
    EXPECT_FALSE(fs::exists(tp::packsDir() / ".download"));
    // The pack is already in the enabled set when the install ends. Its textures and files are
    // registered by applyPending further down.
    EXPECT_EQ(tp::enabledPacks(), std::vector<std::string>{"gb123"});
    EXPECT_TRUE(tp::isModInstalled(123));
    EXPECT_NE(log.find("[textures] mod 123: GameBanana answered "), std::string::npos) << log;
    // The log names the files the profile offers, the skipped one too.
    EXPECT_NE(log.find("[textures]   file readme.pdf\n[textures]   file hd.zip\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[textures] installed gb123 (2 textures)"), std::string::npos) << log;

    // The start screen's next frame registers it and writes the settings.
    log = menuLog([] { tp::applyPending(); });
    EXPECT_NE(log.find("[textures] 1 loose game files from the enabled packs"), std::string::npos) << log;
    EXPECT_NE(log.find("[textures] pack gb123: 2 textures registered"), std::string::npos) << log;
    const std::vector<tp::LooseFileEntry> files = tp::looseFiles();
    ASSERT_EQ(files.size(), 1u);
    // The key starts at the files folder and is in lower case, whatever the folder is called on
    // disk.
    EXPECT_EQ(files[0].key, "/map/map2.szp");
    EXPECT_NE(test_support::readText(port::configDir() / "settings.ini").find("[textures]\nenabled=gb123\n"),
              std::string::npos);
    // Registered once: a second frame has nothing pending.
    EXPECT_EQ(menuLog([] { tp::applyPending(); }), "");
}

// The first file whose extension is exactly .zip, .7z or .rar counts.
TEST_F(ModInstaller, A7zOfGameFilesOnly) {
    const std::string sevenZip = makeArchive(
        work(), "mod.7z", {{"files/Map/map2.szp", "map"}, {"files/Event/event08.szp", "event"}, {"readme.txt", "hi"}},
        "SomeMod", "", "--format=7zip");
    // The third file is chosen: a .pdf is no archive, and MOD.ZIP does not count because the
    // extension is compared with its case.
    site->serve(kSite, profilePath(55),
                profileJson({{"manual.pdf", "https://files.gamebanana.com/pdf", 1},
                             {"MOD.ZIP", "https://files.gamebanana.com/upper", 1},
                             {"pack.7z", "https://files.gamebanana.com/dl/55", (long long)sevenZip.size()}},
                            "beta 3"));
    site->serve(kFiles, "/dl/55", sevenZip);
    pm::InstallStatus s;
    const std::string log = menuLog([&] { s = install(55, "Some Mod"); });
    ASSERT_EQ(s.state, pm::kInstallDone) << s.message;
    // Without textures the message leaves them out, while pack.ini still carries textures=0.
    EXPECT_EQ(s.message, "Some Mod: 2 game files installed and enabled");
    EXPECT_EQ(ini(55), "name=Some Mod\ngamebanana=55\ntextures=0\nfiles=SomeMod/files\nfilecount=2\nversion=beta 3\n");
    EXPECT_NE(log.find("[textures]   file manual.pdf\n[textures]   file MOD.ZIP\n[textures]   file pack.7z\n"),
              std::string::npos)
        << log;
    // The upper-case file was passed over by its name alone, not tried and given up.
    EXPECT_EQ(site->requestsTo(kFiles, "/upper"), 0u);
    EXPECT_TRUE(fs::exists(tp::packsDir() / "gb55" / "SomeMod" / "files" / "Event" / "event08.szp"));
}

TEST_F(ModInstaller, ProgressEvery200MsAndACancelOnAThrottledBody) {
    // Two megabytes of one letter would compress to almost nothing, so the archive is stored
    // uncompressed. At 16 KiB every 20 ms the body takes over two and a half seconds, enough for
    // five refreshes 200 ms apart.
    const std::string zip = makeArchive(work(), "big.zip", {{kTexA, "x"}, {"big.bin", std::string(2 << 20, 'b')}},
                                        "Big", "", "--format=zip --options=zip:compression=store");
    offer(77, zip, "big.zip", "1", 16 * 1024, 20);
    pm::startInstall(77, "Big");
    // Every change of the shown count, and when it came.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> changes;
    std::uint64_t last = 0;
    // Polls far more often than the count is refreshed and stops at the fifth change. The bound on
    // the loop ends the test if the count never moves.
    for (int i = 0; i < 3000 && changes.size() < 5; ++i) {
        const pm::InstallStatus s = pm::installStatus();
        if (s.state == pm::kInstallDownloading) {
            EXPECT_EQ(s.total, zip.size());
        }
        if (s.downloaded != last) {
            changes.push_back({std::chrono::steady_clock::now(), s.downloaded});
            last = s.downloaded;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(changes.size(), 5u);
    for (size_t i = 1; i < changes.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(changes[i].first - changes[i - 1].first);
        // The bound is 150 and not 200 because a change is seen up to a poll late, or later on a
        // busy machine, which shortens the gap to the next one.
        EXPECT_GE(gap.count(), 150) << "the count moved between two refreshes";
        EXPECT_GT(changes[i].second, changes[i - 1].second);
    }
    // The body is not complete yet, so the cancel below really interrupts a download.
    EXPECT_LT(last, zip.size());
    pm::cancelInstall();
    ASSERT_TRUE(waitInstalled());
    const pm::InstallStatus s = pm::installStatus();
    EXPECT_EQ(s.state, pm::kInstallFailed);
    EXPECT_EQ(s.message, "cancelled");
    // A cancelled install leaves neither a pack folder nor an entry in the enabled set.
    EXPECT_FALSE(fs::exists(tp::packsDir() / "gb77"));
    EXPECT_TRUE(tp::enabledPacks().empty());

    // A second start while one runs is dropped.
    offer(78, zip, "big.zip", "1", 16 * 1024, 20);
    pm::startInstall(78, "First");
    // The slow body of 78 keeps the first install running. The second start is not queued either:
    // the check at the end finds no request for the profile of 79.
    pm::startInstall(79, "Second");
    EXPECT_EQ(pm::installStatus().modId, 78);
    pm::cancelInstall();
    ASSERT_TRUE(waitInstalled());
    EXPECT_EQ(site->requestsTo(kSite, profilePath(79)), 0u);
}

// A download over the cap ends at the cap, one the disk cannot hold does not
// start; the shutdown's stop cancels an install whose server sends nothing
// and waits for its worker.
TEST_F(ModInstaller, TheDownloadCapAndTheShutdown) {
    // Stored uncompressed so that the 4096 letters keep the archive above the cap of 1000 bytes
    // set below.
    const std::string zip = makeArchive(work(), "cap.zip", {{kTexA, std::string(4096, 't')}}, "Cap", "",
                                        "--format=zip --options=zip:compression=store");
    offer(90, zip, "cap.zip");
    pm::installLimits().downloadBytes = 1000;
    const auto before = dataListing();
    const pm::InstallStatus s = install(90, "Cap");
    EXPECT_EQ(s.state, pm::kInstallFailed);
    EXPECT_EQ(s.message, "the download failed: the download is larger than 1000 bytes");
    EXPECT_EQ(dataListing(), before);
    EXPECT_FALSE(fs::exists(tp::packsDir() / "gb90"));

    // A stated size the disk cannot hold is not downloaded at all.
    site->serve(kSite, profilePath(92),
                profileJson({{"huge.zip", "https://" + std::string(kFiles) + "/dl/92", 1000000000000000LL}}));
    const pm::InstallStatus huge = install(92, "Huge");
    EXPECT_EQ(huge.state, pm::kInstallFailed);
    // The free space differs from machine to machine, so only the text around it is compared. The
    // needed size is fixed: 1000000000000000 / 1048576 is 953674316 whole MB.
    EXPECT_EQ(huge.message.rfind("the disk has ", 0), 0u) << huge.message;
    EXPECT_NE(huge.message.find(" MB free, the mod needs 953674316 MB"), std::string::npos) << huge.message;
    EXPECT_EQ(site->requestsTo(kFiles, "/dl/92"), 0u);
    EXPECT_EQ(dataListing(), before);

    // The cap has to go before the next install, or that one would fail on its size and not wait
    // on the server.
    pm::installLimits() = pm::InstallLimits{};
    offer(91, zip, "cap.zip", "1", 1, 5000);
    pm::startInstall(91, "Stalled");
    // Waits up to about ten seconds for the download to begin. A stop during the profile request
    // would test another step.
    for (int i = 0; i < 2000 && pm::installStatus().state != pm::kInstallDownloading; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(pm::installStatus().state, pm::kInstallDownloading);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    pm::stopInstaller();
    // The server pauses five seconds between bytes, so a stop that takes less than four did not
    // wait for the next one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(pm::installRunning());
    EXPECT_EQ(pm::installStatus().message, "cancelled");
    EXPECT_FALSE(fs::exists(tp::packsDir() / "gb91"));
}

// Each hostile archive comes as a reinstall of a pack that works: refused
// with its text, the old pack as it was, nothing else in the data folder
// changed, and nothing where a link or name pointed.
TEST_F(ModInstaller, HostileArchives) {
    // This folder lies in the data folder but outside the packs, so a link that was followed would
    // change the victim file or show up in the listing.
    const fs::path outside = port::dataDir() / "outside";
    updater_test::writeTree(outside, {{"victim.txt", "must stay"}});
    offer(300, makeArchive(work(), "good.zip", {{kTexA, "good"}}, "Good"));
    ASSERT_EQ(install(300, "Good").state, pm::kInstallDone);
    // The default content of a case would install by itself, so a refusal can only come from the
    // one thing the case adds.
    const Files base = {{kTexA, "a texture"}, {"files/Map/map2.szp", "map"}};
    port::update::UnpackLimits small;
    small.maxFileBytes = 1 << 20;
    small.maxEntries = 20;
    std::string many;
    // Twenty small files, which together with the two of the base content go past the limit of 20.
    for (int i = 0; i < 20; ++i) many += "echo " + std::to_string(i) + " > f" + std::to_string(i) + "; ";
    const std::string link = "the archive contains a link (";
    struct Case {
        std::string name, extra, options, message;
        port::update::UnpackLimits limits = {};
        Files files = {};
    };
    // `extra` holds shell commands that add the bad entry, and `options` goes to bsdtar, whose -s
    // rewrites names on the way in and whose -P keeps a leading slash. The oversize file is
    // 1048577 bytes, one more than the limit. The last case brings its own content: "Maps" is no
    // disc folder, and a tex1_ name ending in .txt is no texture.
    const std::vector<Case> cases = {
        {"symbolic link in a zip", "ln -s " + shellQuote((outside / "victim.txt").string()) + " victim", "--format=zip",
         link + "victim); refused"},
        {"symbolic link in a 7z", "ln -s ../../.. up", "--format=7zip", link + "up); refused"},
        {"symbolic link in a tar", "ln -s /etc etc", "--format=pax", link + "etc); refused"},
        {"hard link", "ln " + kTexA + " hard.png", "--format=pax", link},
        {"fifo in a 7z", "mkfifo pipe", "--format=7zip", "the archive contains a special file (pipe); refused"},
        {"dot dot", "echo x > evil", "--format=zip -s ,^Mod/evil,Mod/../../evil,",
         "the archive holds an unsafe name (Mod/../../evil); refused"},
        {"absolute name", "echo x > abs", "--format=zip -P -s ,^Mod/abs," + (scratch / "abs").string() + ",",
         "the archive holds an unsafe name (" + (scratch / "abs").string() + "); refused"},
        {"oversize file", "head -c 1048577 /dev/zero > big.bin", "--format=zip",
         "the archive holds a file larger than 1048576 bytes (big.bin); refused", small},
        {"too many files", many, "--format=zip", "the archive holds more than 20 files and folders; refused", small},
        {"neither textures nor game files",
         "",
         "--format=zip",
         "this archive holds neither Dolphin-style textures (tex1_*.png / .dds) nor a files/ folder of game files: "
         "Tandry cannot use it",
         {},
         {{"files/Maps/map2.szp", "no disc folder"}, {"tex1_readme.txt", "no texture"}}},
    };
    const auto oldPack = listing(tp::packsDir() / "gb300");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that names no limits gets the defaults, which also undoes the small ones of the
        // case before it.
        port::update::unpackLimits() = c.limits;
        offer(300, makeArchive(work(), "evil", c.files.empty() ? base : c.files, "Mod", c.extra, c.options));
        // Taken anew for each case, right before the install, so that a difference can only come
        // from this archive.
        const auto before = dataListing();
        const pm::InstallStatus s = install(300, "Good");
        EXPECT_EQ(s.state, pm::kInstallFailed);
        // The two names of a hard link are the same file, and which one the archive records as the
        // link depends on the order of its entries. Only the start of the text is compared.
        if (c.message == link) {
            EXPECT_EQ(s.message.rfind(link, 0), 0u) << s.message;
        } else {
            EXPECT_EQ(s.message, c.message);
        }
        EXPECT_EQ(dataListing(), before);
        EXPECT_EQ(listing(tp::packsDir() / "gb300"), oldPack);
        EXPECT_FALSE(fs::exists(tp::packsDir() / ".download"));
        // The absolute and the dot dot name could land outside the data folder, where the listing
        // does not look, so these places are checked by themselves.
        EXPECT_FALSE(fs::exists(scratch / "abs"));
        EXPECT_FALSE(fs::exists(port::dataDir().parent_path() / "evil"));
    }
    EXPECT_EQ(test_support::readText(outside / "victim.txt"), "must stay");
    // A good archive replaces the old pack.
    offer(300, makeArchive(work(), "better.zip", {{kTexB, "better"}}, "Better"));
    // The last case ran with default limits, so this install needs no reset before it.
    ASSERT_EQ(install(300, "Better").state, pm::kInstallDone);
    // The pack folder is replaced as a whole. Merging would leave the old top folder next to the
    // new one.
    EXPECT_FALSE(fs::exists(tp::packsDir() / "gb300" / "Good"));
    EXPECT_EQ(test_support::readText(tp::packsDir() / "gb300" / "Better" / kTexB), "better");
}

// A name and version from the site cannot add lines to pack.ini.
TEST_F(ModInstaller, LineBreaksInTheNameAndVersionStayOnTheirLines) {
    // Both texts carry lines that look like keys of pack.ini, files= among them, which would point
    // the loose file table somewhere else.
    offer(401, makeArchive(work(), "a.zip", {{kTexA, "t"}}, "A"), "a.zip", "2\nfiles=../../..\ntextures=999\r");
    const pm::InstallStatus s = install(401, "Nice\nfiles=/etc\r\nfilecount=9");
    ASSERT_EQ(s.state, pm::kInstallDone) << s.message;
    // Line breaks are dropped, not turned into blanks, so the pieces run together on one line. The
    // real files= is empty because this archive has no game files.
    EXPECT_EQ(ini(401),
              "name=Nicefiles=/etcfilecount=9\ngamebanana=401\ntextures=1\nfiles=\nfilecount=0\n"
              "version=2files=../../..textures=999\n");
    EXPECT_EQ(s.message, "Nicefiles=/etcfilecount=9: 1 textures installed and enabled");
    tp::applyPending();
    // The files= texts inside the name and the version had no effect on the table either.
    EXPECT_TRUE(tp::looseFiles().empty());
    // Long texts are cut, not inside a character.
    EXPECT_EQ(pm::packIniValue(std::string(199, 'a') + "\xC3\xA9" + "b", 200), std::string(199, 'a'));
    // The tab and the byte 7F are dropped like line breaks. The literal is split because a "c"
    // right after \x7F would be read as one more hex digit.
    EXPECT_EQ(pm::packIniValue("a\tb\x7F"
                               "c",
                               10),
              "abc");
}

// Only the site's own host and its sub-domains are asked, the redirects'
// targets included: a refused host is never contacted.
TEST_F(ModInstaller, DownloadsOnlyFromTheSite) {
    // Atomic because the handler may run on the server's thread while the test reads the count.
    std::atomic<int> foreignRequests{0};
    // Its certificate comes from the same test authority as the site's, so a failed TLS check
    // cannot be what keeps the installer away. Only the refusal of the host can.
    test_support::TestHttpServer other(
        site->ca().issue({"127.0.0.2"}),
        [&](const HttpRequest&) {
            ++foreignRequests;
            return HttpReply{};
        },
        "127.0.0.2");
    offer(500, makeArchive(work(), "good.zip", {{kTexA, "good"}}, "Good"));
    ASSERT_EQ(install(500, "Good").state, pm::kInstallDone);
    const auto oldPack = listing(tp::packsDir() / "gb500");
    const std::string address = "https://127.0.0.2:" + std::to_string(other.port()) + "/pack.zip";
    // The expected text names the bare host, without its port. The last case has the site's own
    // sub-domain and is refused for its plain http.
    const struct {
        std::string download;  // the profile's address
        std::string redirect;  // where that answers 302 to ("": no redirect)
        std::string refused;
    } cases[] = {
        {"https://files.gamebanana.com/hop", address, "127.0.0.2"},
        {address, "", "127.0.0.2"},
        {"https://elsewhere.test.invalid/pack.zip", "", "elsewhere.test.invalid"},
        {"https://files.gamebanana.com/hop", "https://gamebanana.com.elsewhere.test.invalid/x",
         "gamebanana.com.elsewhere.test.invalid"},
        {"https://files.gamebanana.com/hop", "http://files.gamebanana.com/dl", "files.gamebanana.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.download + " -> " + c.redirect);
        // The stated size of 100 plays no part, since each of these downloads ends before a body
        // comes.
        site->serve(kSite, profilePath(500), profileJson({{"pack.zip", c.download, 100}}));
        if (!c.redirect.empty()) {
            HttpReply hop;
            hop.status = 302;
            hop.headers.push_back({"Location", c.redirect});
            site->route(kFiles, "/hop", hop);
        }
        const auto before = dataListing();
        const pm::InstallStatus s = install(500, "Good");
        EXPECT_EQ(s.message, "the download failed: refused: the download points to " + c.refused);
        EXPECT_EQ(dataListing(), before);
        EXPECT_EQ(listing(tp::packsDir() / "gb500"), oldPack);
    }
    // No connection at all is a stronger result than no request: the address was refused before
    // anything was opened.
    EXPECT_EQ(other.connections(), 0);
    EXPECT_EQ(foreignRequests.load(), 0);
    EXPECT_EQ(site->requestsTo(kForeign), 0u);
}

TEST_F(ModInstaller, ProfilePagesItCannotUse) {
    const struct {
        std::string body;
        int status;
        std::string message;
    } cases[] = {
        {"", 404, "could not reach GameBanana (HTTP 404)"},
        {"{\"_aFiles\":[{\"_sFile\":7}]}", 200,
         "GameBanana sent something unexpected (_sFile of file 1 is not a text)"},
        {"{\"_sVersion\":1,\"_aFiles\":[]}", 200,
         "GameBanana sent something unexpected (_sVersion of the mod is not a text)"},
        {"{\"files\":[]}", 200, "GameBanana sent something unexpected (the answer has no _aFiles)"},
        {"not json", 200, "GameBanana sent something unexpected (not valid JSON)"},
        {profileJson({{"a.pdf", "https://files.gamebanana.com/a", 1}, {"b.ZIP", "https://files.gamebanana.com/b", 1}}),
         200, "this mod has no .zip, .7z or .rar file to install"},
        {profileJson({{"a.zip", "", 1}}), 200, "this mod has no .zip, .7z or .rar file to install"},
    };
    // Compared again after the loop: none of these pages may lead to a request to the download
    // host.
    const size_t downloads = site->requestsTo(kFiles);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        HttpReply r;
        r.status = c.status;
        r.body = c.body;
        site->route(kSite, profilePath(600), r);
        const pm::InstallStatus s = install(600, "X");
        EXPECT_EQ(s.state, pm::kInstallFailed);
        EXPECT_EQ(s.message, c.message);
        EXPECT_FALSE(fs::exists(tp::packsDir() / "gb600"));
    }
    EXPECT_EQ(site->requestsTo(kFiles), downloads);
}

TEST(InstalledMod, WhatItHolds) {
    const test_support::TempDir t("mods-classify");
    updater_test::writeTree(t.path(), {{"a/TEX1_X.PNG", "1"},
                                       {"a/tex1_y.dds", "1"},
                                       {"tex1_z.jpg", "1"},
                                       {"x/y/z/w/files/Map/deep.szp", "too deep"},
                                       {"Pack/Files/notop/x", "1"},
                                       {"Pack/v2/FILES/AudioRes/a.aw", "1"},
                                       {"Pack/v2/FILES/AudioRes/b.aw", "1"}});
    // The two are TEX1_X.PNG, as case does not matter, and tex1_y.dds. A .jpg is not counted even
    // with the right prefix.
    EXPECT_EQ(pm::countTextures(t.path()), 2);
    const std::optional<fs::path> files = pm::findFilesFolder(t.path());
    ASSERT_TRUE(files.has_value());
    // The other two candidates fall out: x/y/z/w/files holds a disc folder but lies too deep, and
    // Pack/Files has none in it. The result keeps the spelling on disk.
    EXPECT_EQ(*files, t.path() / "Pack" / "v2" / "FILES");
    EXPECT_EQ(pm::countFiles(*files), 2);
    // Case does not matter, but the whole name has to match: "maps" is refused although it begins
    // with "map".
    for (const char* top : {"map", "Game", "MODEL", "event", "effect", "ending", "audiores", "orvath", "pennik",
                            "sollen", "uvask", "tamrel"})
        EXPECT_TRUE(pm::isDiscTopFolder(top)) << top;
    EXPECT_FALSE(pm::isDiscTopFolder("maps"));
}

}  // namespace
}  // namespace mods_test
