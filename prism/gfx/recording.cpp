#include "prism/gfx/recording.h"

#include <cstring>

#include "prism/gfx/log.h"

namespace prism::gfx {

namespace {
constexpr LogModule kLog{"prism::gfx"};

struct RecordingState {
  detail::FramePacket* packet = nullptr;
  uint64_t slot = 0;
  uint32_t pass = kNoPass;
  uint32_t draws = 0;
  uint32_t merged = 0;
};
RecordingState g_rec;
}  // namespace

detail::FramePacket* current_packet() { return g_rec.packet; }

void begin_recording(detail::FramePacket* packet, uint32_t slot) {
  g_rec.packet = packet;
  g_rec.slot = slot;
  g_rec.draws = g_rec.merged = 0;
  packet->passes.emplace_back();
  packet->passes.back().name = "EFB";
  g_rec.pass = 0;
}

void finish() {
  if (!g_rec.packet || g_rec.pass == kNoPass) return;
  g_rec.packet->passes[g_rec.pass].final_pass = 1;
  g_rec.packet->passes[g_rec.pass].sealed = 1;
  g_rec.pass = kNoPass;
}

detail::FramePacket* end_recording(uint32_t* slot) {
  detail::FramePacket* p = g_rec.packet;
  if (!p) return nullptr;
  if (g_rec.pass != kNoPass) log_fatal(kLog, "end_frame called before finish finalized the current render pass");
  p->stats.draws = g_rec.draws;
  p->stats.merged_draws = g_rec.merged;
  for (uint32_t r = 0; r < 5; ++r) p->stats.staging_bytes[r] = static_cast<uint32_t>(p->writers[r].used);
  if (slot) *slot = static_cast<uint32_t>(g_rec.slot);
  g_rec.packet = nullptr;
  g_rec.slot = 0;
  return p;
}

void reset_recording() { g_rec = RecordingState{}; }

}  // namespace prism::gfx
