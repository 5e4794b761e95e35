// The draw-tag hooks on a PowerPC title with the game's draw and heap
// routines at their addresses, recompiled once and booted with interpolation
// on in a child process per environment (the hooks read their switches
// once). Each child prints what its newest tapes hold; the tests read it.
// Also the player pose over guest memory, bad addresses included.
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/draw_tags.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/textbox.h"
#include "src/recomp/game/interp/texwrap.h"
#include "tests/recomp/game/interp/frame_road.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"
#include "tests/recomp/test_support.h"

namespace {

using namespace ppcguest;
namespace ip = recomp::interp;

// Adjacent literals join into one string, so each name needs its own newline or it would fuse with
// the next. The last name is the probe that bootAndDescribe registers.
const char* kHookList =
    "fn_8006033C\nfn_8005A280\nfn_800597C0\nfn_80059C54\nfn_8001F098\nfn_80015CF4\nfn_80015844\nfn_80015BDC\n"
    "fn_80057F90\nfn_800581E8\nfn_80027F08\nfn_8002FA34\nfn_80044138\nfn_80127AA8\nfree__10JKRExpHeapFPv\n"
    "alloc__10JKRExpHeapFUli\nprobe_textbox\n";

// A symbol's address, or its size, from the program's symbol list
// ("name = .bss:0x...; // type:object size:0x...").
u32 symbol(const std::string& name, const char* field = "0x") {
    // The newline put in front lets the first entry match the same pattern as the others.
    // Anchoring at a line start and at " = " keeps a name from matching inside a longer one.
    const std::string text = "\n" + readFile(std::string(PPC_GUEST_DIR) + "/symbols.txt");
    const size_t at = text.find("\n" + name + " = ");
    // An unknown name gives 0, and sources() still adds its offsets to that, so a missing gObj
    // would show up as the address 32 for the first object.
    if (at == std::string::npos) return 0;
    // With the default field this lands on the address itself. With "size:" it first moves past
    // the address, so that the next "0x" is the size.
    const size_t hex = text.find(field, at);
    const size_t digits = text.find("0x", hex);
    // At most eight digits are taken after the "0x", and stoul stops at the first character that
    // is not hex: "0x60;" gives 96.
    return digits == std::string::npos ? 0 : static_cast<u32>(std::stoul(text.substr(digits + 2, 8), nullptr, 16));
}

// Where each draw's matrix lies in the title (struct Obj holds it at + 32).
struct Sources {
    // Guest addresses of matrices, compared with the source field of captured records to tell
    // which draw a record came from.
    u32 obj[3], block, pieceA, pieceB, table, mesh, setup[2], ghostMat, part[2], model, modelPart, sky, text;
};
// Array elements are 80 bytes apart with the matrix 32 bytes in, so the third object's matrix is
// at gObj + 192. The two set-up matrices lie back to back, 48 bytes each, which is three rows of
// four floats.
Sources sources() {
    Sources s{};
    const u32 obj = symbol("gObj"), part = symbol("gPart"), setup = symbol("gSetup");
    for (u32 i = 0; i < 3; ++i) s.obj[i] = obj + 80 * i + 32;
    for (u32 i = 0; i < 2; ++i) s.part[i] = part + 80 * i + 32;
    s.setup[0] = setup;
    s.setup[1] = setup + 48;
    // The heap hands out its block at gArena + 64, as the heap log test expects, and the matrix
    // lies 32 bytes into it.
    s.block = symbol("gArena") + 64 + 32;
    s.pieceA = symbol("gPieceA") + 32;
    s.pieceB = symbol("gPieceB") + 32;
    s.table = symbol("gTable") + 32;
    s.mesh = symbol("gMesh");
    s.ghostMat = symbol("gGhostMat");
    s.model = symbol("gModel") + 32;
    s.modelPart = symbol("gModelPart") + 32;
    s.sky = symbol("gSky");
    s.text = symbol("gText");
    return s;
}

// One position record as read back from the child's "R" line. Key 0 means the draw was not keyed,
// and group 0 that it belongs to no text group.
struct Rec {
    u32 source;
    u64 key;
    int category, sky, group;
};
struct Frame {
    std::vector<Rec> recs;
    std::vector<s32> groupKeys;
    // Gives the first record from that address, or null when the frame has none. The pointer
    // reaches into recs, so it holds only while recs is left unchanged.
    const Rec* find(u32 source) const {
        for (const Rec& r : recs)
            if (r.source == source) return &r;
        return nullptr;
    }
};
// What the parent learns of one child: frames come from the tapes still kept at the end, while
// probes come from lines printed as the title ran.
struct TitleRun {
    bool exited = false;
    std::string out;
    std::map<int, Frame> frames;                // by title frame
    std::map<int, std::pair<int, int>> probes;  // frame: capturing, text box active
};

std::string g_dol;

// The guest passes its frame number in r3, the first argument register. The line goes straight to
// stdout, where runTitle picks it up by its "tb" tag.
void probeTextbox(Ctx& c) {
    std::printf("tb %d %d %d\n", static_cast<int>(c.r[3]), ip::capturing() ? 1 : 0, ip::textboxActive() ? 1 : 0);
}

// In the child: boots the title on the frame road with interpolation and
// prints the newest tapes' position records.
void bootAndDescribe(const Sources& src) {
    hleRegister("probe_textbox", probeTextbox);
    loadProgram(g_dol);
    frameroad::freshGraphics();
    frameroad::keepTheNewestTapes();
    std::fputs(frameroad::runInterpolated().c_str(), stdout);
    std::vector<ip::TapeRef> tapes;
    // Only the tape references are copied inside the callback. The printing happens after it
    // returns.
    ip::withPublication([&](ip::Publication& p) { tapes.assign(p.history.begin(), p.history.end()); });
    for (const ip::TapeRef& t : tapes) {
        // The tape's frame number is recovered from the picture itself: value 3 of the first
        // particle's matrix is 130 plus the frame, so 196.0 gives 66. It stays -1 if that particle
        // was not captured.
        int frame = -1;
        for (const ip::MatrixRecord& r : t->records)
            if (r.kind == ip::kKindPosition && r.source == src.part[0])
                frame = static_cast<int>(std::lround(ip::recordValue(t->bytes, r, 3) - 130.0f));
        // Printed even for a tape without position records, so that the parent still counts the
        // frame as taped.
        std::printf("F %d\n", frame);
        for (const ip::MatrixRecord& r : t->records)
            if (r.kind == ip::kKindPosition)
                std::printf("R %d %08X %016llX %d %d %d\n", frame, r.source, static_cast<unsigned long long>(r.key),
                            r.category, r.sky, r.group);
        for (const ip::TextGroup& g : t->textGroups) std::printf("G %d %d\n", frame, g.key);
    }
    // Lines left in the stdio buffer would be lost if the child ended without the usual exit
    // steps.
    std::fflush(stdout);
}

TitleRun runTitle(const std::vector<std::pair<const char*, const char*>>& env) {
    const Sources src = sources();
    const rtest::ChildResult child = rtest::runChild([&] {
        // Set in the child before the boot, because the hooks read their switches once. The
        // parent's environment stays as it was, so one run's switches do not reach the next.
        for (const auto& [name, value] : env) setenv(name, value, 1);
        bootAndDescribe(src);
    });
    TitleRun r;
    r.exited = child.exited && child.code == 0;
    r.out = child.out + child.err;
    // Only stdout is parsed, while r.out also holds stderr for the log checks. Lines whose first
    // word is not one of the four tags, such as the title's own output, are passed over.
    std::istringstream in(child.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string tag;
        l >> tag;
        int frame = 0;
        if (tag == "F") {
            l >> frame;
            // The bare index creates an empty entry, which is what expectRan counts.
            r.frames[frame];
        } else if (tag == "R") {
            Rec rec{};
            unsigned long long key = 0;
            // The stream's base is sticky: the frame is read as decimal, source and key as hex,
            // and the base must go back to decimal before the category.
            l >> frame >> std::hex >> rec.source >> key >> std::dec >> rec.category >> rec.sky >> rec.group;
            rec.key = key;
            r.frames[frame].recs.push_back(rec);
        } else if (tag == "G") {
            s32 key = 0;
            l >> frame >> key;
            r.frames[frame].groupKeys.push_back(key);
        } else if (tag == "tb") {
            int capturing = 0, active = 0;
            l >> frame >> capturing >> active;
            r.probes[frame] = {capturing, active};
        }
    }
    return r;
}

// The title is built once and run four times, and the tests share those results and only read
// them. A new switch setting needs a run of its own, since a child cannot change its switches
// after the hooks have read them.
class DrawTags : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, g_dol, kHookList));
        s_src = sources();
        s_default = new TitleRun(runTitle({}));
        s_locked = new TitleRun(runTitle({{"QV_TEXTBOX_LOCK", "1"}, {"QV_SKY_LOCK", "2"}, {"QV_HEAP_LOG", "1"}}));
        s_plain = new TitleRun(runTitle({{"QV_TEXTBOX_LOCK", "0"}, {"QV_SKY_HIDE", "1"}}));
        s_byMode = new TitleRun(runTitle({{"QV_SKY_LOCK", "5"}}));
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also works when the build failed and no
        // run was made.
        delete s_default;
        delete s_locked;
        delete s_plain;
        delete s_byMode;
    }
    // Must come first in a test: the later at() calls rely on frames 63 to 70 being present. A
    // failed ASSERT returns only from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    static void expectRan(const TitleRun& r) {
        ASSERT_TRUE(r.exited) << r.out;
        ASSERT_NE(r.out.find("frames70"), std::string::npos) << r.out;
        for (int f = 63; f <= 70; ++f) ASSERT_EQ(r.frames.count(f), 1u) << "frame " << f << " taped\n" << r.out;
    }
    static inline Sources s_src{};
    static inline TitleRun* s_default = nullptr;
    static inline TitleRun* s_locked = nullptr;
    static inline TitleRun* s_plain = nullptr;
    static inline TitleRun* s_byMode = nullptr;
};

TEST_F(DrawTags, EachHookKeysItsDrawsUnderItsCategory) {
    ASSERT_NO_FATAL_FAILURE(expectRan(*s_default));
    const Sources& s = s_src;
    struct Case {
        const char* what;
        u32 source;
        int category;  // 0: not an object's draw, so not keyed
    } cases[] = {
        {"keyed object", s.obj[0], 3},
        {"object in the list", s.pieceA, 3},
        {"world piece outside the list", s.pieceB, 2},
        {"world mesh", s.mesh, 2},
        {"world table", s.table, 2},
        {"ghost set-up from the ghost loop", s.setup[0], 3},
        {"ghost set-up from elsewhere: a view again", s.setup[1], 0},
        {"ghost material from the ghost loop", s.ghostMat, 3},
        {"particle by caller range", s.part[0], 4},
        {"model through the widescreen hook", s.model, 3},
        {"model part", s.modelPart, 3},
    };
    for (const auto& [frame, f] : s_default->frames) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        for (const Case& c : cases) {
            const Rec* r = f.find(c.source);
            ASSERT_NE(r, nullptr) << c.what;
            // Key and category go together: a draw with category 0 must have key 0, and the others
            // must have a key.
            EXPECT_EQ(r->key != 0, c.category != 0) << c.what;
            EXPECT_EQ(r->category, c.category) << c.what;
        }
        // Objects of their own get keys of their own.
        std::map<u64, u32> seen;
        // Emplace reports false when the key is already there, so two draws sharing a key within a
        // frame fail here. Unkeyed draws are skipped first because they all share 0.
        for (const Rec& r : f.recs) {
            if (!r.key) continue;
            EXPECT_TRUE(seen.emplace(r.key, r.source).second) << std::hex << r.source;
        }
    }
}

TEST_F(DrawTags, KeysRepeatFromFrameToFrameUntilMemoryIsFreedOrReleased) {
    ASSERT_NO_FATAL_FAILURE(expectRan(*s_default));
    const Sources& s = s_src;
    // Starts at 64 because each frame is compared with the one before, and 63 is the earliest that
    // expectRan guarantees.
    for (int frame = 64; frame <= 70; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Frame& a = s_default->frames.at(frame - 1);
        const Frame& b = s_default->frames.at(frame);
        for (const Rec& r : b.recs) {
            if (r.source == s.text) continue;  // drawn in frames 66 and 67 only
            const Rec* before = a.find(r.source);
            ASSERT_NE(before, nullptr) << std::hex << r.source;
            // The heap freed the block at 66; the game released object 2 at 67.
            const bool renewed = (frame == 66 && r.source == s.block) || (frame == 67 && r.source == s.obj[2]);
            // A renewed key must then hold: the block's key differs between 65 and 66, but 67 is
            // again compared for equality with 66. Unkeyed draws pass as 0 equal to 0.
            if (renewed) EXPECT_NE(r.key, before->key) << std::hex << r.source;
            else EXPECT_EQ(r.key, before->key) << std::hex << r.source;
        }
    }
}

TEST_F(DrawTags, HeapAllocationFailuresAreLoggedWithTheirStackChain) {
    ASSERT_NO_FATAL_FAILURE(expectRan(*s_default));
    const std::string heap = "[heap] ", failed = "ERROR: failed alloc heap ";
    const u32 arena = symbol("gArena");
    char line[200];
    // Returns into alloc_broken_chain; its back chain leaves main memory.
    std::snprintf(line, sizeof line,
                  "[heap] ERROR: failed alloc heap %08X size 7FFFFFFF align 32 -> 00000000 free 1234 largest 567 "
                  "(lr 80127B20 00000000 00000000 00000000 00000000)",
                  arena);
    EXPECT_NE(s_default->out.find(line), std::string::npos) << s_default->out;
    // Without QV_HEAP_LOG that is the only heap line.
    size_t count = 0;
    for (size_t at = s_default->out.find(heap); at != std::string::npos; at = s_default->out.find(heap, at + 1))
        ++count;
    // A failed allocation is logged whatever the switch says. Frees and successful allocations,
    // checked below, appear only with QV_HEAP_LOG set.
    EXPECT_EQ(count, 1u);

    ASSERT_NO_FATAL_FAILURE(expectRan(*s_locked));
    const std::string& out = s_locked->out;
    std::snprintf(line, sizeof line, "[heap] free heap %08X %08X (lr ", arena, arena + 64);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // A pointer outside main memory is still logged as it was passed.
    std::snprintf(line, sizeof line, "[heap] free heap %08X 90000000 (lr ", arena);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // Sizes are in hex, as the 7FFFFFFF of the failed request shows, so 60 here is 96 bytes.
    std::snprintf(line, sizeof line, "[heap] alloc heap %08X size 60 align 32 -> %08X free 1234 largest 567 (lr ",
                  arena, arena + 64);
    const size_t ok = out.find(line);
    // Has to stop the test, since the scan below starts from this offset and npos would point
    // outside the string.
    ASSERT_NE(ok, std::string::npos) << out;
    // From a helper of main: the chain's first return address is in main.
    unsigned lr = 0, chain[4] = {};
    // Scanning starts just after "(lr ". Five conversions mean the link register and all four
    // chain entries were printed.
    ASSERT_EQ(std::sscanf(out.c_str() + ok + std::strlen(line), "%x %x %x %x %x", &lr, &chain[0], &chain[1], &chain[2],
                          &chain[3]),
              5);
    EXPECT_TRUE(isMainRam(lr));
    const u32 main = symbol("main");
    // A return address follows a call instruction, so it lies strictly after main's first byte and
    // before its end.
    EXPECT_GT(chain[0], main);
    EXPECT_LT(chain[0], main + symbol("main", "size:"));
}

TEST_F(DrawTags, TheSkyIsMarkedLockedOrHidden) {
    for (const TitleRun* r : {s_default, s_locked, s_plain, s_byMode}) ASSERT_NO_FATAL_FAILURE(expectRan(*r));
    const u32 sky = s_src.sky;
    for (const auto& [frame, f] : s_default->frames) {
        const Rec* r = f.find(sky);
        ASSERT_NE(r, nullptr) << frame;
        EXPECT_EQ(r->sky, 1) << frame;
        // Nothing else carries the sky flag.
        for (const Rec& o : f.recs) EXPECT_EQ(o.sky, o.source == sky ? 1 : 0) << std::hex << o.source;
    }
    // Locked: drawn (the body ran every frame) but captured as drawn, untagged.
    EXPECT_NE(s_locked->out.find("sky70 "), std::string::npos) << s_locked->out;
    // A locked sky leaves no record under its matrix address, so the log line above is what proves
    // that it was drawn.
    for (const auto& [frame, f] : s_locked->frames) EXPECT_EQ(f.find(sky), nullptr) << frame;
    // Hidden: the game's sky routine never runs.
    EXPECT_NE(s_plain->out.find("sky0 "), std::string::npos) << s_plain->out;
    for (const auto& [frame, f] : s_plain->frames) EXPECT_EQ(f.find(sky), nullptr) << frame;
    // By the game's mode word, which turns 10 at frame 68.
    for (const auto& [frame, f] : s_byMode->frames) {
        // Null is expected from 68 on, so the pointer is checked inside each branch: frames 63 to
        // 67 carry the mark and 68 to 70 have no sky record.
        const Rec* r = f.find(sky);
        if (frame < 68) {
            ASSERT_NE(r, nullptr) << frame;
            EXPECT_EQ(r->sky, 1) << frame;
        } else {
            EXPECT_EQ(r, nullptr) << frame;
        }
    }
}

TEST_F(DrawTags, TextBoxLockModesAndActivity) {
    for (const TitleRun* r : {s_default, s_locked, s_plain}) ASSERT_NO_FATAL_FAILURE(expectRan(*r));
    const u32 text = s_src.text;
    // Group keys are signed and the routine's address has its top bit set, so the child prints
    // this one as -2147204808. The cast gives the expected value the same form.
    const s32 groupKey = static_cast<s32>(0x80044138u);
    for (int frame = 63; frame <= 70; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const bool drew = frame == 66 || frame == 67;
        // Automatic (2): a text group keyed by the routine.
        const Frame& g = s_default->frames.at(frame);
        const Rec* r = g.find(text);
        EXPECT_EQ(r != nullptr, drew);
        if (r) {
            EXPECT_NE(r->group, 0);
            // Stops the test before the index below when the list is empty.
            ASSERT_EQ(g.groupKeys.size(), 1u);
            EXPECT_EQ(g.groupKeys[0], groupKey);
        }
        // On (1): shown as captured, untagged.
        EXPECT_EQ(s_locked->frames.at(frame).find(text), nullptr);
        EXPECT_TRUE(s_locked->frames.at(frame).groupKeys.empty());
        // Off (0): keyed like any draw.
        const Rec* p = s_plain->frames.at(frame).find(text);
        EXPECT_EQ(p != nullptr, drew);
        // In frames without the text there is no record, and the fallback 0 lets the check pass.
        EXPECT_EQ(p ? p->group : 0, 0);
        // Active in the frames it drew and the one after; never while off.
        const bool active = frame >= 66 && frame <= 68;
        for (const TitleRun* each : {s_default, s_locked, s_plain}) {
            ASSERT_EQ(each->probes.count(frame), 1u);
            EXPECT_EQ(each->probes.at(frame).first, 1) << "captured";
            EXPECT_EQ(each->probes.at(frame).second, each == s_plain ? 0 : static_cast<int>(active));
        }
    }
}

// ---- the player pose over guest memory --------------------------------------------------

TEST(DrawTagsPose, PlayerPoseFollowsOnlyMainMemory) {
    // The slot holds the actor's address. The actor has its position at + 68 and the addresses of
    // two linked objects at + 1956 and + 1960, each with its position at + 68 too.
    constexpr u32 kSlot = 0x803D48A0, kActor = 0x80500000, kLinkA = 0x80510000, kLinkB = 0x80520000;
    const float nan = std::nanf("");
    // Main memory ends at 0x81800000. The actor at 0x817FFF00 begins inside it, but its first link
    // field would be at 0x818006A4. Likewise a link at 0x817FFFF0 has its position at 0x81800034.
    struct Case {
        const char* what;
        u32 actor, linkA, linkB;
        float actorX;
        bool result;
        bool aValid, bValid;
    } cases[] = {
        {"actor and both links", kActor, kLinkA, kLinkB, 1.0f, true, true, true},
        {"no actor", 0, kLinkA, kLinkB, 1.0f, false, false, false},
        {"actor outside main memory", 0x90000000, kLinkA, kLinkB, 1.0f, false, false, false},
        {"actor whose links lie past main memory", 0x817FFF00, kLinkA, kLinkB, 1.0f, false, false, false},
        {"links outside main memory", kActor, 0xC0000000, 0x817FFFF0, 1.0f, true, false, false},
        {"actor position not finite", kActor, kLinkA, kLinkB, nan, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh memory, so a pose written by an earlier case cannot satisfy
        // a later one.
        ASSERT_NO_FATAL_FAILURE(th::freshMemory());
        wr32(kSlot, c.actor);
        // The second bound leaves out the actor at 0x817FFF00, which passes isMainRam but whose
        // link fields could not be written.
        if (isMainRam(c.actor) && c.actor < 0x81000000) {
            wrf32(c.actor + 68, c.actorX);
            wrf32(c.actor + 72, 2.0f);
            wrf32(c.actor + 76, 3.0f);
            wr32(c.actor + 1956, c.linkA);
            wr32(c.actor + 1960, c.linkB);
        }
        // Written in every case, even without a usable actor, so NaN in the result means that the
        // link was not followed rather than that it held nothing.
        for (u32 k = 0; k < 3; ++k) {
            wrf32(kLinkA + 68 + 4 * k, 10.0f + static_cast<float>(k));
            wrf32(kLinkB + 68 + 4 * k, 20.0f + static_cast<float>(k));
        }
        // Three positions in a row: the actor in 0 to 2, the first link in 3 to 5, the second in 6
        // to 8.
        float out[9];
        EXPECT_EQ(ip::readPlayerPose(out), c.result);
        for (u32 k = 0; k < 3; ++k) {
            // Checked whatever the return value. With no usable actor both links must read NaN,
            // while an actor whose own position is not finite gives false but still delivers both
            // links.
            if (c.aValid) EXPECT_EQ(out[3 + k], 10.0f + static_cast<float>(k));
            else EXPECT_TRUE(std::isnan(out[3 + k]));
            if (c.bValid) EXPECT_EQ(out[6 + k], 20.0f + static_cast<float>(k));
            else EXPECT_TRUE(std::isnan(out[6 + k]));
        }
        // The actor's own values are checked only on success.
        if (c.result) {
            EXPECT_EQ(out[0], 1.0f);
        }
    }
}

}  // namespace
