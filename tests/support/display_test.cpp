// Whether a display is present, from the two variables the window systems
// set; an empty value is no display.
#include "support/display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or unsets a variable for one scope, then puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Display, PresentWhenEitherWindowSystemNamesOne) {
    struct Case {
        const char* x11;  // null: unset
        const char* wayland;
        bool present;
    } cases[] = {
        {nullptr, nullptr, false},    {"", "", false},         {":0", nullptr, true},
        {nullptr, "wayland-0", true}, {"", "wayland-0", true}, {":1", "", true},
    };
    for (const Case& c : cases) {
        const ScopedVariable x11("DISPLAY", c.x11), wayland("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(support::displayPresent(), c.present)
            << (c.x11 ? c.x11 : "(unset)") << " / " << (c.wayland ? c.wayland : "(unset)");
    }
}

}  // namespace
