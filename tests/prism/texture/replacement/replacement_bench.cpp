// Replacement textures, timed (run by hand, not by CTest):
//   - registering a pack of 10,000 files in 100 folders (half DDS, half PNG);
//   - a lookup with that pack registered (resident, and missing through both
//     fallbacks), and a textured draw's texture resolve with replacement
//     active against the same resolve with none registered;
//   - full loads through the texture workers, in MB of decoded images a
//     second (DDS read, PNG decoded);
//   - drains of many finished loads: the largest upload of a frame that made
//     more than one texture stays within the 12 MiB budget.
// Textures are made by a recording factory: the device's upload is the
// frame's, not the loader's.
//   build/none/tests/prism/texture/replacement/prism_texture_replacement_bench
#include <benchmark/benchmark.h>

#include <random>

#include "prism/command_processor/register_state.h"
#include "prism/draw/texture_cache.h"
#include "prism/texture/replacement/gx_link.h"
#include "prism/texture/replacement/replacement.h"
#include "tests/prism/texture/replacement/files.h"
#include "tests/support/temp_dir.h"

using namespace prism;
using namespace prism::texture;
using namespace prism::texture::replacement;
using namespace replacement_test;

namespace {

RuntimeKey key(uint32_t w, uint32_t h, uint64_t tex, uint32_t fmt) {
    RuntimeKey k;
    k.width = w;
    k.height = h;
    k.tex_hash = tex;
    k.format = fmt;
    return k;
}

struct Quiet {
    Quiet() {
        configure_replacement({});
        set_device_support(DeviceSupport{true, false, 0});
    }
};

test_support::TempDir& big_pack() {
    static test_support::TempDir dir("replacement-bench-pack");
    static const bool made = [] {
        const Bytes dds = rgba_dds(8, 8, 1);
        // Any bytes: registration reads names only.
        const Bytes png(64, 0x55);
        for (int i = 0; i < 10000; ++i) {
            const RuntimeKey k = key(8, 8, uint64_t(i) + 1, 6);
            fs::path p = dir / ("folder" + std::to_string(i % 100)) / replacement_file_name(k);
            if (i % 2) p.replace_extension(".png");
            write_file(p, i % 2 ? png : dds);
        }
        return true;
    }();
    (void)made;
    return dir;
}

void BM_RegisterPackOf10000(benchmark::State& state) {
    Quiet quiet;
    const fs::path dir = big_pack().path();
    for (auto _ : state) {
        state.PauseTiming();
        shutdown_replacement();
        state.ResumeTiming();
        const auto handles = register_directory(dir, 0);
        benchmark::DoNotOptimize(handles.size());
    }
    shutdown_replacement();
}
BENCHMARK(BM_RegisterPackOf10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LookupWith10000Registered(benchmark::State& state) {
    Quiet quiet;
    RecordingFactory factory;
    shutdown_replacement();
    register_directory(big_pack().path(), 0);
    wait_for_workers(60000);
    const bool resident = state.range(0) == 1;
    const RuntimeKey hit = key(8, 8, 2, 6);    // a DDS: resident from its preview
    RuntimeKey miss = key(8, 8, 0xFFFFFF, 9);  // a palette key: three probes
    miss.has_tlut = true;
    miss.tlut_hash = 0x1234;
    find_replacement(command_processor::TexMapObject{}, hit);
    for (auto _ : state)
        benchmark::DoNotOptimize(find_replacement(command_processor::TexMapObject{}, resident ? hit : miss));
    state.SetLabel(resident ? "resident" : "missing (both fallbacks)");
    shutdown_replacement();
}
BENCHMARK(BM_LookupWith10000Registered)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);

texture::TextureHandle count_decode(uint32_t w, uint32_t h, uint32_t levels, uint32_t, const uint8_t*, uint64_t,
                                    const char*) {
    static texture::TextureHandle one =
        std::make_shared<texture::TextureRef>(nullptr, nullptr, nullptr, WGPUExtent3D{w, h, 1},
                                              texture::wgpu_format::kRGBA8Unorm, levels, texture::kNoGxFormat);
    return one;
}

// One textured draw's texture resolve, its object's revision new each time
// (as a game that rewrites a texture, or a cache generation change): the
// content hash, the key and, with replacement active, the registry lookup.
void BM_TexturedDrawResolve(benchmark::State& state) {
    Quiet quiet;
    RecordingFactory factory;
    shutdown_replacement();
    const bool active = state.range(0) == 1;
    if (active) register_directory(big_pack().path(), 0);
    wait_for_workers(60000);
    command_processor::reset_register_state();
    draw::reset_texture_cache();
    draw::set_static_texture_creator(&count_decode);
    draw::set_texture_replacements(gx_replacements());
    Bytes texels(32 * 32 * 2);
    std::mt19937 rng(5);
    for (uint8_t& b : texels) b = uint8_t(rng());
    command_processor::TexMapObject& o = command_processor::g_register_state.tex_maps[0].object;
    o.image = reinterpret_cast<uintptr_t>(texels.data());
    o.width = o.height = 32;
    o.format = 4;
    o.obj_id = 1;
    uint32_t revision = 0;
    for (auto _ : state) {
        o.revision = ++revision;
        draw::resolve_draw_textures(1);
    }
    state.SetLabel(active ? "10000 registered" : "none registered");
    draw::set_texture_replacements(nullptr);
    draw::set_static_texture_creator(nullptr);
    draw::reset_texture_cache();
    shutdown_replacement();
}
BENCHMARK(BM_TexturedDrawResolve)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);

// Full loads of 32 files of one kind through the workers, until drained.
void BM_LoadSpeed(benchmark::State& state) {
    Quiet quiet;
    RecordingFactory factory;
    const bool png = state.range(0) == 1;
    static test_support::TempDir dir("replacement-bench-load");
    const fs::path folder = dir / (png ? "png" : "dds");
    uint64_t image_bytes = 0;
    std::vector<RuntimeKey> keys;
    for (uint64_t i = 0; i < 32; ++i) {
        const RuntimeKey k = key(1024, 512, i + 1, 6);
        keys.push_back(k);
        fs::path p = folder / replacement_file_name(k);
        if (png) p.replace_extension(".png");
        if (!fs::exists(p)) {
            if (png) magick("-size 1024x512 plasma:fractal -seed " + std::to_string(i), p);
            else write_file(p, rgba_dds(1024, 512, 1, uint8_t(i)));
        }
        image_bytes += 1024 * 512 * 4;
    }
    for (auto _ : state) {
        state.PauseTiming();
        shutdown_replacement();
        register_directory(folder, 0);
        wait_for_workers(60000);
        state.ResumeTiming();
        for (const RuntimeKey& k : keys) find_replacement(command_processor::TexMapObject{}, k);
        wait_for_workers(60000);
        while (drain_completed().in_flight != 0) {}
    }
    state.SetBytesProcessed(int64_t(state.iterations() * image_bytes));
    state.SetLabel(png ? "PNG 1024x512, decoded" : "DDS 1024x512 RGBA, read");
    state.counters["workers"] = double(running_workers());
    shutdown_replacement();
}
BENCHMARK(BM_LoadSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Many finished loads of mixed sizes, drained frame by frame.
void BM_DrainFrames(benchmark::State& state) {
    Quiet quiet;
    RecordingFactory factory;
    static test_support::TempDir dir("replacement-bench-drain");
    const uint32_t sides[] = {256, 512, 1024, 1448, 128, 2048, 64, 768};
    std::vector<RuntimeKey> keys;
    for (uint64_t i = 0; i < 48; ++i) {
        const uint32_t s = sides[i % 8];
        const RuntimeKey k = key(s, s, i + 1, 6);
        keys.push_back(k);
        const fs::path p = dir / replacement_file_name(k);
        if (!fs::exists(p)) write_file(p, rgba_dds(s, s, 1));
    }
    uint64_t worst = 0, frames = 0, single_largest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shutdown_replacement();
        register_directory(dir.path(), 0);
        for (const RuntimeKey& k : keys) find_replacement(command_processor::TexMapObject{}, k);
        wait_for_workers(60000);
        state.ResumeTiming();
        for (;;) {
            const DrainStats s = drain_completed();
            if (s.created == 0 && s.in_flight == 0) break;
            ++frames;
            if (s.created > 1) worst = std::max(worst, s.upload_bytes);
            else single_largest = std::max(single_largest, s.upload_bytes);
        }
    }
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["max_MiB_multi"] = double(worst) / 1048576.0;
    state.counters["max_MiB_single"] = double(single_largest) / 1048576.0;
    shutdown_replacement();
}
BENCHMARK(BM_DrainFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
