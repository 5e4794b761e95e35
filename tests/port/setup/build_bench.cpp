// Benchmark (not a test): recompile and build a large generated title with
// the real toolchain and print the time. Run it under taskset to compare
// core counts, e.g. `taskset -c 0-7 setup_build_bench` against
// `taskset -c 0 setup_build_bench`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "port/setup/build.h"
#include "port/setup/disc_image.h"
#include "port/setup/testing.h"
#include "setup_test_util.h"

using namespace setuptest;

namespace {

// benchInputs receives nothing but a release, so the converted title's texts reach it through
// these. main must fill them before it calls buildGameModule.
std::string g_symbols, g_splits, g_hooks;

// Ignores the release it is asked for. The embedded USA set supplies every input not replaced
// here, and the title's own symbols, splits and hooks take the place of the embedded ones.
setup::BuildInputs benchInputs(setup::Release) {
    setup::BuildInputs in = setup::BuildInputs::embedded(setup::Release::Usa);
    in.symbols = g_symbols;
    in.splits = g_splits;
    in.versionMap = {};
    in.hooks = g_hooks;
    return in;
}

// Function i mixes its own number into the arithmetic, so the bodies differ: f7 starts with `s = a
// ^ 7u`. Its loop runs b & 15 times, 0 to 15. With 0 functions, run simply returns 0.
std::string titleSource(int functions) {
    std::string s;
    for (int i = 0; i < functions; ++i) {
        std::string n = std::to_string(i);
        // Without noinline the compiler could fold bodies into run, and the title would hold fewer
        // functions than the count printed at the end.
        s += "__attribute__((noinline)) unsigned f" + n +
             "(unsigned a, unsigned b) {\n"
             "    unsigned s = a ^ " +
             n +
             "u;\n"
             "    for (unsigned i = 0; i < (b & 15); ++i) { s = (s << 3) ^ (s >> 5) ^ (i * " +
             n +
             "u); "
             "if (s & 1) s += a; else s -= b; }\n"
             "    return s * 2654435761u + (a > b ? a - b : b - a);\n}\n";
    }
    s += "unsigned run(unsigned x) { unsigned s = 0;\n";
    // Each call gets the running sum as its second argument, so the calls form one chain.
    for (int i = 0; i < functions; ++i) s += "    s += f" + std::to_string(i) + "(x, s);\n";
    // Linked with -nostdlib, _start has no caller to return to, hence the endless loop.
    s += "    return s; }\nvoid _start(void) { run(1); for (;;) {} }\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int functions = argc > 1 ? std::atoi(argv[1]) : 4000;
    TempDir dir;
    // Set before any setup code runs.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    writeBytes(dir / "title.c", titleSource(functions));
    // -lgcc stands last because the linker takes from a library only what earlier inputs still
    // need.
    std::string cc =
        "powerpc-linux-gnu-gcc -mcpu=750 -O2 -msdata=none -fno-pic -ffreestanding -nostdlib -static "
        "-fno-jump-tables -fno-asynchronous-unwind-tables -Wl,--build-id=none -Wl,-Ttext=0x80003100 "
        "-o '" +
        (dir / "title.elf").string() + "' '" + (dir / "title.c").string() + "' -lgcc";
    if (std::system(cc.c_str()) != 0) return 1;
    std::string conv = "python3 '" TANDRY_SOURCE_DIR "/tools/elf2dol.py' '" + (dir / "title.elf").string() + "' '" +
                       (dir / "out").string() + "'";
    if (std::system(conv.c_str()) != 0) return 1;
    g_symbols = readBytes(dir / "out" / "symbols.txt");
    g_splits = readBytes(dir / "out" / "splits.txt");
    g_hooks = readBytes(dir / "out" / "hooks.txt");
    std::string dol = readBytes(dir / "out" / "main.dol");

    // Only the inputs are replaced; the other default services stay as they are.
    setup::Services s = setup::defaultServices();
    s.inputs = benchInputs;
    setup::testing::setServices(s);
    setup::DiscImage image;
    setup::testing::DiscImageAccess::make(image, std::vector<std::uint8_t>(dol.begin(), dol.end()),
                                          setup::Release::Usa);

    setup::BuildContext ctx;
    // The clock starts after the cross compile and the conversion, so neither counts.
    auto start = std::chrono::steady_clock::now();
    const support::Result<> built = setup::buildGameModule(image, ctx);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!built) {
        std::fprintf(stderr, "build failed: %s\n", built.error().c_str());
        return 1;
    }
    std::printf("bench: %d functions, main.dol %zu bytes: recompile + build %.2f s\n", functions, dol.size(), seconds);
    return 0;
}
