#pragma once
#include <gtest/gtest.h>

#include "prism/gx/api_state.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "tests/prism/gx/stream_bytes.h"

namespace prism::test {

// A fresh FIFO (inline, no frame: nothing is published behind the test's
// back) and the power-on GX state, with GXInit's own bytes taken away.
class GxTest : public ::testing::Test {
protected:
    void SetUp() override {
        gx::fifo::set_processor({});
        prism::gx::fifo::detail::reinit(gx::fifo::Mode::Inline);
        GXInit(nullptr, 0);
        take_stream();
    }
    void TearDown() override { gx::fifo::shutdown(); }
};

#define EXPECT_STREAM(expected) \
    EXPECT_EQ(::prism::test::hex(::prism::test::take_stream()), ::prism::test::hex((expected).v))

}  // namespace prism::test
