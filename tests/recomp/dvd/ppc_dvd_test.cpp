// A PowerPC title built here with the cross compiler reads a real disc image
// through the DVD replacements: recompiled, compiled into a game module,
// booted through the boot thread and run to its end.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "port/boot/boot.h"
#include "prism/dvd/dvd.h"
#include "recomp/dvd/hle_dvd.h"
#include "recomp/loader.h"
#include "recomp/version.h"
#include "recompiler/recompiler.h"
#include "tests/prism/dvd/dvd_title.h"
#include "tests/recomp/sched/guest_harness.h"
#include "tools/qvrun/module_build.h"

namespace {

using namespace th;

std::string readFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Reads a big-endian word. Each byte goes through u8 first because a plain char may be signed, and
// 0x80 or above would then smear ones over the higher bytes. There is no bounds check, so off + 3
// must lie inside d.
u32 be(const std::string& d, size_t off) {
  return u32(u8(d[off])) << 24 | u32(u8(d[off + 1])) << 16 | u32(u8(d[off + 2])) << 8 | u32(u8(d[off + 3]));
}

// Copies the executable's sections into guest memory by the table in its header. The zero fill of
// the range given at 0xD8 and 0xDC comes first, so a section overlapping that range keeps its
// bytes.
void loadDol(const std::string& dol) {
  ASSERT_GE(dol.size(), 0x100u);
  for (u32 i = 0; i < be(dol, 0xDC); ++i) wr8(be(dol, 0xD8) + i, 0);
  // Three parallel tables of 18 words hold file offsets, addresses and sizes: slot 7 reads 0x1C,
  // 0x64 and 0xAC. A slot of size 0 copies nothing.
  for (int i = 0; i < 18; ++i) {
    const u32 off = be(dol, 4 * i), addr = be(dol, 0x48 + 4 * i), size = be(dol, 0x90 + 4 * i);
    // Widened to 64 bits so that a large offset plus size cannot wrap around and pass the check.
    ASSERT_LE(u64(off) + size, dol.size());
    for (u32 k = 0; k < size; ++k) wr8(addr + k, u8(dol[off + k]));
  }
}

// One loose file served in place of the disc.
const char kHello[] = "hello from a provider";
port::VirtualFileId openLoose(const char* path) { return std::strcmp(path, "/extra/hello.txt") == 0 ? 0x54000000 : -1; }
bool isLoose(port::VirtualFileId id) { return id == 0x54000000; }
u32 looseSize(port::VirtualFileId id) { return isLoose(id) ? u32(sizeof kHello - 1) : 0; }
// The text is 21 bytes without its terminator. A read of 100 at offset 16 is cut to 5, one at
// offset 21 returns 0, and one further on returns -1. That check also keeps the subtraction below
// from wrapping.
s32 readLoose(port::VirtualFileId id, void* dst, u32 length, u32 offset) {
  if (!isLoose(id) || offset > sizeof kHello - 1) return -1;
  const u32 n = std::min<u32>(length, u32(sizeof kHello - 1) - offset);
  std::memcpy(dst, kHello + offset, n);
  return s32(n);
}

std::string shown(const dvdtest::Bytes& b, size_t from, size_t n) {
  std::string s(b.begin() + long(from), b.begin() + long(from + n));
  for (char& ch : s)
    if (ch == '\n') ch = '|';
  return s;
}

TEST(PpcDvd, GuestTitleReadsEveryImageFormatAndASubstitutedFile) {
  const std::string dir = PPC_DVD_DIR;
  qvrc::Input in;
  in.version = "GQVE01";
  const std::string dol = readFile(dir + "/main.dol");
  in.dol.assign(dol.begin(), dol.end());
  in.symbols = readFile(dir + "/symbols.txt");
  in.splits = readFile(dir + "/splits.txt");
  in.hooks = readFile(dir + "/hooks.txt");
  qvrc::Output out;
  std::string error;
  ASSERT_TRUE(qvrc::recompile(in, out, error)) << error;

  qvrun::ModuleBuild build;
  ASSERT_TRUE(qvrun::prepareBuildFolder("", build, error)) << error;
  ASSERT_TRUE(qvrun::writeSources(build, out, error)) << error;
  qvrun::Toolchain tools;
  ASSERT_TRUE(qvrun::findToolchain(tools, error)) << error;
  ASSERT_TRUE(qvrun::compileAll(build, tools, 4, error)) << error;
  ASSERT_TRUE(qvrun::linkModule(build, tools, error)) << error;

  freshMemory();
  ASSERT_TRUE(loadGameModule(build.modulePath, error)) << error;
  qvrun::finishBuildFolder(build);
  port::VirtualFileProvider loose;
  loose.open = openLoose;
  loose.isId = isLoose;
  loose.size = looseSize;
  loose.read = readLoose;
  port::setVirtualFileProvider(port::ProviderSlot::LooseFiles, &loose);

  // Lengths and excerpts come from the reference file, so the expected text follows the title's
  // data when that changes.
  const dvdtest::Bytes& a = *dvdtest::title().file("data/a.txt");
  const int len = int(a.size());
  const std::string want = "open1 len" + std::to_string(len) + " read12 " + shown(a, 0, 12) + " tail6 " +
                           shown(a, a.size() - 6, 6) + " \n" + "async1 busy1 done5 same1 state0 " + shown(a, 6, 5) +
                           " \n" + "fast1 len40000 read1000 missing-1 open0 \n" + "a.txt b.bin sub/ \n" +
                           "sub1 len21 read21 hello from a provider \n";
  // The same title on the GCM and on each of wit's conversions of it.
  for (const auto& [label, image] : dvdtest::convertedImages().all) {
    SCOPED_TRACE(label);
    // The module is built and loaded once, but guest memory is reset and the executable copied in
    // again for each image, so no run sees data an earlier one wrote.
    freshMemory();
    ver::current().version = 0;
    loadDol(dol);
    initTimeBase();
    ASSERT_TRUE(prism::dvd::open_disc(image.c_str()));
    testing::internal::CaptureStdout();
    frame::start(port::bootThreadMain);
    int steps = 0;
    while (frame::hostStep() && steps < 1000) ++steps;
    frame::shutdown();
    vi::stopRetraceThread();
    const std::string got = testing::internal::GetCapturedStdout();
    resetWorld();
    prism::dvd::shutdown();
    // The wanted lines must appear as one unbroken block, while other output may come before or
    // after it.
    EXPECT_NE(got.find(want), std::string::npos) << got << "\nwanted:\n" << want;
    EXPECT_NE(got.find("[dvd] path not found: /data/none.bin\n"), std::string::npos) << got;
    EXPECT_NE(got.find("[dvd] open failed: /data/none.bin\n"), std::string::npos) << got;
    EXPECT_NE(got.find("[boot] main returned 3\n"), std::string::npos) << got;
  }
  port::setVirtualFileProvider(port::ProviderSlot::LooseFiles, nullptr);
}

}  // namespace
