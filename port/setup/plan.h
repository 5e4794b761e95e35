#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "port/setup/release.h"

namespace setup {

class DiscImage;

// One disc slot, indexed by slotIndex().
struct Slot {
    std::string path;
    bool ok = false;
    std::string message;
};

// What is out of date: releases whose module needs building, and the overlay.
struct Plan {
    std::vector<Release> builds;
    bool overlay = false;
};

// A setup run on its own thread. The start screen reads the fields under the
// mutex once per frame; the job thread writes them under it.
struct Job {
    std::mutex mutex;
    std::string text;
    float fraction = 0.0f;
    std::string error;
    bool finished = false;
    bool succeeded = false;
    std::atomic<bool> cancel{false};
    std::thread thread;

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job();  // cancels and joins
};

// What the start screen keeps of setup between frames.
struct SetupScreen {
    Slot slots[2];
    std::unique_ptr<Job> job;
    int state = 0;  // 1 = building
    bool jobStarted = false;
};

// Identifies the slot's disc against the release the slot is for.
void checkSlot(Slot& slot, Release release);
Plan makePlan(const Slot (&slots)[2]);
// SHA-1 of "umbravale-overlay 3\n" + USA digest + "\n" + European digest.
std::string overlayKey(const DiscImage& usa, const DiscImage& europe);
bool overlayKeyCurrent(const DiscImage& usa, const DiscImage& europe);

// The start screen's confirm step: saves the ok slots' paths, plans, replaces
// the current job and starts it when there is work.
void runPlan(SetupScreen& screen);
void startJob(Job& job, const Slot (&slots)[2], const Plan& plan);
// Sets cancel, joins the thread if it runs, frees the job.
void destroyJob(std::unique_ptr<Job>& job);

}  // namespace setup
