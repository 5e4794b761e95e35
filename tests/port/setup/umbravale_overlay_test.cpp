// The Umbravale overlay built from two GameCube images whose files the
// independent Python writer made (umbravale_discs.py): the exact tree, its
// manifests and members (checked by the writer's own reader), overlay.key
// through the setup job (checked with sha1sum), every failure with its
// text, rebuilds, and a kill -9 at every step of a build.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "port/archive/rarc.h"
#include "port/base/data_location.h"
#include "port/setup/disc_image.h"
#include "port/setup/plan.h"
#include "port/setup/testing.h"
#include "port/setup/umbravale_overlay.h"
#include "setup_test_util.h"
#include "tests/support/result.h"
#include "tests/support/shell_command.h"

using namespace setuptest;

namespace {

const std::string kScript = TANDRY_SOURCE_DIR "/tests/port/setup/umbravale_discs.py";
const std::string kFailed = "Building the Umbravale data failed: ";

using Files = std::map<std::string, std::string>;

// The files under a folder, relative, with their bytes.
Files treeOf(const fs::path& dir) {
    Files out;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = readBytes(e.path());
    return out;
}
std::set<std::string> names(const Files& f) {
    std::set<std::string> s;
    for (const auto& [k, v] : f) s.insert(k);
    return s;
}

// The writer's disc files, read once for the whole suite; their folder goes
// when the test program ends.
struct Fixture {
    TempDir dir{"umbravale-discs"};
    Files usa, eu;  // by disc path without the leading '/'
};
Fixture& fixture() {
    static const std::unique_ptr<Fixture> f = [] {
        auto x = std::make_unique<Fixture>();
        const auto r = test_support::runCommand("python3 '" + kScript + "' write '" + x->dir.path().string() + "'");
        EXPECT_EQ(r.code, 0) << r.out;
        x->usa = treeOf(x->dir / "usa");
        x->eu = treeOf(x->dir / "eu");
        return x;
    }();
    return *f;
}

class UmbravaleOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(fixture().usa.size(), 4u);
        ASSERT_EQ(fixture().eu.size(), 5u);
        setup::Services s = setup::defaultServices();
        s.identifyDol = markerIdentify;
        setup::testing::setServices(s);
        fs::remove_all(port::umbravaleDir());
    }
    void TearDown() override {
        setup::testing::setOverlayStepHook(nullptr);
        setup::testing::setServices(setup::defaultServices());
    }
    // usa.iso and eu.iso from these files (the fixture's when not given).
    void discs(const Files& usa, const Files& eu) {
        writeBytes(t / "usa.iso", makeGcm(makeDol("game USA!"), usa, {"GQVE01"}));
        writeBytes(t / "eu.iso", makeGcm(makeDol("game EUR!"), eu, {"GQVP01"}));
        ASSERT_TRUE(
            test_support::ok(setup::testing::DiscImageAccess::open(usa_, (t / "usa.iso").string(), markerIdentify)));
        ASSERT_TRUE(
            test_support::ok(setup::testing::DiscImageAccess::open(eu_, (t / "eu.iso").string(), markerIdentify)));
    }
    void discs() { discs(fixture().usa, fixture().eu); }
    bool build(const fs::path& folder, std::string& message) {
        return setup::buildUmbravaleOverlay(usa_, eu_, folder, message);
    }
    std::string check(const fs::path& overlay) {
        const auto r = test_support::runCommand("python3 '" + kScript + "' check '" + overlay.string() + "' '" +
                                                fixture().dir.path().string() + "'");
        return r.out;
    }

    TempDir t;
    setup::DiscImage usa_, eu_;
};

TEST_F(UmbravaleOverlay, BuildsTheExactTree) {
    discs();
    std::string message;
    const fs::path folder = t / "data" / "umbravale";
    ASSERT_TRUE(build(folder, message)) << message;
    const Files tree = treeOf(folder);
    EXPECT_EQ(names(tree), (std::set<std::string>{"Event/event08.szp", "Event/event16.szp", "Map/map2u.szp",
                                                  "manifest.txt", "usa/Event/event08.szp", "usa/Event/event16.szp",
                                                  "usa/Map/map2.szp", "usa/manifest.txt"}))
        << "event73's text is the same on both discs: no file";
    EXPECT_EQ(tree.at("manifest.txt"),
              "/Map/map2.szp -> Map/map2u.szp [hidden]\n/Event/event08.szp -> Event/event08.szp [always]\n"
              "/Event/event16.szp -> Event/event16.szp [always]\n");
    EXPECT_EQ(tree.at("usa/manifest.txt"),
              "/Map/map2u.szp -> usa/Map/map2.szp [hidden]\n/Event/event08.szp -> usa/Event/event08.szp [always]\n"
              "/Event/event16.szp -> usa/Event/event16.szp [always]\n");
    EXPECT_EQ(tree.at("Map/map2u.szp"), fixture().eu.at("Map/map2u.szp"));
    EXPECT_EQ(tree.at("usa/Map/map2.szp"), fixture().usa.at("Map/map2.szp"));
    // Every archive member, by the writer's own reader.
    EXPECT_EQ(check(folder), "ok\n");
    EXPECT_FALSE(fs::exists(t / "data" / "umbravale.tmp"));
    EXPECT_FALSE(fs::exists(t / "data" / "umbravale.old"));
}

// The real job writes overlay.key last; the key is the SHA-1 sha1sum gives
// of the key text over both executables' SHA-1s.
TEST_F(UmbravaleOverlay, TheSetupJobBuildsItAndWritesTheKey) {
    discs();
    setup::SetupScreen screen;
    screen.slots[0].path = (t / "usa.iso").string();
    screen.slots[1].path = (t / "eu.iso").string();
    setup::checkSlot(screen.slots[0], setup::Release::Usa);
    setup::checkSlot(screen.slots[1], setup::Release::Europe);
    // Modules current, so only the overlay is out of date.
    for (setup::Release r : setup::kReleases) {
        const setup::DiscImage& image = r == setup::Release::Usa ? usa_ : eu_;
        writeBytes(setup::modulePath(r), "module");
        writeBytes(setup::gameFolder(r) / "module.key", setup::moduleKey(image));
    }
    setup::Plan plan = setup::makePlan(screen.slots);
    EXPECT_TRUE(plan.builds.empty());
    ASSERT_TRUE(plan.overlay);
    screen.job = std::make_unique<setup::Job>();
    setup::startJob(*screen.job, screen.slots, plan);
    screen.job->thread.join();
    EXPECT_TRUE(screen.job->succeeded) << screen.job->error;
    EXPECT_EQ(screen.job->text, "Done");

    writeBytes(t / "usa.dol", makeDol("game USA!"));
    writeBytes(t / "eu.dol", makeDol("game EUR!"));
    const auto sum = test_support::runCommand(
        "cd '" + t.path().string() +
        "' && printf 'umbravale-overlay 3\\n%s\\n%s' \"$(sha1sum usa.dol | cut -c1-40)\" \"$(sha1sum eu.dol | "
        "cut -c1-40)\" | sha1sum | cut -c1-40 | tr -d '\\n'");
    ASSERT_EQ(sum.out.size(), 40u);
    EXPECT_EQ(readBytes(port::umbravaleDir() / "overlay.key"), sum.out);
    EXPECT_EQ(check(port::umbravaleDir()), "ok\n");
    EXPECT_FALSE(setup::makePlan(screen.slots).overlay) << "current now";
}

// Each failure ends the build with its text; the overlay that was there is
// left as it was and nothing of the failed build stays.
TEST_F(UmbravaleOverlay, Failures) {
    using Edit = std::function<void(Files & usa, Files & eu)>;
    auto member = [](const std::string& archive, const std::string& path, const std::string& bytes) {
        port::archive::Archive a;
        port::archive::parse(a, port::archive::decompress(port::archive::Bytes(archive.begin(), archive.end())));
        port::archive::replaceFile(a, path, port::archive::Bytes(bytes.begin(), bytes.end()));
        const port::archive::Bytes out = port::archive::build(a);
        return std::string(out.begin(), out.end());
    };
    auto without = [](const std::string& archive, const std::string& path) {
        port::archive::Archive a;
        port::archive::parse(a, port::archive::decompress(port::archive::Bytes(archive.begin(), archive.end())));
        port::archive::removeFile(a, path);
        const port::archive::Bytes out = port::archive::build(a);
        return std::string(out.begin(), out.end());
    };
    struct Case {
        const char* what;
        Edit edit;
        std::string error;
    } cases[] = {
        {"no bonus map", [](Files&, Files& eu) { eu.erase("Map/map2u.szp"); }, "the PAL disc has no /Map/map2u.szp"},
        {"no USA map", [](Files& usa, Files&) { usa.erase("Map/map2.szp"); }, "the USA disc has no /Map/map2.szp"},
        {"no event16 archive", [](Files&, Files& eu) { eu.erase("Event/event16.szp"); }, "missing /Event/event16.szp"},
        {"no event73 text",
         [&](Files& usa, Files&) { usa["Event/event73.szp"] = without(usa["Event/event73.szp"], "text/event73.txt"); },
         "/Event/event73.szp has no text/event73.txt"},
        {"not an archive", [](Files& usa, Files&) { usa["Event/event16.szp"] = std::string(100, 'x'); },
         "not a RARC archive"},
        {"a cut Yaz0 stream",
         [](Files&, Files& eu) { eu["Event/event08.szp"].resize(eu["Event/event08.szp"].size() / 2); },
         "bad Yaz0 data"},
        {"no bonus case",
         [&](Files&, Files& eu) { eu["Event/event08.szp"] = member(eu["Event/event08.szp"], "text/event08.txt", "x"); },
         "event08 has no Umbravale case"},
        {"a short message table",
         [&](Files& usa, Files&) {
             usa["Event/event08.szp"] = member(usa["Event/event08.szp"], "message/english.txt", "one\r\ntwo\r\n");
         },
         "unexpected lab message table"},
    };
    discs();
    std::string message;
    const fs::path folder = t / "data" / "umbravale";
    ASSERT_TRUE(build(folder, message)) << message;
    writeBytes(folder / "overlay.key", "the old key");
    const Files before = treeOf(folder);
    for (const Case& c : cases) {
        Files usa = fixture().usa, eu = fixture().eu;
        c.edit(usa, eu);
        discs(usa, eu);
        message.clear();
        EXPECT_FALSE(build(folder, message)) << c.what;
        EXPECT_EQ(message, kFailed + c.error) << c.what;
        EXPECT_EQ(treeOf(folder), before) << c.what;
        EXPECT_FALSE(fs::exists(t / "data" / "umbravale.tmp")) << c.what;
    }

    // A file where a folder must go (permissions would not stop root).
    discs();
    writeBytes(t / "afile", "in the way");
    EXPECT_FALSE(build(t / "afile" / "umbravale", message));
    EXPECT_EQ(message.rfind(kFailed, 0), 0u) << message;
    EXPECT_NE(message.find("Not a directory"), std::string::npos) << message;

    // Folders that are no overlay's: nothing is removed.
    for (const fs::path& bad : {fs::path(""), fs::path("/"), fs::path("/..")}) {
        EXPECT_FALSE(build(bad, message)) << bad;
        EXPECT_NE(message.find("cannot be used"), std::string::npos) << message;
    }
}

// A write that fails (the process's file size limit, which root is held to)
// is a failed build, not an overlay with a short file.
TEST_F(UmbravaleOverlay, AFailedWriteFailsTheBuild) {
    discs();
    const fs::path folder = t / "data" / "umbravale";
    auto child = [&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {2000, 2000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string message;
        const bool built = build(folder, message);
        std::_Exit(!built && message == kFailed + "could not write the overlay" && !fs::exists(folder) &&
                           !fs::exists(t / "data" / "umbravale.tmp")
                       ? 0
                       : 3);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A second build, from other discs, over an overlay with files of its own:
// only the new overlay's files remain.
TEST_F(UmbravaleOverlay, ARebuildLeavesNothingBehind) {
    discs();
    std::string message;
    const fs::path folder = t / "data" / "umbravale";
    ASSERT_TRUE(build(folder, message)) << message;
    writeBytes(folder / "overlay.key", "old");
    writeBytes(folder / "usa" / "Event" / "event73.szp", "stale");
    writeBytes(folder / "notes" / "mine.txt", "stale");
    writeBytes(t / "data" / "umbravale.tmp" / "Map" / "half.szp", "left by a stopped build");
    // event16's texts the same now: neither tree has an event16 file.
    Files usa = fixture().usa, eu = fixture().eu;
    eu["Event/event16.szp"] = usa["Event/event16.szp"];
    discs(usa, eu);
    ASSERT_TRUE(build(folder, message)) << message;
    EXPECT_EQ(names(treeOf(folder)),
              (std::set<std::string>{"Event/event08.szp", "Map/map2u.szp", "manifest.txt", "usa/Event/event08.szp",
                                     "usa/Map/map2.szp", "usa/manifest.txt"}));
    EXPECT_EQ(names(treeOf(t / "data")).size(), 6u) << "no .tmp or .old folder left";
}

// A kill -9 at each step of a build by the setup job, over an old overlay
// with its key: afterwards the folder holds the old overlay with its old
// key, or the whole new overlay (with or without the new key), or nothing;
// never part of one, and a key only beside the tree it describes.
TEST_F(UmbravaleOverlay, AKillAtAnyStepLeavesTheOldOverlayOrAWholeOne) {
    GTEST_FLAG_SET(death_test_style, "fast");
    discs();
    setup::SetupScreen screen;
    screen.slots[0].path = (t / "usa.iso").string();
    screen.slots[1].path = (t / "eu.iso").string();
    screen.slots[0].ok = screen.slots[1].ok = true;
    setup::Plan plan;
    plan.overlay = true;
    const fs::path folder = port::umbravaleDir();
    const std::string key = setup::overlayKey(usa_, eu_);
    // The old overlay: built from other discs (no event16 files), its own key.
    Files oldUsa = fixture().usa, oldEu = fixture().eu;
    oldEu["Event/event16.szp"] = oldUsa["Event/event16.szp"];
    discs(oldUsa, oldEu);
    std::string message;
    ASSERT_TRUE(build(folder, message)) << message;
    writeBytes(folder / "overlay.key", "old key");
    const Files old = treeOf(folder);
    discs();

    int states[4] = {0, 0, 0, 0};  // old, whole new without key, whole new with key, none
    for (int stopAt = 1;; ++stopAt) {
        fs::remove_all(folder);
        fs::remove_all(folder.string() + ".tmp");
        fs::remove_all(folder.string() + ".old");
        fs::create_directories(folder);
        for (const auto& [path, bytes] : old) writeBytes(folder / path, bytes);
        bool finished = false;
        auto child = [&] {
            int calls = 0;
            setup::testing::setOverlayStepHook([&](const char*) {
                if (++calls == stopAt) ::kill(::getpid(), SIGKILL);
            });
            setup::Job job;
            setup::startJob(job, screen.slots, plan);
            job.thread.join();
            std::_Exit(job.succeeded ? 0 : 3);
        };
        if (stopAt < 12) {
            EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGKILL), "") << "step " << stopAt;
        } else {
            EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
            finished = true;
        }
        const Files now = treeOf(folder);
        if (now == old) {
            ++states[0];
        } else if (now.empty()) {
            ++states[3];
        } else if (check(folder) == "ok\n") {
            const bool keyed = now.count("overlay.key") != 0;
            if (keyed) {
                EXPECT_EQ(now.at("overlay.key"), key) << "step " << stopAt;
            }
            ++states[keyed ? 2 : 1];
        } else {
            ADD_FAILURE() << "step " << stopAt << " left " << ::testing::PrintToString(names(now));
        }
        // Whatever was left, the next setup builds again unless the key is the new one.
        const bool current = setup::overlayKeyCurrent(usa_, eu_);
        EXPECT_EQ(current, now.count("overlay.key") && now.at("overlay.key") == key) << "step " << stopAt;
        if (finished) break;
    }
    EXPECT_GT(states[0], 0);
    EXPECT_GT(states[1], 0);
    EXPECT_EQ(states[2], 1) << "only the finished build has the new key";
    EXPECT_EQ(states[3], 1) << "between the two renames";
}

}  // namespace
