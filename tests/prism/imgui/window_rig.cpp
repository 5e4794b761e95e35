/*
 * Runs ImGui in a real window on a private X server, one display frame at a time, and reads back
 * what reached the screen. Starting the rig brings up the server, the SDL window, the GPU device,
 * the frame core and ImGui in that order, and stopping takes them down in reverse. A frame gathers
 * events, lets the caller build the ImGui picture, passes a snapshot to the render worker and
 * waits for it. Reading the screen is separate: it decodes the file the X server keeps its
 * framebuffer in, giving RGB rows that can be counted or saved as a picture.
 */
#include "window_rig.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/present.h"
#include "prism/gfx/render_worker.h"
#include "prism/imgui/integration.h"
#include "prism/platform/sdl_glue.h"

namespace prism::test {

namespace {

// The CPU drivers keep small allocations after the device goes; kept loaded,
// the leak check can name (and skip) them.
const bool kDriversPinned = [] {
    // The handles are dropped on purpose: RTLD_NODELETE keeps each library mapped whatever is
    // closed later. One that is not installed just gives null, which is ignored.
    for (const char* lib : {"libvulkan_lvp.so", "libEGL_mesa.so.0"}) dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    return true;
}();

uint32_t rd32(const uint8_t* p, bool big) {
    return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
               : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

// Takes one colour out of a pixel and stretches it to 0..255. With mask 0xF800 the shift is 11 and
// the maximum 31, so a stored 31 becomes 255 and a stored 15 becomes 123.
uint8_t channel(uint32_t pixel, uint32_t mask) {
    // An empty mask has no set bit for the loop below to stop at.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint32_t v = (pixel & mask) >> shift;
    const uint32_t max = mask >> shift;
    return uint8_t(v * 255 / max);
}

void put32be(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char((v >> (i * 8)) & 0xFF);
}

}  // namespace

// The tolerance applies to each channel by itself and is inclusive: at 6, (249, 6, 255) counts as
// magenta and (248, 0, 255) does not.
size_t Screen::count(int r, int g, int b, int tolerance) const {
    size_t n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (std::abs(rgb[i] - r) <= tolerance && std::abs(rgb[i + 1] - g) <= tolerance &&
            std::abs(rgb[i + 2] - b) <= tolerance)
            ++n;
    return n;
}

bool Screen::write_ppm(const std::string& path) const {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << width << " " << height << "\n255\n";
    f.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    return bool(f);
}

bool Screen::write_png(const std::string& path) const {
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        // PNG wants a filter byte before each row; 0 means the row is stored unfiltered.
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(at(0, y)), size_t(width) * 3);
    }
    // n goes in as the room available and comes back as the bytes used, hence the resize after
    // compressing.
    uLongf n = compressBound(uLong(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(n);
    // A chunk's length covers the data alone, while its CRC covers the tag and the data.
    auto chunk = [](std::string& out, const char* tag, const std::string& data) {
        put32be(out, uint32_t(data.size()));
        const std::string body = std::string(tag, 4) + data;
        out += body;
        put32be(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string png = "\x89PNG\r\n\x1a\n", ihdr;
    put32be(ihdr, width);
    put32be(ihdr, height);
    // Eight bits a channel, RGB, then the default compression, filter and no interlacing. The
    // explicit length keeps the zero bytes, which would otherwise end the string.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    std::ofstream f(path, std::ios::binary);
    f.write(png.data(), std::streamsize(png.size()));
    return bool(f);
}

WindowRig::~WindowRig() { stop(); }

XvfbScreen::~XvfbScreen() { stop(); }

bool XvfbScreen::start(std::string& why, const char* screen, bool cursor) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "prism-imgui-fb-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return why = "no temporary folder", false;
    // Stored before the server starts, so stop() removes the folder even when the start fails.
    fbdir_ = tmpl;
    std::vector<std::string> extra = {"-fbdir", fbdir_};
    if (!cursor) extra.push_back("-nocursor");
    if (!xvfb_.start(screen, extra)) return why = "Xvfb did not start", false;
    setenv("QV_ALLOW_CPU_GPU", "1", 1);
    return true;
}

void XvfbScreen::stop() {
    xvfb_.stop();
    if (!fbdir_.empty()) {
        // With an error code the removal reports failure without throwing, which matters because
        // the destructor comes through here.
        std::error_code ec;
        std::filesystem::remove_all(fbdir_, ec);
        fbdir_.clear();
    }
}

// Each flag is set as soon as its stage is up. A failed start undoes nothing itself; stop() or the
// destructor reads the flags and takes down what was reached.
bool WindowRig::start(uint32_t backend, std::string& why) {
    if (!xvfb_.start(why)) return false;
    platform::window::Config config;
    config.app_name = "ImGui test";
    config.x = 0;
    config.y = 0;
    config.width = 640;
    config.height = 480;
    platform::window::configure(config);
    if (!platform::window::initialize_sdl()) return why = "SDL video", false;
    sdl_ = true;
    if (!platform::window::register_user_events() || !platform::window::create_window(backend))
        return why = "window", false;
    window_ = true;

    platform::window::Hooks hooks;
    hooks.platform_event = [](const sdl::SDL_Event& e) { imgui::process_event(e); };
    hooks.translate_event = [this](const sdl::SDL_Event& e) {
        imgui::process_event(e);
        if (on_input) on_input(e);
    };
    hooks.resize_targets = [](const platform::WindowSize& s) {
        // The worker may still be drawing into the targets that are about to be replaced.
        gfx::render_worker::wait_idle();
        gfx::gpu::resize_render_targets(s.fb_width, s.fb_height, s.native_width, s.native_height, false);
    };
    hooks.reconfigure_surface = [] { gfx::gpu::reconfigure_surface(false); };
    platform::window::set_hooks(hooks);

    gfx::gpu::WindowLink link;
    link.surface_source = [](WGPUSurfaceDescriptor& desc) {
        // Kept until the next creation: the descriptor points into it.
        static std::shared_ptr<platform::SurfaceSource> source;
        source = platform::surface_source_from_window(platform::window::get_sdl_window());
        if (!source) return false;
        desc.nextInChain = source->chain;
        return true;
    };
    link.presentable = [] { return platform::window::is_presentable(); };
    link.sizes = [](uint32_t& fw, uint32_t& fh, uint32_t& pw, uint32_t& ph) {
        const platform::WindowSize s = platform::window::get_window_size();
        fw = s.fb_width;
        fh = s.fb_height;
        pw = s.native_width;
        ph = s.native_height;
    };
    link.request_reconfigure = [] { platform::window::push_deferred_event(1); };
    gfx::gpu::set_window_link(link);
    gfx::gpu::set_options(gfx::gpu::Options{});
    if (!gfx::gpu::initialize(backend, true)) return why = "device", false;
    device_ = true;
    gfx::initialize();
    platform::window::show_window();

    // Lies inside the server's own folder, so ImGui's settings vanish with it.
    const std::string dir = xvfb_.folder() + "/config";
    std::filesystem::create_directories(dir);
    if (!imgui::initialize(dir.c_str()) || !imgui::initialize_backends()) return why = "imgui", false;
    imgui_ = true;
    return true;
}

bool WindowRig::frame(const std::function<void()>& draw) {
    // Holds the events of this call only, even if no frame comes of it.
    events_.clear();
    for (const PrismEvent* e = platform::window::poll_events(); e && e->type != PRISM_EVENT_END; ++e)
        events_.push_back(*e);
    if (!platform::window::is_presentable()) {
        gfx::gpu::release_surface();
        return false;
    }
    // Makes a new surface after an earlier frame released or lost the old one. If that fails,
    // ImGui's frame has not been opened yet, so there is nothing to close.
    if (!gfx::gpu::has_surface()) gfx::gpu::reconfigure_surface(false);
    if (!gfx::gpu::has_surface()) return false;
    const platform::WindowSize size = platform::window::get_window_size();
    imgui::new_frame(size);
    if (!gfx::begin_frame()) {
        // new_frame() has already opened an ImGui frame; taking a snapshot and dropping it closes
        // that frame before the next call.
        imgui::snapshot_draw_data();
        return false;
    }
    draw();
    gfx::finish();
    const imgui::DrawData snapshot = imgui::snapshot_draw_data();
    gfx::FrameCapture cap;
    cap.viewport = gfx::gpu::fit_aspect_viewport(size.fb_width, size.fb_height, 640, 480);
    // The snapshot is captured by value, so the worker draws from its own copy and not from
    // ImGui's live state.
    cap.draw_imgui = [snapshot](WGPURenderPassEncoder pass) { imgui::render(pass, snapshot); };
    cap.frame = ++frames_;
    gfx::end_frame([cap](WGPUCommandEncoder enc, gfx::AfterSubmitList& after) { gfx::render_frame(cap, enc, after); });
    // Makes the frame synchronous: the worker is done with it before the caller looks at the
    // screen.
    gfx::render_worker::wait_idle();
    return true;
}

bool WindowRig::screen(Screen& out) const { return xvfb_.screen(out); }

bool XvfbScreen::screen(Screen& out) const {
    std::ifstream f(fbdir_ + "/Xvfb_screen0", std::ios::binary);
    if (!f) return false;
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
    // The highest header field read below is number 19, which ends at byte 80.
    if (file.size() < 100) return false;
    bool big = true;
    // The first field is the header's size, a small number. A size of 160 written little-endian
    // reads as 0xA0000000 here, which gives the byte order away.
    if (rd32(file.data(), true) > 4096) big = false;
    auto field = [&](int i) { return rd32(file.data() + i * 4, big); };
    const uint32_t header = field(0), width = field(4), height = field(5), byte_order = field(7);
    const uint32_t bpp = field(11), stride = field(12), rmask = field(14), gmask = field(15), bmask = field(16);
    const uint32_t ncolors = field(19);
    // The colour map, 12 bytes an entry, sits between header and pixels: a 160-byte header with
    // 256 entries puts the first pixel at 3232.
    const size_t start = size_t(header) + size_t(ncolors) * 12;
    if (bpp != 32 || file.size() < start + size_t(stride) * height) return false;
    out.width = width;
    out.height = height;
    out.rgb.assign(size_t(width) * height * 3, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Pixels have a byte order field of their own, apart from the header's. Rows are
            // stepped by stride, which may be wider than width * 4.
            const uint32_t px = rd32(&file[start + size_t(y) * stride + size_t(x) * 4], byte_order != 0);
            uint8_t* o = &out.rgb[(size_t(y) * width + x) * 3];
            o[0] = channel(px, rmask);
            o[1] = channel(px, gmask);
            o[2] = channel(px, bmask);
        }
    return true;
}

// ImGui goes first, while the device and its settings folder still exist; the worker must be idle
// before the device is shut down. Cleared flags make a second call skip these stages.
void WindowRig::stop() {
    if (imgui_) imgui::shutdown();
    imgui_ = false;
    if (device_) {
        gfx::render_worker::wait_idle();
        gfx::stop_present_timing();
        gfx::reset_present_state();
        gfx::shutdown();
        gfx::gpu::shutdown();
    }
    device_ = false;
    if (sdl_) platform::window::shutdown();
    sdl_ = window_ = false;
    xvfb_.stop();
}

}  // namespace prism::test
