#pragma once
// The fixed text of every GX shader module: the prelude of storage-read and
// conversion helpers, the immediates, the uniform head, the bindings and the
// two entry points, with thirteen numbered slots the generator fills.
#include <array>
#include <string>
#include <string_view>

namespace prism::shader {

inline constexpr size_t kTemplateSlots = 13;

// The prelude functions alone (also handy for small test modules).
std::string_view module_prelude();

// The complete module text with slot {n} replaced by slots[n].
std::string format_module(const std::array<std::string, kTemplateSlots>& slots);

}  // namespace prism::shader
