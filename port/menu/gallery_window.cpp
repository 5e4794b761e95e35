/*
 * Draws a window of disc textures from a fixed table and loads each one on demand.
 * drawGalleryWindow walks the rows and calls load, which takes bytes from readDiscTexture, decodes
 * them to RGBA and hands the pixels to a texture maker. The resulting handle, or the fact that
 * loading failed, stays in the row so the work is not repeated. Rows, zoom, open flag and maker
 * all live in the one object returned by window(), which the button, the window and the test
 * functions share.
 */
#include "port/menu/gallery_window.h"

#include <imgui.h>

#include <cstring>

#include "port/archive/rarc.h"
#include "port/menu/scale.h"
#include "port/menu/widgets.h"
#include "prism/imgui/integration.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/unused_content/bti.h"
#include "support/environment.h"

namespace recomp::gallery {
namespace {

// Disc textures are small; a stated size past this is damage.
constexpr uint64_t kMaxTexture = 16u << 20;

// Rows of one section must stand next to each other, because the window prints a heading whenever
// the section differs from the row before. A non-null member makes the path an archive to search.
// These entries are only the starting values; the live rows are copies held by Window.
GalleryEntry kRowsInit[] = {
    {"Ending", "ollo_V (rank A)", "/Ending/ollo_V.bti", nullptr, "Ollo with two V signs; shown for rank A"},
    {"Ending", "ollo_g (ranks C, B)", "/Ending/ollo_g.bti", nullptr, "One V sign; shown for ranks C and B"},
    {"Ending", "ollo_b (ranks H-D)", "/Ending/ollo_b.bti", nullptr, "Sitting with a flower; shown for ranks H to D"},
    {"Ending", "mes_b1 (Japanese)", "/Ending/mes_b1.bti", nullptr,
     "Unused Japanese worst-rank caption. Translation: \"Hmm... Reality was harsh. Quellhaven fades away like a "
     "dream.\""},
    {"Ending", "sosite (Japanese)", "/Ending/sosite.bti", nullptr,
     "Unused Japanese caption. Translation: \"And then... a present from the Professor!\""},
    {"Room names", "e_kyukei", "/Game/game_usa.szp", "pennik/roomname/e_kyukei.bti",
     "\"Butler's Room\" name card (kyukei = rest room); never shown"},
    {"Room names", "e_roof", "/Game/game_usa.szp", "pennik/roomname/e_roof.bti", "\"Roof\" name card; never shown"},
    {"Scryglass", "sg_sight_ob_key", "/Game/game_usa.szp", "pennik/base/timg/sg_sight_ob_key.bti",
     "Scan-target icon for a key"},
    {"Scryglass", "sg_sight_ob_sheeva", "/Game/game_usa.szp", "pennik/base/timg/sg_sight_ob_sheeva.bti",
     "Scan-target icon for a Shee"},
    {"Scryglass", "sg_sight_ob_quest", "/Game/game_usa.szp", "pennik/base/timg/sg_sight_ob_quest.bti",
     "Scan-target question mark (for comparison)"},
    {"Other", "hand1 (res_pnkx)", "/Pennik/res_pnkx.szp", "hand1.bti", "A pointing hand cursor in the menu archive"},
    {"Other", "bg_skar", "/Sollen/up/bg_skar.bti", nullptr, "Unreferenced Skarrow background"},
    {"Other", "e_tx_erased_2a", "/Pennik/ENGLISH/res_slct.szp", "timg/e_tx_erased_2a.bti",
     "File-select message never shown"},
    {"Other", "e_tx_erased_3a", "/Pennik/ENGLISH/res_slct.szp", "timg/e_tx_erased_3a.bti",
     "File-select message never shown"},
    {"Other", "m_window3", "/Game/game_usa.szp", "pennik/dmman/m_window3.bti", "Unreferenced message window"},
    {"Other", "obam1 (ghost portrait)", "/model/obake01.szp", "bti/obam1.bti",
     "Ghost archives carry a portrait nothing loads"},
    {"Other", "obam1_kg (silhouette)", "/model/obake01.szp", "bti/obam1_kg.bti", nullptr},
};
constexpr std::size_t kRowCount = sizeof kRowsInit / sizeof kRowsInit[0];

// The constructor copies the table, so assigning a fresh Window puts every row back to untried.
struct Window {
    GalleryEntry rows[kRowCount];
    bool open = false;
    float zoom = 1.0f;
    bool switchApplied = false;
    GalleryTextureMaker maker = nullptr;
    Window() {
        for (std::size_t i = 0; i < kRowCount; ++i) rows[i] = kRowsInit[i];
    }
};
Window& window() {
    static Window w;
    return w;
}

// Input without a Yaz0 or Yay0 tag, or shorter than the tag, comes back unchanged. Tagged input
// that fails to decompress within kMaxTexture comes back empty, which the callers treat as
// missing.
std::vector<uint8_t> unpack(std::vector<uint8_t> bytes) {
    if (bytes.size() < 4) return bytes;
    if (std::memcmp(bytes.data(), "Yaz0", 4) != 0 && std::memcmp(bytes.data(), "Yay0", 4) != 0) return bytes;
    port::archive::Bytes out;
    if (!port::archive::decompressChecked(bytes, kMaxTexture, out)) return {};
    return out;
}

// Uses TextUnformatted, so a percent sign in a description is printed as it is and not read as a
// format.
void disabledText(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

}  // namespace

std::vector<uint8_t> readDiscTexture(const char* path, const char* member) {
    // Compression can occur at two levels, so unpack runs twice for a member. For
    // "/Pennik/res_pnkx.szp" with "hand1.bti" the file is unpacked here and parsed as an archive,
    // then the member's own data is unpacked. A plain file such as "/Ending/ollo_V.bti" returns
    // after the first step.
    std::vector<uint8_t> bytes = unpack(port::archive::readDiscFile(path));
    if (bytes.empty() || !member) return bytes;
    port::archive::Archive a;
    if (!port::archive::parse(a, bytes)) return {};
    const port::archive::Node* n = port::archive::find(a, member);
    if (!n || n->isDirectory) return {};
    return unpack(n->data);
}

void GalleryEntry::load() {
    if (tried) return;
    // Set before the work starts, so a missing or damaged texture is read and logged once and not
    // on every frame.
    tried = true;
    const std::vector<uint8_t> bytes = readDiscTexture(path, member);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (!bytes.empty() && decodeBti(bytes, &w, &h, &rgba)) {
        // The maker is looked up at load time, so a replacement affects only rows that have not
        // been tried yet.
        const GalleryTextureMaker make = window().maker ? window().maker : prism_imgui_add_texture;
        texture = make(w, h, rgba.data());
        // The size is stored only together with a handle. A row whose texture is null keeps 0 by
        // 0, and drawing code must test the texture first.
        if (texture) {
            width = w;
            height = h;
            return;
        }
    }
    logf("[gallery] %s%s%s: not found or not decodable", path, member ? "#" : "", member ? member : "");
}

GalleryEntry* galleryRows(std::size_t* count) {
    *count = kRowCount;
    // Hands out the live rows the window draws, so calling load on one of them also changes what
    // the window shows.
    return window().rows;
}

void drawGalleryButton() {
    Window& w = window();
    // ImGui takes the ID from the part after ###, so the button remains the same item while its
    // visible text changes with the open flag.
    if (port::menu::button(w.open ? "Close gallery###gallery" : "Gallery (unused textures)###gallery"))
        w.open = !w.open;
    port::menu::tooltip("Opens a window with unused textures and pictures left on the disc.", true);
}

void drawGalleryWindow() {
    Window& w = window();
    // The environment switch is looked at once, on the first call. Testing it every frame would
    // reopen the window each time the user closed it.
    if (!w.switchApplied) {
        w.switchApplied = true;
        if (support::envFlag("QV_GALLERY")) w.open = true;
    }
    if (!w.open) return;
    port::menu::prepareWindow("Gallery: unused textures", ImVec2(720, 560), ImVec2(320, 240));
    if (!ImGui::Begin("Gallery: unused textures", &w.open)) {
        // End is required even when Begin returns false. Returning here also means that a
        // collapsed window loads no textures.
        ImGui::End();
        return;
    }
    port::menu::sliderFloat("Zoom", &w.zoom, 0.25f, 3.0f, "%.2fx");
    const char* section = nullptr;
    for (GalleryEntry& r : w.rows) {
        // Compares with the previous row only; the null start value gives the first row its
        // heading.
        if (!section || std::strcmp(section, r.section) != 0) port::menu::separatorText(r.section);
        section = r.section;
        // The loop does not skip rows scrolled out of view, so the first frame with the window
        // expanded loads the whole table.
        r.load();
        ImGui::TextUnformatted(r.label);
        if (r.description) {
            ImGui::SameLine();
            disabledText(r.description);
        }
        if (!r.texture) {
            disabledText("(not on this disc)");
            continue;
        }
        // The position is taken before Image moves the cursor, and the dark rectangle is added
        // first so that it lies behind the picture and shows through transparent pixels. A 64 by
        // 32 texture at zoom 2 gets a backing and an image of 128 by 64.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size(float(r.width) * w.zoom, float(r.height) * w.zoom);
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32(40, 44, 56, 255));
        ImGui::Image(ImTextureID(r.texture), size, ImVec2(0, 0), ImVec2(1, 1));
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        ImGui::Text("%dx%d  %s%s%s", int(r.width), int(r.height), r.path, r.member ? " : " : "",
                    r.member ? r.member : "");
        ImGui::PopStyleColor();
    }
    ImGui::End();
}

void setGalleryTextureMaker(GalleryTextureMaker maker) { window().maker = maker; }
void resetGalleryForTest() {
    Window& w = window();
    // The maker is carried over so a test's replacement survives the reset. Everything else
    // returns to its start value, including switchApplied, so the next draw looks at QV_GALLERY
    // again.
    const GalleryTextureMaker keep = w.maker;
    w = Window();
    w.maker = keep;
}

}  // namespace recomp::gallery
