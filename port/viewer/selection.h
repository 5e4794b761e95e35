#pragma once
// The archive and model chosen from the disc catalogue: the archive's models
// and animation files, the animation candidates that suit the chosen model
// with their defaults, and the load request the choice becomes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/viewer/archive_entries.h"
#include "port/viewer/catalogue.h"

namespace recomp::viewer {

// The current archive; every list holds entry indices, in member order.
struct ArchiveChoice {
    int selectedFile = -1;  // catalogue row
    std::vector<ArchiveEntry> entries;
    std::vector<int> models;
    std::vector<std::uint8_t> modelKinds;
    std::vector<int> animFiles;
    std::vector<std::uint8_t> animKinds;
    int selectedModel = -1;  // index into models

    // Candidates for the selected model, and the choices (indices into the
    // lists, -1 none; no joint animation is the bind pose).
    std::vector<int> jointAnims, texPatterns, colourAnims, binAnims, j3dAnims;
    std::vector<bool> j3dAnimOn;
    int jointAnimChoice = -1, texPatternChoice = -1, colourAnimChoice = -1, binAnimChoice = -1;
};

// The name up to and including its last ".arc/" (names of more than 4
// characters), else empty: members of one nested archive share it.
std::string archivePrefix(std::string_view name);
// The name up to and including its last '/', else empty.
std::string folderOf(std::string_view name);
// Appends an archive entry to a load entry's animations, with its kind.
void addEntryAnim(LoadEntry& load, const ArchiveEntry& anim);

class ModelPicker {
public:
    explicit ModelPicker(const DiscCatalogue& catalogue) : catalogue_(catalogue) {}

    const ArchiveChoice& choice() const { return a_; }

    // Makes catalogue row `row` the current archive (reading it again).
    void selectArchive(int row);
    // Archive, model (the first whose label contains modelText, else the
    // index, else the first) and its default animations ("-" for none), then
    // applies the selection.
    void selectModel(int row, const std::optional<std::string>& modelText, const std::optional<std::string>& animText,
                     int index);
    // The same choice without handing it over, so that further choices can
    // go with it in one request (applySelection hands it over).
    void pickModel(int row, const std::optional<std::string>& modelText, const std::optional<std::string>& animText,
                   int index);
    // Rebuilds the candidate lists of the selected model with the bin default.
    void collectAnimCandidates();
    // Whether a txp (kind 1) or clk (kind 2) entry belongs to the selected mdl.
    bool candidateFits(int entry, std::uint8_t kind) const;
    // Hands the selection to the guest frame as the viewer's load request.
    void applySelection();

    // The member name, or for an unnamed entry the base name of the archive's path.
    std::string modelLabel(int entry) const;
    // An entry's name as the animation lists show it (with the unused mark).
    std::string shownName(int entry) const;
    // "label [kind]" and the chosen animations, for the log.
    std::string describe() const;

    // The animation picker's choices; each applies the selection.
    void chooseJointAnim(int choice);  // the txp and clk of the same stem follow it
    void chooseTexPattern(int choice);
    void chooseColourAnim(int choice);
    // The same two choices, not yet handed over.
    void setTexPattern(int choice);
    void setColourAnim(int choice);
    void chooseBinAnim(int choice);
    void setJ3dAnim(std::size_t candidate, bool on);  // at most one .bck stays on

private:
    int modelEntry() const { return a_.models[std::size_t(a_.selectedModel)]; }
    std::string catalogueName(int entry) const;

    const DiscCatalogue& catalogue_;
    ArchiveChoice a_;
};

// The program's picker, over its catalogue.
ModelPicker& modelPicker();

}  // namespace recomp::viewer
