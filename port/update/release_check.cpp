/*
 * Finds the highest published version in a release feed and compares it with the running one.
 * runCheck drives this: fetchFeed gets the text over HTTP or from a file, parseJson and
 * parseRelease turn it into ReleaseInfo records, and latestRelease keeps the best. All of that
 * happens before the Updater's mutex is taken, which guards only the writing of the outcome.
 * Errors travel up as Result texts and end as the status message. The feed override is cached
 * behind a mutex of its own.
 */
#include "port/update/release_check.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <mutex>

#include "port/base/process.h"
#include "port/base/settings.h"
#include "port/update/http_client.h"
#include "port/update/update_config.h"
#include "port/update/update_files.h"
#include "port/update/update_log.h"
#include "port/update/update_state.h"
#include "support/environment.h"

namespace port::update {

namespace {

constexpr uint64_t kLargestFeed = 4194304;
// Counts requests, so the first address may be followed by three redirects. A failed request is
// not repeated.
constexpr int kFeedAttempts = 4;

std::mutex g_feedMutex;
// Guarded by g_feedMutex together with g_feed. When true, an empty g_feed means that there is no
// override; when false, the environment must be read again.
bool g_feedRead = false;
std::string g_feed;

// compare cuts the count to the length of s, so a text shorter than the prefix is simply unequal.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool endsWith(const std::string& s, const std::string& suffix) {
    // The size test comes first because the unsigned subtraction would wrap for a shorter text.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool tagCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
           c == '+' || c == '-';
}

// A size as JSON gives it: only a whole number a double holds exactly.
uint64_t sizeOf(const JsonValue& v) {
    // Anything else gives 0, which downloadWorker takes as size unknown: 12.5, -1 and a missing
    // member all do. The upper limit is 2^53, which also keeps the cast in range.
    if (v.kind != kJsonNumber || !std::isfinite(v.number) || v.number < 0 || v.number > 9007199254740992.0 ||
        std::floor(v.number) != v.number)
        return 0;
    return static_cast<uint64_t>(v.number);
}

std::string rateLimitText(const HttpResponse& response) {
    std::string suffix;
    const std::string reset = response.header("x-ratelimit-reset");
    const std::string retry = response.header("retry-after");
    int64_t when = 0;
    const auto [end, ec] = std::from_chars(reset.data(), reset.data() + reset.size(), when);
    // The reset header counts only if it is a number to its last character; it is then shown as
    // local clock time. Otherwise the seconds of retry-after are used, and with neither the
    // sentence ends at "try again".
    if (!reset.empty() && ec == std::errc() && end == reset.data() + reset.size()) {
        const std::tm tm = process::localTime(static_cast<std::time_t>(when));
        char clock[16];
        std::strftime(clock, sizeof clock, "%H:%M", &tm);
        suffix = std::string(" after ") + clock;
    } else if (!retry.empty()) {
        suffix = " in " + retry + " s";
    }
    return "GitHub's limit for update checks from this network was reached; try again" + suffix + ".";
}

bool isLoopbackHost(const std::string& host) { return host == "localhost" || host == "127.0.0.1"; }

support::Result<std::string> fetchHttp(std::string address, bool overridden) {
    for (int attempt = 0;; ++attempt) {
        if (attempt >= kFeedAttempts) return support::fail("too many redirects");
        UrlParts url;
        if (!parseUrl(address, url)) return support::fail("bad update URL");
        // Without an override only https to the API host passes. An override opens other https
        // hosts, and plain http for this machine alone. The test runs on each round, so a redirect
        // must meet the same rule as the first address.
        const bool allowed = (url.scheme == "https" && (url.host == apiHost() || overridden)) ||
                             (url.scheme == "http" && overridden && isLoopbackHost(url.host));
        if (!allowed) return support::fail("refusing update feed " + address);
        log("GET %s", address.c_str());
        std::string body;
        HttpResponse response;
        const support::Result<> got = httpGet(
            address, {"Accept: application/vnd.github+json", "X-GitHub-Api-Version: 2022-11-28"}, 8000, 15000,
            [&](const char* data, uint64_t size) {
                // Tested before the append, so body never grows past the limit, however many
                // pieces arrive.
                if (body.size() + size > kLargestFeed) return false;
                body.append(data, size);
                return true;
            },
            response);
        // Status 0 means that no HTTP answer came. If there is a status, it is judged below even
        // when the transfer failed.
        if (response.status == 0 && !got) {
            log("no answer: %s", got.error().c_str());
            return support::fail(
                "Could not reach GitHub: " + (got.error().empty() ? std::string("no answer") : got.error()) + ".");
        }
        const std::string remaining = response.header("x-ratelimit-remaining");
        log("HTTP %d (rate limit remaining %s)", response.status, remaining.c_str());
        const int s = response.status;
        const std::string location = response.header("location");
        // A redirect without a location falls through to the plain HTTP message at the end.
        if ((s == 301 || s == 302 || s == 307 || s == 308) && !location.empty()) {
            address = location;
            continue;
        }
        // The status alone is not enough: got must hold too, or a body that broke off could be
        // taken for the feed.
        if (s == 200 && got) return body;
        // A 403 can have other causes, so it counts as the rate limit only when no requests
        // remain.
        if (s == 429 || (s == 403 && remaining == "0")) return support::fail(rateLimitText(response));
        if (s == 404) return support::fail("No published release was found.");
        return support::fail("GitHub answered HTTP " + std::to_string(s) + ".");
    }
}

}  // namespace

std::string feedOverride() {
    std::lock_guard lock(g_feedMutex);
    // The environment is read once and then served from the cache, so the log line below appears
    // once per reading. Callers get a copy made under the lock.
    if (!g_feedRead) {
        const char* feed = support::envText("QV_UPDATE_FEED");
        g_feed = feed ? feed : "";
        g_feedRead = true;
        // The feed names the package and its digest: say so whenever it is
        // not the release API.
        if (!g_feed.empty()) log("the release feed is QV_UPDATE_FEED: %s", g_feed.c_str());
    }
    return g_feed;
}

void rereadFeedOverride() {
    // Only marks the cache as stale; the next feedOverride call does the reading.
    std::lock_guard lock(g_feedMutex);
    g_feedRead = false;
}

support::Result<std::string> fetchFeed() {
    const std::string feed = feedOverride();
    const std::string address = feed.empty() ? releaseApiAddress() : feed;
    if (startsWith(address, "http://") || startsWith(address, "https://")) return fetchHttp(address, !feed.empty());
    std::string path = startsWith(address, "file://") ? address.substr(7) : address;
    if (startsWith(address, "file:///") && address.size() > 10 && address[9] == ':') path = address.substr(8);
    log("reading test feed %s", path.c_str());
    std::string body;
    if (!readWholeFile(path, body)) return support::fail("could not read the test feed " + path);
    return body;
}

bool isUsableTag(const std::string& tag) {
    // The lower limit makes tag[0] and tag[1] readable below. "v1.2" passes; "1.2" and "v" do not.
    if (tag.size() < 2 || tag.size() > 64) return false;
    if ((tag[0] != 'v' && tag[0] != 'V') || tag[1] < '0' || tag[1] > '9') return false;
    for (char c : tag)
        if (!tagCharacter(c)) return false;
    return true;
}

bool isPackageName(const std::string& name) {
    if (!endsWith(name, kPackageSuffix) || name.size() > 200) return false;
    bool prefixed = false;
    for (const char* prefix : kPackagePrefixes) prefixed = prefixed || startsWith(name, prefix);
    if (!prefixed) return false;
    // These characters include no slash, backslash or colon, so the name stays a single component
    // when joined to the staging folder or to an address.
    for (char c : name)
        if (!tagCharacter(c)) return false;
    return true;
}

// False means that the entry is to be passed over, and out is then empty, since each refusal comes
// before the first field is set. A release without a fitting package still returns true, with an
// empty assetName.
bool parseRelease(const JsonValue& value, ReleaseInfo& out) {
    out = ReleaseInfo{};
    if (value.kind != kJsonObject) return false;
    const JsonValue& draft = value.member("draft");
    const JsonValue& pre = value.member("prerelease");
    // A missing flag, or one that is no boolean, counts as not set.
    if ((draft.kind == kJsonBoolean && draft.boolean) || (pre.kind == kJsonBoolean && pre.boolean)) return false;
    const std::string tag = value.member("tag_name").text();
    if (!isUsableTag(tag)) return false;
    out.tag = tag;
    out.version = tag.substr(1);
    out.title = cleanInline(value.member("name").text());
    const std::string page = value.member("html_url").text();
    // A page outside siteBase() is replaced by an address built from the checked tag.
    out.pageAddress = startsWith(page, siteBase()) ? page : siteBase() + kRepository + "/releases/tag/" + tag;
    // Keeps the YYYY-MM-DD part of the time; a missing time gives an empty text.
    out.publishedAt = value.member("published_at").text().substr(0, 10);
    const std::string body = value.member("body").text();
    out.notesText = renderReleaseNotes(body, out.noteLines);
    // Without an assets member this walks the items of the shared null value, which are empty.
    for (const JsonValue& asset : value.member("assets").items) {
        if (asset.kind != kJsonObject) continue;
        const std::string name = asset.member("name").text();
        if (!isPackageName(name)) continue;
        out.assetName = name;
        out.assetSize = sizeOf(asset.member("size"));
        out.assetAddress = asset.member("browser_download_url").text();
        const std::string digest = toLower(asset.member("digest").text());
        // The asset's own digest comes first, and the notes are searched only when it is absent or
        // malformed. If both give nothing, expectedSha256 stays empty and downloadWorker refuses
        // the package.
        if (startsWith(digest, "sha256:") && isSha256Hex(digest.substr(7))) {
            out.expectedSha256 = digest.substr(7);
            out.sha256Source = "the release's asset digest";
        } else {
            out.expectedSha256 = findSha256InNotes(body, name);
            if (!out.expectedSha256.empty()) out.sha256Source = "the release notes";
        }
        // The first fitting asset wins, so the feed's order decides between several.
        break;
    }
    return true;
}

namespace {

// The newest published release of the feed, or why there is none.
support::Result<ReleaseInfo> latestRelease() {
    const support::Result<std::string> body = fetchFeed();
    if (!body) return support::fail(body.error());
    JsonValue document;
    if (!parseJson(*body, document)) return support::fail("GitHub's answer could not be read.");
    ReleaseInfo best;
    // A feed may also be one release instead of a list. Any other kind of value ends here too and
    // is refused by parseRelease.
    if (document.kind != kJsonList) {
        if (!parseRelease(document, best)) return support::fail("No published release was found.");
        return best;
    }
    bool found = false;
    for (const JsonValue& item : document.items) {
        ReleaseInfo candidate;
        if (!parseRelease(item, candidate)) continue;
        // The first usable release is taken without comparing, as best has no version yet. After
        // that only a higher version replaces it, so of two equal ones the earlier stays.
        if (!found || compareVersions(candidate.version, best.version) > 0) best = std::move(candidate);
        found = true;
    }
    if (!found) return support::fail("No published release was found.");
    return best;
}

}  // namespace

void runCheck(bool fromMenu) {
    const std::string running = runningVersion();
    log("checking for updates (running %s%s, %s)", running.c_str(),
        running != programVersion() ? " via QV_UPDATE_VERSION" : "", fromMenu ? "menu" : "startup");
    const support::Result<ReleaseInfo> latest = latestRelease();

    Updater& u = updater();
    std::lock_guard lock(u.mutex);
    // Stands before the branches, so the job ends whatever the outcome.
    endJobLocked(u);
    u.status.fromMenu = fromMenu;
    if (!latest) {
        log("check failed: %s", latest.error().c_str());
        u.status.state = kCheckFailed;
        u.status.message = latest.error();
        return;
    }
    const ReleaseInfo& best = *latest;
    log("latest release %s (%s), asset %s, sha256 %s", best.tag.c_str(), best.publishedAt.c_str(),
        best.assetName.empty() ? "none for this platform" : best.assetName.c_str(),
        best.expectedSha256.empty() ? "not given" : best.sha256Source.c_str());
    // Covers equal and lower versions, so a running build newer than the feed is also reported as
    // up to date.
    if (compareVersions(best.version, running) < 1) {
        u.status.state = kUpToDate;
        u.status.message = "You have the latest version (" + running + ").";
        log("up to date (%s)", running.c_str());
        return;
    }
    // downloadWorker takes its job from offered, which is set here only for a version above the
    // running one.
    u.offered = best;
    u.status.release = best;
    u.status.state = kAvailable;
    u.status.message =
        best.assetName.empty() ? "This release has no package for this system; use the download page." : "";
    // A skipped version changes only this log line; the state is kAvailable either way.
    log("update available: %s%s", best.tag.c_str(),
        best.tag == settings().updates.skip_version ? " (skipped by the player)" : "");
}

}  // namespace port::update
