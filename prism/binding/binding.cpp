/*
 * Turns input events into action values through a list of bindings, and lets a caller capture the
 * next physical input. Action names are interned into small ids in one registry shared by the
 * process. A BindingSet folds each event into per-source input state, recomputes the bindings that
 * touch the source, and combines their values with the override layers into one value per action.
 * Callers get back the changes, and actions_ keeps the last combined values for comparison with
 * the next event.
 */
#include "prism/binding/binding.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

#include "prism/input/router.h"

namespace prism::binding {

namespace {

// An id is the row's position plus one, and 0 means no action. Rows are only ever appended, so an
// id stays valid once handed out.
struct Registry {
    std::mutex mutex;
    std::vector<ActionInfo> rows;
    std::unordered_map<std::string, uint64_t> ids;
};
Registry& registry() {
    static Registry r;
    return r;
}

const std::vector<Binding>& empty_list() {
    static const std::vector<Binding> e;
    return e;
}

}  // namespace

uint64_t intern_action(const std::string& name, uint64_t type) {
    if (name.empty()) return 0;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.ids.find(name);
    // A name keeps the type it was first interned with; asking again with another type yields 0.
    if (it != r.ids.end()) return r.rows[it->second - 1].type == type ? it->second : 0;
    r.rows.push_back({name, type});
    r.ids[name] = r.rows.size();
    return r.rows.size();
}

uint64_t find_action(const std::string& name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.ids.find(name);
    return it == r.ids.end() ? 0 : it->second;
}

// Returns a copy, so the caller's result does not depend on rows, which may reallocate once the
// lock is released.
std::optional<ActionInfo> action_name(uint64_t id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (id < 1 || id > r.rows.size()) return std::nullopt;
    return r.rows[id - 1];
}

// Takes the registry mutex through action_name, so it must not be called with that mutex held.
// Unknown ids count as analog.
uint64_t action_type(uint64_t id) {
    const auto info = action_name(id);
    return info ? info->type : kAnalog;
}

// The code fills the high word and kind + 1 the low word, so no input has signature 0. The low
// words 1 to 4 in event_signature have to match this numbering, or bindings stop matching their
// events.
uint64_t input_signature(const PhysicalInput& in) { return (uint64_t{in.code} << 32) | (in.kind + 1u); }

uint64_t event_signature(const input::Event& e) {
    using namespace input;
    switch (e.tag()) {
        case kTagKey:
            return (uint64_t{std::get<KeyPayload>(e.payload).scancode} << 32) | 1;
        case kTagPointer: {
            const auto& p = std::get<PointerPayload>(e.payload);
            // Mouse presses and releases have a signature; other pointer events give 0, which
            // makes evaluate() leave them alone.
            if (e.source.kind == kMouse && (p.phase == kDown || p.phase == kUp) && p.button != 0)
                return (uint64_t{p.button} << 32) | 2;
            return 0;
        }
        case kTagGamepadButton:
            return (uint64_t{std::get<GamepadButtonPayload>(e.payload).button} << 32) | 3;
        case kTagGamepadAxis:
            return (uint64_t{std::get<GamepadAxisPayload>(e.payload).axis} << 32) | 4;
        default:
            return 0;
    }
}

// values_ runs parallel to the binding list, one slot per binding, and must be resized whenever
// the list is replaced. A null list counts as empty.
BindingSet::BindingSet(BindingList list) : bindings_(std::move(list)) { values_.assign(bindings().size(), 0.0f); }

const std::vector<Binding>& BindingSet::bindings() const { return bindings_ ? *bindings_ : empty_list(); }

std::vector<ActionChange> BindingSet::set_bindings(BindingList list) {
    // Reset comes first so that actions held under the old list are reported as going to zero
    // before the new list takes over.
    std::vector<ActionChange> changes = reset();
    bindings_ = std::move(list);
    values_.assign(bindings().size(), 0.0f);
    return changes;
}

std::vector<ActionChange> BindingSet::reset() {
    states_.clear();
    std::fill(values_.begin(), values_.end(), 0.0f);
    // The layers are emptied but stay in the map, so override handles remain usable after a reset.
    for (auto& [handle, layer] : overrides_) layer.clear();
    std::vector<ActionChange> out;
    // In action-id order, so the report does not depend on the hash map.
    std::vector<std::pair<uint64_t, float>> held(actions_.begin(), actions_.end());
    std::sort(held.begin(), held.end());
    for (const auto& [action, value] : held) out.push_back({action, value, 0.0f, 1});
    actions_.clear();
    return out;
}

// Signature 0 matches any input of the source. Modifiers count as well as the main input, so
// letting go of a modifier re-evaluates the binding it guards.
bool BindingSet::matches(const Binding& b, uint64_t source, uint64_t sig) const {
    auto hit = [&](const PhysicalInput& in) { return in.source == source && (sig == 0 || sig == input_signature(in)); };
    if (hit(b.input)) return true;
    for (const Modifier& m : b.modifiers)
        if (hit(m.input)) return true;
    return false;
}

float BindingSet::input_value(const PhysicalInput& in) const {
    auto it = states_.find(in.source);
    if (it == states_.end()) return 0.0f;
    const input::InputState& s = it->second;
    switch (in.kind) {
        case kKey:
            return s.key_held(in.code) ? 1.0f : 0.0f;
        case kMouseButton:
            // Mouse buttons count from 1, so button 1 is bit 0, while gamepad buttons below count
            // from 0. The range tests come first because shifting by the full width or more is
            // undefined.
            return in.code >= 1 && in.code <= 32 && ((s.mouse_buttons >> (in.code - 1)) & 1u) ? 1.0f : 0.0f;
        case kGamepadButton:
            return in.code <= 25 && ((s.gamepad_buttons >> in.code) & 1u) ? 1.0f : 0.0f;
        case kGamepadAxis: {
            const float v = in.code <= 5 ? s.axes[in.code] : 0.0f;
            // The one-sided directions yield a magnitude. An axis at -0.8 reads 0 as kPositive,
            // 0.8 as kNegative and -0.8 with any other direction.
            if (in.direction == kPositive) return std::max(v, 0.0f);
            if (in.direction == kNegative) return std::max(-v, 0.0f);
            return v;
        }
        default:
            return 0.0f;
    }
}

// Digital actions are an OR: one active binding, or one override of at least 0.5, gives 1. Other
// actions are a sum over bindings and override layers, clamped at the end, so 0.7 + 0.6 gives 1
// while 1 and -1 cancel to 0.
float BindingSet::combined(uint64_t action) const {
    const auto& list = bindings();
    if (action_type(action) == kDigital) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].action == action && values_[i] != 0.0f) return 1.0f;
        for (const auto& [handle, layer] : overrides_) {
            auto it = layer.find(action);
            if (it != layer.end() && it->second >= 0.5f) return 1.0f;
        }
        return 0.0f;
    }
    float sum = 0.0f;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].action == action) sum += values_[i];
    for (const auto& [handle, layer] : overrides_) {
        auto it = layer.find(action);
        if (it != layer.end()) sum += it->second;
    }
    return std::clamp(sum, -1.0f, 1.0f);
}

// An action at zero is absent from actions_, which is why a missing entry reads as 0 and a return
// to zero erases it. Actions whose combined value did not move produce no change.
void BindingSet::recombine(const std::vector<uint64_t>& actions, int32_t reset, std::vector<ActionChange>& out) {
    for (uint64_t a : actions) {
        const float now = combined(a);
        auto it = actions_.find(a);
        const float before = it == actions_.end() ? 0.0f : it->second;
        if (now == before) continue;
        if (now == 0.0f) actions_.erase(a);
        else actions_[a] = now;
        out.push_back({a, before, now, reset});
    }
}

EvalResult BindingSet::evaluate(const input::Event& e) {
    EvalResult r;
    const uint64_t sig = event_signature(e);
    const bool state_event = e.tag() == input::kTagSourceState;
    const bool removed = state_event && std::get<input::SourceStatePayload>(e.payload).state == input::kRemoved;
    const bool resetting = removed || e.tag() == input::kTagReset;
    const uint64_t source = e.source.id;
    const auto& list = bindings();
    // Bound lists every action that listens to this input, even if no value changes, for example
    // while a modifier is not held. The find keeps an action with several matching bindings from
    // being listed twice.
    if (!resetting && !state_event) {
        if (sig == 0) return r;
        for (const Binding& b : list)
            if (b.action && matches(b, source, sig) &&
                std::find(r.bound.begin(), r.bound.end(), b.action) == r.bound.end())
                r.bound.push_back(b.action);
    }
    // State is updated before any binding is read, since values come from states_ and not from the
    // event. Erasing a removed source makes all its inputs read 0.
    if (removed) states_.erase(source);
    else states_[source].apply(e);

    std::vector<uint64_t> noted;
    for (size_t i = 0; i < list.size(); ++i) {
        const Binding& b = list[i];
        // For reset and source-state events sig is 0, so every binding that touches the source is
        // recomputed.
        if (!matches(b, source, sig)) continue;
        float v = 0.0f;
        if (b.action != 0) {
            bool ok = true;
            // All modifiers must reach their thresholds. They are read from stored state and may
            // belong to other sources than the event's.
            for (const Modifier& m : b.modifiers)
                if (input_value(m.input) < m.threshold) ok = false;
            if (ok) {
                float x = input_value(b.input);
                // The deadzone includes its edge and does not rescale what lies beyond: with
                // deadzone 0.2 and scale 2, an input of 0.2 gives 0 and 0.25 gives 0.5. Digital
                // actions compare the unscaled input with the threshold, and zero never counts as
                // pressed.
                if (std::fabs(x) <= b.deadzone) x = 0.0f;
                if (action_type(b.action) != kDigital) v = std::clamp(x * b.scale, -1.0f, 1.0f);
                else v = x != 0.0f && x >= b.threshold ? 1.0f : 0.0f;
            }
        }
        if (v != values_[i]) {
            values_[i] = v;
            if (b.action && std::find(noted.begin(), noted.end(), b.action) == noted.end()) noted.push_back(b.action);
        }
    }
    // Done after the loop, once all values are current. An event that switches an action from one
    // binding to another thus gives a single change instead of a release and a press.
    recombine(noted, resetting ? 1 : 0, r.changes);
    return r;
}

float BindingSet::action_value(uint64_t action) const {
    auto it = actions_.find(action);
    return it == actions_.end() ? 0.0f : it->second;
}

uint64_t BindingSet::add_override() {
    const uint64_t h = next_override_++;
    // The index operator creates an empty layer, which is what makes the handle known to
    // set_override and drop_override.
    overrides_[h];
    return h;
}

std::vector<ActionChange> BindingSet::set_override(uint64_t handle, uint64_t action, float value) {
    std::vector<ActionChange> out;
    auto it = overrides_.find(handle);
    if (it == overrides_.end() || action == 0) return out;
    // Zero removes the entry instead of storing it. The value is stored unclamped, as combined()
    // limits the total.
    if (value != 0.0f) it->second[action] = value;
    else it->second.erase(action);
    recombine({action}, 0, out);
    return out;
}

std::vector<ActionChange> BindingSet::drop_override(uint64_t handle, bool remove) {
    std::vector<ActionChange> out;
    auto it = overrides_.find(handle);
    if (it == overrides_.end()) return out;
    std::vector<uint64_t> former;
    // The layer's actions are noted before it is emptied, because afterwards nothing tells which
    // ones to recombine. Sorting gives the changes in id order, whatever the map's order.
    for (const auto& [a, v] : it->second) former.push_back(a);
    std::sort(former.begin(), former.end());
    if (remove) {
        overrides_.erase(it);
    } else {
        it->second.clear();
    }
    // Actions still driven by a binding or another layer fall back to that value, not necessarily
    // to zero.
    recombine(former, remove ? 1 : 0, out);
    return out;
}

std::vector<ActionChange> BindingSet::clear_override(uint64_t handle) { return drop_override(handle, false); }
std::vector<ActionChange> BindingSet::remove_override(uint64_t handle) { return drop_override(handle, true); }

EvalResult evaluate(BindingSet& set, const input::Event& event) { return set.evaluate(event); }
float action_value(const BindingSet& set, uint64_t action) { return set.action_value(action); }

// A source used solely by a modifier counts as referenced too.
bool references_source(const std::vector<Binding>& list, uint64_t source) {
    for (const Binding& b : list) {
        if (b.input.source == source) return true;
        for (const Modifier& m : b.modifiers)
            if (m.input.source == source) return true;
    }
    return false;
}

}  // namespace prism::binding

namespace prism::binding {

namespace {
using Callback = std::function<void(const binding::PhysicalInput&)>;
Callback g_capture;
uint64_t g_capture_layer = 0;

int capture_handler(const input::Event& e, void*) {
    if (e.source.is_virtual || e.tag() == input::kTagReset || e.tag() == input::kTagSourceState) return 0;
    std::optional<binding::PhysicalInput> got;
    switch (e.tag()) {
        case input::kTagKey: {
            const auto& k = std::get<input::KeyPayload>(e.payload);
            // Fresh presses alone are captured, so releasing the key that started the capture, or
            // its auto-repeat, does not end it.
            if (k.down && !k.repeat) got = binding::PhysicalInput{e.source.id, k.scancode, 0, binding::kKey};
            break;
        }
        case input::kTagGamepadButton: {
            const auto& b = std::get<input::GamepadButtonPayload>(e.payload);
            if (b.down) got = binding::PhysicalInput{e.source.id, b.button, 0, binding::kGamepadButton};
            break;
        }
        case input::kTagGamepadAxis: {
            const auto& a = std::get<input::GamepadAxisPayload>(e.payload);
            // Half deflection is needed, so small stick movement is not taken as a choice. The
            // sign becomes the direction: 0.7 gives 1 and -0.7 gives 2.
            if (std::fabs(a.value) >= 0.5f)
                got = binding::PhysicalInput{e.source.id, a.axis, a.value > 0 ? 1u : 2u, binding::kGamepadAxis};
            break;
        }
        case input::kTagPointer: {
            const auto& p = std::get<input::PointerPayload>(e.payload);
            if (e.source.kind == input::kMouse && p.phase == input::kDown && p.button != 0)
                got = binding::PhysicalInput{e.source.id, p.button, 0, binding::kMouseButton};
            break;
        }
        default:
            break;
    }
    if (!got) return e.tag() == input::kTagGamepadAxis ? 1 : 0;
    // The capture is fully taken down before the callback runs, so the callback may call
    // begin_capture again without its new capture being wiped. The explicit null is needed because
    // a moved-from std::function has no specified content.
    input::Router::instance().remove_layer(g_capture_layer);
    g_capture_layer = 0;
    Callback cb = std::move(g_capture);
    g_capture = nullptr;
    cb(*got);  // an empty callback here is a programming error (bad_function_call)
    return 1;
}
}  // namespace

void begin_capture(std::function<void(const binding::PhysicalInput&)> callback) {
    if (!callback) {
        end_capture();
        return;
    }
    g_capture = std::move(callback);
    // If a capture is already running, its layer is kept and only the callback is replaced.
    if (g_capture_layer == 0) {
        input::LayerDesc d;
        d.name = "prism.capture";
        d.priority = INT_MAX;
        d.handler = capture_handler;
        d.user = &g_capture;
        d.enabled = true;
        g_capture_layer = input::Router::instance().add_layer(std::move(d));
    }
}

void end_capture() {
    g_capture = nullptr;
    // Layer id 0 stands for no layer, so ending a capture that is not running does nothing.
    if (g_capture_layer) input::Router::instance().remove_layer(g_capture_layer);
    g_capture_layer = 0;
}

bool is_capturing() { return static_cast<bool>(g_capture); }

}  // namespace prism::binding
