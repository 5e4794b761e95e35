// Helpers of the floating-point and paired-single tests: assemble real
// PowerPC words, translate them, and run the translated lines on a Ctx
// (compiled with clang against recomp/ctx.h) or the original words under
// qemu-ppc, over the same table of register and memory states.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "src/recompiler/analysis.h"
#include "src/recompiler/dol.h"
#include "src/recompiler/func_emitter.h"
#include "support/module_flags.h"
#include "test_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fptest {

using qvrc::u32;
using qvrc::u64;
using qvrc::u8;

inline std::filesystem::path repoRoot() {
#ifdef TANDRY_SOURCE_DIR
    return TANDRY_SOURCE_DIR;
#else
    return std::filesystem::absolute(__FILE__).parent_path().parent_path().parent_path();
#endif
}

inline bool haveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A temporary folder whose file names come as text, for command lines.
struct TempDir : test_support::TempDir {
    std::string operator/(const std::string& name) const { return (path() / name).string(); }
};

inline void writeFile(const std::string& path, const std::string& text) { test_support::writeText(path, text); }

inline std::string readFile(const std::string& path) { return test_support::readText(path); }

// Runs a shell command; its output goes to log. Returns the exit status.
inline int run(const std::string& cmd, const std::string& log) {
    const int st = std::system((cmd + " >" + log + " 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Assembles PowerPC source (paired singles allowed) and returns the words of
// .text in order.
inline std::vector<u32> assemble(const std::string& source) {
    TempDir dir;
    writeFile(dir / "a.s", source + "\n");
    const std::string cmd = "powerpc-linux-gnu-as -m750cl -mregnames -o " + (dir / "a.o") + " " + (dir / "a.s") +
                            " && powerpc-linux-gnu-objcopy -O binary -j .text " + (dir / "a.o") + " " + (dir / "a.bin");
    if (run(cmd, dir / "log") != 0) throw std::runtime_error("assembler failed: " + readFile(dir / "log"));
    const std::string bin = readFile(dir / "a.bin");
    std::vector<u32> words;
    for (size_t i = 0; i + 4 <= bin.size(); i += 4)
        words.push_back(u32(u8(bin[i])) << 24 | u32(u8(bin[i + 1])) << 16 | u32(u8(bin[i + 2])) << 8 |
                        u32(u8(bin[i + 3])));
    return words;
}

inline u32 assembleOne(const std::string& line) {
    const auto w = assemble(line);
    if (w.size() != 1) throw std::runtime_error("expected one word for " + line);
    return w[0];
}

// Translates words placed as one function (closed by blr) and returns the
// body lines without the frame and the closing return, or with withFrame
// the whole function body, ready to compile. Reasons of untranslated words
// are added to unsupported when given.
inline std::vector<std::string> translate(const std::vector<u32>& words,
                                          std::map<std::string, u32>* unsupported = nullptr, bool withFrame = false) {
    constexpr u32 kBase = 0x80003100;
    const u32 size = u32(words.size() + 1) * 4;
    std::vector<u8> img(0x100 + size, 0);
    auto put = [&](size_t off, u32 v) {
        img[off] = u8(v >> 24);
        img[off + 1] = u8(v >> 16);
        img[off + 2] = u8(v >> 8);
        img[off + 3] = u8(v);
    };
    put(0x00, 0x100);
    put(0x48, kBase);
    put(0x90, size);
    put(0xE0, kBase);
    for (size_t i = 0; i < words.size(); i++) put(0x100 + 4 * i, words[i]);
    put(0x100 + 4 * words.size(), 0x4E800020);  // blr
    qvrc::Dol dol(img);
    qvrc::FuncMap funcs;
    funcs[kBase] = qvrc::Func{"t", size};
    qvrc::Recompiler rc(dol, funcs, {}, {}, nullptr);
    qvrc::FuncEmitter fe(rc, kBase, size);
    std::vector<std::string> lines = qvrc::test::withoutNotes(fe.translate());
    if (!withFrame) {
        lines.erase(lines.end() - std::ptrdiff_t(qvrc::FuncEmitter::kFrameEndLines), lines.end());
        lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(fe.frameSize()));
        if (!lines.empty() && lines.back() == "    spill(); return;") lines.pop_back();
    }
    if (unsupported)
        for (const auto& [k, v] : rc.unsupported) (*unsupported)[k] += v;
    return lines;
}

inline std::vector<std::string> linesOf(const std::string& asmLine) { return translate({assembleOne(asmLine)}); }

// ---- machine states --------------------------------------------------------

// One register and memory state, the same layout for input and output.
// The runners set r3 to a 16-byte scratch area holding mem and r4 to 8.
struct State {
    u64 f[6] = {};    // f0-f5, bit patterns (slot 0)
    u64 ps1[6] = {};  // slot 1 (not modelled by qemu)
    u64 cr = 0;       // 32-bit CR
    u64 fpscr = 0;    // 32-bit FPSCR
    u8 mem[16] = {};  // scratch bytes, guest order
    u64 gqr[8] = {};  // GQR0-7 (not modelled by qemu)
    u64 r3off = 0;    // output: r3 minus the scratch address
    u64 spare[7] = {};
};
static_assert(sizeof(State) == 256, "layout shared with the generated programs");

inline u64 bitsOf(double v) {
    u64 b;
    std::memcpy(&b, &v, 8);
    return b;
}
inline double dblOf(u64 b) {
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}
inline u32 bitsOfF(float v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// One translated sequence and the states it is run on.
struct Case {
    std::string name;
    std::string source;  // PowerPC assembly, one or more lines
    std::vector<State> in;
};

// ---- translated code on the host -------------------------------------------

// Builds one program holding the translated lines of every case and runs it
// over each case's states. Returns one output vector per case; throws when
// a tool fails.
// The module's floating-point arguments on this machine: -mfma where the
// processor has FMA3, and no contraction.
inline std::string moduleFloatFlags() {
    std::string f;
    for (const std::string& a : support::moduleCompilerArgs())
        if (a == "-mfma" || a == "-ffp-contract=off") f += " " + a;
    return f;
}

inline std::vector<std::vector<State>> runTranslated(const std::vector<Case>& cases,
                                                     const std::string& flags = moduleFloatFlags()) {
    TempDir dir;
    std::string src =
        "#include \"recomp/ctx.h\"\n"
        "#include <cstdio>\n#include <cstdlib>\n#include <cstring>\n"
        "namespace recomp {\n"
        "u8* g_mem; bool* g_irqPending; bool g_traceOn; u8* g_patches; bool g_watchOn;\n"
        "PipeDirect s_noPipe; PipeDirect* g_pipeDirect = &s_noPipe;\n"
        "u32 mmio_rd(u32, int) { std::abort(); }\n"
        "void mmio_wr(u32, u32, int) { std::abort(); }\n"
        "void watch_store(u32, u32, int) {}\n"
        "HleFn hleLookup(const char*) { return nullptr; }\n"
        "void hleMissing(const char*, u32, Ctx&) { std::abort(); }\n"
        "void service_irq(Ctx&) {}\n"
        "void trace_enter(u32, Ctx&) {}\n"
        "void fatal(const char*, ...) { std::abort(); }\n"
        "u32 Ctx::mfspr(u32) { std::abort(); }\n"
        "void Ctx::mtspr(u32, u32) { std::abort(); }\n"
        "u32 Ctx::mftb(u32) { std::abort(); }\n"
        "void Ctx::call(u32) { std::abort(); }\n"
        "void Ctx::unimplemented(u32, u32) { std::abort(); }\n";
    for (size_t k = 0; k < cases.size(); k++) {
        src += "static void t" + std::to_string(k) + "(Ctx& c) {\n";
        for (const std::string& l : translate(assemble(cases[k].source), nullptr, true)) src += l + "\n";
        src += "}\n";
    }
    src += "}  // namespace recomp\nusing namespace recomp;\n";
    src += "struct State { u64 f[6], ps1[6], cr, fpscr; u8 mem[16]; u64 gqr[8], r3off, spare[7]; };\n";
    src += "static void (*const kTests[])(Ctx&) = {";
    for (size_t k = 0; k < cases.size(); k++) src += "t" + std::to_string(k) + ",";
    src += "};\nstatic const unsigned kCounts[] = {";
    for (const Case& c : cases) src += std::to_string(c.in.size()) + ",";
    src +=
        "};\n"
        "int main(int argc, char** argv) {\n"
        "  static bool irq = false; static u8 patches[64] = {};\n"
        "  g_irqPending = &irq; g_patches = patches;\n"
        "  g_mem = static_cast<u8*>(std::calloc(kHostMemSize, 1));\n"
        "  const u32 kScratch = 0x80001000u;\n"
        "  FILE* in = std::fopen(argv[1], \"rb\"); FILE* out = std::fopen(argv[2], \"wb\");\n"
        "  if (!in || !out) return 2;\n"
        "  for (unsigned k = 0; k < sizeof(kCounts) / sizeof(kCounts[0]); k++)\n"
        "    for (unsigned n = 0; n < kCounts[k]; n++) {\n"
        "      State s; if (std::fread(&s, sizeof s, 1, in) != 1) return 3;\n"
        "      Ctx c;\n"
        "      for (int i = 0; i < 6; i++) { c.f[i] = dbl(s.f[i]); c.ps1[i] = dbl(s.ps1[i]); }\n"
        "      c.mtcrf(0xFF, u32(s.cr)); c.fpscr = u32(s.fpscr);\n"
        "      for (int i = 0; i < 8; i++) c.gqr[i] = u32(s.gqr[i]);\n"
        "      std::memcpy(hostp(kScratch), s.mem, 16);\n"
        "      c.r[3] = kScratch; c.r[4] = 8;\n"
        "      kTests[k](c);\n"
        "      for (int i = 0; i < 6; i++) { s.f[i] = bits64(c.f[i]); s.ps1[i] = bits64(c.ps1[i]); }\n"
        "      s.cr = c.getCr(); s.fpscr = c.fpscr;\n"
        "      std::memcpy(s.mem, hostp(kScratch), 16);\n"
        "      s.r3off = u32(c.r[3] - kScratch);\n"
        "      std::fwrite(&s, sizeof s, 1, out);\n"
        "    }\n"
        "  return std::fclose(out) == 0 ? 0 : 4;\n"
        "}\n";
    writeFile(dir / "harness.cpp", src);
    std::string blob;
    for (const Case& c : cases) blob.append(reinterpret_cast<const char*>(c.in.data()), c.in.size() * sizeof(State));
    writeFile(dir / "in.bin", blob);
    const std::string cc = "clang++ -std=c++20 -O2 -w" + flags + " -I" + (repoRoot() / "src").string() + " " +
                           (dir / "harness.cpp") + " -o " + (dir / "harness");
    if (run(cc, dir / "cc.log") != 0) throw std::runtime_error("harness compile failed:\n" + readFile(dir / "cc.log"));
    if (run(dir / "harness" + " " + (dir / "in.bin") + " " + (dir / "out.bin"), dir / "run.log") != 0)
        throw std::runtime_error("harness run failed:\n" + readFile(dir / "run.log"));
    const std::string outBlob = readFile(dir / "out.bin");
    if (outBlob.size() != blob.size()) throw std::runtime_error("harness output size mismatch");
    std::vector<std::vector<State>> res;
    size_t pos = 0;
    for (const Case& c : cases) {
        std::vector<State> v(c.in.size());
        std::memcpy(v.data(), outBlob.data() + pos, v.size() * sizeof(State));
        pos += v.size() * sizeof(State);
        res.push_back(std::move(v));
    }
    return res;
}

// ---- the original words under qemu-ppc -------------------------------------

inline void putBe64(std::string& s, size_t off, u64 v) {
    for (int i = 0; i < 8; i++) s[off + i] = char(u8(v >> (56 - 8 * i)));
}
inline u64 getBe64(const std::string& s, size_t off) {
    u64 v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | u8(s[off + i]);
    return v;
}

// Runs every case's source under qemu-ppc as part of one static program.
// Slot 1 and the GQRs do not exist there and come back as 0.
inline std::vector<std::vector<State>> runQemu(const std::vector<Case>& cases) {
    TempDir dir;
    std::string in;
    std::string text =
        "  .text\n  .globl _start\n_start:\n"
        "  lis r28,scratch@ha\n  addi r28,r28,scratch@l\n";
    size_t base = 0;
    for (const Case& c : cases) {
        for (const State& s : c.in) {
            std::string b(sizeof(State), '\0');
            for (int i = 0; i < 6; i++) putBe64(b, 8 * i, s.f[i]);
            putBe64(b, 96, s.cr);
            putBe64(b, 104, s.fpscr);
            std::memcpy(&b[112], s.mem, 16);
            in += b;
        }
        const std::string o = std::to_string(base);
        text += "  lis r30,(inbuf+" + o + ")@ha\n  addi r30,r30,(inbuf+" + o + ")@l\n";
        text += "  lis r31,(outbuf+" + o + ")@ha\n  addi r31,r31,(outbuf+" + o + ")@l\n";
        text += "  lis r29," + std::to_string(c.in.size() >> 16) + "\n  ori r29,r29," +
                std::to_string(c.in.size() & 0xFFFF) + "\n  mtctr r29\n";
        text +=
            "1:\n"
            "  lfd f6,104(r30)\n  mtfsf 0xff,f6\n"
            "  lwz r5,100(r30)\n  mtcrf 0xff,r5\n";
        for (int i = 0; i < 6; i++) text += "  lfd f" + std::to_string(i) + "," + std::to_string(8 * i) + "(r30)\n";
        for (int i = 0; i < 16; i += 4)
            text += "  lwz r5," + std::to_string(112 + i) + "(r30)\n  stw r5," + std::to_string(i) + "(r28)\n";
        text += "  mr r3,r28\n  li r4,8\n";
        text += c.source + "\n";
        for (int i = 0; i < 6; i++) text += "  stfd f" + std::to_string(i) + "," + std::to_string(8 * i) + "(r31)\n";
        text += "  mfcr r5\n  stw r5,100(r31)\n  mffs f6\n  stfd f6,104(r31)\n";
        for (int i = 0; i < 16; i += 4)
            text += "  lwz r5," + std::to_string(i) + "(r28)\n  stw r5," + std::to_string(112 + i) + "(r31)\n";
        text += "  subf r5,r28,r3\n  stw r5,196(r31)\n";
        text += "  addi r30,r30,256\n  addi r31,r31,256\n  bdnz 1b\n";
        base += c.in.size() * sizeof(State);
    }
    text +=
        "  li r0,4\n  li r3,1\n  lis r4,outbuf@ha\n  addi r4,r4,outbuf@l\n"
        "  lis r5,outsize@ha\n  lwz r5,outsize@l(r5)\n  sc\n"
        "  li r0,1\n  li r3,0\n  sc\n"
        "  .data\n  .balign 16\ninbuf:\n  .incbin \"" +
        (dir / "in.bin") + "\"\n  .balign 4\noutsize:\n  .long " + std::to_string(base) +
        "\n  .bss\n  .balign 16\nscratch:\n  .space 16\noutbuf:\n  .space " + std::to_string(base) + "\n";
    writeFile(dir / "in.bin", in);
    writeFile(dir / "prog.s", text);
    const std::string cc = "powerpc-linux-gnu-gcc -mcpu=750 -nostdlib -static -Wa,-mregnames -o " + (dir / "prog") +
                           " " + (dir / "prog.s");
    if (run(cc, dir / "cc.log") != 0) throw std::runtime_error("ppc build failed:\n" + readFile(dir / "cc.log"));
    if (std::system(("qemu-ppc " + (dir / "prog") + " >" + (dir / "out.bin")).c_str()) != 0)
        throw std::runtime_error("qemu-ppc failed");
    const std::string out = readFile(dir / "out.bin");
    if (out.size() != base) throw std::runtime_error("qemu output size mismatch");
    std::vector<std::vector<State>> res;
    size_t pos = 0;
    for (const Case& c : cases) {
        std::vector<State> v(c.in.size());
        for (State& s : v) {
            for (int i = 0; i < 6; i++) s.f[i] = getBe64(out, pos + 8 * i);
            s.cr = getBe64(out, pos + 96) & 0xFFFFFFFFu;
            s.fpscr = getBe64(out, pos + 104) & 0xFFFFFFFFu;
            std::memcpy(s.mem, &out[pos + 112], 16);
            s.r3off = getBe64(out, pos + 192) & 0xFFFFFFFFu;
            pos += sizeof(State);
        }
        res.push_back(std::move(v));
    }
    return res;
}

}  // namespace fptest
