// The enhanced renderer's configuration and light list: what a publish
// counts as a change, what a copy on the FIFO thread reports, the light list
// of a 0x0053 command with its beam markers and shadow slots, the feature
// mask, the flare request, and publishing against copying on two threads.
#include "prism/enhanced/config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "prism/command_processor/register_state.h"
#include "tests/prism/enhanced/enhanced_fixture.h"

namespace prism::enhanced {
namespace {

using test::defaults;
using test::light;
using test::marker;

// The configuration, the light list and their counters are process-wide, so they are reset on both
// sides of each test. The checks on absolute generations, such as 1 after the first publish, rely
// on starting from 0.
class Config : public ::testing::Test {
protected:
    void SetUp() override { detail::reset_config_for_test(); }
    void TearDown() override { detail::reset_config_for_test(); }
};

// Traced: the first publish gives generation 1 and repeating it adds nothing. Taking bloom_scene
// from 0.12 to +0 gives 2, and going on to -0 adds nothing, so fields are compared as values and
// not as bytes. With a NaN in reserved, both publishes count, the second one of an identical
// record too, which gives 4. A null record is ignored.
TEST_F(Config, APublishCountsOnlyChangedFieldsAndANaNIsAlwaysOne) {
    EnhancedConfig c = defaults();
    set_config(&c);
    EXPECT_EQ(detail::config_generation(), 1u);
    set_config(&c);
    EXPECT_EQ(detail::config_generation(), 1u) << "the same record twice";
    c.bloom_scene = -0.0f;
    EnhancedConfig zero = c;
    zero.bloom_scene = 0.0f;
    set_config(&zero);
    set_config(&c);
    EXPECT_EQ(detail::config_generation(), 2u) << "+0 and -0 are one value";
    c.reserved = std::numeric_limits<float>::quiet_NaN();
    set_config(&c);
    set_config(&c);
    EXPECT_EQ(detail::config_generation(), 4u) << "a NaN differs from itself";
    set_config(nullptr);
    EXPECT_EQ(detail::config_generation(), 4u);
}

// A change in any byte of any field is a new record (the padding is not a
// field).
TEST_F(Config, EveryFieldCountsAsAChange) {
    // Offset and length of each padding run. A byte inside one of them must not raise the
    // generation, so a padding member added to the record needs an entry here too.
    const size_t pads[][2] = {{offsetof(EnhancedConfig, pad0), 1}, {offsetof(EnhancedConfig, pad1), 3},
                              {offsetof(EnhancedConfig, pad2), 3}, {offsetof(EnhancedConfig, pad3), 3},
                              {offsetof(EnhancedConfig, pad4), 3}, {offsetof(EnhancedConfig, pad5), 3},
                              {offsetof(EnhancedConfig, pad6), 3}};
    const EnhancedConfig base = defaults();
    set_config(&base);
    uint32_t generation = detail::config_generation();
    for (size_t at = 0; at < sizeof(EnhancedConfig); ++at) {
        bool pad = false;
        for (const auto& p : pads) pad = pad || (at >= p[0] && at < p[0] + p[1]);
        EnhancedConfig c = base;
        // 0x41 is never zero, so the byte always differs from the base. It also leaves bit 7
        // alone, so a float field holding 0 cannot turn into -0, which would compare equal and
        // fail the check.
        reinterpret_cast<uint8_t*>(&c)[at] ^= 0x41;
        set_config(&c);
        EXPECT_EQ(detail::config_generation(), pad ? generation : generation + 1) << "byte " << at;
        // Going back to the base keeps each round a change of one byte. That publish raises the
        // generation itself when the byte belonged to a field, so the count is read again rather
        // than computed.
        set_config(&base);
        generation = detail::config_generation();
    }
}

TEST_F(Config, ACopyReportsTheMasterSwitchAndInDrawOcclusion) {
    EXPECT_FALSE(sync_config()) << "nothing published";
    EnhancedConfig c = defaults();
    set_config(&c);
    // Cleared first, so that the uniform bit checked below can only come from this copy.
    command_processor::g_register_state.dirty = 0;
    EXPECT_TRUE(sync_config()) << "switched on";
    EXPECT_TRUE(command_processor::g_register_state.dirty & command_processor::kDirtyUniforms);
    EXPECT_FALSE(sync_config()) << "no new generation";
    EXPECT_TRUE(ao_in_draws());
    const uint32_t revision = state_revision();

    struct Step {
        const char* what;
        void (*change)(EnhancedConfig&);
        bool pipelines;
    };
    // The steps add up, since each one edits the same record. Occlusion intensity is already 0
    // when occlusion is switched off, and that still reports a change: the ssao switch decides,
    // not the strength. With the master switch off, a change of ssao reports nothing.
    const Step steps[] = {
        {"bloom changes no pipeline", [](EnhancedConfig& x) { x.bloom = 0; }, false},
        {"occlusion intensity keeps occlusion active", [](EnhancedConfig& x) { x.ssao_intensity = 0; }, false},
        {"occlusion off", [](EnhancedConfig& x) { x.ssao = 0; }, true},
        {"occlusion on again", [](EnhancedConfig& x) { x.ssao = 1; }, true},
        {"switched off", [](EnhancedConfig& x) { x.enabled = 0; }, true},
        {"occlusion off while switched off", [](EnhancedConfig& x) { x.ssao = 0; }, false},
        {"switched on", [](EnhancedConfig& x) { x.enabled = 1; }, true},
    };
    for (const Step& s : steps) {
        s.change(c);
        set_config(&c);
        EXPECT_EQ(sync_config(), s.pipelines) << s.what;
    }
    // All seven steps move the revision, including the three whose copy returned false. The return
    // value speaks of pipelines only, the revision of any new state.
    EXPECT_EQ(state_revision(), revision + 7) << "every copy is a new state";
    EXPECT_EQ(config().ssao, 0);
}

TEST_F(Config, TheLightListKeepsLightsAndTakesTheMarkers) {
    EnhancedConfig c = defaults();
    set_config(&c);
    sync_config();
    std::vector<ExtraLight> cmd;
    // 61 lights and 3 markers make 64 records, exactly the most one command may hold. The markers
    // are taken out of the list, which leaves 61 lights.
    for (uint32_t i = 0; i < 61; ++i) cmd.push_back(light(float(i), 0, -100, 100, 1, 0x100 + i));
    for (uint32_t k = 0; k < 3; ++k) cmd.push_back(marker(k, float(k) * 10, 1, 2));
    set_extra_lights(cmd.data(), uint32_t(cmd.size()));
    EXPECT_EQ(light_count(), 61u);
    EXPECT_TRUE(beam_markers_valid());
    EXPECT_EQ(beam_markers()[2][0], 20.0f);
    EXPECT_EQ(lights()[60].id, 0x100u + 60);

    // The same lights again change nothing the shadow planning keys on.
    const uint32_t revision = state_revision();
    // Set by hand to stand for a finished upload. An identical list must keep the flag, while the
    // different list below must clear it so that the lights are uploaded again.
    set_lights_uploaded(true);
    set_extra_lights(cmd.data(), uint32_t(cmd.size()));
    EXPECT_EQ(state_revision(), revision);
    EXPECT_TRUE(lights_uploaded());

    // Markers 0 and 1 only: stored, but the anchor is incomplete; a marker of
    // another id is ignored.
    const ExtraLight partial[] = {marker(0, 5, 5, 5), marker(1, 6, 6, 6), marker(7, 9, 9, 9),
                                  light(1, 2, -3, 50, 1, 9)};
    // Marker 2 arrived with the previous command, but that does not complete this one: the anchor
    // needs all three markers in the same command.
    set_extra_lights(partial, 4);
    EXPECT_FALSE(beam_markers_valid());
    EXPECT_EQ(beam_markers()[1][0], 6.0f);
    EXPECT_EQ(light_count(), 1u);
    EXPECT_EQ(state_revision(), revision + 1);
    EXPECT_FALSE(lights_uploaded());

    // More than 64 records: the first 64 count.
    std::vector<ExtraLight> many;
    for (uint32_t i = 0; i < 70; ++i) many.push_back(light(float(i), 0, -10, 10, 1, i + 1));
    set_extra_lights(many.data(), 70);
    EXPECT_EQ(light_count(), 64u);
    set_extra_lights(nullptr, 0);
    EXPECT_EQ(light_count(), 0u);
    EXPECT_FALSE(beam_markers_valid());
}

TEST_F(Config, ShadowSlotsGoToTheStrongestCandidatesWithinTheModesLimit) {
    struct Case {
        const char* what;
        int32_t mode, lights;
        std::vector<uint32_t> weights;  // per candidate light; ~0 marks a light that cannot cast
        std::vector<int32_t> slots;
    };
    // In the first case weight 0 ranks no lower than 255, so the second light gets slot 0, 255
    // gets slot 1 and 128 gets slot 2. In the last case mode 0 cuts the eight slots asked for down
    // to four, so weights 6, 5, 4 and 3 take slots 0 to 3 and the two weakest lights get -1.
    const Case cases[] = {
        {"weight 0 is full, then 255, then 128", 1, 16, {128, 0, 255}, {2, 0, 1}},
        {"equal weights keep list order", 1, 2, {9, 9, 9}, {0, 1, -1}},
        {"no radius or intensity: no slot", 1, 16, {~0u, 10, ~1u}, {-1, 0, -1}},
        {"eight asked for, masks give four", 0, 8, {1, 2, 3, 4, 5, 6}, {-1, -1, 3, 2, 1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // SetUp runs once for the whole test, so each case clears the list and configuration of
        // the one before.
        detail::reset_config_for_test();
        EnhancedConfig c = defaults();
        c.extra_shadow_mode = k.mode;
        c.extra_shadow_lights = k.lights;
        set_config(&c);
        sync_config();
        std::vector<ExtraLight> list;
        for (uint32_t w : k.weights) {
            ExtraLight l = light(0, 0, -10, 10, 1, uint32_t(list.size() + 1));
            l.flags |= kExtraLightShadow;
            // Two values stand for lights that cannot cast: ~0u gives a zero radius and ~1u a
            // negative intensity. Other values go into the flags as an 8-bit weight.
            if (w == ~0u) l.radius = 0;
            else if (w == ~1u) l.intensity = -1;
            else l.flags |= (w & 0xFF) << kExtraLightWeightShift;
            list.push_back(l);
        }
        set_extra_lights(list.data(), uint32_t(list.size()));
        for (size_t i = 0; i < k.slots.size(); ++i) EXPECT_EQ(shadow_slot(uint32_t(i)), k.slots[i]) << i;
    }
    // Twenty candidates with sixteen asked for in the atlas mode: sixteen.
    detail::reset_config_for_test();
    EnhancedConfig c = defaults();
    c.extra_shadow_lights = 16;
    set_config(&c);
    sync_config();
    std::vector<ExtraLight> list;
    for (uint32_t i = 0; i < 20; ++i) {
        list.push_back(light(0, 0, -10, 10, 1, i + 1));
        list.back().flags |= kExtraLightShadow;
    }
    set_extra_lights(list.data(), 20);
    EXPECT_EQ(shadow_light_count(), 16u);
    EXPECT_EQ(shadow_slot(15), 15);
    EXPECT_EQ(shadow_slot(16), -1);
    // A copy of another configuration chooses again.
    c.extra_shadow_lights = 2;
    set_config(&c);
    // The light list is not sent again. The copy itself picks the slots anew from the stored list,
    // and a publish alone is not relied on to do so.
    sync_config();
    EXPECT_EQ(shadow_light_count(), 2u);
}

TEST_F(Config, TheFeatureMaskFollowsThePublishedRecord) {
    EXPECT_EQ(variant_mask(), 0u);
    EnhancedConfig c = defaults();
    c.enabled = 0;
    set_config(&c);
    EXPECT_EQ(variant_mask(), 0u) << "off, whatever the rest holds";
    c.enabled = 1;
    set_config(&c);
    const bool post = std::getenv("PRISM_ENH_AO_POST") != nullptr;
    EXPECT_EQ(variant_mask(), post ? 0x1Fu : 0x3Fu) << "read before any copy: the published record counts";
    struct Case {
        const char* what;
        void (*change)(EnhancedConfig&);
        uint32_t mask;  // without PRISM_ENH_AO_POST
    };
    // Each case starts from the defaults, so its mask is 0x3F less the bits it loses. Bit 0x04
    // goes only when light shadows and occlusion intensity are both off: 0x37 with the shadows
    // off, 0x33 with both.
    const Case cases[] = {
        {"no emissive glow", [](EnhancedConfig& x) { x.bloom_emissive = 0; }, 0x3D},
        {"shadow maps off: masks", [](EnhancedConfig& x) { x.extra_shadow_mode = 0; }, 0x37},
        {"no light shadows, occlusion keeps the pre-pass", [](EnhancedConfig& x) { x.extra_light_shadows = 0; }, 0x37},
        {"no occlusion intensity, no light shadows",
         [](EnhancedConfig& x) {
             x.extra_light_shadows = 0;
             x.ssao_intensity = 0;
         },
         0x33},
        {"no beam", [](EnhancedConfig& x) { x.realistic_flashlight = 0; }, 0x2F},
        {"no occlusion", [](EnhancedConfig& x) { x.ssao = 0; }, 0x1F},
    };
    // The masks in the table include bit 0x20, which the environment variable removes, so they
    // hold only without it.
    if (post) return;
    for (const Case& k : cases) {
        EnhancedConfig v = defaults();
        k.change(v);
        set_config(&v);
        EXPECT_EQ(variant_mask(), k.mask) << k.what;
    }
}

TEST_F(Config, TheFlareRequestIsTheHighestSinceItWasTaken) {
    raise_beam_flare(0.3f);
    raise_beam_flare(0.85f);
    raise_beam_flare(0.5f);
    EXPECT_EQ(take_beam_flare_request(), 0.85f);
    EXPECT_EQ(take_beam_flare_request(), 0.0f);
    std::vector<std::thread> threads;
    // The threads raise overlapping in time but over separate ranges, and the highest value is
    // 3999 / 4000, from the last thread. A raise that read the old maximum and then stored without
    // an atomic step could overwrite it with a lower one.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 1000; ++i) raise_beam_flare(float(t * 1000 + i) / 4000.0f);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(take_beam_flare_request(), 3999.0f / 4000.0f);
}

// The main thread publishes while the FIFO thread copies before each draw
// and the pipeline cache reads the mask: every copy is a record some
// publish made, and the last copy is the last publish.
TEST_F(Config, PublishingAgainstCopyingOnThreeThreads) {
    constexpr int kPublishes = 20000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // Only this thread copies and reads the copy while the publisher runs, so config() cannot
    // change between the two reads of the check.
    std::thread fifo([&] {
        while (!done.load()) {
            sync_config();
            const EnhancedConfig& c = config();
            // The publisher keeps these two equal in every record.
            if (c.bloom_intensity != float(c.soft_shadow_quality)) ++torn;
        }
        // One more copy after done is seen. The flag is set after the last publish, so this copy
        // must pick that one up, even if the loop ended on an older record.
        sync_config();
    });
    // Reads the mask without copying. Whichever record it meets, the mask is either 0 or has the
    // enabled bit; other bits without that one would be a mix of two records.
    std::thread cache([&] {
        while (!done.load()) {
            const uint32_t m = variant_mask();
            if (m != 0 && !(m & kFeatureEnabled)) ++torn;
        }
    });
    EnhancedConfig c = defaults();
    for (int i = 1; i <= kPublishes; ++i) {
        c.soft_shadow_quality = i;
        c.bloom_intensity = float(i);
        // Every third record is switched off, so the mask keeps moving between 0 and a set value
        // while the other thread reads it.
        c.enabled = uint8_t(i % 3 != 0);
        set_config(&c);
    }
    done = true;
    fifo.join();
    cache.join();
    EXPECT_EQ(torn.load(), 0);
    // Read here only after the joins, when no thread is copying any more. The quality differs in
    // every round, so each of the 20000 publishes counts as one generation.
    EXPECT_EQ(config().soft_shadow_quality, kPublishes);
    EXPECT_EQ(detail::config_generation(), uint32_t(kPublishes));
}

}  // namespace
}  // namespace prism::enhanced
