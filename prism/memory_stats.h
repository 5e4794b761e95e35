#pragma once
// Puts the renderer's caches (textures, the GX texture cache, EFB-to-RAM
// copies, pipelines, shader modules) into the memory report's counts
// (prism's start-up).

namespace prism {

void link_memory_stats();

}  // namespace prism
