#pragma once
// "Prism render worker": the one thread that encodes, submits and presents.
// Jobs run strictly in posting order; a job posted from the worker itself,
// or while the worker is not started, runs at once on the caller.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace prism::gfx::render_worker {

enum JobKind : uint32_t { kBegin = 0, kOp = 1, kEnd = 2, kTask = 3, kStop = 4 };

struct SyncState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};

struct Job {
    uint32_t kind = kTask;
    uint64_t frame = 0;
    uint32_t op_index = 0;
    std::function<void()> fn;
    std::shared_ptr<SyncState> sync;
};

inline constexpr size_t kQueueCapacity = 256;

void start();
void stop();
bool started();
void push_job(Job job);
void post_begin(uint64_t frame, std::function<void()> fn);
void post_op(uint64_t frame, uint32_t op_index, std::function<void()> fn);
void post_end(uint64_t frame, std::function<void()> fn);
void post_task(std::function<void()> fn);
// Returns once everything posted before it has finished.
void wait_idle();
bool is_render_worker_thread();
// Jobs posted and not yet finished.
int64_t pending();

}  // namespace prism::gfx::render_worker

namespace prism::gfx {
// Lets Dawn run its callbacks: at once on the worker, else as one queued task.
void enqueue_process_events();
}  // namespace prism::gfx
