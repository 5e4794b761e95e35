/*
 * Turns the two disc slots into a setup run on a background thread. runPlan records the accepted
 * paths, makePlan compares stored keys with keys computed from the discs to find stale work, and
 * startJob hands copies of paths and plan to jobThread. That thread builds the modules first and
 * the overlay last, reporting through the Job under its mutex. The first failing step ends the run
 * through fail, so the screen sees finished on failure as well as on success.
 */
#include "port/setup/plan.h"

#include "port/base/data_location.h"
#include "port/base/install_ini.h"
#include "port/base/long_path.h"
#include "port/setup/build.h"
#include "port/setup/disc_image.h"
#include "port/setup/files.h"
#include "port/setup/main_dol.h"
#include "port/setup/services.h"
#include "port/setup/umbravale_overlay.h"
#include "src/recomp/console/core/log.h"
#include "support/atomic_file.h"

namespace setup {

namespace {

const char* regionWord(Release release) { return release == Release::Europe ? "Europe" : "USA"; }

// The thread works on its own copies of the paths and the plan, so the screen may change its slots
// during a run. Only the Job is shared, through a pointer that does not own it: the Job must
// outlive the thread, which ~Job ensures by joining.
struct JobArgs {
    Job* job;
    std::string paths[2];
    std::vector<Release> builds;
    bool overlay;
};

// Takes the job's mutex itself, so a caller must not hold it: std::mutex cannot be locked twice by
// one thread.
void fail(Job& job, std::string error) {
    std::lock_guard lock(job.mutex);
    // The screen waits for finished; a failed run must end as finished too.
    // A failure without a text is a cancelled step.
    job.error = error.empty() ? "Cancelled." : std::move(error);
    job.finished = true;
    job.succeeded = false;
}

void jobThread(JobArgs args) {
    Job& job = *args.job;
    const float total = float(args.builds.size() + (args.overlay ? 1 : 0));
    unsigned done = 0;
    for (Release release : args.builds) {
        {
            std::lock_guard lock(job.mutex);
            job.text = std::string("Reading the ") + regionWord(release) + " disc";
            job.fraction = float(done) / total;
        }
        DiscImage image;
        if (support::Result<> r = image.open(args.paths[slotIndex(release)]); !r) return fail(job, r.error());
        BuildContext ctx;
        ctx.cancel = &job.cancel;
        const unsigned base = done;
        ctx.progress = [&job, release, base, total](const std::string& stage, float f) {
            std::lock_guard lock(job.mutex);
            job.text = std::string(regionWord(release)) + ": " + stage;
            // Each step has an equal share of the bar. With two builds and an overlay, total is 3;
            // the second build has base 1, so its halfway point f = 0.5 shows (1 + 0.5) / 3 = 0.5.
            job.fraction = (float(base) + f) / total;
        };
        if (support::Result<> r = services().buildModule(image, ctx); !r) return fail(job, r.error());
        ++done;
    }
    if (args.overlay && services().buildOverlay) {
        {
            std::lock_guard lock(job.mutex);
            job.text = "Building the European Umbravale data";
            job.fraction = float(done) / total;
        }
        DiscImage usa, europe;
        if (support::Result<> r = usa.open(args.paths[0]); !r) return fail(job, r.error());
        if (support::Result<> r = europe.open(args.paths[1]); !r) return fail(job, r.error());
        const fs::path dir = port::umbravaleDir();
        if (support::Result<> r = services().buildOverlay(usa, europe, dir); !r) return fail(job, r.error());
        // The key goes last: an overlay without it is built again.
        std::error_code ec;
        fs::create_directories(port::longPath(dir), ec);
        if (!support::writeFileAtomic(port::longPath(dir / "overlay.key"), overlayKey(usa, europe)))
            return fail(job, "Could not write " + port::pathText(dir / "overlay.key"));
    }
    // The final fields change under one lock, so the screen cannot see finished without succeeded.
    std::lock_guard lock(job.mutex);
    job.text = "Done";
    job.fraction = 1.0f;
    job.finished = true;
    job.succeeded = true;
}

}  // namespace

Services defaultServices() {
    Services s;
    s.identifyDol = &port::isSupportedDol;
    s.inputs = &BuildInputs::embedded;
    s.buildModule = [](const DiscImage& image, const BuildContext& ctx) { return buildGameModule(image, ctx); };
    s.buildOverlay = [](const DiscImage& usa, const DiscImage& europe,
                        const std::filesystem::path& dir) -> support::Result<> {
        std::string message;
        if (!buildUmbravaleOverlay(usa, europe, dir, message)) return support::fail(message);
        return {};
    };
    return s;
}

// Created on first use and returned by reference, so assigning through it replaces the set for
// later callers. The job thread reads it without a lock, so replace it only while no job runs.
Services& services() {
    static Services s = defaultServices();
    return s;
}

// The join has to come before the fields go away, because the thread still writes to them.
// Destroying a std::thread that is still joinable would also end the program.
Job::~Job() {
    cancel = true;
    if (thread.joinable()) thread.join();
}

void checkSlot(Slot& slot, Release release) {
    slot.ok = false;
    slot.message.clear();
    // An empty slot is not ok but carries no message and is not logged: nothing was refused.
    if (slot.path.empty()) return;
    const support::Result<Release> found = identifyDisc(slot.path);
    if (!found) {
        slot.message = found.error();
    } else if (*found == release) {
        slot.ok = true;
        slot.message = release == Release::Usa ? "Quellhaven (USA, GQVE01)" : "Quellhaven (Europe, GQVP01)";
    } else {
        slot.message = release == Release::Usa ? "This is the European disc; Tandry needs the USA disc (GQVE01)."
                                               : "This is the USA disc; put it in the other slot.";
    }
    // The screen shows the refusal; the run log keeps it for a bug report.
    if (!slot.ok) recomp::logf("[setup] disc refused (%s): %s", slot.path.c_str(), slot.message.c_str());
}

// Opens the discs again instead of relying on the earlier check, since a file can change or vanish
// in between; a disc that no longer opens is left out. An image is kept even when its module is
// current, because the overlay check needs both. With only the USA disc ok, the plan can hold one
// build and never the overlay.
Plan makePlan(const Slot (&slots)[2]) {
    Plan plan;
    std::unique_ptr<DiscImage> images[2];
    for (Release release : kReleases) {
        const int i = slotIndex(release);
        if (!slots[i].ok) continue;
        auto image = std::make_unique<DiscImage>();
        if (!image->open(slots[i].path)) continue;
        // A disc that moved to the other region's slot takes no part.
        if (image->release() != release) continue;
        if (!moduleCurrent(*image)) plan.builds.push_back(release);
        images[i] = std::move(image);
    }
    if (images[0] && images[1] && services().buildOverlay) plan.overlay = !overlayKeyCurrent(*images[0], *images[1]);
    return plan;
}

// Both digests go in, USA first, so a different executable on either disc makes the stored overlay
// stale. Changing the leading text does the same for existing overlays.
std::string overlayKey(const DiscImage& usa, const DiscImage& europe) {
    return sha1Hex("umbravale-overlay 3\n" + usa.dolDigest() + "\n" + europe.dolDigest());
}

bool overlayKeyCurrent(const DiscImage& usa, const DiscImage& europe) {
    const fs::path file = port::umbravaleDir() / "overlay.key";
    std::error_code ec;
    if (!fs::exists(port::longPath(file), ec)) return false;
    return readWholeFile(file) == overlayKey(usa, europe);
}

// Needs a Job whose thread is not running: assigning over a joinable std::thread ends the program.
void startJob(Job& job, const Slot (&slots)[2], const Plan& plan) {
    JobArgs args;
    args.job = &job;
    for (int i = 0; i < 2; ++i)
        if (slots[i].ok) args.paths[i] = slots[i].path;
    args.builds = plan.builds;
    args.overlay = plan.overlay;
    job.thread = std::thread(jobThread, std::move(args));
}

void destroyJob(std::unique_ptr<Job>& job) {
    if (!job) return;
    job->cancel = true;
    if (job->thread.joinable()) job->thread.join();
    job.reset();
}

void runPlan(SetupScreen& screen) {
    port::InstallRecord& rec = port::installRecord();
    // A slot that is not ok leaves the path recorded earlier in place.
    if (screen.slots[0].ok) rec.usDisc = screen.slots[0].path;
    if (screen.slots[1].ok) rec.palDisc = screen.slots[1].path;
    port::writeInstallIni();

    Plan plan = makePlan(screen.slots);
    destroyJob(screen.job);
    // Every run gets a new Job, so no finished flag, error or cancel request carries over from the
    // last one.
    screen.job = std::make_unique<Job>();
    if (!plan.builds.empty() || plan.overlay) {
        startJob(*screen.job, screen.slots, plan);
    } else {
        std::lock_guard lock(screen.job->mutex);
        // With nothing to build no thread starts, so the result is set here; otherwise the screen
        // would wait for finished forever.
        screen.job->finished = true;
        screen.job->succeeded = true;
    }
    screen.state = 1;
    screen.jobStarted = true;
}

}  // namespace setup
