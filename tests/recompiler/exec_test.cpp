// The generated sources compiled and run: a PowerPC title is built with the
// cross compiler, run under qemu-ppc for the reference, recompiled, compiled
// with clang into a game module against the runtime's module texts, loaded
// and run in a child process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/module_abi.h"
#include "src/recompiler/dol.h"
#include "src/recompiler/inputs.h"
#include "src/recompiler/recompiler.h"
#include "support/host_cpu.h"
#include "test_util.h"
#include "tests/support/result.h"

namespace qvrc {
namespace {

namespace fs = std::filesystem;
using test::run;

const std::string kSrc = TANDRY_SOURCE_DIR;

struct Built {
    std::string error;
    std::string dir;
    std::vector<u8> dol;
    std::map<std::string, u32> symbols;  // name -> address
    std::string summary;
    std::string reference;  // qemu-ppc's stdout
};

std::vector<u8> readBytes(const std::string& path) {
    const std::string s = test::readText(path);
    return std::vector<u8>(s.begin(), s.end());
}

Built build(const std::string& opt);

// The title built at one optimisation level, once per process.
const Built* g_title = nullptr;
const Built& titleAt(const std::string& opt) {
    static std::map<std::string, Built> built;
    auto it = built.find(opt);
    if (it == built.end()) it = built.emplace(opt, build(opt)).first;
    g_title = &it->second;
    return it->second;
}
const Built& title() { return g_title ? *g_title : titleAt("-O2"); }

// Builds the title, its reference output and the module.
Built build(const std::string& opt) {
    return [&] {
        Built r;
        for (const char* tool : {"powerpc-linux-gnu-gcc", "qemu-ppc", "clang++", "ld.lld", "python3"})
            if (!test::haveTool(tool)) {
                r.error = std::string("missing tool ") + tool;
                return r;
            }
        static std::vector<std::unique_ptr<test::TempDir>> dirs;
        dirs.push_back(std::make_unique<test::TempDir>());
        const test::TempDir& dir = *dirs.back();
        r.dir = dir.path().string();
        const std::string t = kSrc + "/tests/recompiler/title/";
        std::string log;
        // -Os saves and restores registers through libgcc's out-of-line
        // routines: overlapping functions entered at every register.
        if (run("powerpc-linux-gnu-gcc -mcpu=750 " + opt +
                    " -ffreestanding -nostdlib -fno-jump-tables "
                    "-msdata=none -fno-pic -static -fno-tree-loop-distribute-patterns "
                    "-Wl,-Ttext=0x80003100 -Wl,--build-id=none -Wl,-e,_start -o " +
                    dir / "title.elf" + " " + t + "title.c " + t + "title_asm.S -lgcc",
                &log) != 0) {
            r.error = "cross compile failed:\n" + log;
            return r;
        }
        if (run("qemu-ppc " + dir / "title.elf" + " > " + dir / "ref.bin", &log) != 0) {
            r.error = "qemu-ppc failed:\n" + log;
            return r;
        }
        r.reference = test::readText(dir / "ref.bin");
        if (run("python3 " + kSrc + "/tools/elf2dol.py " + dir / "title.elf" + " " + dir / "in", &log) != 0) {
            r.error = "elf2dol failed:\n" + log;
            return r;
        }
        Input in;
        in.version = "GQVE01";
        in.dol = readBytes(dir / "in/main.dol");
        in.symbols = test::readText(dir / "in/symbols.txt");
        in.splits = test::readText(dir / "in/splits.txt");
        in.hooks = "hooked_add\n";
        for (std::string_view line : std::vector<std::string>{[&] {
                 std::vector<std::string> v;
                 std::istringstream ss(in.symbols);
                 for (std::string l; std::getline(ss, l);) v.push_back(l);
                 return v;
             }()}) {
            const size_t sp = line.find(' '), x = line.find(":0x");
            if (sp != std::string::npos && x != std::string::npos)
                r.symbols[std::string(line.substr(0, sp))] =
                    u32(std::stoul(std::string(line.substr(x + 3, 8)), nullptr, 16));
        }
        r.dol = in.dol;
        in.hooks += fmt("patch 5 %08X 38600002\n", r.symbols.at("patched_value"));
        Output out;
        if (const support::Result<> rc = recompile(in, out); !rc) {
            r.error = "recompile failed: " + rc.error();
            return r;
        }
        r.summary = out.summary;
        fs::create_directories(dir / "gen");
        std::string sources;
        for (const OutputFile& f : out.files) {
            test::writeText(dir / ("gen/" + f.name), f.text);
            if (f.name.ends_with(".cpp")) sources += " " + f.name;
        }
        // The module's own flags; the generated text must compile warning-free.
        const std::string flags =
            "--target=x86_64-pc-linux-gnu -std=c++20 -O2 -ffreestanding -nostdinc -fno-exceptions "
            "-fno-rtti -fno-threadsafe-statics -fno-math-errno -fno-stack-protector -funwind-tables "
            "-fPIC -fvisibility=hidden -I" +
            kSrc + "/src -I" + dir / "gen";
        const std::string cmd = "cd " + dir / "gen" + " && printf '%s\\n'" + sources + " | xargs -P 8 -I{} clang++ " +
                                flags +
                                " -Wall -Wextra -Werror -Wno-unused-label -Wno-unused-variable "
                                "-Wno-unused-parameter -c {} -o {}.o && clang++ " +
                                flags + " -c " + kSrc +
                                "/src/recomp/module_rt.cpp -o module_rt.o && ld.lld -shared "
                                "-Bsymbolic --eh-frame-hdr -nostdlib -o module.so *.o";
        if (run(cmd, &log) != 0) {
            r.error = "module build failed:\n" + log.substr(0, 6000);
            return r;
        }
        return r;
    }();
}

// ---- the runtime side, in the child process --------------------------------

recomp::u8* g_guest = nullptr;
bool g_runtimeFlag = false;
// The byte the module's polls test: the module's own once it is loaded.
bool* g_pending = &g_runtimeFlag;
int g_irqs = 0;
u32 g_irqFlagAddr = 0;
void (*g_irqBody)(recomp::Ctx&) = nullptr;  // replaces the flag handler when set
int g_hostTwiceCalls = 0;
int g_hookCalls = 0;
const recomp::GameModule* g_module = nullptr;

void putBe32(u32 a, u32 v) {
    recomp::u8* p = g_guest + (a & recomp::kHostMemMask);
    p[0] = u8(v >> 24), p[1] = u8(v >> 16), p[2] = u8(v >> 8), p[3] = u8(v);
}
u32 getBe32(u32 a) {
    const recomp::u8* p = g_guest + (a & recomp::kHostMemMask);
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

[[noreturn]] void die(int code, const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    _exit(code);
}

void hostTwice(recomp::Ctx& c) {
    g_hostTwiceCalls++;
    c.r[3] *= 2;
}

// The hook runs the game's own body through the table of original bodies.
void hookedAdd(recomp::Ctx& c) {
    g_hookCalls++;
    for (u32 i = 0; i < g_module->origCount; i++)
        if (g_module->orig[i].addr == title().symbols.at("hooked_add")) {
            g_module->orig[i].fn(c);
            return;
        }
    die(80, "hooked_add has no original body");
}

recomp::RuntimeApi makeApi(recomp::u8* patches) {
    recomp::RuntimeApi api{};
    api.abiVersion = recomp::kModuleAbiVersion;
    api.size = sizeof(recomp::RuntimeApi);
    api.mem = g_guest;
    api.irqPending = &g_runtimeFlag;
    api.hostFma = support::hostHasFma();
    api.hostLevel = static_cast<u8>(support::hostX86Level());
    api.patches = patches;
    api.watchStore = [](u32, u32, int) {};
    api.mmioRead = [](u32, int) -> u32 { return 0; };
    api.mmioWrite = [](u32, u32, int) {};
    api.serviceIrq = [](recomp::Ctx& c) {
        if (g_irqBody) return g_irqBody(c);
        g_irqs++;
        *g_pending = false;
        if (g_irqFlagAddr) putBe32(g_irqFlagAddr, 5);
    };
    api.traceEnter = [](u32, recomp::Ctx&) {};
    api.fatalMessage = [](const char* m) { die(70, m); };
    api.hleLookup = [](const char* name) -> recomp::HleFn {
        if (std::strcmp(name, "host_twice") == 0) return hostTwice;
        if (std::strcmp(name, "hooked_add") == 0) return hookedAdd;
        return nullptr;
    };
    api.hleMissing = [](const char* name, u32, recomp::Ctx&) { die(73, name); };
    api.mfspr = [](recomp::Ctx&, u32) -> u32 { return 0; };
    api.mtspr = [](recomp::Ctx&, u32, u32) {};
    api.mftb = [](recomp::Ctx&, u32) -> u32 { return 0; };
    api.callMissing = [](recomp::Ctx&, u32 a) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "call to %08X: no function starts there", a);
        die(71, buf);
    };
    api.unimplemented = [](recomp::Ctx&, u32 pc, u32 w) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "unimplemented instruction %08X at %08X", w, pc);
        die(72, buf);
    };
    api.fma = [](double a, double b, double c) { return std::fma(a, b, c); };
    api.trunc = [](double v) { return std::trunc(v); };
    api.nearbyint = [](double v) { return std::nearbyint(v); };
    api.sqrt = [](double v) { return std::sqrt(v); };
    return api;
}

recomp::RuntimeApi& api() {
    static recomp::u8 patches[recomp::kMaxPatches] = {};
    static recomp::RuntimeApi a = makeApi(patches);
    return a;
}

// Loads the module and the image, calls `fn` with r3 = arg and hands the
// child's report (what `report` writes) back to the parent.
struct ChildResult {
    int status = -1;
    std::string out;
};

template <class Body>
ChildResult inChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);  // failure texts reach the parent too
        alarm(60);                    // a guest loop that never ends fails the test
        std::string report;
        // The runtime's guest space: the module's loads of I/O fault into
        // its handler, which replays them.
        g_guest = recomp::allocGuestMemory();
        if (!g_guest) die(60, "no guest space");
        const Built& b = title();
        Dol dol(b.dol);
        for (const Section& s : dol.sections)
            std::memcpy(g_guest + (s.addr & recomp::kHostMemMask), b.dol.data() + s.off, s.size);
        void* so = dlopen((b.dir + "/gen/module.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!so) die(61, dlerror());
        auto init = reinterpret_cast<recomp::ModuleInitFn>(dlsym(so, QV_MODULE_INIT_SYMBOL));
        if (!init) die(62, "no qv_module_init");
        g_module = init(&api());
        if (!g_module) die(63, "qv_module_init refused the table");
        if (!g_module->irqFlag) die(66, "the module names no interrupt flag");
        g_pending = g_module->irqFlag;
        body(report);
        if (write(fds[1], report.data(), report.size()) < 0) _exit(64);
        _exit(0);
    }
    close(fds[1]);
    ChildResult r;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// Calls the guest function at addr on context c, its stack set.
recomp::Ctx callGuestWith(recomp::Ctx c, u32 addr) {
    c.r[1] = 0x80F00000;
    for (u32 i = 0; i < g_module->funcCount; i++)
        if (g_module->funcs[i].addr == addr) {
            g_module->funcs[i].fn(c);
            return c;
        }
    die(65, "guest function not found");
}

// Calls the guest function at addr on a fresh context.
recomp::Ctx callGuest(u32 addr, u32 r3 = 0, u32 r4 = 0) {
    recomp::Ctx c;
    c.r[3] = r3;
    c.r[4] = r4;
    return callGuestWith(c, addr);
}

#define NEED_TITLE_AT(opt)                                              \
    const Built& b = titleAt(opt);                                      \
    if (b.error.rfind("missing tool", 0) == 0) GTEST_SKIP() << b.error; \
    ASSERT_EQ(b.error, "")
#define NEED_TITLE() NEED_TITLE_AT("-O2")

class ExecuteAt : public ::testing::TestWithParam<const char*> {};

TEST_P(ExecuteAt, TitleMatchesQemu) {
    NEED_TITLE_AT(GetParam());
    EXPECT_NE(b.summary.find("; 2 jump tables, 1 address-taken interior entries\n  unsupported op31 xo20: 1"),
              std::string::npos)
        << b.summary;
    ChildResult r = inChild([](std::string& report) {
        callGuest(title().symbols.at("run_all"));
        const u32 count = getBe32(title().symbols.at("count"));
        const u32 base = title().symbols.at("results");
        for (u32 i = 0; i < count; i++) {
            const u32 v = getBe32(base + 4 * i);
            for (int k = 3; k >= 0; k--) report.push_back(char(v >> (8 * k)));
        }
        report += "|" + std::to_string(g_hostTwiceCalls) + "|" + std::to_string(g_hookCalls);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t bar = r.out.find('|', r.out.size() - 12);
    ASSERT_NE(bar, std::string::npos);
    const std::string got = r.out.substr(0, bar);
    EXPECT_EQ(r.out.substr(bar), "|4|4");  // the host replacement and the hook ran
    ASSERT_EQ(got.size(), b.reference.size());
    auto word = [](const std::string& s, size_t i) {
        return (u32(u8(s[i])) << 24) | (u32(u8(s[i + 1])) << 16) | (u32(u8(s[i + 2])) << 8) | u32(u8(s[i + 3]));
    };
    int reported = 0;
    for (size_t i = 0; i + 8 <= got.size() && reported < 20; i += 8) {
        if (got.compare(i, 8, b.reference, i, 8) == 0) continue;
        ADD_FAILURE() << "title.c line " << word(b.reference, i) << " (pair " << i / 8 << "): recompiled " << std::hex
                      << word(got, i + 4) << " qemu " << word(b.reference, i + 4);
        reported++;
    }
}

INSTANTIATE_TEST_SUITE_P(Opt, ExecuteAt, ::testing::Values("-O1", "-O2", "-O3", "-Os"),
                         [](const auto& info) { return std::string(info.param).substr(1); });

TEST(Execute, LoopsBackToTheStartPollForInterrupts) {
    NEED_TITLE();
    // Each loop spins until the interrupt handler sets its flag; without a poll
    // on the back-edge it never ends (or overflows the host stack). The
    // request is raised before the call, or by another thread while the loop
    // runs: every poll reads the flag again, so the next one sees it.
    for (const char* fn : {"wait_flag", "wait_flag_jt", "wait_flag_fall", "wait_flag_fwd"})
        for (bool fromThread : {false, true}) {
            ChildResult r = inChild([fn, fromThread](std::string& report) {
                g_irqFlagAddr = 0x80E00000;
                putBe32(g_irqFlagAddr, 0);
                __atomic_store_n(g_pending, !fromThread, __ATOMIC_SEQ_CST);
                std::thread raise;
                if (fromThread)
                    raise = std::thread([] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        __atomic_store_n(g_pending, true, __ATOMIC_SEQ_CST);
                    });
                recomp::Ctx c = callGuest(title().symbols.at(fn), g_irqFlagAddr);
                if (raise.joinable()) raise.join();
                report = std::to_string(c.r[3]) + " " + std::to_string(g_irqs);
            });
            EXPECT_EQ(r.status, 0) << fn << ": " << r.out;
            EXPECT_EQ(r.out, "5 1") << fn << (fromThread ? " (raised by a thread)" : "");
        }
}

// title.c's machine, compiled for the host as the reference.
namespace host {
#include "tests/recompiler/title/machine.h"
}

TEST(Execute, AJumpWithAKnownStatePassesTheCompareChain) {
    NEED_TITLE();
    // The back-edge after "state = 3" runs the three compares of the switch
    // and goes on at the default case; the loop's entry (state = 0) likewise.
    EXPECT_EQ(test::run("grep -q 'if (ctr != 0) { cr5 = cmplw(r9, 0x1u, so); cr7 = cmplw(r9, 0x2u, so); cr0 = "
                        "cmpw(s32(r9), 0, so); goto L_' " +
                        b.dir + "/gen/*.cpp"),
              0);
    ChildResult r = inChild([](std::string& report) {
        for (u32 steps : {0u, 1u, 2u, 3u, 7u, 1000u, 123457u})
            for (u32 seed : {0u, 1u, 0x9E3779B9u, 0xFFFFFFFFu})
                if (callGuest(title().symbols.at("machine"), steps, seed).r[3] != host::machine(steps, seed))
                    report += fmt(" %u/%08X", steps, seed);
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "") << "wrong for steps/seed";
}

TEST(Execute, InterruptInAHotLoopSeesAndChangesItsRegisters) {
    NEED_TITLE();
    // The handler runs at the 1000th back-edge: r5 has counted to 1000 and CTR
    // down by as much. It sets the step r6 to 0x10000 and CTR to 3, so three
    // more rounds follow: 1000 + 3 * 0x10000, with CTR run out.
    ChildResult r = inChild([](std::string& report) {
        static u32 seenR5 = 0, seenCtr = 0;
        g_irqBody = [](recomp::Ctx& c) {
            if (++g_irqs < 1000) return;
            seenR5 = c.r[5];
            seenCtr = c.ctr;
            c.r[6] = 0x10000;
            c.ctr = 3;
            *g_pending = false;
        };
        putBe32(0x80E00000, 0);
        *g_pending = true;
        recomp::Ctx c = callGuest(title().symbols.at("irq_loop"), 0x80E00000);
        report = fmt("%u %u %08X %u %u", u32(g_irqs), seenR5, seenCtr, c.r[3], c.r[4]);
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, fmt("1000 1000 %08X %u 0", 0x1000000u - 1000u, 1000u + 3u * 0x10000u));
}

TEST(Execute, InterruptMovesTheBaseOfATableLoop) {
    NEED_TITLE();
    // r8 holds the table it was set to before the loop. At the 10th back-edge
    // the handler points r8 at table_b: the first ten words come from table_a
    // (1 2 3 4 1 2 3 4 1 2), the other 54 from table_b, starting at its third
    // word.
    ChildResult r = inChild([](std::string& report) {
        g_irqBody = [](recomp::Ctx& c) {
            if (++g_irqs < 10) return;
            c.r[8] = title().symbols.at("table_b");
            *g_pending = false;
        };
        *g_pending = true;
        report = std::to_string(callGuest(title().symbols.at("irq_table_loop")).r[3]);
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, std::to_string(23 + 13 * 1000 + 300 + 400));
}

TEST(Execute, InterruptMovesThePointerOfASteppingLoop) {
    NEED_TITLE();
    EXPECT_EQ(test::run("grep -q 'r7 = rd8n(mem, h9, r9, -1, 2)' " + b.dir + "/gen/*.cpp"), 0);
    EXPECT_EQ(test::run("grep -q 'r7 = rd8n(mem, h9, r9, 0, 2)' " + b.dir + "/gen/*.cpp"), 0);
    // Round k reads bytes 2k up to 2k + 3 of the buffer at r9. At the 10th
    // back-edge the handler points r9 at a second buffer, where the last ten
    // rounds read from its start.
    constexpr u32 kA = 0x80E00000, kB = 0x80E10000;
    ChildResult r = inChild([](std::string& report) {
        for (u32 i = 0; i < 64; i += 4) {
            auto word = [&](u32 base) {
                return (base + i) << 24 | (base + i + 1) << 16 | (base + i + 2) << 8 | (base + i + 3);
            };
            putBe32(kA + i, word(1));
            putBe32(kB + i, word(100));
        }
        g_irqBody = [](recomp::Ctx& c) {
            if (++g_irqs < 10) return;
            c.r[9] = kB;
            *g_pending = false;
        };
        *g_pending = true;
        const recomp::Ctx c = callGuest(title().symbols.at("irq_step_loop"), kA);
        report = fmt("%u %08X", c.r[3], c.r[4]);
    });
    u32 sum = 0;
    for (u32 k = 0; k < 20; k++) {
        const u32 base = k < 10 ? 1 : 100, at = 2 * (k < 10 ? k : k - 10);
        sum += 4 * (base + at) + 6;  // bytes at up to at + 3 hold base + at and the next three
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, fmt("%u %08X", sum, kB + 20));
}

TEST(Execute, InterruptChangingAFloatRegisterOfASingleLoop) {
    NEED_TITLE();
    // The loop keeps its float copies across its poll and, should an
    // interrupt change one of their registers, goes on in its cold copy;
    // else it takes its locals back from the context and the poll's slots.
    EXPECT_EQ(test::run("grep -q 'goto L_[0-9A-F]*_cold; } f[0-9]* = c.f\\[' " + b.dir + "/gen/*.cpp"), 0);
    // After 1000 adds of 1.0 the handler puts a value in the sum's register.
    // 0.5 + 2^-30, no single: the next add rounds it once to 1.5, and 999
    // more make 1000.5. A loop that went on with its float copy of the sum
    // would end at 2000; with 0.5 exactly (a single) at 1000.5 as well. With
    // -1 + 2^-40 and CTR set to 1, the one add left gives 2^-40 exactly; a
    // copy taken again from the register (-1 as a float) would give 0. The
    // addend's register, which the loop only reads: 2^-15 + 2^-40 and one add
    // left round 1000 up to its next single (0x447A0001); its float copy,
    // 2^-15 alone, would be a tie and leave 1000. The same bits put back (the
    // sum as it is) change nothing: 2000.
    struct Case {
        double put;
        u32 ctr;  // put in CTR too, when not 0
        int fpr;  // the register changed
        const char* want;
    };
    for (const Case& k :
         {Case{0.5 + std::ldexp(1.0, -30), 0, 1, "1000 447A2000"}, Case{0.5, 0, 1, "1000 447A2000"},  // 1000.5f
          Case{-1.0 + std::ldexp(1.0, -40), 1, 1, "1000 2B800000"},
          Case{std::ldexp(1.0, -15) + std::ldexp(1.0, -40), 1, 2, "1000 447A0001"},
          Case{1000.0, 0, 1, "1000 44FA0000"}}) {
        static Case s_case;
        s_case = k;
        ChildResult r = inChild([](std::string& report) {
            g_irqBody = [](recomp::Ctx& c) {
                if (++g_irqs < 1000) return;
                c.f[s_case.fpr] = s_case.put;
                if (s_case.ctr) c.ctr = s_case.ctr;
                *g_pending = false;
            };
            putBe32(0x80E00000, 0);
            putBe32(0x80E00004, 0x3F800000);  // 1.0f
            *g_pending = true;
            callGuest(title().symbols.at("irq_fp_loop"), 0x80E00000);
            report = fmt("%u %08X", u32(g_irqs), getBe32(0x80E00008));
        });
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, k.want) << k.put;
    }
}

TEST(Execute, InterruptInALoopOfASavedFloatRegisterLeavesTheCallersValue) {
    NEED_TITLE();
    // f31 is saved in the frame and loaded back: the returns do not write it
    // to the context, so the poll puts the context's word back after the
    // interrupt, which saw (and may change) the loop's sum. In
    // irq_saved_fp_loop f31 is a single sum whose float copy the poll keeps;
    // in irq_saved_double_loop a double sum it reloads apart.
    EXPECT_EQ(test::run("grep -q 'po\\[0\\] = c.f\\[31\\];' " + b.dir + "/gen/*.cpp"), 0);
    EXPECT_EQ(test::run("grep -q 'c.f\\[31\\] = po\\[0\\];' " + b.dir + "/gen/*.cpp"), 0);
    // The caller's f31: no single, so a float copy of it would show. At the
    // 1000th poll the sum is 1000; a handler that puts 0.5 there leaves 1000
    // adds of 1.0 to come (1000.5), one that puts the same bits back 2000.
    for (const char* fn : {"irq_saved_fp_loop", "irq_saved_double_loop"})
        for (const double put : {-1.0, 0.5, 1000.0}) {
            static double s_put;
            static const char* s_fn;
            s_put = put;
            s_fn = fn;
            ChildResult r = inChild([](std::string& report) {
                static double seen = 0;
                g_irqBody = [](recomp::Ctx& c) {
                    if (++g_irqs < 1000) return;
                    seen = c.f[31];
                    if (s_put >= 0) c.f[31] = s_put;
                    *g_pending = false;
                };
                putBe32(0x80E00000, 0);
                putBe32(0x80E00004, 0x3F800000);  // 1.0f
                for (u32 a = 0x80E00010; a < 0x80E00018; a += 4) putBe32(a, 0);
                putBe32(0x80E00018, 0x3FF00000);  // 1.0
                putBe32(0x80E0001C, 0);
                *g_pending = true;
                recomp::Ctx start;
                start.r[3] = 0x80E00000;
                start.f[31] = 1.0 / 3.0;
                const recomp::Ctx c = callGuestWith(start, title().symbols.at(s_fn));
                const u64 sum = u64(getBe32(0x80E00010)) << 32 | getBe32(0x80E00014);
                double sumD;
                std::memcpy(&sumD, &sum, sizeof sumD);
                report = fmt("%u %g %08X %g %s", u32(g_irqs), seen, getBe32(0x80E00008), sumD,
                             c.f[31] == 1.0 / 3.0 ? "kept" : fmt("%.17g", c.f[31]).c_str());
            });
            const bool single = std::string(fn) == "irq_saved_fp_loop";
            const char* sum = put == 0.5 ? "1000.5" : "2000";
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, single ? fmt("1000 1000 %s 0 kept", put == 0.5 ? "447A2000" : "44FA0000")
                                    : fmt("1000 1000 44FA0000 %s kept", sum))
                << fn << " " << put;
        }
}

TEST(Execute, InterruptSetsTheOneCrBitALoopBranchesOn) {
    NEED_TITLE();
    // The loop keeps only cr5's gt bit: the poll writes that bit back and
    // reloads the field, so the handler's change at the 1000th poll ends it
    // after one more count.
    ChildResult r = inChild([](std::string& report) {
        static u32 seenGt = 1;
        g_irqBody = [](recomp::Ctx& c) {
            if (++g_irqs < 1000) return;
            seenGt = c.cr[5] & recomp::kGt;
            c.cr[5] |= recomp::kGt;
            *g_pending = false;
        };
        *g_pending = true;
        recomp::Ctx c = callGuest(title().symbols.at("irq_crloop"));
        report = fmt("%u %u %u", u32(g_irqs), seenGt, c.r[3]);
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "1000 0 1001");
}

TEST(Execute, InterruptSeesAndChangesRegistersALoopLeavesInTheContext) {
    NEED_TITLE();
    EXPECT_EQ(
        test::run("grep -q '{ r7 = c.r\\[7\\]; r9 = c.r\\[9\\]; cr3 = c.cr\\[3\\]; goto L_' " + b.dir + "/gen/*.cpp"),
        0);
    // r7, r9 and cr3 are kept in the context while the loop runs: written
    // back on the way in (by a fall or a branch), reloaded on the way out
    // (past CTR's end or the flag's exit). At the 1000th poll the handler
    // reads r7 and r9 as set before the loop, sets r9 to 1000 and cr3's eq
    // bit, and ends the loop: CTR = 3 leaves after three more counts, the
    // flag word after one.
    for (const bool jumpIn : {false, true})
        for (const bool byFlag : {false, true}) {
            static bool s_byFlag = false;
            s_byFlag = byFlag;
            ChildResult r = inChild([jumpIn](std::string& report) {
                static u32 seenR5 = 0, seenR7 = 0, seenR9 = 0;
                g_irqBody = [](recomp::Ctx& c) {
                    if (++g_irqs < 1000) return;
                    seenR5 = c.r[5];
                    seenR7 = c.r[7];
                    seenR9 = c.r[9];
                    c.r[9] = 1000;
                    c.cr[3] |= recomp::kEq;
                    if (s_byFlag) putBe32(0x80E00000, 1);
                    else c.ctr = 3;
                    *g_pending = false;
                };
                putBe32(0x80E00000, 0);
                putBe32(0x80E00004, jumpIn);
                *g_pending = true;
                recomp::Ctx c = callGuest(title().symbols.at("irq_homed"), 0x80E00000);
                report = fmt("%u %u %u %d", u32(g_irqs), seenR7, seenR9, int(c.r[3] - seenR5 - 77 - 1000));
            });
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, byFlag ? "1000 77 1 1" : "1000 77 1 3")
                << (jumpIn ? "branched in" : "fell in") << (byFlag ? ", left by the flag" : ", left past CTR");
        }
}

TEST(Execute, PatchSwitchesAndUnimplementedInstructions) {
    NEED_TITLE();
    for (u8 on : {0, 1}) {
        ChildResult r = inChild([on](std::string& report) {
            api().patches[5] = on;
            report = std::to_string(callGuest(title().symbols.at("patched_value")).r[3]);
        });
        EXPECT_EQ(r.out, on ? "2" : "1");
    }
    ChildResult r = inChild([](std::string&) { callGuest(title().symbols.at("uses_lwarx"), 0x80E00000); });
    EXPECT_EQ(r.status, 72);
    EXPECT_EQ(r.out, fmt("unimplemented instruction 7C601828 at %08X\n", b.symbols.at("uses_lwarx")));
}

// Module code's loads of what is not RAM fault into the runtime's handler,
// which replays them: I/O reads reach the service at their width, a double as
// two words; mirrors and a wrapped address read the block.
TEST(Execute, LoadsOutsideRamAreReplayed) {
    NEED_TITLE();
    ChildResult r = inChild([](std::string& report) {
        recomp::setViRegisterRead(
            [](u32 a, int size) -> u32 { return size == 4 ? a : a & (size == 2 ? 0xFFFF : 0xFF); });
        putBe32(0x80E00100, 0x11223344);
        recomp::wr32(0xE0000010, 0x55667788);
        putBe32(0x80000000, 0x99AABBCC);
        callGuest(title().symbols.at("io_probe"), 0x80E00200, 0xFFFFFFF8);
        for (u32 i = 0; i < 8; i++) report += fmt("%08X ", getBe32(0x80E00200 + 4 * i));
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "CC002010 00002012 00000013 11223344 55667788 CC002020 CC002024 99AABBCC ");
}

// Four lfs of one row through a base: loaded at once in plain RAM; one by
// one, each in its place and in the guest's order, where the base's
// neighbourhood is not plain (the window's first bytes, I/O registers). A
// row's words keep their bits on the way through the float registers:
// signalling NaNs, a denormal, a negative zero.
TEST(Execute, FloatRowsReadWhatEachLoadWouldHave) {
    NEED_TITLE();
    ChildResult r = inChild([](std::string& report) {
        static std::string order;
        recomp::setViRegisterRead([](u32 a, int) -> u32 {
            order += fmt("%X ", a & 0xFF);
            return a;
        });
        const u32 odd[4] = {0x7F800001u, 0xFF812345u, 0x00000001u, 0x80000000u};
        for (const u32 base : {0x80E00100u, 0x80E00140u, 0x80000010u, 0xCC002010u}) {
            for (u32 i = 0; i < 4; i++) putBe32(base < 0xC0000000u ? base + 4 * i : 0x80E00300 + 4 * i, 0);
            if (base < 0xC0000000u)
                for (u32 i = 0; i < 4; i++)
                    putBe32(base + 4 * i, base == 0x80E00140u ? odd[i] : 0x3F800000u + (base & 0xFFFF) + i);
            order.clear();
            callGuest(title().symbols.at("row_probe"), base, 0x80E00200);
            for (u32 i = 0; i < 4; i++) report += fmt("%08X ", getBe32(0x80E00200 + 4 * i));
            report += order + "| ";
        }
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "3F800100 3F800101 3F800102 3F800103 | 7F800001 FF812345 00000001 80000000 | "
              "3F800010 3F800011 3F800012 3F800013 | "
              "CC002010 CC002014 CC002018 CC00201C 18 10 1C 14 | ");
}

TEST(Execute, GeneratedSourcesCompileForTheWindowsTarget) {
    NEED_TITLE();
    const std::string cmd = "cd " + b.dir +
                            "/gen && ls funcs_*.cpp func_table.cpp | xargs -P 8 -n 1 clang++ "
                            "--target=x86_64-pc-windows-msvc -std=c++20 -O2 -ffreestanding -nostdinc -fno-exceptions "
                            "-fno-rtti -fno-threadsafe-statics -fno-math-errno -fno-stack-protector -funwind-tables "
                            "-Wno-unused-label -Wno-unused-variable -Werror -fsyntax-only -I" +
                            kSrc + "/src -I.";
    std::string log;
    EXPECT_EQ(run(cmd, &log), 0) << log.substr(0, 4000);
}

TEST(Execute, HostileNamesStillCompile) {
    if (!test::haveTool("clang++")) GTEST_SKIP() << "clang++ missing";
    Input in;
    in.version = "GQ\"E01";
    in.dol = test::makeDol({{0x80003100, {0x4E800020, 0x4E800020, 0x4E800020}}});
    // A quote, a trailing backslash (which would continue a // comment onto the
    // function's head), a control character and a non-ASCII byte.
    in.symbols = test::symLine("a\"b", 0x80003100, 4) + test::symLine("tail\\", 0x80003104, 4) +
                 test::symLine(std::string("c\x01\xFF") + "d", 0x80003108, 4);
    in.hooks = "tail\\\n";
    Output out;
    ASSERT_TRUE(test_support::ok(recompile(in, out)));
    test::TempDir dir;
    for (const OutputFile& f : out.files) test::writeText(dir / f.name, f.text);
    std::string log;
    EXPECT_EQ(run("cd " + dir.path().string() +
                      " && ls funcs_*.cpp func_table.cpp | xargs -P 8 -n 1 clang++ "
                      "-std=c++20 -ffreestanding -nostdinc -Werror -Wno-unused-label -fsyntax-only -I" +
                      kSrc + "/src -I.",
                  &log),
              0)
        << log.substr(0, 3000);
    // Every function is still defined: nothing was swallowed by a comment.
    std::string all;
    for (const OutputFile& f : out.files) all += f.text;
    for (const char* head : {"void f_80003100(Ctx& c) {", "void f_80003104(Ctx& c) {", "void f_80003104_orig(Ctx& c) {",
                             "void f_80003108(Ctx& c) {"})
        EXPECT_NE(all.find(head), std::string::npos) << head;
}

TEST(Execute, ModuleRefusesAForeignTable) {
    NEED_TITLE();
    ChildResult r = inChild([](std::string& report) {
        void* so = dlopen((title().dir + "/gen/module.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto init = reinterpret_cast<recomp::ModuleInitFn>(dlsym(so, QV_MODULE_INIT_SYMBOL));
        recomp::u8 patches[recomp::kMaxPatches] = {};
        recomp::RuntimeApi api = makeApi(patches);
        api.size -= 8;
        report = init(&api) == nullptr ? "refused" : "accepted";
    });
    EXPECT_EQ(r.out, "refused");
}

}  // namespace
}  // namespace qvrc
