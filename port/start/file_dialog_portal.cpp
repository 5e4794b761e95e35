// The file dialog through the desktop's file-chooser portal
// (org.freedesktop.portal.FileChooser.OpenFile) on the session bus.
#include <dbus/dbus.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "port/start/file_dialog_desktop.h"

namespace setup::desktop {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// Limits only the wait for the portal to accept the request; the time the user spends in the
// dialog is not limited.
constexpr int kCallTimeoutMs = 10000;

// Gives each request in this process its own token, so dialogs opened at the same time listen on
// different object paths.
std::atomic<unsigned> g_token{0};

// Owns a private connection. libdbus requires such a connection to be closed by its owner before
// the last reference is dropped, hence the two calls in this order.
struct Connection {
    DBusConnection* c = nullptr;
    ~Connection() {
        if (c) {
            dbus_connection_close(c);
            dbus_connection_unref(c);
        }
    }
};

struct Error {
    DBusError e;
    // libdbus expects an initialized error before the first use; freeing one that was never set
    // does nothing.
    Error() { dbus_error_init(&e); }
    ~Error() { dbus_error_free(&e); }
    std::string text() const { return e.message ? e.message : (e.name ? e.name : "unknown D-Bus error"); }
};

// Owns one reference to a message, so each early return releases it.
struct Message {
    DBusMessage* m = nullptr;
    ~Message() {
        if (m) dbus_message_unref(m);
    }
};

// Value of a hexadecimal digit in either case, or -1 for any other character, which callers use as
// the validity test.
int hex(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// One option of the a{sv} dictionary: opens the entry and its variant.
bool openEntry(DBusMessageIter* dict, DBusMessageIter* entry, DBusMessageIter* variant, const char* key,
               const char* signature) {
    // The three iterators belong to the caller because they must live until closeEntry. The chain
    // stops at the first failed call, and the caller then gives up the whole message.
    return dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, entry) &&
           dbus_message_iter_append_basic(entry, DBUS_TYPE_STRING, &key) &&
           dbus_message_iter_open_container(entry, DBUS_TYPE_VARIANT, signature, variant);
}
bool closeEntry(DBusMessageIter* dict, DBusMessageIter* entry, DBusMessageIter* variant) {
    // Containers close in the reverse order of opening: the variant first, then the entry.
    return dbus_message_iter_close_container(entry, variant) && dbus_message_iter_close_container(dict, entry);
}

bool appendString(DBusMessageIter* dict, const char* key, const std::string& value) {
    DBusMessageIter entry, variant;
    // libdbus takes the address of the string pointer, not the pointer itself, so a named variable
    // is needed.
    const char* v = value.c_str();
    return openEntry(dict, &entry, &variant, key, "s") &&
           dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &v) && closeEntry(dict, &entry, &variant);
}

bool appendBool(DBusMessageIter* dict, const char* key, bool value) {
    DBusMessageIter entry, variant;
    // A D-Bus boolean is read as a 32-bit value, so the address of a C++ bool must not be passed.
    dbus_bool_t v = value ? TRUE : FALSE;
    return openEntry(dict, &entry, &variant, key, "b") &&
           dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &v) && closeEntry(dict, &entry, &variant);
}

// current_folder: the folder's bytes with their terminating zero.
bool appendFolder(DBusMessageIter* dict, const std::string& folder) {
    DBusMessageIter entry, variant, bytes;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(folder.c_str());
    // The option is a byte array because a path need not be valid UTF-8, which D-Bus strings must
    // be. "/tmp" is sent as 5 bytes, counting the zero.
    const int length = static_cast<int>(folder.size() + 1);
    return openEntry(dict, &entry, &variant, "current_folder", "ay") &&
           dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes) &&
           dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, length) &&
           dbus_message_iter_close_container(&variant, &bytes) && closeEntry(dict, &entry, &variant);
}

// filters: a(sa(us)), each pattern as (0, glob).
bool appendFilters(DBusMessageIter* dict, const DialogRequest& request) {
    DBusMessageIter entry, variant, list;
    // Returning early leaves containers open; that is acceptable only because the caller discards
    // the message after a failure.
    if (!openEntry(dict, &entry, &variant, "filters", "a(sa(us))") ||
        !dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &list))
        return false;
    for (const auto& [name, globs] : request.filters) {
        DBusMessageIter filter, patterns;
        const char* n = name.c_str();
        if (!dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &filter) ||
            !dbus_message_iter_append_basic(&filter, DBUS_TYPE_STRING, &n) ||
            !dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &patterns))
            return false;
        for (const std::string& g : globs) {
            DBusMessageIter pattern;
            dbus_uint32_t kind = 0;
            const char* p = g.c_str();
            if (!dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern) ||
                !dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &kind) ||
                !dbus_message_iter_append_basic(&pattern, DBUS_TYPE_STRING, &p) ||
                !dbus_message_iter_close_container(&patterns, &pattern))
                return false;
        }
        if (!dbus_message_iter_close_container(&filter, &patterns) ||
            !dbus_message_iter_close_container(&list, &filter))
            return false;
    }
    return dbus_message_iter_close_container(&variant, &list) && closeEntry(dict, &entry, &variant);
}

// The "uris" of the Response's results (a{sv}).
std::vector<std::string> readUris(DBusMessageIter* results) {
    std::vector<std::string> uris;
    // Missing or unexpected results give an empty list, which the caller reports as no local file.
    if (dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY) return uris;
    DBusMessageIter dict;
    dbus_message_iter_recurse(results, &dict);
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant, list;
        dbus_message_iter_recurse(&dict, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        // Moves from the key to its value; an entry with another key or without a value is
        // skipped.
        if (!key || std::string(key) != "uris" || !dbus_message_iter_next(&entry)) continue;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
        dbus_message_iter_recurse(&variant, &list);
        for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list)) {
            const char* uri = nullptr;
            dbus_message_iter_get_basic(&list, &uri);
            if (uri) uris.emplace_back(uri);
        }
    }
    return uris;
}

// Limits the match to a single request object, so answers to other dialogs are not asked for.
std::string matchRule(const std::string& path) {
    return "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + path + "'";
}

}  // namespace

std::string pathFromFileUri(const std::string& uri) {
    const std::string scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0) return {};
    std::string rest = uri.substr(scheme.size());
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return {};
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return {};
    std::string path;
    for (size_t i = slash; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must exist and be valid, so a URI that ends in "%4" is refused instead of
        // being read past its end.
        if (i + 2 >= rest.size() || hex(rest[i + 1]) < 0 || hex(rest[i + 2]) < 0) return {};
        const char ch = static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
        // An encoded zero would cut the path short in C file functions, so the whole URI is
        // refused.
        if (ch == '\0') return {};
        path += ch;
        i += 2;
    }
    return path;
}

// Sends the request and blocks until the user answers, so it does not belong on a thread that must
// keep drawing. An answer with opened set to false means this way failed; a cancelled dialog
// counts as opened, with no paths.
DialogAnswer portalOpenFile(const DialogRequest& request) {
    Error err;
    Connection conn;
    // The bus named now, not the one libdbus remembered from the first call.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) {
        conn.c = dbus_connection_open_private(address, &err.e);
        // A connection opened by address is not yet known to the bus. Registering gives it the
        // unique name that the request path below is built from; dbus_bus_get_private does this by
        // itself.
        if (conn.c && !dbus_bus_register(conn.c, &err.e)) {
            dbus_connection_close(conn.c);
            dbus_connection_unref(conn.c);
            // Already closed and released here, so the destructor must not do it again.
            conn.c = nullptr;
        }
    } else {
        conn.c = dbus_bus_get_private(DBUS_BUS_SESSION, &err.e);
    }
    if (!conn.c) return {false, {}, "no session bus: " + err.text()};
    // By default libdbus ends the process when a bus connection drops; here a lost bus has to
    // become an ordinary error.
    dbus_connection_set_exit_on_disconnect(conn.c, FALSE);

    // The portal answers on a request object whose path it derives from our
    // bus name and the token; listen there before asking, so no answer is missed.
    std::string sender = dbus_bus_get_unique_name(conn.c);
    // The name ":1.42" becomes "1_42", so the first request listens on
    // /org/freedesktop/portal/desktop/request/1_42/tandry1.
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& ch : sender)
        if (ch == '.') ch = '_';
    const std::string token = "tandry" + std::to_string(g_token.fetch_add(1) + 1);
    std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    // Given an error to fill, this call waits for the bus to answer, so a refusal is known before
    // the dialog is requested.
    dbus_bus_add_match(conn.c, matchRule(handle).c_str(), &err.e);
    if (dbus_error_is_set(&err.e)) return {false, {}, "the session bus refused to listen: " + err.text()};

    Message call;
    call.m = dbus_message_new_method_call(kPortal, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile");
    if (!call.m) return {false, {}, "out of memory"};
    DBusMessageIter args, dict;
    dbus_message_iter_init_append(call.m, &args);
    const char* parent = "";
    const char* title = request.title.c_str();
    // The arguments follow the order OpenFile expects: parent window, title, options. The folder
    // option is left out when the request names none.
    bool built = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent) &&
                 dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title) &&
                 dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict) &&
                 appendString(&dict, "handle_token", token) && appendBool(&dict, "modal", true) &&
                 appendBool(&dict, "multiple", request.allowMany) && appendFilters(&dict, request) &&
                 (request.folder.empty() || appendFolder(&dict, request.folder)) &&
                 dbus_message_iter_close_container(&args, &dict);
    if (!built) return {false, {}, "out of memory"};

    Message reply;
    reply.m = dbus_connection_send_with_reply_and_block(conn.c, call.m, kCallTimeoutMs, &err.e);
    if (!reply.m) return {false, {}, err.text()};
    const char* given = nullptr;
    if (!dbus_message_get_args(reply.m, &err.e, DBUS_TYPE_OBJECT_PATH, &given, DBUS_TYPE_INVALID))
        return {false, {}, "the portal's answer is not a request: " + err.text()};
    // Older portals choose the path themselves.
    if (given && handle != given) {
        // The path string belongs to the reply, so it is copied; from here on only signals from
        // this object are accepted.
        handle = given;
        dbus_bus_add_match(conn.c, matchRule(handle).c_str(), nullptr);
    }

    // The dialog is open: wait for the user as long as the bus stays up.
    while (dbus_connection_read_write(conn.c, 1000)) {
        // Empties the queue after each read, since one read can bring several messages. The outer
        // call returns after at most a second and is false only once the connection is gone.
        for (;;) {
            Message m;
            m.m = dbus_connection_pop_message(conn.c);
            if (!m.m) break;
            // Other traffic on the connection, such as the bus's own signals, is dropped.
            if (!dbus_message_is_signal(m.m, "org.freedesktop.portal.Request", "Response")) continue;
            const char* path = dbus_message_get_path(m.m);
            if (!path || handle != path) continue;
            DBusMessageIter it;
            if (!dbus_message_iter_init(m.m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
                return {false, {}, "the portal's response has no code"};
            dbus_uint32_t code = 2;
            dbus_message_iter_get_basic(&it, &code);
            // Reported as opened, so that a cancelled dialog is not mistaken for a portal that
            // does not work.
            if (code == 1) return {true, {}, {}};  // cancelled
            if (code != 0) return {false, {}, "the file chooser ended without an answer"};
            // The results dictionary follows the code as the second argument.
            dbus_message_iter_next(&it);
            DialogAnswer answer{true, {}, {}};
            for (const std::string& uri : readUris(&it)) {
                std::string p = pathFromFileUri(uri);
                // URIs without a local path are left out one by one; only when none remains does
                // the whole answer count as failed.
                if (!p.empty()) answer.paths.push_back(std::move(p));
            }
            if (answer.paths.empty()) return {false, {}, "the file chooser gave no local file"};
            return answer;
        }
    }
    return {false, {}, "the session bus closed while the file chooser was open"};
}

}  // namespace setup::desktop
