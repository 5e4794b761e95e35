// The lobby window over Steam on the real device (Mesa's CPU Vulkan
// driver): the avatars the fake Steam service hands out become textures
// through the menu's texture upload, and the host's lobby page, drawn by
// the ImGui renderer, shows each player's picture in that player's card.
#include <gtest/gtest.h>
#include <imgui.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <vector>

#include "prism/gfx/gpu.h"
#include "prism/gfx/render_worker.h"
#include "prism/imgui/integration.h"
#include "src/recomp/game/online/host_links.h"
#include "src/recomp/game/online/lobby.h"
#include "src/recomp/game/online/steam_transport.h"
#include "src/recomp/game/online/ui/online_ui.h"
#include "src/recomp/game/online/ui/steam_avatar.h"
#include "tests/recomp/game/online/fake_steam.h"

// The CPU driver keeps small allocations after the device goes.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook by name and reads one pattern per line; a leak is ignored when
    // a module, file or function in its allocation stack matches.
    return "leak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace {

namespace gpu = prism::gfx::gpu;
namespace rw = prism::gfx::render_worker;
using namespace recomp;
using namespace recomp::online;

// The viewport, the ImGui window, the render target and the pixel search all use this one size, so
// an index computed in find() matches what drawPage() returns.
constexpr uint32_t kW = 480, kH = 320;

struct Rgb {
    uint8_t r, g, b;
};
// Each avatar is 2 x 2: its corners keep their texels' colours when the
// picture is stretched over the 64-pixel card.
constexpr Rgb kHostAvatar[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
// No colour here comes within near()'s tolerance of a host colour, so neither picture can be taken
// for the other. The first texel matters most, as find() searches the page for it.
constexpr Rgb kGuestAvatar[4] = {{255, 0, 255}, {0, 255, 255}, {255, 128, 0}, {128, 0, 255}};

// Gives 16 bytes of opaque RGBA in the order top-left, top-right, bottom-left, bottom-right, the
// same order in which find() checks the corners.
std::vector<uint8_t> picture(const Rgb (&c)[4]) {
    std::vector<uint8_t> out;
    for (const Rgb& p : c) out.insert(out.end(), {p.r, p.g, p.b, 255});
    return out;
}

class SteamAvatarDevice : public ::testing::Test {
protected:
    // The options go in before the device is made, and the render worker runs before ImGui's
    // backends start. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        gpu::Options options;
        options.offscreen_width = kW;  // the renderer's viewport
        options.offscreen_height = kH;
        gpu::set_options(options);
        gpu::set_window_link({});
        ASSERT_TRUE(gpu::initialize(gpu::kBackendVulkan, true)) << "no Vulkan device";
        rw::start();
        // The process id keeps test processes running side by side out of each other's directory.
        dir_ = std::filesystem::temp_directory_path() / ("steam_avatar_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        ASSERT_TRUE(prism::imgui::initialize(dir_.c_str()));
        ASSERT_TRUE(prism::imgui::initialize_backends());
        // Without an ini file ImGui neither loads nor saves window layout, so an earlier run
        // cannot move the page.
        ImGui::GetIO().IniFilename = nullptr;
        resetSteamAvatarsForTests();
        HostLinks links;
        links.steamAvatar = steamAvatar;  // as the program installs it
        setHostLinks(links);
    }
    // Takes things down from the users to the device: the lobby and the avatars go while ImGui
    // still exists, and the worker is idle and stopped before the GPU shuts down. The Steam client
    // is unhooked here because the fake service is a fixture member and is destroyed after this.
    void TearDown() override {
        closeLobby();
        setHostLinks({});
        resetSteamForTests(nullptr);
        resetSteamAvatarsForTests();
        prism::imgui::shutdown();
        rw::wait_idle();
        rw::stop();
        gpu::shutdown();
        std::filesystem::remove_all(dir_);
    }

    // One frame of the multiplayer page in the start screen's window, drawn
    // into a BGRA8 target on the render worker and read back (B G R A).
    std::vector<uint8_t> drawPage() {
        // Window, framebuffer and native sizes are equal and the scale is 1, so one ImGui unit is
        // one pixel and a 64-unit card covers 64 pixels of the image.
        prism::platform::WindowSize size;
        size.width = size.fb_width = size.native_width = kW;
        size.height = size.fb_height = size.native_height = kH;
        size.scale = 1.0f;
        prism::imgui::new_frame(size);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kW, kH));
        ImGui::Begin("##setup", nullptr, ImGuiWindowFlags_NoDecoration);
        drawMultiplayerMenu(1.0f);
        ImGui::End();
        const prism::imgui::DrawData snap = prism::imgui::snapshot_draw_data();
        WGPUDevice device = gpu::device();
        WGPUTextureDescriptor td{};
        td.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
        td.dimension = WGPUTextureDimension_2D;
        td.size = {kW, kH, 1};
        td.format = WGPUTextureFormat_BGRA8Unorm;
        td.mipLevelCount = 1;
        td.sampleCount = 1;
        WGPUTexture target = wgpuDeviceCreateTexture(device, &td);
        WGPUTextureView view = wgpuTextureCreateView(target, nullptr);
        // WebGPU wants the row pitch of a texture-to-buffer copy in multiples of 256 bytes. A row
        // of 480 pixels is 1920 bytes, which rounds up to 2048 and leaves 128 bytes of padding.
        const uint32_t pitch = (kW * 4 + 255) / 256 * 256;
        WGPUBufferDescriptor bd{};
        bd.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
        bd.size = uint64_t(pitch) * kH;
        WGPUBuffer readback = wgpuDeviceCreateBuffer(device, &bd);
        // The task holds references to this function's locals, so the wait_idle() after it must
        // come before any of them is released or goes out of scope.
        rw::post_task([&] {
            WGPUCommandEncoder enc = wgpuDeviceCreateCommandEncoder(device, nullptr);
            WGPURenderPassColorAttachment ca{};
            ca.view = view;
            // A 2D view has no depth slice, and the zero from the initialiser would count as a
            // slice given and fail validation.
            ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
            ca.loadOp = WGPULoadOp_Clear;
            ca.storeOp = WGPUStoreOp_Store;
            ca.clearValue = {0, 0, 0, 1};
            WGPURenderPassDescriptor rp{};
            rp.colorAttachmentCount = 1;
            rp.colorAttachments = &ca;
            WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(enc, &rp);
            prism::imgui::render(pass, snap);
            wgpuRenderPassEncoderEnd(pass);
            wgpuRenderPassEncoderRelease(pass);
            WGPUTexelCopyTextureInfo src{target, 0, {0, 0, 0}, WGPUTextureAspect_All};
            WGPUTexelCopyBufferInfo dst{{0, pitch, kH}, readback};
            WGPUExtent3D extent{kW, kH, 1};
            wgpuCommandEncoderCopyTextureToBuffer(enc, &src, &dst, &extent);
            WGPUCommandBuffer cb = wgpuCommandEncoderFinish(enc, nullptr);
            wgpuQueueSubmit(gpu::queue(), 1, &cb);
            wgpuCommandBufferRelease(cb);
            wgpuCommandEncoderRelease(enc);
        });
        rw::wait_idle();
        // 0 means that the callback has not run yet; the loop below polls for at least five
        // seconds before giving up.
        std::atomic<int> status{0};
        WGPUBufferMapCallbackInfo info{};
        info.mode = WGPUCallbackMode_AllowProcessEvents;
        info.callback = [](WGPUMapAsyncStatus s, WGPUStringView, void* u, void*) {
            static_cast<std::atomic<int>*>(u)->store(int(s));
        };
        info.userdata1 = &status;
        wgpuBufferMapAsync(readback, WGPUMapMode_Read, 0, size_t(bd.size), info);
        for (int i = 0; i < 10000 && status == 0; ++i) {
            gpu::process_events();
            usleep(500);
        }
        std::vector<uint8_t> out(size_t(kW) * kH * 4);
        // When mapping fails the image stays all zero, so find() reports no avatar.
        EXPECT_EQ(status.load(), int(WGPUMapAsyncStatus_Success));
        if (status == int(WGPUMapAsyncStatus_Success)) {
            const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(readback, 0, size_t(bd.size)));
            // Copies row by row to drop the padding: row 1 starts at byte 2048 in the buffer but
            // at byte 1920 in the result.
            for (uint32_t y = 0; y < kH; ++y) memcpy(out.data() + size_t(y) * kW * 4, p + size_t(y) * pitch, kW * 4);
            wgpuBufferUnmap(readback);
        }
        wgpuBufferRelease(readback);
        wgpuTextureViewRelease(view);
        wgpuTextureRelease(target);
        return out;
    }

    std::filesystem::path dir_;
    // Must stay declared before the two clients, whose initialisers call it; they are references
    // to accounts made by the service.
    fakesteam::Service service;
    fakesteam::Client& host = service.addAccount(11, "Ana");
    fakesteam::Client& guest = service.addAccount(22, "Ben");
};

// Compares a B G R A pixel with an R G B colour, ignoring alpha and allowing 3 steps per channel:
// a green of 126 passes for 128, 124 does not.
bool near(const uint8_t* bgra, Rgb c) {
    return std::abs(bgra[2] - c.r) <= 3 && std::abs(bgra[1] - c.g) <= 3 && std::abs(bgra[0] - c.b) <= 3;
}

// Where an avatar is drawn: the top-left pixel of its first texel's colour
// (none: {-1, -1}), and whether the card's four corners show its texels.
struct Found {
    int x = -1, y = -1;
    bool corners = false;
};
// Scans from the top row down and takes the first match; the break leaves only the inner loop, and
// the outer one then stops on f.x.
Found find(const std::vector<uint8_t>& img, const Rgb (&avatar)[4]) {
    auto at = [&](int x, int y) { return &img[(size_t(y) * kW + x) * 4]; };
    Found f;
    for (int y = 0; y < int(kH) && f.x < 0; ++y)
        for (int x = 0; x < int(kW); ++x)
            if (near(at(x, y), avatar[0])) {
                f.x = x;
                f.y = y;
                break;
            }
    // A 64-pixel card starting beyond x 416 or y 256 would have corners outside the image, so
    // corners stays false.
    if (f.x < 0 || f.x + 64 > int(kW) || f.y + 64 > int(kH)) return f;
    // Samples lie one pixel inside the card's edges, at offsets 1 and 62 of 0 to 63.
    f.corners = near(at(f.x + 1, f.y + 1), avatar[0]) && near(at(f.x + 62, f.y + 1), avatar[1]) &&
                near(at(f.x + 1, f.y + 62), avatar[2]) && near(at(f.x + 62, f.y + 62), avatar[3]);
    return f;
}

TEST_F(SteamAvatarDevice, TheLobbyWindowShowsEachPlayersAvatarInTheirCard) {
    service.avatarPictures[host.ownId()] = {2, picture(kHostAvatar)};
    service.avatarPictures[guest.ownId()] = {2, picture(kGuestAvatar)};
    resetSteamForTests(&host);
    Config c;
    c.mode = 1;
    c.net = c.steam = true;
    openLobby(c);
    setMultiplayerPage(6);
    drawPage();  // the lobby made, the own avatar's texture made
    const std::vector<uint8_t> alone = drawPage();
    const Found own = find(alone, kHostAvatar);
    ASSERT_GE(own.x, 0) << "the host's avatar is not drawn";
    EXPECT_TRUE(own.corners) << "at " << own.x << "," << own.y;
    EXPECT_LT(find(alone, kGuestAvatar).x, 0) << "no partner yet";
    // Baseline with the host's own picture already uploaded, for the count at the end.
    const size_t textures = prism::imgui::stats().live_textures;

    // The guest's client is current only while the joiner opens its lobby; the host's is put back
    // before the polling loop.
    resetSteamForTests(&guest);
    Lobby joiner;
    s64 now = 1'000'000'000;
    // The joiner's time moves only when the loop below adds to it, 0.1 s a round, so 100 rounds
    // are ten seconds to it without any real waiting.
    joiner.clock = [&now] { return now; };
    Config j = c;
    j.mode = 2;
    j.code = pollLobby().code;
    joiner.open(j);
    resetSteamForTests(&host);
    // The condition polls the host's lobby and the body polls the joiner's, so both sides advance
    // each round. It waits for the picture, not just the player, because the next page drawn must
    // show it.
    for (int i = 0; i < 100 && !pollLobby().partnerAvatar; ++i) {
        now += 100'000'000;
        joiner.poll();
    }
    ASSERT_TRUE(pollLobby().partnerPresent);
    const std::vector<uint8_t> both = drawPage();
    const Found partner = find(both, kGuestAvatar);
    ASSERT_GE(partner.x, 0) << "the joining player's avatar is not drawn";
    EXPECT_TRUE(partner.corners) << "at " << partner.x << "," << partner.y;
    EXPECT_EQ(partner.x, own.x) << "the cards stand one under the other";
    // At least a card's height lower, so the two pictures cannot overlap.
    EXPECT_GE(partner.y, own.y + 64);
    EXPECT_TRUE(find(both, kHostAvatar).corners);
    // Another frame with both avatars on show: a texture made anew per frame would raise the live
    // count above one more than the baseline.
    drawPage();
    EXPECT_EQ(prism::imgui::stats().live_textures, textures + 1) << "one more texture, made once";
}

}  // namespace
