// A PowerPC title built here with the cross compiler reads a real disc image
// through the DVD replacements: recompiled, compiled into a game module,
// booted through the boot thread and run to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "port/providers/virtual_file.h"
#include "prism/dvd/dvd.h"
#include "src/recomp/console/dvd/hle_dvd.h"
#include "tests/prism/dvd/dvd_title.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace {

using namespace ppcguest;

// One loose file served in place of the disc.
const char kHello[] = "hello from a provider";
recomp::dvd::VirtualFileId openLoose(const char* path) {
    return std::strcmp(path, "/extra/hello.txt") == 0 ? 0x54000000 : -1;
}
bool isLoose(recomp::dvd::VirtualFileId id) { return id == 0x54000000; }
u32 looseSize(recomp::dvd::VirtualFileId id) { return isLoose(id) ? u32(sizeof kHello - 1) : 0; }
s32 readLoose(recomp::dvd::VirtualFileId id, void* dst, u32 length, u32 offset) {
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
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol));
    recomp::dvd::VirtualFileProvider loose;
    loose.open = openLoose;
    loose.isId = isLoose;
    loose.size = looseSize;
    loose.read = readLoose;
    recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::LooseFiles, &loose);

    const dvdtest::Bytes& a = *dvdtest::title().file("data/a.txt");
    const int len = int(a.size());
    const std::string want = "open1 len" + std::to_string(len) + " read12 " + shown(a, 0, 12) + " tail6 " +
                             shown(a, a.size() - 6, 6) + " \n" + "async1 busy1 done5 same1 state0 " + shown(a, 6, 5) +
                             " \n" + "fast1 len40000 read1000 missing-1 open0 \n" + "a.txt b.bin sub/ \n" +
                             "sub1 len21 read21 hello from a provider \n";
    // The same title on the GCM and on each of wit's conversions of it.
    for (const auto& [label, image] : dvdtest::convertedImages().all) {
        SCOPED_TRACE(label);
        ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
        ASSERT_TRUE(prism::dvd::open_disc(image.c_str()));
        const std::string got = bootAndRun();
        prism::dvd::shutdown();
        EXPECT_NE(got.find(want), std::string::npos) << got << "\nwanted:\n" << want;
        EXPECT_NE(got.find("[dvd] path not found: /data/none.bin\n"), std::string::npos) << got;
        EXPECT_NE(got.find("[dvd] open failed: /data/none.bin\n"), std::string::npos) << got;
        EXPECT_NE(got.find("[boot] main returned 3\n"), std::string::npos) << got;
    }
    recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::LooseFiles, nullptr);
}

}  // namespace
