/*
 * Routes events through layers kept in falling priority. dispatch() applies an event to its
 * source's state, then offers it from the top layer down; the layers that saw a press form its
 * claim, and later events of that press go to them alone. drain() works out which layers are
 * blocked by a claiming layer above them and delivers queued resets and source notices. Layer
 * changes and source removals asked for while a handler runs wait in deferred_ for a later drain,
 * so the layer list stays still while it is walked.
 */
#include "prism/input/router.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "prism/sdl/sdl3.h"

namespace prism::input {

// A function-local static is built on first use, so the mutex is ready even for code that runs
// during static initialisation.
std::recursive_mutex& input_mutex() {
    static std::recursive_mutex m;
    return m;
}

// The built-in sources take ids 1, 2 and 3. Id 0 is never handed out, which lets the lookups
// return it for "no such source".
Router::Router() {
    keyboard_ = create_source(kKeyboard, false, "Keyboard", 0, {}).id;
    mouse_ = create_source(kMouse, false, "Mouse", 0, {}).id;
    touch_ = create_source(kTouch, false, "Touch", 0, {}).id;
}

Router& Router::instance() {
    static Router r;
    return r;
}

namespace detail {
void focus_lost() { Router::instance().focus_lost(); }
}  // namespace detail

SourceHandle Router::handle_of(uint64_t id) const {
    const Source* s = find_source(id);
    return s ? s->handle : SourceHandle{};
}

// Also finds removed sources: they stay in sources_ with alive false, so callers that need a live
// one must check the flag.
Source* Router::find_source(uint64_t id) {
    for (Source& s : sources_)
        if (s.handle.id == id) return &s;
    return nullptr;
}
const Source* Router::find_source(uint64_t id) const { return const_cast<Router*>(this)->find_source(id); }

Router::Layer* Router::find_layer(uint64_t id) {
    for (Layer& l : layers_)
        if (l.id == id) return &l;
    return nullptr;
}

SourceHandle Router::create_source(uint32_t kind, bool is_virtual, const std::string& name, uint32_t instance,
                                   const InputState& state) {
    Source s;
    s.handle = {next_source_++, kind, is_virtual ? 1u : 0u};
    s.name = name;
    s.instance = instance;
    s.state = state;
    sources_.push_back(std::move(s));
    return sources_.back().handle;
}

// ---- layers -----------------------------------------------------------------

uint64_t Router::add_layer(LayerDesc desc) {
    if (!desc.handler) return 0;
    // The id is fixed before the insertion, which may be deferred. A handler can therefore add a
    // layer and use the id at once, though find_layer() does not know it until the next drain.
    const uint64_t id = next_layer_++;
    run_or_defer([this, id, desc = std::move(desc)]() mutable {
        Layer l{id, std::move(desc), false};
        // The spot is before the first strictly lower priority, so equals keep the order they were
        // added: a new 5 joining 10, 5, 0 goes just before the 0.
        auto at = std::find_if(layers_.begin(), layers_.end(),
                               [&](const Layer& o) { return o.desc.priority < l.desc.priority; });
        layers_.insert(at, std::move(l));
    });
    return id;
}

void Router::remove_layer(uint64_t id) {
    // The mark takes effect at once, so the layer gets no further calls even when the erase has to
    // wait for a running handler to return.
    if (Layer* l = find_layer(id)) l->removed = true;
    run_or_defer([this, id] {
        if (!find_layer(id)) return;
        for (Source& s : sources_) {
            release_claims(id, s.handle.id);
            s.entries.erase(id);
        }
        layers_.erase(std::remove_if(layers_.begin(), layers_.end(), [&](const Layer& l) { return l.id == id; }),
                      layers_.end());
    });
}

void Router::set_layer_enabled(uint64_t id, bool enabled) {
    run_or_defer([this, id, enabled] {
        Layer* l = find_layer(id);
        if (!l || l->removed || l->desc.enabled == enabled) return;
        if (!enabled) {
            // The reset is queued unchecked because the layer is already disabled when it is
            // delivered. Marking the entry blocked lets a later enable run through drain()'s
            // unblock branch, which hands held sticks back; entries already blocked had their
            // reset earlier.
            for (Source& s : sources_) {
                if (!s.alive) continue;
                LayerEntry& e = s.entries[id];
                if (e.blocked) continue;
                queue_.push_back({id, Event{s.handle, 0, ResetPayload{}}, false});
                release_claims(id, s.handle.id);
                e.blocked = true;
            }
        }
        l->desc.enabled = enabled;
    });
}

// ---- sources ----------------------------------------------------------------

uint64_t Router::gamepad_source(uint32_t instance) const {
    for (const Source& s : sources_)
        if (s.alive && !s.handle.is_virtual && s.handle.kind == kGamepad && s.instance == instance) return s.handle.id;
    return 0;
}

void Router::queue_to_enabled(const Source& s, const Event& e, bool checked) {
    for (const Layer& l : layers_)
        if (usable(l)) queue_.push_back({l.id, e, checked});
    (void)s;
}

SourceHandle Router::add_gamepad(uint32_t instance, const std::string& name, const InputState& initial) {
    // A second arrival of the same instance returns the existing source and announces nothing.
    if (uint64_t id = gamepad_source(instance)) return handle_of(id);
    // The initial state is stored without press events: a button held on arrival shows in
    // gamepad_button_held(), but has no claim, so held_for_layer() leaves it out.
    const SourceHandle h = create_source(kGamepad, false, name, instance, initial);
    queue_to_enabled(*find_source(h.id), Event{h, 0, SourceStatePayload{kAdded}}, false);
    drain();
    return h;
}

void Router::remove_gamepad(uint32_t instance) {
    const uint64_t id = gamepad_source(instance);
    // The id is looked up now, not in the deferred step, so the removal stays tied to the source
    // that held this instance at the time of the call.
    if (!id) return;
    run_or_defer([this, id] { remove_source(id); });
}

void Router::resync_gamepad(uint32_t instance) {
    const uint64_t id = gamepad_source(instance);
    if (!id) return;
    const Source* s = find_source(id);
    queue_to_enabled(*s, Event{s->handle, 0, SourceStatePayload{kResynced}}, false);
    drain();
}

SourceHandle Router::add_virtual_source(uint32_t kind, const std::string& name) {
    const SourceHandle h = create_source(kind, true, name, 0, {});
    queue_to_enabled(*find_source(h.id), Event{h, 0, SourceStatePayload{kAdded}}, false);
    drain();
    return h;
}

void Router::remove_virtual_source(uint64_t id) {
    const Source* s = find_source(id);
    if (!s || !s->handle.is_virtual) return;
    run_or_defer([this, id] { remove_source(id); });
}

void Router::post_virtual_event(Event event) {
    const Source* s = find_source(event.source.id);
    if (!s || !s->handle.is_virtual) return;
    dispatch(std::move(event));
}

void Router::remove_source(uint64_t id) {
    Source* s = find_source(id);
    if (!s || !s->alive) return;
    // The order matters: reset_source() reads the entries to skip blocked layers, so they are
    // cleared last, and layers get the reset before the removed notice. Both are queued unchecked,
    // since the source is no longer alive when they arrive.
    reset_source(*s);
    queue_to_enabled(*s, Event{s->handle, 0, SourceStatePayload{kRemoved}}, false);
    s->alive = false;
    s->entries.clear();
}

void Router::reset_source(Source& s) {
    for (const Layer& l : layers_) {
        if (!usable(l)) continue;
        auto it = s.entries.find(l.id);
        // A blocked layer already got its reset when it became blocked.
        if (it != s.entries.end() && it->second.blocked) continue;
        queue_.push_back({l.id, Event{s.handle, 0, ResetPayload{}}, false});
    }
    // With the claims gone, a release that arrives later finds no owner and is dropped, so no
    // layer sees a release after its reset.
    claims_.erase(
        std::remove_if(claims_.begin(), claims_.end(), [&](const Claim& c) { return c.source == s.handle.id; }),
        claims_.end());
    s.active_axes = 0;
    s.state.clear();
}

std::vector<SourceHandle> Router::alive_sources() const {
    std::vector<SourceHandle> out;
    for (const Source& s : sources_)
        if (s.alive) out.push_back(s.handle);
    return out;
}

uint32_t Router::source_instance(uint64_t id) const {
    const Source* s = find_source(id);
    return s && s->alive ? s->instance : 0;
}

std::optional<SourceHandle> Router::source_info(uint64_t id) const {
    const Source* s = find_source(id);
    if (!s || !s->alive) return std::nullopt;
    return s->handle;
}

// Unlike source_info(), this still answers for a removed source.
std::string Router::source_name(uint64_t id) const {
    const Source* s = find_source(id);
    return s ? s->name : std::string();
}

bool Router::gamepad_button_held(uint64_t id, uint32_t button) const {
    const Source* s = find_source(id);
    // The range check comes before the shift, so an out-of-range button reads as not held.
    return s && button < 26 && (s->state.gamepad_buttons >> button) & 1u;
}

float Router::gamepad_axis(uint64_t id, uint32_t axis) const {
    const Source* s = find_source(id);
    return s && axis < 6 ? s->state.axes[axis] : 0.0f;
}

// Asks the claim callbacks directly instead of reading the entries, so the answer is current even
// between drains. Layers of equal priority do not count.
bool Router::is_claimed_above(uint64_t id, int32_t priority) {
    const Source* s = find_source(id);
    if (!s || !s->alive) return false;
    for (const Layer& l : layers_)
        if (usable(l) && l.desc.priority > priority && l.desc.claim && l.desc.claim(*s, l.desc.user)) return true;
    return false;
}

InputState Router::held_for_layer(uint64_t layer, uint64_t source) const {
    InputState out;
    const Source* s = find_source(source);
    if (!s || !s->alive) return out;
    const auto entry = s->entries.find(layer);
    if (entry != s->entries.end() && entry->second.blocked) return out;
    // There is at most one claim per source, kind and code, so the first match decides whether the
    // layer received the press.
    auto received = [&](uint32_t kind, uint64_t code) -> const Claim* {
        for (const Claim& c : claims_)
            if (c.source == source && c.kind == kind && c.code == code)
                return std::find(c.receivers.begin(), c.receivers.end(), layer) != c.receivers.end() ? &c : nullptr;
        return nullptr;
    };
    // Held keys are 64 to a word: key 130 is bit 2 of keys[2].
    for (uint32_t k = 1; k < 512; ++k)
        if (s->state.key_held(k) && received(kClaimKey, k)) out.keys[k / 64] |= uint64_t(1) << (k % 64);
    for (uint32_t b = 0; b < 26; ++b)
        if ((s->state.gamepad_buttons >> b) & 1u && received(kClaimButton, b)) out.gamepad_buttons |= 1u << b;
    // All mouse buttons share one claim, so the mask keeps only buttons pressed during that claim.
    if (s->handle.kind == kMouse)
        if (const Claim* c = received(kClaimPointer, 0)) out.mouse_buttons = s->state.mouse_buttons & c->held;
    for (uint32_t a = 0; a < 6; ++a) {
        const bool active = (s->active_axes >> a) & 1u;
        // An axis at or below the claim threshold belongs to nobody and is shown to every
        // unblocked layer; a larger one only to its receivers.
        if (!active || received(kClaimAxis, a)) out.axes[a] = s->state.axes[a];
    }
    return out;
}

// ---- claims -------------------------------------------------------------------

void Router::erase_empty_claims() {
    claims_.erase(std::remove_if(claims_.begin(), claims_.end(), [](const Claim& c) { return c.receivers.empty(); }),
                  claims_.end());
}

// Takes one layer out of the source's claims. The other receivers keep theirs, and a claim left
// with no receivers is erased.
void Router::release_claims(uint64_t layer, uint64_t source) {
    for (Claim& c : claims_)
        if (c.source == source)
            c.receivers.erase(std::remove(c.receivers.begin(), c.receivers.end(), layer), c.receivers.end());
    erase_empty_claims();
}

Router::Claim* Router::find_claim(uint64_t source, uint32_t kind, uint64_t code) {
    for (Claim& c : claims_)
        if (c.source == source && c.kind == kind && c.code == code) return &c;
    return nullptr;
}

void Router::call_handler(Layer& l, const Event& e) {
    auto handler = l.desc.handler;  // the layer list may change while it runs
    void* user = l.desc.user;
    // While depth_ is above zero, dispatch() drops events, drain() returns at once and
    // run_or_defer() stores its work.
    ++depth_;
    handler(e, user);
    --depth_;
}

std::vector<uint64_t> Router::offer(const Event& e) {
    std::vector<uint64_t> receivers;
    const Source* s = find_source(e.source.id);
    for (size_t i = 0; i < layers_.size(); ++i) {
        Layer& l = layers_[i];
        if (!usable(l)) continue;
        if (s) {
            auto it = s->entries.find(l.id);
            // A blocked entry means some layer above claims the source, so the layers further down
            // are blocked too and the walk can end.
            if (it != s->entries.end() && it->second.blocked) break;
        }
        // Recorded before the call, so a layer that consumes the event by returning 1 is still a
        // receiver. If A returns 0 and B returns 1, the result is A and B, and C below them sees
        // neither the press nor its release.
        receivers.push_back(l.id);
        auto handler = l.desc.handler;
        void* user = l.desc.user;
        ++depth_;
        const int r = handler(e, user);
        --depth_;
        if (r == 1) break;
    }
    return receivers;
}

void Router::start_claim(const Event& e, uint32_t kind, uint64_t code, uint32_t held) {
    // The claim is stored after the handlers have run, so held_for_layer() does not yet report the
    // press from inside them.
    std::vector<uint64_t> r = offer(e);
    if (!r.empty()) claims_.push_back({e.source.id, kind, code, std::move(r), held});
}

// Ids are looked up again for each call, so receivers since removed or disabled are skipped.
void Router::deliver(const std::vector<uint64_t>& receivers, const Event& e) {
    for (uint64_t id : receivers) {
        Layer* l = find_layer(id);
        if (l && usable(*l)) call_handler(*l, e);
    }
}

void Router::end_claim(Claim* c, const Event& e) {
    // The receivers are moved out first because erasing the emptied claim invalidates c. The claim
    // is gone before delivery, so handlers of the release already see the input as let go.
    std::vector<uint64_t> receivers = std::move(c->receivers);
    c->receivers.clear();
    erase_empty_claims();
    deliver(receivers, e);
}

void Router::press_or_release(const Event& e, uint32_t kind, uint64_t code, bool down, bool repeat) {
    Claim* c = find_claim(e.source.id, kind, code);
    if (c) {
        if (!down) end_claim(c, e);
        else deliver(std::vector<uint64_t>(c->receivers), e);
        return;
    }
    // Without a claim, a release or a key repeat goes nowhere. A key still held after its layer
    // was reset thus cannot start a new press through its repeats.
    if (down && !repeat) start_claim(e, kind, code, 0);
}

// ---- dispatch -------------------------------------------------------------------

void Router::post_event(Event event, const void* raw_sdl_event) {
    // Kept apart from raw_ so that a post made inside a handler, which dispatch() drops, leaves
    // the running event's raw pointer alone.
    pending_raw_ = raw_sdl_event;
    dispatch(std::move(event));
    pending_raw_ = nullptr;
}

void Router::dispatch(Event e) {
    Source* s = find_source(e.source.id);
    // Events posted from a handler or during a drain are dropped, not queued.
    if (!s || !s->alive || depth_ >= 1 || draining_) return;
    // Resets and source notices come only from the router's own queue.
    if (e.tag() == kTagReset || e.tag() == kTagSourceState) return;
    // The caller's handle needs only a valid id; kind and virtual flag are taken from the
    // registered source.
    e.source = s->handle;
    if (e.timestamp == 0) e.timestamp = sdl::SDL_GetTicksNS();
    const uint64_t sid = s->handle.id;
    // Pending changes and blocking are settled first, so the event meets the current layers. raw_
    // is set only after this, as the deliveries made here do not belong to the event.
    drain();
    s = find_source(sid);
    // State is updated before any handler runs, so handlers that query the router see the new
    // value.
    s->state.apply(e);
    raw_ = pending_raw_;

    switch (e.tag()) {
        case kTagKey: {
            const auto& k = std::get<KeyPayload>(e.payload);
            if (k.scancode >= 1 && k.scancode <= 511) press_or_release(e, kClaimKey, k.scancode, k.down, k.repeat);
            break;
        }
        case kTagGamepadButton: {
            const auto& b = std::get<GamepadButtonPayload>(e.payload);
            if (b.button <= 25) press_or_release(e, kClaimButton, b.button, b.down, false);
            break;
        }
        case kTagGamepadAxis: {
            const auto& a = std::get<GamepadAxisPayload>(e.payload);
            if (a.axis > 5) break;
            // The limit itself is inactive. Moving 0.1, 0.6, 0.2 is first offered to the layers,
            // then starts a claim, then ends it with the 0.2 sent to the receivers.
            const bool active = std::fabs(a.value) > 0.25f;
            const bool was = (s->active_axes >> a.axis) & 1u;
            if (active) s->active_axes |= 1u << a.axis;
            else s->active_axes &= ~(1u << a.axis);
            if (Claim* c = find_claim(sid, kClaimAxis, a.axis)) {
                if (!active) end_claim(c, e);
                else deliver(std::vector<uint64_t>(c->receivers), e);
            } else if (!active) {
                offer(e);
            } else if (!was) {
                start_claim(e, kClaimAxis, a.axis, 0);
            }
            break;
        }
        case kTagPointer: {
            const auto& p = std::get<PointerPayload>(e.payload);
            const bool mouse = s->handle.kind == kMouse;
            const uint64_t code = mouse ? 0 : p.pointer_id;
            // Left is bit 0 and button 3 is bit 2. Pressing both makes held 1, then 5; releasing
            // left leaves 4 and the drag goes on; releasing the other gives 0 and ends it. Touch
            // has no bits, so a finger's first up ends its claim.
            const uint32_t bit = mouse && p.button >= 1 && p.button <= 32 ? 1u << (p.button - 1) : 0u;
            Claim* c = find_claim(sid, kClaimPointer, code);
            switch (p.phase) {
                case kDown:
                    if (c) {
                        c->held |= bit;
                        deliver(std::vector<uint64_t>(c->receivers), e);
                    } else {
                        start_claim(e, kClaimPointer, code, bit);
                    }
                    break;
                case kMove:
                    if (c) deliver(std::vector<uint64_t>(c->receivers), e);
                    else if (mouse) offer(e);
                    break;
                case kUp:
                    if (c) {
                        c->held &= ~bit;
                        if (c->held) deliver(std::vector<uint64_t>(c->receivers), e);
                        else end_claim(c, e);
                    }
                    break;
                case kCancel:
                    if (c) end_claim(c, e);
                    break;
                default:
                    break;
            }
            break;
        }
        case kTagWheel:
        case kTagText:
        case kTagTextEditing:
            // These have no release, so each is offered afresh and the receiver list is not kept.
            offer(e);
            break;
        default:
            break;
    }
    raw_ = nullptr;
    drain();
}

void Router::flush() {
    if (depth_ > 0) return;
    drain();
}

// Work stored during a handler or drain runs in the order it was asked for, so a layer added and
// then removed is handled in that order.
void Router::run_or_defer(std::function<void()> op) {
    if (depth_ > 0 || draining_) {
        deferred_.push_back(std::move(op));
        return;
    }
    op();
    drain();
}

void Router::focus_lost() {
    run_or_defer([this] {
        // Gamepads and virtual sources keep their claims and state.
        for (uint64_t id : {keyboard_, mouse_, touch_})
            if (Source* s = find_source(id)) reset_source(*s);
    });
}

int32_t Router::poll_mouse_layers() {
    Source* m = find_source(mouse_);
    for (const Layer& l : layers_) {
        if (!usable(l)) continue;
        const LayerEntry* entry = nullptr;
        if (m) {
            auto it = m->entries.find(l.id);
            if (it != m->entries.end()) entry = &it->second;
        }
        // A layer above has the mouse, so this layer and those below are not asked. Otherwise the
        // first non-zero answer wins, and 1 is the result when there is none.
        if (entry && entry->blocked) return 1;
        if (l.desc.mouse_mode) {
            const int32_t mode = l.desc.mouse_mode(l.desc.user, entry);
            if (mode != 0) return mode;
        }
    }
    return 1;
}

void Router::sort_receivers(std::vector<uint64_t>& r) const {
    auto pos = [&](uint64_t id) {
        for (size_t i = 0; i < layers_.size(); ++i)
            if (layers_[i].id == id) return i;
        // Ids not in the list sort last.
        return layers_.size();
    };
    std::stable_sort(r.begin(), r.end(), [&](uint64_t a, uint64_t b) { return pos(a) < pos(b); });
}

void Router::drain() {
    if (depth_ >= 1 || draining_) return;
    draining_ = true;
    // Handlers may queue more work, which the next round picks up. The limit stops layers that
    // keep triggering each other from looping forever; what is left stays queued for a later
    // drain.
    for (int round = 0; round < 32; ++round) {
        std::vector<std::function<void()>> ops;
        ops.swap(deferred_);
        for (auto& op : ops) op();

        for (Source& s : sources_) {
            if (!s.alive) continue;
            bool blocked = false;
            for (Layer& l : layers_) {
                if (!usable(l)) continue;
                const bool claims = l.desc.claim ? l.desc.claim(s, l.desc.user) : false;
                auto it = s.entries.find(l.id);
                if (it == s.entries.end()) {
                    // No reset is sent, as the layer has had nothing from this source yet.
                    s.entries[l.id] = LayerEntry{blocked, false};
                    // A new entry records only where the layer stands now.
                    it = s.entries.find(l.id);
                } else {
                    LayerEntry& en = it->second;
                    // The layer has just lost the source: it gets a reset and gives up its claims,
                    // so later releases do not reach it.
                    if (blocked && !en.blocked) {
                        queue_.push_back({l.id, Event{s.handle, 0, ResetPayload{}}, false});
                        release_claims(l.id, s.handle.id);
                        en.blocked = true;
                    } else if (!blocked && en.blocked) {
                        en.blocked = false;
                        // The layer has the source back, so axes 0 to 3 that are still pushed are
                        // handed over. A stick held at 0.8 sends no new event while it stays
                        // still; without this the layer would read it as at rest. Keys and buttons
                        // need a fresh press.
                        for (uint32_t axis = 0; axis < 4; ++axis) {
                            const float v = s.state.axes[axis];
                            if (v == 0.0f || !((s.active_axes >> axis) & 1u)) continue;
                            Claim* c = find_claim(s.handle.id, kClaimAxis, axis);
                            if (!c) {
                                claims_.push_back({s.handle.id, kClaimAxis, axis, {l.id}, 0});
                            } else if (std::find(c->receivers.begin(), c->receivers.end(), l.id) ==
                                       c->receivers.end()) {
                                c->receivers.push_back(l.id);
                                // A layer joining an existing claim goes to its place in layer
                                // order, so delivery still runs from the top down.
                                sort_receivers(c->receivers);
                            }
                            queue_.push_back({l.id, Event{s.handle, 0, GamepadAxisPayload{axis, v}}, true});
                        }
                    } else if (claims && !en.claimed) {
                        bool receiver = false;
                        for (const Claim& c : claims_)
                            if (c.source == s.handle.id &&
                                std::find(c.receivers.begin(), c.receivers.end(), l.id) != c.receivers.end())
                                receiver = true;
                        if (receiver) {
                            queue_.push_back({l.id, Event{s.handle, 0, ResetPayload{}}, false});
                            release_claims(l.id, s.handle.id);
                        }
                    }
                }
                it->second.claimed = claims;
                // Set after the layer's own entry is handled, so a claiming layer blocks those
                // below but not itself.
                blocked = blocked || claims;
            }
        }

        if (queue_.empty() && deferred_.empty()) break;
        std::vector<Delivery> q;
        q.swap(queue_);
        for (Delivery& d : q) {
            Layer* l = find_layer(d.layer);
            Source* s = find_source(d.event.source.id);
            if (!l || !s || l->removed) continue;
            // Checked deliveries, the axis handovers, are dropped if the layer or source changed
            // since they were queued. Unchecked ones must still reach disabled or blocked layers,
            // as that is when resets are sent.
            if (d.checked) {
                auto it = s->entries.find(l->id);
                if (!l->desc.enabled || !s->alive || (it != s->entries.end() && it->second.blocked)) continue;
            }
            call_handler(*l, d.event);
        }
    }
    draining_ = false;
}

}  // namespace prism::input
