// The Umbravale overlay: the other release's bonus map and event texts,
// built once at setup from both discs into the data folder's "umbravale"
// folder (the discs are only read). Two trees, each with its manifest:
//
//   Map/map2u.szp          the European disc's, byte for byte
//   Event/event08.szp      the USA archive, European text, the lab choice
//   Event/event16.szp, Event/event73.szp   only when the texts differ
//   manifest.txt           for the USA game
//   usa/Map/map2.szp       the USA disc's, byte for byte
//   usa/Event/...          the European archives with the USA texts (event08:
//                          its own text with the lab choice)
//   usa/manifest.txt       for the European game
//   overlay.key            written by the setup job once the build succeeded
//
// Event archives are stored as store-only Yay0 around the plain archive.
// The build goes into "umbravale.tmp" beside the folder, which replaces the
// old overlay by two renames only when all of it is written: a build that
// fails or is killed leaves the old overlay or none, never part of one.
#pragma once

#include <filesystem>
#include <string>

namespace setup {

class DiscImage;

// The whole overlay into `folder`; false with `message` ("Building the
// Umbravale data failed: " and the reason) otherwise. `folder` must name a
// folder inside another: nothing else is ever removed.
bool buildUmbravaleOverlay(const DiscImage& usa, const DiscImage& europe, const std::filesystem::path& folder,
                           std::string& message);

// One tree's event archives: disc A's archives with disc B's event texts
// for events 16 and 73 when they differ, event08 patched with the European
// text (B's in the root tree, A's in "usa/"). Lines are added to `manifest`.
// Throws on failure.
void rewriteEventArchives(const DiscImage& a, const DiscImage& b, const std::filesystem::path& tree,
                          const std::string& prefix, std::string& manifest);

}  // namespace setup
