// A child process for the tests of the pipeline stores: it runs the
// pipeline cache with its stores in a cache folder, the way the program does
// (crash journal, database, quarantine, writer), with stand-in pipeline
// builds, and can crash for real while a build is under way, or be killed.
// Its crash handler does what the diagnostics' handler does: mark the
// journal, then let the signal end the process.
//
//   store_child <folder> run [--frames N] [--configs K] [--crash-config D] [--crash-at-frame F]
//                            [--list FILE] [--hold]
//       K GX configurations (numbers 0 .. K-1) resolved on demand,
//       N frames; the build of configuration D crashes (SIGSEGV), or the
//       main thread does at the start of frame F. Prints
//       "built <depth function>" for each build that ran, then "status ...".
//       --hold waits for a line on standard input before it shuts down.
//   store_child <folder> crash-at-start
//       starts the cache, then crashes on the main thread (SIGSEGV).
//   store_child <folder> write <seed> [rows per batch]
//       writes configurations to the database for ever, printing the hashes
//       of each committed batch ("committed <hash> ...").
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "prism/draw/pipeline_stores.h"
#include "prism/pipeline/crash_journal.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/pipeline_db.h"
#include "prism/pipeline/precache_list.h"
#include "prism/pipeline/quarantine.h"
#include "prism/platform/folders.h"
#include "tests/prism/pipeline/store_configs.h"

using namespace prism::gfx;

namespace {

volatile std::sig_atomic_t g_crash_number = -1;

void on_crash(int sig) {
    prism::pipeline::mark_journal_crashed();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

prism::pipeline::CompiledPipeline fake_pipeline() {
    return prism::pipeline::CompiledPipeline(
        prism::pipeline::CompiledPipeline::Handle(reinterpret_cast<WGPURenderPipeline>(0x1000), [](auto) {}), nullptr);
}

RenderTargetLayout layout() {
    RenderTargetLayout l;
    rehash_layout(l);
    return l;
}

void start(const char* folder) {
    prism::platform::set_cache_dir(folder);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE}) std::signal(sig, on_crash);
    prism::pipeline::set_gx_pipeline_factory([](const prism::pipeline::PipelineKey& key) {
        const prism::command_processor::PipelineConfig& c = key.gx();
        const int number = static_cast<int>(c.depth_bias);
        if (number == g_crash_number) std::raise(SIGSEGV);
        std::printf("built %d\n", number);
        std::fflush(stdout);
        return fake_pipeline();
    });
    prism::draw::install_pipeline_stores();
    prism::pipeline::initialize_pipeline_cache();
}

void print_status() {
    prism::pipeline::PipelineCacheStatus st;
    prism::pipeline::get_pipeline_cache_status(&st);
    const prism::pipeline::JournalReport j = prism::pipeline::journal_report();
    std::printf("status previous_run %u caches_cleared %u startup_crashes %u known %u journal %d db %d\n",
                st.previous_run, st.caches_cleared, j.startup_crashes, st.known_configs, j.enabled ? 1 : 0,
                prism::pipeline::pipeline_db_open() ? 1 : 0);
    std::fflush(stdout);
}

int run(const char* folder, int argc, char** argv) {
    unsigned frames = 1, configs = 0;
    int crash_frame = -1;
    std::string list;
    bool hold = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) frames = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (a == "--configs" && i + 1 < argc) configs = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (a == "--crash-config" && i + 1 < argc) g_crash_number = std::atoi(argv[++i]);
        else if (a == "--crash-at-frame" && i + 1 < argc) crash_frame = std::atoi(argv[++i]);
        else if (a == "--list" && i + 1 < argc) list = argv[++i];
        else if (a == "--hold") hold = true;
    }
    start(folder);
    if (!list.empty()) std::printf("list %u\n", prism::pipeline::load_precache_list(list));
    // Every build queued (background ones included) ends: after the first
    // frame, as a game's frames take long enough for a few builds, and
    // before the status.
    const auto settle = [] {
        for (int i = 0; i < 2000 && prism::pipeline::pipelines_pending() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    for (unsigned f = 0; f < frames; ++f) {
        if (static_cast<int>(f) == crash_frame) std::raise(SIGSEGV);
        prism::pipeline::pipeline_cache_begin_frame();
        if (f == 0) {
            for (uint32_t k = 0; k < configs; ++k) {
                prism::pipeline::CompiledPipeline p;
                prism::pipeline::lookup_pipeline(
                    prism::pipeline::resolve_draw_pipeline(
                        prism::pipeline::draw_pipeline_key(store_test::numbered_config(k), layout())),
                    p, "draw");
            }
        }
        prism::pipeline::pipeline_cache_end_frame();
        if (f == 0) settle();
    }
    settle();
    print_status();
    if (hold) {
        std::string line;
        std::getline(std::cin, line);
    }
    prism::pipeline::shutdown_pipeline_cache();
    return 0;
}

int write(const char* folder, int argc, char** argv) {
    const uint32_t seed = argc > 0 ? static_cast<uint32_t>(std::strtoul(argv[0], nullptr, 10)) : 1;
    const int per_batch = argc > 1 ? std::atoi(argv[1]) : 8;
    start(folder);
    uint64_t queued = 0;
    for (uint32_t batch = 0;; ++batch) {
        std::string line = "committed";
        for (int i = 0; i < per_batch; ++i) {
            // Configurations no run repeats: the seed and a counter in
            // fields the hash covers.
            prism::command_processor::PipelineConfig c = store_test::numbered_config(1000000 + seed);
            c.depth_bias_slope = static_cast<float>(batch * per_batch + i);
            prism::pipeline::note_config_used(prism::pipeline::gx_pipeline_key(c), batch, true);
            line += " " + std::to_string(prism::pipeline::config_hash(c));
            ++queued;
        }
        while (prism::pipeline::pipeline_db_stats().requests_committed < queued) {
            if (!prism::pipeline::pipeline_db_open()) {
                std::printf("database closed\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: store_child <folder> run|crash-at-start|write ...\n");
        return 2;
    }
    const std::string command = argv[2];
    if (command == "run") return run(argv[1], argc - 3, argv + 3);
    if (command == "write") return write(argv[1], argc - 3, argv + 3);
    if (command == "crash-at-start") {
        start(argv[1]);
        print_status();
        std::raise(SIGSEGV);
    }
    return 2;
}
