// The file-chooser portal way of the dialog on a private session bus, with a
// stand-in portal service on that bus answering as the desktop's would.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "port/start/file_dialog_desktop.h"

namespace {

// dbus-daemon on a socket of its own; its address goes to the environment.
class PrivateBus {
public:
    // Makes the folder, starts the daemon in it as a child and waits until its socket appears.
    // False means that the folder could not be made or that no socket came in time.
    bool start() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tandry-bus-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return false;
        dir_ = tmpl;
        address_ = "unix:path=" + dir_ + "/bus";
        // With --nofork the child's pid stays the daemon's own, so the destructor can end it and
        // wait for it.
        pid_ = fork();
        if (pid_ == 0) {
            const std::string a = "--address=" + address_;
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", a.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only if exec failed. _exit leaves without running the exit handlers and
            // stream flushes that the child copied from the test process.
            _exit(127);
        }
        // Polls for the socket at most 200 times, 20 ms apart, so about 4 s. The address is
        // published only once the socket exists, replacing any session bus the environment named
        // before.
        for (int i = 0; i < 200; ++i) {
            if (access((dir_ + "/bus").c_str(), F_OK) == 0) {
                setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
                return true;
            }
            usleep(20000);
        }
        return false;
    }
    ~PrivateBus() {
        // pid_ is -1 until a fork succeeds, and kill with -1 would signal every process this user
        // may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            // Waits for the daemon to be gone before its folder, with the socket in it, is
            // removed.
            waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string dir_, address_;
};

// What the stand-in portal saw of the call, and how it answers.
struct PortalScript {
    dbus_uint32_t response = 0;
    std::vector<std::string> uris;
    bool ownPath = false;  // answer on a path of its own choosing, as older portals do
    // Seen:
    std::string title, token, folder;
    bool multiple = false;
    std::vector<std::string> filterText;  // "name: kind glob, ..."
};

// Takes an iterator already standing on the value: a plain argument, such as the title, or the
// inside of a variant. Any type but string gives an empty string.
std::string variantString(DBusMessageIter* v) {
    const char* s = nullptr;
    if (dbus_message_iter_get_arg_type(v) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(v, &s);
    return s ? s : "";
}

// Copies the options of interest from the a{sv} dictionary into `seen`; other keys are passed
// over. Strings and arrays that libdbus hands out point into the message, so they are copied
// before the caller releases it.
void readOptions(DBusMessageIter* dict, PortalScript& seen) {
    DBusMessageIter entries;
    dbus_message_iter_recurse(dict, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
        DBusMessageIter entry, v;
        dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        // A dictionary entry is the key followed by a variant; this steps into the variant, so `v`
        // stands on the value itself.
        dbus_message_iter_recurse(&entry, &v);
        const std::string k = key;
        if (k == "handle_token") seen.token = variantString(&v);
        if (k == "multiple") {
            // libdbus writes a 32-bit dbus_bool_t here, so a C++ bool would be too small to
            // receive it.
            dbus_bool_t b = FALSE;
            dbus_message_iter_get_basic(&v, &b);
            seen.multiple = b;
        }
        if (k == "current_folder") {
            DBusMessageIter bytes;
            dbus_message_iter_recurse(&v, &bytes);
            const unsigned char* data = nullptr;
            int n = 0;
            dbus_message_iter_get_fixed_array(&bytes, &data, &n);
            // The folder is a byte array, not a D-Bus string. Assigning by count keeps its closing
            // NUL, which the test expects.
            seen.folder.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
        }
        // Filters are an array of (name, array of (kind, glob)). Each becomes one line of text to
        // compare, for example "All files: 0 *".
        if (k == "filters") {
            DBusMessageIter list;
            dbus_message_iter_recurse(&v, &list);
            for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&list)) {
                DBusMessageIter f, pats;
                dbus_message_iter_recurse(&list, &f);
                const char* name = nullptr;
                dbus_message_iter_get_basic(&f, &name);
                std::string text = std::string(name) + ":";
                dbus_message_iter_next(&f);
                dbus_message_iter_recurse(&f, &pats);
                for (; dbus_message_iter_get_arg_type(&pats) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&pats)) {
                    DBusMessageIter p;
                    dbus_message_iter_recurse(&pats, &p);
                    dbus_uint32_t kind = 9;
                    const char* glob = nullptr;
                    dbus_message_iter_get_basic(&p, &kind);
                    dbus_message_iter_next(&p);
                    dbus_message_iter_get_basic(&p, &glob);
                    text += " " + std::to_string(kind) + " " + glob;
                }
                seen.filterText.push_back(text);
            }
        }
    }
}

// Serves one OpenFile call on the bus, then ends.
void servePortal(PortalScript& script, std::atomic<bool>& ready) {
    DBusError err;
    dbus_error_init(&err);
    // A private connection is not shared with other libdbus users in this process, and only a
    // private one may be closed by its user, as is done below.
    DBusConnection* c = dbus_connection_open_private(std::getenv("DBUS_SESSION_BUS_ADDRESS"), &err);
    // A connection opened by address must register with the bus before it can own a name.
    if (c && !dbus_bus_register(c, &err)) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
        c = nullptr;
    }
    if (!c) {
        ready = true;  // the call then finds no portal and the case fails
        dbus_error_free(&err);
        return;
    }
    // Losing the bus must not make libdbus end the whole test process.
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    dbus_bus_request_name(c, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err);
    // Set only after the name request has been answered, since the test makes its call as soon as
    // it sees this.
    ready = true;
    // Up to 300 turns of at most 100 ms each, so with no call the thread gives up after about 30 s
    // and can still be joined.
    for (int turns = 0; turns < 300 && dbus_connection_read_write(c, 100); ++turns) {
        DBusMessage* m = dbus_connection_pop_message(c);
        if (!m) continue;
        // Other traffic, such as the bus's own NameAcquired signal, is dropped without using up
        // the one call served.
        if (!dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile")) {
            dbus_message_unref(m);
            continue;
        }
        DBusMessageIter it;
        dbus_message_iter_init(m, &it);
        dbus_message_iter_next(&it);  // parent window
        script.title = variantString(&it);
        dbus_message_iter_next(&it);
        readOptions(&it, script);
        // The request path holds the caller's unique name without its colon and with dots as
        // underscores: ":1.5" becomes "1_5", giving ".../request/1_5/<token>".
        std::string sender = dbus_message_get_sender(m) + 1;
        for (char& ch : sender)
            if (ch == '.') ch = '_';
        const std::string path = script.ownPath
                                     ? "/org/freedesktop/portal/desktop/request/other/7"
                                     : "/org/freedesktop/portal/desktop/request/" + sender + "/" + script.token;
        DBusMessage* reply = dbus_message_new_method_return(m);
        const char* p = path.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
        dbus_message_unref(m);
        // Sends the reply out before the pause, so the caller can learn the request path, which
        // matters when it is not the predictable one, before the signal comes.
        dbus_connection_flush(c);
        usleep(50000);  // the user picking

        // The signal names no destination, so the bus passes it to connections whose match rules
        // fit. Its body is the response code and an a{sv} holding "uris".
        DBusMessage* sig = dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
        DBusMessageIter a, dict, entry, var, list;
        dbus_message_iter_init_append(sig, &a);
        dbus_message_iter_append_basic(&a, DBUS_TYPE_UINT32, &script.response);
        dbus_message_iter_open_container(&a, DBUS_TYPE_ARRAY, "{sv}", &dict);
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* key = "uris";
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &var);
        dbus_message_iter_open_container(&var, DBUS_TYPE_ARRAY, "s", &list);
        for (const std::string& u : script.uris) {
            const char* s = u.c_str();
            dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &s);
        }
        // Containers must be closed innermost first, each against the one it was opened in.
        dbus_message_iter_close_container(&var, &list);
        dbus_message_iter_close_container(&entry, &var);
        dbus_message_iter_close_container(&dict, &entry);
        dbus_message_iter_close_container(&a, &dict);
        dbus_connection_send(c, sig, nullptr);
        dbus_message_unref(sig);
        // Closing does not send what is still queued, so the signal is flushed first.
        dbus_connection_flush(c);
        break;
    }
    dbus_error_free(&err);
    dbus_connection_close(c);
    dbus_connection_unref(c);
}

// The request the portal cases share: two filters, a starting folder and a single choice.
setup::desktop::DialogRequest discRequest() {
    const char* names[] = {"GameCube disc images", "All files"};
    const char* patterns[] = {"iso;rvz", "*"};
    return setup::desktop::makeRequest(names, patterns, 2, "/home/u/discs/", false);
}

TEST(PortalDialog, AnswersOfThePortal) {
    if (std::system("command -v dbus-daemon >/dev/null") != 0) GTEST_SKIP() << "dbus-daemon is missing";
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    struct Case {
        const char* what;
        dbus_uint32_t response;
        std::vector<std::string> uris;
        bool ownPath;
        bool opened;
        std::vector<std::string> paths;
    };
    // A cancelled dialog counts as opened with no paths, while response 2, or an answer without a
    // local file, counts as not opened.
    const Case cases[] = {
        {"picked", 0, {"file:///home/u/discs/Quell%20haven.iso"}, false, true, {"/home/u/discs/Quell haven.iso"}},
        {"picked, older portal", 0, {"file:///d/x.rvz"}, true, true, {"/d/x.rvz"}},
        {"cancelled", 1, {}, false, true, {}},
        {"ended otherwise", 2, {}, false, false, {}},
        {"only a remote file", 0, {"sftp://host/x.iso"}, false, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PortalScript script;
        script.response = k.response;
        script.uris = k.uris;
        script.ownPath = k.ownPath;
        std::atomic<bool> ready{false};
        // std::ref is needed because std::thread copies its arguments, and the test must see what
        // the portal thread writes.
        std::thread portal(servePortal, std::ref(script), std::ref(ready));
        while (!ready) usleep(1000);
        setup::desktop::DialogAnswer a = setup::desktop::portalOpenFile(discRequest());
        // The join also makes the thread's writes to `script` visible here, so the struct needs no
        // lock.
        portal.join();
        EXPECT_EQ(a.opened, k.opened) << a.error;
        EXPECT_EQ(a.paths, k.paths);
        EXPECT_EQ(script.title, "Choose a disc image");
        EXPECT_FALSE(script.token.empty());
        EXPECT_FALSE(script.multiple);
        // The folder's 14 characters plus the NUL; the explicit length keeps the NUL in the
        // expected string.
        EXPECT_EQ(script.folder, std::string("/home/u/discs/\0", 15));
        EXPECT_EQ(script.filterText, (std::vector<std::string>{"GameCube disc images: 0 *.iso 0 *.ISO 0 *.rvz 0 *.RVZ",
                                                               "All files: 0 *"}));
    }
}

// Nobody owns the portal's name: the portal way does not open, and says so.
TEST(PortalDialog, NoPortalOnTheBus) {
    if (std::system("command -v dbus-daemon >/dev/null") != 0) GTEST_SKIP() << "dbus-daemon is missing";
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    // The bus runs, but no servePortal thread claims the name on it.
    setup::desktop::DialogAnswer a = setup::desktop::portalOpenFile(discRequest());
    EXPECT_FALSE(a.opened);
    EXPECT_NE(a.error.find("org.freedesktop.portal.Desktop"), std::string::npos) << a.error;
}

TEST(PortalDialog, NoSessionBus) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tandry-no-bus", 1);
    setup::desktop::DialogAnswer a = setup::desktop::portalOpenFile(discRequest());
    EXPECT_FALSE(a.opened);
    // rfind from position 0 tests for a prefix; the text after it is left open.
    EXPECT_EQ(a.error.rfind("no session bus: ", 0), 0u) << a.error;
}

}  // namespace
