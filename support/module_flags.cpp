#include "support/module_flags.h"

#include "support/host_cpu.h"

namespace support {

const std::vector<std::string>& moduleCompilerArgs() {
    static const std::vector<std::string> args = [] {
        std::vector<std::string> a = {
#ifdef _WIN32
            "--target=x86_64-pc-windows-msvc",
#else
            "--target=x86_64-pc-linux-gnu",
#endif
            "-std=c++20",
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
            // One rounding per guest instruction: never a fused product and sum
            // where the guest has two.
            "-ffp-contract=off",
#ifndef _WIN32
            // A shared object with only its one entry visible.
            "-fPIC",
            "-fvisibility=hidden",
#endif
        };
        // The module is built on the machine that runs it: with the processor's
        // FMA3 a guest fused multiply-add is one instruction, not a call into
        // the runtime. The module's key holds these arguments, so another
        // processor builds another module (and a module refuses a runtime
        // whose processor lacks what it was built for).
        if (hostHasFma()) a.push_back("-mfma");
        // And the processor's x86-64 level: at level 4 the register allocator
        // has 32 vector registers, where the float locals of a guest loop
        // otherwise spill (measured: the skinning loop 8% faster).
        if (const int level = hostX86Level(); level >= 2) a.push_back("-march=x86-64-v" + std::to_string(level));
        return a;
    }();
    return args;
}

const std::vector<std::string>& moduleLinkerArgs() {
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

std::size_t longestFunctionLines(std::string_view source) {
    std::size_t longest = 0;
    std::size_t line = 0;
    std::size_t start = 0;
    bool inside = false;
    for (std::size_t pos = 0; pos < source.size();) {
        std::size_t end = source.find('\n', pos);
        if (end == std::string_view::npos) end = source.size();
        std::string_view text = source.substr(pos, end - pos);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        ++line;
        if (!inside && text.size() >= 6 && text.substr(0, 5) == "void " && text.back() == '{') {
            inside = true;
            start = line;
        } else if (inside && text == "}") {
            inside = false;
            if (line - start + 1 > longest) longest = line - start + 1;
        }
        pos = end + 1;
    }
    return longest;
}

const char* moduleOptimisationFor(std::string_view source) {
    const std::size_t lines = longestFunctionLines(source);
    if (lines > kGiantFunctionLines) return "-O0";
    if (lines > kHugeFunctionLines) return "-O1";
    return kModuleOptimisation;
}

std::string moduleOptimisationRule() {
    return std::string(kModuleOptimisation) + ", -O1 past " + std::to_string(kHugeFunctionLines) + " lines, -O0 past " +
           std::to_string(kGiantFunctionLines) + " lines";
}

}  // namespace support
