#pragma once
// The mod site on loopback TLS under the host names the program uses (the
// site, its file host, the raw-file host of the compatibility list, and a
// host that is none of them), through the HTTPS client's test seam; JSON of
// the site's answers; and mod archives made by bsdtar (the updater tests'
// package maker).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "port/base/settings.h"
#include "port/mods/mod_browser.h"
#include "port/mods/mod_installer.h"
#include "port/mods/texture_packs.h"
#include "port/update/http_client_testing.h"
#include "tests/port/update/updater_fixture.h"
#include "tests/support/routed_site.h"
#include "tests/support/tls_server.h"

namespace mods_test {

namespace fs = std::filesystem;
using test_support::HttpReply;
using test_support::HttpRequest;
using updater_test::Files;

inline const char* kSite = "gamebanana.com";
inline const char* kFiles = "files.gamebanana.com";
inline const char* kRaw = "raw.githubusercontent.com";
inline const char* kForeign = "elsewhere.test.invalid";
inline const char* kCompatPath = "/Wyndle/Tandry/main/mod_compat.json";

inline std::string listPath(int game = 21043) {
    return "/apiv11/Mod/Index?_nPerpage=50&_nPage=1&_aFilters%5BGeneric_Game%5D=" + std::to_string(game) +
           "&_sSort=Generic_MostLiked";
}
inline std::string profilePath(int id) { return "/apiv11/Mod/" + std::to_string(id) + "/ProfilePage"; }

inline std::string json(const std::string& s) { return updater_test::jsonText(s); }

// A profile page naming files (name, address, stated size) and a version.
struct SiteFile {
    std::string name, address;
    long long size = 0;
};
inline std::string profileJson(const std::vector<SiteFile>& files, const std::string& version = "1.0") {
    std::string out = "{\"_sVersion\":" + json(version) + ",\"_aFiles\":[";
    for (size_t i = 0; i < files.size(); ++i)
        out += std::string(i ? "," : "") + "{\"_sFile\":" + json(files[i].name) +
               ",\"_sDownloadUrl\":" + json(files[i].address) + ",\"_nFilesize\":" + std::to_string(files[i].size) +
               "}";
    return out + "]}";
}

class ModSite : public test_support::RoutedSite {
public:
    ModSite() : RoutedSite("Mods Test CA", {kSite, kFiles, kRaw, kForeign}) {}
    void connect() const { port::update::testing::setTestNetwork({ca().pem(), loopback()}); }
    void serve(const std::string& host, const std::string& path, const std::string& body, size_t chunk = 0,
               int pauseMs = 0) {
        HttpReply r;
        r.body = body;
        r.chunkSize = chunk;
        r.chunkPauseMs = pauseMs;
        route(host, path, r);
    }
    size_t requestsTo(const std::string& host, const std::string& path = "") const {
        size_t n = 0;
        for (const HttpRequest& r : requests())
            if (r.host() == host && (path.empty() || r.path == path)) ++n;
        return n;
    }
};

// An archive made by bsdtar of `files` below the top folder `top` (none when
// empty); `extra` runs in that folder first, `options` are bsdtar's.
inline std::string makeArchive(const fs::path& work, const std::string& name, const Files& files,
                               const std::string& top, const std::string& extra = "",
                               const std::string& options = "--format=zip") {
    return updater_test::makePackage(work, name, files, top, extra, options);
}

// Waits for the install to end; false when it did not within the time.
inline bool waitInstalled(int ms = 60000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (!port::mods::installRunning()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
inline bool waitFetched(int ms = 30000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (!port::mods::snapshot().busy) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace mods_test
