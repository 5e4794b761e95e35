// The stores on Linux: the Secret Service through libsecret, when one runs
// on the session bus, and the user-only file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/online/secret_store.h"

#if defined(TANDRY_HAVE_LIBSECRET)
#include <gio/gio.h>
#include <libsecret/secret.h>
#endif

namespace recomp::online::secret::platform {

#if defined(TANDRY_HAVE_LIBSECRET)
namespace {

// Store, lookup and clear each pass this schema with the one attribute pair key=password, so all
// three address the same keyring item and a new store replaces the old one. The attribute list
// ends at the entry with a null name.
const SecretSchema* schema() {
    static const SecretSchema s = {"org.tandry.Online",
                                   SECRET_SCHEMA_NONE,
                                   {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// A session bus we can reach without starting one (no autolaunch).
bool sessionBusKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    // Without an address variable, the socket named bus in the runtime folder is accepted, e.g.
    // /run/user/1000/bus when XDG_RUNTIME_DIR is /run/user/1000. A plain file of that name does
    // not count.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st;
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Takes ownership of the error and frees it. Null means nothing went wrong, so callers pass their
// error on without testing it first.
void logError(const char* what, GError* error) {
    if (!error) return;
    logf("[online] keyring %s failed: %s", what, error->message);
    g_error_free(error);
}

}  // namespace

// Asks the bus daemon whether the secrets name has an owner now. That question does not start the
// service, so one that is installed but not running counts as absent, and the wait is bounded to
// 1000 ms.
bool keyringAvailable() {
    if (!sessionBusKnown()) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return false;
    }
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    bool owned = false;
    if (reply) {
        // g_variant_get writes a gboolean, which is int-sized, so a C++ bool must not be passed
        // here.
        gboolean b = FALSE;
        g_variant_get(reply, "(b)", &b);
        owned = b != FALSE;
        g_variant_unref(reply);
    } else if (error) {
        g_error_free(error);
    }
    g_object_unref(bus);
    return owned;
}

bool keyringStore(const std::string& secret) {
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Tandry online password",
                                                   secret.c_str(), nullptr, &error, "key", "password", nullptr);
    logError("store", error);
    return ok != FALSE;
}

bool keyringLookup(std::string& secret) {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "key", "password", nullptr);
    logError("lookup", error);
    // Null stands both for a failed call and for no such item; just the first was logged above.
    // The caller's string stays unchanged in either case.
    if (!value) return false;
    secret = value;
    secret_password_free(value);
    return true;
}

void keyringClear() {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "key", "password", nullptr);
    logError("clear", error);
}
#else
bool keyringAvailable() { return false; }
bool keyringStore(const std::string&) { return false; }
bool keyringLookup(std::string&) { return false; }
void keyringClear() {}
#endif

// Writes a temporary file beside the target and renames it into place, so a failure at any step
// before the rename leaves the previous file whole.
bool fileStore(const std::filesystem::path& file, const std::string& secret) {
    // A temporary file left by an interrupted run would make the O_EXCL open below fail, so it is
    // removed first.
    const std::string tmp = file.string() + ".tmp";
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        logf("[online] cannot write %s: %s", tmp.c_str(), std::strerror(errno));
        return false;
    }
    // The umask may have taken bits from the mode given to open; this sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t done = 0;
    // write may take part of the data: of 10 bytes it may take 4, and the next pass sends the
    // other 6. An empty secret skips the loop and yields an empty file.
    while (ok && done < secret.size()) {
        const ssize_t n = ::write(fd, secret.data() + done, secret.size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even when an earlier
    // step failed.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok) {
        logf("[online] cannot write %s: %s", file.c_str(), std::strerror(errno));
        ::unlink(tmp.c_str());
    }
    return ok;
}

bool fileLookup(const std::filesystem::path& file, std::string& secret) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO; the check on the open
    // descriptor below then turns away whatever is not a regular file of at most 4096 bytes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 4096;
    std::string text;
    if (ok) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < text.size()) {
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    // The caller's string changes after a complete read and not before. An empty file succeeds
    // with an empty secret.
    if (ok) secret = text;
    return ok;
}

void fileClear(const std::filesystem::path& file) { ::unlink(file.c_str()); }

bool seal(const std::string&, std::string&) { return false; }
bool unseal(const std::string&, std::string&) { return false; }

}  // namespace recomp::online::secret::platform
