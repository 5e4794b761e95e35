/*
 * Fills a table of runtime services, opens the game module as a shared library and swaps tables
 * with it. loadGameModule copies the guest memory pointer, switches and callbacks into s_api,
 * opens the library, finds its init function and calls it with the address of s_api. The module
 * answers with its own table, which goes to setGameModule, or with null to refuse. Trace, watch
 * and memory setup must come first, because the table takes their values at that moment.
 */
#include "src/recomp/console/core/loader.h"

#include <cmath>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/module_library.h"
#include "support/host_cpu.h"
#include "support/path_text.h"

namespace recomp {

namespace {

// Static because the module receives its address, which has to stay valid after the load call
// returns.
RuntimeApi s_api{};

// These wrappers give the overloaded library functions one plain double signature, so their
// addresses fit the table's function pointers.
double mathFma(double a, double b, double c) { return std::fma(a, b, c); }
double mathTrunc(double v) { return std::trunc(v); }
double mathNearbyint(double v) { return std::nearbyint(v); }
// The processor's square root where it is defined; the library's NaN otherwise.
double mathSqrt(double v) { return v >= 0.0 ? __builtin_sqrt(v) : std::sqrt(v); }

std::string displayText(const std::filesystem::path& p) { return support::pathText(p); }

}  // namespace

const RuntimeApi& runtimeApi() { return s_api; }

support::Result<> loadGameModule(const std::filesystem::path& path) {
    // The table copies this pointer once; a later allocation would not reach it.
    if (!g_mem) return support::fail("guest memory must be set up before loading the game module");

    RuntimeApi api{};
    api.abiVersion = kModuleAbiVersion;
    api.size = sizeof(RuntimeApi);
    api.mem = g_mem;
    api.irqPending = g_irqPending;
    api.traceOn = g_traceOn;
    api.watchOn = g_watchOn;
    api.hostFma = support::hostHasFma();
    api.hostLevel = static_cast<u8>(support::hostX86Level());
    api.patches = patchSwitches();
    api.watchStore = watch_store;
    api.mmioRead = mmio_rd;
    api.mmioWrite = mmio_wr;
    api.serviceIrq = service_irq;
    api.traceEnter = trace_enter;
    api.fatalMessage = fatalMessage;
    api.hleLookup = hleLookup;
    api.hleMissing = hleMissing;
    api.mfspr = readSpr;
    api.mtspr = writeSpr;
    api.mftb = readTimeBase;
    api.callMissing = callMissing;
    api.unimplemented = unimplementedInstruction;
    api.fma = mathFma;
    api.trunc = mathTrunc;
    api.nearbyint = mathNearbyint;
    api.sqrt = mathSqrt;
    api.pipeDirect = g_pipeDirect;
    s_api = api;

    int errorNumber = 0;
    std::string errorText;
    void* handle = module_library::open(support::longPath(path), errorNumber, errorText);
    if (!handle) {
        // Only the log gets the system's text; the returned message carries the path and error
        // number.
        if (!errorText.empty()) logf("[loader] %s", errorText.c_str());
        return support::fail("could not load " + displayText(path) + " (error " + std::to_string(errorNumber) + ")");
    }
    auto init = reinterpret_cast<ModuleInitFn>(module_library::symbol(handle, QV_MODULE_INIT_SYMBOL));
    if (!init) {
        // Closing the handle on both refusals keeps a rejected library from staying open.
        module_library::close(handle);
        return support::fail(displayText(path) + " is not a game module");
    }
    const GameModule* module = init(&s_api);
    if (!module) {
        module_library::close(handle);
        return support::fail(displayText(path) + " was built for a different version of the game executable");
    }
    // From here on the module's flag is the one requests raise: it carries
    // over whatever is pending. The game's threads and interrupt sources start
    // after the module is loaded, so nothing raises the old flag meanwhile.
    if (module->irqFlag) {
        __atomic_store_n(module->irqFlag, __atomic_load_n(g_irqPending, __ATOMIC_SEQ_CST), __ATOMIC_SEQ_CST);
        g_irqPending = module->irqFlag;
    }
    setGameModule(module);
    return {};
}

}  // namespace recomp
