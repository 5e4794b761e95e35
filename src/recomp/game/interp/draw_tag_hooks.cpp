// The draw-tag hooks: each wraps one of the game's draw routines in a tag
// scope naming the object it draws, so the GX calls inside it are keyed the
// same way in the next frame. The text-box and sky hooks decide how those
// are captured; the heap hooks keep the object generations honest about
// freed memory. Every hook runs the game's own body with callOriginal; what
// a hook pushes is popped again when the body returns or throws. The
// particle-stream and point-object hooks live beside these in units of
// their own; the model draw's scope is opened by the widescreen unit's hook
// on that routine (draw_tags.h).
#include <cstdio>
#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/capture_state.h"
#include "src/recomp/game/interp/draw_tags.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "src/recomp/game/interp/stream_moment.h"
#include "src/recomp/game/interp/tag_scopes.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/interp/textbox.h"
#include "src/recomp/game/mirror/mirror.h"
#include "src/recomp/game/options/silly.h"
#include "support/environment.h"

namespace recomp::interp {

namespace {

constexpr u8 kView = static_cast<u8>(DrawCategory::View);
constexpr u8 kWorld = static_cast<u8>(DrawCategory::World);
constexpr u8 kObject = static_cast<u8>(DrawCategory::Object);
constexpr u8 kHud = static_cast<u8>(DrawCategory::Hud);
constexpr u8 kEffect = static_cast<u8>(DrawCategory::Effect);

using SkyMark = TagBracket<&beginSkyMark, &endSkyMark>;

// Restores a value when the body returns or throws.
template <typename T>
struct Restore {
    T& slot;
    T saved;
    Restore(T& s, T now) : slot(s), saved(s) { slot = now; }
    ~Restore() { slot = saved; }
    // A copy would write the saved value back a second time.
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
};

// ---- switches, read once ------------------------------------------------------------------

bool skyHidden() {
    static const bool v = support::envFlag("QV_SKY_HIDE");
    return v;
}

s64 skyLockSwitch() {
    static const s64 v = support::envInteger("QV_SKY_LOCK").value_or(0);
    return v;
}

bool heapLog() {
    static const bool v = [] {
        // Any text that begins with 1 turns the log on; unset or other text leaves it off.
        const char* t = support::envText("QV_HEAP_LOG");
        return t && t[0] == '1';
    }();
    return v;
}

// ---- the object-list nesting of fn_8001F098 / fn_8001F138 ------------------------------

int g_listNesting = 0;

// Type words that are a game routine's address: the address less 0x80000000.
template <u32 kUsa>
constexpr u32 ownType() {
    // 0x8006033C becomes 0x6033C. The USA address is used as it stands, without the mapping
    // ver::mapped applies, so the type word doesn't depend on the game version.
    return kUsa - 0x80000000u;
}

// ---- hooks --------------------------------------------------------------------------------

void viewDraw(Ctx& c) {
    ensureTagRules();
    // The routine's own word stands where other hooks put an object address, and r3 goes last, so
    // calls with different r3 values get different tags.
    ScopedTag s(kView, ownType<0x8006033C>(), 0, c.r[3]);
    callOriginal(c, "fn_8006033C");
}

void streamObjectDraw(Ctx& c) {
    ensureTagRules();
    // Registers are read before callOriginal throughout these hooks, because the game's body is
    // free to overwrite them.
    const u32 object = c.r[3];
    ScopedTag s(kObject, object, tagWord(object + 4), 0);
    // Must be read before Moment clears it. A current stream element becomes the object key, and
    // without one the object itself does.
    const u32 element = streamElementNow();
    setScopeObjectKey(element ? element : object);
    // Draws nested in the body are not this element's.
    struct Moment {
        // Member initialisers run before the constructor body, so this saves the element before it
        // is set to 0. The destructor puts it back even when the body throws.
        u32 saved = streamElementNow();
        Moment() { setStreamElementNow(0); }
        ~Moment() { setStreamElementNow(saved); }
    } moment;
    callOriginal(c, "fn_80059F6C");
}

void keyedObjectDraw(Ctx& c) {
    ensureTagRules();
    const u32 object = c.r[3];
    ScopedTag s(kObject, object, tagWord(object + 4), 0);
    setScopeObjectKey(object);
    callOriginal(c, "fn_8005A280");
}

// The model part draws: typed by their own address, the part index in r4.
template <u32 kUsa>
void partDraw(Ctx& c, const char* name) {
    // The routine word keeps two part routines apart when they draw the same object with the same
    // index, as 0x597C0 and 0x598E0 would.
    ScopedTag s(kObject, c.r[3], ownType<kUsa>(), c.r[4]);
    setScopeObjectKeyOnce(c.r[3]);
    callOriginal(c, name);
}
void part597C0(Ctx& c) { partDraw<0x800597C0>(c, "fn_800597C0"); }
void part598E0(Ctx& c) { partDraw<0x800598E0>(c, "fn_800598E0"); }
void part599E8(Ctx& c) { partDraw<0x800599E8>(c, "fn_800599E8"); }
void part58A60(Ctx& c) { partDraw<0x80058A60>(c, "fn_80058A60"); }
void part595B8(Ctx& c) { partDraw<0x800595B8>(c, "fn_800595B8"); }

// The ghost drawing loop's range: its calls are the ghost (r21) being drawn.
bool fromGhostLoop(u32 lr) { return lr >= ver::mapped<0x80060E70>() && lr < ver::mapped<0x80061278>(); }

void ghostSetup(Ctx& c) {
    // r21 holds the ghost only while the drawing loop is the caller, so the return address has to
    // be checked before the register is used. Calls from elsewhere get a View tag of zeros instead
    // of whatever r21 contains.
    if (fromGhostLoop(c.lr)) {
        ScopedTag s(kObject, c.r[21], ownType<0x80057F90>(), 0);
        callOriginal(c, "fn_80057F90");
    } else {
        ScopedTag s(kView, 0, 0, 0);
        callOriginal(c, "fn_80057F90");
    }
}

void ghostMaterial(Ctx& c) {
    if (fromGhostLoop(c.lr)) {
        const u32 ghost = c.r[21];
        ScopedTag s(kObject, ghost, ownType<0x800581E8>(), 0);
        // Runs before the body, while r3 is still the caller's argument; tintGhost follows once
        // the body has returned. Both use the ghost saved above, not r21 read again.
        silly::tintGhostColour(ghost, c.r[3]);
        callOriginal(c, "fn_800581E8");
        silly::tintGhost(c, ghost);
    } else {
        ScopedTag s(kView, 0, 0, 0);
        callOriginal(c, "fn_800581E8");
    }
}

template <u32 kUsa>
void objectList(Ctx& c, const char* name) {
    ensureTagRules();
    // worldPiece and worldMesh read this count to tell whether they run inside an object list. It
    // is a depth and not a flag, so when one list is drawn inside another it falls from 2 to 1 and
    // the outer list still counts.
    Restore<int> nesting(g_listNesting, g_listNesting + 1);
    ScopedTag s(kObject, c.r[3], ownType<kUsa>(), 0);
    callOriginal(c, name);
}
void list1F098(Ctx& c) { objectList<0x8001F098>(c, "fn_8001F098"); }
void list1F138(Ctx& c) { objectList<0x8001F138>(c, "fn_8001F138"); }

void worldPiece(Ctx& c) {
    ensureTagRules();
    // A piece is world geometry only outside the object lists and with r4 zero. The last word
    // keeps just the low byte of r5, so 0x101 and 0x001 give the same tag.
    ScopedTag s(g_listNesting > 0 || c.r[4] != 0 ? kObject : kWorld, c.r[3], c.r[4], c.r[5] & 0xFF);
    callOriginal(c, "fn_80015CF4");
}

void worldTable(Ctx& c) {
    // The tag takes r3 before patchGuestTable is handed the context, so nothing done to the
    // registers there can change it.
    ScopedTag s(kWorld, c.r[3], ownType<0x80015BDC>(), 0);
    mirror::patchGuestTable(c);
    callOriginal(c, "fn_80015BDC");
    mirror::clearPending();
}

void worldMesh(Ctx& c) {
    // There is no object address in this tag; r6 alone tells one mesh from another within the
    // surrounding scope.
    ScopedTag s(g_listNesting > 0 ? kObject : kWorld, 0, ownType<0x80015844>(), c.r[6]);
    callOriginal(c, "fn_80015844");
}

void effectDraw(Ctx& c) {
    ScopedTag s(kEffect, c.r[3], ownType<0x80091A70>(), c.r[4]);
    callOriginal(c, "fn_80091A70");
}

template <u32 kUsa>
void plainObject(Ctx& c, const char* name) {
    ScopedTag s(kObject, c.r[3], ownType<kUsa>(), 0);
    callOriginal(c, name);
}
void object27F08(Ctx& c) { plainObject<0x80027F08>(c, "fn_80027F08"); }
void object25E00(Ctx& c) { plainObject<0x80025E00>(c, "fn_80025E00"); }

void objectAtR5(Ctx& c) {
    // The tag names the address 8 bytes below r5, so an r5 of 0x80500008 gives 0x80500000.
    ScopedTag s(kObject, c.r[5] - 8, ownType<0x8005E110>(), 0);
    callOriginal(c, "fn_8005E110");
}

void effect118E44(Ctx& c) {
    ScopedTag s(kEffect, c.r[3], ownType<0x80118E44>(), 0);
    callOriginal(c, "fn_80118E44");
}

// The game's object release routines: the memory is a new object afterwards.
void release127A74(Ctx& c) {
    // The generation moves on before the body runs, while r5 still names the object. Null is
    // skipped.
    if (c.r[5]) bumpObjectGeneration(c.r[5]);
    callOriginal(c, "fn_80127A74");
}

void release127AA8(Ctx& c) {
    for (int r = 3; r <= 5; ++r)
        if (c.r[r]) bumpObjectGeneration(c.r[r]);
    callOriginal(c, "fn_80127AA8");
}

void shapePacket(Ctx& c) {
    ScopedTag s(kObject, c.r[3], 317, 0);
    // The scope is named by the packet, but its object key is the word stored 20 bytes into it.
    setScopeObjectKey(tagWord(c.r[3] + 20));
    callOriginal(c, "draw__14J3DShapePacketFv");
}

template <int kWhich>
void shapeMatrix(Ctx& c) {
    // The order has to match the template numbers in kHooks. If they differed, a hook would run
    // another routine's body in place of its own.
    static constexpr const char* kNames[] = {
        "loadMtxIndx_PNGP__11J3DShapeMtxCFiUs",
        "loadMtxIndx_PCPU__11J3DShapeMtxCFiUs",
        "loadMtxIndx_NCPU__11J3DShapeMtxCFiUs",
        "loadMtxIndx_PNCPU__11J3DShapeMtxCFiUs",
    };
    // r5 is the routine's unsigned short argument, so the upper half of the register is masked
    // off.
    ScopedTag s(kObject, 0, 1239, c.r[5] & 0xFFFF);
    callOriginal(c, kNames[kWhich]);
}

void j3dInit(Ctx& c) {
    // Small type numbers like 209 can't match an ownType word, the lowest of which here is
    // 0x15844.
    ScopedTag s(kObject, c.r[3], 209, 0);
    callOriginal(c, "drawInit__6J3DSysFv");
}

void matPacket(Ctx& c) {
    ScopedTag s(kObject, c.r[3], 318, 0);
    callOriginal(c, "draw__12J3DMatPacketFv");
}

void j2dPane(Ctx& c) {
    ScopedTag s(kHud, c.r[3], 45, 0);
    callOriginal(c, "draw__7J2DPaneFiiPC14J2DGrafContextb");
}

void textBox(Ctx& c) {
    if (!capturing()) {
        callOriginal(c, "fn_80044138");
        return;
    }
    tagLogMark("textbox begin");
    // Compared after the body to learn whether the text box drew anything: beginPrimitive and
    // parseDisplayList both raise the count, so an empty box isn't noted.
    const u32 drawsBefore = drawCount();
    {
        // The inner braces close the text group before the draw count is checked and the end mark
        // is logged.
        TextBracket group(static_cast<s32>(ver::mapped<0x80044138>()), false, false);
        callOriginal(c, "fn_80044138");
    }
    if (drawCount() != drawsBefore) noteTextboxDraw();
    tagLogMark("textbox end");
}

// Switch 0 never locks and 2 always does. Other values lock by the word at kCurMapNo, so with 1
// the value 13 is locked and 12 is not.
bool skyLocked() {
    const s64 lock = skyLockSwitch();
    if (lock == 0) return false;
    if (lock == 2) return true;
    const u32 mode = rd32(ver::mapped<addr::kCurMapNo>());
    return mode == 9 || mode == 10 || mode == 11 || mode == 13;
}

void sky(Ctx& c) {
    // Hiding skips the game's body altogether, whether or not a capture is running.
    if (skyHidden()) return;
    if (!capturing()) {
        callOriginal(c, "fn_8002FA34");
        return;
    }
    tagLogMark("sky begin");
    // A locked sky is drawn in an untagged scope; otherwise the body runs between the sky marks.
    if (skyLocked()) {
        UntaggedScope u;
        callOriginal(c, "fn_8002FA34");
    } else {
        SkyMark m;
        callOriginal(c, "fn_8002FA34");
    }
    tagLogMark("sky end");
}

// The heap's blocks carry their size 12 bytes before the data.
void heapFree(Ctx& c) {
    // The generations are bumped before the original free, while the block's size word is still as
    // the heap left it. A null block is outside main memory and goes straight to the game.
    const u32 heap = c.r[3], block = c.r[4];
    if (heapLog()) logf("[heap] free heap %08X %08X (lr %08X)", heap, block, c.lr);
    // Only main memory holds objects with generations.
    if (isMainRam(block) && block - kCachedBase >= 16) {
        // A size from 1 to 0x1000000 is believed and anything else counts as 64 bytes. The range
        // is then cut at the end of main memory: a block 32 bytes below it with a size word of 0
        // covers 32 bytes.
        const u32 word = rd32(block - 12);
        u32 size = word >= 1 && word <= 0x1000000u ? word : 64;
        if (size > kMainRamEnd - block) size = kMainRamEnd - block;
        bumpGenerationsInRange(block, size);
    }
    callOriginal(c, "free__10JKRExpHeapFPv");
}

// Return addresses up the guest stack's back chain (0 past its end).
void backChain(u32 sp, u32 out[4]) {
    // Cleared first, so a walk that stops early leaves zeros in the remaining entries.
    for (int i = 0; i < 4; ++i) out[i] = 0;
    u32 frame = sp;
    for (int i = 0; i < 4; ++i) {
        if (!isMainRam(frame) || !isMainRam(frame + 3)) return;
        const u32 next = rd32(frame);
        // The stack grows down, so a caller's frame must lie higher. Stopping otherwise keeps a
        // damaged chain from looping or being followed backwards. The + 7 covers the last byte of
        // the return address, which is stored 4 bytes into the caller's frame.
        if (!isMainRam(next) || !isMainRam(next + 7) || next <= frame) return;
        out[i] = rd32(next + 4);
        frame = next;
    }
}

u32 heapQuery(const Ctx& c, const char* name, u32 heap) {
    // The query runs on a copy of the registers, so the game's own, including the allocation
    // result in r3, stay as they were.
    Ctx saved = c;
    return callGuest(saved, guestSymbol(name), heap);
}

void heapAlloc(Ctx& c) {
    // r3 is the heap on entry and the result on return, so the arguments are saved first. The
    // stack pointer is kept for the back chain walk.
    const u32 heap = c.r[3], size = c.r[4];
    const s32 align = static_cast<s32>(c.r[5]);
    const u32 lr = c.lr, sp = c.r[1];
    callOriginal(c, "alloc__10JKRExpHeapFUli");
    const u32 result = c.r[3];
    // Failed allocations are logged even with the switch off, while successful ones need it on.
    if (result != 0 && !heapLog()) return;
    const u32 total = heapQuery(c, "getTotalFreeSize__10JKRExpHeapFv", heap);
    const u32 largest = heapQuery(c, "getFreeSize__10JKRExpHeapFv", heap);
    u32 chain[4];
    backChain(sp, chain);
    logf("[heap] %salloc heap %08X size %X align %d -> %08X free %X largest %X (lr %08X %08X %08X %08X %08X)",
         result ? "" : "ERROR: failed ", heap, size, align, result, total, largest, lr, chain[0], chain[1], chain[2],
         chain[3]);
}

struct Hook {
    const char* name;
    HleFn fn;
};

// Each name must be the one its hook passes to callOriginal, or the hook would run a different
// routine's body.
const Hook kHooks[] = {
    {"fn_8006033C", &viewDraw},
    {"fn_80059F6C", &streamObjectDraw},
    {"fn_8005A280", &keyedObjectDraw},
    {"fn_800597C0", &part597C0},
    {"fn_800598E0", &part598E0},
    {"fn_800599E8", &part599E8},
    {"fn_80058A60", &part58A60},
    {"fn_800595B8", &part595B8},
    {"fn_80057F90", &ghostSetup},
    {"fn_800581E8", &ghostMaterial},
    {"fn_8001F098", &list1F098},
    {"fn_8001F138", &list1F138},
    {"fn_80015CF4", &worldPiece},
    {"fn_80015BDC", &worldTable},
    {"fn_80015844", &worldMesh},
    {"fn_80091A70", &effectDraw},
    {"fn_80027F08", &object27F08},
    {"fn_80025E00", &object25E00},
    {"fn_8005E110", &objectAtR5},
    {"fn_80118E44", &effect118E44},
    {"fn_80127A74", &release127A74},
    {"fn_80127AA8", &release127AA8},
    {"draw__14J3DShapePacketFv", &shapePacket},
    {"loadMtxIndx_PNGP__11J3DShapeMtxCFiUs", &shapeMatrix<0>},
    {"loadMtxIndx_PCPU__11J3DShapeMtxCFiUs", &shapeMatrix<1>},
    {"loadMtxIndx_NCPU__11J3DShapeMtxCFiUs", &shapeMatrix<2>},
    {"loadMtxIndx_PNCPU__11J3DShapeMtxCFiUs", &shapeMatrix<3>},
    {"drawInit__6J3DSysFv", &j3dInit},
    {"draw__12J3DMatPacketFv", &matPacket},
    {"draw__7J2DPaneFiiPC14J2DGrafContextb", &j2dPane},
    {"fn_80044138", &textBox},
    {"fn_8002FA34", &sky},
    {"free__10JKRExpHeapFPv", &heapFree},
    {"alloc__10JKRExpHeapFUli", &heapAlloc},
};

PlayerPose trackLogPose() {
    // The values are filled even when valid is 0; positions that could not be read are NaN.
    PlayerPose p;
    p.valid = readPlayerPose(p.values) ? 1 : 0;
    return p;
}

struct Registration {
    Registration() {
        // Runs during static initialisation, so hleRegister and setPlayerPoseReader have to work
        // before main starts.
        for (const Hook& h : kHooks) hleRegister(h.name, h.fn);
        setPlayerPoseReader(&trackLogPose);
    }
} g_registration;

}  // namespace

}  // namespace recomp::interp
