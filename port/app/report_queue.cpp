/*
 * Sends saved crash reports on a detached thread, one send at a time, while the starter waits a
 * limited time for the result text. Both functions and the thread share one mutex-guarded state,
 * and a send that outlasts the wait logs its result instead.
 */
#include "port/app/report_queue.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "port/app/crash_reports.h"
#include "src/recomp/console/core/log.h"
#include "support/thread_services.h"

namespace port::recovery {
namespace {

struct Sending {
    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
    bool done = false;
    bool waited = false;  // the starter gave up waiting: the thread logs the result
    std::string result;
};

// Leaked on purpose: the thread may outlive static destruction at exit.
Sending& sending() {
    static Sending* s = new Sending;
    return *s;
}

}  // namespace

// An empty return means either that another send is running or that the wait ran out.
std::optional<std::string> sendSavedReportsFor(const std::string& description, std::chrono::milliseconds wait) {
    Sending& s = sending();
    std::unique_lock lock(s.mutex);
    if (s.running) return std::nullopt;
    s.running = true;
    s.done = s.waited = false;
    s.result.clear();
    // The description is captured by copy because the thread can outlive this call.
    std::thread([description] {
        support::setThreadName("Crash report sender");
        // Runs without the mutex, so other callers aren't blocked during a slow send.
        std::string text = reports::sendSavedReports(description);
        Sending& st = sending();
        std::lock_guard done(st.mutex);
        if (st.waited) recomp::logf("[crash] %s", text.c_str());
        st.result = std::move(text);
        st.done = true;
        st.running = false;
        st.ended.notify_all();
    }).detach();
    if (s.ended.wait_for(lock, wait, [&s] { return s.done; })) return s.result;
    s.waited = true;
    recomp::logf("[crash] the crash report is being sent in the background; its result follows in this log");
    return std::nullopt;
}

// True at once when no send is running; a zero wait just polls.
bool reportSendingIdle(std::chrono::milliseconds wait) {
    Sending& s = sending();
    std::unique_lock lock(s.mutex);
    return s.ended.wait_for(lock, wait, [&s] { return !s.running; });
}

}  // namespace port::recovery
