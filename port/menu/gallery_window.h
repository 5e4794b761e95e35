#pragma once
// The texture gallery: pictures left on the disc that the game never shows,
// read from the disc (or a member of an archive on it), decoded on the CPU
// (src/recomp/game/unused_content/bti.h) the first time their row is drawn,
// and shown in an ImGui window. Main thread only.
#include <cstdint>
#include <vector>

namespace recomp::gallery {

// A disc file, decompressed when it is Yaz0 or Yay0; with a member, that
// member of the file's RARC archive, decompressed the same way. Empty when
// any of it is missing or damaged. Any thread.
std::vector<uint8_t> readDiscTexture(const char* path, const char* member);

struct GalleryEntry {
    const char* section;
    const char* label;
    const char* path;
    const char* member;       // null: the disc file is the texture
    const char* description;  // may be null
    bool tried = false;
    void* texture = nullptr;
    uint32_t width = 0, height = 0;
    void load();
};
GalleryEntry* galleryRows(std::size_t* count);  // 17 rows

void drawGalleryButton();
void drawGalleryWindow();

// How images become textures (tests; default prism_imgui_add_texture).
using GalleryTextureMaker = void* (*)(uint32_t width, uint32_t height, const uint8_t* pixels);
void setGalleryTextureMaker(GalleryTextureMaker maker);
void resetGalleryForTest();

}  // namespace recomp::gallery
