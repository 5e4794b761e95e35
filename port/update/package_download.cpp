/*
 * Fetches the offered release's package into a fresh staging folder, verifies it and leaves it
 * there unpacked. downloadWorker copies the offer out of the shared Updater under its mutex, does
 * the slow work without the lock and takes it again to publish a state. The order of its steps
 * matters: address and digest are required before any request, the digest of the .part file is
 * compared before the rename, and only the renamed file is unpacked. Each early end goes through
 * downloadFailed or downloadCancelled, which remove the staging folder and end the job.
 */
#include "port/update/package_download.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "port/update/archive.h"
#include "port/update/http_client.h"
#include "port/update/release_check.h"
#include "port/update/update_config.h"
#include "port/update/update_files.h"
#include "port/update/update_log.h"
#include "port/update/update_state.h"
#include "support/atomic_file.h"
#include "support/digest.h"
#include "support/path_text.h"

namespace port::update {

namespace fs = std::filesystem;

namespace {

// The folder inside the staging folder that tar unpacks into; the package
// file stays beside it.
constexpr const char* kUnpackedFolderName = "files";

// The files go before the lock is taken, so nobody waits on the mutex for disk work. Ending the
// job and setting the state share one locked section, so a thread holding the mutex sees both or
// neither.
void downloadFailed(const fs::path& staging, const std::string& message) {
    log("download failed: %s", message.c_str());
    removeQuietly(staging);
    Updater& u = updater();
    std::lock_guard lock(u.mutex);
    endJobLocked(u);
    u.status.state = kFailed;
    u.status.message = message;
}

// Goes back to kAvailable, not kFailed: a cancel is no error, and u.offered is left as it was.
void downloadCancelled(const fs::path& staging) {
    log("cancelled");
    removeQuietly(staging);
    Updater& u = updater();
    std::lock_guard lock(u.mutex);
    endJobLocked(u);
    u.status.state = kAvailable;
    u.status.message = "Download cancelled.";
}

std::string transferFailure(const DownloadReport& report, const ReleaseInfo& release, const fs::path& part) {
    switch (report.end) {
        case DownloadEnd::Refused:
            return "The download was redirected to " + report.target + ", which is not GitHub; refused.";
        case DownloadEnd::TooManyRedirects:
            return "Too many redirects.";
        case DownloadEnd::CannotWrite:
            return "Could not write " + support::pathText(part) + ".";
        case DownloadEnd::WriteFailed:
            return "Writing the download failed (disk full?).";
        case DownloadEnd::TooLarge:
            // An assetSize of 0 means that no size is known, so only the general limit can be
            // named.
            if (release.assetSize)
                return "The download is larger than the release states (" + std::to_string(release.assetSize) +
                       " bytes); refused.";
            return "The download is larger than " + std::to_string(kLargestDownload) + " bytes; refused.";
        case DownloadEnd::NoRedirectTarget:
            return "GitHub sent a redirect without a target.";
        case DownloadEnd::Status:
            return "The download failed: HTTP " + std::to_string(report.status) + ".";
        // Covers the remaining ends. Cancelled does not get here, because downloadWorker handles
        // it before asking for a text.
        default:
            return "The download failed: " +
                   (report.transferError.empty() ? std::string("connection lost") : report.transferError) + ".";
    }
}

}  // namespace

// An exact comparison, so a listed host does not admit its subdomains.
bool isAllowedDownloadHost(const std::string& host) {
    for (const std::string& allowed : downloadHosts())
        if (host == allowed) return true;
    return false;
}

std::string hostOf(const std::string& address) {
    UrlParts url;
    return parseUrl(address, url) ? url.host : "?";
}

bool sha256File(const fs::path& file, std::string& out, const std::atomic<bool>* cancel) {
    // Closes the file on each of the returns below; unique_ptr does not call the deleter for a
    // null pointer.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(support::openRead(file), std::fclose);
    if (!in) return false;
    support::Sha256 hash;
    std::vector<char> block(1 << 20);
    for (;;) {
        // Tested once per block of 1 MiB, so a cancel need not wait for the whole file.
        if (cancel && cancel->load()) return false;
        const size_t n = std::fread(block.data(), 1, block.size(), in.get());
        if (n > 0 && !hash.update(block.data(), n)) return false;
        // A short read is either the end or an error, and only ferror tells them apart. A file of
        // exactly two blocks ends with a third read of 0 bytes.
        if (n < block.size()) {
            if (std::ferror(in.get())) return false;
            break;
        }
    }
    uint8_t digest[32];
    if (!hash.finish(digest)) return false;
    out = support::hexText(digest, sizeof digest);
    return true;
}

// Joins the parts without escaping, so tag and name should have passed isUsableTag and
// isPackageName, whose characters need none in a path.
std::string expectedPackageAddress(const std::string& tag, const std::string& assetName) {
    return downloadPrefix() + tag + "/" + assetName;
}

fs::path findProgramFolder(const fs::path& staging) {
    if (pathExists(staging / kProgramFileName)) return staging;
    fs::path found;
    std::error_code ec;
    // An error in opening or stepping ends the loop through ec instead of throwing. The separate
    // sec lets one unreadable entry be passed over without stopping the scan.
    for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        // symlink_status looks at the entry itself, so a link to a folder is not taken for the
        // program folder.
        if (!fs::is_directory(it->symlink_status(sec)) || !pathExists(it->path() / kProgramFileName)) continue;
        if (!found.empty()) return {};
        found = it->path();
    }
    return found;
}

void downloadWorker() {
    Updater& u = updater();
    ReleaseInfo release;
    {
        std::lock_guard lock(u.mutex);
        // A copy, so that the lock is not held during the transfer and a later change of the offer
        // cannot alter this job midway.
        release = u.offered;
    }
    const fs::path folder = installFolder();
    const fs::path staging = folder / kStagingFolderName;
    if (release.assetName.empty() || release.assetAddress.empty())
        return downloadFailed(staging, "This release has no package for this system.");
    // Exactly the package of this release in this program's repository: no
    // other path, query or fragment, and a name that is a plain file name.
    if (!isUsableTag(release.tag) || !isPackageName(release.assetName) ||
        release.assetAddress != expectedPackageAddress(release.tag, release.assetName))
        return downloadFailed(staging, "The package is not a download of this game's GitHub release; refused.");
    if (release.expectedSha256.empty())
        return downloadFailed(staging, "The release lists no SHA-256 for " + release.assetName +
                                           ", so it cannot be verified; not installed. Use the download page.");

    // Leftovers go first, so that files of an earlier download cannot mix with this package.
    removeQuietly(staging);
    removeQuietly(folder / kLeftoverDownloadName);
    std::error_code ec;
    fs::create_directories(staging, ec);
    // Overwrites the ec of create_directories; a failed creation shows here as a missing folder. A
    // link in the folder's place is refused, since the files would land wherever it points.
    const fs::file_status st = fs::symlink_status(staging, ec);
    if (ec || fs::is_symlink(st) || !fs::is_directory(st))
        return downloadFailed(staging, "Could not create " + support::pathText(staging) + ".");
    fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace, ec);

    // The suffix marks unverified bytes: the file gets its package name only after its digest has
    // matched.
    const fs::path part = staging / (release.assetName + ".part");
    const fs::path package = staging / release.assetName;
    log("downloading %s (%llu bytes) to %s", release.assetAddress.c_str(),
        static_cast<unsigned long long>(release.assetSize), support::pathText(staging).c_str());
    DownloadOptions options;
    options.largestSize = release.assetSize;
    options.accept = "application/octet-stream";
    options.onRedirect = [](int32_t status, const std::string& location) {
        log("redirect %d -> host %s", status, hostOf(location).c_str());
    };
    DownloadReport report;
    // u.downloaded and u.cancel are atomics, so progress and cancelling work during the transfer
    // without the mutex.
    if (!downloadFile(release.assetAddress, part, isAllowedDownloadHost, u.downloaded, u.cancel, options, report)) {
        if (report.end == DownloadEnd::Cancelled) return downloadCancelled(staging);
        return downloadFailed(staging, transferFailure(report, release, part));
    }
    const uint64_t received = u.downloaded.load();
    log("downloaded %llu bytes", static_cast<unsigned long long>(received));
    // Catches a transfer that stopped short without reporting an error. With a size of 0 there is
    // nothing to compare, and the digest alone decides.
    if (release.assetSize && received != release.assetSize)
        return downloadFailed(staging, "The download is incomplete (" + std::to_string(received) + " of " +
                                           std::to_string(release.assetSize) + " bytes).");

    {
        std::lock_guard lock(u.mutex);
        u.status.downloaded = received;
        u.status.state = kVerifying;
        u.status.message = "Checking the download...";
    }
    std::string digest;
    if (!sha256File(part, digest, &u.cancel)) {
        // sha256File returns false for a cancel and for a read error alike; the flag tells which
        // message fits.
        if (u.cancel.load()) return downloadCancelled(staging);
        return downloadFailed(staging, "Could not read the download.");
    }
    log("sha256 %s, expected %s (from %s)", digest.c_str(), release.expectedSha256.c_str(),
        release.sha256Source.c_str());
    // Compares text exactly, so both digests must use the same letter case; parseRelease lowers
    // the asset digest for this.
    if (digest != release.expectedSha256)
        return downloadFailed(staging,
                              "The download does not match the SHA-256 the release lists (damaged or tampered "
                              "with); it was deleted and nothing was installed.");
    if (!renameReplacing(part, package, ec))
        return downloadFailed(staging, "Could not rename the download: " + systemErrorText(ec));

    setStatus(kUnpacking, "Unpacking...");
    const fs::path unpacked = staging / kUnpackedFolderName;
    if (const support::Result<> unpack = unpackPackage(package, unpacked); !unpack)
        return downloadFailed(staging, "The package could not be unpacked: " + unpack.error() + ".");
    fs::remove(package, ec);
    // Success is judged by the file being gone, not by ec.
    if (pathExists(package))
        return downloadFailed(staging, "Could not remove the unpacked download " + support::pathText(package) + ".");
    const fs::path programFolder = findProgramFolder(unpacked);
    if (programFolder.empty()) {
        log("no %s found in %s", kProgramFileName, support::pathText(unpacked).c_str());
        return downloadFailed(staging, "The package does not contain the game program.");
    }
    for (const std::string& name : requiredFiles()) {
        const fs::path file = joinRelative(programFolder, name);
        std::error_code fec;
        // An empty file counts as missing. On an error file_size returns the largest value, not 0,
        // so fec is tested after the call.
        if (!isPlainFile(file, fec) || fs::file_size(file, fec) == 0 || fec)
            return downloadFailed(staging, "The package is missing " + name + ".");
    }
    log("staged %s in %s", release.tag.c_str(), support::pathText(programFolder).c_str());
    // The folder and the state change under one lock, so whoever sees kReadyToInstall under the
    // mutex also finds u.staged set.
    std::lock_guard lock(u.mutex);
    endJobLocked(u);
    u.staged = programFolder;
    u.status.state = kReadyToInstall;
    u.status.message.clear();
}

}  // namespace port::update
