// GXInit's whole stream, built word by word from the power-on state it
// establishes, and what the state record holds afterwards.
#include "tests/prism/gx/gx_test_fixture.h"

namespace prism::test {
namespace {

constexpr uint32_t kOne = 0x3F800000;

Bytes expected_init_stream() {
    Bytes b;
    for (uint8_t n = 0; n < 8; ++n) b.cp(0x70 + n, 0x40000000).cp(0x80 + n, 0x80000000).cp(0x90 + n, 0);
    b.xf(0x1000, {0x3F}).xf(0x1012, {1}).bp(0x5800000F);
    // Copy clear: alpha/red, green/blue, depth.
    b.bp(0x4F00FF40).bp(0x50004040).bp(0x51FFFFFF);
    // Eight texgens from their own coordinate input through the identity.
    uint32_t mtx_a = 0, mtx_b = 0;
    for (uint32_t n = 0; n < 8; ++n) {
        if (n < 4) mtx_a |= 60u << (6 + 6 * n);
        else mtx_b |= 60u << (6 * (n - 4));
        b.xf(0x1040 + n, {(5 + n) << 7}).xf(0x1050 + n, {0x3D}).xf(0x1018, {mtx_a}).xf(0x1019, {mtx_b});
    }
    b.xf(0x103F, {1});
    b.u8(0x48);
    b.bp(0x22000006).bp(0x22000606);
    for (uint32_t n = 0; n < 8; ++n) b.bp((0x30 + 2 * n) << 24);
    b.xf(0x0000, {kOne, 0, 0, 0, 0, kOne, 0, 0, 0, 0, kOne, 0});
    b.xf(0x0400, {kOne, 0, 0, 0, kOne, 0, 0, 0, kOne});
    b.xf(0x1018, {0x3CF3CF00}).xf(0x1019, {0x00F3CF3C});
    b.xf(0x00F0, {kOne, 0, 0, 0, 0, kOne, 0, 0, 0, 0, kOne, 0});
    b.xf(0x05F4, {kOne, 0, 0, 0, 0, kOne, 0, 0, 0, 0, kOne, 0});
    b.xf(0x101A, {0x43A00000, 0xC3700000, 0x4B7FFFFF, 0x44250000, 0x44110000, 0x4B7FFFFF});
    b.bp(0xFE080000).bp(0x00000001);  // co-planar off: the generation mode as it stands
    b.xf(0x1005, {0});
    b.bp(0x20156156).bp(0x213D5335);
    b.xf(0x1009, {0});
    // Both colour channels: no lighting, material from the vertex, no attenuation.
    b.xf(0x100E, {0x401}).xf(0x1010, {0x401});
    b.xf(0x100A, {0}).xf(0x100A, {0});
    b.xf(0x100C, {0xFFFFFFFF}).xf(0x100C, {0xFFFFFFFF});
    b.xf(0x100F, {0x401}).xf(0x1011, {0x401});
    b.xf(0x100B, {0}).xf(0x100B, {0});
    b.xf(0x100D, {0xFFFFFFFF}).xf(0x100D, {0xFFFFFFFF});
    // TEV orders: stages 0-7 use coordinate n and map n; 8-15 nothing.
    b.bp(0x28000040).bp(0x28049040).bp(0x29000052).bp(0x2905B052);
    b.bp(0x2A000064).bp(0x2A06D064).bp(0x2B000076).bp(0x2B07F076);
    b.bp(0x2C000380).bp(0x2C380380).bp(0x2D000380).bp(0x2D380380);
    b.bp(0x2E000380).bp(0x2E380380).bp(0x2F000380).bp(0x2F380380);
    // Stage 0 replaces with the texture.
    b.bp(0xC000FFF8).bp(0xC100FFC0).bp(0xC008FFF8).bp(0xC108FFC0);
    b.bp(0xF33F0000);
    b.bp(0xF4000000).bp(0xF5000000);
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t ksel = ((0xF6 + n / 2) << 24) | 0x60 | ((n & 1) ? 0x18000 : 0);
        b.bp(ksel).bp(ksel);
        b.bp(n == 0 ? 0xC108FFC0 : (0xC1 + 2 * n) << 24);
    }
    b.bp(0xF6018064).bp(0xF701806E).bp(0xF8018060).bp(0xF901806C);
    b.bp(0xFA018065).bp(0xFB01806D).bp(0xFC01806A).bp(0xFD01806E);
    for (uint32_t n = 0; n < 16; ++n) b.bp((0x10 + n) << 24);
    b.bp(0x25000000).bp(0x25000000).bp(0x26000000).bp(0x26000000);
    b.bp(0xEE03CE38).bp(0xEF471C82).bp(0xF0000002).bp(0xF1000000).bp(0xF2000000);
    b.bp(0xE8000156);
    b.bp(0x410004A0).bp(0x410004A8).bp(0x410004B8);
    b.bp(0x40000017);
    b.bp(0x43000040);
    b.bp(0x410004BC);
    b.bp(0x42000000);
    // Pixel format 0 / z 0 leaves PE control as it is: nothing written.
    b.bp(0x44000003);
    b.bp(0x5330A208).bp(0x5400820A);
    // The closing flush: indirect mask, generation mode, vertex descriptor.
    b.bp(0x0F000000).bp(0x00004001);
    b.cp(0x50, 0x200).cp(0x60, 0).xf(0x1008, {0});
    return b;
}

class InitTest : public GxTest {};

TEST_F(InitTest, StreamAsAWhole) {
    GXInit(nullptr, 0);
    EXPECT_STREAM(expected_init_stream());
}

TEST_F(InitTest, StateIsCleanAndTheFirstDrawSendsNothingElse) {
    uint8_t fifo_memory[64];
    GXFifoObj* obj = GXInit(fifo_memory, sizeof fifo_memory);
    take_stream();
    EXPECT_NE(obj, nullptr);
    EXPECT_EQ(gx::get_cpu_fifo(), obj);
    EXPECT_EQ(gx::get_gp_fifo(), obj);
    EXPECT_EQ(gx::g_api->dirty, 0u);
    EXPECT_EQ(gx::g_api->save_state_in_lists, 1);
    GXFlush();
    EXPECT_STREAM(Bytes());
    GXBegin(0xB8, 0, 1);
    GXWritePosition2U8(1, 2);
    GXEnd();
    EXPECT_STREAM(Bytes().raw({0xB8, 0x00, 0x01, 0x01, 0x02}));
}

TEST_F(InitTest, CalledAgainItStartsOver) {
    GXSetCullMode(1);
    GXSetVtxAttrFmt(3, 9, 1, 4, 0);
    GXSetTevColorIn(4, 1, 2, 3, 4);
    take_stream();
    GXInit(nullptr, 0);
    EXPECT_STREAM(expected_init_stream());
    EXPECT_EQ(gx::g_api->tev_color_env[4], 0xC8000000u);
}

}  // namespace
}  // namespace prism::test
