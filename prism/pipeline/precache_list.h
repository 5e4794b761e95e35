#pragma once
// The precache list: a file of pipeline configurations ("pipelines.bin",
// shipped beside the program) whose every valid row becomes a known
// configuration at start, so that its pipelines are built before the game
// first draws with them. The export writes the same format from the
// configurations known in this run.
//
// Format (little-endian, rows back to back):
//   header   0 "PRPC", 4 u32 version (1 or 2), 8 u32 flags (bit 0: the
//            payload is one zstd frame), 12 u32 row count, 16 u64 payload
//            size (uncompressed, at most 64 MiB); version 2 adds 24 u32
//            CRC-32 of the payload and 28 u32 reserved (0).
//   row      u8 shader type (0 clear, 1 GX), u32 config version (5 / 15),
//            u32 config size (8 / 2772), u32 first frame used, version 2 a
//            u32 CRC-32 of the config bytes, then the config bytes.
// CRC-32 is zlib's (reflected 0xEDB88320). Nothing in a file is trusted
// before its check: a bad file ends with one warning and no rows, a bad row
// is skipped and the file goes on.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace prism::pipeline {

// Number of rows accepted as known configurations.
uint32_t load_precache_list(const std::filesystem::path& path);
// Writes every known configuration (version 2, uncompressed) through a
// temporary file renamed over the target; true when the whole file was
// written.
bool export_precache_list(const std::filesystem::path& path);

// The precache-list total of the status (rows accepted this run).
uint32_t precache_list_total();

// zlib's CRC-32 of `n` bytes (0 for none).
uint32_t crc32_of(const void* data, size_t n);

}  // namespace prism::pipeline
