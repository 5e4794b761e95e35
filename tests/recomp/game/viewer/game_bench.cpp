// The viewer's guest-frame cost with one model loaded: a 16-joint mdl model
// with a joint animation, posed and drawn each frame (backdrop, camera, mdl
// pass, bin and J3D passes' light set-up) through the viewer's guest calls,
// on a stand-in game whose routines do nothing but the heap's bump and the
// model's joint pointer. What is measured is the viewer's own share: the
// register copies around each call, the symbol table, the guest stores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/viewer/guest_side.h"
#include "src/recomp/module_abi.h"

using namespace recomp;
using namespace recomp::viewer;

namespace {

u32 g_bump = kHeapMemory;
void nothing(Ctx&) {}
void alloc(Ctx& c) {
    const u32 a = (g_bump + 31) & ~31u;
    g_bump = a + c.r[3];
    c.r[3] = a;
}
void freeAll(Ctx&) { g_bump = kHeapMemory; }
void model(Ctx& c) { wr32(c.r[3] + 20, 0x80700000); }

const char* const kNames[] = {"fn_80061B40",
                              "fn_80061A24",
                              "fn_8005AA3C",
                              "fn_8005AA34",
                              "fn_800589B0",
                              "fn_80058850",
                              "PSMTXIdentity",
                              "PSMTXInverse",
                              "GXSetProjection",
                              "GXSetViewport",
                              "GXSetScissor",
                              "GXLoadPosMtxImm",
                              "GXSetCurrentMtx",
                              "GXSetNumChans",
                              "GXSetChanCtrl",
                              "GXSetChanMatColor",
                              "GXSetNumTexGens",
                              "GXSetNumTevStages",
                              "GXSetNumIndStages",
                              "GXSetTevDirect",
                              "GXSetTevOrder",
                              "GXSetTevOp",
                              "GXSetBlendMode",
                              "GXSetAlphaCompare",
                              "GXSetZMode",
                              "GXSetCullMode",
                              "GXSetColorUpdate",
                              "GXSetAlphaUpdate",
                              "GXSetDstAlpha",
                              "GXSetZCompLoc",
                              "GXSetFog",
                              "GXClearVtxDesc",
                              "GXSetVtxDesc",
                              "GXSetVtxAttrFmt",
                              "GXBegin",
                              "GXSetTexCoordGen2",
                              "GXSetChanAmbColor",
                              "GXInitLightPos",
                              "GXInitLightColor",
                              "GXInitLightAttn",
                              "GXLoadLightObjImm",
                              "fn_8005C2C0",
                              "fn_8005C2B8",
                              "fn_80059710",
                              "fn_8005DB10",
                              "fn_8005832C",
                              "fn_80059C54",
                              "fn_80059F6C",
                              "fn_80057F90",
                              "__ct__10JKRExpHeapFPvUlP7JKRHeapb",
                              "alloc__7JKRHeapFUliP7JKRHeap",
                              "freeAll__10JKRExpHeapFv",
                              "__ct__8S3DModelFll"};
constexpr u32 kCount = sizeof kNames / sizeof kNames[0];
FuncEntry g_funcs[kCount];
SymEntry g_syms[kCount];
GameModule g_module{kModuleAbiVersion, "GQVE01", g_funcs, kCount, g_syms, kCount, nullptr, 0, nullptr};

void BM_GuestFrameWithOneModel(benchmark::State& state) {
    for (u32 i = 0; i < kCount; ++i) {
        const u32 a = 0x80100000 + 0x100 * i;
        const std::string n = kNames[i];
        GuestFn fn = n == "alloc__7JKRHeapFUliP7JKRHeap" ? alloc
                     : n == "freeAll__10JKRExpHeapFv"    ? freeAll
                     : n == "__ct__8S3DModelFll"         ? model
                                                         : nothing;
        g_funcs[i] = {a, fn};
        g_syms[i] = {kNames[i], a};
    }
    allocGuestMemory();
    setGameModule(&g_module);
    wr32(0x804D94F8, 0x80400000);
    LoadEntry e;
    e.name = "bench.mdl";
    e.modelFile.assign(128 + 288, 0);
    e.modelFile[9] = 16;  // joints
    e.motionFile.assign(48, 0);
    e.motionFile[7] = 100;  // frames
    ViewerRequest r;
    r.label = "bench";
    r.entries.push_back(e);
    withState([](ViewerState& s) { s.autoFit = false; });
    setOpen(true);
    submitRequest(r);
    Ctx c;
    guestFrame(c);  // the load
    for (auto _ : state) guestFrame(c);
    setOpen(false);
    setGameModule(nullptr);
}
BENCHMARK(BM_GuestFrameWithOneModel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
