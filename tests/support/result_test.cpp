// The result type: what a caller may rely on.
#include "support/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

support::Result<std::unique_ptr<int>> make(int v) {
    if (v < 0) return support::fail("negative: " + std::to_string(v));
    return std::make_unique<int>(v);  // a value converts to its type
}

TEST(Result, FailuresAreFailuresWhateverTheirText) {
    const support::Result<> fine;
    EXPECT_TRUE(fine);
    EXPECT_EQ(fine.error(), "");
    const support::Result<> quiet = support::fail("");
    EXPECT_FALSE(quiet);  // no text is still a failure, never a success
    const support::Result<> loud = support::fail("why");
    EXPECT_FALSE(loud.ok());
    EXPECT_EQ(loud.error(), "why");

    support::Result<std::unique_ptr<int>> got = make(7);
    ASSERT_TRUE(got);
    EXPECT_EQ(**got, 7);
    const std::unique_ptr<int> taken = std::move(*got);
    EXPECT_EQ(*taken, 7);
    const support::Result<std::unique_ptr<int>> refused = make(-2);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), "negative: -2");

    // A text is a value of a Result<std::string>; a failure needs fail().
    const support::Result<std::string> text = std::string("a value");
    EXPECT_TRUE(text);
    EXPECT_EQ(*text, "a value");
    EXPECT_EQ(text->size(), 7u);
}

}  // namespace
