#pragma once
// Decides which part of the program receives each input: prioritised layers,
// sources, and gestures owned by the layers that saw their first event.
//
// The router has no lock of its own: every caller holds input_mutex() (the
// event pump, the pad read's flush, gamepad arrival and removal).

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "prism/input/event.h"

namespace prism::input {

// Process-wide; recursive so a handler may reach code that takes it again.
std::recursive_mutex& input_mutex();

struct Source;

struct LayerEntry {
    bool blocked = false;
    bool claimed = false;
};

struct LayerDesc {
    std::string name;
    int32_t priority = 0;
    std::function<int(const Event&, void*)> handler;
    std::function<bool(const Source&, void*)> claim;
    std::function<int32_t(void*, const LayerEntry*)> mouse_mode;
    void* user = nullptr;
    bool enabled = true;
};

struct Source {
    SourceHandle handle;
    std::string name;
    uint32_t instance = 0;
    bool alive = true;
    InputState state;
    uint32_t active_axes = 0;
    std::unordered_map<uint64_t, LayerEntry> entries;
};

class Router {
public:
    Router();
    static Router& instance();

    uint64_t add_layer(LayerDesc desc);
    void remove_layer(uint64_t id);
    void set_layer_enabled(uint64_t id, bool enabled);

    SourceHandle keyboard_source() const { return handle_of(keyboard_); }
    SourceHandle mouse_source() const { return handle_of(mouse_); }
    SourceHandle touch_source() const { return handle_of(touch_); }
    uint64_t gamepad_source(uint32_t instance) const;
    SourceHandle add_gamepad(uint32_t instance, const std::string& name, const InputState& initial);
    void remove_gamepad(uint32_t instance);
    void resync_gamepad(uint32_t instance);
    SourceHandle add_virtual_source(uint32_t kind, const std::string& name);
    void remove_virtual_source(uint64_t id);
    void post_virtual_event(Event event);

    std::vector<SourceHandle> alive_sources() const;
    uint32_t source_instance(uint64_t id) const;
    std::optional<SourceHandle> source_info(uint64_t id) const;
    std::string source_name(uint64_t id) const;
    bool gamepad_button_held(uint64_t id, uint32_t button) const;
    float gamepad_axis(uint64_t id, uint32_t axis) const;
    bool is_claimed_above(uint64_t id, int32_t priority);
    // What of the source's held inputs reached `layer`: the keys, buttons and
    // claimed axes whose press it received (a press a higher layer consumed
    // is left out), and axes too small to be claimed. Nothing while a higher
    // layer blocks the source for it.
    InputState held_for_layer(uint64_t layer, uint64_t source) const;

    void post_event(Event event, const void* raw_sdl_event = nullptr);
    const void* current_raw_event() const { return raw_; }
    void flush();
    void run_or_defer(std::function<void()> op);
    void focus_lost();
    int32_t poll_mouse_layers();

private:
    struct Layer {
        uint64_t id = 0;
        LayerDesc desc;
        bool removed = false;
    };
    enum ClaimKind : uint32_t { kClaimKey = 0, kClaimButton = 1, kClaimAxis = 2, kClaimPointer = 3 };
    struct Claim {
        uint64_t source = 0;
        uint32_t kind = 0;
        uint64_t code = 0;
        std::vector<uint64_t> receivers;
        uint32_t held = 0;
    };
    struct Delivery {
        uint64_t layer = 0;
        Event event;
        bool checked = false;
    };

    SourceHandle handle_of(uint64_t id) const;
    Source* find_source(uint64_t id);
    const Source* find_source(uint64_t id) const;
    Layer* find_layer(uint64_t id);
    bool usable(const Layer& l) const { return l.desc.enabled && !l.removed; }
    SourceHandle create_source(uint32_t kind, bool is_virtual, const std::string& name, uint32_t instance,
                               const InputState& state);
    void queue_to_enabled(const Source& s, const Event& e, bool checked);
    void reset_source(Source& s);
    void remove_source(uint64_t id);
    void release_claims(uint64_t layer, uint64_t source);
    void erase_empty_claims();
    Claim* find_claim(uint64_t source, uint32_t kind, uint64_t code);
    std::vector<uint64_t> offer(const Event& e);
    void start_claim(const Event& e, uint32_t kind, uint64_t code, uint32_t held);
    void deliver(const std::vector<uint64_t>& receivers, const Event& e);
    void end_claim(Claim* c, const Event& e);
    void press_or_release(const Event& e, uint32_t kind, uint64_t code, bool down, bool repeat);
    void call_handler(Layer& l, const Event& e);
    void dispatch(Event e);
    void drain();
    void sort_receivers(std::vector<uint64_t>& r) const;

    std::vector<Layer> layers_;
    std::deque<Source> sources_;  // stable addresses: handlers may add sources
    std::vector<Claim> claims_;
    std::vector<std::function<void()>> deferred_;
    std::vector<Delivery> queue_;
    uint64_t next_layer_ = 1;
    uint64_t next_source_ = 1;
    uint64_t keyboard_ = 0, mouse_ = 0, touch_ = 0;
    int32_t depth_ = 0;
    bool draining_ = false;
    const void* raw_ = nullptr;
    const void* pending_raw_ = nullptr;
};

namespace detail {
void focus_lost();
}

}  // namespace prism::input
