#pragma once
// EFB copy execution and the copy-texture cache: a GX texture copy renders
// into a host texture kept under its guest destination (the GX texture cache
// binds it instead of decoding guest memory) and is reported to the
// copy-to-RAM unit. start() builds the copy units' pipelines and plugs the
// executor, the context calls, the pass hooks and the frame poll in; it runs
// after the device and the frame core exist, stop() before they go.
#include <cstdint>

namespace prism::copy {

void start();
void stop();
bool started();

// The executor (GX command thread): the copy the GX state describes into
// `dest`, clearing the EFB after it when `clear` is set. Bad copies (no
// destination, an unknown format, an empty or oversized rectangle or size)
// are refused with a warning and change nothing.
void execute(void* dest, bool clear);

// The largest EFB the copy rectangle may address, in EFB units.
inline constexpr uint32_t kEfbMaxWidth = 640;
inline constexpr uint32_t kEfbMaxHeight = 528;
// The largest copy texture a copy may make (width or height).
inline constexpr uint32_t kMaxCopySize = 1024;

struct CopyStats {
    uint64_t executed = 0, refused = 0, textures_made = 0;
};
CopyStats stats();
// A GX copy format the console's copy unit writes.
bool is_copy_format(uint32_t format);

}  // namespace prism::copy
