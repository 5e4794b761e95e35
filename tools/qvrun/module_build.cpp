/*
 * Turns the recompiler's output into module.so. The steps run in a fixed order and hand their
 * results on in ModuleBuild: prepareBuildFolder sets the root, writeSources fills it and lists
 * what to compile, compileAll makes one object per source, linkModule joins them, and
 * finishBuildFolder clears a temporary root away. findToolchain has to come before compiling. The
 * tools write their logs into the build folder, and a failed compile or link carries the head of
 * its log back to the caller.
 */
#include "tools/qvrun/module_build.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "support/child_process.h"
#include "support/environment.h"
#include "support/module_flags.h"
#include "support/regular_file.h"

namespace fs = std::filesystem;

namespace qvrun {

namespace {

support::Result<> writeText(const fs::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // The flush is tested too, because a full disk may show only when the buffer is written out.
    if (!f || !f.write(text.data(), std::streamsize(text.size())) || !f.flush())
        return support::fail("cannot write " + path.string());
    return {};
}

bool readText(const fs::path& path, std::string& out) {
    // The limit is 64 MiB (67108864 bytes); a failed read leaves out unchanged.
    support::FileRead read = support::readRegularFile(path, std::uint64_t(64) << 20);
    if (!read) return false;
    out = std::move(read.bytes);
    return true;
}

std::string logHead(const fs::path& log) {
    std::string text;
    // A log that cannot be read gives an empty excerpt. The beginning is kept, as later errors
    // often follow from the first.
    readText(log, text);
    if (text.size() > kLogExcerpt) text.resize(kLogExcerpt);
    return text;
}

// Folders can pass the X_OK test as well, so they are ruled out separately.
bool isExecutable(const fs::path& p) { return ::access(p.c_str(), X_OK) == 0 && !fs::is_directory(p); }

std::string findInDir(const fs::path& dir, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (isExecutable(dir / n)) return (dir / n).string();
    return {};
}

std::string findOnPath(std::initializer_list<const char*> names) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string p = path;
    size_t start = 0;
    // For "/a::/b" the pieces are "/a", an empty one that is skipped, and "/b"; start then becomes
    // 7, past the size of 6, and the loop ends. An earlier folder wins over an earlier name:
    // clang-14 in the first beats clang in the second.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty()) {
            std::string hit = findInDir(dir, names);
            if (!hit.empty()) return hit;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

support::Result<> prepareBuildFolder(const std::string& dir, ModuleBuild& build) {
    std::error_code ec;
    if (dir.empty()) {
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string tmpl = (base / "qvrun-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return support::fail("cannot make a build folder in " + base.string());
        build.root = tmpl;
        build.temporary = true;
    } else {
        // Made absolute so the paths given to the tools do not depend on the working folder. A
        // folder the caller named is not temporary, so finishBuildFolder leaves it alone.
        build.root = fs::absolute(dir, ec);
        build.temporary = false;
    }
    for (const char* sub : {"src", "include/recomp", "obj"}) {
        fs::create_directories(build.root / sub, ec);
        if (ec) return support::fail("cannot make " + (build.root / sub).string() + ": " + ec.message());
    }
    build.modulePath = build.root / "module.so";
    return {};
}

support::Result<> writeSources(ModuleBuild& build, const qvrc::Output& out) {
    const fs::path src = build.root / "src";
    // The list starts afresh, so old sources left in a reused folder are not compiled.
    build.sources.clear();
    for (const qvrc::OutputFile& f : out.files) {
        // Names come from the recompiler; anything with a folder in it is refused.
        if (f.name.empty() || f.name.find('/') != std::string::npos || f.name == "." || f.name == "..")
            return support::fail("recompiler output has a bad file name: " + f.name);
        if (support::Result<> r = writeText(src / f.name, f.text); !r) return r;
        if (fs::path(f.name).extension() == ".cpp") build.sources.push_back(src / f.name);
    }
    const fs::path texts = QVRUN_MODULE_TEXT_DIR;
    struct Text {
        const char* name;
        fs::path to;
    } const list[] = {
        {"ctx.h", build.root / "include/recomp/ctx.h"},
        {"module_abi.h", build.root / "include/recomp/module_abi.h"},
        {"module_rt.cpp", src / "module_rt.cpp"},
    };
    for (const Text& t : list) {
        std::string text;
        if (!readText(texts / t.name, text))
            return support::fail("cannot read the module text " + (texts / t.name).string());
        if (support::Result<> r = writeText(t.to, text); !r) return r;
    }
    build.sources.push_back(src / "module_rt.cpp");
    // Gives one compile and link order, whatever order the files came in.
    std::sort(build.sources.begin(), build.sources.end());
    return {};
}

support::Result<> findToolchain(Toolchain& tools) {
    // When set, this folder alone counts: a missing tool is an error, with no fallback to the
    // places below.
    if (const char* dir = support::envText("QV_LLVM_DIR")) {
        tools.clang = findInDir(dir, {"clang", "clang-14"});
        tools.lld = findInDir(dir, {"ld.lld", "ld.lld-14"});
        if (tools.clang.empty() || tools.lld.empty())
            return support::fail(std::string("QV_LLVM_DIR (") + dir + ") has no clang and ld.lld");
        return {};
    }
    tools.clang = findInDir("/usr/lib/llvm-14/bin", {"clang"});
    tools.lld = findInDir("/usr/lib/llvm-14/bin", {"ld.lld"});
    // Each tool is looked up on its own, so clang and the linker may come from different folders.
    if (tools.clang.empty()) tools.clang = findOnPath({"clang", "clang-14"});
    if (tools.lld.empty()) tools.lld = findOnPath({"ld.lld", "ld.lld-14"});
    if (tools.clang.empty() || tools.lld.empty())
        return support::fail("no LLVM toolchain found (clang and ld.lld; set QV_LLVM_DIR)");
    return {};
}

int runTool(const std::string& program, const std::vector<std::string>& args, const fs::path& log) {
    return support::runProcess(program, args, log.string(), support::ProcessPriority::Normal);
}

support::Result<> compileAll(const ModuleBuild& build, const Toolchain& tools, unsigned jobs) {
    std::mutex mutex;
    size_t next = 0;
    std::string failure;
    auto worker = [&] {
        for (;;) {
            fs::path source;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The workers share next and failure and touch them under the lock. After a
                // failure no worker takes a new source, though compilations already running
                // finish.
                if (next >= build.sources.size() || !failure.empty()) return;
                source = build.sources[next++];
            }
            // Named by stem, so module_rt.cpp becomes obj/module_rt.o. linkModule builds the same
            // names again, so both must change together, and no two sources may share a stem.
            const fs::path obj = build.root / "obj" / (source.stem().string() + ".o");
            const fs::path log = build.root / "obj" / (source.stem().string() + ".log");
            std::string text;
            // Read back because the optimisation flag is chosen from the source's text.
            readText(source, text);
            std::vector<std::string> args = support::moduleCompilerArgs();
            args.push_back(support::moduleOptimisationFor(text));
            args.push_back("-I" + (build.root / "include").string());
            args.insert(args.end(), {"-c", source.string(), "-o", obj.string()});
            const int code = runTool(tools.clang, args, log);
            if (code != 0) {
                std::lock_guard<std::mutex> lock(mutex);
                if (failure.empty())
                    failure = "compiling " + source.filename().string() + " failed (exit " + std::to_string(code) +
                              "):\n" + logHead(log);
            }
        }
    };
    std::vector<std::thread> threads;
    // At least one thread and at most one per source: 16 jobs with 5 sources start 5, and 0 jobs
    // start 1.
    const unsigned n = std::max(1u, std::min<unsigned>(jobs, unsigned(build.sources.size())));
    for (unsigned i = 0; i < n; ++i) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
    // The workers have all been joined, so failure is read without the lock.
    if (!failure.empty()) return support::fail(failure);
    return {};
}

support::Result<> linkModule(ModuleBuild& build, const Toolchain& tools) {
    std::vector<std::string> args = support::moduleLinkerArgs();
    args.insert(args.end(), {"-o", build.modulePath.string()});
    for (const fs::path& s : build.sources) args.push_back((build.root / "obj" / (s.stem().string() + ".o")).string());
    const fs::path log = build.root / "link.log";
    const int code = runTool(tools.lld, args, log);
    if (code != 0)
        return support::fail("linking module.so failed (exit " + std::to_string(code) + "):\n" + logHead(log));
    return {};
}

void finishBuildFolder(const ModuleBuild& build) {
    // An empty root means no folder was prepared, and nothing is removed.
    if (!build.temporary || build.root.empty()) return;
    if (support::envFlag("QV_KEEP_BUILD")) {
        std::fprintf(stderr, "qvrun: build folder kept: %s\n", build.root.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(build.root, ec);
}

}  // namespace qvrun
