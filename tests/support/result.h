#pragma once
// support::Result in test assertions: ASSERT_TRUE(ok(call())) says why the
// call failed; failureOf(call()) is the text of an expected failure.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/result.h"

namespace test_support {

template <typename T>
::testing::AssertionResult ok(const support::Result<T>& result) {
    if (result) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << result.error();
}

// The value of a success; for a failure an empty value, with the failure's
// text in `error`.
template <typename T>
T take(support::Result<T> result, std::string& error) {
    if (result) return std::move(*result);
    error = result.error();
    return T{};
}

// The text of a failure; for a success a text no expected failure has.
template <typename T>
std::string failureOf(const support::Result<T>& result) {
    return result ? "(no failure)" : result.error();
}

}  // namespace test_support
