/*
 * Draws the viewer's window and passes mouse and keys to the picture behind it. Each call of
 * drawWindow shows the tabs that choose what to load, then the display, camera and animation
 * sections for what is loaded. Model choices go through the ModelPicker; the rest lives in a
 * ViewerState reached only inside withState. Loading a map and saving a screenshot are only noted
 * while that state is held and carried out once it is released. Picture input comes last, after
 * the window has ended.
 */
#include "port/menu/model_viewer_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/menu/harness.h"
#include "port/menu/scale.h"
#include "port/menu/widgets.h"
#include "port/viewer/catalogue.h"
#include "port/viewer/maps.h"
#include "port/viewer/selection.h"
#include "port/viewer/viewer_frame.h"
#include "src/recomp/game/dev/warps.h"
#include "src/recomp/game/viewer/model_files.h"
#include "src/recomp/game/viewer/viewer.h"
#include "src/recomp/game/viewer/window_camera.h"

namespace recomp::viewer {
namespace {

// ImGui also uses the title as the window's identity, so prepareWindow and Begin must be given the
// same string.
constexpr const char* kTitle = "Model viewer (F4)";

char g_filter[64] = "";

// SDL scancodes of the fly keys.
constexpr int kScanA = 4, kScanD = 7, kScanE = 8, kScanQ = 20, kScanS = 22, kScanW = 26, kScanLeftShift = 225;

void drawCatalogueLine(const DiscCatalogue& c) {
    if (c.complete) {
        ImGui::Text("%d models in %zu files", c.modelCount, c.catalogue.size());
        return;
    }
    // An empty file list would divide by zero, so it counts as no progress; 50 files done of 200
    // give 0.25.
    const float fraction = c.files.empty() ? 0.0f : float(c.next) / float(c.files.size());
    const std::string overlay = "Scanning disc: " + std::to_string(c.modelCount) + " models";
    ImGui::ProgressBar(fraction, ImVec2(-1, 0), overlay.c_str());
}

void drawAnimationPicker(ModelPicker& picker);

void drawModelsTab(const DiscCatalogue& c, ModelPicker& picker) {
    ImGui::InputText("Filter", g_filter, sizeof g_filter);
    port::menu::noteItem();
    const ArchiveChoice& a = picker.choice();
    // The list takes 35% of the height left in the window. EndChild is called below even when this
    // returns false, as ImGui requires; EndCombo and EndTabItem are called only after a true
    // result.
    if (ImGui::BeginChild("archives", ImVec2(-1, ImGui::GetContentRegionAvail().y * 0.35f), true)) {
        for (std::size_t row = 0; row < c.catalogue.size(); ++row) {
            const CatalogueFile& f = c.catalogue[row];
            // A case-sensitive search in the path. Skipped rows keep their index, so selection and
            // IDs do not shift with the filter.
            if (g_filter[0] && f.path.find(g_filter) == std::string::npos) continue;
            char label[320];
            std::snprintf(label, sizeof label, "%s  (%zu)%s##arc%zu", f.path.c_str(), f.models.size(),
                          f.ghost ? "  ghost" : "", row);
            if (ImGui::Selectable(label, int(row) == a.selectedFile))
                picker.selectModel(int(row), std::nullopt, std::nullopt, -1);
        }
    }
    ImGui::EndChild();
    const ArchiveChoice& now = picker.choice();
    // Without models there is nothing to offer, and the clamp below needs at least one label: with
    // none its upper bound would be -1, below its lower bound.
    if (now.models.empty()) {
        if (now.selectedFile >= 0) ImGui::TextUnformatted("no models in this archive");
        return;
    }
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < now.models.size(); ++i)
        labels.push_back(picker.modelLabel(now.models[i]) + " [" + kindName(now.modelKinds[i]) + "]");
    // An index outside the list still gets a preview: with three labels, -1 shows the first and 7
    // the last.
    const int current = std::clamp(now.selectedModel, 0, int(labels.size()) - 1);
    if (ImGui::BeginCombo("Model", labels[std::size_t(current)].c_str())) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (ImGui::Selectable((labels[i] + "##model" + std::to_string(i)).c_str(), int(i) == current))
                picker.selectModel(now.selectedFile, std::nullopt, std::nullopt, int(i));
        }
        ImGui::EndCombo();
    }
    port::menu::noteItem();
    drawAnimationPicker(picker);
}

// A combo over animation candidates: the none row first; true when the choice changed.
bool pickFromList(const ModelPicker& picker, const char* label, const std::vector<int>& candidates, int* choice,
                  const char* none) {
    // The choice is an index into the candidates. The old one is kept so that a click on the row
    // already chosen counts as no change.
    const int was = *choice;
    // -1 and an index past the end both show the none row, as a choice of 2 does with two
    // candidates.
    const bool valid = was >= 0 && was < int(candidates.size());
    const std::string preview = valid ? picker.shownName(candidates[std::size_t(was)]) : std::string(none);
    if (ImGui::BeginCombo(label, preview.c_str(), ImGuiComboFlags_HeightLargest)) {
        if (ImGui::Selectable(none, !valid)) *choice = -1;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const std::string name = picker.shownName(candidates[i]) + "##cand" + std::to_string(i);
            if (ImGui::Selectable(name.c_str(), int(i) == was)) *choice = int(i);
        }
        ImGui::EndCombo();
    }
    port::menu::noteItem();
    return *choice != was;
}

// The animation controls below the Model combo.
void drawAnimationPicker(ModelPicker& picker) {
    const ArchiveChoice& a = picker.choice();
    if (a.selectedModel < 0 || a.selectedModel >= int(a.models.size())) return;
    const std::uint8_t kind = a.modelKinds[std::size_t(a.selectedModel)];
    // Kind 2 allows several animations at once, hence checkboxes; kind 1 has one list with a
    // single choice; the rest have a joint animation, plus texture and colour animations where
    // there are some.
    if (kind == 2) {
        if (a.j3dAnims.empty()) {
            ImGui::TextUnformatted("No animations next to this model.");
            return;
        }
        ImGui::TextUnformatted("Animations:");
        for (std::size_t i = 0; i < a.j3dAnims.size(); ++i) {
            // j3dAnims holds indexes into entries. The folder is cut off, so "a/walk" shows as
            // "walk", and the suffix keeps equal names from different folders apart.
            const std::string& name = a.entries[std::size_t(a.j3dAnims[i])].name;
            const std::size_t slash = name.rfind('/');
            const std::string label =
                (slash == std::string::npos ? name : name.substr(slash + 1)) + "##j3d" + std::to_string(i);
            if (i % 3 != 0) ImGui::SameLine();
            bool on = i < a.j3dAnimOn.size() && a.j3dAnimOn[i];
            if (port::menu::checkbox(label.c_str(), &on)) {
                picker.setJ3dAnim(i, on);
                return;  // the lists may have changed
            }
        }
        return;
    }
    if (kind == 1) {
        int choice = a.binAnimChoice;
        if (!a.binAnims.empty() && pickFromList(picker, "Animation", a.binAnims, &choice, "(none)"))
            picker.chooseBinAnim(choice);
        return;
    }
    int joint = a.jointAnimChoice;
    // Shown even without candidates, unlike the lists below. The result is kept until the tooltip
    // has been attached, then acted on with a return, because the lists read further down may have
    // changed.
    const bool jointChanged = pickFromList(picker, "Animation", a.jointAnims, &joint, "(none: bind pose)");
    char hint[128];
    std::snprintf(hint, sizeof hint,
                  "%zu joint animations (.key) with this model's joint count;\nits own folder first.",
                  a.jointAnims.size());
    port::menu::tooltip(hint);
    if (jointChanged) {
        picker.chooseJointAnim(joint);
        return;
    }
    if (!a.texPatterns.empty()) {
        int choice = a.texPatternChoice;
        const bool changed = pickFromList(picker, "Texture anim", a.texPatterns, &choice, "(none)");
        port::menu::tooltip("Texture pattern (.txp): swaps material textures per frame (eyes, faces, flicker).");
        if (changed) {
            picker.chooseTexPattern(choice);
            return;
        }
    }
    if (!a.colourAnims.empty()) {
        int choice = a.colourAnimChoice;
        if (pickFromList(picker, "Colour anim", a.colourAnims, &choice, "(none)")) picker.chooseColourAnim(choice);
    }
}

// "number  name" of a map, "?" for a name outside the map table.
std::string mapText(int map) { return std::to_string(map) + "  " + dev::mapName(map); }

// The Maps tab on the state under its lock; true when Load was pressed (the
// map is loaded after the lock is let go).
bool drawMapsTab(ViewerState& s) {
    using namespace port::menu;
    int count = 0;
    const dev::MapInfo* maps = dev::mapTable(&count);
    if (ImGui::BeginCombo("Map", mapText(s.selectedMap).c_str())) {
        for (int i = 0; i < count; ++i)
            if (ImGui::Selectable((mapText(maps[i].map) + "##map" + std::to_string(i)).c_str(),
                                  maps[i].map == s.selectedMap)) {
                s.selectedMap = maps[i].map;
                // Room numbers belong to one map, so a new map falls back to the whole of it.
                s.selectedRoom = -1;
            }
        ImGui::EndCombo();
    }
    noteItem();
    if (ImGui::BeginChild("rooms", ImVec2(-1, ImGui::GetContentRegionAvail().y * 0.35f), true)) {
        if (ImGui::Selectable("(whole map)", s.selectedRoom < 0)) s.selectedRoom = -1;
        noteItem();
        // A plain ImGui item has no wrapper here to report it to the harness, so it is reported by
        // hand, right after it is drawn.
        reportWidget("(whole map)");
        // Built after the map combo, so the rows already match a map picked in this frame.
        for (const RoomRow& room : buildRoomList(s.selectedMap)) {
            const std::string label =
                std::to_string(room.number) + "  " + room.name + "###room" + std::to_string(room.number);
            if (ImGui::Selectable(label.c_str(), room.number == s.selectedRoom)) s.selectedRoom = room.number;
            noteItem();
            reportWidget(label.c_str());
        }
    }
    ImGui::EndChild();
    checkbox("Furniture", &s.furniture);
    ImGui::SameLine();
    checkbox("Furniture animations", &s.furnitureAnims);
    tooltip(
        "Play every piece of furniture's action animation (anm/<name>_1.anm:\ndrawers, doors, swinging lamps...) "
        "in a loop. Applies on Load.");
    sliderFloat("Ambient", &s.ambient, 0.0f, 1.0f, "%.2f");
    sliderFloat("Headlight", &s.headlight, 0.0f, 1.0f, "%.2f");
    ImGui::SameLine();
    const bool load = button("Load");
    ImGui::TextUnformatted("Fly: right-drag to look, WASD/QE to move,\nShift faster, wheel changes speed.");
    return load;
}

// The display, camera and animation sections, on the state under its lock;
// true when the Screenshot button was pressed (saved after the lock is let go).
bool drawStateSections(ViewerState& s) {
    using namespace port::menu;
    const float ms = scale();
    // The message goes in as an argument, so a percent sign in it is not read as a format.
    if (!s.errorText.empty()) ImGui::TextColored(ImVec4(1.0f, 0.7f, 0.3f, 1.0f), "%s", s.errorText.c_str());
    if (!s.statusText.empty()) ImGui::TextUnformatted(s.statusText.c_str());

    separatorText("Display");
    checkbox("Textures", &s.texturesOn);
    ImGui::SameLine();
    checkbox("Back faces", &s.backFaces);
    tooltip("Draw both sides of every triangle (no back-face culling),\ne.g. to see sky domes and rooms from outside.");
    ImGui::SameLine();
    ImGui::ColorEdit3("Backdrop", s.backdrop.data(), ImGuiColorEditFlags_NoInputs);
    noteItem();
    if (s.isGhost) {
        ImGui::SameLine();
        checkbox("Ghost effects", &s.ghostEffects);
        tooltip(
            "Draw the ghost through the game's ghost layer: ghost lighting, then added\nback at half resolution "
            "weighted by its alpha (soft, glowing, see-through).\nOff: plain opaque model with normal lighting.");
        if (s.ghostEffects) {
            ImGui::ColorEdit4("Ghost colour", s.ghostColour.data(), ImGuiColorEditFlags_NoInputs);
            noteItem();
            ImGui::SameLine();
            ImGui::SetNextItemWidth(120 * ms);
            sliderFloat("Alpha", &s.ghostAlpha, 0.0f, 1.0f, "%.2f");
        }
    }
    static const char* const kWire[] = {"Off", "Over model", "Only"};
    int wire = s.wireMode;
    ImGui::SetNextItemWidth(160 * ms);
    // combo needs an int while the state holds a byte; the clamp keeps the stored mode within 0 to
    // 2.
    if (combo("Wireframe", &wire, kWire, 3)) s.wireMode = std::uint8_t(std::clamp(wire, 0, 2));
    if (s.wireMode != 0) {
        ImGui::SameLine();
        ImGui::ColorEdit4("##wirecol", s.wireColour.data(), ImGuiColorEditFlags_NoInputs);
        noteItem();
    }

    separatorText("Camera");
    // Both radio buttons use the mode from before a click. The controls further down read
    // s.cameraMode again and so follow the new mode at once.
    const bool fly = s.cameraMode == CameraMode::Fly;
    if (ImGui::RadioButton("Orbit", !fly)) setCameraMode(s, false);
    noteItem();
    reportWidget("Orbit");
    ImGui::SameLine();
    if (ImGui::RadioButton("Fly", fly)) setCameraMode(s, true);
    noteItem();
    reportWidget("Fly");
    ImGui::SameLine();
    if (button("Fit")) requestFit(s);
    tooltip("Orbit around the model's bounds (incl. its animation) at the default distance.");
    ImGui::SameLine();
    const bool shot = button("Screenshot");
    tooltip(
        "Save the picture (the game's 640x480 frame, without this window) as a PNG\nin the folder screenshots of "
        "the data folder (F1 > Game > Data folder).");
    if (s.cameraMode == CameraMode::Fly) {
        ImGui::Text("pos %.1f %.1f %.1f", s.flyPos[0], s.flyPos[1], s.flyPos[2]);
        // Logarithmic, so slow speeds stay reachable: on an even scale everything below 5 would
        // lie in the first hundredth of the track.
        sliderFloat("Speed", &s.flySpeed, 0.01f, 500.0f, "%.2f", kAlwaysClamp | ImGuiSliderFlags_Logarithmic);
        ImGui::TextUnformatted("Drag to look, WASD/QE to move, Shift faster,\nwheel changes speed.");
    } else {
        checkbox("Spin", &s.spin);
        // Offered only for a single entry of kind 0 with a placement. The count is tested before
        // entries[0] is read, which an empty list would not have.
        if (s.pieceCount == 1 && s.request.entries.size() == 1 && s.request.entries[0].kind == 0 &&
            s.request.entries[0].hasPlacement) {
            ImGui::SameLine();
            checkbox("Follow", &s.follow);
            tooltip(
                "Keep the orbit centre on the model while its animation moves it\n(on by default for cutscene "
                "models that travel through the scene).");
        }
        sliderFloat("Yaw", &s.yaw, -6.2832f, 6.2832f, "%.3f");
        sliderFloat("Pitch", &s.pitch, -1.5f, 1.5f, "%.3f");
        sliderFloat("Distance", &s.zoom, 0.05f, 8.0f, "%.2fx", kAlwaysClamp | ImGuiSliderFlags_Logarithmic);
        ImGui::TextUnformatted("Drag on the picture to orbit, wheel to zoom.");
    }

    // One frame leaves nothing to play. Frames count from 0, so 60 frames give a last position of
    // 59.
    if (s.frameCount > 1) {
        separatorText("Animation");
        const float last = float(s.frameCount - 1);
        if (button(s.playing ? "Pause" : "Play")) {
            // Play on the last frame of an animation that does not loop starts again from 0;
            // elsewhere it goes on from where it stopped.
            if (!s.playing && !s.loop && s.frame >= last) s.frame = 0;
            s.playing = !s.playing;
        }
        ImGui::SameLine();
        if (ImGui::ArrowButton("##prev", ImGuiDir_Left)) {
            s.playing = false;
            // The position may lie between frames, so it is rounded down first: from 12.6 this
            // goes to 11 and the next button to 13. Stepping also pauses, or playback would move
            // on from the chosen frame.
            s.frame = std::max(std::floor(s.frame) - 1.0f, 0.0f);
        }
        noteItem();
        ImGui::SameLine();
        if (ImGui::ArrowButton("##next", ImGuiDir_Right)) {
            s.playing = false;
            s.frame = std::min(std::floor(s.frame) + 1.0f, last);
        }
        noteItem();
        ImGui::SameLine();
        checkbox("Loop", &s.loop);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(110 * ms);
        // The ##anim part keeps its ID apart from the fly camera's Speed slider, which can be on
        // screen at the same time.
        sliderFloat("Speed##anim", &s.speed, 0.1f, 3.0f, "%.2fx");
        if (sliderFloat("Frame", &s.frame, 0.0f, last, "%.0f")) s.playing = false;
        if (!s.animText.empty()) ImGui::TextUnformatted(s.animText.c_str());
    }
    return shot;
}

// Mouse and keys over the picture, after the window has ended.
void pictureInput() {
    const ImGuiIO& io = ImGui::GetIO();
    PictureInput in;
    in.mouseFree = !io.WantCaptureMouse;
    in.keyboardFree = !io.WantCaptureKeyboard;
    // A threshold of 0 counts the drag from the press on; ImGui's default waits until the mouse
    // has moved some pixels.
    in.leftDrag = ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f);
    in.rightDrag = ImGui::IsMouseDragging(ImGuiMouseButton_Right, 0.0f);
    // ImGui marks a missing mouse with a hugely negative but finite number, so the test below
    // checks the size as well as isfinite. One bad axis clears both, or the camera could jump.
    in.dx = io.MouseDelta.x;
    in.dy = io.MouseDelta.y;
    // A mouse that is not on the display gives no delta.
    if (!std::isfinite(in.dx) || !std::isfinite(in.dy) || in.dx < -1e6f || in.dy < -1e6f) in.dx = in.dy = 0;
    in.wheel = io.MouseWheel;
    // The SDL backend holds the keys by SDL scancode.
    const auto down = [&](int scancode) { return io.KeysDown[scancode]; };
    in.shift = down(kScanLeftShift);
    in.w = down(kScanW);
    in.a = down(kScanA);
    in.s = down(kScanS);
    in.d = down(kScanD);
    in.q = down(kScanQ);
    in.e = down(kScanE);
    withState([&](ViewerState& s) { applyPictureInput(s, in); });
}

}  // namespace

void drawWindow() {
    // Comes before the open test, so it also runs while the window is closed.
    windowSteps();
    if (!isOpen()) return;
    const ImGuiViewport* v = ImGui::GetMainViewport();
    const float ms = port::menu::scale();
    ImGui::SetNextWindowPos(ImVec2(v->Pos.x + 8, v->Pos.y + 8), ImGuiCond_FirstUseEver);
    // The height is divided by the scale: 1080 lines at scale 1.5 give 612, which times 1.5 is
    // 918, or 85% of the height.
    port::menu::prepareWindow(kTitle, ImVec2(400, 0.85f * v->Size.y / ms), ImVec2(300, 240));
    ImGui::SetNextWindowBgAlpha(0.75f);
    bool open = true;
    bool shot = false;
    // False while the window is collapsed; End is called regardless, as ImGui requires, and the
    // picture still gets its input.
    if (ImGui::Begin(kTitle, &open)) {
        ImGui::TextUnformatted("Game input is paused while this window is open.");
        const DiscCatalogue& c = discCatalogue();
        drawCatalogueLine(c);
        if (ImGui::BeginTabBar("##viewer")) {
            if (ImGui::BeginTabItem("Models")) {
                drawModelsTab(c, modelPicker());
                ImGui::EndTabItem();
            }
            // Read and cleared in one step, so the tab is forced forward for one frame; left set,
            // it would hold the user on Maps.
            const bool wanted = withState([](ViewerState& st) { return std::exchange(st.mapsTabWanted, false); });
            if (ImGui::BeginTabItem("Maps", nullptr, wanted ? ImGuiTabItemFlags_SetSelected : 0)) {
                int map = 0, room = -1;
                const bool load = withState([&](ViewerState& st) {
                    const bool pressed = drawMapsTab(st);
                    // Copied out under the lock, so loadMap gets the map and room that were chosen
                    // at the press.
                    map = st.selectedMap, room = st.selectedRoom;
                    return pressed;
                });
                if (load) loadMap(map, room);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        shot = withState([](ViewerState& s) { return drawStateSections(s); });
        const std::string shotText = screenshotStatus();
        if (!shotText.empty()) ImGui::TextUnformatted(shotText.c_str());
    }
    ImGui::End();
    if (shot) requestScreenshot();
    // Begin clears open when the close button is pressed. This frame's mouse and keys are then not
    // passed on to the picture.
    if (!open) {
        setOpen(false);
        return;
    }
    pictureInput();
}

}  // namespace recomp::viewer
