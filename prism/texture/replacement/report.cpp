// The report of a game texture without replacement (the registered keys
// that nearly match it) and its dump: level 0 as an uncompressed RGBA DDS
// file named so that it replaces the texture when put into a pack. Both
// only while the dump switch is on.
#include <fmt/core.h>

#include <cstring>

#include "prism/gx/guest_window.h"
#include "prism/gx/tex_format.h"
#include "prism/platform/file_io.h"
#include "prism/texture/dds.h"
#include "prism/texture/gx_decode.h"
#include "prism/texture/replacement/registry_internal.h"

namespace prism::texture::replacement::detail {

namespace {

// A registered key is a candidate only when its format and palette flag equal those of the missing
// key; null means no candidate. The palette hash is not compared, so the right texels with another
// palette still read "same texture/dimensions". Equal width gives a label by itself, equal height
// alone does not: for a missing 64x64 key, a registered 64x32 with another hash is "same
// width/format", while a 32x64 with another hash is dropped.
const char* candidate_label(const RuntimeKey& have, const RuntimeKey& missing) {
    if (have.format != missing.format || have.has_tlut != missing.has_tlut) return nullptr;
    const bool width = have.width == missing.width, height = have.height == missing.height;
    const bool hash = have.tex_hash == missing.tex_hash;
    if (width && height) return hash ? "same texture/dimensions" : "same dimensions";
    if (width) return hash ? "same texture hash" : "same width/format";
    return hash ? "same texture hash" : nullptr;
}

}  // namespace

std::vector<std::string> missing_key_report(Registry& r, const RuntimeKey& key) {
    std::vector<std::string> lines;
    // The insert tells whether the key is new to the set. A key already in it gives an empty list,
    // so a texture looked up every frame is written out once.
    if (!r.reported.insert(key).second) return lines;
    const std::string text = describe_key(key);
    lines.push_back("texture_replacement: missing runtime key " + text);
    size_t candidates = 0;
    for (const auto& [registered, list] : r.entries) {
        // Entries keyed by a host address have no size or hash to compare.
        const RuntimeKey* k = std::get_if<RuntimeKey>(&registered.value);
        if (!k) continue;
        const char* label = candidate_label(*k, key);
        if (!label) continue;
        // Matches past the limit are still counted for the closing line: of 11 matches, 8 are
        // listed and 3 are given as omitted.
        if (++candidates > kMaxMissingCandidates) continue;
        // The key may have several registrations; the path shown is the winner's, or empty when
        // there is none.
        const Registration* w = winner_of(r, registered);
        lines.push_back(fmt::format("texture_replacement: candidate ({}) {} path={}", label, describe_key(*k),
                                    w ? platform::io::path_to_utf8(w->path) : std::string()));
    }
    if (candidates > kMaxMissingCandidates)
        lines.push_back(fmt::format("texture_replacement: omitted {} additional candidate(s) for missing key {}",
                                    candidates - kMaxMissingCandidates, text));
    return lines;
}

// Copies all that the dump needs into the job, so that write_dump reads neither guest memory nor
// register state. Returns nothing when the texels or the palette cannot be read.
std::optional<DumpJob> make_dump(const RuntimeKey& key, const command_processor::TexMapObject& object,
                                 const std::filesystem::path& dir) {
    DumpJob job;
    job.key = key;
    job.width = object.width;
    job.height = object.height;
    job.format = object.format;
    const uint8_t* texels =
        reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(object.extra ? object.extra : object.image));
    const uint64_t size = gx::tex_buffer_size(job.format, job.width, job.height, 1);
    // Must come before the copy, which reads size bytes from this address.
    if (size == 0 || !texels || !gx::guest_range_ok(texels, size)) return std::nullopt;
    job.texels.assign(texels, texels + size);
    if (is_palette_format(job.format)) {
        // The palette the object names; without one nothing is dumped.
        if (object.tlut > 19) return std::nullopt;
        const command_processor::TlutLoad& slot = command_processor::g_register_state.tluts[object.tlut];
        const uint8_t* palette = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(slot.data));
        // Two bytes per entry: 256 entries take 512 bytes.
        const uint64_t bytes = uint64_t(slot.entries) * 2;
        if (!palette || bytes == 0 || !gx::guest_range_ok(palette, bytes)) return std::nullopt;
        job.has_palette = true;
        job.palette_format = slot.format;
        job.palette_entries = slot.entries;
        job.palette.assign(palette, palette + bytes);
    }
    job.path = dir / replacement_file_name(key);
    return job;
}

void write_dump(const DumpJob& job) {
    const texture::ByteSpan texels{job.texels.data(), uint32_t(job.texels.size())};
    // Decoded without the device's compressed formats: RGBA8 is what the
    // file holds.
    const texture::ConvertedTexture rgba =
        job.has_palette
            ? texture::convert_texture_with_tlut(job.format, job.width, job.height, 1, texels, job.palette_format,
                                                 job.palette_entries,
                                                 texture::ByteSpan{job.palette.data(), uint32_t(job.palette.size())})
            : texture::convert_texture(job.format, job.width, job.height, 1, texels, texture::TextureCaps{});
    // Widened before the multiplication, so the product is not cut to 32 bits.
    const uint64_t size = uint64_t(job.width) * job.height * 4;
    if (rgba.refused || rgba.format != texture::wgpu_format::kRGBA8Unorm) return;
    // Empty converted data means that the texels already have the target format; they are then
    // written as they stand.
    const uint8_t* pixels = rgba.data.empty() ? job.texels.data() : rgba.data.data();
    const uint64_t have = rgba.data.empty() ? job.texels.size() : rgba.data.size();
    if (have != size) return;
    // Made only after all checks have passed, so a refused dump leaves no folder behind.
    platform::io::create_directories(job.path.parent_path());
    texture::dds::write_rgba8_file(job.path, job.width, job.height, std::span<const uint8_t>(pixels, size_t(size)));
}

}  // namespace prism::texture::replacement::detail
