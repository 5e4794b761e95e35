/*
 * Turns the recompiler's text inputs into its tables, and escapes text for messages and string
 * literals. A caller reads a file whole with readInputFile and hands the text to one of the
 * loaders, which walk it with splitLines and pick lines apart as views into it. What goes into a
 * table is copied into strings and numbers, so the tables do not depend on the text staying alive.
 * The symbol and version loaders collect the numbers of lines they cannot parse, which
 * badLinesNote makes into a message; the range and hook loaders pass over such lines without a
 * report.
 */
#include "src/recompiler/inputs.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "support/regular_file.h"
#include "support/text_format.h"

namespace qvrc {

// Compared with the whole unit name and tested before the prefixes, so these units stay out
// although "os/" or "pad/" matches them.
const char* const kHleTuExclude[3] = {"os/OSAlloc.c", "os/OSArena.c", "pad/Padclamp.c"};
const char* const kHleTuPrefixes[16] = {"os/",
                                        "gx/",
                                        "vi/",
                                        "pad/",
                                        "dvd/",
                                        "ar/",
                                        "card/",
                                        "ai/",
                                        "dsp/",
                                        "db/",
                                        "si/",
                                        "exi/",
                                        "TRK_MINNOW_DOLPHIN/",
                                        "OdemuExi2/",
                                        "amcstubs/",
                                        "odenotstub/"};

// Blank lines are kept, so index + 1 is the line number the loaders report. A final newline adds
// no extra line: "a\n\nb\n" gives "a", "" and "b". The views point into text, which must outlive
// them.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

static bool isHexDigit(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

static u32 hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return u32(ch - '0');
    if (ch >= 'a' && ch <= 'f') return u32(ch - 'a' + 10);
    return u32(ch - 'A' + 10);
}

// Takes bare digits without "0x". The limit of eight digits keeps the shift from pushing bits out
// of v, and out is left untouched on failure.
bool parseHex(std::string_view s, u32& out) {
    if (s.empty() || s.size() > 8) return false;
    u32 v = 0;
    for (char ch : s) {
        if (!isHexDigit(ch)) return false;
        v = (v << 4) | hexValue(ch);
    }
    out = v;
    return true;
}

std::string fmt(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = support::formatv(format, ap);
    va_end(ap);
    return s;
}

// The status checks come first for the sake of precise messages. The path can change between them
// and the read, so the outcome of the read is tested again below.
support::Result<std::string> readInputFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return support::fail("cannot read " + path);
    if (fs::is_directory(st)) return support::fail(path + " is a directory");
    // The read itself refuses what is not a regular file without blocking,
    // and stops at the cap even if the file grows meanwhile.
    support::FileRead read = support::readRegularFile(path, kMaxInputFile);
    if (read.outcome == support::FileRead::kNotRegular) return support::fail(path + " is not a regular file");
    if (read.outcome == support::FileRead::kTooLarge)
        return support::fail(
            fmt("%s is larger than %llu MiB", path.c_str(), static_cast<unsigned long long>(kMaxInputFile >> 20)));
    if (!read) return support::fail("cannot read " + path);
    // read.bytes is a member, which a plain return would copy; the move avoids copying the whole
    // file.
    return std::move(read.bytes);
}

static bool isWordChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

static size_t hexRun(std::string_view s, size_t pos) {
    size_t e = pos;
    while (e < s.size() && isHexDigit(s[e])) e++;
    return e - pos;
}

static bool isCodeSection(std::string_view s) { return s == "text" || s == "init"; }

namespace {

// The views point into the parsed line, so whatever is kept must be copied, as loadSymbols does.
struct SymbolLine {
    std::string_view name, section, type;
    u32 addr = 0, size = 0;
};

// One line of the map: "name = .section:0xADDR; // type:T size:0xN".
bool parseSymbolLine(std::string_view line, SymbolLine& out) {
    // "main = .text:0x80003100; // type:function size:0x20" gives name "main", section "text"
    // without its dot, address 0x80003100, type "function" and size 0x20. A line starting with a
    // space has an empty name and fails.
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos || sp == 0) return false;
    out.name = line.substr(0, sp);
    // substr shortens a length that is too long but throws for a start past the end. p moves only
    // over characters already matched, so it never exceeds line.size() and a line cut short just
    // fails a comparison.
    if (line.substr(sp, 4) != " = .") return false;
    size_t p = sp + 4;
    size_t colon = line.find(':', p);
    if (colon == std::string_view::npos || colon == p) return false;
    out.section = line.substr(p, colon - p);
    for (char ch : out.section)
        if (!isWordChar(ch)) return false;
    p = colon + 1;
    if (line.substr(p, 2) != "0x") return false;
    p += 2;
    size_t n = hexRun(line, p);
    if (!parseHex(line.substr(p, n), out.addr)) return false;
    p += n;
    constexpr std::string_view kType = "; // type:";
    if (line.substr(p, kType.size()) != kType) return false;
    p += kType.size();
    size_t t = p;
    while (t < line.size() && isWordChar(line[t])) t++;
    if (t == p) return false;
    out.type = line.substr(p, t - p);
    p = t;
    // The size is optional and is read only directly after the type; otherwise it stays 0 and the
    // line still counts as understood.
    out.size = 0;
    constexpr std::string_view kSize = " size:0x";
    if (line.substr(p, kSize.size()) == kSize) {
        p += kSize.size();
        // A size that does not fit 32 bits (or has no digits) makes the line
        // not understood: read as 0 it would drop the symbol unseen.
        size_t sn = hexRun(line, p);
        if (!parseHex(line.substr(p, sn), out.size)) return false;
    }
    return true;
}

}  // namespace

// Functions and objects are stored as they are read, a later line replacing an earlier one with
// the same address or name. Labels wait until the end, because a label's line may stand before
// that of the function around it. badLines may be null.
void loadSymbols(std::string_view text, FuncMap& funcs, ObjectMap& objects, std::vector<size_t>* badLines) {
    // Only the functions of this text: entries the caller already had in funcs, and labels added
    // below, never serve as the function around a label.
    FuncMap fromFunctions;
    std::map<u32, std::string> labels;
    const std::vector<std::string_view> lines = splitLines(text);
    for (size_t number = 1; number <= lines.size(); number++) {
        const std::string_view bare = trim(lines[number - 1]);
        if (bare.empty() || bare.substr(0, 2) == "//" || bare[0] == '#') continue;
        SymbolLine sym;
        if (!parseSymbolLine(lines[number - 1], sym)) {
            if (badLines) badLines->push_back(number);
            continue;
        }
        if (sym.type == "function" && isCodeSection(sym.section)) {
            funcs[sym.addr] = Func{std::string(sym.name), sym.size};
            fromFunctions[sym.addr] = Func{std::string(sym.name), sym.size};
        } else if (sym.type == "object") {
            objects[std::string(sym.name)] = Object{sym.addr, sym.size, number};
        } else if (sym.type == "label" && isCodeSection(sym.section)) {
            labels[sym.addr] = std::string(sym.name);
        }
    }
    // Labels inside a function are alternate entries running to its end.
    for (const auto& [addr, name] : labels) {
        // upper_bound finds the first function starting after addr, so the one before it is the
        // last that starts at or before addr. At begin() there is none. With a function at
        // 0x80003100 of size 0x40, a label at 0x80003110 becomes an entry of size 0x30.
        auto it = fromFunctions.upper_bound(addr);
        if (it == fromFunctions.begin()) continue;
        --it;
        const u32 start = it->first;
        // In 64 bits because the sum can pass the 32-bit range: 0xFFFFFFF0 + 0x20 would wrap to
        // 0x10 and the label would seem to lie outside.
        const u64 end = u64(start) + it->second.size;
        // A label on the function's first word leaves the function's own name in place. A function
        // of size 0 contains no label.
        if (addr == start || u64(addr) >= end) continue;
        funcs[addr] = Func{name, u32(end - addr)};
    }
}

bool isHleTu(std::string_view unit) {
    for (const char* ex : kHleTuExclude)
        if (unit == ex) return false;
    for (const char* pre : kHleTuPrefixes)
        if (unit.substr(0, std::string_view(pre).size()) == pre) return true;
    return false;
}

static size_t skipBlanks(std::string_view s, size_t p) {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) p++;
    return p;
}

std::vector<TuRange> loadHleRanges(std::string_view text) {
    std::vector<TuRange> out;
    std::string unit;
    for (std::string_view line : splitLines(text)) {
        // An unindented line ending in a colon names the unit for the indented lines after it, up
        // to the next such line. "Sections:" has the same shape but is not a unit.
        if (!line.empty() && line[0] != '\t' && line[0] != ' ' && line.back() == ':' && line != "Sections:") {
            unit = std::string(line.substr(0, line.size() - 1));
            continue;
        }
        if (unit.empty() || !isHleTu(unit)) continue;
        size_t p = skipBlanks(line, 0);
        if (p == 0) continue;
        std::string_view sec = line.substr(p, 5);
        if (sec != ".text" && sec != ".init") continue;
        size_t q = skipBlanks(line, p + 5);
        // At least one blank must follow the five characters, which keeps out longer section names
        // such as ".text2".
        if (q == p + 5) continue;
        if (line.substr(q, 8) != "start:0x") continue;
        q += 8;
        size_t spc = line.find(' ', q);
        if (spc == std::string_view::npos) continue;
        u32 lo = 0, hi = 0;
        if (!parseHex(line.substr(q, spc - q), lo)) continue;
        q = spc + 1;
        if (line.substr(q, 6) != "end:0x") continue;
        q += 6;
        if (!parseHex(line.substr(q, hexRun(line, q)), hi)) continue;
        out.push_back(TuRange{lo, hi});
    }
    return out;
}

VersionMap loadVersionMap(std::string_view text, std::vector<size_t>* badLines) {
    VersionMap map;
    const std::vector<std::string_view> lines = splitLines(text);
    for (size_t number = 1; number <= lines.size(); number++) {
        std::string_view line = trim(lines[number - 1]);
        if (line.empty() || line[0] == '#') continue;
        size_t s1 = line.find(' ');
        // Only the first two spaces split the line, so the last field may contain spaces itself:
        // "80003100 f 1 2" gives the name "f" and the text "1 2". A repeated address keeps its
        // last line.
        size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
        u32 addr = 0;
        if (s2 == std::string_view::npos || !parseHex(line.substr(0, s1), addr)) {
            if (badLines) badLines->push_back(number);
            continue;
        }
        map[addr] = VersionEntry{std::string(line.substr(s1 + 1, s2 - s1 - 1)), std::string(trim(line.substr(s2 + 1)))};
    }
    return map;
}

static std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t p = 0;
    while (p < line.size()) {
        p = skipBlanks(line, p);
        size_t e = p;
        while (e < line.size() && line[e] != ' ' && line[e] != '\t') e++;
        // Trailing blanks leave e equal to p, and no empty word is added.
        if (e > p) out.push_back(line.substr(p, e - p));
        p = e;
    }
    return out;
}

// strtoul-style: leading decimal digits, 0 when there are none. Saturates
// instead of wrapping so a huge id cannot alias a valid one.
static u32 decimalPrefix(std::string_view s) {
    u64 v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') break;
        v = v * 10 + u64(ch - '0');
        // Tested after each digit, so v is below 2^32 before every multiplication and cannot
        // overflow 64 bits.
        if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return u32(v);
}

// A line is either a name or "patch ID ADDR WORD", with the marks "us" and "pal" after it. An
// address may carry several patches, kept in the order of the text.
HookList loadHooks(std::string_view text, bool european) {
    HookList out;
    for (std::string_view raw : splitLines(text)) {
        std::string_view line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string_view> w = words(line);
        if (w.empty()) continue;
        const bool patch = w[0] == "patch";
        bool us = false, pal = false;
        // Starts behind the fixed fields, so that a name or patch field is not taken for a mark.
        for (size_t i = patch ? 4 : 1; i < w.size(); i++) {
            if (w[i] == "us") us = true;
            if (w[i] == "pal") pal = true;
        }
        // A line without marks counts as "us" alone. One marked "pal" applies only when european
        // is set, and one with both marks applies either way.
        const bool applies = european ? pal : (us || !pal);
        if (!applies) continue;
        if (!patch) {
            out.names.insert(std::string(w[0]));
            continue;
        }
        if (w.size() < 4) continue;
        u32 addr = 0, word = 0;
        if (!parseHex(w[2], addr) || !parseHex(w[3], word)) continue;
        out.patches[addr].push_back(Patch{decimalPrefix(w[1]), word});
    }
    return out;
}

std::string badLinesNote(const char* file, const std::vector<size_t>& badLines) {
    if (badLines.empty()) return "";
    std::string note = fmt("%s: %zu line%s not understood (line%s", file, badLines.size(),
                           badLines.size() == 1 ? "" : "s", badLines.size() == 1 ? "" : "s");
    for (size_t i = 0; i < badLines.size() && i < 5; i++) note += fmt("%s %zu", i ? "," : "", badLines[i]);
    return note + (badLines.size() > 5 ? ", ...)" : ")");
}

// max counts input bytes, not output characters, and an escaped byte takes four. A tab between "a"
// and "b" with max 2 gives "a\x09...". The backslash is escaped too, so a literal "\x09" in the
// input cannot be mistaken for a tab.
std::string printable(std::string_view s, size_t max) {
    std::string out;
    for (unsigned char ch : s.substr(0, max)) {
        if (ch < 0x20 || ch > 0x7E || ch == '\\') out += fmt("\\x%02X", ch);
        else out += char(ch);
    }
    if (s.size() > max) out += "...";
    return out;
}

std::string cEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Read as unsigned, since with a signed char a byte from 0x80 up would be negative and print
    // as a long octal number that does not fit buf.
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\' || ch < 0x20 || ch > 0x7E) {
            // Octal escapes take at most three digits, so the next character can
            // never be swallowed.
            char buf[8];
            // The padding to three digits matters as well: byte 1 before the character "7" gives
            // \0017, while \17 would be read as the single byte 15.
            std::snprintf(buf, sizeof buf, "\\%03o", ch);
            out += buf;
        } else {
            out += char(ch);
        }
    }
    return out;
}

}  // namespace qvrc
