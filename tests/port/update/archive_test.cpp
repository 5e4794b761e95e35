// Unpacking with the system's bsdtar: the package's top folder, the hostile
// package suite (each refused with its text, nothing outside the staging
// folder touched), the program folder and the required files, a tar that
// hangs, and the general archive unpacking.
#include "port/update/archive.h"
#include "tests/port/update/updater_fixture.h"
#include "tests/support/result.h"

namespace updater_test {
namespace {

// A row's `top` is the one folder that holds every entry, or empty when there is none. The rows
// pin down how a listing is read: repeated "./" prefixes, carriage returns and blank lines don't
// count, and a backslash separates like a slash, so "QR\a" and "QR/b" share QR. A second folder, a
// plain file beside the folder or an absolute path leaves no top folder.
TEST(PackageTopFolder, Listings) {
    struct Case {
        const char* listing;
        const char* top;
    };
    const Case cases[] = {
        {"QR/\nQR/a\nQR/b/c\n", "QR"},
        {"./QR/\n./QR/a\n", "QR"},
        {"././QR/a\n", "QR"},
        {"QR/a\r\nQR/b\r\n", "QR"},
        {"QR/a\nOther/b\n", ""},
        {"QR/a\nfile\n", ""},
        {"/abs/a\n", ""},
        {"QR\\a\nQR/b\n", "QR"},
        {"\n\nQR/a\n\n", "QR"},
        {"", ""},
        {"./\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(up::packageTopFolder(c.listing), c.top) << c.listing;
}

using Unpack = UpdaterTest;

// Each hostile package is offered, downloaded and verified like a real
// release, and refused when it is unpacked: the status says why, the staging
// folder is gone, and nothing else below the test's folder changed.
TEST_F(Unpack, HostilePackages) {
    // Kept below root_, so the listings compared in each round also cover the target that the link
    // and absolute path rows point at.
    const fs::path outside = root_ / "outside";
    writeTree(outside, {{"victim.txt", "must stay"}});
    // Each case starts from a complete program, so its added entry is the one reason for the
    // refusal.
    const Files base = programFiles("1.8.0", marker_.string());
    struct Case {
        std::string name;
        std::string extra;    // run in the package's top folder
        // The ustar rows need that format because bsdtar's zip writer takes just files, folders
        // and symbolic links. `-s ,old,new,` renames an entry while it is packed, with commas as
        // delimiters since the names hold slashes; a plain file thus gets a name that no shell
        // command could create in place. `-P` keeps the leading slash that bsdtar would strip.
        std::string options;  // bsdtar's format and rewrites
        // Names appear here in escaped form: the file a\b is reported with two backslashes, and a
        // line break as a backslash and an n, so the text stays on one line. Links, special files
        // and oversize files are named by their last part alone, unsafe names by their whole path.
        // An empty message marks the hard link row, which is checked by its beginning and end.
        std::string message;  // the reason after "The package could not be unpacked: "
        up::UnpackLimits limits = {};
    };
    const std::string link = "the package contains a link (";
    // Each limit is passed by a row of its own: big.bin has 1048577 bytes, one more than 1 << 20.
    // The four files of 1000000 bytes stay below that limit one by one, but their 4000000 bytes
    // exceed the total of 3 << 20 = 3145728.
    up::UnpackLimits small;
    small.maxFileBytes = 1 << 20;
    small.maxEntries = 20;
    small.maxTotalBytes = 3 << 20;
    std::string many;
    // Makes f0 to f19, twenty tiny files. Together with the program's own files they pass
    // maxEntries, while their sizes stay far from the byte limits.
    for (int i = 0; i < 20; ++i) many += "echo " + std::to_string(i) + " > f" + std::to_string(i) + "; ";
    const std::vector<Case> cases = {
        {"symbolic link", "ln -s " + shellQuote((outside / "victim.txt").string()) + " victim", "",
         link + "victim); refused"},
        {"deep link", "mkdir -p sub/deep && ln -s ../../.. sub/deep/up", "", link + "up); refused"},
        {"hard link", "ln pipelines.bin hard.bin", "--format=ustar", ""},
        {"fifo", "mkfifo pipe", "--format=ustar", "the package contains a special file (pipe); refused"},
        {"device", "mknod null c 1 3", "--format=ustar", "the package contains a special file (null); refused"},
        {"dot dot", "echo x > evil", "--format=zip -s ,^QuellhavenRecompiled/evil,QuellhavenRecompiled/../../evil,",
         "the package holds an unsafe name (QuellhavenRecompiled/../../evil); refused"},
        {"absolute path", "echo x > abs",
         "--format=zip -P -s ,^QuellhavenRecompiled/abs," + (outside / "abs").string() + ",",
         "the package holds an unsafe name (" + (outside / "abs").string() + "); refused"},
        {"backslash", "echo x > 'a\\b'", "", "the package holds an unsafe name (QuellhavenRecompiled/a\\\\b); refused"},
        {"line break", "echo x > \"$(printf 'a\\nb')\"", "",
         "the package holds an unsafe name (QuellhavenRecompiled/a\\nb); refused"},
        {"drive", "echo x > 'C:x'", "", "the package holds an unsafe name (QuellhavenRecompiled/C:x); refused"},
        {"oversize file", "head -c 1048577 /dev/zero > big.bin", "",
         "the package holds a file larger than 1048576 bytes (big.bin); refused", small},
        {"too many files", many, "", "the package holds more than 20 files and folders; refused", small},
        {"too large in all", "for i in 1 2 3 4; do head -c 1000000 /dev/zero > big$i.bin; done", "",
         "the package unpacks to more than 3145728 bytes; refused", small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a process allowed to make device nodes can pack one.
        if (c.name == "device" &&
            test_support::runCommand("mknod " + shellQuote((root_ / "probe-node").string()) + " c 1 3 2>&1").code != 0)
            continue;
        up::testing::reset();
        // Assigned in every round, so a row without limits of its own gets the defaults and not
        // what an earlier row left behind.
        up::unpackLimits() = c.limits;
        Release release;
        const std::string bytes =
            makePackage(root_.path() / "packages", release.assetName, base, "QuellhavenRecompiled", c.extra, c.options);
        // Taken after the package is built and the device probe has run, since both may write
        // below root_. Whatever differs later comes from the download and the unpacking.
        const auto before = listing(root_.path());
        offer(release, bytes);
        const up::UpdateStatus s = download();
        EXPECT_EQ(s.state, up::kFailed);
        // Of two hard linked names, tar stores the one packed second as the link, and that depends
        // on the order in which the folder is read. Either pipelines.bin or hard.bin may be named,
        // so the check covers just the shared ending.
        if (c.message.empty()) {
            EXPECT_EQ(s.message.rfind("The package could not be unpacked: " + link, 0), 0u) << s.message;
            EXPECT_NE(s.message.find(".bin); refused."), std::string::npos) << s.message;
        } else {
            EXPECT_EQ(s.message, "The package could not be unpacked: " + c.message + ".");
        }
        EXPECT_FALSE(fs::exists(install_ / "upd"));
        EXPECT_EQ(listing(root_.path()), before);
    }
    // A write through the symbolic link would change this text without adding a file.
    EXPECT_EQ(test_support::readText(outside / "victim.txt"), "must stay");
}

// A tag that could leave its place never reaches a download or a path.
TEST_F(Unpack, HostileTags) {
    // The first tag carries a line break and then a text shaped like a setting of its own; the
    // other two carry slashes, which would add levels to a path or an address.
    for (const std::string tag : {"v1.9\nskip_version=x", "v1.9/../../x", "v1.9/x"}) {
        up::testing::reset();
        Release release;
        release.tag = tag;
        // A well-formed digest, so that the tag is the only thing wrong with the release.
        release.digest = "sha256:" + std::string(64, 'a');
        const auto before = listing(root_.path());
        site_->feed(release.json(10));
        const up::UpdateStatus s = check();
        EXPECT_EQ(s.state, up::kCheckFailed) << tag;
        EXPECT_EQ(s.message, "No published release was found.");
        // Starting a download after the failed check must change nothing: the state stays
        // kCheckFailed and no file appears.
        up::beginDownload();
        EXPECT_TRUE(up::testing::waitIdle(10000));
        EXPECT_EQ(up::status().state, up::kCheckFailed);
        EXPECT_EQ(listing(root_.path()), before);
    }
}

// Where the program lies in the package, and what it must hold.
TEST_F(Unpack, ProgramFolderAndRequiredFiles) {
    const Files base = programFiles("1.8.0", marker_.string());
    Files noPipelines = base;
    noPipelines.erase("pipelines.bin");
    Files emptyClang = base;
    // The file stays in the package with no bytes in it. An empty required file is reported as
    // missing, just like an absent one.
    emptyClang[std::string("llvm/bin/") + setup::kClangName] = "";
    struct Case {
        std::string name;
        std::string top;
        std::string extra;
        Files files;
        std::string message;  // empty: staged
        // Path below "upd" where the program must end up. With one top folder, that folder is
        // stripped and the program lies in "files"; in the subfolder row, "game" and "other" stand
        // side by side, nothing can be stripped, and it lies in "files/game".
        std::string stagedBelow;
    };
    const std::vector<Case> cases = {
        {"one top folder", "QR", "", base, "", "files"},
        {"at the top", "", "", base, "", "files"},
        {"program in a subfolder", "", "mkdir other && echo x > other/readme", {}, "", "files/game"},
        {"two programs", "", "", {}, "The package does not contain the game program.", ""},
        {"no pipelines", "QR", "", noPipelines, "The package is missing pipelines.bin.", ""},
        {"empty clang", "QR", "", emptyClang, "The package is missing llvm/bin/" + std::string(setup::kClangName) + ".",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        up::testing::reset();
        Files files = c.files;
        // These two rows are recognised by name and filled here, so renaming one in the table
        // would leave its package without a program. The second copy below game2/ makes the choice
        // ambiguous, which is refused as if no program were there.
        if (c.name == "program in a subfolder" || c.name == "two programs")
            for (const auto& [n, b] : base) {
                files["game/" + n] = b;
                if (c.name == "two programs") files["game2/" + n] = b;
            }
        Release release;
        offer(release, makePackage(root_.path() / "packages", release.assetName, files, c.top, c.extra));
        const up::UpdateStatus s = download();
        if (c.message.empty()) {
            ASSERT_EQ(s.state, up::kReadyToInstall) << s.message;
            EXPECT_EQ(test_support::readText(install_ / "upd" / c.stagedBelow / "pipelines.bin"), "pipelines of 1.8.0");
        } else {
            EXPECT_EQ(s.message, c.message);
        }
    }
}

// A tar that never ends is killed at the time limit; one that cannot start
// is said to.
TEST_F(Unpack, HangingTarIsStopped) {
    const fs::path tool = root_ / "hanging-tar";
    test_support::writeText(tool, "#!/bin/sh\nsleep 60\n");
    fs::permissions(tool, fs::perms::owner_all);
    up::testing::setTarTool(tool);
    // The message gives the limit in whole seconds, rounded up: 300 ms is reported as 1 s.
    up::unpackLimits().tarTimeoutMs = 300;
    const fs::path package = root_ / "p.zip";
    test_support::writeText(package, "zip");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(test_support::failureOf(up::unpackPackage(package, root_ / "staging")),
              "listing the package failed (tar did not end within 1 s and was stopped)");
    // Well below the script's 60 s, so waiting for it to end by itself would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A tool that cannot be started gives -1, which no real exit status can be.
    up::testing::setTarTool(root_ / "absent-tar");
    EXPECT_EQ(test_support::failureOf(up::unpackPackage(package, root_ / "staging2")),
              "listing the package failed (tar exit -1)");
    // With an empty path the system's tar is used again. It does run and exits with 1, because the
    // three letters in p.zip are no archive.
    up::testing::setTarTool({});
    EXPECT_EQ(test_support::failureOf(up::unpackPackage(package, root_ / "staging3")),
              "listing the package failed (tar exit 1)");
}

// The general unpacking (mods): into an empty folder, refusals leave it
// empty, and blanks in paths do no harm.
TEST_F(Unpack, ArchiveUnpacking) {
    const fs::path work = root_ / "with blanks";
    makePackage(work, "mod.zip", {{"textures/a.png", "png"}, {"readme.txt", "hi"}}, "");
    const fs::path dest = work / "mod folder";
    EXPECT_TRUE(test_support::ok(up::unpackArchive(work / "mod.zip", dest)));
    EXPECT_EQ(test_support::readText(dest / "textures" / "a.png"), "png");
    // The same call again: the files from the first round now fill the folder, and unpacking never
    // mixes with what is there.
    EXPECT_EQ(test_support::failureOf(up::unpackArchive(work / "mod.zip", dest)),
              "the folder " + dest.string() + " is not empty");

    makePackage(work, "linked.zip", {{"a.txt", "a"}}, "", "mkdir -p x/y && ln -s /etc x/y/etc");
    EXPECT_EQ(test_support::failureOf(up::unpackArchive(work / "linked.zip", work / "linked")),
              "the archive contains a link (etc); refused");
    // Neither a.txt nor the folders x/y may stay behind. The folder itself must exist, since
    // is_empty throws on a missing path.
    EXPECT_TRUE(fs::is_empty(work / "linked"));

    test_support::writeText(work / "junk.zip", "this is not an archive");
    EXPECT_EQ(test_support::failureOf(up::unpackArchive(work / "junk.zip", work / "junk")),
              "unpacking failed (exit 1); this archive type may not be supported");

    // Packs an empty folder, so the archive holds no file at all. That counts as a success with an
    // empty result, not as a failed unpacking.
    const auto r = test_support::runCommand("cd " + shellQuote(work.string()) +
                                            " && mkdir e && /usr/bin/bsdtar -cf empty.tar --format=ustar -C e . 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(test_support::ok(up::unpackArchive(work / "empty.tar", work / "empty")));
    EXPECT_TRUE(fs::is_empty(work / "empty"));
}

}  // namespace
}  // namespace updater_test
