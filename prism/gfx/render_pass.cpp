#include "prism/gfx/render_pass.h"

#include <xxhash.h>

namespace prism::gfx {

const char* command_kind_name(CommandKind kind) {
  switch (kind) {
    case CommandKind::SetViewport: return "SetViewport";
    case CommandKind::SetScissor: return "SetScissor";
    case CommandKind::Draw: return "Draw";
    case CommandKind::CustomDraw: return "CustomDraw";
  }
  return "Unknown";
}

void RenderTargetLayout::rehash() {
  // Hash the fields only: the record has padding.
  XXH3_state_t* st = XXH3_createState();
  XXH3_64bits_reset(st);
  XXH3_64bits_update(st, &color_count, sizeof color_count);
  for (uint32_t i = 0; i < color_count && i < kMaxColorAttachments; ++i) {
    const Color& c = colors[i];
    const uint32_t words[4] = {c.role, c.format, c.width, c.height};
    XXH3_64bits_update(st, words, sizeof words);
  }
  XXH3_64bits_update(st, &depth_format, sizeof depth_format);
  XXH3_64bits_update(st, &sample_count, sizeof sample_count);
  hash = XXH3_64bits_digest(st);
  XXH3_freeState(st);
}

}  // namespace prism::gfx
