#pragma once
// The read-only SQLite file layer for the shipped seed database: SQLite
// reads it through the program's own file streams (SDL I/O), never writes,
// locks or deletes it, and takes it as immutable (no journal is looked for).
namespace prism::pipeline {

inline constexpr const char* kSeedVfsName = "prism_pipeline_cache_sdl_vfs";

// Registers the layer once per process (not as the default); false when
// SQLite refused it.
bool register_seed_vfs();

}  // namespace prism::pipeline
