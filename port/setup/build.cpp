/*
 * Turns an opened disc image into an installed game module. buildGameModule finds the tools,
 * empties the build folder, has qvrc translate main.dol into C++ sources, compiles them on worker
 * threads that share one CompileState, links the objects and moves the result into the game folder
 * of the release. Each stage reads what the one before it left on disk, so their order is fixed. A
 * failure during these stages returns early with its message and leaves the build folder and its
 * logs in place until the next build removes them.
 */
#include "port/setup/build.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/setup/disc_image.h"
#include "port/setup/files.h"
#include "port/setup/run_process.h"
#include "port/setup/services.h"
#include "port/setup/toolchain.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recompiler/recompiler.h"
#include "support/atomic_file.h"
#include "support/environment.h"
#include "support/module_flags.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

void report(const BuildContext& ctx, const char* stage, float fraction) {
    if (ctx.progress) ctx.progress(stage, fraction);
}

// The build folder is removed recursively: only ever inside the data folder.
void removeBuildFolder(const fs::path& build) { removeTreeInside(build, port::dataDir()); }

}  // namespace

support::Result<> buildGameModule(const DiscImage& image, const BuildContext& context) {
    return buildGameModule(image, context, services().inputs(image.release()));
}

support::Result<> buildGameModule(const DiscImage& image, const BuildContext& context, const BuildInputs& inputs) {
    std::string clang, linker;
    // Both tools are settled before the build folder is touched, so a missing toolchain leaves the
    // previous build folder as it was.
    if (support::Result<> found = findToolchain(clang, linker); !found) return found;
    if (support::Result<> r = shortenToolPath(clang); !r) return r;
    if (support::Result<> r = shortenToolPath(linker); !r) return r;

    const char* gameId = setup::gameId(image.release());
    recomp::logf("[setup] building the %s game module with %s and %s", gameId, clang.c_str(), linker.c_str());
    std::fflush(stdout);
    const auto started = std::chrono::steady_clock::now();

    const fs::path game = gameFolder(image.release());
    const fs::path build = game / "build";
    // The workers pass build/include as the include folder, so generated code reaches the two
    // support headers as recomp/ctx.h and recomp/module_abi.h.
    const fs::path srcDir = build / "src", objDir = build / "obj", incDir = build / "include" / "recomp";
    removeBuildFolder(build);
    std::error_code ec;
    fs::create_directories(port::longPath(srcDir), ec);
    fs::create_directories(port::longPath(objDir), ec);
    fs::create_directories(port::longPath(incDir), ec);

    report(context, "Translating the game code", 0.0f);
    std::string summary;
    std::vector<std::string> sources;
    {
        // The enclosing block ends the life of the recompiler's input and output before the
        // compilers start; only summary and sources outlive it.
        qvrc::Input in;
        in.dol = image.dol();
        in.version = gameId;
        in.symbols = std::string(inputs.symbols);
        in.splits = std::string(inputs.splits);
        in.versionMap = std::string(inputs.versionMap);
        in.hooks = std::string(inputs.hooks);
        qvrc::Output out;
        if (const support::Result<> r = qvrc::recompile(in, out); !r)
            return support::fail("Recompiling main.dol failed: " + r.error());
        for (qvrc::OutputFile& f : out.files) {
            if (!writeFile(srcDir / f.name, f.text))
                return support::fail("Could not write to " + port::pathText(srcDir));
            // Every output file is written, but only names ending in .cpp are compiled and linked.
            // The size test keeps the subtraction from wrapping on short names.
            if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".cpp") == 0)
                sources.push_back(port::pathText(srcDir / f.name));
            std::string().swap(f.text);  // released once on disk
        }
        summary = std::move(out.summary);
    }
    writeFile(incDir / "ctx.h", inputs.ctxHeader);
    writeFile(incDir / "module_abi.h", inputs.moduleAbi);
    writeFile(srcDir / "module_rt.cpp", inputs.moduleRuntime);
    sources.push_back(port::pathText(srcDir / "module_rt.cpp"));
    writeFile(build / "recompiler.log", summary + "\n");

    // Cancelling is looked at here, by each worker before it takes a source, and once after the
    // join. From the link stage on, this function runs to its end.
    if (context.cancelled()) return support::fail("Cancelled.");

    std::sort(sources.begin(), sources.end());
    // hardware_concurrency may return 0, which the lower bound turns into one worker. With 16
    // hardware threads and 5 sources, 5 workers start, since more would find nothing to do.
    unsigned hw = std::thread::hardware_concurrency();
    std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(hw, sources.size()));

    report(context, "Compiling the game", 0.02f);
    CompileState state;
    state.sources = sources;
    state.buildFolder = port::pathText(build);
    state.clangPath = clang;
    state.context = &context;
    {
        // The threads hold a reference to state, so they must be joined before it goes away. The
        // join also makes it valid to read state.failure below without the mutex.
        std::vector<std::thread> threads;
        threads.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back([&state] { compileWorker(state); });
        for (std::thread& t : threads) t.join();
    }
    // Workers that stop on a cancel leave failure empty although objects are missing, so this test
    // has to come before linking. It also makes "Cancelled." win over a compile error.
    if (context.cancelled()) return support::fail("Cancelled.");
    if (!state.failure.empty()) return support::fail(state.failure);

    report(context, "Linking the game module", 0.96f);
    const fs::path builtModule = build / kModuleFileName;
    std::vector<std::string> args = support::moduleLinkerArgs();
#ifdef _WIN32
    args.push_back("/out:" + port::pathText(builtModule));
    args.push_back("/implib:" + port::pathText(build / "module.lib"));
#else
    args.push_back("-o");
    args.push_back(port::pathText(builtModule));
#endif
    // Repeats the object naming of compileWorker: src/a.cpp becomes obj/a.obj on every system. Two
    // sources with the same stem would share one object, so stems must be unique.
    for (const std::string& s : sources)
        args.push_back(port::pathText(objDir / (fs::path(s).stem().string() + ".obj")));
    const fs::path linkLog = build / "link.log";
    int code = runProcess(linker, args, linkLog.string());
    if (code != 0) return support::fail(toolFailureText("Linking the game module", code, linkLog.string()));

    const fs::path installed = game / kModuleFileName;
    // The old module stays until the new one is renamed over it; its key goes
    // first, so a stop in between leaves a module that is built again, never
    // a new module under the old key.
    fs::remove(port::longPath(game / "module.key"), ec);
    if (!support::renameDurably(port::longPath(builtModule), port::longPath(installed), ec))
        return support::fail("Could not install the game module: " + ec.message());
    // Without the key the next start finds the module stale and builds it again.
    (void)support::writeFileAtomic(port::longPath(game / "module.key"), moduleKey(image, inputs));
    // A second copy of the summary goes next to the module, because the one in the build folder is
    // deleted with it.
    writeFile(game / "recompiler.log", summary + "\n");

    if (!support::envFlag("QV_KEEP_BUILD")) removeBuildFolder(build);

    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    recomp::logf("[setup] game module built in %.1f s (%u compile jobs)", seconds, unsigned(workers));
    std::fflush(stdout);
    report(context, "Done", 1.0f);
    return {};
}

}  // namespace setup
