/*
 * Registers host replacements for the guest's PAD calls and builds the records that PADRead
 * returns. One read passes four host records through a fixed sequence: controls mapping, menu
 * blocking, the input script, feature filters, the menu mouse, co-op limits, the input freeze and
 * the final override. The records are then written to guest memory. The order decides which step
 * can undo another, so a new step has to be placed with care. Function pointers in g_chain and
 * g_features supply most steps, and null ones are skipped.
 */
#include "src/recomp/console/pad/hle_pad.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/pad/game_mouse.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/vi/vi.h"
#include "support/environment.h"

namespace recomp::pad {

namespace {

Chain g_chain;
FeatureFilters g_features;
// Stored with release and loaded with acquire, so whatever was written before the step was
// installed is visible to the PADRead that calls it.
std::atomic<void (*)(HostPadStatus*, int)> g_scriptedStep{nullptr};
std::atomic<u16> g_lastButtons{0};
int g_loggedReads = 0;
HostPadStatus g_lastLogged[4];
// Guards g_scriptParsed and g_script, which hle_PADRead fills and resetForTests clears.
std::mutex g_scriptMutex;
bool g_scriptParsed = false;
std::vector<TestInputEntry> g_script;

bool testInputOnly() {
    static const bool on = support::envFlag("QV_TEST_INPUT_ONLY");
    return on;
}
bool clockIsFrames() {
    static const bool frames = [] {
        const char* v = support::envText("QV_INPUT_CLOCK");
        return v && std::strcmp(v, "frames") == 0;
    }();
    return frames;
}

u32 gameFrame() { return g_chain.gameFrame ? g_chain.gameFrame() : 0; }

void zeroInput(HostPadStatus& s) {
    // The error is carried over so that blanking the input neither connects an absent port nor
    // disconnects a present one.
    const s8 err = s.error;
    s = HostPadStatus{};
    s.error = err;
}

void logChanges(const HostPadStatus* st) {
    for (int p = 0; p < 4; ++p) {
        const HostPadStatus& s = st[p];
        HostPadStatus& l = g_lastLogged[p];
        if (s.buttons == l.buttons && s.stick_x == l.stick_x && s.stick_y == l.stick_y &&
            s.substick_x == l.substick_x && s.substick_y == l.substick_y && s.trigger_l == l.trigger_l &&
            s.trigger_r == l.trigger_r && s.error == l.error)
            continue;
        // Kept per port, so a line is logged only when that port's compared fields differ from the
        // last line logged for it.
        l = s;
        logf("[pad] port %d retrace %u: err %d buttons %04X stick %d,%d C %d,%d L %u R %u", p + 1, vi::retraceCount(),
             static_cast<int>(static_cast<u8>(s.error)), s.buttons, s.stick_x, s.stick_y, s.substick_x, s.substick_y,
             s.trigger_l, s.trigger_r);
    }
}

u32 parseNumber(const std::string& t, size_t from = 0) {
    u32 v = 0;
    // Stops at the first character that is not a digit, so "120:A" gives 120 and text without
    // leading digits gives 0. Values past 32 bits wrap.
    for (size_t i = from; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + static_cast<u32>(t[i] - '0');
    return v;
}

void hle_PADInit(Ctx& c) { c.r[3] = prism::pad::PADInit() ? 1 : 0; }
void hle_one(Ctx& c) { c.r[3] = 1; }
void hle_nothing(Ctx&) {}

void hle_PADControlMotor(Ctx& c) {
    if (rumbleLog())
        logf("[rumble] game PADControlMotor(chan %u, cmd %u) from %08X, retrace %u", c.r[3], c.r[4], c.lr,
             vi::retraceCount());
    // An installed handler replaces the direct motor call, so a request takes one path or the
    // other.
    if (g_chain.requestRumble) g_chain.requestRumble(c.r[3], c.r[4]);
    else prism::pad::PADControlMotor(static_cast<int>(c.r[3]), c.r[4]);
}

void hle_PADRead(Ctx& c) {
    HostPadStatus st[4];
    if (g_chain.updateBeforePadRead) g_chain.updateBeforePadRead();
    const u32 mask = prism::pad::PADRead(st);
    if (g_chain.mapPadStatus) g_chain.mapPadStatus(st);
    if (testInputOnly()) {
        // Host input is discarded before the script is applied: port 1 becomes a default record,
        // and the other three report an error until a script entry targets them.
        for (auto& s : st) s = HostPadStatus{};
        for (int p = 1; p < 4; ++p) st[p].error = -1;
    }
    if (padLog()) logChanges(st);
    // Comes before the script, so scripted input still reaches the game while host input is
    // blocked.
    if (g_chain.blocksGameInput && g_chain.blocksGameInput())
        for (auto& s : st) zeroInput(s);
    const std::string script = host::inputScript();
    if (!script.empty()) {
        std::vector<TestInputEntry> entries;
        {
            std::lock_guard<std::mutex> lock(g_scriptMutex);
            if (!g_scriptParsed) {
                g_script = parseTestInput(script);
                g_scriptParsed = true;
            }
            // The copy lets the entries be applied, and the installed steps run, without holding
            // g_scriptMutex.
            entries = g_script;
        }
        applyTestInput(entries, clockIsFrames() ? gameFrame() : vi::retraceCount(), st);
        if (const auto step = g_scriptedStep.load(std::memory_order_acquire)) step(st, 4);
        if (g_features.scriptedPad) g_features.scriptedPad(st, 4);
        // Only reads with a button down on port 1 use up the limit of 20 lines.
        if (st[0].buttons != 0 && g_loggedReads++ < 20)
            logf("[pad] retrace %u frame %u: buttons %04X err %d", vi::retraceCount(), gameFrame(), st[0].buttons,
                 static_cast<int>(st[0].error));
    }
    if (g_features.filterPad) g_features.filterPad(st, 4);
    if (g_chain.alignMoveStick) g_chain.alignMoveStick(st[0], g_chain.keyboardActive && g_chain.keyboardActive());
    // Placed before the freeze, so a menu press added by the mouse is dropped when input is
    // frozen.
    applyGameMouse(st);
    if (g_chain.adjust) g_chain.adjust(st);
    // Co-op works on the second player's port (index 1).
    if (g_chain.coopImprovements && g_chain.coopImprovements()) {
        // Clears X, Y and the D-pad from the second player and keeps A, B, Z, L, R and Start:
        // 0x0509 becomes 0x0100.
        st[1].buttons &= 0xF3F0;
        if (g_chain.coopPlayer2SetAside && g_chain.coopPlayer2SetAside()) zeroInput(st[1]);
    }
    if ((g_chain.inputFrozen && g_chain.inputFrozen()) || (g_features.inputFrozen && g_features.inputFrozen())) {
        // Start and the extended bits are saved first because zeroInput wipes everything but the
        // error.
        const u16 start = st[0].buttons & 0x1000;
        const u32 ext = st[0].extended;
        zeroInput(st[0]);
        st[0].buttons = start;
        st[0].extended = ext;
    }
    if (g_chain.overridePadStatus) g_chain.overridePadStatus(st);
    g_lastButtons.store(st[0].error == 0 ? st[0].buttons : 0);
    for (u32 p = 0; p < 4; ++p) {
        // Guest records are 12 bytes apart and the last byte of each is left as it was. r3 still
        // holds the guest's buffer address here, which is why the mask goes into it only after the
        // loop.
        const u32 a = c.r[3] + 12 * p;
        const HostPadStatus& s = st[p];
        wr16(a, s.buttons);
        wr8(a + 2, static_cast<u8>(s.stick_x));
        wr8(a + 3, static_cast<u8>(s.stick_y));
        wr8(a + 4, static_cast<u8>(s.substick_x));
        wr8(a + 5, static_cast<u8>(s.substick_y));
        wr8(a + 6, s.trigger_l);
        wr8(a + 7, s.trigger_r);
        wr8(a + 8, s.analog_a);
        wr8(a + 9, s.analog_b);
        wr8(a + 10, static_cast<u8>(s.error));
    }
    c.r[3] = mask;
}

// Registration happens while s_registrar is constructed, during static initialisation, so no
// explicit setup call is needed.
struct Registrar {
    Registrar() {
        hleRegister("PADInit", hle_PADInit);
        hleRegister("PADReset", hle_one);
        hleRegister("PADRecalibrate", hle_one);
        hleRegister("PADSetSpec", hle_nothing);
        hleRegister("PADSetAnalogMode", hle_nothing);
        hleRegister("PADControlMotor", hle_PADControlMotor);
        hleRegister("PADSetSamplingRate", hle_nothing);
        hleRegister("PADRead", hle_PADRead);
    }
} s_registrar;

}  // namespace

void setChain(const Chain& chain) { g_chain = chain; }
void setFeatureFilters(const FeatureFilters& filters) { g_features = filters; }
void setScriptedInputStep(void (*step)(HostPadStatus*, int)) { g_scriptedStep.store(step, std::memory_order_release); }
u16 lastButtons() { return g_lastButtons.load(); }

bool rumbleLog() {
    static const bool on = support::envSwitch("QV_RUMBLE_LOG").value_or(false);
    return on;
}

void resetForTests() {
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    g_scriptParsed = false;
    g_script.clear();
    g_loggedReads = 0;
}

std::vector<TestInputEntry> parseTestInput(const std::string& script) {
    std::vector<TestInputEntry> out;
    size_t pos = 0;
    // Takes comma-separated entries: "p2:120:A+STICKUP*10" gives port index 1, start 120, duration
    // 10, buttons 0x0100 and stickY 100. Without the port prefix an entry goes to index 0.
    while (pos <= script.size()) {
        size_t end = script.find(',', pos);
        if (end == std::string::npos) end = script.size();
        std::string tok = script.substr(pos, end - pos);
        pos = end + 1;
        if (tok.empty()) continue;
        TestInputEntry e;
        if (tok.size() >= 4 && (tok[0] == 'p' || tok[0] == 'P') && tok[1] >= '1' && tok[1] <= '4' && tok[2] == ':') {
            e.port = tok[1] - '1';
            tok = tok.substr(3);
        }
        const size_t colon = tok.find(':');
        if (colon == std::string::npos) continue;
        e.start = parseNumber(tok);
        std::string spec = tok.substr(colon + 1);
        const size_t star = spec.find('*');
        // Without a star the duration stays 6. A star with no digits after it gives 0, and such an
        // entry is never active.
        if (star != std::string::npos) {
            e.duration = parseNumber(spec, star + 1);
            spec = spec.substr(0, star);
        }
        size_t p = 0;
        while (p <= spec.size()) {
            size_t q = spec.find('+', p);
            if (q == std::string::npos) q = spec.size();
            const std::string n = spec.substr(p, q - p);
            p = q + 1;
            struct Name {
                const char* name;
                u16 bit;
            };
            static const Name kButtons[] = {{"A", 0x0100},    {"B", 0x0200},    {"X", 0x0400},     {"Y", 0x0800},
                                            {"Z", 0x0010},    {"L", 0x0040},    {"R", 0x0020},     {"UP", 0x0008},
                                            {"DOWN", 0x0004}, {"LEFT", 0x0001}, {"RIGHT", 0x0002}, {"START", 0x1000}};
            // Names must match exactly, in capitals. An unknown name adds nothing, but the entry
            // is still kept.
            for (const Name& b : kButtons)
                if (n == b.name) e.buttons |= b.bit;
            if (n == "STICKUP") e.stickY = 100;
            if (n == "STICKDOWN") e.stickY = -100;
            if (n == "STICKLEFT") e.stickX = -100;
            if (n == "STICKRIGHT") e.stickX = 100;
            if (n == "CUP") e.substickY = 100;
            if (n == "CDOWN") e.substickY = -100;
            if (n == "CLEFT") e.substickX = -100;
            if (n == "CRIGHT") e.substickX = 100;
        }
        out.push_back(e);
    }
    return out;
}

void applyTestInput(const std::vector<TestInputEntry>& entries, u32 clock, HostPadStatus* st) {
    // A targeted port that reports an error is made present on every read, even outside its
    // entries' active time, so the game sees a steady connection.
    for (int p = 1; p < 4; ++p) {
        bool targeted = false;
        for (const auto& e : entries) targeted |= e.port == p;
        if (targeted && st[p].error != 0) st[p] = HostPadStatus{};
    }
    for (const auto& e : entries) {
        // Start 120 with duration 6 covers clocks 120 to 125. Testing the start first keeps the
        // unsigned subtraction from wrapping, and subtracting avoids an overflow of start plus
        // duration.
        if (!(e.start <= clock && clock - e.start < e.duration)) continue;
        HostPadStatus& s = st[e.port];
        s.buttons |= e.buttons;
        // A digital L or R also pulls its analog trigger fully, as a completely pressed trigger
        // would.
        if (e.buttons & 0x0040) s.trigger_l = 255;
        if (e.buttons & 0x0020) s.trigger_r = 255;
        // Zero means the entry does not mention this axis, so the value already in the record
        // stays.
        if (e.stickX) s.stick_x = e.stickX;
        if (e.stickY) s.stick_y = e.stickY;
        if (e.substickX) s.substick_x = e.substickX;
        if (e.substickY) s.substick_y = e.substickY;
        s.error = 0;
    }
}

bool padLog() {
    static const bool on = support::envSwitch("QV_PAD_LOG").value_or(false);
    return on;
}

}  // namespace recomp::pad
