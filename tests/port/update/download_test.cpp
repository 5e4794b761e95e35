// The package download against the fake release site: a real package made
// by bsdtar, fetched over the site's redirect with progress, cancelled,
// checked against its SHA-256, held to its stated size; addresses and
// redirects that are not this program's own release are refused before any
// byte is asked of them.
#include <chrono>
#include <thread>

#include "tests/port/update/updater_fixture.h"

namespace updater_test {
namespace {

using Download = UpdaterTest;

// Adds a file to the program's own set, so the staged result can be told from a plain copy of the
// usual files.
Files newVersion(const std::string& marker) {
    Files f = programFiles("1.8.0", marker);
    f["data/new.txt"] = "only in 1.8.0";
    return f;
}

// Counts over the site's whole log. To learn what one step asked for, take the count before and
// after it.
size_t requestsTo(const Site& site, const std::string& host) {
    size_t n = 0;
    for (const HttpRequest& r : site.requests())
        if (r.host() == host) ++n;
    return n;
}

TEST_F(Download, VerifiesUnpacksAndStagesWithProgress) {
    Release release;
    Files files = newVersion(marker_.string());
    // Packed with compression=store, because a megabyte of one letter would otherwise shrink to
    // almost nothing and arrive in one piece, with no progress to see.
    files["data/big.bin"] = std::string(1 << 20, 'b');
    const std::string bytes = makePackage(root_.path(), release.assetName, files, "QuellhavenRecompiled", "",
                                          "--format=zip --options=zip:compression=store");
    release.digest = "sha256:" + sha256Of(bytes);
    site_->feed(release.json(bytes.size()));
    // Sent in pieces of 64 KiB with 5 ms between them: the 1 MiB file alone makes 16 pieces, about
    // 80 ms in which the loop below can catch a count midway.
    site_->package(release, bytes, 64 * 1024, 5);
    ASSERT_EQ(check().state, up::kAvailable);

    up::beginDownload();
    uint64_t seenMidway = 0;
    bool sawDownloading = false;
    // The transfer runs in the background while this loop reads the status. waitIdle(5) is both
    // the pause between two looks and the end condition; 2000 rounds of 5 ms give up after about
    // 10 s.
    for (int i = 0; i < 2000 && !up::testing::waitIdle(5); ++i) {
        const up::UpdateStatus s = up::status();
        if (s.state == up::kDownloading) {
            sawDownloading = true;
            EXPECT_EQ(s.total, bytes.size());
            // Zero and the full size don't count, as both could be seen without any progress being
            // reported in between.
            if (s.downloaded > 0 && s.downloaded < bytes.size()) seenMidway = s.downloaded;
        }
    }
    const up::UpdateStatus s = up::status();
    ASSERT_EQ(s.state, up::kReadyToInstall) << s.message;
    EXPECT_TRUE(sawDownloading);
    EXPECT_GT(seenMidway, 0u) << "no progress was seen between the first and the last byte";
    EXPECT_EQ(s.downloaded, bytes.size());
    EXPECT_EQ(s.message, "");

    const fs::path staging = install_ / "upd";
    // The package file is gone; what is staged is the program folder, the
    // top folder stripped.
    EXPECT_FALSE(fs::exists(staging / release.assetName));
    EXPECT_FALSE(fs::exists(staging / (release.assetName + ".part")));
    const fs::path staged = staging / "files";
    for (const auto& [name, body] : files) EXPECT_EQ(test_support::readText(staged / name), body) << name;
    // Exactly 0700: the owner has full access, group and others have none. The mask leaves the
    // setuid, setgid and sticky bits out of the comparison.
    EXPECT_EQ(fs::status(staging).permissions() & fs::perms::all, fs::perms::owner_all);
    // The install folder itself is as it was.
    EXPECT_EQ(test_support::readText(install_ / "pipelines.bin"), "pipelines of 1.7.4");
    for (const HttpRequest& r : site_->requests())
        EXPECT_TRUE(r.host() == up::apiHost() || r.host() == up::siteHost() || r.host() == up::downloadHosts()[2])
            << r.host();
}

TEST_F(Download, CancelDuringTheTransfer) {
    Release release;
    Files files = newVersion(marker_.string());
    // 2 MiB stored uncompressed, in pieces of 16 KiB with 20 ms between them, make 128 pieces and
    // over 2.5 s, which leaves time to cancel midway.
    files["data/big.bin"] = std::string(2 << 20, 'c');
    const std::string bytes =
        makePackage(root_.path(), release.assetName, files, "", "", "--format=zip --options=zip:compression=store");
    release.digest = "sha256:" + sha256Of(bytes);
    site_->feed(release.json(bytes.size()));
    site_->package(release, bytes, 16 * 1024, 20);
    ASSERT_EQ(check().state, up::kAvailable);
    up::beginDownload();
    // Waits up to 5 s for the first bytes, so the cancel hits a running transfer and not one that
    // has yet to begin.
    for (int i = 0; i < 1000 && up::status().downloaded == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(up::status().downloaded, 0u);
    up::cancelDownload();
    // The status is read once the background work has ended; before that it could still show the
    // transfer. A cancel leads back to kAvailable, not to kFailed, and removes the staging folder.
    ASSERT_TRUE(up::testing::waitIdle(30000));
    const up::UpdateStatus s = up::status();
    EXPECT_EQ(s.state, up::kAvailable);
    EXPECT_EQ(s.message, "Download cancelled.");
    EXPECT_FALSE(fs::exists(install_ / "upd"));
    // The same release can be fetched again.
    site_->package(release, bytes);
    EXPECT_EQ(download().state, up::kReadyToInstall);
}

// A digest that differs in one digit deletes the download before tar ever
// sees it (this package would be refused for its link otherwise).
TEST_F(Download, Sha256MatchAndMismatch) {
    Release release;
    const std::string bytes =
        makePackage(root_.path(), release.assetName, newVersion(marker_.string()), "QR", "ln -s /etc/passwd pw");
    std::string digest = sha256Of(bytes);
    // Swaps one digit for another, so the digest keeps its 64 hex digits and is refused by the
    // comparison, not for its form.
    digest[10] = digest[10] == '0' ? '1' : '0';
    release.digest = "sha256:" + digest;
    offer(release, bytes);
    up::UpdateStatus s = download();
    EXPECT_EQ(s.state, up::kFailed);
    EXPECT_EQ(s.message,
              "The download does not match the SHA-256 the release lists (damaged or tampered with); it was deleted "
              "and nothing was installed.");
    EXPECT_FALSE(fs::exists(install_ / "upd"));

    // The digest of the notes, when the asset has none.
    Release good;
    const std::string fine = makePackage(root_.path(), good.assetName, newVersion(marker_.string()));
    // A Markdown table as release notes carry it: the row with the package's file name supplies
    // the digest. The false passed to offer leaves the asset's own digest out.
    good.body = "| File | SHA-256 |\n|---|---|\n| " + good.assetName + " | " + sha256Of(fine) + " |";
    offer(good, fine, false);
    s = download();
    EXPECT_EQ(s.state, up::kReadyToInstall) << s.message;

    // None at all: refused before anything is fetched.
    up::testing::reset();
    Release bare;
    offer(bare, fine, false);
    // Taken after the offer, so the comparison below covers the download step alone.
    const size_t before = requestsTo(*site_, up::siteHost());
    s = download();
    EXPECT_EQ(s.message, "The release lists no SHA-256 for " + bare.assetName +
                             ", so it cannot be verified; not installed. Use the download page.");
    EXPECT_EQ(requestsTo(*site_, up::siteHost()), before);
    EXPECT_FALSE(fs::exists(install_ / "upd"));
}

// The stated size bounds the transfer: a body that passes it is stopped at
// once, one that falls short is incomplete.
TEST_F(Download, SizeCap) {
    Release release;
    const std::string bytes = std::string(8 << 20, 'z');
    // The stated size is 102400 bytes, so the second piece of 64 KiB (131072 bytes in all) already
    // passes it. The digest fits the body, which leaves the size as the only reason to refuse.
    release.size = 100 * 1024;
    release.digest = "sha256:" + sha256Of(bytes);
    site_->feed(release.json(bytes.size()));
    site_->package(release, bytes, 64 * 1024, 20);
    ASSERT_EQ(check().state, up::kAvailable);
    const auto start = std::chrono::steady_clock::now();
    up::UpdateStatus s = download();
    EXPECT_EQ(s.message, "The download is larger than the release states (102400 bytes); refused.");
    // The whole body would take 128 pieces with 20 ms between them, about 2.5 s, so staying below
    // 2 s shows that the transfer was broken off.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the whole body was read";
    EXPECT_FALSE(fs::exists(install_ / "upd"));

    up::testing::reset();
    // One byte more than the body holds: 8388608 of 8388609 bytes arrive. The size set here is
    // what the release states, whatever number is passed to json().
    release.size = static_cast<long long>(bytes.size()) + 1;
    site_->feed(release.json(bytes.size()));
    site_->package(release, bytes);
    ASSERT_EQ(check().state, up::kAvailable);
    s = download();
    EXPECT_EQ(s.message, "The download is incomplete (" + std::to_string(bytes.size()) + " of " +
                             std::to_string(bytes.size() + 1) + " bytes).");
}

// Only the one address of this release's package in this repository.
TEST_F(Download, AddressTest) {
    const std::string prefix = up::downloadPrefix();
    const std::string name = Release().assetName;
    const std::string base = "https://" + up::siteHost() + "/";
    // Each address strays from the right one in some way: another repository, dot segments,
    // another version, a query, a fragment, a doubled folder, plain http, another host, a longer
    // host name. Even "HTTPS" in capitals is refused, though it means the same scheme, because the
    // address must match as written. downloadHosts()[1] may be the target of a redirect but not
    // the release's own address.
    const std::string cases[] = {
        base + "Other/Tandry/releases/download/v1.8.0/" + name,
        prefix + "../../../Other/Repo/releases/download/v1.8.0/" + name,
        prefix + "v1.8.0/x/../" + name,
        prefix + "v1.9.0/" + name,
        prefix + "v1.8.0/" + name + "?x=1",
        prefix + "v1.8.0/" + name + "#f",
        prefix + "v1.8.0/v1.8.0/" + name,
        "http://" + up::siteHost() + "/Wyndle/Tandry/releases/download/v1.8.0/" + name,
        "https://" + up::downloadHosts()[1] + "/Wyndle/Tandry/releases/download/v1.8.0/" + name,
        "https://" + up::siteHost() + ".evil.invalid/Wyndle/Tandry/releases/download/v1.8.0/" + name,
        "HTTPS://" + up::siteHost() + "/Wyndle/Tandry/releases/download/v1.8.0/" + name,
    };
    for (const std::string& address : cases) {
        up::testing::reset();
        Release r;
        r.address = address;
        // A well-formed digest, so the refusal cannot come from a missing one.
        r.digest = "sha256:" + std::string(64, 'a');
        site_->feed(r.json(10));
        // The check still reports the release as available; the address is judged when the
        // download starts.
        ASSERT_EQ(check().state, up::kAvailable) << address;
        const size_t before = site_->requests().size();
        const up::UpdateStatus s = download();
        EXPECT_EQ(s.message, "The package is not a download of this game's GitHub release; refused.") << address;
        // Compares the requests to all hosts, so even a single look at the refused address would
        // show.
        EXPECT_EQ(site_->requests().size(), before) << address;
    }

    // A release without a package of this system.
    up::testing::reset();
    Release none;
    // The name fits the version but no system this program runs on. The check succeeds all the
    // same, and the missing package is reported at the download.
    none.assetName = "QuellhavenRecompiled-1.8.0-plan9-x64.zip";
    site_->feed(none.json(10));
    ASSERT_EQ(check().state, up::kAvailable);
    EXPECT_EQ(download().message, "This release has no package for this system.");
}

// Every hop of the site's redirects is tested before it is asked.
TEST_F(Download, RedirectTargets) {
    Release release;
    const std::string bytes = makePackage(root_.path(), release.assetName, newVersion(marker_.string()));
    release.digest = "sha256:" + sha256Of(bytes);
    const std::string first = "/Wyndle/Tandry/releases/download/v1.8.0/" + release.assetName;
    // Builds one redirect. An empty location leaves the header out altogether, which gives the
    // case of a redirect without a target.
    const auto hopTo = [&](const std::string& location, int status = 302) {
        HttpReply hop;
        hop.status = status;
        if (!location.empty()) hop.headers.push_back({"Location", location});
        return hop;
    };
    struct Case {
        std::string location;
        std::string message;
    };
    // The message names the target's host, or the whole location when it has none, as with
    // "/asset/pkg". The http row is refused for its scheme although its host is an accepted one.
    // The last row is accepted and followed, and ends in a 404 because nothing is served there.
    const Case cases[] = {
        {"https://mirror.test.invalid/pkg",
         "The download was redirected to mirror.test.invalid, which is not GitHub; refused."},
        {"/asset/pkg", "The download was redirected to /asset/pkg, which is not GitHub; refused."},
        {"http://" + up::downloadHosts()[2] + "/asset/pkg",
         "The download was redirected to " + up::downloadHosts()[2] + ", which is not GitHub; refused."},
        {"", "GitHub sent a redirect without a target."},
        {"https://" + up::downloadHosts()[1] + "/missing", "The download failed: HTTP 404."},
    };
    for (const Case& c : cases) {
        up::testing::reset();
        // Drops the routes of the round before, so the feed and the first address must be set up
        // again after it.
        site_->clear();
        site_->feed(release.json(bytes.size()));
        site_->route(up::siteHost(), first, hopTo(c.location));
        ASSERT_EQ(check().state, up::kAvailable);
        const up::UpdateStatus s = download();
        EXPECT_EQ(s.state, up::kFailed) << c.location;
        EXPECT_EQ(s.message, c.message) << c.location;
        // A refusal after asking the foreign host would give the same message, so the log has to
        // show that it was never contacted.
        EXPECT_EQ(requestsTo(*site_, "mirror.test.invalid"), 0u);
        EXPECT_FALSE(fs::exists(install_ / "upd"));
    }

    // Five redirects and the package succeed; a sixth is one too many.
    for (int hops : {5, 6}) {
        up::testing::reset();
        site_->clear();
        site_->feed(release.json(bytes.size()));
        site_->route(up::siteHost(), first, hopTo("https://" + up::downloadHosts()[1] + "/hop/1"));
        // The release's address leads to /hop/1, and each hop to the next. For 5, the first reply
        // and /hop/1 to /hop/4 make five redirects and /hop/5 holds the package; for 6, /hop/5
        // redirects too. These hops answer 307 where the first answers 302, so both codes must be
        // followed.
        for (int i = 1; i < hops; ++i)
            site_->route(up::downloadHosts()[1], "/hop/" + std::to_string(i),
                         hopTo("https://" + up::downloadHosts()[1] + "/hop/" + std::to_string(i + 1), 307));
        HttpReply file;
        file.body = bytes;
        site_->route(up::downloadHosts()[1], "/hop/" + std::to_string(hops), file);
        ASSERT_EQ(check().state, up::kAvailable);
        const up::UpdateStatus s = download();
        if (hops == 5) {
            EXPECT_EQ(s.state, up::kReadyToInstall) << s.message;
        } else {
            EXPECT_EQ(s.message, "Too many redirects.");
        }
    }
}

}  // namespace
}  // namespace updater_test
