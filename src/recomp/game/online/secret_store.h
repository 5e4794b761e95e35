#pragma once
// Where the online password is kept instead of settings.ini, which holds only
// a reference to it. On Linux: the desktop's Secret Service through
// libsecret (stored encrypted in the user's keyring) when one runs on the
// session bus; else a file in the settings folder that only the user can
// read, which keeps the password in the clear and protects nothing against
// anyone who can read the user's files. On Windows: DPAPI, tied to the
// user's account, inline in settings.ini.
//
// Called on the main thread (settings load and save).

#include <filesystem>
#include <string>
#include <vector>

namespace recomp::online::secret {

enum class Store { None, Keyring, File, Dpapi };

// The folder of the file store (the settings folder); unset: no file store.
void setFolder(const std::filesystem::path& folder);

// Keeps the secret; returns the text settings.ini holds in its place: a
// reference beginning "protected:", or empty for an empty secret (or when
// nothing could keep it, said in the log).
std::string protect(const std::string& secret);
// The secret behind a stored text: a reference is resolved (empty when it
// cannot be); any other text is the plain secret itself.
std::string unprotect(const std::string& stored);
bool isReference(const std::string& stored);

// Every secret the stores hold now (the keyring's and the file's; DPAPI
// keeps its secret inline in settings.ini), for the crash reports'
// redaction. Reads only.
std::vector<std::string> storedSecrets();

// Where the last protect kept the secret.
Store lastStore();
const char* storeName(Store s);

// The platform's stores, tried in order by protect.
namespace platform {
bool keyringAvailable();
bool keyringStore(const std::string& secret);
bool keyringLookup(std::string& secret);
void keyringClear();
bool fileStore(const std::filesystem::path& file, const std::string& secret);
bool fileLookup(const std::filesystem::path& file, std::string& secret);
void fileClear(const std::filesystem::path& file);
// Windows only: the secret sealed for the user, as text; false elsewhere.
bool seal(const std::string& secret, std::string& sealed);
bool unseal(const std::string& sealed, std::string& secret);
}  // namespace platform

}  // namespace recomp::online::secret
