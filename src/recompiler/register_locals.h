// The guest registers of an emitted function as C++ locals: their names
// (r3, f1, ps1 for paired-single slot 1, cr0, lr, ctr, ca, so, ov, fpcc), their
// homes in the context, and how a generated line reads and writes them.
#pragma once

#include <bitset>
#include <string>
#include <vector>

namespace qvrc {

// GPRs, FPRs, paired-single slot 1, CR fields, then lr, ctr, ca, so, ov and
// fpcc (FPSCR's condition code, bits 16-19, which the compares set: kept
// apart from the rest of FPSCR, so a compare in a loop needs no store).
constexpr int kFirstFpr = 32, kFirstPs1 = 64, kFirstCrf = 96, kFirstSpecial = 104;
constexpr int kLrLocal = kFirstSpecial;
constexpr int kFpccLocal = kFirstSpecial + 5;
constexpr int kLocalCount = kFirstSpecial + 6;
using LocalSet = std::bitset<kLocalCount>;

enum LocalKind { kGprLocal, kFprLocal, kPs1Local, kCrfLocal, kSpecialLocal };
LocalKind localKind(int i);
// Index of the local named by the identifier s[0, n), or -1.
int localIndex(const char* s, size_t n);
std::string localName(int i);
std::string homeOf(int i);  // "c.r[3]", "c.cr[0]", "c.lr"; fpcc's is a field of "c.fpscr"
std::string loadOf(int i);  // the home as read into the local: "c.r[3]", "c.so & 1u"
// "c.cr[0] = u8(cr0);": the statement that writes local i back.
const std::string& spillOf(int i);
const std::string& reloadOf(int i);  // "cr0 = c.cr[0];"
// The whole FPSCR word with the fpcc local in its field.
inline constexpr const char* kFpscrWithFpcc = "(c.fpscr & 0xFFFF0FFFu) | (fpcc << 12)";

// The locals a piece of generated code names, and how: a plain "=" stores,
// "x op= ", "x++", "--x" store and read, every other use reads.
struct LineLocals {
    LocalSet used;     // named at all
    LocalSet written;  // stored to in any form
    LocalSet stored;   // stored to with a plain "="
    LocalSet read;     // read (compound updates included)
};

}  // namespace qvrc
