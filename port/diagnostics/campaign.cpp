/*
 * Runs controller commands read from a file against the game-frame counter and reports the game's
 * state through files. pollCommand parses and checks a command, publishes it as one packed word
 * with its end frame, and writes done.txt when it is over. overridePadStatus unpacks that word
 * into pad records whenever it is called. writeFrameReport reads guest memory into a status line,
 * whether or not a command runs. The folder and switches are taken from the environment on first
 * use and kept until resetForTests.
 */
#include "port/diagnostics/campaign.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "prism/prism.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/ctx.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/options/skip.h"
#include "src/recomp/module_abi.h"
#include "support/clock.h"
#include "support/environment.h"

namespace port::campaign {
namespace fs = std::filesystem;
using recomp::u32;

namespace {

// The pad number's flags in bits 16-19 cannot keep their place in the packed word, where bits
// 16-47 hold the sticks, so they move to the top: 0x40000 (bit 18) becomes bit 61.
constexpr std::uint64_t kHold = 1ull << 60, kShot = 1ull << 61, kPassThrough = 1ull << 62, kAutoSkip = 1ull << 63;
constexpr std::uint32_t kFlagAutoSkip = 0x10000, kFlagPassThrough = 0x20000, kFlagShot = 0x40000, kFlagHold = 0x80000;
constexpr u32 kRamBytes = 0x1800000;

struct Config {
    fs::path folder;
    bool commands = false;   // QV_CAMPAIGN_DIR itself is set
    bool reportDir = false;  // QV_TEST_REPORT_DIR is set
    std::vector<u32> ramFrames;
};

std::mutex g_configMutex;
std::optional<Config> g_config;

// The reference outlives the lock. It stays valid because g_config is filled once and only
// resetForTests empties it, so no caller may keep it across that call.
const Config& config() {
    std::lock_guard<std::mutex> lock(g_configMutex);
    if (!g_config) {
        Config c;
        const char* dir = support::envText("QV_CAMPAIGN_DIR");
        const char* report = support::envText("QV_TEST_REPORT_DIR");
        if (dir) c.folder = dir;
        else if (report) c.folder = report;
        c.commands = dir != nullptr;
        c.reportDir = report != nullptr;
        // Reads a comma-separated list of decimal frame numbers and stops at the first thing that
        // does not fit: "600,1200" gives both frames, "600,x" only 600.
        if (const char* snap = support::envText("QV_RAM_SNAP")) {
            const char* p = snap;
            while (*p) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(p, &end, 10);
                if (end == p) break;
                c.ramFrames.push_back(u32(v));
                p = end;
                if (*p != ',') break;
                ++p;
            }
        }
        g_config = std::move(c);
    }
    return *g_config;
}

// What the three entry points share.
std::atomic<std::uint64_t> g_command{0};
// The first frame that no longer belongs to the command.
std::atomic<u32> g_endFrame{0};
// Stays true past the end frame while a screenshot is awaited, which keeps the next command out.
std::atomic<bool> g_running{false};
// Unlike g_running it stays true between commands.
std::atomic<bool> g_accepted{false};  // some command was accepted
// Main loop only.
bool g_shotRequested = false;
// Numbers must rise. As this starts at 0, a command numbered 0 is never taken.
u32 g_lastNumber = 0;
std::int64_t g_lastRead = 0;

bool writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

// Leaves g_command as it is, since a held command goes on steering the pad after it is done.
void finishCommand(const Config& c) {
    writeFile(c.folder / "done.txt", std::to_string(g_lastNumber) + "\n");
    g_running.store(false);
}

// Guest words of the USA build, translated once each.
template <u32 kUsa>
u32 at() {
    return recomp::ver::mapped<kUsa>();
}
// A zero address reads as 0, so a missing structure shows as zero in the status line.
u32 word(u32 a) { return a ? recomp::rd32(a) : 0; }

// The range tests come before the guest read: a null pointer fails the first one and is never
// followed.
bool validActor(u32 p) { return p >= 0x80000000u && p + 0x1400u < 0x81800000u && recomp::rd32(p + 0x3C) == 0; }

// Three floats at 0x44, 0x48 and 0x4C; without an actor it writes 0,0,0, so the JSON array keeps
// its length.
void position(std::ostringstream& o, u32 actor) {
    for (int k = 0; k < 3; ++k) {
        if (k) o << ',';
        o << (actor ? recomp::rdf32(actor + 0x44 + 4 * k) : 0.0f);
    }
}

}  // namespace

const fs::path& harnessFolder() { return config().folder; }

// All seven numbers must be there; text after the seventh is ignored. The stream reads decimal, so
// button 0x100 is written as 256, and "0x100" fails at the x.
std::optional<Command> parseCommand(const std::string& text) {
    std::istringstream in(text);
    Command c;
    long long v[7];
    for (long long& x : v)
        if (!(in >> x)) return std::nullopt;
    c.number = u32(v[0]);
    c.frames = std::int32_t(v[1]);
    c.pad = u32(v[2]);
    c.mainX = std::int32_t(v[3]), c.mainY = std::int32_t(v[4]), c.cX = std::int32_t(v[5]), c.cY = std::int32_t(v[6]);
    return c;
}

// The mask admits thirteen button bits and the four flags. Pass-through and hold exclude each
// other, and a stick value of -128 is refused although it would fit in a byte.
bool validCommand(const Command& c) {
    if (c.frames < 1 || c.frames > 1800) return false;
    if ((c.pad & ~0x000F1FFFu) != 0) return false;
    if ((c.pad & kFlagPassThrough) && (c.pad & kFlagHold)) return false;
    for (std::int32_t s : {c.mainX, c.mainY, c.cX, c.cY})
        if (s < -127 || s > 127) return false;
    return true;
}

// Each stick value goes through an unsigned byte first. Without that a negative value would be
// sign-extended and set every bit above its own. For example -100 is stored as 0x9C, and
// overridePadStatus turns it back into -100.
std::uint64_t packCommand(const Command& c) {
    std::uint64_t v = c.pad & 0x1FFFu;
    v |= std::uint64_t(std::uint8_t(c.mainX)) << 16 | std::uint64_t(std::uint8_t(c.mainY)) << 24;
    v |= std::uint64_t(std::uint8_t(c.cX)) << 32 | std::uint64_t(std::uint8_t(c.cY)) << 40;
    if (c.pad & kFlagHold) v |= kHold;
    if (c.pad & kFlagShot) v |= kShot;
    if (c.pad & kFlagPassThrough) v |= kPassThrough;
    if (c.pad & kFlagAutoSkip) v |= kAutoSkip;
    return v;
}

// Tells a finished picture from one still being written by comparing the file size with the
// header's promise. A 640 by 480 picture with a 15-byte header needs at least 921615 bytes.
bool completePpm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string magic;
    long long w = 0, h = 0, max = 0;
    if (!(in >> magic >> w >> h >> max)) return false;
    if (magic != "P6" || max != 255 || w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    // One whitespace byte separates the maximum from the pixels. Once it is consumed, the position
    // is the header's length; if the file ends here, tellg gives -1.
    in.get();
    const std::streamoff header = in.tellg();
    if (header < 0) return false;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    return !ec && size >= std::uintmax_t(header) + std::uintmax_t(w * h * 3);
}

bool pollCommand() {
    const Config& c = config();
    if (c.folder.empty() || !c.commands) return false;
    const std::int64_t now = support::steadyNanos();
    // The file is read at most once every 20 ms, however fast the main loop turns.
    if (now - g_lastRead > 20'000'000) {
        g_lastRead = now;
        std::ifstream in(c.folder / "command.txt", std::ios::binary);
        std::ostringstream text;
        if (in) text << in.rdbuf();
        const std::optional<Command> cmd = in ? parseCommand(text.str()) : std::nullopt;
        // The file stays in place after it is read, so the number is what keeps a command from
        // running twice. A newer command waits until the running one is finished.
        if (cmd && cmd->number > g_lastNumber && !g_running.load()) {
            // A refused command does not use up its number, so a corrected one may carry the same.
            if (!validCommand(*cmd)) {
                recomp::logf("[campaign] invalid controller command %u", cmd->number);
            } else {
                g_lastNumber = cmd->number;
                g_accepted.store(true);
                g_command.store(packCommand(*cmd));
                g_shotRequested = false;
                std::error_code ec;
                // The old picture must go first, or completePpm could accept it as this command's
                // screenshot.
                fs::remove(c.folder / "latest.ppm", ec);
                // A command of 60 frames taken at frame 1000 ends at 1060, so 1059 is its last
                // frame.
                g_endFrame.store(recomp::frame::gameFrames() + u32(cmd->frames));
                g_running.store(true);
                recomp::logf("[campaign] command %u: %d frames, pad %04X %d,%d %d,%d", cmd->number, cmd->frames,
                             cmd->pad, cmd->mainX, cmd->mainY, cmd->cX, cmd->cY);
            }
        }
    }
    const u32 frames = recomp::frame::gameFrames();
    const std::uint64_t command = g_command.load();
    if (g_running.load() && frames >= g_endFrame.load()) {
        // With a screenshot the end takes several passes: one requests it, later ones wait for the
        // whole file. Thus done.txt appears only when latest.ppm can be read.
        if (!(command & kShot)) {
            finishCommand(c);
        } else if (!g_shotRequested) {
            const std::string path = (c.folder / "latest.ppm").string();
            prism_request_screenshot(path.c_str());
            g_shotRequested = true;
        } else if (completePpm(c.folder / "latest.ppm")) {
            finishCommand(c);
        }
    }
    // Set on every pass, so auto-skip drops at the end frame even while a screenshot is pending.
    recomp::skip::setAutoSkip(g_running.load() && frames < g_endFrame.load() && (command & kAutoSkip));
    return false;
}

void overridePadStatus(prism::pad::HostPadStatus* status) {
    const Config& c = config();
    if (c.folder.empty() || !c.commands) return;
    const std::uint64_t command = g_command.load();
    const bool during = g_accepted.load() && recomp::frame::gameFrames() < g_endFrame.load();
    // Pass-through leaves the real records alone only until the end frame; after it the pads go
    // neutral like any other command's.
    if (during && (command & kPassThrough)) return;
    for (int p = 0; p < 4; ++p) {
        status[p] = prism::pad::HostPadStatus{};
        status[p].error = p == 0 ? 0 : -1;
    }
    // A held command keeps its buttons and sticks past the end frame, until the next accepted
    // command replaces the word.
    if (!g_accepted.load() || !(during || (command & kHold))) return;
    prism::pad::HostPadStatus& s = status[0];
    s.buttons = std::uint16_t(command & 0x1FFF);
    s.stick_x = std::int8_t(std::uint8_t(command >> 16));
    s.stick_y = std::int8_t(std::uint8_t(command >> 24));
    s.substick_x = std::int8_t(std::uint8_t(command >> 32));
    s.substick_y = std::int8_t(std::uint8_t(command >> 40));
    // A command has no number for the triggers' travel, so each is fully pressed or released with
    // its button bit.
    s.trigger_l = (s.buttons & 0x0040) ? 0xFF : 0;
    s.trigger_r = (s.buttons & 0x0020) ? 0xFF : 0;
}

int viewPlayer() {
    const u32 a0 = recomp::coop::playerActor(0), a1 = recomp::coop::playerActor(1);
    if (!a0 && !a1) return -1;
    if (!a0 || !a1) return a0 ? 0 : 1;
    const u32 target = at<0x803A3CA0>();
    float d[2];
    const u32 actors[2] = {a0, a1};
    for (int n = 0; n < 2; ++n) {
        d[n] = 0;
        for (int k = 0; k < 3; ++k) {
            const float e = recomp::rdf32(actors[n] + 0x44 + 4 * k) - recomp::rdf32(target + 4 * k);
            d[n] += e * e;
        }
    }
    // Squared distances are enough for a comparison. A tie goes to player 0.
    return d[1] < d[0] ? 1 : 0;
}

std::string statusLine(u32 f) {
    std::ostringstream o;
    const u32 pointer = at<0x803D48A0>();
    const u32 p = pointer ? recomp::rd32(pointer) : 0;
    const bool valid = validActor(p);
    const u32 player = valid ? p : 0;
    const u32 event = at<0x803D2D40>();
    o << "{\"frame\":" << f << ",\"host_memory\":" << std::uint64_t(reinterpret_cast<std::uintptr_t>(recomp::g_mem));
    o << ",\"scene\":" << word(at<0x804D80A0>()) << ",\"map\":" << word(at<0x804D80C8>());
    // The top byte of the word is the room: 0x12000000 gives 18.
    o << ",\"room\":" << (word(at<0x803A3CA0>() ? at<0x803A3CA0>() + 0x0C : 0) >> 24);
    o << ",\"event\":" << word(event ? event + 0x0C : 0) << ",\"transition\":" << word(at<0x804D8088>());
    o << ",\"event_number\":" << (event ? recomp::rd16(event) : 0u);
    o << ",\"ollo\":" << player << ",\"position\":[";
    position(o, player);
    o << "],\"hp\":" << (valid ? int(std::int16_t(recomp::rd16(p + 0xFC))) : -1);
    o << ",\"flags\":" << (valid ? recomp::rd32(p + 0x40) : 0u);
    o << ",\"equipment\":" << (valid ? recomp::rd16(p + 0x792) : 0u);
    // A real value is one byte, so the all-ones number cannot be mistaken for one.
    o << ",\"archive\":" << (valid ? recomp::rd8(p + 0xB7) : 4294967295u);
    o << ",\"mode\":" << word(at<0x804D80C4>()) << ",\"views\":" << word(at<0x804CFF90>());
    o << ",\"view_player\":" << viewPlayer();
    const u32 a0 = recomp::coop::playerActor(0), a1 = recomp::coop::playerActor(1);
    // These arrays exist only while there is a second actor; a missing first actor then shows as
    // zeros.
    if (a1) {
        const u32 actors[2] = {a0, a1};
        o << ",\"players\":[";
        for (int n = 0; n < 2; ++n) {
            o << (n ? ",[" : "[");
            position(o, actors[n]);
            o << ']';
        }
        o << "],\"player_flags\":[" << (a0 ? recomp::rd32(a0 + 0x40) : 0u) << ',' << recomp::rd32(a1 + 0x40) << ']';
        o << ",\"player_rooms\":[" << (a0 ? recomp::rd8(a0 + 0xB7) : 0u) << ',' << recomp::rd8(a1 + 0xB7) << ']';
        o << ",\"player_aims\":[" << (a0 ? recomp::rdf32(a0 + 0x8AC) : 0.0f) << ',' << recomp::rdf32(a1 + 0x8AC) << ']';
        o << ",\"player_yaws\":[" << (a0 ? recomp::rd16(a0 + 0x88) : 0u) << ',' << recomp::rd16(a1 + 0x88) << ']';
    }
    const recomp::online::EventState e = recomp::online::eventState();
    o << ",\"online_event\":" << e.serial << ",\"online_event_phase\":" << unsigned(e.phase)
      << ",\"online_choice\":" << e.choiceCount;
    const recomp::GameModule* module = recomp::gameModule();
    o << ",\"function_total\":" << (module ? module->funcCount : 0u) << "}\n";
    return o.str();
}

void writeFrameReport() {
    const Config& c = config();
    if (c.folder.empty()) return;
    const u32 f = recomp::frame::gameFrames();
    for (u32 listed : c.ramFrames) {
        if (listed != f) continue;
        std::ofstream out(c.folder / ("ram_" + std::to_string(f) + ".bin"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(recomp::hostp(recomp::kCachedBase)), kRamBytes);
        // A frame listed twice is saved once.
        break;
    }
    // Comes after the snapshot, so a listed frame such as 100, which is no multiple of 15, is
    // still saved.
    if (c.reportDir && f % 15 != 0) return;
    const std::string line = statusLine(f);
    writeFile(c.folder / "status.json", line);
    if (c.reportDir) {
        std::ofstream out(c.folder / "observations.jsonl", std::ios::binary | std::ios::app);
        out << line;
        out.close();
        recomp::flushCoverage();
    }
}

// The main-loop values are not atomic, so pollCommand must not run at the same time.
void resetForTests() {
    {
        std::lock_guard<std::mutex> lock(g_configMutex);
        g_config.reset();
    }
    g_command.store(0);
    g_endFrame.store(0);
    g_running.store(false);
    g_accepted.store(false);
    g_shotRequested = false;
    g_lastNumber = 0;
    g_lastRead = 0;
}

}  // namespace port::campaign
