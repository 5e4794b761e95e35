// The stored password's references and the order of the stores.
#include "src/recomp/game/online/secret_store.h"

#include <mutex>

#include "src/recomp/console/core/log.h"

namespace recomp::online::secret {
namespace {

// Keeps one password outside the settings and gives the settings a reference to it. protect tries
// sealing first, then the keyring, then a file in the folder given to setFolder, and returns a
// text that names the store used; unprotect follows that text back to the password. The folder and
// the last store are shared under g_mutex, so setFolder has to come first for the file to be
// usable.
constexpr const char* kKeyring = "protected:keyring";
constexpr const char* kFile = "protected:file";
// Only a prefix: the sealed password itself follows it, so this reference needs no other store.
constexpr const char* kSealed = "protected:dpapi:";
constexpr const char* kFileName = "online_password";

std::mutex g_mutex;
std::filesystem::path g_folder;
Store g_last = Store::None;

// Empty while no folder is set, which callers take as having no file store. Call it with g_mutex
// held.
std::filesystem::path filePath() { return g_folder.empty() ? std::filesystem::path() : g_folder / kFileName; }

}  // namespace

void setFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(g_mutex);
    g_folder = folder;
}

// rfind from position 0 can match only at the start, so the prefix further inside a password does
// not count.
bool isReference(const std::string& stored) { return stored.rfind("protected:", 0) == 0; }

const char* storeName(Store s) {
    switch (s) {
        case Store::Keyring:
            return "the Secret Service keyring";
        case Store::File:
            return "a file only this user can read";
        case Store::Dpapi:
            return "DPAPI";
        default:
            return "nowhere";
    }
}

Store lastStore() {
    std::lock_guard lock(g_mutex);
    return g_last;
}

std::string protect(const std::string& secret) {
    std::lock_guard lock(g_mutex);
    const std::filesystem::path file = filePath();
    if (secret.empty()) {
        // Nothing to keep: forget what an earlier password left behind.
        if (platform::keyringAvailable()) platform::keyringClear();
        if (!file.empty()) platform::fileClear(file);
        g_last = Store::None;
        return {};
    }
    std::string sealed;
    if (platform::seal(secret, sealed)) {
        g_last = Store::Dpapi;
        return kSealed + sealed;
    }
    if (platform::keyringAvailable() && platform::keyringStore(secret)) {
        // Drops the file an earlier call may have written, so no older copy stays beside the
        // keyring.
        if (!file.empty()) platform::fileClear(file);
        g_last = Store::Keyring;
        return kKeyring;
    }
    if (!file.empty() && platform::fileStore(file, secret)) {
        g_last = Store::File;
        return kFile;
    }
    // The empty result tells the caller that nothing was kept.
    g_last = Store::None;
    logf("[online] the password could not be stored (no keyring and no settings folder): it is not saved");
    return {};
}

// Looks in the keyring and the file whatever the settings refer to; the result holds zero to two
// passwords, keyring first.
std::vector<std::string> storedSecrets() {
    std::lock_guard lock(g_mutex);
    std::vector<std::string> out;
    std::string secret;
    if (platform::keyringAvailable() && platform::keyringLookup(secret) && !secret.empty()) out.push_back(secret);
    secret.clear();
    if (!filePath().empty() && platform::fileLookup(filePath(), secret) && !secret.empty()) out.push_back(secret);
    return out;
}

std::string unprotect(const std::string& stored) {
    // Text without the prefix is taken as the password itself and returned unchanged.
    if (!isReference(stored)) return stored;
    std::lock_guard lock(g_mutex);
    std::string secret;
    bool ok = false;
    if (stored == kKeyring) ok = platform::keyringAvailable() && platform::keyringLookup(secret);
    else if (stored == kFile) ok = !filePath().empty() && platform::fileLookup(filePath(), secret);
    else if (stored.rfind(kSealed, 0) == 0) ok = platform::unseal(stored.substr(std::string(kSealed).size()), secret);
    if (!ok) {
        logf("[online] the stored password could not be read back (%s): it is empty", stored.c_str());
        return {};
    }
    return secret;
}

}  // namespace recomp::online::secret
