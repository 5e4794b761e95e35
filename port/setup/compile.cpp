/*
 * Runs the compiler over the generated sources, one process per source. Each thread in
 * compileWorker takes the next index from the shared CompileState under its mutex, compiles
 * without the lock, then takes the lock again to record the outcome and report progress. The
 * sources and obj folder must exist before the workers start.
 */
#include "port/setup/compile.h"

#include <filesystem>

#include "port/base/data_location.h"
#include "port/setup/files.h"
#include "port/setup/run_process.h"
#include "support/module_flags.h"

namespace setup {

namespace fs = std::filesystem;

std::vector<std::string> compilerArgs(std::string_view source) {
    std::vector<std::string> args = support::moduleCompilerArgs();
    args.push_back(support::moduleOptimisationFor(source));
    return args;
}

std::string toolFailureText(const std::string& what, int code, const std::string& logPath) {
    return what + " failed (exit " + std::to_string(code) + "):\n" + readFileHead(logPath, kLogExcerpt);
}

void compileWorker(CompileState& st) {
    const fs::path objDir = fs::path(st.buildFolder) / "obj";
    const std::string includeArg = "-I" + port::pathText(fs::path(st.buildFolder) / "include");
    for (;;) {
        std::string source;
        {
            std::lock_guard lock(st.mutex);
            // One worker's failure stops the others here, before their next source; compilers
            // already running are left to finish.
            if (st.next >= st.sources.size() || !st.failure.empty() || (st.context && st.context->cancelled())) return;
            source = st.sources[st.next++];
        }
        fs::path src = source;
        std::string stem = src.stem().string();
        fs::path obj = objDir / (stem + ".obj");
        fs::path log = objDir / (stem + ".log");
        // The file is read back because its text, not its name, selects the optimisation flag.
        std::vector<std::string> args = compilerArgs(readWholeFile(src));
        args.push_back(includeArg);
        args.push_back("-c");
        args.push_back(port::pathText(src));
        args.push_back("-o");
        args.push_back(port::pathText(obj));
        int code = runProcess(st.clangPath, args, log.string());

        // Held to the end of the pass, so progress calls from different workers do not overlap.
        // Only the first failure is kept.
        std::lock_guard lock(st.mutex);
        if (code != 0 && st.failure.empty()) {
            auto name = src.filename().u8string();
            st.failure = toolFailureText("Compiling " + std::string(name.begin(), name.end()), code, log.string());
        }
        ++st.done;
        if (st.context && st.context->progress) {
            // Maps this stage to 0.02 to 0.95: 50 of 100 sources give 0.485. Linking then reports
            // 0.96.
            float fraction = float(st.done) * 0.93f / float(st.sources.size()) + 0.02f;
            st.context->progress(
                "Compiling the game (" + std::to_string(st.done) + "/" + std::to_string(st.sources.size()) + ")",
                fraction);
        }
    }
}

}  // namespace setup
