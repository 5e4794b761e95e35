#pragma once
// Frame dumps, picture capture and EFB copy statistics: what sits between the
// game's frame and prism's EFB-copy RAM tracker (prism::copy::efb_ram).
// - Per game frame: the copies-to-RAM switch (QV_EFB_RAM, else the setting),
//   the tracker's pending readbacks completed, the QV_SHOT screenshot range
//   and QV_DUMP_EXIT, and every 300 frames the copy counters (QV_COPY_LOG).
// - Frame dumps (QV_FRAME_DUMP) and capture requests: the display-copy bridge
//   copies the EFB as RGBA8 into one of four capture buffers (forced ranges
//   of the tracker, so always read back); when the tracker writes it, the
//   picture goes to a callback and/or a PPM file.
// - The guest hooks: the data-cache invalidate (the CPU reads a range) and
//   GXCopyTex (a copy issued).
// Everything runs in the game's frame (the observer from finish_readbacks,
// which endGuestFrame calls); the dump buffers serve the present path.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace port::frameDump {

inline constexpr std::uint32_t kCaptureWidth = 640;
inline constexpr std::uint32_t kCaptureHeight = 480;
inline constexpr std::uint32_t kCaptureBytes = kCaptureWidth * kCaptureHeight * 4;  // 1,228,800

using CaptureCallback = std::function<void(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height)>;

void endGuestFrame(std::uint32_t frame);
void requestCapture(const std::string& path, std::int32_t factor, CaptureCallback callback);
// A display copy (1-based number): the buffer the bridge copies the picture
// into, or null.
void* armCapture(std::uint32_t frame);
void* acquireDumpBuffer(const std::string& name);
bool isDumpWritten(const void* buffer);
void flushReadbacks();
// The CPU is about to read guest memory [address, address + length): pending
// EFB copies over it land first. A length of 0 does nothing.
void noteCpuRead(std::uint32_t address, std::uint32_t length);
void noteCopyIssued(std::uint32_t address, std::uint32_t width, std::uint32_t height, std::uint32_t format);

// The tracker's copy observer (installed at the first end of a game frame):
// a copy's bytes were written to `dest`.
void onCopyWritten(const void* dest, std::uint32_t bytes, std::uint32_t format, std::uint32_t width,
                   std::uint32_t height, void* user);

// The rendering setting efb_copy_to_ram, read each game frame while
// QV_EFB_RAM is unset (the shell installs it; without it copies stay on).
void setCopyToRamSetting(bool (*setting)());

// The GX RGBA8 tile layout of a width x height picture as packed RGB rows;
// `bytes` is the size of `tiled` (a picture larger than it is refused: empty).
std::vector<std::uint8_t> untile(const std::uint8_t* tiled, std::size_t bytes, std::uint32_t width,
                                 std::uint32_t height);
// Each output pixel the truncated mean of its factor x factor block.
std::vector<std::uint8_t> downscale(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t factor, std::uint32_t& outWidth, std::uint32_t& outHeight);
// P6; false when the file cannot be written.
bool writePpm(const std::uint8_t* tiled, std::size_t bytes, std::uint32_t width, std::uint32_t height,
              const std::string& path);
bool writeRgbPpm(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, const std::string& path);

struct Range {
    std::string folder;
    std::uint32_t first = 0, last = 0, step = 1, count = 1;
    bool on = false;
};
// "folder,first,last[,step[,count]]"; at least first and last; step 0 is 1.
Range parseRange(const char* text, bool withCount);

// Tests: forget the ranges and slots read so far.
void resetForTest();

}  // namespace port::frameDump
