// The viewer's guest-frame cost with one model loaded: a 16-joint mdl model
// with a joint animation, posed and drawn each frame (backdrop, camera, mdl
// pass, bin and J3D passes' light set-up) through the viewer's guest calls;
// and with a map loaded: 20 rooms of one room model and 30 placed furniture
// bin models each (620 pieces, drawn in the bin passes),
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
// The bin object takes the file's kind byte and a node block.
void binLoad(Ctx& c) {
    wr8(c.r[3], rd8(c.r[4]));
    wr32(c.r[3] + 60, 0x80710000);
}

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
                              "__ct__8S3DModelFll",
                              "fn_8001CF64",
                              "fn_8001D3F4",
                              "PSMTXCopy",
                              "fn_8001D96C",
                              "fn_8001CFB4",
                              "fn_80015CF4",
                              "fn_8001EC34"};
constexpr u32 kCount = sizeof kNames / sizeof kNames[0];
FuncEntry g_funcs[kCount];
SymEntry g_syms[kCount];
GameModule g_module{kModuleAbiVersion, "GQVE01", g_funcs, kCount, g_syms, kCount, nullptr, 0, nullptr};

// The stand-in game, and the request loaded by a first frame.
void loadRequest(const ViewerRequest& r) {
    for (u32 i = 0; i < kCount; ++i) {
        const u32 a = 0x80100000 + 0x100 * i;
        const std::string n = kNames[i];
        GuestFn fn = n == "alloc__7JKRHeapFUliP7JKRHeap" ? alloc
                     : n == "freeAll__10JKRExpHeapFv"    ? freeAll
                     : n == "__ct__8S3DModelFll"         ? model
                     : n == "fn_8001D3F4"                ? binLoad
                                                         : nothing;
        g_funcs[i] = {a, fn};
        g_syms[i] = {kNames[i], a};
    }
    allocGuestMemory();
    setGameModule(&g_module);
    wr32(0x804D94F8, 0x80400000);
    withState([](ViewerState& s) { s.autoFit = false; });
    setOpen(true);
    submitRequest(r);
}

void BM_GuestFrameWithOneModel(benchmark::State& state) {
    LoadEntry e;
    e.name = "bench.mdl";
    e.modelFile.assign(128 + 288, 0);
    e.modelFile[9] = 16;  // joints
    e.motionFile.assign(48, 0);
    e.motionFile[7] = 100;  // frames
    ViewerRequest r;
    r.label = "bench";
    r.entries.push_back(e);
    loadRequest(r);
    Ctx c;
    guestFrame(c);  // the load
    for (auto _ : state) guestFrame(c);
    setOpen(false);
    setGameModule(nullptr);
}

void BM_GuestFrameWithAMap(benchmark::State& state) {
    ViewerRequest r;
    r.label = "map 2 all rooms";
    r.isScene = true;
    for (int room = 0; room < 20; ++room)
        for (int piece = 0; piece < 31; ++piece) {
            LoadEntry e;
            e.kind = 1;
            e.name = "piece.bin";
            e.modelFile.assign(256, 0);
            e.modelFile[0] = 2;
            e.placement = {1, 0, 0, float(piece), 0, 1, 0, 0, 0, 0, 1, float(room)};
            e.hasPlacement = piece > 0;
            r.entries.push_back(std::move(e));
        }
    loadRequest(r);
    Ctx c;
    guestFrame(c);  // the load
    const std::uint32_t pieces = withState([](ViewerState& s) { return s.pieceCount; });
    if (pieces != 620) state.SkipWithError("the map's pieces did not load");
    for (auto _ : state) guestFrame(c);
    setOpen(false);
    setGameModule(nullptr);
}
BENCHMARK(BM_GuestFrameWithAMap)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_GuestFrameWithOneModel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
