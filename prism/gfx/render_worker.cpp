/*
 * Runs jobs on one background thread in the order they were queued. Producers go through push_job,
 * which blocks while the bounded queue is full; worker_loop pops one job at a time, runs it
 * outside the queue lock, signals its SyncState if it has one and lowers the pending count.
 * Without a started worker, or on the worker itself, a job runs inline in the caller. stop()
 * queues a last job, so what was queued ahead of it finishes before the join.
 */
#include "prism/gfx/render_worker.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>

#include "prism/base/activity.h"
#include "prism/gfx/gpu.h"
#include "prism/thread/thread_options.h"

namespace prism::gfx::render_worker {

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<Job> jobs;
    bool closed = false;
};

Queue g_queue;
// Counts jobs from before they enter the queue until after they have run, so it includes the
// running one and those whose producer is blocked on a full queue.
std::atomic<int64_t> g_pending{0};
std::atomic<bool> g_started{false};
std::atomic<std::thread::id> g_worker_id{};
std::jthread g_thread;

void signal(const std::shared_ptr<SyncState>& sync) {
    if (!sync) return;
    std::lock_guard<std::mutex> lock(sync->mutex);
    sync->done = true;
    sync->cv.notify_all();
}

void worker_loop(std::stop_token stop) {
    thread::ThreadOptions{"Prism render worker", 1, true}.apply();
    g_worker_id.store(std::this_thread::get_id());
    for (;;) {
        Job job;
        bool have = false;
        bool closed_and_empty = false;
        {
            std::unique_lock<std::mutex> lock(g_queue.mutex);
            // A stop request on the jthread does not notify this condition variable; the 1 ms
            // timeout lets an idle loop come round and see it.
            g_queue.not_empty.wait_for(lock, std::chrono::milliseconds(1),
                                       [] { return !g_queue.jobs.empty() || g_queue.closed; });
            if (!g_queue.jobs.empty()) {
                job = std::move(g_queue.jobs.front());
                g_queue.jobs.pop_front();
                have = true;
                g_queue.not_full.notify_one();
            } else {
                closed_and_empty = g_queue.closed;
            }
        }
        if (have) {
            if (job.fn) {
                ActivityScope scope(kActivityRenderWorker, "encoding a frame");
                job.fn();
            }
            // Signalled only after the function returns, so a waiter sees its effects; the pending
            // count drops slightly later.
            signal(job.sync);
            g_pending.fetch_sub(1);
            thread::run_work_item_hook();
            if (job.kind == kStop) break;
            continue;
        }
        // Reached only when no job was popped, so closing or a stop request never cuts off jobs
        // still queued.
        if (closed_and_empty || stop.stop_requested()) break;
    }
    // A default id equals no running thread's id, so is_render_worker_thread() is false everywhere
    // from here on.
    g_worker_id.store(std::thread::id{});
}

}  // namespace

bool started() { return g_started.load(); }
int64_t pending() { return g_pending.load(); }

bool is_render_worker_thread() { return g_worker_id.load() == std::this_thread::get_id(); }

void start() {
    if (g_started.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lock(g_queue.mutex);
        g_queue.jobs.clear();
        g_queue.closed = false;
    }
    g_pending.store(0);
    g_thread = std::jthread(worker_loop);
}

void push_job(Job job) {
    // The worker is the queue's only consumer: if it waited here for room in a full queue, nothing
    // could free a slot.
    if (!g_started.load() || is_render_worker_thread()) {
        if (job.fn) job.fn();
        signal(job.sync);
        return;
    }
    g_pending.fetch_add(1);
    std::unique_lock<std::mutex> lock(g_queue.mutex);
    g_queue.not_full.wait(lock, [] { return g_queue.jobs.size() < kQueueCapacity || g_queue.closed; });
    if (g_queue.closed) {
        lock.unlock();
        g_pending.fetch_sub(1);
        // Nobody will run it; a waiter must not hang on it.
        signal(job.sync);
        return;
    }
    g_queue.jobs.push_back(std::move(job));
    g_queue.not_empty.notify_one();
}

void post_begin(uint64_t frame, std::function<void()> fn) { push_job(Job{kBegin, frame, 0, std::move(fn), nullptr}); }
void post_op(uint64_t frame, uint32_t op_index, std::function<void()> fn) {
    push_job(Job{kOp, frame, op_index, std::move(fn), nullptr});
}
void post_end(uint64_t frame, std::function<void()> fn) { push_job(Job{kEnd, frame, 0, std::move(fn), nullptr}); }
void post_task(std::function<void()> fn) { push_job(Job{kTask, 0, 0, std::move(fn), nullptr}); }

void wait_idle() {
    if (is_render_worker_thread()) return;
    auto sync = std::make_shared<SyncState>();
    // An empty job acts as a fence: the queue is first in, first out, so its signal means all jobs
    // queued before it have run. Without a worker it is signalled inline and the wait returns at
    // once.
    push_job(Job{kTask, 0, 0, {}, sync});
    std::unique_lock<std::mutex> lock(sync->mutex);
    sync->cv.wait(lock, [&] { return sync->done; });
}

void stop() {
    if (!g_started.load()) return;
    push_job(Job{kStop, 0, 0, {}, nullptr});
    if (g_thread.joinable()) g_thread.join();
    g_started.store(false);
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(g_queue.mutex);
        g_queue.closed = true;
        g_queue.not_full.notify_all();
        g_queue.not_empty.notify_all();
        dropped.swap(g_queue.jobs);
        g_queue.closed = false;
    }
    // Releases waiters whose jobs were left behind the stop job; those functions never run.
    for (Job& j : dropped) signal(j.sync);
    g_pending.store(0);
}

}  // namespace prism::gfx::render_worker

namespace prism::gfx {

namespace {
std::atomic<int> g_process_events_queued{0};
}

void enqueue_process_events() {
    if (render_worker::is_render_worker_thread()) {
        gfx::gpu::process_events();
        return;
    }
    int expected = 0;
    // Only the caller that moves the flag from 0 to 1 posts a task; further requests fold into it
    // until it has run.
    if (!g_process_events_queued.compare_exchange_strong(expected, 1)) return;
    render_worker::post_task([] {
        gfx::gpu::process_events();
        g_process_events_queued.store(0);
    });
}

// A queued task dropped by stop() never clears the flag, and while it stays 1 no new task is
// posted.
void reset_process_events_flag() { g_process_events_queued.store(0); }

}  // namespace prism::gfx
