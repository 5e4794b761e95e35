#pragma once
// What the updater's tests share: a release site on loopback TLS under the
// build's own host names (a CA made in the test, the client's test seam), a
// fake release feed on it, real packages made by bsdtar, an install folder
// of a release with a program file, and a listing of folders to show what an
// operation touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "port/update/archive.h"
#include "port/update/http_client_testing.h"
#include "port/update/package_download.h"
#include "port/update/release_check.h"
#include "port/update/update.h"
#include "port/update/update_config.h"
#include "port/update/updater_testing.h"
#include "support/digest.h"
#include "tests/support/routed_site.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/tls_server.h"

namespace updater_test {

namespace fs = std::filesystem;
namespace up = port::update;
using test_support::HttpReply;
using test_support::HttpRequest;

inline std::string sha256Of(const std::string& bytes) {
    support::Sha256 h;
    h.update(bytes.data(), bytes.size());
    std::uint8_t d[32];
    h.finish(d);
    return support::hexText(d, 32);
}

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Files of a package or an install: name (with "/") -> contents.
using Files = std::map<std::string, std::string>;

inline void writeTree(const fs::path& root, const Files& files) {
    for (const auto& [name, body] : files) {
        const fs::path p = root / name;
        fs::create_directories(p.parent_path());
        test_support::writeText(p, body);
        if (fs::path(name).filename() == up::kProgramFileName)
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
    }
}

// A zip made by bsdtar from `files` under the top folder `top` (none when
// empty); `extra` runs in the source folder first (links, pipes) and `options`
// go to bsdtar (another format, name rewriting).
inline std::string makePackage(const fs::path& work, const std::string& name, const Files& files,
                               const std::string& top = "QuellhavenRecompiled", const std::string& extra = "",
                               const std::string& options = "") {
    const fs::path src = work / ("src-" + name);
    fs::remove_all(src);
    const fs::path root = top.empty() ? src : src / top;
    fs::create_directories(root);
    writeTree(root, files);
    if (!extra.empty()) {
        const auto r = test_support::runCommand("cd " + shellQuote(root.string()) + " && " + extra + " 2>&1");
        EXPECT_EQ(r.code, 0) << extra << ": " << r.out;
    }
    const fs::path zip = work / name;
    fs::remove(zip);
    const std::string format = options.empty() ? "--format=zip" : options;
    const auto r = test_support::runCommand("cd " + shellQuote(src.string()) + " && /usr/bin/bsdtar -cf " +
                                            shellQuote(zip.string()) + " " + format + " " +
                                            (top.empty() ? "." : shellQuote(top)) + " 2>&1");
    EXPECT_EQ(r.code, 0) << r.out;
    return test_support::readText(zip);
}

// The files of a whole program, version `v`: the program file is a script
// that records how it was started.
inline Files programFiles(const std::string& v, const std::string& marker) {
    return {
        {up::kProgramFileName, "#!/bin/sh\necho \"" + v + " $*\" >> " + shellQuote(marker) + "\n"},
        {"pipelines.bin", "pipelines of " + v},
        {std::string("llvm/bin/") + setup::kClangName, "clang of " + v},
        {std::string("llvm/bin/") + setup::kLinkerName, "linker of " + v},
    };
}

// path -> "kind size contents-digest" of everything below `root`, except
// below `skip`.
inline std::map<std::string, std::string> listing(const fs::path& root, const fs::path& skip = {}) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!skip.empty() && (it->path() == skip || it->path().string().rfind(skip.string() + "/", 0) == 0)) {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        const fs::file_status st = it->symlink_status();
        std::string kind = fs::is_symlink(st)        ? "link"
                           : fs::is_directory(st)    ? "dir"
                           : fs::is_regular_file(st) ? "file " + sha256Of(test_support::readText(it->path()))
                                                     : "special";
        out[fs::relative(it->path(), root).string()] = kind;
    }
    return out;
}

// A release as the API gives it.
struct Release {
    std::string tag = "v1.8.0";
    std::string assetName = "QuellhavenRecompiled-1.8.0-linux-x64.zip";
    std::string address;  // default: the package's proper address
    std::string digest;   // the asset's "digest" member; empty: none
    std::string body;
    long long size = -1;  // -1: the package's size
    bool draft = false, prerelease = false;
    std::string json(size_t packageSize) const;
};

inline std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

inline std::string Release::json(size_t packageSize) const {
    const std::string url = address.empty() ? up::downloadPrefix() + tag + "/" + assetName : address;
    return "{\"tag_name\":" + jsonText(tag) + ",\"name\":\"Quellhaven " + tag +
           "\",\"draft\":" + (draft ? "true" : "false") + ",\"prerelease\":" + (prerelease ? "true" : "false") +
           ",\"html_url\":" + jsonText(up::siteBase() + "Wyndle/Tandry/releases/tag/" + tag) +
           ",\"published_at\":\"2026-03-01T10:00:00Z\",\"body\":" + jsonText(body) +
           ",\"assets\":[{\"name\":" + jsonText(assetName) +
           ",\"size\":" + std::to_string(size < 0 ? (long long)packageSize : size) +
           ",\"browser_download_url\":" + jsonText(url) + (digest.empty() ? "" : ",\"digest\":" + jsonText(digest)) +
           "}]}";
}

// The release API, the release site and its asset hosts on one loopback TLS
// server; routes by host and path.
class Site : public test_support::RoutedSite {
public:
    Site()
        : RoutedSite("Updater Test CA", {up::apiHost(), up::siteHost(), up::downloadHosts()[1], up::downloadHosts()[2],
                                         "mirror.test.invalid"}) {}

    void connect() { up::testing::setTestNetwork({ca().pem(), loopback()}); }
    // The release API's answer.
    void feed(const std::string& json, int status = 200,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
        HttpReply r;
        r.status = status;
        r.body = json;
        r.headers = std::move(headers);
        route(up::apiHost(), "/repos/Wyndle/Tandry/releases/latest", r);
    }
    // The package under its proper address, redirected to an asset host as
    // the release site does.
    void package(const Release& release, const std::string& bytes, size_t chunk = 0, int pauseMs = 0) {
        HttpReply hop;
        hop.status = 302;
        hop.headers.push_back({"Location", "https://" + up::downloadHosts()[2] + "/asset/" + release.assetName});
        route(up::siteHost(), "/Wyndle/Tandry/releases/download/" + release.tag + "/" + release.assetName, hop);
        HttpReply file;
        file.body = bytes;
        file.chunkSize = chunk;
        file.chunkPauseMs = pauseMs;
        route(up::downloadHosts()[2], "/asset/" + release.assetName, file);
    }
};

// An install folder of a release (version 1.7.4) with the updater's program
// file pointed at it, the settings in a folder of their own, and the site.
class UpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Settings and the run state go to a folder of the test's own.
        static test_support::TempDir home("tandry-updater-home");
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("QV_PORTABLE");
        unsetenv("QV_UPDATE_FEED");
        unsetenv("QV_UPDATE_VERSION");
        unsetenv("QV_UPDATE_CHECK");
        site_ = new Site();
    }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(root_.path().empty());
        install_ = root_ / "Quellhaven";
        marker_ = root_ / "started.txt";
        writeTree(install_, programFiles("1.7.4", marker_.string()));
        writeTree(install_, {{"saves/card.raw", "the player's card"}});
        up::testing::setProgramFile(install_ / up::kProgramFileName);
        up::testing::reset();
        up::testing::setInstallStepHook({});
        up::unpackLimits() = up::UnpackLimits{};
        site_->clear();
        site_->connect();
    }
    void TearDown() override {
        up::testing::waitIdle(30000);
        up::testing::waitCleanup(30000);
        up::testing::clearTestNetwork();
        unsetenv("QV_UPDATE_FEED");
        up::testing::reset();
    }

    // Runs the check the menu starts and waits for it.
    up::UpdateStatus check(bool fromMenu = true) {
        if (fromMenu) up::checkNow();
        else up::startupCheck();
        EXPECT_TRUE(up::testing::waitIdle(30000));
        return up::status();
    }
    up::UpdateStatus download() {
        up::beginDownload();
        EXPECT_TRUE(up::testing::waitIdle(60000));
        return up::status();
    }
    // Offers `release` with `bytes` as its package, its digest in the asset.
    up::UpdateStatus offer(Release release, const std::string& bytes, bool withDigest = true) {
        if (withDigest && release.digest.empty()) release.digest = "sha256:" + sha256Of(bytes);
        site_->feed(release.json(bytes.size()));
        site_->package(release, bytes);
        return check();
    }

    test_support::TempDir root_{"tandry-updater"};
    fs::path install_;
    fs::path marker_;
    static Site* site_;
};

inline Site* UpdaterTest::site_ = nullptr;

}  // namespace updater_test
