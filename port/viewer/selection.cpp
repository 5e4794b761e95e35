/*
 * Turns a catalogue row and a few choices into one load request. Selecting a row reads the archive
 * and sorts its entries into models and animation files; picking a model narrows those files to
 * candidates with defaults, and applySelection puts the chosen bytes into a ViewerRequest. The
 * steps share the ArchiveChoice in a_, where a choice indexes a candidate list, which in turn
 * indexes entries. Archive, model and candidates therefore have to be set in that order, and a new
 * archive drops all of them at once.
 */
#include "port/viewer/selection.h"

#include <cstdio>

#include "port/viewer/disc_files.h"
#include "src/recomp/game/viewer/bounds.h"
#include "src/recomp/game/viewer/file_words.h"
#include "src/recomp/game/viewer/model_files.h"
#include "src/recomp/game/viewer/unused_tag.h"

namespace recomp::viewer {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }
// The size test comes first: without it the subtraction would wrap for a short s and substr would
// throw.
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The default texture pattern or colour animation for a joint animation of
// stem s: the first of the same stem, else the first "usual" one, else the first.
int followingChoice(const std::vector<ArchiveEntry>& entries, const std::vector<int>& list, const std::string& s) {
    if (list.empty()) return -1;
    // The result is a position in list, not an entry index. An empty stem, as for the bind pose,
    // skips this search and leaves the choice to the two steps below.
    if (!s.empty())
        for (std::size_t i = 0; i < list.size(); ++i)
            if (fileStem(entries[std::size_t(list[i])].name) == s) return int(i);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string stem = fileStem(entries[std::size_t(list[i])].name);
        if (stem.size() > 4 && contains(stem, "usual")) return int(i);
    }
    return 0;
}

// The last candidate whose stem is s; `current` when none is.
int lastOfStem(const std::vector<ArchiveEntry>& entries, const std::vector<int>& list, const std::string& s,
               int current) {
    int found = current;
    // No break, so later entries win over earlier ones and over current.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (fileStem(entries[std::size_t(list[i])].name) == s) found = int(i);
    return found;
}

// A choice from a list: its index, or -1 for none and for anything out of range.
int validChoice(int choice, const std::vector<int>& list) {
    return choice >= 0 && std::size_t(choice) < list.size() ? choice : -1;
}

}  // namespace

std::string archivePrefix(std::string_view name) {
    if (name.size() <= 4) return {};
    // Searching from the end finds the innermost archive: a.arc/b.arc/c.mdl gives a.arc/b.arc/,
    // the 5 keeping the .arc/ itself.
    const std::size_t at = name.rfind(".arc/");
    return at == std::string_view::npos ? std::string() : std::string(name.substr(0, at + 5));
}

std::string folderOf(std::string_view name) {
    const std::size_t at = name.rfind('/');
    return at == std::string_view::npos ? std::string() : std::string(name.substr(0, at + 1));
}

void addEntryAnim(LoadEntry& load, const ArchiveEntry& anim) {
    load.anims.push_back({animKind(anim.name, anim.bytes), anim.name, anim.bytes});
}

ModelPicker& modelPicker() {
    // Built on the first call and kept until the program ends. It holds the catalogue by
    // reference, so that object has to last as long.
    static ModelPicker p(discCatalogue());
    return p;
}

void ModelPicker::selectArchive(int row) {
    // Dropping everything first keeps indices into the old entries from surviving. A row outside
    // the catalogue, such as -1, ends with no models and selectedModel at -1, which applySelection
    // and describe test for.
    a_ = ArchiveChoice{};
    a_.selectedFile = row;
    if (row < 0 || std::size_t(row) >= catalogue_.catalogue.size()) return;
    const std::string& path = catalogue_.catalogue[std::size_t(row)].path;
    a_.entries = archiveEntries(readDiscFile(path));
    for (std::size_t i = 0; i < a_.entries.size(); ++i) {
        const ArchiveEntry& e = a_.entries[i];
        const std::string_view name = e.name.empty() ? std::string_view(path) : std::string_view(e.name);
        // Index and kind are pushed together, here and for animations, so the paired lists share
        // positions. An entry that passes as a model is not tried as an animation.
        if (const std::optional<std::uint8_t> kind = modelKind(name, e.bytes)) {
            a_.models.push_back(int(i));
            a_.modelKinds.push_back(*kind);
        } else if (const std::uint8_t anim = animKind(name, e.bytes); anim != kNotAnimation) {
            a_.animFiles.push_back(int(i));
            a_.animKinds.push_back(anim);
        }
    }
    const bool none = a_.models.empty();
    withState([none](ViewerState& s) {
        s.errorText = none ? "no models in this archive" : "";
        s.ghostEffects = s.ghostEffectsDefault;
    });
}

void ModelPicker::selectModel(int row, const std::optional<std::string>& modelText,
                              const std::optional<std::string>& animText, int index) {
    pickModel(row, modelText, animText, index);
    // When the archive has no model, selectedModel is still -1 and this returns without a request.
    applySelection();
}

void ModelPicker::pickModel(int row, const std::optional<std::string>& modelText,
                            const std::optional<std::string>& animText, int index) {
    selectArchive(row);
    if (a_.models.empty()) return;
    a_.selectedModel = index >= 0 && std::size_t(index) < a_.models.size() ? index : 0;
    if (modelText)
        for (std::size_t m = 0; m < a_.models.size(); ++m)
            if (contains(modelLabel(a_.models[m]), *modelText)) {
                a_.selectedModel = int(m);
                break;
            }
    // Has to come after selectedModel is set, which it reads, and before the animation choices,
    // because it resets them all.
    collectAnimCandidates();

    const std::uint8_t kind = a_.modelKinds[std::size_t(a_.selectedModel)];
    const bool none = animText && *animText == "-";
    // For these kinds collectAnimCandidates has already set the defaults, so only overrides
    // remain. Text other than "-" is applied to kBin alone; the last matching name wins, and no
    // match keeps the default.
    if (kind != kMdl) {
        if (none) {
            a_.j3dAnimOn.assign(a_.j3dAnimOn.size(), false);
            a_.binAnimChoice = -1;
        } else if (animText && kind == kBin) {
            for (std::size_t i = 0; i < a_.binAnims.size(); ++i)
                if (contains(a_.entries[std::size_t(a_.binAnims[i])].name, *animText)) a_.binAnimChoice = int(i);
        }
        return;
    }

    // The default joint animation: by text, else among the model's own archive
    // the first whose stem starts with the model's, else the shortest "wait",
    // else the first.
    const std::string& modelName = a_.entries[std::size_t(modelEntry())].name;
    const std::string prefix = archivePrefix(modelName), stem = fileStem(modelName);
    int byText = -1, byStem = -1, byWait = -1, first = -1;
    std::size_t waitLength = 0;
    // One pass ranks the candidates. The text is tried against all of them, but the prefix test
    // then limits the other three ranks to the model's own archive.
    for (std::size_t i = 0; i < a_.jointAnims.size(); ++i) {
        const std::string& name = a_.entries[std::size_t(a_.jointAnims[i])].name;
        if (animText && !none && byText < 0 && contains(name, *animText)) byText = int(i);
        if (archivePrefix(name) != prefix) continue;
        const std::string s = fileStem(name);
        if (first < 0) first = int(i);
        if (byStem < 0 && startsWith(s, stem)) byStem = int(i);
        // Strictly shorter, so of two equal lengths the earlier stays: from wait_long, wait2 and
        // wait3 the choice is wait2.
        if (s.size() > 3 && contains(s, "wait") && (byWait < 0 || s.size() < waitLength)) {
            byWait = int(i);
            waitLength = s.size();
        }
    }
    // If no text matches and the list holds only animations of other archives, first is still -1
    // and the model starts in its bind pose.
    a_.jointAnimChoice = none ? -1 : byText >= 0 ? byText : byStem >= 0 ? byStem : byWait >= 0 ? byWait : first;
    const std::string jointStem =
        a_.jointAnimChoice < 0 ? std::string()
                               : fileStem(a_.entries[std::size_t(a_.jointAnims[std::size_t(a_.jointAnimChoice)])].name);
    a_.texPatternChoice = followingChoice(a_.entries, a_.texPatterns, jointStem);
    a_.colourAnimChoice = followingChoice(a_.entries, a_.colourAnims, jointStem);
}

void ModelPicker::collectAnimCandidates() {
    // Cleared before the early return, so no list or choice of an earlier model remains.
    a_.jointAnims.clear(), a_.texPatterns.clear(), a_.colourAnims.clear(), a_.binAnims.clear();
    a_.j3dAnims.clear(), a_.j3dAnimOn.clear();
    a_.jointAnimChoice = a_.texPatternChoice = a_.colourAnimChoice = a_.binAnimChoice = -1;
    if (a_.selectedModel < 0) return;
    const ArchiveEntry& model = a_.entries[std::size_t(modelEntry())];
    const std::string prefix = archivePrefix(model.name), folder = folderOf(model.name), stem = fileStem(model.name);
    const std::uint8_t kind = a_.modelKinds[std::size_t(a_.selectedModel)];

    if (kind == kMdl) {
        const std::uint32_t joints = be16(model.bytes, 8);
        // Matches from other archives are held here and appended at the end, so a first match by
        // text prefers the model's own archive.
        std::vector<int> elsewhere;
        for (std::size_t i = 0; i < a_.animFiles.size(); ++i) {
            const int e = a_.animFiles[i];
            const ArchiveEntry& anim = a_.entries[std::size_t(e)];
            switch (a_.animKinds[i]) {
                case kClk:
                    if (candidateFits(e, kClk)) a_.colourAnims.push_back(e);
                    break;
                case kTxp:
                    if (candidateFits(e, kTxp)) a_.texPatterns.push_back(e);
                    break;
                case kKey:
                    // A joint animation for this joint count, the model's own archive first.
                    if (anim.bytes.size() >= 32 && be32(anim.bytes, 0) == joints)
                        (archivePrefix(anim.name) == prefix ? a_.jointAnims : elsewhere).push_back(e);
                    break;
                default:
                    break;
            }
        }
        a_.jointAnims.insert(a_.jointAnims.end(), elsewhere.begin(), elsewhere.end());
    } else if (kind == kBmd) {
        bool anyOn = false;
        for (std::size_t i = 0; i < a_.animFiles.size(); ++i) {
            const std::uint8_t k = a_.animKinds[i];
            const ArchiveEntry& anim = a_.entries[std::size_t(a_.animFiles[i])];
            // A range test: it relies on the kinds from kBck to kBrk being consecutive, with no
            // unrelated kind between them.
            if (k < kBck || k > kBrk || folderOf(anim.name) != folder) continue;
            const bool on = stem.empty() || startsWith(fileStem(anim.name), stem);
            a_.j3dAnims.push_back(a_.animFiles[i]);
            a_.j3dAnimOn.push_back(on);
            anyOn = anyOn || on;
        }
        // The selected model counts itself, so fewer than 2 means it is alone in its folder. Then,
        // if no stem matched, every candidate is switched on.
        int neighbours = 0;
        for (std::size_t m = 0; m < a_.models.size(); ++m)
            if (a_.modelKinds[m] == kBmd && folderOf(a_.entries[std::size_t(a_.models[m])].name) == folder)
                ++neighbours;
        if (neighbours < 2 && !anyOn) a_.j3dAnimOn.assign(a_.j3dAnims.size(), true);
        bool bckOn = false;
        // Leaves on only the first .bck that is on: off, on, on becomes off, on, off. Switching
        // off has to come before bckOn is updated, or the first would switch itself off.
        for (std::size_t i = 0; i < a_.j3dAnims.size(); ++i) {
            if (!endsWith(a_.entries[std::size_t(a_.j3dAnims[i])].name, ".bck")) continue;
            if (bckOn) a_.j3dAnimOn[i] = false;
            bckOn = bckOn || a_.j3dAnimOn[i];
        }
    } else {
        // The underscore keeps similar names apart: for the stem chair, chair_1 fits and chair2_1
        // does not. Only when nothing fits are the kAnm files of the model's folder taken instead.
        for (std::size_t i = 0; i < a_.animFiles.size(); ++i)
            if (a_.animKinds[i] == kAnm &&
                startsWith(fileStem(a_.entries[std::size_t(a_.animFiles[i])].name), stem + "_"))
                a_.binAnims.push_back(a_.animFiles[i]);
        if (a_.binAnims.empty())
            for (std::size_t i = 0; i < a_.animFiles.size(); ++i)
                if (a_.animKinds[i] == kAnm && folderOf(a_.entries[std::size_t(a_.animFiles[i])].name) == folder)
                    a_.binAnims.push_back(a_.animFiles[i]);
        a_.binAnimChoice = lastOfStem(a_.entries, a_.binAnims, stem + "_1", a_.binAnims.empty() ? -1 : 0);
    }
}

bool ModelPicker::candidateFits(int entry, std::uint8_t kind) const {
    if (a_.selectedModel < 0) return false;
    const ArchiveEntry& model = a_.entries[std::size_t(modelEntry())];
    const ArchiveEntry& anim = a_.entries[std::size_t(entry)];
    const std::string prefix = archivePrefix(model.name), stem = fileStem(model.name);
    if (archivePrefix(anim.name) != prefix) return false;
    // With several models in the nested archive the file must carry the model's stem.
    int sharing = 0;
    // The selected model is counted too, so more than 1 means another model shares the prefix.
    // With models a and b there, b_walk is refused for a; with a alone the name does not matter.
    for (int m : a_.models)
        if (archivePrefix(a_.entries[std::size_t(m)].name) == prefix) ++sharing;
    if (sharing > 1 && !stem.empty() && !startsWith(fileStem(anim.name), stem)) return false;
    return animFitsModel(kind, anim.bytes, model.bytes);
}

std::string ModelPicker::catalogueName(int entry) const {
    // Needs a valid selectedFile, which the callers ensure by testing selectedModel first. Member
    // m.bin of files/x.arc becomes files/x.arc:m.bin, and an unnamed member gives the path alone.
    std::string name = catalogue_.catalogue[std::size_t(a_.selectedFile)].path;
    const std::string& member = a_.entries[std::size_t(entry)].name;
    if (!member.empty()) name += ":" + member;
    return name;
}

void ModelPicker::applySelection() {
    if (a_.selectedModel < 0) return;
    const int e = modelEntry();
    const ArchiveEntry& model = a_.entries[std::size_t(e)];
    const std::uint8_t kind = a_.modelKinds[std::size_t(a_.selectedModel)];
    auto addAnim = [&](LoadEntry& load, int entry) { addEntryAnim(load, a_.entries[std::size_t(entry)]); };
    LoadEntry load;
    load.kind = kind;
    load.modelFile = model.bytes;
    load.placement = identityPlacement();
    load.name = catalogueName(e);
    if (kind == kMdl) {
        // The joint animation goes into motionFile instead of the animation list; with -1 that
        // field stays as LoadEntry starts it, for the bind pose.
        if (a_.jointAnimChoice >= 0)
            load.motionFile = a_.entries[std::size_t(a_.jointAnims[std::size_t(a_.jointAnimChoice)])].bytes;
        if (a_.texPatternChoice >= 0) addAnim(load, a_.texPatterns[std::size_t(a_.texPatternChoice)]);
        if (a_.colourAnimChoice >= 0) addAnim(load, a_.colourAnims[std::size_t(a_.colourAnimChoice)]);
    } else if (kind == kBin) {
        if (a_.binAnimChoice >= 0) addAnim(load, a_.binAnims[std::size_t(a_.binAnimChoice)]);
    } else {
        for (std::size_t i = 0; i < a_.j3dAnims.size(); ++i)
            if (a_.j3dAnimOn[i]) addAnim(load, a_.j3dAnims[i]);
    }
    ViewerRequest request;
    request.box = modelBox(kind, model.bytes);
    // The name has to be read before the load entry is moved into the request.
    request.label = load.name;
    request.entries.push_back(std::move(load));
    const bool ghost = catalogue_.catalogue[std::size_t(a_.selectedFile)].ghost;
    submitRequest(std::move(request), [ghost](ViewerState& s) {
        s.isGhost = ghost;
        s.summaryText.clear();
        s.playing = true;
        // A new model is looked at from the orbit, at the default distance.
        if (s.cameraMode == CameraMode::Fly) {
            s.cameraMode = CameraMode::Orbit;
            // Zoom is reset only on the way out of the fly camera; in orbit the present zoom
            // carries over to the next model.
            s.zoom = 1.0f;
        }
    });
}

std::string ModelPicker::modelLabel(int entry) const {
    const std::string& name = a_.entries[std::size_t(entry)].name;
    if (!name.empty() || a_.selectedFile < 0) return name;
    return baseName(catalogue_.catalogue[std::size_t(a_.selectedFile)].path);
}

std::string ModelPicker::shownName(int entry) const {
    const std::string& name = a_.entries[std::size_t(entry)].name;
    const char* tag = unusedTag(name);
    return tag ? tag + name : name;
}

std::string ModelPicker::describe() const {
    if (a_.selectedModel < 0) return "no model";
    const std::uint8_t kind = a_.modelKinds[std::size_t(a_.selectedModel)];
    std::string text = catalogueName(modelEntry()) + " [" + kindName(kind) + "]";
    std::vector<std::string> anims;
    auto add = [&](const std::vector<int>& list, int choice) {
        if (choice >= 0) anims.push_back(shownName(list[std::size_t(choice)]));
    };
    if (kind == kMdl) {
        // An mdl therefore has at least one item in the list, and the ending "no animation" can
        // appear only for the other kinds.
        if (a_.jointAnimChoice < 0) anims.push_back("bind pose");
        add(a_.jointAnims, a_.jointAnimChoice);
        add(a_.texPatterns, a_.texPatternChoice);
        add(a_.colourAnims, a_.colourAnimChoice);
    } else if (kind == kBin) {
        add(a_.binAnims, a_.binAnimChoice);
    } else {
        for (std::size_t i = 0; i < a_.j3dAnims.size(); ++i)
            if (a_.j3dAnimOn[i]) anims.push_back(shownName(a_.j3dAnims[i]));
    }
    text += anims.empty() ? ", no animation" : ", ";
    for (std::size_t i = 0; i < anims.size(); ++i) text += (i ? ", " : "") + anims[i];
    const Box box = modelBox(kind, a_.entries[std::size_t(modelEntry())].bytes);
    char tail[160];
    if (box.empty()) std::snprintf(tail, sizeof tail, "; no box");
    else
        std::snprintf(tail, sizeof tail, "; box %.1f %.1f %.1f to %.1f %.1f %.1f", box.min[0], box.min[1], box.min[2],
                      box.max[0], box.max[1], box.max[2]);
    return text + tail;
}

void ModelPicker::chooseJointAnim(int choice) {
    // An index outside the list becomes -1, in the member and the local copy alike, before it is
    // used to look up a name.
    choice = a_.jointAnimChoice = validChoice(choice, a_.jointAnims);
    const std::string stem =
        choice < 0 ? std::string() : fileStem(a_.entries[std::size_t(a_.jointAnims[std::size_t(choice)])].name);
    // Unlike pickModel, this keeps the present pattern and colour when none shares the stem, so a
    // choice made by hand survives a new joint animation without partners.
    a_.texPatternChoice = lastOfStem(a_.entries, a_.texPatterns, stem, a_.texPatternChoice);
    a_.colourAnimChoice = lastOfStem(a_.entries, a_.colourAnims, stem, a_.colourAnimChoice);
    applySelection();
}

void ModelPicker::chooseTexPattern(int choice) {
    setTexPattern(choice);
    applySelection();
}

void ModelPicker::chooseColourAnim(int choice) {
    setColourAnim(choice);
    applySelection();
}

void ModelPicker::setTexPattern(int choice) { a_.texPatternChoice = validChoice(choice, a_.texPatterns); }

void ModelPicker::setColourAnim(int choice) { a_.colourAnimChoice = validChoice(choice, a_.colourAnims); }

void ModelPicker::chooseBinAnim(int choice) {
    a_.binAnimChoice = validChoice(choice, a_.binAnims);
    applySelection();
}

void ModelPicker::setJ3dAnim(std::size_t candidate, bool on) {
    // A position outside the list is ignored and submits nothing.
    if (candidate >= a_.j3dAnims.size()) return;
    a_.j3dAnimOn[candidate] = on;
    // Only switching a .bck on affects other candidates. Switching the active one off leaves none
    // on, and the other kinds can be on together.
    if (on && endsWith(a_.entries[std::size_t(a_.j3dAnims[candidate])].name, ".bck"))
        for (std::size_t i = 0; i < a_.j3dAnims.size(); ++i)
            if (i != candidate && endsWith(a_.entries[std::size_t(a_.j3dAnims[i])].name, ".bck"))
                a_.j3dAnimOn[i] = false;
    applySelection();
}

}  // namespace recomp::viewer
