#include "prism/texture/png_image.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "prism/base/log.h"
#include "prism/platform/file_io.h"
#include "prism/texture/texture_format.h"

namespace prism::texture::png {

namespace {

constexpr LogModule kLog{"prism::gfx::png"};

struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void read_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    if (length > src->size - src->pos) png_error(png, "unexpected end of data");
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

void on_error(png_structp png, png_const_charp message) {
    log_report(kLog, kLogDebug, "libpng: {}", message ? message : "");
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp message) {
    log_report(kLog, kLogDebug, "libpng warning: {}", message ? message : "");
}

}  // namespace

ImageData load(std::span<const uint8_t> bytes) {
    // Declared before setjmp: an error jumps back into this frame, so they
    // are still destroyed normally.
    ImageData out;
    std::vector<png_bytep> rows;
    Source src{bytes.data(), bytes.size(), 0};
    // The version must be the one of the library we link against.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png) {
        log_report(kLog, kLogError, "png_create_read_struct failed");
        return out;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        log_report(kLog, kLogError, "png_create_info_struct failed");
        png_destroy_read_struct(&png, nullptr, nullptr);
        return out;
    }
    // Where a stage is, for the error message (volatile: read after a jump).
    volatile int stage = 0;
    if (setjmp(png_jmpbuf(png))) {
        log_report(kLog, kLogError, "{}", stage == 0 ? "libpng unable to read IHDR" : "libpng encountered an error");
        png_destroy_read_struct(&png, &info, nullptr);
        out = ImageData{};
        return out;
    }
    png_set_read_fn(png, &src, read_memory);
    // Images come from packs off the internet: bound what they may ask for.
    png_set_user_limits(png, kMaxTextureDimension, kMaxTextureDimension);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);
    stage = 1;
    png_uint_32 width = 0, height = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    if (row_bytes != size_t(width) * 4 || width == 0 || height == 0) png_error(png, "unexpected row size");
    out.data.resize(row_bytes * height);  // at most 16384 x 16384 x 4
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.data.data() + size_t(y) * row_bytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out.format = texture::wgpu_format::kRGBA8Unorm;
    out.width = width;
    out.height = height;
    out.mip_count = 1;
    out.valid = true;
    return out;
}

ImageData load_file(const std::filesystem::path& path) {
    // A PNG within the size limits is far smaller; a larger file is refused
    // before it is read into memory.
    constexpr uintmax_t kMaxFileBytes = 256u << 20;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxFileBytes) {
        log_report(kLog, kLogError, "libpng encountered an error");
        return {};
    }
    const std::optional<std::vector<uint8_t>> bytes = platform::io::read_file(path);
    if (!bytes) {
        log_report(kLog, kLogError, "failed to open file: {}", platform::io::path_to_utf8(path));
        return {};
    }
    return load(*bytes);
}

}  // namespace prism::texture::png
