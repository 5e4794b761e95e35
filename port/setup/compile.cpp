#include "port/setup/compile.h"

#include <filesystem>

#include "port/setup/files.h"
#include "port/setup/process.h"
#include "port/shell/data_location.h"

namespace setup {

namespace fs = std::filesystem;

const std::vector<std::string>& compilerArgs() {
    static const std::vector<std::string> args = {
#ifdef _WIN32
        "--target=x86_64-pc-windows-msvc",
#else
        "--target=x86_64-pc-linux-gnu",
#endif
        "-std=c++20",
        "-O2",
        "-ffreestanding",
        "-nostdinc",
        "-fno-exceptions",
        "-fno-rtti",
        "-fno-threadsafe-statics",
        "-fno-math-errno",
        "-fno-stack-protector",
        "-funwind-tables",
        "-Wno-unused-label",
        "-Wno-unused-variable",
        // Guest integer arithmetic wraps; the generated code relies on it.
        "-fwrapv",
#ifndef _WIN32
        // A shared object with only its one entry visible.
        "-fPIC",
        "-fvisibility=hidden",
#endif
    };
    return args;
}

const std::vector<std::string>& linkerArgs() {
    static const std::vector<std::string> args = {
#ifdef _WIN32
        "/dll", "/noentry", "/nodefaultlib", "/machine:x64", "/opt:ref", "/incremental:no",
#else
        // --eh-frame-hdr: runtime exceptions unwind through module frames.
        "-shared", "-nostdlib", "-Bsymbolic", "--eh-frame-hdr", "--gc-sections", "-znoexecstack",
#endif
    };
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
            if (st.next >= st.sources.size() || !st.failure.empty() || (st.context && st.context->cancelled())) return;
            source = st.sources[st.next++];
        }
        fs::path src = source;
        std::string stem = src.stem().string();
        fs::path obj = objDir / (stem + ".obj");
        fs::path log = objDir / (stem + ".log");
        std::vector<std::string> args = compilerArgs();
        args.push_back(includeArg);
        args.push_back("-c");
        args.push_back(port::pathText(src));
        args.push_back("-o");
        args.push_back(port::pathText(obj));
        int code = runProcess(st.clangPath, args, log.string());

        std::lock_guard lock(st.mutex);
        if (code != 0 && st.failure.empty()) {
            auto name = src.filename().u8string();
            st.failure = toolFailureText("Compiling " + std::string(name.begin(), name.end()), code, log.string());
        }
        ++st.done;
        if (st.context && st.context->progress) {
            float fraction = float(st.done) * 0.93f / float(st.sources.size()) + 0.02f;
            st.context->progress(
                "Compiling the game (" + std::to_string(st.done) + "/" + std::to_string(st.sources.size()) + ")",
                fraction);
        }
    }
}

}  // namespace setup
