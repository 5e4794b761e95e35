/*
 * Decodes PNG bytes to RGBA8 through libpng's simplified API, uploads the pixels as an ImGui
 * texture, and keeps the two embedded pictures in function-local statics. Results pass through
 * locals at each stage, so a failure leaves the caller's outputs alone until the final copy.
 */
#include "port/start/pictures.h"

#include <png.h>

#include <cstring>

#include "prism/imgui/integration.h"

namespace setup::pictures {
extern const unsigned char kStartLogo[];
extern const unsigned long kStartLogo_size;
extern const unsigned char kLoading[];
extern const unsigned long kLoading_size;
}  // namespace setup::pictures

namespace setup {

bool decodePng(const void* bytes, std::size_t length, std::uint32_t& width, std::uint32_t& height,
               std::vector<std::uint8_t>& pixels) {
    if (!bytes || length == 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, length)) return false;
    // Set after the header read, which fills in the file's own format; the finishing call converts
    // to the one chosen here.
    image.format = PNG_FORMAT_RGBA;
    // The buffer size is worked out in size_t and bounded: the header's
    // sizes come from the file.
    if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide ||
        std::size_t(image.width) * image.height * 4 > kMaxPictureBytes) {
        // A started read that is not finished has to be freed by hand. The byte limit is the
        // tighter one for large squares: 8192 x 8192 x 4 is exactly 256 MiB and passes, while
        // 16384 x 16384 would need 1 GiB.
        png_image_free(&image);
        return false;
    }
    std::vector<std::uint8_t> out(std::size_t(image.width) * image.height * 4, 0);
    const bool ok = png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
    png_image_free(&image);
    if (!ok) return false;
    width = image.width;
    height = image.height;
    pixels = std::move(out);
    return true;
}

void* decodePngTexture(const void* bytes, std::size_t length, std::uint32_t* width, std::uint32_t* height) {
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
    if (!decodePng(bytes, length, w, h, pixels)) return nullptr;
    void* texture = prism_imgui_add_texture(w, h, pixels.data());
    // The size is written after the upload has succeeded, so a null return never comes with a new
    // width or height.
    if (!texture) return nullptr;
    if (width) *width = w;
    if (height) *height = h;
    return texture;
}

namespace {

struct Picture {
    void* texture = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

void copyOut(const Picture& p, std::uint32_t* width, std::uint32_t* height) {
    if (width) *width = p.width;
    if (height) *height = p.height;
}

}  // namespace

void* startLogoTexture(std::uint32_t* width, std::uint32_t* height) {
    // Main thread only; a failed decode is not tried again.
    static bool tried = false;
    static Picture logo;
    if (!tried) {
        tried = true;
        logo.texture = decodePngTexture(pictures::kStartLogo, pictures::kStartLogo_size, &logo.width, &logo.height);
    }
    copyOut(logo, width, height);
    return logo.texture;
}

void* logoTexture(std::uint32_t* width, std::uint32_t* height) {
    // The initialiser runs once. A failed decode is kept too: later calls return null and a size
    // of 0 by 0.
    static const Picture loading = [] {
        Picture p;
        p.texture = decodePngTexture(pictures::kLoading, pictures::kLoading_size, &p.width, &p.height);
        return p;
    }();
    copyOut(loading, width, height);
    return loading.texture;
}

}  // namespace setup
