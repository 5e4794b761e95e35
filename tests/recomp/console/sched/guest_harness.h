#pragma once
// A small guest world for runtime tests: guest memory, a game module made of
// host GuestFns at chosen guest addresses, calls of host replacements by
// name, and a boot thread to run a scenario on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/console/sched/sched.h"
#include "src/recomp/console/vi/vi.h"
#include "src/recomp/module_abi.h"

namespace th {

using namespace recomp;

struct Fn {
    u32 addr;
    GuestFn fn;
    const char* name;  // symbol, or null
};

// A game module of host functions; stays alive for the whole test program.
class Module {
public:
    explicit Module(std::vector<Fn> fns) : fns_(std::move(fns)) {
        std::sort(fns_.begin(), fns_.end(), [](const Fn& a, const Fn& b) { return a.addr < b.addr; });
        for (const Fn& f : fns_) {
            funcs_.push_back({f.addr, f.fn});
            if (f.name) syms_.push_back({f.name, f.addr});
        }
    }
    void addSymbol(const char* name, u32 addr) { syms_.push_back({name, addr}); }
    // The translated body of a hooked function (reached through callOriginal).
    void addOriginal(const char* name, u32 addr, GuestFn fn) {
        syms_.push_back({name, addr});
        orig_.push_back({addr, fn});
    }
    void install() {
        mod_ = GameModule{kModuleAbiVersion,
                          "GQVE01",
                          funcs_.data(),
                          static_cast<u32>(funcs_.size()),
                          syms_.data(),
                          static_cast<u32>(syms_.size()),
                          orig_.data(),
                          static_cast<u32>(orig_.size()),
                          nullptr};
        setGameModule(&mod_);
    }

private:
    std::vector<Fn> fns_;
    std::vector<FuncEntry> funcs_;
    std::vector<SymEntry> syms_;
    std::vector<FuncEntry> orig_;
    GameModule mod_{};
};

inline void hle(const char* name, Ctx& c) {
    HleFn f = hleLookup(name);
    if (!f) fatal("test: no replacement named %s", name);
    f(c);
}

// Calls a replacement with arguments in r3 upward; returns r3.
inline u32 call(Ctx& c, const char* name, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 a4 = 0, u32 a5 = 0,
                u32 a6 = 0) {
    c.r[3] = a0;
    c.r[4] = a1;
    c.r[5] = a2;
    c.r[6] = a3;
    c.r[7] = a4;
    c.r[8] = a5;
    c.r[9] = a6;
    hle(name, c);
    return c.r[3];
}

// Events recorded by guest code; only the turn holder appends, so the
// scheduler's hand-over is what orders them (TSan checks that).
struct Events {
    std::vector<std::string> list;
    void add(std::string s) { list.push_back(std::move(s)); }
    std::string joined() const {
        std::string out;
        for (const auto& s : list) out += (out.empty() ? "" : " ") + s;
        return out;
    }
};

inline void freshMemory() {
    u8* mem = allocGuestMemory();
    ASSERT_NE(mem, nullptr);
    std::memset(mem, 0, kMem1Size);
    initTimeBase();  // the guest clock counts from 2000, as after boot
}

// Ends every guest thread and forgets all scheduler, frame and VI state.
inline void resetWorld() {
    vi::resetForTest();
    sched::requestShutdown();
    sched::waitForThreads(3.0);
    sched::resetForTest();
    frame::resetForTest();
}

// Runs body on a new host thread registered as the boot guest thread (OSThread
// record at bootRecord), then ends all guest threads.
inline void runBoot(void (*body)(Ctx&), u32 bootRecord = 0x80100000u, u32 stackTop = 0x80F00000u) {
    std::thread host([&] {
        Ctx boot;
        boot.r[1] = stackTop - 8;
        GuestThread* t = sched::registerBootThread(bootRecord, boot);
        sched::setTemplateCtx(*sched::threadCtx(t), 0x80FF0000u - 8);
        try {
            body(*sched::threadCtx(t));
        } catch (const sched::ThreadExit&) {}
    });
    host.join();
    resetWorld();
}

// Guest-time helpers.
inline u32 be32(u32 a) { return rd32(a); }

}  // namespace th
