#include "prism/texture/replacement/gx_link.h"

#include "prism/texture/replacement/replacement.h"

namespace prism::texture {

namespace {

std::optional<gx::ReplacementHit> hit(const std::optional<ReplacementResult>& r) {
    if (!r) return std::nullopt;
    return gx::ReplacementHit{r->texture, r->id};
}

class Link final : public gx::TextureReplacements {
public:
    bool active() override { return replacement_active(); }
    std::optional<gx::ReplacementHit> find_by_handle(const gx::TexMapObject& object) override {
        return hit(texture::find_by_handle(object));
    }
    std::optional<gx::ReplacementHit> find_replacement(const gx::TexMapObject& object,
                                                       const gx::ReplacementKey& key) override {
        return hit(texture::find_replacement(object, runtime_key(key)));
    }
    gx::ReplacementDrain drain_completed() override {
        const DrainStats s = texture::drain_completed();
        return gx::ReplacementDrain{s.in_flight, s.created, s.upload_bytes};
    }
};

}  // namespace

RuntimeKey runtime_key(const gx::ReplacementKey& key) {
    RuntimeKey k;
    k.tex_hash = key.texture_hash;
    k.tlut_hash = key.tlut_hash;
    k.width = key.width;
    k.height = key.height;
    k.format = key.format;
    k.has_tlut = key.indexed != 0;
    return k;
}

gx::TextureReplacements* gx_replacements() {
    static Link link;
    return &link;
}

}  // namespace prism::texture
