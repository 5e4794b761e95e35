/*
 * Writes copies of the guest's picture to PPM files or hands them to a callback, for frame ranges
 * named in the environment or for single requests. armCapture and acquireDumpBuffer give out
 * buffers from two small rings; when a copy has landed, onCopyWritten finds its slot by the
 * buffer's address, unpacks the tiles and delivers the picture. All of this meets in the one State
 * object. endGuestFrame runs once per guest frame: its first call reads the switches and registers
 * the observer, so no copy is reported to onCopyWritten before it.
 */
#include "port/diagnostics/frame_dump.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "prism/copy/efb_ram.h"
#include "prism/gfx/present.h"
#include "prism/gfx/render_worker.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/ctx.h"
#include "support/environment.h"

namespace port::frameDump {

namespace {

// The one request waiting for armCapture, which moves it into a slot.
struct CaptureRequest {
    std::string path;
    std::int32_t factor = 1;
    CaptureCallback callback;
    bool pending = false;
};
// What is to become of the capture buffer with the same index: a path or callback marks a request,
// neither marks a frame of the dump range, whose number is dumpFrame.
struct CaptureSlot {
    std::string path;
    std::int32_t factor = 1;
    CaptureCallback callback;
    std::uint32_t dumpFrame = 0;
};
// A named buffer from acquireDumpBuffer. `written` turns true once its copy has been handled, so
// each acquisition gives at most one file.
struct DumpSlot {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::string name;
    bool written = false;
};

struct State {
    bool firstFrameDone = false;
    Range dump, shot;
    // As asked for, also when their folder is missing (QV_DUMP_EXIT still
    // ends the run after them).
    Range dumpAsked, shotAsked;
    bool dumpExit = false;
    std::unique_ptr<std::uint8_t[]> capture[4];
    bool captureMade = false;
    CaptureRequest request;
    CaptureSlot slots[4];
    std::uint32_t rotation = 0;
    DumpSlot dumps[64];
    std::uint32_t dumpRotation = 0;
    bool (*setting)() = nullptr;
};
State g;

// Read once at start.
const std::int64_t kEfbRamEnv = support::envInteger("QV_EFB_RAM").value_or(-1);
const bool kCopyLog = support::envFlag("QV_COPY_LOG");

std::int64_t envInt(const char* name, std::int64_t fallback) { return support::envInteger(name).value_or(fallback); }

void ensureCaptureBuffers() {
    // The buffers are made once and stay where they are: their addresses are registered below and
    // are what onCopyWritten compares.
    if (g.captureMade) return;
    for (auto& b : g.capture) {
        b = std::make_unique<std::uint8_t[]>(kCaptureBytes);  // zero-filled
        prism::copy::efb_ram::add_forced_range(b.get(), kCaptureBytes);
    }
    g.captureMade = true;
}

void deliverCapture(const std::uint8_t* buffer, std::uint32_t width, std::uint32_t height, CaptureSlot& slot) {
    const std::vector<std::uint8_t> rgb = untile(buffer, kCaptureBytes, width, height);
    if (!rgb.empty()) {
        // The callback gets the picture at full size, whatever the factor; the pixels belong to
        // this function and are gone once it returns, so a callback that needs them longer has to
        // copy them.
        if (slot.callback) slot.callback(rgb.data(), width, height);
        if (!slot.path.empty()) {
            const std::uint32_t f = slot.factor < 2 ? 1 : std::uint32_t(slot.factor);
            std::uint32_t w = 0, h = 0;
            const std::vector<std::uint8_t> out = downscale(rgb, width, height, f, w, h);
            writeRgbPpm(out.data(), w, h, slot.path);
        }
    }
    // Cleared even when the picture did not fit its buffer. A path or callback left here would
    // make a later dump frame in this slot look like a request.
    slot.path.clear();
    slot.factor = 1;
    slot.callback = nullptr;
}

}  // namespace

void onCopyWritten(const void* dest, std::uint32_t bytes, std::uint32_t, std::uint32_t width, std::uint32_t height,
                   void*) {
    if (!g.captureMade && !g.dump.on) return;
    for (DumpSlot& d : g.dumps) {
        if (d.written || !d.buffer || d.buffer.get() != dest) continue;
        writePpm(d.buffer.get(), kCaptureBytes, width, height, g.dump.folder + "/" + d.name + ".ppm");
        // Set whether or not the file could be written, so whoever polls isDumpWritten does not
        // wait on a failed write.
        d.written = true;
    }
    for (int k = 0; k < 4; ++k) {
        if (!g.capture[k] || g.capture[k].get() != dest) continue;
        CaptureSlot& s = g.slots[k];
        if (s.callback || !s.path.empty()) {
            deliverCapture(g.capture[k].get(), width, height, s);
        } else if (g.dump.on) {
            char name[64];
            std::snprintf(name, sizeof name, "/f%05u.ppm", s.dumpFrame);
            writePpm(g.capture[k].get(), kCaptureBytes, width, height, g.dump.folder + name);
        }
    }
    (void)bytes;
}

namespace {

bool inRange(const Range& r, std::uint32_t frame, std::uint32_t window) {
    // The first `window` frames of every step match. With first 100, last 200, step 10 and window
    // 2, frame 111 matches (11 % 10 = 1) and 112 does not. `frame >= r.first` must be tested
    // before the unsigned subtraction, and `r.on` before the division, since parseRange makes the
    // step non-zero before it turns a range on.
    return r.on && frame >= r.first && frame <= r.last && (frame - r.first) % r.step < window;
}

// The folder a dump goes to must be there: pictures into a missing one would
// each fail without a word.
bool folderThere(const std::string& folder, const char* variable) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder.empty() ? std::string(".") : folder, ec)) return true;
    recomp::logf("[efb] %s names the folder %s, which %s; nothing is written", variable, folder.c_str(),
                 std::filesystem::exists(folder, ec) ? "is not a folder" : "does not exist");
    return false;
}

[[noreturn]] void exitNow(const char* line) {
    recomp::logf("%s", line);
    // _Exit runs no destructors or exit handlers and need not flush open streams, so they are
    // flushed first.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

// Reads "folder,first,last[,step[,count]]", the count only when withCount. "shots,100,200,10,2"
// gives folder shots, frames 100 to 200, step 10, count 2. The first comma ends the folder, so its
// name cannot hold one. First and last are required; step defaults to 1 and a step of 0 becomes 1,
// as inRange divides by it.
Range parseRange(const char* text, bool withCount) {
    Range r;
    if (!text) return r;
    const std::string s = text;
    const size_t comma = s.find(',');
    if (comma == std::string::npos) return r;
    r.folder = s.substr(0, comma);
    unsigned v[4] = {0, 0, 1, 1};
    const int n = withCount ? std::sscanf(s.c_str() + comma + 1, "%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3])
                            : std::sscanf(s.c_str() + comma + 1, "%u,%u,%u", &v[0], &v[1], &v[2]);
    if (n < 2) return r;
    r.first = v[0];
    r.last = v[1];
    r.step = v[2] ? v[2] : 1;
    r.count = withCount && n >= 4 ? v[3] : 1;
    r.on = true;
    return r;
}

std::vector<std::uint8_t> untile(const std::uint8_t* tiled, std::size_t bytes, std::uint32_t width,
                                 std::uint32_t height) {
    // Partial tiles count as whole ones: a width of 5 takes two tiles per row. The sums are 64-bit
    // so that a large size cannot wrap and slip past the check below.
    const std::uint64_t tilesPerRow = (std::uint64_t(width) + 3) / 4;
    const std::uint64_t need = tilesPerRow * ((std::uint64_t(height) + 3) / 4) * 64;
    // A copy larger than the buffer it was read into would read past it.
    if (!tiled || need > bytes) return {};
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // A tile is 4x4 pixels in 64 bytes: red sits at the odd bytes of the first half, green
            // and blue in pairs in the second. For x 5, y 2 at width 640 the tile is number 1 and
            // t is 9, so red is byte 64 + 19 = 83, green 114 and blue 115.
            const std::uint8_t* tile = tiled + ((y / 4) * tilesPerRow + x / 4) * 64;
            const std::uint32_t t = (y % 4) * 4 + x % 4;
            std::uint8_t* o = &rgb[(std::size_t(y) * width + x) * 3];
            o[0] = tile[2 * t + 1];
            o[1] = tile[32 + 2 * t];
            o[2] = tile[33 + 2 * t];
        }
    return rgb;
}

std::vector<std::uint8_t> downscale(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t factor, std::uint32_t& ow, std::uint32_t& oh) {
    const std::uint32_t f = factor < 1 ? 1 : factor;
    // Whole blocks only: at factor 2 a width of 641 gives 320, and the last column is left out.
    ow = width / f;
    oh = height / f;
    std::vector<std::uint8_t> out(std::size_t(ow) * oh * 3, 0);
    // Input shorter than its stated size gives a black picture of the reduced size, not an empty
    // one.
    if (width < f || height < f || rgb.size() < std::size_t(width) * height * 3) return out;
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < ow; ++x)
            for (int c = 0; c < 3; ++c) {
                // Each output value is the mean of an f x f block, rounded down: 10, 11, 11 and 11
                // sum to 43 and give 10.
                std::uint64_t sum = 0;
                for (std::uint32_t j = 0; j < f; ++j)
                    for (std::uint32_t i = 0; i < f; ++i)
                        sum += rgb[((std::size_t(y) * f + j) * width + x * f + i) * 3 + c];
                out[(std::size_t(y) * ow + x) * 3 + c] = static_cast<std::uint8_t>(sum / (std::uint64_t(f) * f));
            }
    return out;
}

bool writeRgbPpm(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        static int said = 0;
        // Four messages at most for the whole run, over all paths, so a long dump does not flood
        // the log.
        if (said++ < 4) recomp::logf("[efb] %s cannot be written: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    std::fprintf(f, "P6\n%u %u\n255\n", width, height);
    const std::size_t n = std::size_t(width) * height * 3;
    const bool ok = n == 0 || std::fwrite(rgb, 1, n, f) == n;
    // fclose comes first so that the file is closed after a short write too; its result counts
    // because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

bool writePpm(const std::uint8_t* tiled, std::size_t bytes, std::uint32_t width, std::uint32_t height,
              const std::string& path) {
    const std::vector<std::uint8_t> rgb = untile(tiled, bytes, width, height);
    // untile also returns nothing for a picture of zero width or height. That is no misfit, and a
    // file with just the header is written.
    if (rgb.empty() && width && height) {
        recomp::logf("[efb] a %ux%u picture does not fit its %zu-byte buffer; %s not written", width, height, bytes,
                     path.c_str());
        return false;
    }
    return writeRgbPpm(rgb.data(), width, height, path);
}

void setCopyToRamSetting(bool (*setting)()) { g.setting = setting; }

void endGuestFrame(std::uint32_t frame) {
    namespace efb = prism::copy::efb_ram;
    if (!g.firstFrameDone) {
        g.firstFrameDone = true;
        g.dump = g.dumpAsked = parseRange(support::envText("QV_FRAME_DUMP"), false);
        if (g.dump.on && !folderThere(g.dump.folder, "QV_FRAME_DUMP")) g.dump.on = false;
        if (g.dump.on) {
            ensureCaptureBuffers();
            recomp::logf("[efb] dumping guest frames %u..%u (every %u) to %s", g.dump.first, g.dump.last, g.dump.step,
                         g.dump.folder.c_str());
        }
        efb::set_copy_observer(&onCopyWritten, nullptr);
        efb::set_readback_all(envInt("QV_EFB_READBACK_ALL", 0) != 0);
        g.shot = g.shotAsked = parseRange(support::envText("QV_SHOT"), true);
        if (g.shot.on && !folderThere(g.shot.folder, "QV_SHOT")) g.shot.on = false;
        g.dumpExit = envInt("QV_DUMP_EXIT", 0) != 0;
    }
    // QV_EFB_RAM wins when it is zero or more; otherwise the setting is asked anew every frame, so
    // a change takes effect while running. Without a setting, copies are on.
    const bool wanted = kEfbRamEnv >= 0 ? kEfbRamEnv != 0 : (g.setting ? g.setting() : true);
    if (wanted != efb::enabled()) {
        efb::set_enabled(wanted);
        recomp::logf("[efb] copies to RAM %s", wanted ? "on" : "off");
    }
    efb::finish_readbacks();
    if (inRange(g.shot, frame, g.shot.count)) {
        char path[512];
        std::snprintf(path, sizeof path, "%s/s%05u.ppm", g.shot.folder.c_str(), frame);
        // The next picture presented is this frame's: the worker finishes
        // the one before first.
        prism::gfx::render_worker::wait_idle();
        prism::gfx::request_screenshot(path);
    }
    // With last 200 the run ends at frame 211. When both ranges are asked for, the dump's range
    // alone decides the end.
    if (g.shotAsked.on && g.dumpExit && !g.dumpAsked.on && frame > g.shotAsked.last + 10)
        exitNow("[efb] screenshot range done, exiting (QV_DUMP_EXIT)");
    if (g.dumpAsked.on && g.dumpExit && frame > g.dumpAsked.last + 10)
        exitNow("[efb] frame dump range done, exiting (QV_DUMP_EXIT)");
    if (frame % 300 == 0 && kCopyLog) {
        efb::FrameStats s;
        efb::get_frame_stats(s);
        recomp::logf(
            "[efb] f%u copies %u encodes %u decodes %u readbacks %u writebacks %u skipped %u (late %u) cpu-overwrites "
            "%u hashed %.1f MB cpu %.1f ms",
            frame, s.copies, s.encodes, s.decodes, s.readbacks, s.writebacks, s.skipped, s.late, s.cpu_overwrites,
            double(s.hashed_bytes) / 1048576.0, double(s.cpu_ns) / 1e6);
    }
}

// Only one request waits at a time: a second one before armCapture replaces the first, whose
// callback is then never called.
void requestCapture(const std::string& path, std::int32_t factor, CaptureCallback callback) {
    ensureCaptureBuffers();
    g.request.path = path;
    g.request.factor = factor;
    g.request.callback = std::move(callback);
    g.request.pending = true;
}

void* armCapture(std::uint32_t frame) {
    if (g.request.pending) {
        g.request.pending = false;
        // Requests and dump frames share this ring of four, so a copy has to arrive before the
        // fourth arming after its own reuses the buffer.
        const std::uint32_t k = g.rotation++ % 4;
        CaptureSlot& s = g.slots[k];
        s.path = std::move(g.request.path);
        s.factor = g.request.factor;
        s.callback = std::move(g.request.callback);
        // Path and callback were moved from and hold unspecified values; this makes the request
        // empty again.
        g.request = CaptureRequest{};
        return g.capture[k].get();
    }
    // Reached only without a pending request, which goes first. The null below tells the caller
    // that this frame needs no capture.
    if (g.dump.on && inRange(g.dump, frame, 1)) {
        const std::uint32_t k = g.rotation++ % 4;
        g.slots[k].dumpFrame = frame;
        return g.capture[k].get();
    }
    return nullptr;
}

void* acquireDumpBuffer(const std::string& name) {
    if (!g.dump.on) return nullptr;
    // The 65th name takes the first buffer again. Buffers are made on first use and stay owned by
    // the slot.
    DumpSlot& d = g.dumps[g.dumpRotation++ % 64];
    if (!d.buffer) {
        d.buffer = std::make_unique<std::uint8_t[]>(kCaptureBytes);
        prism::copy::efb_ram::add_forced_range(d.buffer.get(), kCaptureBytes);
    }
    d.name = name;
    d.written = false;
    return d.buffer.get();
}

bool isDumpWritten(const void* buffer) {
    for (const DumpSlot& d : g.dumps)
        if (d.buffer && d.buffer.get() == buffer) return d.written;
    // A null or unknown buffer, or one never handed out, counts as written: there is nothing to
    // wait for.
    return true;
}

void flushReadbacks() { prism::copy::efb_ram::finish_readbacks(); }

void noteCpuRead(std::uint32_t address, std::uint32_t length) {
    if (length == 0) return;
    prism::copy::efb_ram::on_cpu_read(recomp::hostp(address), length);
}

void noteCopyIssued(std::uint32_t address, std::uint32_t width, std::uint32_t height, std::uint32_t format) {
    if (!width || !height) return;
    prism::copy::efb_ram::note_copy_issued(recomp::hostp(address), width, height, format);
}

void resetForTest() {
    for (auto& b : g.capture) b.reset();
    for (DumpSlot& d : g.dumps) d = DumpSlot{};
    // Makes the next endGuestFrame read the environment again, which also renews the asked-for
    // ranges and dumpExit not cleared here. The setting callback stays.
    g.firstFrameDone = false;
    g.captureMade = false;
    g.dump = g.shot = Range{};
    g.request = CaptureRequest{};
    for (CaptureSlot& s : g.slots) s = CaptureSlot{};
    g.rotation = g.dumpRotation = 0;
}

}  // namespace port::frameDump
