/*
 * Lets the GX texture cache ask the replacement registry for textures through the
 * `draw::TextureReplacements` interface. Each call goes straight on to the registry function of
 * the same purpose, with keys converted on the way in and results on the way out, so no state is
 * kept here.
 */
#include "prism/texture/replacement/gx_link.h"

#include "prism/texture/replacement/replacement.h"

namespace prism::texture::replacement {

namespace {

std::optional<draw::ReplacementHit> hit(const std::optional<ReplacementResult>& r) {
    if (!r) return std::nullopt;
    return draw::ReplacementHit{r->texture, r->id};
}

class Link final : public draw::TextureReplacements {
public:
    bool active() override { return replacement_active(); }
    std::optional<draw::ReplacementHit> find_by_handle(const command_processor::TexMapObject& object) override {
        return hit(replacement::find_by_handle(object));
    }
    std::optional<draw::ReplacementHit> find_replacement(const command_processor::TexMapObject& object,
                                                         const draw::ReplacementKey& key) override {
        return hit(replacement::find_replacement(object, runtime_key(key)));
    }
    draw::ReplacementDrain drain_completed() override {
        const DrainStats s = replacement::drain_completed();
        return draw::ReplacementDrain{s.in_flight, s.created, s.upload_bytes};
    }
};

}  // namespace

// `indexed` is a number on the GX side and becomes a flag: any non-zero value sets `has_tlut`.
RuntimeKey runtime_key(const draw::ReplacementKey& key) {
    RuntimeKey k;
    k.tex_hash = key.texture_hash;
    k.tlut_hash = key.tlut_hash;
    k.width = key.width;
    k.height = key.height;
    k.format = key.format;
    k.has_tlut = key.indexed != 0;
    return k;
}

draw::TextureReplacements* gx_replacements() {
    // One object for the whole process, built on the first call; callers must not delete it.
    static Link link;
    return &link;
}

}  // namespace prism::texture::replacement
