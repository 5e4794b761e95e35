#pragma once
// File work of the card stores: whole-file and positioned reads, and the
// atomic writer that puts every change into a temporary file first and
// renames it over the target on commit, so a card is never half written.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/atomic_file.h"
#include "support/file_lock.h"
#include "support/path_text.h"

namespace prism::card {

namespace fs = std::filesystem;

// UTF-8 text of a path for messages.
inline std::string path_text(const fs::path& p) { return support::utf8Text(p); }

using AtomicFile = support::AtomicFile;

// Removes the temporaries an interrupted writer left beside a file (the
// writer would run out of names otherwise). Only at load: a card has one user.
inline void remove_stale_temps(const fs::path& target) { support::removeStaleTemps(target); }
// Whether a file name is one of the writer's temporaries.
inline bool is_temp_name(const std::string& fileName) { return support::isTempName(fileName); }

// Two running programs writing one card would each overwrite the other's
// saves: a store holds the card's lock ("<card>.lock" beside it) from load
// to unload. False (said in the log) while another instance holds it; true
// also when no lock file can be made yet (no card folder: nothing to share).
bool lock_card(support::FileLock& lock, const fs::path& card);

bool read_file(const fs::path& p, std::vector<std::uint8_t>& out);
// Exactly n bytes at offset; false for a negative offset, a short file or an
// unreadable one.
bool read_at(const fs::path& p, std::int64_t offset, void* dst, std::size_t n);
bool write_file_atomic(const fs::path& p, const void* data, std::size_t n);
// Writes n bytes at offset into a copy of the file and replaces it.
bool write_at_atomic(const fs::path& p, std::int64_t offset, const void* data, std::size_t n);

}  // namespace prism::card
