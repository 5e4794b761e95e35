// CARD replacements: guest arguments from r3 upward, result in r3, guest
// records big-endian. Asynchronous forms do their work at once and post the
// game's callback as an interrupt.
#include "src/recomp/console/card/card_hle.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "prism/card/card.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/sched/sched.h"
#include "support/environment.h"

namespace recomp::card {
namespace {

using prism::card::CardFileInfo;
using prism::card::CardStatus;

constexpr s32 kReady = prism::card::kCardReady;
constexpr s32 kNoCard = prism::card::kCardNoCard;
constexpr s32 kRefused = prism::card::kCardRefused;
constexpr s32 kFatal = prism::card::kCardFatal;
// 60 bytes of leading fields and 12 words after them, as writeStatus lays them out.
constexpr u32 kStatusBytes = 108;

// Whether the game has each slot mounted. The replacements test this themselves before they call
// the card library.
bool s_mounted[2] = {false, false};
bool s_started = false;

// Argument 0 is r3, so arg(c, 2) reads r5.
s32 arg(Ctx& c, int n) { return static_cast<s32>(c.r[3 + n]); }
void ret(Ctx& c, s32 v) { c.r[3] = static_cast<u32>(v); }

// Has to be tested before mountResult, which indexes a two-element array with the slot.
bool badSlot(s32 slot) { return slot < 0 || slot > 1; }
// Callers write "if (m = mountResult(slot)) return m", which relies on the ready code being zero.
s32 mountResult(s32 slot) { return s_mounted[slot] ? kReady : kNoCard; }

bool (*s_changesRefused)() = nullptr;

// With no hook set, changes are allowed.
bool changesRefused() { return s_changesRefused && s_changesRefused(); }

// Guest buffers must lie inside guest memory, as for disc reads.
bool guestRangeOk(u32 a, u32 n) {
    // For example 0xC0001000 is checked as 0x80001000.
    if ((a >> 28) == 0xCu) a -= 0x40000000u;  // uncached mirror
    return gameBufferInRange(a, n);
}

// Stops at a zero byte or after 32 characters, since a name that fills its field has no
// terminator.
std::string guestName(u32 addr) {
    std::string s;
    for (u32 i = 0; i < 32; ++i) {
        const u32 ch = rd8(addr + i);
        if (!ch) break;
        s.push_back(static_cast<char>(ch));
    }
    return s;
}

// Only slot, file number and offset are taken; the length at +12 is written for the game and not
// read back here.
CardFileInfo readInfo(u32 fi) {
    return {static_cast<s32>(rd32(fi)), static_cast<s32>(rd32(fi + 4)), static_cast<s32>(rd32(fi + 8))};
}

void writeInfo(u32 fi, const CardFileInfo& info, u32 length) {
    wr32(fi, static_cast<u32>(info.slot));
    wr32(fi + 4, static_cast<u32>(info.fileNo));
    wr32(fi + 8, static_cast<u32>(info.offset));
    wr32(fi + 12, length);
}

// Field offsets must match readStatus. Byte 47 is left as it was.
void writeStatus(u32 a, const CardStatus& s) {
    for (u32 i = 0; i < 32; ++i) wr8(a + i, static_cast<u8>(s.fileName[i]));
    wr32(a + 32, s.length);
    wr32(a + 36, s.time);
    for (u32 i = 0; i < 4; ++i) wr8(a + 40 + i, static_cast<u8>(s.gameCode[i]));
    for (u32 i = 0; i < 2; ++i) wr8(a + 44 + i, static_cast<u8>(s.makerCode[i]));
    wr8(a + 46, s.bannerFormat);
    wr32(a + 48, s.iconAddr);
    wr16(a + 52, s.iconFormats);
    wr16(a + 54, s.iconSpeeds);
    wr32(a + 56, s.commentAddr);
    // These words go to offsets 60 to 104 in this order, the same order as in readStatus.
    const u32 tail[12] = {s.bannerOffset,   s.bannerPaletteOffset, s.iconOffsets[0],    s.iconOffsets[1],
                          s.iconOffsets[2], s.iconOffsets[3],      s.iconOffsets[4],    s.iconOffsets[5],
                          s.iconOffsets[6], s.iconOffsets[7],      s.iconPaletteOffset, s.dataOffset};
    for (u32 i = 0; i < 12; ++i) wr32(a + 60 + 4 * i, tail[i]);
}

CardStatus readStatus(u32 a) {
    CardStatus s;
    // Cleared first so that bytes not filled below do not carry stack contents to the card
    // library.
    std::memset(&s, 0, sizeof s);
    for (u32 i = 0; i < 32; ++i) s.fileName[i] = static_cast<char>(rd8(a + i));
    s.length = rd32(a + 32);
    s.time = rd32(a + 36);
    for (u32 i = 0; i < 4; ++i) s.gameCode[i] = static_cast<char>(rd8(a + 40 + i));
    for (u32 i = 0; i < 2; ++i) s.makerCode[i] = static_cast<char>(rd8(a + 44 + i));
    s.bannerFormat = static_cast<u8>(rd8(a + 46));
    s.iconAddr = rd32(a + 48);
    s.iconFormats = static_cast<u16>(rd16(a + 52));
    s.iconSpeeds = static_cast<u16>(rd16(a + 54));
    s.commentAddr = rd32(a + 56);
    u32* tail[12] = {&s.bannerOffset,   &s.bannerPaletteOffset, &s.iconOffsets[0],    &s.iconOffsets[1],
                     &s.iconOffsets[2], &s.iconOffsets[3],      &s.iconOffsets[4],    &s.iconOffsets[5],
                     &s.iconOffsets[6], &s.iconOffsets[7],      &s.iconPaletteOffset, &s.dataOffset};
    for (u32 i = 0; i < 12; ++i) *tail[i] = rd32(a + 60 + 4 * i);
    return s;
}

// ---- start-up ----------------------------------------------------------------

// Where the cards live: QV_CARD_DIR when set, else the data folder. A folder
// named there that does not exist yet is still the folder, not its parent.
std::string cardBase() {
    std::string base;
    if (const char* env = support::envText("QV_CARD_DIR")) base = env;
    else base = host::dataFolder();
    // An empty result tells hle_CARDInit to leave the library's base path alone.
    if (base.empty()) return base;
    std::error_code ec;
    // Goes through u8string so that the name is taken as UTF-8 on every platform.
    const std::filesystem::path p(std::u8string(base.begin(), base.end()));
    const bool isFile = std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
    // "saves" becomes "saves/", while the path of an existing ordinary file stays unchanged.
    if (!isFile && base.back() != '/' && base.back() != '\\') base.push_back('/');
    return base;
}

void hle_CARDInit(Ctx& c) {
    ret(c, kReady);
    // A second call reports success and does nothing else.
    if (s_started) return;
    s_started = true;
    // One byte longer than each code, so the zero fill terminates the strings.
    char game[5] = {}, maker[3] = {};
    // The codes come from guest memory, so the disc header must already be there when the game
    // calls this.
    for (u32 i = 0; i < 4; ++i) game[i] = static_cast<char>(rd8(kCachedBase + i));
    for (u32 i = 0; i < 2; ++i) maker[i] = static_cast<char>(rd8(0x80000004u + i));
    prism::card::set_disc_game_code(game);
    // Only before the API starts: setting the base afterwards is refused.
    if (!prism::card::initialised()) {
        const std::string base = cardBase();
        if (!base.empty()) CARDSetBasePath(base.c_str(), static_cast<u32>(-1));
    }
    CARDInit(game, maker);
    for (u32 slot = 0; slot < 2; ++slot) {
        char path[1024];
        if (CARDProbe(slot) && prism::card::slot_path(game, prism::card::card_mode_kind(), slot, path, sizeof path))
            logf("[card] slot %c: %.1023s", slot == 0 ? 'A' : 'B', path);
    }
    if (support::envFlag("QV_CARD_SELFTEST")) {
        // The test runs on a copy, so the game's registers keep their values.
        Ctx copy = c;
        cardSelfTest(copy);
    }
    ret(c, kReady);
}

void hle_CARDProbe(Ctx& c) {
    const s32 slot = arg(c, 0);
    // This form answers with a plain yes or no, so a bad slot is 0 and not an error code.
    ret(c, badSlot(slot) ? 0 : CARDProbe(static_cast<u32>(slot)));
}

void hle_CARDProbeEx(Ctx& c) {
    const s32 slot = arg(c, 0);
    const u32 memAddr = c.r[4], sectorAddr = c.r[5];
    if (badSlot(slot)) return ret(c, kFatal);
    s32 mem = 0, sector = 0;
    const s32 r = CARDProbeEx(static_cast<u32>(slot), &mem, &sector);
    if (r == kReady) {
        // Either address may be zero, and both outputs stay untouched unless the probe succeeds.
        if (memAddr) wr32(memAddr, static_cast<u32>(mem));
        if (sectorAddr) wr32(sectorAddr, static_cast<u32>(sector));
    }
    ret(c, r);
}

// Shared by both mount calls. The probe comes first, so a card that has gone missing also loses
// its mounted flag. A slot already mounted skips the remount step but still calls CARDMount, whose
// result decides the flag.
s32 mount(s32 slot) {
    if (badSlot(slot)) return kFatal;
    if (CARDProbeEx(static_cast<u32>(slot), nullptr, nullptr) != kReady) {
        s_mounted[slot] = false;
        return kNoCard;
    }
    if (!s_mounted[slot]) prism::card::remount(static_cast<u32>(slot));
    const s32 r = CARDMount(static_cast<u32>(slot));
    s_mounted[slot] = r == kReady;
    return r;
}

void hle_CARDMount(Ctx& c) { ret(c, mount(arg(c, 0))); }

void hle_CARDMountAsync(Ctx& c) {
    const s32 slot = arg(c, 0);
    // Only the callback in r6 is used. It is read before ret overwrites r3, and it is told about
    // failures as well.
    const u32 attach = c.r[6];
    const s32 r = mount(slot);
    card::complete(attach, slot, r);
    ret(c, r);
}

// Leaves r3 as it was.
void hle_nothing(Ctx&) {}
void hle_zero(Ctx& c) { ret(c, 0); }

void hle_CARDUnmount(Ctx& c) {
    const s32 slot = arg(c, 0);
    if (badSlot(slot)) return ret(c, kFatal);
    // Taken before the flag is cleared; otherwise every unmount would report no card.
    const s32 r = mountResult(slot);
    s_mounted[slot] = false;
    ret(c, r);
}

s32 check(s32 slot) {
    if (badSlot(slot)) return kFatal;
    if (const s32 m = mountResult(slot)) return m;
    return CARDCheck(static_cast<u32>(slot));
}

void hle_CARDCheck(Ctx& c) { ret(c, check(arg(c, 0))); }

void hle_CARDCheckAsync(Ctx& c) {
    const s32 slot = arg(c, 0);
    const s32 r = check(slot);
    card::complete(c.r[4], slot, r);
    ret(c, r);
}

void hle_CARDCheckExAsync(Ctx& c) {
    const s32 slot = arg(c, 0);
    // The count the game passes is set to zero even when the check then fails.
    if (c.r[4]) wr32(c.r[4], 0);
    const s32 r = check(slot);
    card::complete(c.r[5], slot, r);
    ret(c, r);
}

// The refusal test comes before the mount test, so a refused change reports that even with no card
// mounted.
s32 format(s32 slot) {
    if (badSlot(slot)) return kFatal;
    if (changesRefused()) return kRefused;
    if (const s32 m = mountResult(slot)) return m;
    return CARDFormat(static_cast<u32>(slot));
}

void hle_CARDFormat(Ctx& c) { ret(c, format(arg(c, 0))); }

void hle_CARDFormatAsync(Ctx& c) {
    const s32 slot = arg(c, 0);
    const s32 r = format(slot);
    card::complete(c.r[4], slot, r);
    ret(c, r);
}

void hle_CARDFreeBlocks(Ctx& c) {
    const s32 slot = arg(c, 0);
    const u32 bytesAddr = c.r[4], filesAddr = c.r[5];
    if (badSlot(slot)) return ret(c, kFatal);
    if (const s32 m = mountResult(slot)) return ret(c, m);
    s32 bytes = 0, files = 0;
    const s32 r = CARDFreeBlocks(static_cast<u32>(slot), &bytes, &files);
    if (r == kReady) {
        if (bytesAddr) wr32(bytesAddr, static_cast<u32>(bytes));
        if (filesAddr) wr32(filesAddr, static_cast<u32>(files));
    }
    ret(c, r);
}

s32 create(s32 slot, u32 nameAddr, u32 size, u32 fi) {
    if (badSlot(slot)) return kFatal;
    if (changesRefused()) return kRefused;
    if (const s32 m = mountResult(slot)) return m;
    // The name is copied out of guest memory because the library needs a terminated host string.
    const std::string name = guestName(nameAddr);
    CardFileInfo info;
    const s32 r = CARDCreate(static_cast<u32>(slot), name.c_str(), size, &info);
    // The game's record is filled only on success, with the requested size as the file's length.
    if (r == kReady) writeInfo(fi, info, size);
    return r;
}

void hle_CARDCreate(Ctx& c) { ret(c, create(arg(c, 0), c.r[4], c.r[5], c.r[6])); }

void hle_CARDCreateAsync(Ctx& c) {
    const s32 slot = arg(c, 0);
    const s32 r = create(slot, c.r[4], c.r[5], c.r[6]);
    card::complete(c.r[7], slot, r);
    ret(c, r);
}

void hle_CARDOpen(Ctx& c) {
    const s32 slot = arg(c, 0);
    const u32 nameAddr = c.r[4], fi = c.r[5];
    if (badSlot(slot)) return ret(c, kFatal);
    if (const s32 m = mountResult(slot)) return ret(c, m);
    const std::string name = guestName(nameAddr);
    CardFileInfo info;
    const s32 r = CARDOpen(static_cast<u32>(slot), name.c_str(), &info);
    if (r != kReady) {
        // Marks the record as holding no file. The earlier returns for a bad slot or an unmounted
        // card do not touch it.
        wr32(fi + 4, static_cast<u32>(-1));
        return ret(c, r);
    }
    // CARDOpen's own record carries no length, so it is asked for separately and stays 0 if that
    // fails.
    u32 length = 0;
    CardStatus s;
    if (CARDGetStatus(static_cast<u32>(slot), info.fileNo, &s) == kReady) length = s.length;
    writeInfo(fi, info, length);
    ret(c, r);
}

void hle_CARDClose(Ctx& c) {
    const u32 fi = c.r[3];
    CardFileInfo info = readInfo(fi);
    s32 r;
    if (badSlot(info.slot)) r = kFatal;
    else if ((r = mountResult(info.slot)) == kReady) r = CARDClose(&info);
    // Done whatever the result, so closing the same record again finds slot -1 and returns the
    // fatal code.
    wr32(fi, static_cast<u32>(-1));
    ret(c, r);
}

// Common path of reads and writes. The slot comes from the game's file record, not from an
// argument. Only writes can be refused by the hook, and the buffer is checked before the library
// gets a host pointer into guest memory.
s32 transfer(u32 fi, u32 buffer, s32 length, s32 offset, bool write) {
    CardFileInfo info = readInfo(fi);
    if (badSlot(info.slot)) return kFatal;
    if (write && changesRefused()) return kRefused;
    if (const s32 m = mountResult(info.slot)) return m;
    // The sign is tested first, because a negative length would turn into a huge unsigned one.
    if (length < 0 || !guestRangeOk(buffer, static_cast<u32>(length))) {
        logf("[card] ERROR: %s of %X bytes at %08X refused: not in guest memory", write ? "write" : "read",
             static_cast<u32>(length), buffer);
        return kFatal;
    }
    // Announced before the read, since the library fills guest memory directly and not through the
    // wr functions.
    if (!write) watchHostWrite(buffer, static_cast<u32>(length), "CARDRead");
    const s32 r =
        write ? CARDWrite(&info, hostp(buffer), length, offset) : CARDRead(&info, hostp(buffer), length, offset);
    // Moves the record's offset past the data: 8192 bytes at offset 8192 leave 16384. After a
    // failure it stays.
    if (r == kReady) wr32(fi + 8, static_cast<u32>(offset + length));
    return r;
}

void hle_CARDRead(Ctx& c) { ret(c, transfer(c.r[3], c.r[4], arg(c, 2), arg(c, 3), false)); }

void hle_CARDReadAsync(Ctx& c) {
    // r3 holds the record's address here, so the channel for the callback is the record's first
    // word.
    const s32 channel = static_cast<s32>(rd32(c.r[3]));
    const s32 r = transfer(c.r[3], c.r[4], arg(c, 2), arg(c, 3), false);
    card::complete(c.r[7], channel, r);
    ret(c, r);
}

void hle_CARDWrite(Ctx& c) { ret(c, transfer(c.r[3], c.r[4], arg(c, 2), arg(c, 3), true)); }

void hle_CARDWriteAsync(Ctx& c) {
    const s32 channel = static_cast<s32>(rd32(c.r[3]));
    const s32 r = transfer(c.r[3], c.r[4], arg(c, 2), arg(c, 3), true);
    card::complete(c.r[7], channel, r);
    ret(c, r);
}

void hle_CARDGetStatus(Ctx& c) {
    const s32 slot = arg(c, 0), fileNo = arg(c, 1);
    const u32 statAddr = c.r[5];
    if (badSlot(slot)) return ret(c, kFatal);
    if (const s32 m = mountResult(slot)) return ret(c, m);
    CardStatus s;
    // Fields the library leaves alone reach the game as zeros.
    std::memset(&s, 0, sizeof s);
    const s32 r = CARDGetStatus(static_cast<u32>(slot), fileNo, &s);
    if (r == kReady) writeStatus(statAddr, s);
    ret(c, r);
}

s32 setStatus(s32 slot, s32 fileNo, u32 statAddr) {
    if (badSlot(slot)) return kFatal;
    if (changesRefused()) return kRefused;
    if (const s32 m = mountResult(slot)) return m;
    // The whole record is read from guest memory, so the game must pass a complete one, usually
    // from CARDGetStatus with a few fields changed.
    const CardStatus s = readStatus(statAddr);
    return CARDSetStatus(static_cast<u32>(slot), fileNo, &s);
}

void hle_CARDSetStatus(Ctx& c) { ret(c, setStatus(arg(c, 0), arg(c, 1), c.r[5])); }

void hle_CARDSetStatusAsync(Ctx& c) {
    const s32 slot = arg(c, 0);
    const s32 r = setStatus(slot, arg(c, 1), c.r[5]);
    // The callback sits in r6 here, after slot, file number and record address.
    card::complete(c.r[6], slot, r);
    ret(c, r);
}

struct Entry {
    const char* name;
    HleFn fn;
};

// Pairs each game function's name with its replacement. Mounting finishes inside the call, so the
// game's own mount callback is replaced by one that does nothing.
const Entry kTable[] = {
    {"CARDInit", hle_CARDInit},
    {"CARDProbe", hle_CARDProbe},
    {"CARDProbeEx", hle_CARDProbeEx},
    {"CARDMount", hle_CARDMount},
    {"CARDMountAsync", hle_CARDMountAsync},
    {"__CARDMountCallback", hle_nothing},
    {"CARDUnmount", hle_CARDUnmount},
    {"CARDCheck", hle_CARDCheck},
    {"CARDCheckAsync", hle_CARDCheckAsync},
    {"CARDCheckExAsync", hle_CARDCheckExAsync},
    {"CARDFormat", hle_CARDFormat},
    {"CARDFormatAsync", hle_CARDFormatAsync},
    {"CARDFreeBlocks", hle_CARDFreeBlocks},
    {"__CARDReadStatus", hle_zero},
    {"CARDCreate", hle_CARDCreate},
    {"CARDCreateAsync", hle_CARDCreateAsync},
    {"CARDOpen", hle_CARDOpen},
    {"CARDClose", hle_CARDClose},
    {"CARDRead", hle_CARDRead},
    {"CARDReadAsync", hle_CARDReadAsync},
    {"CARDWrite", hle_CARDWrite},
    {"CARDWriteAsync", hle_CARDWriteAsync},
    {"CARDGetStatus", hle_CARDGetStatus},
    {"CARDSetStatus", hle_CARDSetStatus},
    {"CARDSetStatusAsync", hle_CARDSetStatusAsync},
};

// Its constructor registers the table during static initialisation, before main runs.
struct Registrar {
    Registrar() {
        for (const Entry& e : kTable) hleRegister(e.name, e.fn);
    }
} s_registrar;

// ---- self test -------------------------------------------------------------------

struct SelfTest {
    // A copy of the caller's registers, reused for each call below.
    Ctx c;
    bool ok = true;

    // Puts up to five arguments in r3 to r7 as the game would, and returns r3.
    u32 call(HleFn fn, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 a4 = 0) {
        c.r[3] = a0;
        c.r[4] = a1;
        c.r[5] = a2;
        c.r[6] = a3;
        c.r[7] = a4;
        fn(c);
        return c.r[3];
    }
    // A mismatch is logged and remembered but does not stop the test, so one run shows all of
    // them.
    void expect(const char* what, s32 got, s32 want) {
        if (got == want) return;
        logf("[card] selftest: %s returned %d, expected %d", what, got, want);
        ok = false;
    }
};

}  // namespace

void complete(u32 callback, s32 channel, s32 result) {
    if (!callback) return;
    // The values are captured by copy because the callback runs later, after the calling
    // replacement may have returned.
    sched::postInterrupt([callback, channel, result](Ctx& c) {
        callGuest(c, callback, static_cast<u32>(channel), static_cast<u32>(result));
    });
}

void setChangesRefused(bool (*refused)()) { s_changesRefused = refused; }

// Any slot above 1 is simply not mounted.
bool mounted(u32 slot) { return slot < 2 && s_mounted[slot]; }

// The refusal hook stays installed.
void resetForTest() {
    s_mounted[0] = s_mounted[1] = false;
    s_started = false;
}

// Drives the replacements on slot A with records in guest memory: create, write, close, unmount,
// then mount again and compare. It leaves no test file behind when the final delete succeeds.
bool cardSelfTest(Ctx& ctx) {
    SelfTest t{ctx};
    const char* kName = "qvrecomp card selftest";
    const u32 name = hleAlloc(64, 32);
    for (u32 i = 0; kName[i]; ++i) wr8(name + i, static_cast<u8>(kName[i]));
    const u32 fi = hleAlloc(32, 32), stat = hleAlloc(kStatusBytes, 32), words = hleAlloc(16, 32);
    const u32 buf = hleAlloc(8192, 32), buf2 = hleAlloc(8192, 32);
    for (u32 i = 0; i < 8192; ++i) {
        // Two different patterns, so the halves of the file can be told apart: byte 1 is 0x5B in
        // the first and 0xA4 in the second.
        wr8(buf + i, static_cast<u8>(0x5A ^ i));
        wr8(buf2 + i, static_cast<u8>(0xA5 ^ i));
    }
    // The result is ignored, as normally there is no such file.
    CARDDelete(0, kName);  // a file left by an interrupted earlier test

    t.expect("CARDProbe", s32(t.call(hle_CARDProbe, 0)), 1);
    t.expect("CARDProbeEx", s32(t.call(hle_CARDProbeEx, 0, words, words + 4)), 0);
    t.expect("sector size", s32(rd32(words + 4)), 8192);
    t.expect("CARDMount", s32(t.call(hle_CARDMount, 0)), 0);
    t.expect("CARDCheck", s32(t.call(hle_CARDCheck, 0)), 0);
    // -4 stands for a missing file, -3 further down for no mounted card and -7 for a name already
    // taken.
    t.expect("CARDOpen (missing)", s32(t.call(hle_CARDOpen, 0, name, fi)), -4);
    t.expect("CARDCreate", s32(t.call(hle_CARDCreate, 0, name, 16384, fi)), 0);
    t.expect("CARDWrite", s32(t.call(hle_CARDWrite, fi, buf, 8192, 0)), 0);
    // The second half goes to offset 8192 and fills the 16384 bytes exactly.
    t.expect("CARDWrite 2", s32(t.call(hle_CARDWrite, fi, buf2, 8192, 8192)), 0);
    // Saved now because the status calls take the file number, not the record.
    const s32 fileNo = s32(rd32(fi + 4));
    t.expect("CARDGetStatus", s32(t.call(hle_CARDGetStatus, 0, u32(fileNo), stat)), 0);
    wr32(stat + 48, 0);     // icon address
    wr32(stat + 56, 7168);  // comment address
    wr8(stat + 46, 1);      // banner format
    wr16(stat + 52, 5);     // icon formats
    wr16(stat + 54, 3);     // icon speeds
    // Sends the edited record back; the values are compared after the file has been opened again.
    t.expect("CARDSetStatus", s32(t.call(hle_CARDSetStatus, 0, u32(fileNo), stat)), 0);
    t.expect("CARDClose", s32(t.call(hle_CARDClose, fi)), 0);
    t.expect("CARDUnmount", s32(t.call(hle_CARDUnmount, 0)), 0);
    // The file exists, but the mounted flag is tested first.
    t.expect("CARDOpen (unmounted)", s32(t.call(hle_CARDOpen, 0, name, fi)), -3);
    t.expect("CARDMount 2", s32(t.call(hle_CARDMount, 0)), 0);
    t.expect("CARDOpen", s32(t.call(hle_CARDOpen, 0, name, fi)), 0);
    t.expect("length", s32(rd32(fi + 12)), 16384);
    // Cleared so that a matching byte later can only come from the card.
    for (u32 i = 0; i < 8192; ++i) wr8(buf + i, 0);
    t.expect("CARDRead", s32(t.call(hle_CARDRead, fi, buf, 8192, 0)), 0);
    t.expect("data byte", s32(rd8(buf + 1)), 0x5A ^ 1);
    // Cleared for the same reason: the non-zero values below must come from the second status
    // call.
    for (u32 i = 0; i < kStatusBytes; ++i) wr8(stat + i, 0);
    t.expect("CARDGetStatus 2", s32(t.call(hle_CARDGetStatus, 0, rd32(fi + 4), stat)), 0);
    t.expect("iconAddr", s32(rd32(stat + 48)), 0);
    t.expect("commentAddr", s32(rd32(stat + 56)), 7168);
    t.expect("bannerFormat", s32(rd8(stat + 46)), 1);
    t.expect("iconFormat", s32(rd16(stat + 52)), 5);
    t.expect("iconSpeed", s32(rd16(stat + 54)), 3);
    t.expect("stat length", s32(rd32(stat + 32)), 16384);
    // Uses a record of its own, so fi still describes the open file for the close below.
    t.expect("CARDCreate (exists)", s32(t.call(hle_CARDCreate, 0, name, 16384, hleAlloc(32, 32))), -7);
    t.expect("CARDFreeBlocks", s32(t.call(hle_CARDFreeBlocks, 0, words, words + 4)), 0);
    logf("[card] selftest: %d bytes / %d files free", s32(rd32(words)), s32(rd32(words + 4)));
    t.call(hle_CARDClose, fi);
    // Calls the library directly, since the table has no replacement for deleting.
    t.expect("CARDDelete", CARDDelete(0, kName), 0);
    t.call(hle_CARDUnmount, 0);
    logf("[card] selftest %s", t.ok ? "PASSED" : "FAILED");
    return t.ok;
}

}  // namespace recomp::card
