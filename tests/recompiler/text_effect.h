// What generated code names, read from its text: the test's own account of
// a piece's effect, against which the effects the translator records as it
// makes the pieces are checked. A local is a name as the assembler writes it
// (r3, f1, ps1, cr0, lr, ctr, ca, so, ov, fpcc) that is no member and stands
// before any "//"; one followed by a plain "=" is stored, "op=" and "++"/"--"
// update it, every other occurrence reads it.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "src/recompiler/inputs.h"
#include "src/recompiler/stmt.h"

namespace qvrc::test {

// A character of a C identifier.
inline bool isIdChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

inline bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

inline LineLocals scanLocals(const std::string& line) {
    LineLocals out;
    const size_t n = line.size();
    auto isId = isIdChar;
    for (size_t i = 0; i < n;) {
        const char ch = line[i];
        if (ch == '/' && i + 1 < n && line[i + 1] == '/') break;
        if (!isId(ch)) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < n && isId(line[j])) j++;
        const bool member = i > 0 && (line[i - 1] == '.' || (i > 1 && line[i - 1] == '>' && line[i - 2] == '-'));
        const int k = std::isdigit(static_cast<unsigned char>(ch)) || member ? -1 : localIndex(line.data() + i, j - i);
        if (k >= 0) {
            const size_t idx = size_t(k);
            out.used[idx] = true;
            size_t a = j;
            while (a < n && line[a] == ' ') a++;
            const bool plain = a < n && line[a] == '=' && (a + 1 >= n || line[a + 1] != '=');
            bool update = false;  // "x op= ", "x++", "x--", "++x", "--x"
            if (a + 1 < n && line[a + 1] == '=' && std::string_view("+-*/|&^%").find(line[a]) != std::string_view::npos)
                update = true;
            if (a + 2 < n && line[a + 2] == '=' && (line.compare(a, 2, "<<") == 0 || line.compare(a, 2, ">>") == 0))
                update = true;
            if (a + 1 < n && (line.compare(a, 2, "++") == 0 || line.compare(a, 2, "--") == 0)) update = true;
            if (i >= 2 && (line.compare(i - 2, 2, "++") == 0 || line.compare(i - 2, 2, "--") == 0)) update = true;
            if (plain) out.stored[idx] = true;
            if (plain || update) out.written[idx] = true;
            if (!plain) out.read[idx] = true;
        }
        i = j;
    }
    return out;
}

// The bits of CR field `field` that text reads: one bit where it is only
// tested ("(cr5 & kGt)", "crGet(cr5, kGt)"), all four for any other read. A
// plain store to the field ("cr5 = ") is no read.
inline u32 crReadBits(std::string_view text, int field) {
    static constexpr const char* kBits[] = {"kSo", "kEq", "kGt", "kLt"};  // bit 0 up
    const std::string name = fmt("cr%d", field);
    u32 mask = 0;
    for (size_t at = 0; (at = text.find(name, at)) != std::string_view::npos; at += name.size()) {
        const size_t end = at + name.size();
        if ((at > 0 && (isIdChar(text[at - 1]) || text[at - 1] == '.')) || (end < text.size() && isIdChar(text[end])))
            continue;
        const std::string_view before = text.substr(0, at), after = text.substr(end);
        int bit = -1;
        for (int b = 0; b < 4; b++) {
            if ((endsWith(before, "(") && startsWith(after, std::string(" & ") + kBits[b] + ")")) ||
                (endsWith(before, "crGet(") && startsWith(after, std::string(", ") + kBits[b] + ")")))
                bit = b;
        }
        if (bit >= 0) {
            mask |= 1u << bit;
            continue;
        }
        size_t a = 0;
        while (a < after.size() && after[a] == ' ') a++;
        if (a < after.size() && after[a] == '=' && (a + 1 >= after.size() || after[a + 1] != '=')) continue;
        mask |= 0xFu;
    }
    return mask;
}

inline bool isControlWord(std::string_view w) {
    return w == "if" || w == "goto" || w == "return" || w == "switch" || w == "case" || w == "default" ||
           w == "while" || w == "for" || w == "do" || w == "break" || w == "continue";
}

// The effect of a piece of code as its text shows it.
inline Effect textEffect(std::string_view code) {
    Effect e;
    e.locals = scanLocals(std::string(code));
    for (int field = 0; field < 8; field++)
        if (e.locals.used[size_t(kFirstCrf + field)]) e.crRead |= crReadBits(code, field) << (4 * field);
    for (size_t i = 0; i < code.size();) {
        if (!isIdChar(code[i])) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < code.size() && isIdChar(code[j])) j++;
        const std::string_view w = code.substr(i, j - i);
        if (isControlWord(w)) e.control = true;
        if (w == "spill" || w == "reload") e.sync = true;
        i = j;
    }
    // Every other use of the context must be of a member that is no register home.
    for (const char* home : {"c.r[", "c.f[", "c.ps1[", "c.cr[", "(c)", "(c,", ", c)"})
        if (code.find(home) != std::string_view::npos) e.sync = true;
    for (const char* home :
         {"c.lr", "c.ctr", "c.ca", "c.so", "c.ov", "c.call", "c.unimplemented", "c.mfspr", "c.mtspr", "c.mftb"}) {
        const size_t at = code.find(home);
        if (at != std::string_view::npos) {
            const size_t end = at + std::string_view(home).size();
            if (end >= code.size() || !isIdChar(code[end])) e.sync = true;
        }
    }
    for (const char* outside : {"spill()", "reload()", "(c)", "(c,", ", c)", "c.f[", "c.call("})
        if (code.find(outside) != std::string_view::npos) e.context = true;
    e.mem = code.find("(mem") != std::string_view::npos;
    return e;
}

}  // namespace qvrc::test
