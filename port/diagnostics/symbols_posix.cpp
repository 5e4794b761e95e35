// Module look-ups through the dynamic loader; symbols and lines from the
// modules' symbol tables and debug information through libbacktrace (GCC's
// library), with the loader's exported names as the fallback.
#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "port/diagnostics/symbols.h"

#if defined(TANDRY_HAVE_LIBBACKTRACE)
// libbacktrace's interface (backtrace.h of GCC), as documented there.
extern "C" {
struct backtrace_state;
typedef void (*backtrace_error_callback)(void* data, const char* msg, int errnum);
typedef int (*backtrace_full_callback)(void* data, std::uintptr_t pc, const char* filename, int lineno,
                                       const char* function);
typedef void (*backtrace_syminfo_callback)(void* data, std::uintptr_t pc, const char* symname, std::uintptr_t symval,
                                           std::uintptr_t symsize);
backtrace_state* backtrace_create_state(const char* filename, int threaded, backtrace_error_callback error_callback,
                                        void* data);
int backtrace_pcinfo(backtrace_state* state, std::uintptr_t pc, backtrace_full_callback callback,
                     backtrace_error_callback error_callback, void* data);
int backtrace_syminfo(backtrace_state* state, std::uintptr_t addr, backtrace_syminfo_callback callback,
                      backtrace_error_callback error_callback, void* data);
}
#endif

namespace port::symbols {

namespace {

// A name that does not demangle, such as a plain C one, comes back unchanged. The demangler's text
// is allocated with malloc, hence the free.
std::string demangled(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !text) return name;
    std::string out = text;
    std::free(text);
    return out;
}

#if defined(TANDRY_HAVE_LIBBACKTRACE)
// Errors need no handling of their own: a failed look-up leaves the answer struct at its defaults,
// which the callers test.
void ignoreError(void*, const char*, int) {}

// Created once and kept for the whole run, because libbacktrace has no call to free a state. The 1
// asks for a state that several threads may use, and the null file name lets the library find the
// executable itself.
backtrace_state* state() {
    static std::once_flag once;
    static backtrace_state* s = nullptr;
    std::call_once(once, [] { s = backtrace_create_state(nullptr, 1, ignoreError, nullptr); });
    return s;
}

struct SymbolAnswer {
    const char* name = nullptr;
    std::uintptr_t start = 0;
};

// The name may be null when no symbol covers the address; functionAt then turns to the loader.
void onSymbol(void* data, std::uintptr_t, const char* name, std::uintptr_t start, std::uintptr_t) {
    auto* a = static_cast<SymbolAnswer*>(data);
    a->name = name;
    a->start = start;
}

struct LineAnswer {
    std::string file;
    unsigned line = 0;
    bool found = false;
};

// Returning 0 lets libbacktrace go on to the next enclosing frame, so one without a file or line
// is passed over; a nonzero value ends the walk.
int onLine(void* data, std::uintptr_t, const char* file, int line, const char*) {
    auto* a = static_cast<LineAnswer*>(data);
    if (!file || line <= 0) return 0;
    a->file = file;
    a->line = static_cast<unsigned>(line);
    a->found = true;
    return 1;  // the innermost (inlined) frame's line is enough
}
#endif

}  // namespace

namespace {

// The program's own module: its base, and its file as the system names it
// (the loader knows it only by the path it was started with).
struct Program {
    std::uint64_t base = 0;
    std::string path;
};

// Finds the base by asking the loader about this very function, which lies in the program. The
// first call does the work and later ones share the result. readlink does not terminate its text,
// so the length it returns is used.
const Program& program() {
    static const Program s_program = [] {
        Program p;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&program), &info)) p.base = reinterpret_cast<std::uint64_t>(info.dli_fbase);
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n > 0) p.path.assign(path, static_cast<std::size_t>(n));
        return p;
    }();
    return s_program;
}

}  // namespace

// On failure the caller's module is left untouched. The program is recognised by its base address,
// and its loader path is replaced by the full one only if that could be read.
bool moduleOf(std::uint64_t address, CodeModule& module) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_fbase) return false;
    module.base = reinterpret_cast<std::uint64_t>(info.dli_fbase);
    module.path = info.dli_fname ? info.dli_fname : "";
    if (module.base == program().base && !program().path.empty()) module.path = program().path;
    return true;
}

bool inProgram(std::uint64_t address) {
    CodeModule m;
    return moduleOf(address, m) && m.base == program().base;
}

// Tries libbacktrace first, which also sees symbols that are not exported, then the loader's
// exported names. The outputs are written only when true is returned.
bool functionAt(std::uint64_t address, std::string& name, std::uint64_t& start) {
#if defined(TANDRY_HAVE_LIBBACKTRACE)
    if (backtrace_state* s = state()) {
        SymbolAnswer a;
        backtrace_syminfo(s, static_cast<std::uintptr_t>(address), onSymbol, ignoreError, &a);
        if (a.name) {
            name = demangled(a.name);
            start = a.start;
            return true;
        }
    }
#endif
    // The loader reports the nearest exported symbol below the address, so inside a function that
    // is not exported this may name a neighbour.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) && info.dli_sname && info.dli_saddr) {
        name = demangled(info.dli_sname);
        start = reinterpret_cast<std::uint64_t>(info.dli_saddr);
        return true;
    }
    return false;
}

// The loader knows no source lines, so there is no fallback: built without libbacktrace, this
// returns false for every address.
bool sourceLineAt(std::uint64_t address, std::string& file, unsigned& line) {
#if defined(TANDRY_HAVE_LIBBACKTRACE)
    if (backtrace_state* s = state()) {
        LineAnswer a;
        backtrace_pcinfo(s, static_cast<std::uintptr_t>(address), onLine, ignoreError, &a);
        if (a.found) {
            file = a.file;
            line = a.line;
            return true;
        }
    }
#endif
    (void)address;
    (void)file;
    (void)line;
    return false;
}

}  // namespace port::symbols
