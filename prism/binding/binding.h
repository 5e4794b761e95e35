/*
 * Defines a registry that maps action names to numeric ids, and a set that is fed input events and
 * reports which action values moved. A Binding refers to its action by id, so a name is interned
 * first and the id is then stored in the binding. The bindings sit behind a shared pointer to
 * const, so one list can serve several sets, and changing it means handing a new list to
 * set_bindings. Calls that can move a value return ActionChange records, while action_value reads
 * the value without an event.
 */
#pragma once
// Named actions, and binding sets that turn physical inputs into action values.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "prism/input/event.h"

namespace prism::binding {

enum ActionType : uint64_t { kDigital = 0, kAnalog = 1 };

struct ActionInfo {
    std::string name;
    uint64_t type = kDigital;
};

// 0 for an empty name, or a known name asked for with another type.
uint64_t intern_action(const std::string& name, uint64_t type);
uint64_t find_action(const std::string& name);
std::optional<ActionInfo> action_name(uint64_t id);
uint64_t action_type(uint64_t id);  // analog for unknown ids

enum InputKind : uint8_t { kKey = 0, kMouseButton = 1, kGamepadButton = 2, kGamepadAxis = 3 };
enum AxisDirection : uint32_t { kWhole = 0, kPositive = 1, kNegative = 2 };

struct PhysicalInput {
    uint64_t source = 0;
    uint32_t code = 0;
    uint32_t direction = kWhole;
    uint8_t kind = kKey;
    // Compares all four fields, so the same code from another source, or in another direction,
    // counts as a different input.
    bool operator==(const PhysicalInput&) const = default;
};

struct Modifier {
    PhysicalInput input;
    float threshold = 0.5f;
};

struct Binding {
    PhysicalInput input;
    // An id as given by intern_action, where 0 is the answer for a refused name. A default Binding
    // therefore names no action.
    uint64_t action = 0;
    std::vector<Modifier> modifiers;
    float deadzone = 0.0f;
    float scale = 1.0f;
    float threshold = 0.5f;
};

using BindingList = std::shared_ptr<const std::vector<Binding>>;

struct ActionChange {
    uint64_t action = 0;
    float previous = 0;
    float current = 0;
    int32_t reset = 0;
};

struct EvalResult {
    std::vector<uint64_t> bound;
    std::vector<ActionChange> changes;
};

uint64_t input_signature(const PhysicalInput& input);
uint64_t event_signature(const input::Event& event);

class BindingSet {
public:
    explicit BindingSet(BindingList list = nullptr);
    static std::unique_ptr<BindingSet> create(BindingList list) {
        return std::make_unique<BindingSet>(std::move(list));
    }

    std::vector<ActionChange> set_bindings(BindingList list);
    std::vector<ActionChange> reset();
    EvalResult evaluate(const input::Event& event);
    float action_value(uint64_t action) const;

    uint64_t add_override();
    std::vector<ActionChange> set_override(uint64_t handle, uint64_t action, float value);
    std::vector<ActionChange> clear_override(uint64_t handle);
    std::vector<ActionChange> remove_override(uint64_t handle);

    const std::vector<Binding>& bindings() const;
    // Hands out the shared pointer itself, so a caller can keep the list alive after the set has
    // moved on to another.
    const BindingList& list() const { return bindings_; }

private:
    bool matches(const Binding& b, uint64_t source, uint64_t sig) const;
    float input_value(const PhysicalInput& in) const;
    void recombine(const std::vector<uint64_t>& actions, int32_t reset, std::vector<ActionChange>& out);
    // Clears the override's values, or with `remove` the override itself,
    // and recombines the actions it held.
    std::vector<ActionChange> drop_override(uint64_t handle, bool remove);
    float combined(uint64_t action) const;

    BindingList bindings_;
    std::unordered_map<uint64_t, input::InputState> states_;
    std::vector<float> values_;
    std::unordered_map<uint64_t, float> actions_;
    // Outer key is the override's handle, inner key the action id. The outer map is ordered, so
    // walking it goes by ascending handle, unlike the unordered maps above.
    std::map<uint64_t, std::unordered_map<uint64_t, float>> overrides_;
    uint64_t next_override_ = 1;
};

EvalResult evaluate(BindingSet& set, const input::Event& event);
float action_value(const BindingSet& set, uint64_t action);
bool references_source(const std::vector<Binding>& list, uint64_t source);

}  // namespace prism::binding

namespace prism::binding {

// Binding capture: the next pressed input goes to the callback, once.
void begin_capture(std::function<void(const binding::PhysicalInput&)> callback);
void end_capture();
bool is_capturing();

}  // namespace prism::binding
