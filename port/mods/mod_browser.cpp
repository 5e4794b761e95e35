/*
 * Fetches the mod site's list on a background thread, merges the compatibility verdicts into it
 * and publishes the result as one state that readers copy. startFetch admits one fetch at a time;
 * fetchThread fills a state of its own through fetchList and the two JSON readers, then puts it in
 * place under the state mutex. A failed fetch therefore leaves its error and an empty list where
 * the earlier records were.
 */
#include "port/mods/mod_browser.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "port/mods/mod_site.h"
#include "port/mods/open_page.h"
#include "port/mods/site_json.h"
#include "port/update/http_client.h"
#include "src/recomp/console/core/log.h"

namespace port::mods {

namespace {

constexpr std::uint64_t kListLimit = 4194304;
constexpr std::uint64_t kCompatLimit = 1048576;

// There are two mutexes because stop() holds threadMutex while it joins, and the ending fetch
// needs mutex to publish its state. With a single one, each would wait for the other.
struct Browser {
    std::mutex mutex;  // the browser mutex: the state
    ModBrowserState state;
    std::atomic<bool> running{false};
    std::atomic<bool> cancel{false};
    std::atomic<int> fetches{0};
    std::mutex threadMutex;  // the thread object
    std::thread thread;

    void stop() {
        std::lock_guard lock(threadMutex);
        // A finished thread stays joinable until it is joined, and destroying a joinable
        // std::thread terminates the program; that is why the destructor calls stop() too.
        if (!thread.joinable()) return;
        cancel.store(true);
        thread.join();
        // Lowered after the join, when the old fetch can no longer read it. Left set, it would
        // reach the next fetch as well.
        cancel.store(false);
    }
    ~Browser() { stop(); }
};
Browser& browser() {
    static Browser b;
    return b;
}

void fetchList(const support::Result<ModSite>& site, std::atomic<bool>& cancel, ModBrowserState& out) {
    if (!site) {
        out.error = site.error();
        return;
    }
    const support::Result<std::string> body = update::fetchText(modListAddress(*site), kListLimit, &cancel);
    if (!body) {
        out.error = body.error().empty() ? "could not reach GameBanana" : body.error();
        return;
    }
    support::Result<std::vector<ModRecord>> records = parseModList(*body);
    if (!records) {
        out.error = "GameBanana sent something unexpected (" + records.error() + ")";
        return;
    }
    // The list counts as loaded before the verdicts are requested: if that second request fails,
    // the records stay and compatLoaded remains false.
    out.loaded = true;
    out.records = std::move(*records);
    if (const support::Result<std::string> compat = update::fetchText(site->compatAddress, kCompatLimit, &cancel))
        out.compatLoaded = applyCompatList(*compat, out.records);
}

void fetchThread(support::Result<ModSite> site) {
    Browser& b = browser();
    ModBrowserState fresh;
    fetchList(site, b.cancel, fresh);
    if (fresh.loaded) recomp::logf("[textures] the mod site listed %zu mods", fresh.records.size());
    else recomp::logf("[textures] the mod list could not be loaded: %s", fresh.error.c_str());
    {
        std::lock_guard lock(b.mutex);
        fresh.busy = false;
        b.state = std::move(fresh);
    }
    // This comes last: once the flag is down, startFetch may join this thread and should find it
    // at its end.
    b.running.store(false);
}

}  // namespace

void startFetch() {
    Browser& b = browser();
    if (b.running.exchange(true)) return;
    {
        std::lock_guard lock(b.mutex);
        // Set before the thread exists, so a snapshot taken right after startFetch shows the
        // fetch. The old records stay visible until it ends.
        b.state.busy = true;
        b.state.error.clear();
    }
    b.fetches.fetch_add(1);
    std::lock_guard lock(b.threadMutex);
    // The last fetch has ended (it cleared the flag): its thread goes first.
    if (b.thread.joinable()) b.thread.join();
    // modSite() runs on the caller's thread. A failed result is passed on as well and becomes the
    // state's error in fetchList.
    b.thread = std::thread(fetchThread, modSite());
}

ModBrowserState snapshot() {
    Browser& b = browser();
    std::lock_guard lock(b.mutex);
    return b.state;
}

int fetchCount() { return browser().fetches.load(); }

bool openPage(const std::string& address) {
    const support::Result<ModSite> site = modSite();
    if (!site || address.rfind(site->address, 0) != 0 || !isPlainAddressText(address)) return false;
    return runOpenCommand(openPageCommand(address));
}

void stopBrowser() { browser().stop(); }

support::Result<std::vector<ModRecord>> parseModList(std::string_view json) {
    SiteJson r;
    update::JsonValue doc;
    if (!r.parse(json, doc)) return support::fail(r.fault());
    std::vector<ModRecord> out;
    int n = 0;
    for (const update::JsonValue* e : r.elements(doc, "_aRecords", true)) {
        // Counts from 1 for the fault text and includes records that are dropped below.
        const std::string where = "record " + std::to_string(++n);
        if (e->kind != update::kJsonObject) {
            r.fail(where + " is not an object");
            break;
        }
        ModRecord m;
        m.id = r.integer(*e, "_idRow", where);
        m.name = r.text(*e, "_sName", where);
        m.profileUrl = r.text(*e, "_sProfileUrl", where);
        if (const update::JsonValue* s = r.object(*e, "_aSubmitter", where)) m.submitter = r.text(*s, "_sName", where);
        if (const update::JsonValue* c = r.object(*e, "_aRootCategory", where))
            m.category = r.text(*c, "_sName", where);
        const update::JsonValue& likes = e->member("_nLikeCount");
        // A like count that is not a number leaves 0 instead of failing the list.
        if (likes.kind == update::kJsonNumber) m.likeCount = toInt32(likes.number);
        // One faulty record fails the whole list, the records already read included.
        if (r.failed()) break;
        if (m.id != 0 && !m.name.empty()) out.push_back(std::move(m));
    }
    if (r.failed()) return support::fail(r.fault());
    return out;
}

bool applyCompatList(std::string_view json, std::vector<ModRecord>& records) {
    SiteJson r;
    update::JsonValue doc;
    if (!r.parse(json, doc)) return false;
    const update::JsonValue& mods = doc.member("mods");
    // Without a "mods" object nothing is marked, yet the list counts as read; an entry of the
    // wrong kind further down does end in false.
    if (mods.kind != update::kJsonObject) return true;
    for (ModRecord& m : records) {
        const std::string id = std::to_string(m.id);
        const update::JsonValue& entry = mods.member(id);
        if (entry.kind == update::kJsonNull) continue;
        if (entry.kind != update::kJsonObject) return false;
        const std::string status = r.text(entry, "status", "mod " + id);
        const std::string note = r.text(entry, "note", "mod " + id);
        if (r.failed()) return false;
        // Both texts are read before either is stored, so a faulty entry does not leave its record
        // half marked.
        m.compatStatus = status;
        m.compatNote = note;
    }
    return true;
}

}  // namespace port::mods
