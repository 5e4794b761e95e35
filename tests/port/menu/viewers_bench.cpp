// The viewers' costs on the CPU: BTI decoding speed by format (the bytes of
// the file in per second), and the frame time the text archive's reading adds
// while its window is open (six event archives a frame, each a Yay0-packed
// RARC with a 400-line script and 150 messages). Run by hand, not by CTest.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "port/menu/text_archive.h"
#include "src/recomp/game/unused_content/bti.h"
#include "tests/port/menu/viewer_fixtures.h"

namespace {

using namespace viewer_fixtures;

void decode(benchmark::State& state) {
    const uint8_t format = uint8_t(state.range(0));
    const uint32_t side = 512;
    Bytes image(recomp::gallery::btiImageBytes(format, side, side));
    std::mt19937 rng(1);
    for (uint8_t& b : image) b = uint8_t(rng());
    const Bytes file = bti(format, side, side, image);
    uint32_t w, h;
    Bytes rgba;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recomp::gallery::decodeBti(file, &w, &h, &rgba));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * side * side / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(decode)->Arg(0)->Arg(1)->Arg(4)->Arg(5)->Arg(6)->Arg(9)->Arg(14)->Unit(benchmark::kMicrosecond);

Bytes gEvent;
Bytes readEvent(const std::string&) { return gEvent; }

void textArchiveFrame(benchmark::State& state) {
    std::string script, csv;
    for (int i = 0; i < 400; ++i)
        script += i % 3 ? "<SPEAK>(" + std::to_string(i % 150) + ")\r\n" : "<FLAG>(1)\x8a\xbf note\r\n";
    for (int i = 0; i < 150; ++i) csv += "message " + std::to_string(i) + "\r\n";
    gEvent = archive({{"ev/e.txt", bytesOf(script)}, {"ev/m.csv", bytesOf(csv)}});
    recomp::unused2::setEventReader(readEvent);
    for (auto _ : state) {
        state.PauseTiming();
        recomp::unused2::resetTextArchiveForTest();
        state.ResumeTiming();
        recomp::unused2::readEventArchives();  // one frame: six archives
    }
    state.counters["archive bytes"] = double(gEvent.size());
}
BENCHMARK(textArchiveFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
