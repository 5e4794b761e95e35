/*
 * Translates between a local's index, its name in generated code and its home in the context. The
 * index ranges in the header drive everything: localKind sorts an index into its range, and the
 * name, home and load texts are built from that. The spill and reload statements combine those
 * texts once into a shared table. Callers must pass indexes from 0 to kLocalCount - 1, as no
 * function here checks them.
 */
#include "src/recompiler/register_locals.h"

#include <cctype>
#include <string_view>

#include "src/recompiler/inputs.h"

namespace qvrc {

namespace {
// The order must follow the indexes from kFirstSpecial on: lr is 104 and fpcc, the last, is 109.
constexpr const char* kSpecials[] = {"lr", "ctr", "ca", "so", "ov", "fpcc"};
}

LocalKind localKind(int i) {
    return i < kFirstFpr       ? kGprLocal
           : i < kFirstPs1     ? kFprLocal
           : i < kFirstCrf     ? kPs1Local
           : i < kFirstSpecial ? kCrfLocal
                               : kSpecialLocal;
}

// Accepts exact names only: r31 gives 31, f1 gives 33 and cr2 gives 98, while r32, r03 and r3x
// give -1.
int localIndex(const char* s, size_t n) {
    if (n == 0) return -1;
    auto number = [&](size_t from, u32 limit) -> int {
        if (from >= n || n - from > 2) return -1;
        if (n - from == 2 && s[from] == '0') return -1;
        u32 v = 0;
        for (size_t i = from; i < n; i++) {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
            v = v * 10 + u32(s[i] - '0');
        }
        return v < limit ? int(v) : -1;
    };
    int k;
    // A failed number falls through to the later tests, which is how fpcc gets past the f test to
    // kSpecials.
    if (n >= 2 && s[0] == 'p' && s[1] == 's' && (k = number(2, 32)) >= 0) return kFirstPs1 + k;
    if (n >= 2 && s[0] == 'c' && s[1] == 'r' && (k = number(2, 8)) >= 0) return kFirstCrf + k;
    if (s[0] == 'r' && (k = number(1, 32)) >= 0) return k;
    if (s[0] == 'f' && (k = number(1, 32)) >= 0) return kFirstFpr + k;
    for (int i = 0; i < kLocalCount - kFirstSpecial; i++)
        if (std::string_view(kSpecials[i]) == std::string_view(s, n)) return kFirstSpecial + i;
    return -1;
}

std::string localName(int i) {
    switch (localKind(i)) {
        case kGprLocal:
            return fmt("r%d", i);
        case kFprLocal:
            return fmt("f%d", i - kFirstFpr);
        case kPs1Local:
            return fmt("ps%d", i - kFirstPs1);
        case kCrfLocal:
            return fmt("cr%d", i - kFirstCrf);
        default:
            return kSpecials[i - kFirstSpecial];
    }
}

std::string homeOf(int i) {
    switch (localKind(i)) {
        case kGprLocal:
            return fmt("c.r[%d]", i);
        case kFprLocal:
            return fmt("c.f[%d]", i - kFirstFpr);
        case kPs1Local:
            return fmt("c.ps1[%d]", i - kFirstPs1);
        case kCrfLocal:
            return fmt("c.cr[%d]", i - kFirstCrf);
        default:
            return i == kFpccLocal ? std::string("c.fpscr") : std::string("c.") + kSpecials[i - kFirstSpecial];
    }
}

std::string loadOf(int i) {
    // XER's bits are 0 or 1: said at the load, so that the optimiser drops a
    // "| so" from CR bit tests and knows a carry is one bit.
    if (i == kFpccLocal) return "(c.fpscr >> 12) & 0xFu";
    // From ca on; lr and ctr are whole words and stay unmasked. fpcc also lies in this range, so
    // its test must come first.
    if (i >= kFirstSpecial + 2) return homeOf(i) + " & 1u";
    return homeOf(i);
}

namespace {
// The statements of every local, made once: the poll pass writes them for
// each poll of every function.
struct Statements {
    std::string spill[kLocalCount], reload[kLocalCount];
    Statements() {
        for (int i = 0; i < kLocalCount; i++) {
            const std::string v = localKind(i) == kCrfLocal ? "u8(" + localName(i) + ")" : localName(i);
            // fpcc shares its word with other FPSCR bits, so its write-back merges the field
            // instead of storing the local alone.
            spill[i] = homeOf(i) + " = " + (i == kFpccLocal ? std::string(kFpscrWithFpcc) : v) + ";";
            reload[i] = localName(i) + " = " + loadOf(i) + ";";
        }
    }
};
const Statements& statements() {
    static const Statements s;
    return s;
}
}  // namespace

// The reference points into the static table and stays valid until the program ends.
const std::string& spillOf(int i) { return statements().spill[i]; }
const std::string& reloadOf(int i) { return statements().reload[i]; }

}  // namespace qvrc
