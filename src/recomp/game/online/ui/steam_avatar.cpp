/*
 * Finds an avatar texture in a process-wide list or, on a miss, reads the image's pixels from the
 * Steam client and makes one. An entry is added only after the pixels were read, so a failed
 * attempt leaves the next call free to try again.
 */
#include "src/recomp/game/online/ui/steam_avatar.h"

#include <utility>
#include <vector>

#include "prism/imgui/integration.h"
#include "src/recomp/game/online/steam_transport.h"

namespace recomp::online {
namespace {

std::vector<std::pair<std::uint64_t, void*>>& cache() {
    static std::vector<std::pair<std::uint64_t, void*>> c;
    return c;
}
std::function<void*(std::uint32_t, std::uint32_t, const std::uint8_t*)>& maker() {
    static std::function<void*(std::uint32_t, std::uint32_t, const std::uint8_t*)> m;
    return m;
}

}  // namespace

void* steamAvatar(std::uint64_t account) {
    steam::SteamApi* api = steamClient();
    if (!api) return nullptr;
    // Resolved before the search, so 0 and the own id share one entry.
    if (account == 0) account = api->ownId();
    for (const auto& [id, texture] : cache())
        if (id == account) return texture;
    const int image = api->largeFriendAvatar(account);
    if (image < 1) return nullptr;  // none, or still loading: asked again next time
    std::uint32_t w = 0, h = 0;
    if (!api->imageSize(image, w, h) || w == 0 || h == 0) return nullptr;
    // Four bytes per pixel, so 64 by 64 needs 16384; widening w first makes the whole product a
    // size_t.
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 0);
    if (!api->imageRgba(image, rgba.data(), rgba.size())) return nullptr;
    void* texture = maker() ? maker()(w, h, rgba.data()) : prism_imgui_add_texture(w, h, rgba.data());
    cache().emplace_back(account, texture);
    return texture;
}

void setAvatarTextureMakerForTests(std::function<void*(std::uint32_t, std::uint32_t, const std::uint8_t*)> m) {
    maker() = std::move(m);
}
void resetSteamAvatarsForTests() { cache().clear(); }

}  // namespace recomp::online
