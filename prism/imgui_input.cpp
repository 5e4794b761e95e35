// ImGui's input layer on the input router: the window's keys, mouse buttons,
// motion and wheel reach ImGui at its priority, above the game's layers,
// which it blocks while it wants the device. Text goes to ImGui with the
// window's other events (the platform hook), so it is not fed twice here.
#include "prism/imgui_input.h"

#include "prism/imgui/integration.h"
#include "prism/input/router.h"

namespace prism {

namespace {

uint64_t add_layer(const imgui::InputLayer& layer) {
    input::LayerDesc d;
    d.name = layer.name ? layer.name : "prism.imgui";
    d.priority = layer.priority;
    d.enabled = layer.enabled;
    auto* handler = layer.handler;
    auto* wants = layer.wants;
    d.handler = [handler](const input::Event& e, void*) {
        if (e.tag() == input::kTagText || e.tag() == input::kTagTextEditing) return 0;
        imgui::LayerEvent event;
        event.device_kind = e.source.kind;
        event.type = e.tag();
        event.sdl = static_cast<const sdl::SDL_Event*>(input::Router::instance().current_raw_event());
        return handler && handler(event) ? 1 : 0;
    };
    d.claim = [wants](const input::Source& s, void*) { return wants && wants(s.handle.kind); };
    return input::Router::instance().add_layer(std::move(d));
}

void remove_layer(uint64_t id) { input::Router::instance().remove_layer(id); }

}  // namespace

void link_imgui_input() {
    static_assert(uint32_t{imgui::kEventFocusReset} == uint32_t{input::kTagReset});
    static_assert(uint32_t{imgui::kDeviceKeyboard} == uint32_t{input::kKeyboard} &&
                  uint32_t{imgui::kDeviceMouse} == uint32_t{input::kMouse});
    imgui::set_router_link({&add_layer, &remove_layer});
}

}  // namespace prism
