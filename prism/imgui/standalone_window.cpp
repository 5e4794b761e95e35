/*
 * Shows a small window with an ImGui context of its own, drawn by SDL's software renderer apart
 * from the program's graphics device. The caller runs open once, then frame in a loop until it
 * returns false, then close; the destructor closes too. Each frame gathers events, runs the
 * caller's widgets and hands ImGui's triangles to draw. The context that was current before open
 * is remembered and made current again by close.
 */
#include "prism/imgui/standalone_window.h"

#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdlib>
#include <vector>

#include "prism/sdl/sdl3.h"
#include "support/display.h"

namespace prism::imgui {

namespace {

// Draws ImGui's triangles with SDL's renderer, clipped per command.
void draw(::SDL_Renderer* renderer, ImDrawData* data) {
    // Kept outside the loop so that later lists reuse the memory.
    std::vector<float> xy, uv;
    std::vector<sdl::SDL_FColor> colors;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const int count = list->VtxBuffer.Size;
        xy.resize(size_t(count) * 2);
        uv.resize(size_t(count) * 2);
        colors.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            const ImDrawVert& v = list->VtxBuffer[i];
            xy[size_t(i) * 2] = v.pos.x - data->DisplayPos.x;
            xy[size_t(i) * 2 + 1] = v.pos.y - data->DisplayPos.y;
            uv[size_t(i) * 2] = v.uv.x;
            uv[size_t(i) * 2 + 1] = v.uv.y;
            // ImGui packs a colour into 32 bits, while SDL takes four floats, so a channel of 255
            // becomes 1.0.
            const ImVec4 c = ImGui::ColorConvertU32ToFloat4(v.col);
            colors[size_t(i)] = {c.x, c.y, c.z, c.w};
        }
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                cmd.UserCallback(list, &cmd);
                continue;
            }
            // ImGui gives two corners, SDL wants a corner and a size: (10, 20, 110, 70) with
            // DisplayPos at 0 becomes x 10, y 20, width 100, height 50.
            const sdl::SDL_Rect clip{int(cmd.ClipRect.x - data->DisplayPos.x), int(cmd.ClipRect.y - data->DisplayPos.y),
                                     int(cmd.ClipRect.z - cmd.ClipRect.x), int(cmd.ClipRect.w - cmd.ClipRect.y)};
            if (clip.w <= 0 || clip.h <= 0) continue;
            sdl::SDL_SetRenderClipRect(renderer, &clip);
            const ImDrawIdx* indices = list->IdxBuffer.Data + cmd.IdxOffset;
            // Indices count from the command's own first vertex, so the three arrays are advanced
            // by it. With 100 vertices and an offset of 60, the call sees the 40 that remain.
            const int base = int(cmd.VtxOffset);
            sdl::SDL_RenderGeometryRaw(renderer, static_cast<::SDL_Texture*>(cmd.GetTexID()), xy.data() + base * 2,
                                       int(sizeof(float) * 2), colors.data() + base, int(sizeof(sdl::SDL_FColor)),
                                       uv.data() + base * 2, int(sizeof(float) * 2), count - base, indices,
                                       int(cmd.ElemCount), int(sizeof(ImDrawIdx)));
        }
    }
    // The clip rectangle stays on the renderer until changed, so it is lifted for whatever is
    // drawn next.
    sdl::SDL_SetRenderClipRect(renderer, nullptr);
}

}  // namespace

StandaloneWindow::~StandaloneWindow() { close(); }

bool StandaloneWindow::open(const char* title, int width, int height, std::string& why) {
    // Opening twice starts over instead of leaking the first window.
    close();
    // The comma expression stores the reason first and then returns false.
    if (!support::displayPresent()) return why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set", false;
    if (!sdl::SDL_InitSubSystem(sdl::SDL_INIT_VIDEO)) return why = sdl::SDL_GetError(), false;
    // Noted so that close gives back exactly one use. SDL counts these, so video started elsewhere
    // in the program stays up.
    video_ = true;
    const sdl::SDL_PropertiesID props = sdl::SDL_CreateProperties();
    sdl::SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title);
    sdl::SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, sdl::SDL_WINDOWPOS_CENTERED);
    sdl::SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, sdl::SDL_WINDOWPOS_CENTERED);
    sdl::SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, width);
    sdl::SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, height);
    sdl::SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER,
                               static_cast<sdl::Sint64>(sdl::SDL_WINDOW_ALWAYS_ON_TOP | sdl::SDL_WINDOW_HIDDEN));
    window_ = sdl::SDL_CreateWindowWithProperties(props);
    sdl::SDL_DestroyProperties(props);
    if (!window_) {
        // The message is copied before close, whose own SDL calls could replace it.
        why = sdl::SDL_GetError();
        close();
        return false;
    }
    // The software renderer needs nothing of the graphics driver; the hint
    // is put back for the program's own renderers.
    const char* hint = sdl::SDL_GetHint("SDL_RENDER_DRIVER");
    // A copy, because setting the hint can free the string that SDL returned.
    const std::string previous = hint ? hint : "";
    sdl::SDL_SetHint("SDL_RENDER_DRIVER", "software");
    const sdl::SDL_PropertiesID rprops = sdl::SDL_CreateProperties();
    sdl::SDL_SetPointerProperty(rprops, SDL_PROP_RENDERER_CREATE_WINDOW_POINTER, window_);
    renderer_ = sdl::SDL_CreateRendererWithProperties(rprops);
    sdl::SDL_DestroyProperties(rprops);
    // Restored before the result is checked, so a failure does not leave the hint on "software". A
    // hint that was unset goes back to null, not to an empty string.
    sdl::SDL_SetHint("SDL_RENDER_DRIVER", hint ? previous.c_str() : nullptr);
    if (!renderer_) {
        why = sdl::SDL_GetError();
        close();
        return false;
    }
    previous_context_ = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    context_ = context;
    // CreateContext leaves an already current context in place, so the new one has to be selected
    // by hand.
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // Without file names this context neither reads nor writes the settings and log of the main
    // one.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    backend_ = ImGui_ImplSDL2_InitForSDLRenderer(window_);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    auto* font = sdl::SDL_CreateTexture(renderer_, sdl::SDL_PIXELFORMAT_RGBA32, sdl::SDL_TEXTUREACCESS_STATIC, w, h);
    if (!backend_ || !font) {
        why = backend_ ? sdl::SDL_GetError() : "the ImGui platform back end did not start";
        close();
        return false;
    }
    // Four bytes per pixel, rows packed. The pixels belong to the font atlas and are not freed
    // here.
    sdl::SDL_UpdateTexture(font, nullptr, pixels, w * 4);
    sdl::SDL_SetTextureBlendMode(font, sdl::SDL_BLENDMODE_BLEND);
    font_ = font;
    // Draw commands carry this id, and draw casts it back to a texture.
    io.Fonts->SetTexID(font);
    frames_ = 0;
    return true;
}

bool StandaloneWindow::frame(const std::function<void()>& ui, int wait_ms) {
    if (!window_) return false;
    // Other code may have switched contexts since the last frame.
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(context_));
    bool keep = true;
    const auto feed = [](const sdl::SDL_Event& e) {
        if (const void* native = sdl::native_event(e))
            ImGui_ImplSDL2_ProcessEvent(static_cast<const ::SDL_Event*>(native));
    };
    sdl::SDL_Event e;
    // Sleeps for the first event at most wait_ms, then the loop empties the queue without waiting,
    // so an idle window costs little.
    bool got = sdl::SDL_WaitEventTimeout(&e, wait_ms);
    while (got) {
        // A release held back here is fed after NewFrame below, so a quick click is seen as
        // pressed for one frame.
        if (taps_.pass(e)) feed(e);
        if (e.type == sdl::SDL_EVENT_QUIT ||
            (e.type == sdl::SDL_EVENT_WINDOW_CLOSE_REQUESTED && e.window.windowID == sdl::SDL_GetWindowID(window_)))
            keep = false;
        got = sdl::SDL_PollEvent(&e);
    }
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    for (const sdl::SDL_Event& held : taps_.frame_read()) feed(held);
    ui();
    ImGui::Render();
    sdl::SDL_SetRenderDrawColor(renderer_, 240, 240, 240, 255);
    sdl::SDL_RenderClear(renderer_);
    draw(renderer_, ImGui::GetDrawData());
    sdl::SDL_RenderPresent(renderer_);
    // Shown once two frames are drawn: by then what the dialog focuses on
    // its first frame has the keyboard, so no early key is lost.
    if (++frames_ == 2) {
        // The counter reaches 2 once per open, so later frames do not pull the window to the front
        // again.
        sdl::SDL_ShowWindow(window_);
        sdl::SDL_RaiseWindow(window_);
    }
    // A frame that saw the close request is still drawn in full before false is returned.
    return keep;
}

void StandaloneWindow::close() {
    if (context_) {
        // The backend shuts down through the current context, so this one is selected first.
        ImGui::SetCurrentContext(static_cast<ImGuiContext*>(context_));
        if (backend_) ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(static_cast<ImGuiContext*>(context_));
        ImGui::SetCurrentContext(static_cast<ImGuiContext*>(previous_context_));
        context_ = nullptr;
        previous_context_ = nullptr;
        backend_ = false;
    }
    // Released in reverse order of creation: the texture belongs to the renderer, and the renderer
    // to the window. Each member is cleared, so close can run on a half-opened window or twice.
    if (font_) sdl::SDL_DestroyTexture(static_cast<::SDL_Texture*>(font_));
    font_ = nullptr;
    if (renderer_) sdl::SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_) sdl::SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (video_) sdl::SDL_QuitSubSystem(sdl::SDL_INIT_VIDEO);
    video_ = false;
    // Presses left from this window must not affect the first frame of the next.
    taps_.clear();
}

}  // namespace prism::imgui
