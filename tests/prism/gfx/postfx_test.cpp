// The post-process chain: pass sizes, what set_chain keeps, the user
// uniform block, and on the real device (Dawn on Mesa's CPU Vulkan driver)
// one- and two-pass chains read back, the builtin uniforms, the order error,
// a shader that does not compile, and a compile held on purpose while the
// client goes on.
#include "prism/gfx/postfx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "prism/base/log.h"
#include "prism/gfx/gpu.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/gfx/postfx_rig.h"

// LeakSanitizer looks this function up by its fixed name, hence the C linkage. Leaks with a
// matching library in their allocation stack are not reported, so those from the test's own code
// still are.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libwebgpu_wrapper.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

using namespace prism;
using namespace prism::gfx::postfx;

namespace {

// Builds a descriptor in one expression. Input 0 is the source picture and input n is the output
// of pass n - 1. The list must fit the descriptor's inputs array, since the loop copies it without
// a bound.
PostFxPassDesc pass(const char* entry, uint32_t wm, float ws, uint32_t hm, float hs,
                    std::initializer_list<uint32_t> inputs, uint8_t hp = 0) {
    PostFxPassDesc d;
    d.entry = entry;
    d.width_mode = wm;
    d.width_scale = ws;
    d.height_mode = hm;
    d.height_scale = hs;
    d.high_precision = hp;
    d.input_count = uint32_t(inputs.size());
    uint32_t i = 0;
    for (uint32_t v : inputs) d.inputs[i++] = v;
    return d;
}

// Closes a chain in the size and order tests. It reads only the source, so it never causes an
// order error itself.
PostFxPassDesc last() { return pass("last", kSizeViewport, 0, kSizeViewport, 0, {0}); }

// One call of pass_sizes: source is the picture's size, vw and vh the viewport's, and want holds
// one size for each pass, in order.
struct SizeCase {
    const char* what;
    std::vector<PostFxPassDesc> passes;
    Size source;
    float vw, vh;
    std::vector<Size> want;
};

// Worked sizes: half of 641 is 320.5, which gives 321. 4000 times the viewport's 480 is far above
// 8192 and is cut. An Aspect width is 240 * 1920 / 1080 = 426.67, so 427, and an Aspect height 400
// * 1080 / 1920 = 225. With both sides Aspect the scale of 3 has no effect. Mode 9 at 0.5 gives
// 320 / 2 = 160, and an input scale of 0.25 without an input gives 200 / 4 = 50.
TEST(PostFxSizes, EachModeRoundsHalfAwayFromZeroAndClamps) {
    const SizeCase cases[] = {
        {"half of a 641-pixel input",
         {pass("a", kSizePixels, 641, kSizePixels, 10, {0}), pass("b", kSizeInput, 0.5f, kSizeInput, 0.5f, {1}),
          last()},
         {640, 480},
         640,
         480,
         {{641, 10}, {321, 5}, {640, 480}}},
        {"scale 0 gives 1, a product above 8192 gives 8192",
         {pass("a", kSizeSource, 0, kSizeViewport, 4000, {0}), last()},
         {640, 480},
         640,
         480,
         {{1, 8192}, {640, 480}}},
        {"Aspect width over 240 pixels of a 1920 x 1080 source",
         {pass("a", kSizeAspect, 1, kSizePixels, 240, {0}), last()},
         {1920, 1080},
         100,
         100,
         {{427, 240}, {100, 100}}},
        {"Aspect height over a width of 400",
         {pass("a", kSizePixels, 400, kSizeAspect, 1, {0}), last()},
         {1920, 1080},
         100,
         100,
         {{400, 225}, {100, 100}}},
        {"both Aspect: the source's size; an unknown mode reads as Source; no input: the source's",
         {pass("a", kSizeAspect, 3, kSizeAspect, 3, {0}), pass("b", 9, 0.5f, kSizeInput, 0.25f, {}), last()},
         {320, 200},
         100,
         100,
         {{320, 200}, {160, 50}, {100, 100}}},
        {"the last pass's own fields do nothing: the viewport rounded",
         {pass("a", kSizePixels, 7, kSizePixels, 7, {0}), pass("b", kSizePixels, 9, kSizePixels, 9, {1})},
         {640, 480},
         799.5f,
         600.4f,
         {{7, 7}, {800, 600}}},
    };
    for (const SizeCase& c : cases) EXPECT_EQ(pass_sizes(c.passes, c.source, c.vw, c.vh), c.want) << c.what;
    EXPECT_EQ(clamp_dimension(2.5), 3u);
    EXPECT_EQ(clamp_dimension(0.4), 1u);
    EXPECT_EQ(clamp_dimension(-7), 1u);
    // NaN compares false with everything, so it would slip through a plain pair of range checks;
    // it has to end at the lower limit.
    EXPECT_EQ(clamp_dimension(std::nan("")), 1u);
}

TEST(PostFxUniforms, TheUserBlockIsPaddedToSixteenAndCutAt4096) {
    std::vector<uint8_t> bytes(5000);
    // Steps of 7 modulo 256 repeat only after 256 bytes, so a block that starts at the wrong
    // offset or is cut short does not match.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
    // Even an empty block is 16 zero bytes, so there is something to bind. A null pointer counts
    // as empty whatever its size: 20 gives 16 bytes here, not 32.
    EXPECT_EQ(user_uniform_block(bytes.data(), 0), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(user_uniform_block(nullptr, 20), std::vector<uint8_t>(16, 0));
    std::vector<uint8_t> twenty(bytes.begin(), bytes.begin() + 20);
    twenty.resize(32, 0);
    EXPECT_EQ(user_uniform_block(bytes.data(), 20), twenty);
    EXPECT_EQ(user_uniform_block(bytes.data(), 5000), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4096));

    // The block is held across tests, so generations are compared with an earlier reading and not
    // with fixed numbers.
    set_user_uniforms(bytes.data(), 5000);
    const HeldChain a = held_chain();
    EXPECT_EQ(a.user_bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4096));
    // The comparison is made on the block after cutting: 5000 and 4096 bytes both end as the same
    // 4096.
    set_user_uniforms(bytes.data(), 4096);
    EXPECT_EQ(held_chain().user_generation, a.user_generation) << "the same bytes change nothing";
    // 4095 bytes are padded back to 4096 with a zero, where the held block has (4095 * 7 + 1) %
    // 256 = 250. One differing byte is enough for a new generation.
    set_user_uniforms(bytes.data(), 4095);
    EXPECT_EQ(held_chain().user_generation, a.user_generation + 1);
}

TEST(PostFxChain, SetChainKeepsSixteenPassesFourInputsAndIgnoresTheSameChain) {
    // One pass more than the chain keeps. Pass 3 claims six inputs, to be cut to four with the
    // fourth one's value intact, and pass 5 has a null entry, to be held as an empty string.
    std::vector<PostFxPassDesc> many(17, pass("p", kSizeSource, 1, kSizeSource, 1, {0, 0, 0, 0}));
    many[3].input_count = 6;
    many[3].inputs[3] = 2;
    many[5].entry = nullptr;
    set_chain("fn x() {}", many.data(), many.size());
    HeldChain c = held_chain();
    ASSERT_EQ(c.passes.size(), 16u);
    EXPECT_EQ(c.passes[3].desc.input_count, 4u);
    EXPECT_EQ(c.passes[3].desc.inputs[3], 2u);
    EXPECT_EQ(c.passes[5].entry, "");
    EXPECT_EQ(c.text, "fn x() {}");
    const uint64_t g = c.generation;

    // The first call gave 17 passes and this one gives 16, yet nothing changes, because the
    // comparison is with what was kept and the seventeenth was dropped.
    set_chain("fn x() {}", many.data(), 16);  // what it holds already
    EXPECT_EQ(held_chain().generation, g);
    many[2].width_scale = 0.5f;
    set_chain("fn x() {}", many.data(), 16);
    EXPECT_EQ(held_chain().generation, g + 1);

    // An empty text, no passes or a count of 0 empty the chain; again changes nothing.
    set_chain("", many.data(), 4);
    // The first emptying counts as one change. The three calls below reach the same empty state by
    // other ways, so the generation stays at g + 2.
    c = held_chain();
    EXPECT_TRUE(c.passes.empty());
    EXPECT_EQ(c.generation, g + 2);
    set_chain("fn x() {}", nullptr, 4);
    set_chain("fn x() {}", many.data(), 0);
    set_chain(nullptr, nullptr, 0);
    EXPECT_EQ(held_chain().generation, g + 2);
    EXPECT_TRUE(held_chain().text.empty());
    EXPECT_FALSE(is_active());
}

TEST(PostFxChain, TheOrderErrorNamesThePassItsEntryAndThePassItReads) {
    const std::vector<PostFxPassDesc> passes = {pass("a", kSizeSource, 1, kSizeSource, 1, {0}),
                                                pass("blur", kSizeSource, 1, kSizeSource, 1, {0, 2}), last()};
    // A pass may read input n only if n is at most its own index. Pass 1 reads input 2, the output
    // of pass 1 itself, so the message names the same pass twice.
    EXPECT_EQ(order_error(passes, {"a", "blur", "last"}),
              "Pass 1 (blur) reads the output of pass 1, which has not run yet");
    EXPECT_EQ(order_error({pass("self", kSizeSource, 1, kSizeSource, 1, {1})}, {"self"}),
              "Pass 0 (self) reads the output of pass 0, which has not run yet");
    EXPECT_EQ(order_error({passes[0], last()}, {"a", "last"}), "");
}

// ---- on the device -------------------------------------------------------------------------

constexpr uint32_t kW = 64, kH = 48;

// The vertex struct, prism_linear and prism_postfx are not declared in this text, so the chain has
// to supply them. Binding 1 is the user block, and 3 and 4 are the first two inputs. copy loads
// texels by target position without filtering, so it is exact only when the viewport covers the
// whole target. builtins divides by 255 so that a small whole number comes back as the same byte.
const char* const kShaders = R"(
struct User { a : vec4f, b : vec4f };
@group(0) @binding(1) var<uniform> user : User;
@group(0) @binding(3) var in0 : texture_2d<f32>;
@group(0) @binding(4) var in1 : texture_2d<f32>;

@fragment fn copy(v : PrismPostFxVertex) -> @location(0) vec4f {
  return textureLoad(in0, vec2i(floor(v.position.xy)), 0);
}
@fragment fn invert(v : PrismPostFxVertex) -> @location(0) vec4f {
  let c = textureSampleLevel(in0, prism_linear, v.uv, 0.0);
  return vec4f(1.0 - c.rgb, 1.0);
}
@fragment fn mix_two(v : PrismPostFxVertex) -> @location(0) vec4f {
  let a = textureSampleLevel(in0, prism_linear, v.uv, 0.0);
  let b = textureSampleLevel(in1, prism_linear, v.uv, 0.0);
  return vec4f(a.r, b.g, 0.0, 1.0);
}
@fragment fn builtins(v : PrismPostFxVertex) -> @location(0) vec4f {
  let f = prism_postfx;
  return vec4f(f32(f.frame), f.output_size.x, f.source_size.y, f.surface_size.x) / 255.0;
}
@fragment fn user_block(v : PrismPostFxVertex) -> @location(0) vec4f {
  return vec4f(user.a.x, user.a.w, user.b.x, 1.0 - user.b.y);
}
)";

// Red tells the column and green the row, so a flip or shift shows up. No channel wraps at this
// size: the largest values are 63 * 4 = 252, 47 * 5 = 235 and 63 * 3 = 189. Alpha is full, as in
// the passes that write 1.0.
test::Picture pattern() {
    test::Picture p{kW, kH, std::vector<uint8_t>(size_t(kW) * kH * 4)};
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            uint8_t* px = p.at(x, y);
            px[0] = uint8_t(x * 4);
            px[1] = uint8_t(y * 5);
            px[2] = uint8_t((x ^ y) * 3);
            px[3] = 255;
        }
    return p;
}

// Gives each test a fresh device with the pattern in its frame buffer. The log is cleared before
// bring-up, so log counts belong to one test.
class PostFxDevice : public ::testing::Test {
protected:
    void SetUp() override {
        test::clear_log();
        ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan, kW, kH)) << "no device";
        ASSERT_TRUE(test::put_frame_buffer(source));
    }
    // The chain, the hook and the chain's own GPU state are dropped while the device still exists;
    // tear_down comes last.
    void TearDown() override {
        set_chain(nullptr, nullptr, 0);
        debug_set_compile_hook(nullptr);
        shutdown();
        test::tear_down();
    }
    test::ChainRun run(float x = 0, float y = 0, float w = kW, float h = kH) {
        const float vp[4] = {x, y, w, h};
        return test::run_chain(kW, kH, vp);
    }
    void set(const std::vector<PostFxPassDesc>& passes, const char* text = kShaders) {
        set_chain(text, passes.data(), passes.size());
    }
    const test::Picture source = pattern();
};

TEST_F(PostFxDevice, AOnePassChainDrawsStraightFromTheSource) {
    test::ChainRun r = run();
    EXPECT_FALSE(r.drawn) << "no chain: the plain blit";
    set({pass("copy", kSizeSource, 1, kSizeSource, 1, {0})});
    // A chain that is set counts as active before its first run has compiled it; a failed build is
    // what turns this off.
    EXPECT_TRUE(is_active()) << "set, not built yet";
    r = run();
    ASSERT_TRUE(r.drawn);
    EXPECT_TRUE(r.picture.rgba == source.rgba);
    EXPECT_TRUE(test::log_contains("Post-process chain ready (1 passes)", kLogInfo));
}

// mix_two lists its inputs as {1, 0}, so in0 is the inverted picture and in1 the source. At x = 5
// the source's red is 20, so 235 is expected; with the bindings swapped it would be 20. Red may be
// off by one from rounding, while green passes through unchanged.
TEST_F(PostFxDevice, PassesReadTheirInputsInBindingOrder) {
    set({pass("invert", kSizeSource, 1, kSizeSource, 1, {0}, 1),
         pass("mix_two", kSizeViewport, 0, kSizeViewport, 0, {1, 0})});
    const test::ChainRun r = run();
    ASSERT_TRUE(r.drawn);
    for (uint32_t y = 0; y < kH; y += 7)
        for (uint32_t x = 0; x < kW; x += 5) {
            EXPECT_NEAR(r.picture.at(x, y)[0], 255 - source.at(x, y)[0], 1) << x << "," << y;
            EXPECT_EQ(r.picture.at(x, y)[1], source.at(x, y)[1]) << x << "," << y;
        }
}

TEST_F(PostFxDevice, TheBuiltinsGiveFrameSizesAndTheLastPassFillsOnlyTheViewport) {
    set({pass("builtins", kSizePixels, 5, kSizePixels, 5, {0})});
    // The shader sees the count from before its own frame is added: the first run shows base, and
    // after three runs frames_run() is base + 3.
    const uint32_t base = frames_run();  // it counts on over the run, shutdowns and all
    for (uint32_t frame = base; frame < base + 3; ++frame) {
        const test::ChainRun r = run(8, 4, 40, 30);
        ASSERT_TRUE(r.drawn);
        // The viewport covers x 8 to 47 and y 4 to 33, so (20, 20) lies inside it and (2, 2)
        // outside.
        const uint8_t* in = r.picture.at(20, 20);
        EXPECT_EQ(in[0], frame & 255) << "one more each frame the chain ran";
        // The pass asks for 5 x 5 pixels, but as the last pass it gets the viewport's 40 x 30.
        EXPECT_EQ(in[1], 40) << "the last pass's output size is the viewport's";
        EXPECT_EQ(in[2], kH);
        EXPECT_EQ(in[3], kW) << "the surface's width";
        EXPECT_EQ(r.picture.at(2, 2)[3], 0) << "outside the viewport: the clear colour";
    }
    EXPECT_EQ(frames_run(), base + 3);
    // A zero-sized viewport skips the chain, and the frame does not count.
    EXPECT_FALSE(run(0, 0, 0, 10).drawn);
    EXPECT_EQ(frames_run(), base + 3);
}

TEST_F(PostFxDevice, UserUniformsReachTheShaderZeroPadded) {
    const float five[5] = {0.25f, 0.5f, 0.75f, 1.0f, 0.5f};
    // 20 bytes are padded to 32, just the size of the shader's User struct with its two vec4f.
    set_user_uniforms(five, sizeof five);  // 20 bytes: b.y onwards is padding
    set({pass("user_block", kSizeSource, 1, kSizeSource, 1, {0})});
    const test::ChainRun r = run();
    ASSERT_TRUE(r.drawn);
    const uint8_t* px = r.picture.at(3, 3);
    // 0.25 * 255 is 63.75 and 0.5 * 255 is 127.5, so both need the tolerance; 1.0 is exact.
    EXPECT_NEAR(px[0], 64, 1);
    EXPECT_EQ(px[1], 255);
    EXPECT_NEAR(px[2], 128, 1);
    // The shader writes 1 - b.y, so full alpha means the padding arrived as zero and not as
    // leftover bytes.
    EXPECT_EQ(px[3], 255) << "b.y is zero";
}

TEST_F(PostFxDevice, APassReadingALaterPassFailsWithTheOrderError) {
    set({pass("copy", kSizeSource, 1, kSizeSource, 1, {0}), pass("invert", kSizeSource, 1, kSizeSource, 1, {2}),
         pass("copy", kSizeSource, 1, kSizeSource, 1, {2})});
    // Input 2 of pass 1 is that pass's own output. The chain is refused as a whole: the valid
    // first pass does not make the run count as drawn.
    EXPECT_FALSE(run().drawn) << "the frame shows the plain picture";
    EXPECT_TRUE(test::log_contains("Pass 1 (invert) reads the output of pass 1, which has not run yet", kLogError));
    EXPECT_FALSE(is_active());
}

TEST_F(PostFxDevice, BrokenShaderTextIsInactiveUntilTheChainChanges) {
    const std::vector<PostFxPassDesc> one = {pass("copy", kSizeSource, 1, kSizeSource, 1, {0})};
    set(one, "@fragment fn copy( {");
    EXPECT_FALSE(run().drawn);
    EXPECT_FALSE(is_active());
    // The count tells a remembered failure from a repeated compile: it stays at 1 when the same
    // text is set again and rises to 2 only for the changed chain.
    EXPECT_EQ(test::log_count("PostFx shader/pipeline creation failed: "), 1u);
    // The same chain again is no change: no new compile, still inactive.
    set(one, "@fragment fn copy( {");
    EXPECT_FALSE(run().drawn);
    EXPECT_FALSE(is_active());
    EXPECT_EQ(test::log_count("PostFx shader/pipeline creation failed: "), 1u);
    // An entry point the text does not have fails too.
    set({pass("nothing_here", kSizeSource, 1, kSizeSource, 1, {0})});
    EXPECT_FALSE(run().drawn);
    EXPECT_EQ(test::log_count("PostFx shader/pipeline creation failed: "), 2u);
    set(one);
    // The working text after two failures shows that a failure belongs to one chain and does not
    // stick.
    const test::ChainRun r = run();
    EXPECT_TRUE(r.drawn);
    EXPECT_TRUE(is_active());
    EXPECT_TRUE(r.picture.rgba == source.rgba);
}

// The compile runs outside the chain's lock: the main thread's calls of
// every frame go on while it is held.
TEST_F(PostFxDevice, ACompileHeldOnPurposeNeverDelaysTheClient) {
    // m guards entered and release, the two steps of the handshake between the compiling worker
    // and this thread.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    // Runs on the worker inside run(). Waiting gives m back, so this thread can take it; the
    // predicate covers spurious wakeups.
    debug_set_compile_hook([&] {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    set({pass("copy", kSizeSource, 1, kSizeSource, 1, {0})});
    test::ChainRun r;
    std::thread worker([&] { r = run(); });
    {
        std::unique_lock<std::mutex> lock(m);
        // Goes on only once the hook has been entered, so that the timed calls surely fall within
        // the compile.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
        // The first float changes on every turn, so the calls bring new bytes and do not end early
        // as an unchanged block.
        const float v[4] = {float(i), 0, 0, 0};
        set_user_uniforms(v, sizeof v);
        EXPECT_TRUE(is_active());
    }
    // Taken before the release, so the time covers only calls made during the held compile. One
    // that waited for the compile would not return, as the release comes after the loop.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_FALSE(release) << "the compile is still held";
        release = true;
    }
    cv.notify_all();
    // r is written by the worker without a lock, so it may be read only after the join.
    worker.join();
    EXPECT_LT(ms, 1000.0) << "100 calls while the compile was held";
    EXPECT_TRUE(r.drawn);
    EXPECT_TRUE(is_active());
}

}  // namespace
