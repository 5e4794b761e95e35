// Crash children: a program that starts like tandry and then dies of a bad
// access, an illegal instruction, a stack overflow, an arithmetic fault,
// abort() or std::terminate. Each must leave its trace file, the crash
// block on standard error, the crashed run state and its exit, and the next
// start must fold log and trace into a report folder. The frames are read
// back with addr2line against the child's own program.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "port/base/recovery.h"
#include "port/diagnostics/crash.h"
#include "port/diagnostics/report_files.h"
#include "tests/port/base/probe_fixture.h"
#include "tests/support/sanitized.h"
#include "tests/support/shell_command.h"

namespace fs = std::filesystem;

namespace {

struct Frame {
    std::string module;
    unsigned long long offset = 0;
};

// The "  #NN module+0xOFFSET" lines of a text, in order.
std::vector<Frame> framesOf(const std::string& text) {
    std::vector<Frame> frames;
    const std::regex line("  #[0-9]{2} ([^ +\\n]+)\\+0x([0-9A-Fa-f]+)\\n");
    for (std::sregex_iterator m(text.begin(), text.end(), line), end; m != end; ++m)
        frames.push_back({(*m)[1], std::stoull((*m)[2], nullptr, 16)});
    return frames;
}

// The function addr2line names for a return address (or, for the first
// frame, the faulting instruction) of the program.
std::string functionAt(const fs::path& program, unsigned long long offset, bool exact) {
    char address[32];
    std::snprintf(address, sizeof address, "0x%llx", exact ? offset : offset - 1);
    const test_support::CommandResult r =
        test_support::runCommand("addr2line -f -C -e '" + program.string() + "' " + address + " 2>/dev/null");
    return r.out.substr(0, r.out.find('\n'));
}

class CrashChild : public ProgramFolder {
protected:
    void SetUp() override { install(CRASH_CHILD_PATH, "crash_child"); }

    struct Run {
        int code = -1;
        std::string out;
        unsigned long pid = 0;
    };
    Run start(const std::string& kind, std::map<std::string, std::string> env = {}) {
        Child c = startChild({kind}, std::move(env));
        Run r;
        r.pid = static_cast<unsigned long>(c.pid);
        r.code = c.wait(60000);
        r.out = c.output();
        return r;
    }
    fs::path trace(unsigned long pid) const { return sys / ("crash_trace_" + std::to_string(pid) + ".txt"); }
    std::vector<fs::path> reports() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(sys / "crash_reports", ec)) out.push_back(e.path());
        return out;
    }
};

TEST_F(CrashChild, EveryKindLeavesItsTraceAndTheNextStartAReport) {
    struct Kind {
        const char* arg;
        int exit;            // exit code, or 128 + the signal
        const char* reason;  // as the run state and meta.txt keep it
        const char* header;  // the trace's first line
        const char* where;   // the function of the first frame of the program's own
    } kinds[] = {
        {"segv", 128 + SIGSEGV, "exception 0xC0000005", "=== exception 0xC0000005 at 0x", "writeThroughNull"},
        {"ill", 128 + SIGILL, "exception 0xC000001D", "=== exception 0xC000001D at 0x", "main"},
        {"overflow", 128 + SIGSEGV, "exception 0xC00000FD", "=== exception 0xC00000FD at 0x", "recurseForever"},
        {"fpe", 128 + SIGFPE, "exception 0xC0000094", "=== exception 0xC0000094 at 0x", "divideByZero"},
        {"thread-segv", 128 + SIGSEGV, "exception 0xC0000005", "=== exception 0xC0000005 at 0x", "writeThroughNull"},
        {"abort", 3, "abort()", "=== crash: abort() ===", "main"},
        {"terminate", 3, "std::terminate", "=== crash: std::terminate ===", "throwIt"},
    };
    std::vector<fs::path> before;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.arg);
        const Run crashed = start(k.arg);
        ASSERT_EQ(crashed.code, k.exit) << crashed.out;
        // The journal learns of the crash before the block is written.
        EXPECT_NE(crashed.out.find(std::string("journal marked crashed\n\n=== crash: ") + k.reason + " ==="),
                  std::string::npos)
            << crashed.out;
        // Standard error: the crash block with the reason.
        EXPECT_NE(crashed.out.find(std::string("\n=== crash: ") + k.reason + " ===\n  thread "), std::string::npos)
            << crashed.out;
        EXPECT_EQ(port::recovery::readState(sys / "last_run_state.ini").state, "crashed");
        EXPECT_EQ(port::recovery::readState(sys / "last_run_state.ini").reason, k.reason);
        EXPECT_NE(readFile(sys / "last_run.log").find(std::string("=== crash: ") + k.reason + " ==="),
                  std::string::npos);

        const std::string text = readFile(trace(crashed.pid));
        ASSERT_FALSE(text.empty()) << trace(crashed.pid);
        EXPECT_EQ(text.find(std::string("\n") + k.header), 0u) << text;
        if (k.exit > 128) {
            EXPECT_NE(text.find("  signal " + std::to_string(k.exit - 128) + " ("), std::string::npos) << text;
            EXPECT_NE(crashed.out.find(k.header), std::string::npos);
        }
        const std::vector<Frame> frames = framesOf(text);
        ASSERT_GE(frames.size(), 3u) << text;
        // The first frame of the program itself is the function that died.
        std::size_t own = 0;
        while (own < frames.size() && frames[own].module != "crash_child") ++own;
        ASSERT_LT(own, frames.size()) << text;
        EXPECT_NE(functionAt(exe, frames[own].offset, own == 0 && k.exit > 128).find(k.where), std::string::npos)
            << text;
        if (std::string(k.arg) == "thread-segv")
            EXPECT_EQ(crashed.out.find("  thread " + std::to_string(crashed.pid) + ","), std::string::npos);
        else EXPECT_NE(crashed.out.find("  thread " + std::to_string(crashed.pid) + ","), std::string::npos);

        // The next start makes the report and takes the trace in.
        const Run next = start("exit");
        ASSERT_EQ(next.code, 0) << next.out;
        EXPECT_FALSE(fs::exists(trace(crashed.pid)));
        EXPECT_TRUE(fs::exists(sys / "previous_run.log"));
        const std::vector<fs::path> saved = reports();
        ASSERT_EQ(saved.size(), before.size() + 1);
        fs::path folder;
        for (const fs::path& p : saved)
            if (std::find(before.begin(), before.end(), p) == before.end()) folder = p;
        before = saved;
        const std::string name = folder.filename().string();
        ASSERT_TRUE(std::regex_match(name, std::regex("[0-9]{8}-[0-9]{6}-[0-9a-f]{16}"))) << name;
        const std::string meta = readFile(folder / "meta.txt");
        EXPECT_TRUE(std::regex_match(
            meta, std::regex("id=" + name.substr(16) +
                             "\nreason=" + std::regex_replace(std::string(k.reason), std::regex("[()]"), "\\$&") +
                             "\nversion=1\\.7\\.4\nbuild=[0-9a-f]{10}\n")))
            << meta;
        const std::string log = readFile(folder / "log.txt");
        EXPECT_NE(log.find("\n=== crash trace file crash_trace_" + std::to_string(crashed.pid) + ".txt ===\n" + text),
                  std::string::npos);
        EXPECT_NE(log.find(std::string("=== crash: ") + k.reason + " ==="), std::string::npos);
        EXPECT_EQ(readFile(folder / "session.txt"), "mode=off\nnet=unknown\nname=Player\n");
    }
}

// A handler that was there before the crash handlers gets each fault first:
// one it takes is no crash and leaves no trace; one it declines is the crash.
TEST_F(CrashChild, AnEarlierHandlerGetsTheFaultFirst) {
    if (test_support::kSanitized) GTEST_SKIP() << "a sanitizer's own handler stands before ours";
    const Run handled = start("earlier-handled");
    ASSERT_EQ(handled.code, 0) << handled.out;
    EXPECT_NE(handled.out.find("the write went through\n"), std::string::npos) << handled.out;
    EXPECT_EQ(handled.out.find("=== exception"), std::string::npos) << handled.out;
    EXPECT_FALSE(fs::exists(trace(handled.pid)));
    EXPECT_EQ(port::recovery::readState(sys / "last_run_state.ini").state, "exited");

    const Run declined = start("earlier-declined");
    ASSERT_EQ(declined.code, 128 + SIGSEGV) << declined.out;
    EXPECT_NE(declined.out.find("the earlier handler declined\n\n=== exception 0xC0000005 at "), std::string::npos)
        << declined.out;
    EXPECT_EQ(readFile(trace(declined.pid)).find("\n=== exception 0xC0000005 at "), 0u);
    EXPECT_EQ(port::recovery::readState(sys / "last_run_state.ini").state, "crashed");
}

// The stall: lines at 15 s and when the loop runs again; with QV_HANG_DUMP
// three dumps a second apart, each naming every other thread with its stack.
TEST_F(CrashChild, TheWatchdogReportsAStallAndDumpsEveryThread) {
    const Run r = start("hang", {{"QV_HANG_DUMP", "5"}});
    ASSERT_EQ(r.code, 0) << r.out;
    // A hang is no crash: the pipeline journal is left alone.
    EXPECT_EQ(r.out.find("journal marked"), std::string::npos) << r.out;
    std::smatch m;
    const std::regex stalled(
        "\\[hang\\] [0-9]+ s after start: main thread has not returned to its loop for 15 s \\(game loop\\); game "
        "frames 42 \\(lockstep\\)\n");
    EXPECT_TRUE(std::regex_search(r.out, m, stalled)) << r.out;
    const std::regex continued(
        "\\[hang\\] [0-9]+ s after start: main thread continued after ([0-9]+) s \\(game loop\\)\n");
    ASSERT_TRUE(std::regex_search(r.out, m, continued)) << r.out;
    EXPECT_GE(std::stoi(m[1]), 16);
    EXPECT_LE(std::stoi(m[1]), 40);

    const std::string label = "\n=== main loop stalled for 5 s (QV_HANG_DUMP): all thread stacks ===\n";
    std::vector<std::string> dumps;
    for (std::size_t at = r.out.find(label); at != std::string::npos; at = r.out.find(label, at + 1))
        dumps.push_back(r.out.substr(at, r.out.find("=== end of thread stacks ===\n", at) - at));
    ASSERT_EQ(dumps.size(), 3u) << r.out;
    for (const std::string& d : dumps) {
        for (const char* name : {"Worker A", "Worker B", "crash_child"})
            EXPECT_NE(d.find(std::string(" (") + name + ") ---\n"), std::string::npos) << name << "\n" << d;
        EXPECT_NE(d.find("--- thread " + std::to_string(r.pid) + " (crash_child) ---\n  #00 "), std::string::npos) << d;
        EXPECT_NE(d.find("parkedWorker"), std::string::npos) << d;
        std::size_t unread = 0;
        for (std::size_t at = d.find("(its stack could not be read)"); at != std::string::npos;
             at = d.find("(its stack could not be read)", at + 1))
            ++unread;
#if defined(__SANITIZE_THREAD__)
        // The sanitizer's own background thread blocks every signal.
        EXPECT_LE(unread, 1u) << d;
#else
        EXPECT_EQ(unread, 0u) << d;
#endif
    }
    // The run log has them too, and the run state drops the hang once it is over.
    const std::string log = readFile(sys / "last_run.log");
    EXPECT_NE(log.find(label), std::string::npos);
    EXPECT_TRUE(std::regex_search(log, m, continued));

    const Run quiet = start("hang");
    EXPECT_EQ(quiet.out.find("all thread stacks"), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find("has not returned to its loop for 15 s"), std::string::npos) << quiet.out;
}

// The folder of the run log and the traces on a small file system of its
// own, full when the crash comes: the process still ends as the crash
// does, the crash block still reaches standard error, and the next start
// runs and keeps the earlier report.
TEST_F(CrashChild, AFullDiskWhileWritingTheTrace) {
    fs::create_directories(sys);
    if (mount("tmpfs", sys.c_str(), "tmpfs", 0, "size=128k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        fs::path p;
        ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
    } unmount{sys};
    ASSERT_EQ(start("exit").code, 0);
    const fs::path earlier = sys / "crash_reports" / "20200101-000000-aaaaaaaaaaaaaaaa";
    writeFile(earlier / "meta.txt", "id=aaaaaaaaaaaaaaaa\nreason=earlier\nversion=1.7.4\nbuild=0000000000\n");
    writeFile(earlier / "log.txt", "the earlier log\n");
    {
        std::FILE* f = std::fopen((sys / "filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {}
        std::fclose(f);
    }
    const Run crashed = start("segv");
    EXPECT_EQ(crashed.code, 128 + SIGSEGV) << crashed.out;
    EXPECT_NE(crashed.out.find("\n=== crash: exception 0xC0000005 ===\n"), std::string::npos) << crashed.out;
    EXPECT_LT(readFile(trace(crashed.pid)).size(), 4097u);

    fs::remove(sys / "filler");
    const Run next = start("exit");
    EXPECT_EQ(next.code, 0) << next.out;
    EXPECT_EQ(readFile(earlier / "log.txt"), "the earlier log\n");
    EXPECT_EQ(readFile(earlier / "meta.txt"), "id=aaaaaaaaaaaaaaaa\nreason=earlier\nversion=1.7.4\nbuild=0000000000\n");
}

// ---- the watchdog's seconds, one tick each ------------------------------------------

struct Tick {
    int second;
    port::crash::WatchdogActions actions;
};

// `stall` seconds with the heartbeat standing, then one beat; every tick
// that did anything.
std::vector<Tick> stallOf(int stall, int dumpAfter, const char* phase, std::uint64_t firstBeat = 7) {
    port::crash::HangWatch w(firstBeat, dumpAfter);
    std::vector<Tick> out;
    std::uint64_t beat = firstBeat;
    for (int s = 1; s <= stall + 1; ++s) {
        if (s == stall + 1) ++beat;
        const port::crash::WatchdogActions a = w.tick(beat, phase);
        if (a.noteStop || a.report || a.dump || a.continued) out.push_back({s, a});
    }
    return out;
}

std::string describe(const std::vector<Tick>& ticks) {
    std::string s;
    for (const Tick& t : ticks) {
        s += std::to_string(t.second) + ":";
        if (t.actions.noteStop) s += " stop";
        if (t.actions.report) s += " report" + std::to_string(t.actions.seconds);
        if (t.actions.dump) s += " dump" + std::to_string(t.actions.seconds);
        if (t.actions.continued) s += " continued" + std::to_string(t.actions.seconds);
        s += ";";
    }
    return s;
}

TEST(HangWatch, WhenItReports) {
    struct Row {
        const char* what;
        int stall, dumpAfter;
        const char* phase;
        std::uint64_t firstBeat;
        const char* want;
    } rows[] = {
        {"10 s: nothing to say", 10, 0, "game loop", 7, "1: stop;"},
        {"20 s: one line at 15 s, and the end", 20, 0, "game loop", 7, "1: stop;15: report15;21: continued20;"},
        {"50 s: again at 45 s", 50, 0, "game loop", 7, "1: stop;15: report15;45: report45;51: continued50;"},
        {"QV_HANG_DUMP=5 over 20 s", 20, 5, "game loop", 7,
         "1: stop;5: dump5;6: dump6;7: dump7;15: report15;21: continued20;"},
        {"no phase: never", 30, 5, nullptr, 7, ""},
        {"no dump before the loop ran", 20, 5, "setup", 0, "1: stop;15: report15;21: continued20;"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(describe(stallOf(r.stall, r.dumpAfter, r.phase, r.firstBeat)), r.want) << r.what;
}

// The phase named in the line is the one of the stall's report; a phase that
// changes to none ends the stall.
TEST(HangWatch, PhaseOfTheReportAndTheEndByNoPhase) {
    port::crash::HangWatch w(3, 0);
    port::crash::WatchdogActions a;
    for (int s = 1; s <= 15; ++s) a = w.tick(3, "shutdown (releasing graphics objects, writing caches)");
    ASSERT_TRUE(a.report);
    EXPECT_STREQ(a.phase, "shutdown (releasing graphics objects, writing caches)");
    a = w.tick(3, nullptr);
    EXPECT_TRUE(a.continued);
    EXPECT_EQ(a.seconds, 15);
    EXPECT_STREQ(a.phase, "shutdown (releasing graphics objects, writing caches)");
    EXPECT_FALSE(w.tick(3, nullptr).continued);
}

}  // namespace
