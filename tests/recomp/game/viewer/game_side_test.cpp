// The viewer's game side (driver, load state machine, model heap, mdl and bin
// loaders) on guest memory with a stand-in game module: host functions under
// the game's symbol names record their order and arguments and give back
// what the viewer reads. These tests show what the viewer passes and reads,
// not that the game's own routines draw its models right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/viewer/guest_side.h"
#include "src/recomp/game/viewer/model_files.h"
#include "src/recomp/game/viewer/sweep.h"
#include "src/recomp/module_abi.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

using namespace recomp;
using namespace recomp::viewer;

namespace {

constexpr u32 kSystemHeap = 0x804D94F0, kCurrentHeap = 0x804D94F4, kRootHeap = 0x804D94F8;
constexpr u32 kGameHeap = 0x80500000;  // the game's current heap before the viewer has one
constexpr u32 kJoints = 0x80700000;    // the stand-in model's joint matrices
constexpr u32 kBinBlock = 0x80710000;

std::vector<std::string> g_calls;
std::vector<double> g_poseFrames;
u32 g_bump = 0, g_heapEnd = 0, g_gameBump = kGameHeap;
u32 g_ctorCurrentHeap = 0;
float g_frame = 0;

void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
    char buf[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_calls.emplace_back(buf);
}
// A stand-in that only records its call.
template <std::size_t N>
struct Text {
    constexpr Text(const char (&t)[N]) { std::copy_n(t, N, s); }
    char s[N];
};
template <Text T>
void noted(Ctx&) {
    g_calls.emplace_back(T.s);
}

// ---- the heap classes ----
void heapCtor(Ctx& c) {
    note("JKRExpHeap(%08X, %08X, %08X, %08X, %u)", c.r[3], c.r[4], c.r[5], c.r[6], c.r[7]);
    g_bump = c.r[4], g_heapEnd = c.r[4] + c.r[5];
    // As a game's heap may: the new heap becomes the system and current heap.
    wr32(kSystemHeap, c.r[3]);
    wr32(kCurrentHeap, c.r[3]);
}
void heapAlloc(Ctx& c) {
    const u32 size = c.r[3], heap = c.r[5];
    u32& bump = heap == kHeapObject ? g_bump : g_gameBump;
    const u32 end = heap == kHeapObject ? g_heapEnd : kGameHeap + 0x10000;
    const u32 a = (bump + 31) & ~31u;
    if (size > 0x1000000u || a + size > end) {
        c.r[3] = 0;
        return;
    }
    bump = a + size;
    c.r[3] = a;
}
void heapFreeAll(Ctx& c) {
    note("freeAll(%08X)", c.r[3]);
    g_bump = kHeapMemory;
}

// ---- the mdl model ----
u32 g_model = 0, g_jointCount = 0;
void modelCtor(Ctx& c) {
    g_ctorCurrentHeap = rd32(kCurrentHeap);
    g_model = c.r[3];
    g_jointCount = rd16(c.r[4] + 8);
    note("S3DModel(r5=%u)", c.r[5]);
    wr32(c.r[3] + 20, kJoints);
    std::memset(hostp(c.r[3] + 44), 0xAB, 128);  // what the viewer must clear
}
void setFrame(Ctx& c) {
    g_frame = float(c.f[1]);
    g_poseFrames.push_back(c.f[1]);
    EXPECT_EQ(c.f[1], c.ps1[1]) << "the paired-single copy";
}
// Joint i at (i + frame * travel, 2 i, 3 i); travel from the test.
float g_travel = 1;
void calcPose(Ctx& c) {
    for (u32 i = 0; i < g_jointCount; ++i) {
        const u32 m = kJoints + 48 * i;
        for (u32 k = 0; k < 12; ++k) wrf32(m + 4 * k, (k == 0 || k == 5 || k == 10) ? 1.0f : 0.0f);
        wrf32(m + 12, float(i) + g_frame * g_travel);
        wrf32(m + 28, 2.0f * float(i));
        wrf32(m + 44, 3.0f * float(i));
    }
    (void)c;
}
void mtxIdentity(Ctx& c) {
    note("PSMTXIdentity(+%u)", (c.r[3] - kJoints) / 48);
    for (u32 k = 0; k < 12; ++k) wrf32(c.r[3] + 4 * k, (k == 0 || k == 5 || k == 10) ? 1.0f : 0.0f);
}
// The inverse of a pure translation.
void mtxInverse(Ctx& c) {
    for (u32 k = 0; k < 12; ++k) wrf32(c.r[4] + 4 * k, (k == 0 || k == 5 || k == 10) ? 1.0f : 0.0f);
    for (u32 k : {12u, 28u, 44u}) wrf32(c.r[4] + k, -rdf32(c.r[3] + k));
}
void txpInit(Ctx& c) { note("txp(%08X)", c.r[3]); }
void clkInit(Ctx& c) { note("clk(%08X)", c.r[3]); }

// ---- the bin model ----
void binLoad(Ctx& c) {
    note("binLoad(size %u)", c.r[5]);
    if (rd8(c.r[4]) == 0xFF) return;  // a file the game refuses
    wr8(c.r[3], 2);
    wr32(c.r[3] + 60, kBinBlock);
    wr16(kBinBlock + 2, 0xFFFE);
    wr16(kBinBlock + 4, 5);
}
void mtxCopy(Ctx& c) {
    note("PSMTXCopy");
    std::memcpy(hostp(c.r[4]), hostp(c.r[3]), 48);
}
void binPlace(Ctx& c) { note("binPlace(%u)", c.r[4]); }
void binNode(Ctx& c) { note("binNode(%d, %s)", s32(c.r[5]), c.r[6] == kBinBlock + 84 ? "block" : "placement"); }
void animObj(Ctx& c) {
    note("anim %08X", rd32(kCurrentHeap));
    (void)c;
}
void actLoad(Ctx& c) { wr32(c.r[3] + 16, rd32(c.r[4])); }
void actStart(Ctx& c) {
    wr32(c.r[3], 1);
    wr32(c.r[3] + 296, c.r[4]);
}

// ---- the J3D model ----
constexpr u32 kJ3dData = 0x80720000, kRootJoint = kJ3dData + 0x200, kMaterials = kJ3dData + 0x300;
constexpr u32 kCalc = 0x80730000;
void j3dModelLoad(Ctx& c) {
    // The first joint's scales as the game is given them.
    const u32 e = c.r[3] + 32 + rd32(c.r[3] + 32 + 12);
    note("J3DModelData(flags %08X, scales %g %g %g)", c.r[4], rdf32(e + 4), rdf32(e + 8), rdf32(e + 12));
    if (rd8(c.r[3]) == 'X') {
        c.r[3] = 0;
        return;
    }
    wr8(kJ3dData + 11, 0x35);
    wr32(kJ3dData + 24, kJ3dData + 0x100);
    wr32(kJ3dData + 0x100, kRootJoint);
    wr16(kJ3dData + 28, 2);
    wr32(kJ3dData + 32, kMaterials);
    wr32(kMaterials, kJ3dData + 0x400);
    wr32(kMaterials + 4, kJ3dData + 0x500);
    wr32(kJ3dData + 0x400 + 20, 0x10);
    c.r[3] = kJ3dData;
}
// An animation file whose first byte is 0xFF is refused; the object is the copy.
void j3dAnmLoad(Ctx& c) {
    note("J3DAnm(%s)", rd8(c.r[3]) == 0xFF ? "refused" : "loaded");
    wr32(c.r[3] + 4, 0x3F800000);  // the viewer sets the frame back to 0
    if (rd8(c.r[3]) == 0xFF) c.r[3] = 0;
}
void jointCalc(Ctx& c) {
    note("jointCalc(%u)", c.r[3]);
    c.r[3] = rd8(c.r[4] + 1) == 0xEE ? 0 : kCalc;
}
void btkIds(Ctx& c) { note("btk ids(%s)", c.r[4] == kJ3dData ? "data" : "?"); }
void bpkIds(Ctx& c) { note("bpk ids(%s)", c.r[4] == kJ3dData ? "data" : "?"); }
void brkIds(Ctx& c) { note("brk ids(%s)", c.r[4] == kJ3dData ? "data" : "?"); }
void materialSetUp(Ctx& c) { note("material %X", c.r[3] - kJ3dData); }
void j3dModelCt(Ctx& c) { note("J3DModel(%08X, %u)", c.r[5], c.r[6]); }
void drawBuffer(Ctx& c) { note("drawBuffer(%u)", c.r[4]); }

// ---- the drawing: each call recorded with its integer and float arguments ----
struct Drawn {
    const char* name;
    u32 addr;
    int ints, floats;
};
constexpr Drawn kDrawn[] = {
    {"GXSetProjection", 0x80300000, 2, 0},
    {"GXSetViewport", 0x80300010, 0, 6},
    {"GXSetScissor", 0x80300020, 4, 0},
    {"GXLoadPosMtxImm", 0x80300030, 2, 0},
    {"GXSetCurrentMtx", 0x80300040, 1, 0},
    {"GXSetNumChans", 0x80300050, 1, 0},
    {"GXSetChanCtrl", 0x80300060, 7, 0},
    {"GXSetChanMatColor", 0x80300070, 2, 0},
    {"GXSetNumTexGens", 0x80300080, 1, 0},
    {"GXSetNumTevStages", 0x80300090, 1, 0},
    {"GXSetNumIndStages", 0x803000A0, 1, 0},
    {"GXSetTevDirect", 0x803000B0, 1, 0},
    {"GXSetTevOrder", 0x803000C0, 4, 0},
    {"GXSetTevOp", 0x803000D0, 2, 0},
    {"GXSetBlendMode", 0x803000E0, 4, 0},
    {"GXSetAlphaCompare", 0x803000F0, 5, 0},
    {"GXSetZMode", 0x80300100, 3, 0},
    {"GXSetCullMode", 0x80300110, 1, 0},
    {"GXSetColorUpdate", 0x80300120, 1, 0},
    {"GXSetAlphaUpdate", 0x80300130, 1, 0},
    {"GXSetDstAlpha", 0x80300140, 2, 0},
    {"GXSetZCompLoc", 0x80300150, 1, 0},
    {"GXSetFog", 0x80300160, 2, 4},
    {"GXClearVtxDesc", 0x80300170, 0, 0},
    {"GXSetVtxDesc", 0x80300180, 2, 0},
    {"GXSetVtxAttrFmt", 0x80300190, 5, 0},
    {"GXBegin", 0x803001A0, 3, 0},
    {"GXSetTexCoordGen2", 0x803001B0, 6, 0},
    {"GXSetChanAmbColor", 0x803001C0, 2, 0},
    {"GXInitLightPos", 0x803001D0, 1, 3},
    {"GXInitLightColor", 0x803001E0, 2, 0},
    {"GXInitLightAttn", 0x803001F0, 1, 6},
    {"GXLoadLightObjImm", 0x80300200, 2, 0},
    {"fn_8005C7AC", 0x8005C7AC, 1, 0},
    {"fn_8005CBBC", 0x8005CBBC, 1, 0},
    {"fn_8001EC34", 0x8001EC34, 3, 1},
    {"fn_8005F518", 0x8005F518, 0, 0},
    {"fn_8005831C", 0x8005831C, 1, 0},
    {"fn_8005832C", 0x8005832C, 1, 0},
    {"fn_8005DF84", 0x8005DF84, 0, 0},
    {"fn_8005F498", 0x8005F498, 0, 0},
    {"fn_8005F5B0", 0x8005F5B0, 0, 0},
    {"fn_8005F280", 0x8005F280, 0, 0},
    {"fn_8005C2C0", 0x8005C2C0, 0, 0},
    {"fn_8005C2B8", 0x8005C2B8, 1, 0},
    {"fn_80059710", 0x80059710, 2, 0},
    {"fn_8005DB10", 0x8005DB10, 0, 0},
    {"fn_800581E8", 0x800581E8, 1, 0},
    {"fn_80059C54", 0x80059C54, 1, 0},
    {"fn_80059F6C", 0x80059F6C, 1, 0},
    {"fn_80057F90", 0x80057F90, 1, 0},
    {"fn_80015CF4", 0x80015CF4, 4, 0},
    {"J3DPSMtx34Copy__FPA4_fPA4_f", 0x80300210, 2, 0},
    {"fn_801C7814", 0x801C7814, 1, 0},
    {"viewCalc__8J3DModelFv", 0x80300220, 1, 0},
    {"drawInit__6J3DSysFv", 0x80300230, 1, 0},
    {"fn_800AAF5C", 0x800AAF5C, 0, 0},
    {"fn_801C043C", 0x801C043C, 1, 0},
    {"fn_801C0050", 0x801C0050, 1, 0},
};
constexpr u32 kDrawnCount = sizeof kDrawn / sizeof kDrawn[0];
bool g_recordDraws = false;
// fn_8005C2C0 answers this; the viewer must hand its low byte back.
u32 g_textureState = 0x1234;
template <u32 N>
void drawn(Ctx& c) {
    if (N == 43) c.r[3] = g_textureState;  // fn_8005C2C0
    if (!g_recordDraws) return;
    std::string line = kDrawn[N].name;
    line += "(";
    char buf[32];
    for (int i = 0; i < kDrawn[N].ints; ++i) {
        std::snprintf(buf, sizeof buf, "%s%X", i ? ", " : "", c.r[3 + i]);
        line += buf;
    }
    for (int i = 0; i < kDrawn[N].floats; ++i) {
        std::snprintf(buf, sizeof buf, "%s%g", i || kDrawn[N].ints ? ", " : "", c.f[1 + i]);
        line += buf;
    }
    g_calls.push_back(line + ")");
}
template <u32... N>
constexpr std::array<GuestFn, sizeof...(N)> drawnFns(std::integer_sequence<u32, N...>) {
    return {drawn<N>...};
}
const auto kDrawnFns = drawnFns(std::make_integer_sequence<u32, kDrawnCount>{});

struct Fn {
    const char* name;
    u32 addr;
    GuestFn fn;
};
const Fn kFns[] = {
    {"fn_8001CF64", 0x8001CF64, noted<"binInit">},
    {"fn_8001CFB4", 0x8001CFB4, binNode},
    {"fn_8001D3F4", 0x8001D3F4, binLoad},
    {"fn_8001D96C", 0x8001D96C, binPlace},
    {"fn_8001DE1C", 0x8001DE1C, noted<"actInit">},
    {"fn_8001DE90", 0x8001DE90, actLoad},
    {"fn_8001E7EC", 0x8001E7EC, animObj},
    {"fn_8001E8EC", 0x8001E8EC, noted<"animAttach">},
    {"fn_8001E908", 0x8001E908, actStart},
    {"fn_8001E938", 0x8001E938, noted<"animSetUp">},
    {"fn_80058850", 0x80058850, noted<"bindCalc">},
    {"fn_800589B0", 0x800589B0, calcPose},
    {"fn_8005AA34", 0x8005AA34, setFrame},
    {"fn_8005AA3C", 0x8005AA3C, noted<"setMotion">},
    {"fn_8005C8E4", 0x8005C8E4, txpInit},
    {"fn_8005C920", 0x8005C920, clkInit},
    {"fn_80061A24", 0x80061A24, noted<"prepare(motion)">},
    {"fn_80061B40", 0x80061B40, noted<"prepare(file)">},
    {"__ct__8S3DModelFll", 0x80090000, modelCtor},
    {"PSMTXIdentity", 0x800A0000, mtxIdentity},
    {"PSMTXCopy", 0x800A0100, mtxCopy},
    {"PSMTXInverse", 0x800A0200, mtxInverse},
    {"__ct__10JKRExpHeapFPvUlP7JKRHeapb", 0x800B0000, heapCtor},
    {"alloc__7JKRHeapFUliP7JKRHeap", 0x800B0100, heapAlloc},
    {"freeAll__10JKRExpHeapFv", 0x800B0200, heapFreeAll},
    {"load__22J3DModelLoaderDataBaseFPCvUl", 0x801A0000, j3dModelLoad},
    {"load__20J3DAnmLoaderDataBaseFPCv", 0x801A0100, j3dAnmLoad},
    {"fn_801CC844", 0x801CC844, jointCalc},
    {"searchUpdateMaterialID__19J3DAnmTextureSRTKeyFP12J3DModelData", 0x801A0200, btkIds},
    {"searchUpdateMaterialID__11J3DAnmColorFP12J3DModelData", 0x801A0300, bpkIds},
    {"searchUpdateMaterialID__15J3DAnmTevRegKeyFP12J3DModelData", 0x801A0400, brkIds},
    {"fn_801CA7A4", 0x801CA7A4, noted<"animator">},
    {"fn_801BC7D4", 0x801BC7D4, materialSetUp},
    {"entryTevRegAnimator__12J3DModelDataFP15J3DAnmTevRegKey", 0x801A0500, noted<"brk entry">},
    {"entryMatColorAnimator__12J3DModelDataFP11J3DAnmColor", 0x801A0600, noted<"bpk entry">},
    {"fn_801C6E54", 0x801C6E54, noted<"btk entry">},
    {"__ct__8J3DModelFP12J3DModelDataUlUl", 0x801A0700, j3dModelCt},
    {"fn_801BFF44", 0x801BFF44, drawBuffer},
};
constexpr u32 kFnCount = sizeof kFns / sizeof kFns[0];
constexpr u32 kAllCount = kFnCount + kDrawnCount;
FuncEntry g_funcs[kAllCount];  // sorted by address, as a module's table is
SymEntry g_syms[kAllCount];
GameModule g_module{kModuleAbiVersion, "GQVE01", g_funcs, kAllCount, g_syms, kAllCount, nullptr, 0, nullptr};

// Swaps the stand-in at a canonical address for this scope.
struct Swap {
    Swap(u32 addr, GuestFn fn) {
        for (FuncEntry& f : g_funcs)
            if (f.addr == addr) entry = &f;
        old = entry->fn;
        entry->fn = fn;
    }
    ~Swap() { entry->fn = old; }
    FuncEntry* entry = nullptr;
    GuestFn old = nullptr;
};
// The game's preparation turns the inverse bind matrices' offset into an
// address: here they follow the material record, at +416.
void prepareWithInverses(Ctx& c) { wr32(c.r[3] + 56, c.r[3] + 128 + 288); }

// ---- files ----
void put16(Bytes& b, std::size_t at, u32 v) { b[at] = u8(v >> 8), b[at + 1] = u8(v); }
void put32(Bytes& b, std::size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = u8(v >> (24 - 8 * i));
}
// An mdl file: joints at 8, textures at 36, one material record at 128
// (one texture slot).
Bytes mdlFile(u32 joints, u32 textures = 2) {
    Bytes b(128 + 288, 0);
    put16(b, 8, joints);
    put16(b, 36, textures);
    put16(b, 40, 1);
    put32(b, 104, 128);
    b[128 + 7] = 1;
    return b;
}
Bytes keyFile(u32 joints, u32 frames) {
    Bytes b(48, 0);
    put16(b, 2, joints);
    put16(b, 6, frames);
    return b;
}
// A texture pattern of one entry: material, slot 0, the textures per frame.
Bytes txpFile(u32 material, std::vector<u32> textures) {
    Bytes b(12 + 12 + 2 * textures.size(), 0);
    put16(b, 4, 1);
    put16(b, 6, u32(textures.size()));
    put16(b, 12 + 2, material);
    put32(b, 12 + 8, 24);
    for (std::size_t i = 0; i < textures.size(); ++i) put16(b, 24 + 2 * i, textures[i]);
    return b;
}
LoadEntry mdlEntry(const std::string& name, u32 joints, u32 frames) {
    LoadEntry e;
    e.kind = 0;
    e.name = name;
    e.modelFile = mdlFile(joints);
    if (frames) e.motionFile = keyFile(joints, frames);
    return e;
}
// The same with its inverse bind matrices in the file, at +128 + 288 (the
// game's preparation finds them there with prepareWithInverses).
LoadEntry mdlEntryWithInverses(const std::string& name, u32 joints, u32 frames) {
    LoadEntry e = mdlEntry(name, joints, frames);
    e.modelFile.resize(128 + 288 + 96, 0);
    return e;
}
// A bin model; with `action`, an action animation of 45 frames.
LoadEntry binEntry(const std::string& name, const char* action = nullptr) {
    LoadEntry e;
    e.kind = 1;
    e.name = name;
    e.modelFile = Bytes(64, 1);
    if (action) {
        Bytes act(40, 0);
        put32(act, 0, 45);  // the stand-in reads the frame count from here
        e.anims.push_back({7, action, act});
    }
    return e;
}

class ViewerGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (u32 i = 0; i < kFnCount; ++i) {
            g_funcs[i] = {kFns[i].addr, kFns[i].fn};
            g_syms[i] = {kFns[i].name, kFns[i].addr};
        }
        for (u32 i = 0; i < kDrawnCount; ++i) {
            g_funcs[kFnCount + i] = {kDrawn[i].addr, kDrawnFns[i]};
            g_syms[kFnCount + i] = {kDrawn[i].name, kDrawn[i].addr};
        }
        std::sort(g_funcs, g_funcs + kAllCount, [](const FuncEntry& a, const FuncEntry& b) { return a.addr < b.addr; });
    }
    void SetUp() override {
        ASSERT_NE(allocGuestMemory(), nullptr);
        std::memset(hostp(kCachedBase), 0, kMem1Size);
        setGameModule(&g_module);
        GuestSide& g = guestSide();
        g.heapReady = false;
        g.heapUsed = 0;
        g.pieces.clear();
        g.viewerFrames = 0;
        withState([](ViewerState& s) { s = ViewerState{}; });
        g_calls.clear();
        g_poseFrames.clear();
        g_travel = 1;
        g_gameBump = kGameHeap;
        wr32(kSystemHeap, 0x80401000);
        wr32(kCurrentHeap, 0x80402000);
        wr32(kRootHeap, 0x80400000);
        unsetenv("QV_DEV_VIEWER_FRAME");
        c_ = Ctx{};
        c_.r[1] = 0x80300000;
    }
    void TearDown() override {
        setOpen(false);
        setGameModule(nullptr);
    }
    // Runs one guest frame with this request pending; the log lines.
    std::string frameWith(ViewerRequest r) {
        setOpen(true);
        submitRequest(std::move(r));
        testing::internal::CaptureStdout();
        guestFrame(c_);
        return testing::internal::GetCapturedStdout();
    }
    // The same with the game's preparation placing the inverse bind matrices.
    std::string frameWithInverses(ViewerRequest r) {
        Swap swap(0x80061B40, prepareWithInverses);
        return frameWith(std::move(r));
    }
    template <class F>
    auto state(F&& f) {
        return withState(f);
    }
    Ctx c_;
};

// The heap waits for the game's root heap, is made once with the game's
// constructor, and leaves the game's heap words as they were.
TEST_F(ViewerGame, TheModelHeapWaitsForTheGameAndKeepsItsWords) {
    wr32(kRootHeap, 0);
    ViewerRequest r;
    r.entries.push_back(mdlEntry("a.mdl", 2, 0));
    std::string log = frameWith(r);
    EXPECT_EQ(state([](ViewerState& s) { return s.statusText; }), "game heaps not ready");
    EXPECT_TRUE(g_calls.empty()) << g_calls.front();
    EXPECT_EQ(log.find("[viewer] loaded"), std::string::npos) << "a request that waits for the heaps is gone";

    wr32(kRootHeap, 0x81900000);  // outside the cached main memory
    frameWith(r);
    EXPECT_FALSE(guestSide().heapReady);

    wr32(kRootHeap, 0x80400000);
    log = frameWith(r);
    EXPECT_NE(log.find("[viewer] model heap 82000000: 32704 KiB\n"), std::string::npos) << log;
    ASSERT_GE(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0], "JKRExpHeap(81811000, 82000000, 01FF0000, 80400000, 0)");
    EXPECT_EQ(g_calls[1], "freeAll(81811000)");
    EXPECT_EQ(rd32(kSystemHeap), 0x80401000u);
    EXPECT_EQ(rd32(kCurrentHeap), 0x80402000u);
    EXPECT_EQ(g_ctorCurrentHeap, kHeapObject) << "the model is built with the viewer's heap current";
    g_calls.clear();
    frameWith(r);
    EXPECT_EQ(g_calls[0], "freeAll(81811000)") << "made once; emptied at every load";
}

// Allocations are counted in 32-byte steps; a short file still takes 32.
TEST_F(ViewerGame, AllocationsCountIn32ByteSteps) {
    ASSERT_TRUE(ensureModelHeap(c_));
    const struct { u32 size, used; } kCases[] = {{1, 32}, {31, 64}, {32, 96}, {33, 160}};
    for (const auto& k : kCases) {
        const u32 a = guestAlloc(c_, k.size);
        EXPECT_EQ(a % 32, 0u);
        EXPECT_EQ(guestSide().heapUsed, k.used) << k.size;
    }
    const u32 a = copyToGuest(c_, Bytes{1, 2, 3, 4, 5});
    EXPECT_EQ(guestSide().heapUsed, 192u);
    EXPECT_EQ(rd32(a), 0x01020304u);
    EXPECT_EQ(copyToGuest(c_, Bytes(0x2000000, 0)), 0u) << "a file the heap cannot take";
    resetModelHeap(c_);
    EXPECT_EQ(guestSide().heapUsed, 0u);
}

// The caller's registers come back unchanged from every guest call.
TEST_F(ViewerGame, GuestCallsLeaveTheCallersRegisters) {
    for (u32 i = 0; i < 32; ++i) c_.r[i] = 0x1000 + i, c_.f[i] = c_.ps1[i] = double(i) / 3;
    const Ctx before = c_;
    ensureModelHeap(c_);
    guestAlloc(c_, 64);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(std::memcmp(before.r, c_.r, sizeof c_.r), 0);
    EXPECT_EQ(std::memcmp(before.f, c_.f, sizeof c_.f), 0);
    EXPECT_EQ(std::memcmp(before.ps1, c_.ps1, sizeof c_.ps1), 0);
}

// The load report, its texts and the scene's centre and radius.
TEST_F(ViewerGame, LoadReports) {
    // Nothing to load.
    ViewerRequest empty;
    empty.label = "nothing";
    std::string log = frameWith(empty);
    EXPECT_NE(log.find("[viewer] loaded nothing: 0/0 models, heap 0 KiB used, centre 0 0 0 radius 100\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(state([](ViewerState& s) { return s.summaryText; }), "0 models");

    // The request's box alone sets centre and radius.
    ViewerRequest boxed;
    boxed.label = "box";
    boxed.box.min = {0, 0, 0}, boxed.box.max = {6, 8, 0};
    log = frameWith(boxed);
    EXPECT_NE(log.find("centre 3 4 0 radius 5\n"), std::string::npos) << log;

    // Three entries, one the game refuses, one of an unknown kind.
    ViewerRequest three;
    three.label = "/Map/map3.arc";
    three.entries.push_back(mdlEntry("a.mdl", 2, 0));
    LoadEntry broken;
    broken.kind = 1;
    broken.name = "broken.bin";
    broken.modelFile = Bytes(40, 0xFF);
    three.entries.push_back(broken);
    LoadEntry odd = mdlEntry("odd", 1, 0);
    odd.kind = 9;
    three.entries.push_back(odd);
    three.entries.push_back(mdlEntry("b.mdl", 3, 0));
    log = frameWith(three);
    EXPECT_NE(log.find("[viewer] loaded /Map/map3.arc: 2/4 models, heap "), std::string::npos) << log;
    EXPECT_NE(log.find(" - 2 of 4 failed to load (first: broken.bin)\n"), std::string::npos) << log;
    state([](ViewerState& s) {
        EXPECT_EQ(s.summaryText, "2 models");
        EXPECT_EQ(s.statusText, "2 of 4 failed to load (first: broken.bin)");
        EXPECT_EQ(s.animText, "") << "bind poses are not animated";
        EXPECT_EQ(s.shotName, "/Map/map3.arc");
        EXPECT_EQ(s.pieceCount, 2u);
        return 0;
    });
    EXPECT_EQ(guestSide().pieces[1].name, "b.mdl");

    // One model with a joint animation of 120 frames.
    ViewerRequest one;
    one.label = "/Chara/olloe.arc:olloe.mdl";
    one.entries.push_back(mdlEntry("olloe.mdl", 3, 120));
    log = frameWith(one);
    state([](ViewerState& s) {
        EXPECT_EQ(s.summaryText, "3 joints, 120 frames");
        EXPECT_EQ(s.animText, "key 120f");
        EXPECT_EQ(s.shotName, "olloe.arc:olloe") << "the stem of the label";
        EXPECT_EQ(s.frameCount, 120u);
        return 0;
    });
}

// The bind pose: each joint at the identity (no inverse bind matrices), the
// summary "bind pose", the scene box from the joints.
TEST_F(ViewerGame, BindPoseWithoutInverseMatrices) {
    ViewerRequest r;
    r.label = "m";
    r.entries.push_back(mdlEntry("m.mdl", 3, 0));
    frameWith(r);
    const std::vector<std::string> want = {"JKRExpHeap(81811000, 82000000, 01FF0000, 80400000, 0)",
                                           "freeAll(81811000)",
                                           "prepare(file)",
                                           "prepare(motion)",
                                           "S3DModel(r5=0)",
                                           "setMotion",
                                           "PSMTXIdentity(+0)",
                                           "PSMTXIdentity(+1)",
                                           "PSMTXIdentity(+2)",
                                           "bindCalc"};
    EXPECT_EQ(g_calls, want);
    EXPECT_EQ(state([](ViewerState& s) { return s.summaryText; }), "3 joints, bind pose");
    ASSERT_EQ(guestSide().pieces.size(), 1u);
    EXPECT_TRUE(guestSide().pieces[0].noFrameControl);
    for (u32 i = 0; i < 128; i += 4) EXPECT_EQ(rd32(g_model + 44 + i), 0u) << "animation slots cleared";
    // The motion the viewer made: 3 joints, one frame, sections at 32.
    const u32 motion = guestSide().pieces[0].motion;
    EXPECT_EQ(rd16(motion + 2), 3u);
    EXPECT_EQ(rd16(motion + 6), 1u);
    EXPECT_EQ(rd32(motion + 28), 32u);
    EXPECT_EQ(makeBindPoseMotion(1).size(), 160u);
    EXPECT_EQ(makeBindPoseMotion(2).size(), 168u);
}

// With inverse bind matrices the box comes from 24 poses over the
// animation: frames 0, 99/23, ..., 99 for 100 frames; one pose for 1 frame
// (each between the pose at 0 before and after, then the frame's own).
TEST_F(ViewerGame, SampledPosesAndTheirBox) {
    const struct {
        u32 frames;
        std::vector<double> want;
    } kCases[] = {
        {1, {0.0, 0.0, 0.0, 0.0}},
        {100, {}},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.frames);
        g_poseFrames.clear();
        ViewerRequest r;
        r.label = "anim";
        r.entries.push_back(mdlEntryWithInverses("anim.mdl", 2, k.frames));
        const std::string log = frameWithInverses(r);
        std::vector<double> want = k.want;
        if (want.empty()) {
            want.push_back(0);
            for (int s = 0; s < 24; ++s) want.push_back(s * 99.0 / 23);
            want.push_back(0);
            want.push_back(0);  // the frame's own pose: the automatic fit holds playback
        }
        EXPECT_EQ(g_poseFrames, want);
        if (k.frames == 100) {
            // Joint 0 travels 0..99 in x, joint 1 sits at 1 + f, 2, 3.
            EXPECT_NE(log.find("centre 50 1 2 radius 50\n"), std::string::npos) << log;
        }
    }
}

// A cutscene model whose joints travel far beyond the scene's box follows
// its joint centre; the box is widened only by the pose at frame 0.
TEST_F(ViewerGame, FarTravelTurnsFollowOn) {
    g_travel = 10;
    ViewerRequest r;
    r.label = "cut";
    r.box.min = {0, 0, 0}, r.box.max = {2, 2, 2};
    r.entries.push_back(mdlEntryWithInverses("cut.mdl", 2, 30));
    const std::string log = frameWithInverses(r);
    EXPECT_NE(log.find("[viewer] loaded cut [follow]: 1/1 models"), std::string::npos) << log;
    EXPECT_TRUE(guestSide().follow);
    // The box's centre (1, 1, 1) less the bind mean (0, 0, 0: the file's inverse matrices are zero).
    EXPECT_EQ(guestSide().followOffset, (std::array<float, 3>{1, 1, 1}));
    // Box = request box widened by joints at frame 0: (0,0,0)-(2,2,3).
    EXPECT_NE(log.find("centre 1 1 2 radius 2\n"), std::string::npos) << log;
}

// Further animations: one that fits is attached, one that does not is
// skipped with a line and the model still loads.
TEST_F(ViewerGame, TexturePatternsThatFitAndThatDoNot) {
    ViewerRequest r;
    r.label = "hero";
    LoadEntry e = mdlEntry("hero.mdl", 1, 10);
    e.anims.push_back({1, "Chara/hero_eye.txp", txpFile(0, {0, 1, 1})});
    e.anims.push_back({1, "bad_material.txp", txpFile(3, {0})});
    e.anims.push_back({1, "bad_texture.txp", txpFile(0, {2})});
    e.anims.push_back({3, "ignored.bck", Bytes(40, 0)});
    r.entries.push_back(e);
    const std::string log = frameWith(r);
    EXPECT_NE(log.find("[viewer] bad_material.txp does not fit this model's materials: skipped\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[viewer] bad_texture.txp does not fit this model's materials: skipped\n"), std::string::npos)
        << log;
    ASSERT_EQ(guestSide().pieces.size(), 1u);
    const LoadedPiece& p = guestSide().pieces[0];
    ASSERT_EQ(p.anims.size(), 1u);
    EXPECT_EQ(rd32(p.model + 44), p.anims[0].target);
    EXPECT_EQ(state([](ViewerState& s) { return s.animText; }), "key 10f, txp hero_eye 3f");
}

// A bin model with an action animation and no placement gets the identity;
// with a placement, the game's node routine places it.
TEST_F(ViewerGame, BinModelsPlacedAndAnimated) {
    ViewerRequest r;
    r.label = "room";
    const LoadEntry plain = binEntry("chair.bin", "chair.anm");
    r.entries.push_back(plain);
    LoadEntry placed = plain;
    placed.anims.clear();
    placed.name = "table.bin";
    placed.hasPlacement = 1;
    placed.placement = {0, 0, -1, 10, 0, 1, 0, 20, 1, 0, 0, 30};
    r.entries.push_back(placed);
    const std::string log = frameWith(r);
    ASSERT_EQ(guestSide().pieces.size(), 2u) << log;
    const LoadedPiece& a = guestSide().pieces[0];
    for (int i = 0; i < 12; ++i) EXPECT_EQ(rdf32(a.placement + 4 * i), identityPlacement()[i]) << i;
    ASSERT_EQ(a.anims.size(), 1u);
    EXPECT_EQ(a.anims[0].frameCount, 45u);
    EXPECT_NE(a.binObject, 0u);
    const std::vector<std::string> placing = {"PSMTXCopy", "binPlace(0)", "binNode(5, placement)",
                                              "binNode(-2, block)"};
    auto at = std::search(g_calls.begin(), g_calls.end(), placing.begin(), placing.end());
    EXPECT_NE(at, g_calls.end());
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "PSMTXCopy"), 1) << "the unplaced chair is not placed";
    EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), "anim 81811000"), g_calls.end())
        << "the action object is built with the viewer's heap current";
    EXPECT_EQ(rdf32(kBinBlock + 84 + 12), 10.0f);
    EXPECT_EQ(state([](ViewerState& s) { return s.animText; }), "1 animated models");
}

// Playback and QV_DEV_VIEWER_FRAME: clamped to the loaded frames, stopped.
TEST_F(ViewerGame, FrameSwitchAndPlayback) {
    const struct {
        const char* value;
        float frame;
    } kCases[] = {{"500", 119}, {"-3", 0}, {"42.5", 42.5f}};
    for (const auto& k : kCases) {
        setenv("QV_DEV_VIEWER_FRAME", k.value, 1);
        ViewerRequest r;
        r.entries.push_back(mdlEntry("m.mdl", 1, 120));
        frameWith(r);
        state([&](ViewerState& s) {
            EXPECT_EQ(s.frame, k.frame) << k.value;
            EXPECT_FALSE(s.playing);
            s.playing = true;  // what the window's play button does
            return 0;
        });
    }
    unsetenv("QV_DEV_VIEWER_FRAME");
    // Playing on past the end wraps with loop, stops on the last frame without.
    state([](ViewerState& s) {
        s.frame = 119.5f, s.speed = 1, s.loop = true;
        return 0;
    });
    guestFrame(c_);
    EXPECT_FLOAT_EQ(state([](ViewerState& s) { return s.frame; }), 0.5f);
    state([](ViewerState& s) {
        s.frame = 119.5f, s.loop = false;
        return 0;
    });
    guestFrame(c_);
    state([](ViewerState& s) {
        EXPECT_EQ(s.frame, 119.0f);
        EXPECT_FALSE(s.playing);
        return 0;
    });
    // Closed: nothing runs, not even the frame counter.
    const u32 frames = guestSide().viewerFrames;
    setOpen(false);
    guestFrame(c_);
    EXPECT_EQ(guestSide().viewerFrames.load(), frames);
}

// A J3D model file: one JNT1 block at 32 with the joints' scales.
Bytes bmdFile(std::vector<std::array<float, 3>> scales, char first = 'J') {
    const u32 n = u32(scales.size());
    Bytes b(32 + 16 + 64 * n, 0);
    b[0] = u8(first);
    std::memcpy(b.data() + 32, "JNT1", 4);
    put32(b, 36, 16 + 64 * n);
    put16(b, 40, n);
    put32(b, 44, 16);
    for (u32 i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            u32 bits;
            std::memcpy(&bits, &scales[i][k], 4);
            put32(b, 48 + 64 * i + 4 + 4 * k, bits);
        }
    return b;
}
LoadEntry bmdEntry(const std::string& name, std::vector<std::array<float, 3>> scales) {
    LoadEntry e;
    e.kind = 2;
    e.name = name;
    e.modelFile = bmdFile(std::move(scales));
    return e;
}
// A J3D animation: its signed frame count at 2; byte 0 0xFF is refused by
// the game, byte 1 0xEE gets no joint calculator.
Bytes j3dAnim(s16 frames, u8 b0 = 0, u8 b1 = 0) {
    Bytes b(32, 0);
    b[0] = b0, b[1] = b1;
    put16(b, 2, u16(frames));
    return b;
}

// The J3D loader: the joint scales mended on the host, the model data with
// the loader's flags, the first bck attached through its calculator (a
// second one not loaded at all), an animator for every material before the
// material animations are entered, the model with r6 = 0 and its two draw
// buffers, and a line for each animation left out.
TEST_F(ViewerGame, J3dModelsAndTheirAnimations) {
    ViewerRequest r;
    r.label = "ghost";
    LoadEntry e = bmdEntry("teresa.bmd", {{0, 2, 0.0005f}, {1, 1, 1}});
    e.anims.push_back({3, "wait.bck", j3dAnim(0)});
    e.anims.push_back({3, "walk.bck", j3dAnim(90)});
    e.anims.push_back({4, "eyes.btk", j3dAnim(-4)});
    e.anims.push_back({6, "glow.brk", j3dAnim(30)});
    e.anims.push_back({5, "bad.bpk", j3dAnim(5, 0xFF)});
    e.anims.push_back({1, "ignored.txp", Bytes(40, 0)});
    r.entries.push_back(e);
    const std::string log = frameWith(r);
    const std::vector<std::string> want = {
        "JKRExpHeap(81811000, 82000000, 01FF0000, 80400000, 0)",
        "freeAll(81811000)",
        "J3DModelData(flags 54020000, scales 1 2 1)",
        "J3DAnm(loaded)",
        "jointCalc(5)",
        "J3DAnm(loaded)",
        "btk ids(data)",
        "J3DAnm(loaded)",
        "brk ids(data)",
        "J3DAnm(refused)",
        "animator",
        "material 400",
        "animator",
        "material 500",
        "btk entry",
        "brk entry",
        "J3DModel(00010000, 0)",
        "drawBuffer(1024)",
        "drawBuffer(1024)",
    };
    EXPECT_EQ(g_calls, want);
    EXPECT_NE(log.find("[viewer] teresa.bmd: an animation failed to load\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[viewer] loaded ghost: 1/1 models"), std::string::npos) << log;
    ASSERT_EQ(guestSide().pieces.size(), 1u);
    const LoadedPiece& p = guestSide().pieces[0];
    ASSERT_EQ(p.anims.size(), 3u);
    EXPECT_EQ(p.anims[0].name, "wait.bck");
    EXPECT_EQ(p.anims[0].frameCount, 1u) << "a stored count of 0 counts as 1";
    EXPECT_EQ(p.anims[1].frameCount, 1u) << "a negative count counts as 1";
    EXPECT_EQ(p.anims[2].frameCount, 30u);
    EXPECT_EQ(rd32(p.anims[0].target + 4), 0u) << "the animation's frame back at 0";
    EXPECT_EQ(rd32(kRootJoint + 88), kCalc);
    EXPECT_EQ(rd32(kJ3dData + 0x400 + 20), 0x11u) << "bit 0 set, the rest kept";
    EXPECT_NE(rd32(kJ3dData + 0x500 + 48), 0u);
    EXPECT_NE(p.drawBufferA, 0u);
    EXPECT_NE(p.drawBufferB, 0u);
    EXPECT_EQ(rd32(kCurrentHeap), 0x80402000u) << "the game's current heap put back";
    state([](ViewerState& s) {
        EXPECT_EQ(s.frameCount, 30u);
        EXPECT_EQ(s.animText, "bck wait 1f, btk eyes 1f, brk glow 30f");
        return 0;
    });

    // A bck without a calculator is left out and the next one attaches; a
    // model the game refuses fails the entry.
    ViewerRequest two;
    two.label = "two";
    LoadEntry a = e;
    a.anims = {{3, "nocalc.bck", j3dAnim(10, 0, 0xEE)}, {3, "second.bck", j3dAnim(20)}};
    two.entries.push_back(a);
    LoadEntry refused = e;
    refused.name = "refused.bmd";
    refused.modelFile = bmdFile({{1, 1, 1}}, 'X');
    two.entries.push_back(refused);
    const std::string log2 = frameWith(two);
    EXPECT_NE(log2.find("[viewer] teresa.bmd: an animation failed to load\n"), std::string::npos) << log2;
    EXPECT_NE(log2.find(" - 1 of 2 failed to load (first: refused.bmd)\n"), std::string::npos) << log2;
    ASSERT_EQ(guestSide().pieces.size(), 1u);
    ASSERT_EQ(guestSide().pieces[0].anims.size(), 1u);
    EXPECT_EQ(guestSide().pieces[0].anims[0].name, "second.bck");
}

// The joint-scale mend leaves files without a JNT1 block, or with a block
// size below 8, as they are.
TEST_F(ViewerGame, JointScalesOnlyInAJnt1Block) {
    Bytes good = bmdFile({{0, -0.0001f, 3}});
    fixJointScales(good);
    EXPECT_EQ(good, bmdFile({{1, 1, 3}}));
    Bytes other = bmdFile({{0, 0, 0}});
    std::memcpy(other.data() + 32, "MAT3", 4);
    const Bytes otherBefore = other;
    fixJointScales(other);
    EXPECT_EQ(other, otherBefore);
    Bytes small = bmdFile({{0, 0, 0}});
    put32(small, 36, 4);
    const Bytes smallBefore = small;
    fixJointScales(small);
    EXPECT_EQ(small, smallBefore);
    Bytes cut = bmdFile({{0, 0, 0}});
    cut.resize(40);
    const Bytes cutBefore = cut;
    fixJointScales(cut);
    EXPECT_EQ(cut, cutBefore);
}

}  // namespace

namespace {

std::vector<std::string> g_hostCalls;
void hostCull(bool d) { g_hostCalls.push_back(std::string("cull off ") + (d ? "1" : "0")); }
void hostBias(float c0, float s0, float c1, float s1, float cl) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "depth bias %g %g %g %g %g", c0, s0, c1, s1, cl);
    g_hostCalls.push_back(buf);
}
void hostWire(bool on, u32 rgba) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "wireframe %d %08X", int(on), rgba);
    g_hostCalls.push_back(buf);
}
void hostTextures(bool off) { g_hostCalls.push_back(std::string("textures off ") + (off ? "1" : "0")); }

class ViewerDraw : public ViewerGame {
protected:
    void SetUp() override {
        ViewerGame::SetUp();
        setDrawHooks({hostCull, hostBias, hostWire, hostTextures});
        g_hostCalls.clear();
    }
    void TearDown() override {
        g_recordDraws = false;
        setDrawHooks({});
        ViewerGame::TearDown();
    }
    // Loads the request, then records one guest frame's calls.
    std::vector<std::string> drawFrame(ViewerRequest r) {
        frameWith(std::move(r));
        g_calls.clear();
        g_hostCalls.clear();
        g_recordDraws = true;
        guestFrame(c_);
        g_recordDraws = false;
        return g_calls;
    }
};

const std::vector<std::string> kBackdrop = {
    "GXSetProjection(81810000, 1)",
    "GXSetViewport(0, 0, 640, 480, 0, 1)",
    "GXSetScissor(0, 0, 280, 1E0)",
    "GXLoadPosMtxImm(81810040, 0)",
    "GXSetCurrentMtx(0)",
    "GXSetNumChans(1)",
    "GXSetChanCtrl(4, 0, 0, 0, 0, 0, 2)",
    "GXSetChanMatColor(4, 81810070)",
    "GXSetNumTexGens(0)",
    "GXSetNumTevStages(1)",
    "GXSetNumIndStages(0)",
    "GXSetTevDirect(0)",
    "GXSetTevOrder(0, FF, FF, 4)",
    "GXSetTevOp(0, 4)",
    "GXSetBlendMode(0, 1, 0, 0)",
    "GXSetAlphaCompare(7, 0, 0, 7, 0)",
    "GXSetZMode(1, 7, 1)",
    "GXSetCullMode(0)",
    "GXSetColorUpdate(1)",
    "GXSetAlphaUpdate(0)",
    "GXSetDstAlpha(0, 0)",
    "GXSetZCompLoc(1)",
    "GXSetFog(0, 81810070, 0, 0, 0, 0)",
    "GXClearVtxDesc()",
    "GXSetVtxDesc(9, 1)",
    "GXSetVtxAttrFmt(0, 9, 1, 4, 0)",
    "GXBegin(80, 0, 4)",
};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
const std::vector<std::string> kScene = {"GXSetProjection(81810100, 0)",
                                         "GXSetViewport(0, 0, 640, 480, 0, 1)",
                                         "GXSetScissor(0, 0, 280, 1E0)",
                                         "GXSetZMode(1, 3, 1)",
                                         "fn_8005C2C0()",
                                         "fn_8005C2B8(1)"};
const std::vector<std::string> kTexGens = {
    "GXSetTexCoordGen2(0, 1, 4, 3C, 0, 7D)", "GXSetTexCoordGen2(1, 1, 5, 3C, 0, 7D)",
    "GXSetTexCoordGen2(2, 1, 6, 3C, 0, 7D)", "GXSetTexCoordGen2(3, 1, 7, 3C, 0, 7D)",
    "GXSetTexCoordGen2(4, 1, 8, 3C, 0, 7D)", "GXSetTexCoordGen2(5, 1, 9, 3C, 0, 7D)",
    "GXSetTexCoordGen2(6, 1, A, 3C, 0, 7D)", "GXSetTexCoordGen2(7, 1, B, 3C, 0, 7D)"};
const std::vector<std::string> kLight = {
    "GXSetChanAmbColor(4, 81810078)", "GXInitLightPos(81810200, 0, 0, 0)", "GXInitLightColor(81810200, 8181007C)",
    "GXInitLightAttn(81810200, 1, 0, 0, 1, 0, 0)", "GXLoadLightObjImm(81810200, 1)"};
std::vector<std::string> mdlNormal(const std::string& m) {
    return join({kTexGens,
                 {"fn_80059710(" + m + ", 81810140)", "fn_80057F90(0)", "fn_8005DB10()", "fn_8005832C(1)",
                  "fn_80059C54(" + m + ")", "fn_8005832C(0)", "fn_80059F6C(" + m + ")"}});
}
std::string hex(u32 v) {
    char b[12];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// With nothing loaded only the backdrop is drawn, every frame, in its colour.
TEST_F(ViewerDraw, NothingLoadedDrawsTheBackdropAlone) {
    withState([](ViewerState& s) { s.backdrop = {0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f}; });
    EXPECT_EQ(drawFrame(ViewerRequest{}), kBackdrop);
    EXPECT_EQ(rd32(0x81810070), 0x102030FFu);
    EXPECT_EQ(rdf32(0x81810000), 0.003125f);
    EXPECT_EQ(rdf32(0x81810014), -0.0041666669f);
    EXPECT_EQ(rdf32(0x8181003C), 1.0f);
    EXPECT_TRUE(g_hostCalls.empty());
    g_calls.clear();
    g_recordDraws = true;
    guestFrame(c_);
    EXPECT_EQ(g_calls, kBackdrop);
}

// The call sequence of each display mode after the backdrop, and the host
// graphics calls around it.
TEST_F(ViewerDraw, GoldenSequencesPerMode) {
    ViewerRequest one;
    one.label = "m";
    one.entries.push_back(mdlEntry("m.mdl", 1, 10));

    // Plain.
    std::vector<std::string> calls = drawFrame(one);
    const std::string m = hex(guestSide().pieces[0].model);
    const std::vector<std::string> normal = join({kScene, mdlNormal(m), {"fn_8005C2B8(34)"}, kLight, kLight});
    EXPECT_EQ(calls, join({kBackdrop, normal}));
    EXPECT_EQ(g_hostCalls, (std::vector<std::string>{"cull off 0", "textures off 0", "textures off 0", "cull off 0"}));

    // Textures off and back faces shown.
    withState([](ViewerState& s) { s.texturesOn = false, s.backFaces = true; });
    drawFrame(one);
    EXPECT_EQ(g_hostCalls, (std::vector<std::string>{"cull off 1", "textures off 1", "textures off 0", "cull off 0"}));

    // Wire over the surfaces: the surfaces pushed back, then the lines.
    withState([](ViewerState& s) { s.texturesOn = true, s.backFaces = false, s.wireMode = 1; });
    calls = drawFrame(one);
    EXPECT_EQ(calls, join({kBackdrop, normal, normal}));
    EXPECT_EQ(g_hostCalls,
              (std::vector<std::string>{"cull off 0", "depth bias 8 2 8 2 0", "textures off 0", "textures off 0",
                                        "depth bias 0 0 0 0 0", "wireframe 1 FFD833FF", "textures off 0",
                                        "textures off 0", "wireframe 0 FFD833FF", "cull off 0"}));
    // Only the lines.
    withState([](ViewerState& s) { s.wireMode = 2; });
    calls = drawFrame(one);
    EXPECT_EQ(calls, join({kBackdrop, normal}));
    EXPECT_EQ(g_hostCalls, (std::vector<std::string>{"cull off 0", "wireframe 1 FFD833FF", "textures off 0",
                                                     "textures off 0", "wireframe 0 FFD833FF", "cull off 0"}));

    // A ghost: the ghost layer around the mdl pass, then bin and bmd passes.
    withState([](ViewerState& s) {
        s.wireMode = 0;
        s.ghostAlpha = 0.5f;
        s.ghostColour = {1, 0.5f, 0, 1};
        s.isGhost = true;
    });
    calls = drawFrame(one);
    const std::string m2 = hex(guestSide().pieces[0].model);
    const std::vector<std::string> ghost = join({
        {"fn_8005F518()", "GXSetAlphaUpdate(1)", "fn_8005831C(1)", "fn_8005832C(1)"},
        kScene,
        kTexGens,
        {"fn_80059710(" + m2 + ", 81810140)", "fn_8005DB10()", "fn_800581E8(81810074)", "GXSetDstAlpha(1, 7F)",
         "fn_8005832C(1)", "fn_80059C54(" + m2 + ")", "fn_800581E8(81810074)", "GXSetDstAlpha(1, 7F)", "fn_8005832C(1)",
         "fn_80059F6C(" + m2 + ")", "GXSetDstAlpha(1, FF)", "fn_8005C2B8(34)"},
        {"fn_8005DF84()", "fn_8005831C(1)", "fn_8005832C(1)", "GXSetDstAlpha(0, 0)", "fn_8005F498()", "fn_8005F5B0()",
         "fn_8005F280()", "GXSetAlphaUpdate(0)", "GXSetProjection(81810100, 0)", "GXSetViewport(0, 0, 640, 480, 0, 1)",
         "GXSetScissor(0, 0, 280, 1E0)"},
        kLight,
        kLight,
    });
    EXPECT_EQ(calls, join({kBackdrop, ghost}));
    EXPECT_EQ(rd32(0x81810074), 0xFF7F00FFu);
    EXPECT_NE(guestSide().ghostBufferA, 0u);

    // Ghost effects off: the plain pass.
    withState([](ViewerState& s) { s.ghostEffects = false; });
    EXPECT_EQ(drawFrame(one),
              join({kBackdrop,
                    join({kScene, mdlNormal(hex(guestSide().pieces[0].model)), {"fn_8005C2B8(34)"}, kLight, kLight})}));
}

// A bin piece with its action animation and a J3D piece: posed, then drawn
// in the opaque, J3D and translucent passes.
TEST_F(ViewerDraw, BinAndJ3dPasses) {
    ViewerRequest r;
    r.label = "room";
    r.entries.push_back(binEntry("chair.bin", "chair.anm"));
    r.entries.push_back(bmdEntry("t.bmd", {{1, 1, 1}}));
    const std::vector<std::string> calls = drawFrame(r);
    const LoadedPiece& b = guestSide().pieces[0];
    const LoadedPiece& j = guestSide().pieces[1];
    const std::string o = hex(b.model), k = hex(rd32(b.binObject + 296)), jm = hex(j.model);
    const std::string da = hex(j.drawBufferA), db = hex(j.drawBufferB);
    const std::vector<std::string> want = join({
        {"fn_8001EC34(" + hex(b.binObject) + ", " + hex(b.placement) + ", 0, 2)"},  // two frames on
        kScene,
        {"fn_8005C2B8(34)"},
        kLight,
        {"fn_80015CF4(" + o + ", " + k + ", 0, FF)", "fn_80015CF4(" + o + ", " + k + ", 1, FF)"},
        {"J3DPSMtx34Copy__FPA4_fPA4_f(" + hex(j.placement) + ", " + hex(j.model + 28) + ")",
         "J3DPSMtx34Copy__FPA4_fPA4_f(81810140, 804C8898)", "fn_801C7814(" + jm + ")",
         "viewCalc__8J3DModelFv(" + jm + ")", "drawInit__6J3DSysFv(804C8898)", "fn_800AAF5C()",
         "fn_801C043C(" + da + ")", "fn_801C043C(" + db + ")", "fn_801C0050(" + da + ")", "fn_801C0050(" + db + ")",
         "GXSetCurrentMtx(0)"},
        kLight,
        {"GXSetZMode(1, 3, 0)", "fn_80015CF4(" + o + ", " + k + ", 2, FF)", "GXSetZMode(1, 3, 1)"},
    });
    EXPECT_EQ(calls, join({kBackdrop, want}));
}

// Every game word a pass overwrites holds what the game sees during the pass
// and its old value again after the frame.
u32 g_seenCamera = 0, g_seenCameraEurope = 0, g_seenDepthWord = 0, g_seenFlags = 0, g_seenView = 0;
u32 g_seenSys80 = 0, g_seenSys68 = 0, g_seenGhostB = 0;
void seeMdlDraw(Ctx&) {
    g_seenCamera = rd32(0x803A3820 + 396);
    g_seenCameraEurope = rd32(ver::translateUsAddress(0x803A3820) + 408);
    g_seenDepthWord = rd32(0x804D07C8);
}
void seeBinDraw(Ctx&) {
    g_seenFlags = rd8(0x804D8230) << 16 | rd8(0x804D81B4) << 8 | rd8(0x804D81B6);
    g_seenView = rd32(0x803A4168);
}
void seeJ3dDraw(Ctx& c) {
    g_seenSys80 = rd32(0x804C8898 + 80);
    g_seenSys68 = rd32(0x804C8898 + 68);
    (void)c;
}
void seeGhost(Ctx&) { g_seenGhostB = rd32(0x804D86B8); }

TEST_F(ViewerDraw, SavedWordsComeBack) {
    const u32 kWords[] = {0x804D07C8, 0x804D86B8, 0x804D86BC, 0x803A4168, 0x803A4168 + 44};
    for (u32 a : kWords) wr32(a, 0xC0DE0000 | (a & 0xFFFF));
    for (u32 i = 0; i < 12; ++i) wr32(0x803A3820 + 396 + 4 * i, 0xCA000000 + i);
    for (u32 i = 0; i < 21; ++i) wr32(0x804C8898 + 4 * i, 0x5E000000 + i);
    wr8(0x804D8230, 7), wr8(0x804D81B4, 8), wr8(0x804D81B6, 9);
    ViewerRequest r;
    r.entries.push_back(mdlEntry("m.mdl", 1, 10));
    r.entries.push_back(binEntry("b.bin"));
    r.entries.push_back(bmdEntry("t.bmd", {{1, 1, 1}}));
    Swap a(0x80059C54, seeMdlDraw), b(0x80015CF4, seeBinDraw), c(0x801C7814, seeJ3dDraw);
    const std::vector<std::string> calls = drawFrame(r);
    const u32 view0 = rd32(0x81810140);
    EXPECT_EQ(g_seenCamera, view0) << "the camera record holds the viewer's view";
    EXPECT_EQ(g_seenDepthWord, 0u) << "0.0 while the mdl draws";
    EXPECT_EQ(g_seenFlags, 0x000100u);
    EXPECT_EQ(g_seenView, view0);
    EXPECT_EQ(g_seenSys80, 0xFFFFFFFFu);
    EXPECT_EQ(g_seenSys68, guestSide().pieces[2].drawBufferA);
    for (u32 addr : kWords) EXPECT_EQ(rd32(addr), 0xC0DE0000 | (addr & 0xFFFF)) << std::hex << addr;
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rd32(0x803A3820 + 396 + 4 * i), 0xCA000000 + i) << i;
    for (u32 i = 0; i < 21; ++i) EXPECT_EQ(rd32(0x804C8898 + 4 * i), 0x5E000000 + i) << i;
    EXPECT_EQ(rd8(0x804D8230) << 16 | rd8(0x804D81B4) << 8 | rd8(0x804D81B6), 0x070809u);

    // The ghost layer's two buffer words.
    withState([](ViewerState& s) { s.isGhost = true; });
    ViewerRequest ghost;
    ghost.entries.push_back(mdlEntry("g.mdl", 1, 10));
    Swap d(0x8005F518, seeGhost);
    drawFrame(ghost);
    EXPECT_EQ(g_seenGhostB, guestSide().ghostBufferB);
    EXPECT_EQ(rd32(0x804D86B8), 0xC0DE86B8u);
    EXPECT_EQ(rd32(0x804D86BC), 0xC0DE86BCu);
}

// The camera record's view matrix: +396 on the USA release, +408 at the
// European twin of the record.
TEST_F(ViewerDraw, TheCameraRecordByRelease) {
    ViewerRequest r;
    r.entries.push_back(mdlEntry("m.mdl", 1, 10));
    Swap a(0x80059C54, seeMdlDraw);
    drawFrame(r);
    EXPECT_EQ(g_seenCamera, rd32(0x81810140));
    ver::current().release = ver::Release::Europe;
    g_seenCamera = 0;
    drawFrame(r);
    ver::current().release = ver::Release::Usa;
    ASSERT_NE(ver::translateUsAddress(0x803A3820), 0u);
    EXPECT_EQ(g_seenCameraEurope, rd32(0x81810140));
}

// Camera matrices against ones worked out by hand: an orbit at pitch +-1.5
// about the origin with radius 1 is a turn about x with the eye 2.5 away;
// the projection's depth terms from near 0.05 and far 14.
TEST_F(ViewerDraw, CameraMatrices) {
    for (float p : {1.5f, -1.5f}) {
        SCOPED_TRACE(p);
        DrawOptions o;
        o.yaw = 0, o.pitch = p, o.radius = 1, o.zoom = 1;
        updateCamera(o);
        const float want[12] = {1, 0, 0, 0, 0, std::cos(p), -std::sin(p), 0, 0, std::sin(p), std::cos(p), -2.5f};
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(rdf32(0x81810140 + 4 * k), want[k], 1e-5) << k;
        const float proj[16] = {1.6083802f,     0, 0, 0,  0, 2.1445069f, 0, 0, 0, 0, -0.05f / 13.95f,
                                -0.7f / 13.95f, 0, 0, -1, 0};
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(rdf32(0x81810100 + 4 * k), proj[k], 1e-6) << k;
    }
    // Close up: the near plane falls back to 0.001 of the distance.
    DrawOptions close;
    close.radius = 1, close.zoom = 0.05f;
    EXPECT_FLOAT_EQ(cameraFor(close).nearZ, 0.001f * 0.125f);
    // Flying straight up keeps a finite matrix; the far plane at least 20000.
    DrawOptions fly;
    fly.cameraMode = CameraMode::Fly;
    fly.pitch = 1.5707964f, fly.yaw = 0, fly.flyPos = {0, 5, 0};
    const Camera cam = cameraFor(fly);
    for (float v : cam.view) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(cam.farZ, 20000.0f);
    EXPECT_FLOAT_EQ(cam.nearZ, 1.0f);
    // Frames wrap as the posing needs them.
    EXPECT_EQ(wrapFrame(5, 0, true), 0.0f);
    EXPECT_EQ(wrapFrame(5, 1, true), 0.0f);
    EXPECT_EQ(wrapFrame(12.5f, 10, true), 2.5f);
    EXPECT_EQ(wrapFrame(12.5f, 10, false), 9.0f);
}

}  // namespace

namespace {

// ---- the picture fit and the screenshots ----

// A picture of the backdrop colour with rectangles of another colour.
struct Picture {
    u32 w = 640, h = 480;
    std::vector<std::uint8_t> rgb;
    explicit Picture(std::array<std::uint8_t, 3> bg = {48, 52, 60}) : rgb(3 * 640 * 480) {
        for (u32 i = 0; i < w * h; ++i) std::memcpy(&rgb[3 * i], bg.data(), 3);
    }
    Picture& fill(u32 x0, u32 y0, u32 x1, u32 y1, std::array<std::uint8_t, 3> c = {200, 10, 10}) {
        for (u32 y = y0; y < y1; ++y)
            for (u32 x = x0; x < x1; ++x) std::memcpy(&rgb[3 * (y * w + x)], c.data(), 3);
        return *this;
    }
};
const std::array<std::uint8_t, 3> kBg = {48, 52, 60};

// The covered rectangle: 8 levels of difference are the backdrop, fewer
// than 4 pixels are nothing, and 0.5 per cent of the covered pixels on each
// side are trimmed away.
TEST(ViewerFit, CoveredRectangles) {
    struct Case {
        const char* what;
        Picture picture;
        FitRect want;
    };
    Case cases[] = {
        {"empty", Picture(), {}},
        {"three pixels", Picture().fill(10, 10, 13, 11), {}},
        {"four pixels", Picture().fill(10, 10, 14, 11), {10, 10, 13, 10}},
        {"a difference of 8", Picture().fill(0, 0, 640, 480, {56, 60, 68}), {}},
        {"a difference of 9", Picture().fill(100, 200, 110, 210, {57, 52, 60}), {100, 200, 109, 209}},
        // 1,000 covered pixels (t = 5) and two strays far out: trimmed.
        {"strays", Picture().fill(300, 200, 340, 225).fill(5, 5, 6, 6).fill(630, 470, 631, 471), {300, 200, 339, 224}},
        // Trimmed too (t = 1,536): the border is told apart below.
        {"the whole picture", Picture().fill(0, 0, 640, 480), {3, 2, 636, 477, true}},
        {"a stray on the edge",
         Picture().fill(300, 200, 340, 225).fill(639, 479, 640, 480),
         {300, 200, 339, 224, true}},
    };
    for (const Case& k : cases) {
        const FitRect r = coveredRect(k.picture.rgb.data(), 640, 480, kBg);
        EXPECT_EQ(r.xMin, k.want.xMin) << k.what;
        EXPECT_EQ(r.yMin, k.want.yMin) << k.what;
        EXPECT_EQ(r.xMax, k.want.xMax) << k.what;
        EXPECT_EQ(r.yMax, k.want.yMax) << k.what;
        EXPECT_EQ(r.border, k.want.border) << k.what;
    }
    EXPECT_EQ(coveredRect(nullptr, 0, 0, kBg).xMax, -1);
}

// The capture hook the wiring would install: answers at once with the
// picture the test sets.
Picture g_shown;
int g_captures = 0;
bool g_answer = true;
void captureNow(const std::string& path, std::int32_t downscale, PictureCallback callback) {
    EXPECT_EQ(path, "");
    EXPECT_EQ(downscale, 1);
    ++g_captures;
    if (g_answer) callback(g_shown.rgb.data(), g_shown.w, g_shown.h);
}

class ViewerFitRun : public ViewerGame {
protected:
    void SetUp() override {
        ViewerGame::SetUp();
        setPictureHooks({captureNow, nullptr});
        g_shown = Picture();
        g_captures = 0;
        g_answer = true;
        withState([](ViewerState& s) { s.backdrop = {48 / 255.0f, 52 / 255.0f, 60 / 255.0f}; });
    }
    void TearDown() override {
        setPictureHooks({});
        ViewerGame::TearDown();
    }
    // Loads one model (which starts the fit) and runs frames until the fit
    // ends; the log.
    std::string fitRun(int maxFrames = 400) {
        ViewerRequest r;
        r.label = "m";
        r.box.min = {0, 0, 0}, r.box.max = {2, 2, 2};
        r.entries.push_back(mdlEntry("m.mdl", 1, 10));
        setOpen(true);
        submitRequest(r);
        testing::internal::CaptureStdout();
        for (int i = 0; i < maxFrames && (i == 0 || fitRunning()); ++i) guestFrame(c_);
        frames_ = int(guestSide().viewerFrames);
        return testing::internal::GetCapturedStdout();
    }
    int frames_ = 0;
};

std::vector<std::pair<double, double>> radii(const std::string& log, std::vector<std::string>& notes) {
    std::vector<std::pair<double, double>> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[viewer] fit ", 0) != 0) continue;
        double a = 0, b = 0;
        const std::size_t at = line.find(", radius ");
        std::sscanf(line.c_str() + at, ", radius %lf -> %lf", &a, &b);
        out.emplace_back(a, b);
        notes.push_back(line.substr(0, at));
    }
    return out;
}

// A model past the picture's edges: three doubled passes at the border,
// then one that only keeps the larger radius; frame, play and spin come back.
TEST_F(ViewerFitRun, AtTheBorderTheRadiusDoubles) {
    withState([](ViewerState& s) { s.frame = 0, s.spin = true; });
    g_shown.fill(0, 0, 640, 480);
    std::vector<std::string> notes;
    const auto r = radii(fitRun(), notes);
    ASSERT_EQ(r.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(notes[i], "[viewer] fit " + std::to_string(i) + ": picture 3,2-636,477 (at the border)");
        // E = 1.05 x 2.5 r / c x sqrt((4/3 x 634/640)^2 + (476/480)^2) = 2.0217 r, doubled in passes 0 to 2.
        // The line gives 3 digits of each radius.
        const double want = i < 3 ? 4.0435 : 2.0217;
        EXPECT_NEAR(r[i].second / r[i].first, want, want * 0.012) << i;
        if (i) {
            EXPECT_NEAR(r[i].first, r[i - 1].second, r[i].first * 0.002);
        }
    }
    EXPECT_EQ(g_captures, 4 * 8) << "eight samples a pass over the 10 frames";
    withState([](ViewerState& s) {
        EXPECT_TRUE(s.spin);
        EXPECT_TRUE(s.playing);
        EXPECT_EQ(s.zoom, 1.0f);
        return 0;
    });
}

// A small model: refitted while the new radius is below 0.4 of the old,
// at most until pass 3; the centre moves toward the covered part.
TEST_F(ViewerFitRun, ASmallModelIsRefittedUpToPassThree) {
    g_shown.fill(400, 100, 420, 120);
    std::vector<std::string> notes;
    const auto r = radii(fitRun(), notes);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(notes[0], "[viewer] fit 0: picture 400,100-419,119");
    for (int i = 0; i < 3; ++i) EXPECT_LT(r[i].second, 0.4 * r[i].first) << i;
    const std::array<float, 3> centre = withState([](ViewerState& s) { return s.centre; });
    EXPECT_NE(centre, (std::array<float, 3>{1, 1, 1}));
}

// Nothing covered: three retries 8 frames apart, then centre and radius as
// they were; answers of an old pass are ignored.
TEST_F(ViewerFitRun, NothingCoveredLeavesTheSceneAsItWas) {
    const std::string log = fitRun();
    EXPECT_EQ(log.find("[viewer] fit "), std::string::npos) << log;
    EXPECT_EQ(g_captures, 4 * 8) << "the first pass and three retries";
    EXPECT_GT(frames_, 4 * (4 + 8) + 3 * 8) << "each retry waits 8 frames more";
    withState([](ViewerState& s) {
        EXPECT_EQ(s.centre, (std::array<float, 3>{1, 1, 1}));
        EXPECT_FLOAT_EQ(s.radius, std::sqrt(12.0f) / 2);
        return 0;
    });
    // A stale answer changes nothing.
    const u32 before = guestSide().outstanding;
    fitPicture(guestSide().generation - 1, Picture().fill(0, 0, 640, 480).rgb.data(), 640, 480, kBg);
    EXPECT_EQ(guestSide().outstanding.load(), before);
    std::lock_guard<std::mutex> lock(fitMutex());
    EXPECT_FALSE(fitSeen().seen);
}

// Captures that never answer: the pass is judged 30 frames on.
TEST_F(ViewerFitRun, UnansweredCapturesTimeOut) {
    g_answer = false;
    fitRun();
    EXPECT_EQ(g_captures, 4 * 8);
    EXPECT_FALSE(fitRunning());
}

// Screenshot names, and a PNG written and read back by an independent
// decoder (Pillow) byte for byte.
TEST(ViewerShots, NamesAndPng) {
    EXPECT_EQ(screenshotFileName("/Chara/olloe.arc:olloe mdl", "20270102-113000"),
              "viewer__Chara_olloe.arc_olloe_mdl_20270102-113000.png");
    const std::string hundred = std::string(20, 'a') + std::string(80, 'b');
    EXPECT_EQ(screenshotFileName(hundred, "s"), "viewer_" + std::string(80, 'b') + "_s.png");
    const test_support::TempDir tmp("viewer-png");
    const std::filesystem::path& dir = tmp.path();
    std::vector<std::uint8_t> rgb(3 * 5 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t(i * 37 + 11);
    std::string why;
    const std::string path = (dir / "shot.png").string();
    ASSERT_TRUE(writePng(path, rgb.data(), 5, 3, why)) << why;
    const test_support::CommandResult read =
        test_support::runCommand(VIEWER_TEST_PYTHON " -c \"from PIL import Image; i = Image.open('" + path +
                                 "'); print(i.mode, i.size[0], i.size[1], i.tobytes().hex())\"");
    ASSERT_EQ(read.code, 0) << read.out;
    std::string hex;
    for (std::uint8_t b : rgb) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    EXPECT_EQ(read.out, "RGB 5 3 " + hex + "\n");
    EXPECT_FALSE(writePng((dir / "no" / "such" / "x.png").string(), rgb.data(), 5, 3, why));
    EXPECT_FALSE(why.empty());
}

}  // namespace

namespace {

// The sweep's switch, its coverage measure (3 levels of difference count)
// and its shot names.
TEST(ViewerSweep, SwitchCoverageAndShotNames) {
    const struct {
        const char* value;
        const char* filter;
        std::uint32_t frames;
    } kCases[] = {{"", "", 8}, {"@2", "", 3}, {"map@10", "map", 10}, {"a@b@5", "a", 3}, {"ghost", "ghost", 8}};
    for (const auto& k : kCases) {
        SweepState& s = sweep();
        s.active = false, s.filter.clear(), s.framesEach = 8, s.index = 0;
        setenv("QV_DEV_VIEWER_SWEEP", k.value, 1);
        setenv("QV_DEV_VIEWER_SWEEP_START", "-4", 1);
        initSweep();
        EXPECT_TRUE(s.active) << k.value;
        EXPECT_EQ(s.filter, k.filter) << k.value;
        EXPECT_EQ(s.framesEach, k.frames) << k.value;
        EXPECT_EQ(s.index, 0u) << "a start of 0 or less is 0";
    }
    unsetenv("QV_DEV_VIEWER_SWEEP");
    unsetenv("QV_DEV_VIEWER_SWEEP_START");
    sweep().active = false;

    Picture p;
    EXPECT_EQ(sweepCoverage(p.rgb.data(), 640, 480, kBg), 0.0);
    p.fill(0, 0, 64, 48, {50, 54, 62});  // a difference of 2: the backdrop
    EXPECT_EQ(sweepCoverage(p.rgb.data(), 640, 480, kBg), 0.0);
    p.fill(0, 0, 64, 48, {51, 52, 60});  // 3
    EXPECT_DOUBLE_EQ(sweepCoverage(p.rgb.data(), 640, 480, kBg), 1.0);
    EXPECT_EQ(sweepCoverage(nullptr, 0, 0, kBg), 0.0);

    EXPECT_EQ(sweepShotPath("", 3, "mdl /a:b"), "");
    EXPECT_EQ(sweepShotPath("/tmp/s", 12, "bmd /Ghost/teresa.arc:teresa.bmd"),
              "/tmp/s/0012bmd__Ghost_teresa.arc_teresa.bmd.ppm");
    EXPECT_EQ(sweepShotPath("d", 12345, "x\\y"), "d/12345x_y.ppm");
}

}  // namespace

namespace {

// The captures answer on another thread, as the picture read-back does,
// while the guest frame runs on (under TSan: no race on the fit's state);
// late answers may leave a pass unseen, so only the end is certain.
std::vector<std::thread> g_answers;
void captureLater(const std::string&, std::int32_t, PictureCallback callback) {
    g_answers.emplace_back([callback] { callback(g_shown.rgb.data(), g_shown.w, g_shown.h); });
}

TEST_F(ViewerFitRun, AnswersFromAnotherThread) {
    setPictureHooks({captureLater, nullptr});
    g_shown.fill(0, 0, 640, 480);
    std::vector<std::string> notes;
    const auto r = radii(fitRun(), notes);
    for (std::thread& t : g_answers) t.join();
    g_answers.clear();
    EXPECT_LE(r.size(), 4u);
    EXPECT_FALSE(fitRunning());
}

}  // namespace
