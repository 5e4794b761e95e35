#pragma once
// The updater's shared state, for its own sources only: one mutex guards the
// state record, the offered release, the staged folder and the busy and later
// flags; the cancel flag and the download counter are atomics read without it.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "port/update/update.h"

namespace port::update {

struct Updater {
    std::mutex mutex;
    std::condition_variable idle;  // a job ended
    UpdateStatus status;
    ReleaseInfo offered;
    std::filesystem::path staged;  // the program folder of a staged update
    bool busy = false;
    bool later = false;
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> downloaded{0};
    // The last job's thread, joined before the next job starts (its job has
    // ended by then; its per-thread library state goes as it exits).
    std::thread worker;
    ~Updater() {
        if (worker.joinable()) worker.detach();  // the program's exit waits for no job
    }
};

Updater& updater();
// Called under the mutex as the last act of every job.
void endJobLocked(Updater& u);

// The program's own file, read once at start.
std::filesystem::path programFile();

// The jobs.
void runCheck(bool fromMenu);
void downloadWorker();
// The start's part of installing: an install cut short is finished or undone.
void recoverInstall();

}  // namespace port::update
