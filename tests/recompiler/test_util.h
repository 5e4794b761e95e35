// Shared helpers of the recompiler tests: in-memory DOL images, temporary
// folders, running outside tools, assembling PowerPC code.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "src/recompiler/recompiler.h"
#include "tests/support/shell_command.h"
#include "tests/support/test_files.h"

namespace qvrc::test {

// The generated lines without the note that names each instruction
// ("  // 80003104  addi r3,r3,1"); a note-only line keeps the emitter's own
// comment ("// 80003104  sync (cache/sync)" reads "// cache/sync", a nop "// nop"). Tests of the translation compare
// the code; the notes have their own test.
inline std::vector<std::string> withoutNotes(std::vector<std::string> lines) {
    auto isNote = [](const std::string& l, size_t at) {
        if (l.compare(at, 3, "// ") != 0 || l.size() < at + 13 || l.compare(at + 11, 2, "  ") != 0) return false;
        for (size_t i = at + 3; i < at + 11; i++)
            if (!std::isxdigit(static_cast<unsigned char>(l[i]))) return false;
        return true;
    };
    for (std::string& l : lines) {
        const size_t text = l.find_first_not_of(' ');
        if (text != std::string::npos && isNote(l, text)) {
            std::string why = l.substr(text + 13);
            const size_t open = why.find(" (");
            if (open != std::string::npos && why.back() == ')') why = why.substr(open + 2, why.size() - open - 3);
            l = l.substr(0, text) + "// " + why;
            continue;
        }
        const size_t at = l.rfind("  // ");
        if (at != std::string::npos && isNote(l, at + 2)) l.erase(at);
    }
    return lines;
}

struct SectionWords {
    u32 addr;
    std::vector<u32> words;
};

// A DOL with the given text sections (slots 0..) and data sections (slots 7..).
inline std::vector<u8> makeDol(const std::vector<SectionWords>& text, const std::vector<SectionWords>& data = {}) {
    std::vector<u8> out(0x100, 0);
    auto put = [&](size_t off, u32 v) {
        out[off] = u8(v >> 24);
        out[off + 1] = u8(v >> 16);
        out[off + 2] = u8(v >> 8);
        out[off + 3] = u8(v);
    };
    auto add = [&](u32 slot, const SectionWords& s) {
        put(4 * slot, u32(out.size()));
        put(0x48 + 4 * slot, s.addr);
        put(0x90 + 4 * slot, u32(s.words.size() * 4));
        for (u32 w : s.words) {
            out.resize(out.size() + 4);
            put(out.size() - 4, w);
        }
    };
    for (size_t i = 0; i < text.size(); i++) add(u32(i), text[i]);
    for (size_t i = 0; i < data.size(); i++) add(u32(7 + i), data[i]);
    return out;
}

inline std::string symLine(const std::string& name, u32 addr, u32 size, const char* type = "function",
                           const char* section = "text") {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s = .%s:0x%08X; // type:%s size:0x%X scope:global\n", name.c_str(), section, addr,
                  type, size);
    return buf;
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvrc_test_XXXXXX").string();
        const char* p = mkdtemp(tmpl.data());
        path_ = p ? p : std::filesystem::temp_directory_path();
    }
    ~TempDir() {
        if (!std::getenv("QVRC_KEEP_TEST_DIRS")) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void writeText(const std::string& path, const std::string& text) { test_support::writeText(path, text); }

inline std::string readText(const std::string& path) { return test_support::readText(path); }

// Runs a shell command; output (stdout and stderr) goes to `output`.
inline int run(const std::string& cmd, std::string* output = nullptr) {
    test_support::CommandResult r = test_support::runCommand(cmd + " 2>&1");
    if (output) *output = std::move(r.out);
    return r.code;
}

inline bool haveTool(const std::string& name) { return run("command -v " + name + " >/dev/null") == 0; }

// Assembles one instruction per line and returns their words in order.
inline std::vector<u32> assemble(const std::vector<std::string>& lines, std::string* log = nullptr) {
    TempDir dir;
    std::string src = "\t.text\n";
    for (const std::string& l : lines) src += "\t" + l + "\n";
    writeText(dir / "a.s", src);
    std::string out;
    if (run("powerpc-linux-gnu-as -mregnames -m750cl -o " + dir / "a.o" + " " + dir / "a.s", &out) != 0 ||
        run("powerpc-linux-gnu-objcopy -O binary -j .text " + dir / "a.o" + " " + dir / "a.bin", &out) != 0) {
        if (log) *log = out;
        return {};
    }
    const std::string bin = readText(dir / "a.bin");
    std::vector<u32> words;
    for (size_t i = 0; i + 3 < bin.size(); i += 4)
        words.push_back((u32(u8(bin[i])) << 24) | (u32(u8(bin[i + 1])) << 16) | (u32(u8(bin[i + 2])) << 8) |
                        u32(u8(bin[i + 3])));
    return words;
}

// Lines assembled at `at` into a DOL of their own: its bytes (empty, with the
// assembler's log, where they did not assemble) and the end of the words.
struct AssembledDol {
    std::vector<u8> bytes;
    u32 end = 0;
    std::string log;
};
inline AssembledDol assembleDol(u32 at, const std::vector<std::string>& lines) {
    AssembledDol a;
    const std::vector<u32> words = assemble(lines, &a.log);
    if (words.empty()) return a;
    a.bytes = makeDol({{at, words}});
    a.end = at + 4 * u32(words.size());
    return a;
}

}  // namespace qvrc::test
