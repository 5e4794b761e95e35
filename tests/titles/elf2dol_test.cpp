// Checks tools/elf2dol.py against the binutils' own view of the same ELF.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) { return test_support::readText(p); }

struct Proc {
    int code = -1;
    std::string out;
};

// Runs a shell command, capturing standard output and error together.
Proc run(const std::string& cmd) {
    // The redirection is appended as text, so it covers only the last command of a list or
    // pipeline; the callers here pass single commands.
    test_support::CommandResult c = test_support::runCommand(cmd + " 2>&1");
    Proc r;
    r.code = c.code;
    r.out = std::move(c.out);
    return r;
}

// Reads a big-endian word, the byte order of both the DOL and the PowerPC ELF header. The uint8_t
// casts matter where char is signed: a byte 0x80 would otherwise widen to 0xFFFFFF80 and spoil the
// bits above it. The caller must make sure that off + 3 lies inside the string.
uint32_t be32(const std::string& b, size_t off) {
    return (uint32_t(uint8_t(b[off])) << 24) | (uint32_t(uint8_t(b[off + 1])) << 16) |
           (uint32_t(uint8_t(b[off + 2])) << 8) | uint32_t(uint8_t(b[off + 3]));
}

std::string binutil(const char* tool) {
    // Cuts exactly three characters, so PPC_GCC must end in "gcc".
    std::string gcc = PPC_GCC;
    return gcc.substr(0, gcc.size() - 3) + tool;  // powerpc-linux-gnu-gcc -> ...-<tool>
}

// The ELF stays a path because the binutils take a file; the converter's four outputs are held as
// file contents.
struct Converted {
    fs::path elf;
    std::string dol, symbols, splits, hooks;
};

Converted load(const char* title) {
    Converted c;
    fs::path dir = fs::path(TITLES_DIR) / title;
    c.elf = dir / "title.elf";
    c.dol = readFile(dir / "main.dol");
    c.symbols = readFile(dir / "symbols.txt");
    c.splits = readFile(dir / "splits.txt");
    c.hooks = readFile(dir / "hooks.txt");
    return c;
}

using test_support::TempDir;

TEST(Elf2Dol, SectionsHoldTheElfImage) {
    for (const char* title : {"hello", "jumptable"}) {
        SCOPED_TRACE(title);
        Converted c = load(title);
        // A DOL header is 0x100 bytes long, so this check keeps the header reads below inside the
        // string.
        ASSERT_GE(c.dol.size(), 0x100u);
        TempDir tmp;
        fs::path flat = tmp.path() / "flat.bin";
        // objcopy's flat image starts at the lowest loaded address.
        Proc oc = run(binutil("objcopy") + " -O binary " + c.elf.string() + " " + flat.string());
        ASSERT_EQ(oc.code, 0) << oc.out;
        std::string image = readFile(flat);
        // The address that image[0] stands for. The comparison holds only while the title's lowest
        // loaded section is linked here.
        const uint32_t base = 0x80003100;
        // Marks the image bytes that some DOL section carries, for the check for lost bytes after
        // the loop.
        std::vector<bool> covered(image.size());
        int textSlots = 0;
        // The header has 7 text slots, then 11 data slots, described by three parallel tables:
        // file offsets at 0, addresses at 0x48, sizes at 0x90. Slot 7, the first data slot, has
        // its words at 0x1C, 0x64 and 0xAC.
        for (int i = 0; i < 18; ++i) {
            uint32_t off = be32(c.dol, 4 * i), addr = be32(c.dol, 0x48 + 4 * i), size = be32(c.dol, 0x90 + 4 * i);
            if (size == 0) continue;
            if (i < 7) ++textSlots;
            EXPECT_EQ(size % 4, 0u);
            EXPECT_EQ(off % 32, 0u);
            // The sum is widened to 64 bits because it could wrap in 32: offset 0xFFFFFFE0 plus
            // size 0x40 would give 0x20 and pass.
            ASSERT_LE(uint64_t(off) + size, c.dol.size());
            // Must come before the unsigned subtraction below, which would wrap for an address
            // under base.
            ASSERT_GE(addr, base);
            for (uint32_t k = 0; k < size; ++k) {
                uint32_t at = addr - base + k;
                // A section may run past the flat image, but its extra bytes must be zero.
                char want = at < image.size() ? image[at] : 0;
                ASSERT_EQ(c.dol[off + k], want) << "slot " << i << " at " << std::hex << addr + k;
                if (at < image.size()) covered[at] = true;
            }
        }
        EXPECT_GE(textSlots, 1);
        // An uncovered zero may be filler that objcopy put between sections, so only a nonzero
        // byte outside every section counts as lost.
        for (size_t k = 0; k < image.size(); ++k) {
            ASSERT_TRUE(image[k] == 0 || covered[k]) << "byte at " << std::hex << base + k << " lost";
        }
        // Text slots start where the code was linked; the entry is _start.
        EXPECT_EQ(be32(c.dol, 0x48), base);
        std::string elf = readFile(c.elf);
        // Offset 24 is the entry field of a 32-bit ELF header, and 0xE0 is the DOL's entry word.
        EXPECT_EQ(be32(c.dol, 0xE0), be32(elf, 24));
    }
}

TEST(Elf2Dol, SymbolMapAgreesWithNm) {
    Converted c = load("jumptable");
    // The pattern must match a whole line, so a change in the map's format fails here. Group 1 is
    // the name and group 3 the address; the full line is kept for the later substring checks.
    const std::regex line(
        R"(^(\S+) = \.([A-Za-z0-9_]+):0x([0-9A-F]{8}); // type:(function|object|label)( size:0x[0-9A-F]+)? scope:(global|local)$)");
    std::map<std::string, std::pair<uint32_t, std::string>> byName;  // name -> (addr, rest)
    std::istringstream in(c.symbols);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        // emplace refuses a key that is already present, which is how a repeated name shows up.
        EXPECT_TRUE(byName.emplace(m[1], std::make_pair(std::stoul(m[3], nullptr, 16), l)).second)
            << "duplicate name " << m[1];
    }
    // Every sized function nm reports is in the map with its address and size.
    Proc nm = run(binutil("nm") + " -S --defined-only " + c.elf.string());
    ASSERT_EQ(nm.code, 0) << nm.out;
    std::istringstream ns(nm.out);
    int functions = 0;
    while (std::getline(ns, l)) {
        std::istringstream ls(l);
        std::string addr, size, type, name;
        // nm prints no size for some symbols, leaving three fields. "80003100 T _start" puts T in
        // size and _start in type, then the read of name fails and the line is skipped.
        if (!(ls >> addr >> size >> type >> name) || (type != "T" && type != "t")) continue;
        auto it = byName.find(name);
        ASSERT_NE(it, byName.end()) << name;
        EXPECT_EQ(it->second.first, std::stoul(addr, nullptr, 16)) << name;
        char want[64];
        // Rewrites nm's zero-padded size in the map's form: 00000018 becomes 0x18.
        snprintf(want, sizeof want, "// type:function size:0x%lX", std::stoul(size, nullptr, 16));
        EXPECT_NE(it->second.second.find(want), std::string::npos) << it->second.second;
        ++functions;
    }
    // Keeps the test from passing when the loop above matched few or no lines.
    EXPECT_GT(functions, 10);
    // Asserted first because operator[] would insert an empty entry for a missing name.
    ASSERT_TRUE(byName.count("jumptable_dispatch"));
    EXPECT_NE(byName["jumptable_dispatch"].second.find(".rodata:"), std::string::npos);
    // The space after 0x18 ends the number, so a size such as 0x180 does not match.
    EXPECT_NE(byName["jumptable_dispatch"].second.find("type:object size:0x18 "), std::string::npos);
    EXPECT_NE(byName["OSReport"].second.find(".text:"), std::string::npos);
}

TEST(Elf2Dol, LabelsAndSplits) {
    Converted c = load("jumptable");
    // The OS and VI stubs are units of their own; game code is in none.
    std::regex unit(R"(^(\S+):\n\t\.text {7}start:0x([0-9A-F]{8}) end:0x([0-9A-F]{8})$)", std::regex::multiline);
    std::map<std::string, std::pair<uint32_t, uint32_t>> units;
    for (auto it = std::sregex_iterator(c.splits.begin(), c.splits.end(), unit); it != std::sregex_iterator(); ++it)
        units[(*it)[1]] = {std::stoul((*it)[2], nullptr, 16), std::stoul((*it)[3], nullptr, 16)};
    ASSERT_TRUE(units.count("os/os_stubs.c")) << c.splits;
    ASSERT_TRUE(units.count("vi/vi_stubs.c")) << c.splits;
    // rfind with position 0 can match only at the start, so this tests that the file begins with
    // the heading.
    EXPECT_EQ(c.splits.rfind("Sections:\n", 0), 0u);
    // Looks a name up in the symbol map and gives 0 if it is absent; 0 lies below every MEM1
    // address, so a membership check expected to be true fails. The name goes into the pattern
    // unescaped, so pass plain identifiers only.
    auto addrOf = [&](const std::string& name) {
        std::smatch m;
        std::regex r("^" + name + R"( = \.\w+:0x([0-9A-F]{8});)", std::regex::multiline);
        return std::regex_search(c.symbols, m, r) ? uint32_t(std::stoul(m[1], nullptr, 16)) : 0u;
    };
    // The end address is exclusive. The unit must exist, which the assertions above ensure for
    // both names used here.
    auto in = [&](const char* u, uint32_t a) { return a >= units[u].first && a < units[u].second; };
    for (const char* f : {"OSInit", "OSReport", "__init_user"}) EXPECT_TRUE(in("os/os_stubs.c", addrOf(f))) << f;
    EXPECT_TRUE(in("vi/vi_stubs.c", addrOf("VISetNextFrameBuffer")));
    for (const char* f : {"main", "report", "OSSetArenaLo", "__init_registers", "dispatch"}) {
        EXPECT_FALSE(in("os/os_stubs.c", addrOf(f))) << f;
        EXPECT_FALSE(in("vi/vi_stubs.c", addrOf(f))) << f;
    }
    EXPECT_NE(c.hooks.find('#'), std::string::npos);

    Converted ctl = load("control");
    EXPECT_NE(ctl.symbols.find("multi_second = .text:0x"), std::string::npos);
    EXPECT_NE(ctl.symbols.find("// type:label scope:global"), std::string::npos);
    EXPECT_NE(ctl.symbols.find("kEntryTable = .data:0x"), std::string::npos);
}

TEST(Elf2Dol, RefusesBadInput) {
    TempDir tmp;
    std::string tool = std::string(PYTHON) + " " + ELF2DOL + " ";
    Proc usage = run(tool);
    // The tool answers wrong usage with 2 and input it refuses with 1, so the two cases can be
    // told apart.
    EXPECT_EQ(usage.code, 2);
    EXPECT_NE(usage.out.find("usage: elf2dol.py"), std::string::npos);

    fs::path junk = tmp.path() / "junk.elf";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool runs.
    std::ofstream(junk) << "this is not an ELF file";
    Proc r = run(tool + junk.string() + " " + (tmp.path() / "out").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("not an ELF file"), std::string::npos) << r.out;
    // A refused conversion must not leave a main.dol behind.
    EXPECT_FALSE(fs::exists(tmp.path() / "out" / "main.dol"));

    // Code linked outside MEM1 cannot be a DOL.
    fs::path src = tmp.path() / "low.c";
    std::ofstream(src) << "int main(void) { return 0; }\nvoid _start(void) { main(); }\n";
    fs::path low = tmp.path() / "low.elf";
    // 0x10000000 is far below 0x80000000, where MEM1 begins; the ELF itself is valid, so only the
    // address can cause the refusal.
    Proc cc = run(std::string(PPC_GCC) + " -O2 -ffreestanding -nostdlib -static -Wl,-Ttext=0x10000000 -o " +
                  low.string() + " " + src.string());
    ASSERT_EQ(cc.code, 0) << cc.out;
    r = run(tool + low.string() + " " + (tmp.path() / "out").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("lies outside MEM1"), std::string::npos) << r.out;
}

// Builds a small ELF at run time from the given sources (written to the temp
// folder) and converts it.
Proc buildAndConvert(const TempDir& tmp, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string srcs;
    for (const auto& [name, text] : files) {
        std::ofstream(tmp.path() / name) << text;
        srcs += " " + (tmp.path() / name).string();
    }
    const fs::path elf = tmp.path() / "t.elf";
    Proc cc = run(std::string(PPC_GCC) +
                  " -O2 -ffreestanding -nostdlib -static -Wl,--build-id=none -Wl,-Ttext=0x80003100 -o " + elf.string() +
                  srcs);
    // A failed compile returns the compiler's own result, so the caller's check on the code prints
    // its messages. On success the converted files are in the "out" folder under tmp.
    if (cc.code != 0) return cc;
    return run(std::string(PYTHON) + " " + ELF2DOL + " " + elf.string() + " " + (tmp.path() / "out").string());
}

TEST(Elf2Dol, GivesEveryNameOnce) {
    TempDir tmp;
    // Two units with a local function of the same name; a name with a space.
    Proc r = buildAndConvert(tmp, {{"a.c",
                                    "static __attribute__((noinline)) int helper(int x) { return x + 1; }\n"
                                    "int a(int x) { return helper(x) * 2; }\n"
                                    "void _start(void) {}\n"},
                                   {"b.c",
                                    "static __attribute__((noinline)) int helper(int x) { return x * 3; }\n"
                                    "int b(int x) { return helper(x) - 1; }\n"},
                                   {"c.S",
                                    ".text\n.globl \"we ird\"\n.type \"we ird\",@function\n"
                                    "\"we ird\": blr\n.size \"we ird\",4\n"}});
    ASSERT_EQ(r.code, 0) << r.out;
    // The added newline lets a search for "\nhelper" match on the first line of the map as well.
    const std::string map = "\n" + readFile(tmp.path() / "out" / "symbols.txt");
    EXPECT_NE(map.find("\nhelper = .text:0x"), std::string::npos) << map;
    // One helper keeps its plain name and the other gets its address as a suffix. The back
    // reference requires both numbers to be equal, as in helper_80003110 = .text:0x80003110.
    EXPECT_TRUE(std::regex_search(map, std::regex(R"(\nhelper_([0-9A-F]{8}) = \.text:0x\1;)"))) << map;
    EXPECT_NE(map.find("we_ird = .text:0x"), std::string::npos) << map;
    EXPECT_EQ(map.find("we ird"), std::string::npos);
}

TEST(Elf2Dol, RefusesMoreCodeRangesThanSlots) {
    TempDir tmp;
    // Eight code sections a page apart cannot share the seven text slots.
    std::string asmText;
    // The 4096-byte alignment leaves wide gaps between the four-byte functions, so neighbouring
    // sections cannot be joined into one range.
    for (int i = 0; i < 8; ++i)
        asmText +=
            ".section .c" + std::to_string(i) + ",\"ax\",@progbits\n.balign 4096\nf" + std::to_string(i) + ": blr\n";
    asmText += ".text\n.globl _start\n_start: blr\n";
    Proc r = buildAndConvert(tmp, {{"many.S", asmText}});
    EXPECT_EQ(r.code, 1) << r.out;
    // Nine ranges: the eight numbered sections and .text, which holds _start.
    EXPECT_NE(r.out.find("too many text ranges for a DOL (9 > 7)"), std::string::npos) << r.out;
}

}  // namespace
