#pragma once
// The disc catalogue: every disc file that holds a model, with its models,
// scanned in time slices from the main loop while the viewer is open.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace recomp::viewer {

struct CatalogueModel {
    std::string name;  // the archive member; empty when the disc file is the model
    std::uint8_t kind = 0;
};

struct CatalogueFile {
    std::string path;  // "/Folder/file.arc", case as on the disc
    std::vector<CatalogueModel> models;
    bool ghost = false;  // the path is one of the game's ghost models
};

struct DiscCatalogue {
    std::vector<std::string> files;        // listed paths, sorted by byte value, no repeats
    std::vector<CatalogueFile> catalogue;  // examined files with models, in the order of files
    std::size_t next = 0;                  // the next file to examine
    int modelCount = 0;
    bool listed = false;
    bool complete = false;             // every file examined; nothing changes any more
    std::set<std::string> ghostPaths;  // from the game's tables (collectGhostPaths)
};

// The program's catalogue, for the whole run.
DiscCatalogue& discCatalogue();

// One step: the listing on the first call, then files until more than
// budgetMs have passed, at least one a step; the completion line once.
void stepCatalogue(DiscCatalogue& catalogue, double budgetMs);
// Adds the files below dir with a model or archive extension (any case),
// folders down to depth 6 (the root is 0), "CVS" folders skipped.
void listDiscFiles(DiscCatalogue& catalogue, const std::string& dir, int depth);

}  // namespace recomp::viewer
