// Translated floating-point code against qemu-ppc running the same words.
//
// Every case is a short PowerPC sequence run over a table of register and
// memory states, once as the original words under qemu-ppc and once as the
// translated lines compiled with clang against recomp/ctx.h. FPSCR status
// bits are not modelled and are left out of the comparison; so are the
// upper words that fctiw leaves undefined.
#include <random>

#include "tests/recompiler/fp_harness.h"

namespace {

using fptest::bitsOf;
using fptest::bitsOfF;
using fptest::Case;
using fptest::dblOf;
using fptest::State;
using fptest::u32;
using fptest::u64;
using fptest::u8;

double pow2(int e) { return std::ldexp(1.0, e); }

// Operands chosen at the edges of single and double precision and of the
// integer conversions.
std::vector<double> specials() {
    return {0.0,
            -0.0,
            1.0,
            -1.0,
            0.5,
            1.5,
            2.5,
            -2.5,
            3.0,
            0.1,
            -0.1,
            1.0 / 3.0,
            3.141592653589793,
            1e300,
            -1e300,
            1e-300,
            dblOf(1),                     // smallest double denormal
            2.2250738585072014e-308,      // smallest double normal
            1e-40,                        // single denormal range
            -1.4e-45,                     // about the smallest single denormal
            3.4028234663852886e38,        // FLT_MAX
            3.4028235677973366e38,        // rounds to single infinity
            1.0 + pow2(-24),              // single tie, rounds to even
            1.0 + pow2(-24) + pow2(-52),  // just above the tie
            1.0 + 3 * pow2(-24),          // tie that rounds up
            16777217.0,
            2147483647.0,
            2147483647.5,
            2147483648.0,
            -2147483648.0,
            -2147483648.5,
            -2147483649.0,
            3e9,
            -3e9,
            4503599627370497.0,
            HUGE_VAL,
            -HUGE_VAL,
            dblOf(0x7FF8000000000000ull)};
}

// Random doubles with moderate exponents, and random singles.
std::vector<double> randomDoubles(std::mt19937_64& rng, size_t n) {
    std::vector<double> v;
    std::uniform_int_distribution<int> ex(-40, 40);
    std::uniform_real_distribution<double> m(-2.0, 2.0);
    for (size_t i = 0; i < n; i++) v.push_back(std::ldexp(m(rng), ex(rng)));
    return v;
}
std::vector<double> randomSingles(std::mt19937_64& rng, size_t n) {
    std::vector<double> v;
    for (double d : randomDoubles(rng, n)) v.push_back(double(float(d)));
    return v;
}

constexpr u64 kGarbage = 0x123456789ABCDEF0ull;

State regs(double f2, double f3 = 0, double f4 = 0) {
    State s;
    s.f[0] = bitsOf(-7.25);
    s.f[1] = kGarbage;
    s.f[2] = bitsOf(f2);
    s.f[3] = bitsOf(f3);
    s.f[4] = bitsOf(f4);
    s.f[5] = bitsOf(0.375);
    return s;
}

std::vector<State> unaryStates(std::mt19937_64& rng) {
    std::vector<State> v;
    for (double x : specials()) v.push_back(regs(x));
    for (double x : randomDoubles(rng, 200)) v.push_back(regs(x));
    for (double x : randomDoubles(rng, 100)) v.push_back(regs(std::ldexp(x, 30)));  // near int range
    return v;
}

// Single-precision instructions are defined for single operands only.
std::vector<double> singleSpecials() {
    return {0.0,
            -0.0,
            1.0,
            -1.0,
            0.5,
            1.5,
            3.0,
            double(0.1f),
            double(1.0f / 3.0f),
            double(3.14159265f),
            1.0 + pow2(-23),
            pow2(-24),
            16777216.0,
            2147483648.0,
            3.4028234663852886e38,
            -3.4028234663852886e38,
            pow2(-126),
            pow2(-149),
            -pow2(-149),
            double(1e-40f),
            1e30,
            HUGE_VAL,
            -HUGE_VAL,
            dblOf(0x7FF8000000000000ull)};
}

std::vector<State> binaryStates(std::mt19937_64& rng, bool singles) {
    std::vector<State> v;
    const auto sp = singles ? singleSpecials() : specials();
    for (double x : sp)
        for (double y : sp) v.push_back(regs(x, y));
    const auto a = singles ? randomSingles(rng, 400) : randomDoubles(rng, 400);
    const auto b = singles ? randomSingles(rng, 400) : randomDoubles(rng, 400);
    for (size_t i = 0; i < a.size(); i++) v.push_back(regs(a[i], b[i]));
    // Products and sums of singles that land exactly between two singles.
    v.push_back(regs(1.0 + pow2(-12), 1.0 + pow2(-12)));
    v.push_back(regs(1.0, pow2(-24)));
    v.push_back(regs(1.0 + pow2(-23), pow2(-24)));
    v.push_back(regs(3.4028234663852886e38, pow2(103)));  // overflows at the tie
    return v;
}

// Doubles fed to single-precision instructions, chosen so that the exact
// result lies within half a double unit of a tie between two singles: the
// nearest double is the tie itself, and converting that rounds to even where
// the processor, rounding once, goes to the side of the exact value.
std::vector<State> nearTieStates(std::mt19937_64& rng, char op) {
    std::vector<State> v = {regs(1.0, pow2(-24) + pow2(-40)), regs(1.0, pow2(-24) + pow2(-60)),
                            regs(1.0 + pow2(-12), 1.0 + pow2(-12) + pow2(-40))};
    std::uniform_int_distribution<int> ed(-30, 30);
    std::uniform_int_distribution<u32> md(0, (1u << 23) - 1);
    std::uniform_real_distribution<double> bd(1.0, 2.0);
    for (int i = 0; i < 300; i++) {
        const int e = ed(rng);
        const double s = std::ldexp(1.0 + std::ldexp(double(md(rng)), -23), e);  // a single
        const double t = (i & 1 ? -1 : 1) * (s + std::ldexp(1.0, e - 24));       // tie above it
        const double b = op == '+' || op == '-' ? std::ldexp(bd(rng), e - 40) : bd(rng);
        const double a = op == '+' ? t - b : op == '-' ? t + b : op == '*' ? t / b : t * b;
        v.push_back(regs(a, b));
    }
    for (const State& r : binaryStates(rng, false)) v.push_back(r);
    return v;
}

std::vector<State> ternaryStates(std::mt19937_64& rng, bool singles) {
    std::vector<State> v;
    std::vector<double> sp = {0.0,   -0.0,     1.0,
                              -1.0,  0.1,      1.0 / 3.0,
                              1e300, 1e-300,   1.0 + pow2(-24),
                              3e9,   HUGE_VAL, dblOf(0x7FF8000000000000ull)};
    if (singles) {
        for (double& x : sp) x = double(float(x));
        // a * c is a hair less than half a unit of an odd b: the exact sum lies
        // just off a tie and rounds to its nearer single, while rounding to the
        // nearest double first lands on the tie and rounds to even instead.
        std::uniform_int_distribution<int> kd(1, 40), ed(-60, 60), md(0, (1 << 22) - 1);
        for (int i = 0; i < 200; i++) {
            const int e = ed(rng), k = kd(rng);
            const double b = std::ldexp(1.0 + std::ldexp(double(md(rng) * 2 + 1), -23), e);
            const double half = std::ldexp(1.0, e - 24);
            const double a = half * (1.0 + k * pow2(-20)), c = 1.0 - k * pow2(-20);
            v.push_back(regs((i & 1) ? -a : a, c, (i & 2) ? -b : b));
        }
    }
    for (double x : sp)
        for (double y : sp)
            for (double z : sp) v.push_back(regs(x, y, z));
    const auto a = singles ? randomSingles(rng, 400) : randomDoubles(rng, 400);
    const auto b = singles ? randomSingles(rng, 400) : randomDoubles(rng, 400);
    const auto c = singles ? randomSingles(rng, 400) : randomDoubles(rng, 400);
    for (size_t i = 0; i < a.size(); i++) v.push_back(regs(a[i], b[i], c[i]));
    // Exact cancellation: a*c == -b.
    v.push_back(regs(3.0, 7.0, -21.0));
    v.push_back(regs(0.1, 10.0, -1.0));
    return v;
}

// Memory states for the loads: singles at offset 4, doubles at offset 8.
std::vector<State> memStates(std::mt19937_64& rng) {
    std::vector<State> v;
    // Signalling NaNs (0x7F800001, 0xFFA00000, 0x7FBFFFFF) must stay signalling.
    const std::vector<u32> singles = {0x3F800000u, 0x80000000u, 0x00000001u, 0x007FFFFFu, 0x7F7FFFFFu,
                                      0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x3DCCCCCDu, 0xC2F6E979u,
                                      0x7F800001u, 0xFFA00000u, 0x7FBFFFFFu, 0x80400001u, 0xFFC12345u};
    const std::vector<u64> doubles = {0x3FF0000000000000ull, 0x8000000000000000ull, 0x0000000000000001ull,
                                      0x7FEFFFFFFFFFFFFFull, 0x7FF0000000000000ull, 0x7FF8000000000000ull,
                                      0x3FB999999999999Aull, 0xC00921FB54442D18ull};
    auto put = [](State& s, size_t off, u64 v, int n) {
        for (int i = 0; i < n; i++) s.mem[off + i] = u8(v >> (8 * (n - 1 - i)));
    };
    for (size_t i = 0; i < singles.size(); i++) {
        State s = regs(2.0 + double(i), -0.5);
        for (int k = 0; k < 16; k++) s.mem[k] = u8(0xA0 + k);
        put(s, 4, singles[i], 4);
        put(s, 8, doubles[i % doubles.size()], 8);
        v.push_back(s);
    }
    for (int i = 0; i < 40; i++) {
        State s = regs(double(float(randomDoubles(rng, 1)[0])), randomDoubles(rng, 1)[0]);
        put(s, 0, rng(), 8);
        put(s, 8, rng(), 8);
        v.push_back(s);
    }
    return v;
}

// Doubles that are not singles, for the single-precision stores: they
// truncate (0.1 stores 3DCCCCCC, not the rounded 3DCCCCCD), keep the top
// exponent bit and the fraction's top bits above the single range, shift
// into denormals below it, and store a signed zero further down.
std::vector<double> narrowValues() {
    return {0.1,
            -0.1,
            1.0 / 3.0,
            2.0 / 3.0,
            1e300,
            -1e300,
            1e39,
            3.4028235677973366e38,  // above FLT_MAX
            -1e-40,
            1e-40,
            pow2(-126),
            pow2(-126) * (1 - pow2(-40)),
            pow2(-127),
            pow2(-127) * 1.75,
            pow2(-149),
            pow2(-149) * 1.999,
            pow2(-150),
            pow2(-151),
            1e-300,
            dblOf(1),
            0.0,
            -0.0,
            HUGE_VAL,
            -HUGE_VAL,
            dblOf(0x7FF8000000000001ull),  // quiet NaN with a low payload
            dblOf(0x7FF4000000000000ull),  // signalling NaN
            dblOf(0xFFF0000000000001ull),  // signalling NaN whose payload lies below the kept bits
            dblOf(0xFFFFFFFFFFFFFFFFull)};
}

// States for sequences that load singles and keep them in float: singles at
// offsets 0, 4 and 12, a double at 8 (a single or not), and registers holding
// singles, doubles that are not, and zeros of both signs.
std::vector<State> floatRoadStates(std::mt19937_64& rng) {
    std::vector<State> v;
    auto put = [](State& s, size_t off, u64 x, int n) {
        for (int i = 0; i < n; i++) s.mem[off + i] = u8(x >> (8 * (n - 1 - i)));
    };
    const std::vector<double> sp = singleSpecials();
    const std::vector<double> regsIn = {0.0, -0.0, 1.0 / 3.0, double(float(1.0 / 3.0)), 1e300, 0.1, -2.5};
    for (size_t i = 0; i < sp.size(); i++)
        for (size_t j = 0; j < sp.size(); j += 3) {
            State s = regs(regsIn[(i + j) % regsIn.size()], regsIn[(i * 3 + j) % regsIn.size()],
                           regsIn[(i + 2 * j + 1) % regsIn.size()]);
            s.f[5] = bitsOf(regsIn[(j + 5) % regsIn.size()]);
            put(s, 0, bitsOfF(float(sp[i])), 4);
            put(s, 4, bitsOfF(float(sp[j])), 4);
            put(s, 8, bitsOf((i + j) & 1 ? sp[(i + j) % sp.size()] : 0.1 * double(i + 1)), 8);
            v.push_back(s);
        }
    const auto a = randomSingles(rng, 300), b = randomSingles(rng, 300), c = randomDoubles(rng, 300);
    for (size_t i = 0; i < a.size(); i++) {
        State s = regs(i % 3 ? b[i] : c[i], i % 5 ? a[(i + 7) % a.size()] : c[i], b[(i + 3) % b.size()]);
        put(s, 0, bitsOfF(float(a[i])), 4);
        put(s, 4, bitsOfF(float(b[i])), 4);
        put(s, 8, bitsOf(i & 1 ? c[i] : a[(i + 1) % a.size()]), 8);
        put(s, 12, bitsOfF(float(c[i])), 4);
        v.push_back(s);
    }
    return v;
}

// What a case compares.
struct Check {
    bool nanLoose = false;  // any NaN equals any NaN (host and guest NaN patterns differ)
    u32 lowWordOnly = 0;    // mask of f registers whose upper word is undefined
    u32 fpscrMask = 0;      // FPSCR bits compared
};

struct Group {
    std::vector<Case> cases;
    std::vector<Check> checks;
    std::vector<std::string> groups;
};

class FpQemu : public ::testing::Test {
protected:
    static Group* g;
    static std::vector<std::vector<State>>* host;
    static std::vector<std::vector<State>>* guest;
    static std::string error;

    static void add(const std::string& group, const std::string& source, std::vector<State> states, Check check = {}) {
        g->cases.push_back(Case{source, source, std::move(states)});
        g->checks.push_back(check);
        g->groups.push_back(group);
    }

    static void SetUpTestSuite() {
        if (!fptest::haveTool("qemu-ppc") || !fptest::haveTool("powerpc-linux-gnu-gcc") || !fptest::haveTool("clang++"))
            return;
        g = new Group;
        std::mt19937_64 rng(0x51F0CAFEu);
        const Check loose{true, 0, 0};

        for (const char* op :
             {"frsp f1,f2", "fmr f1,f2", "fneg f1,f2", "fabs f1,f2", "fnabs f1,f2", "fmr f2,f2", "fneg f2,f2"})
            add("unary", op, unaryStates(rng), std::string(op).rfind("frsp", 0) == 0 ? loose : Check{});
        for (const char* op : {"fctiw f1,f2", "fctiwz f1,f2", "fctiwz f2,f2"})
            add("convert", op, unaryStates(rng), Check{false, 0x6, 0});

        for (const char* op : {"fadds f1,f2,f3", "fsubs f1,f2,f3", "fmuls f1,f2,f3", "fdivs f1,f2,f3", "fadds f2,f2,f2",
                               "fmuls f3,f2,f3"})
            add("single", op, binaryStates(rng, true), loose);
        add("singleFromDouble", "fadds f1,f2,f3", nearTieStates(rng, '+'), loose);
        add("singleFromDouble", "fsubs f1,f2,f3", nearTieStates(rng, '-'), loose);
        add("singleFromDouble", "fmuls f1,f2,f3", nearTieStates(rng, '*'), loose);
        add("singleFromDouble", "fdivs f1,f2,f3", nearTieStates(rng, '/'), loose);
        // Double operands the code only reads, with the single result
        // going on into more single work.
        add("singleFromDouble", "fmuls f1,f2,f3\nfadds f1,f1,f1", nearTieStates(rng, '*'), loose);
        add("singleFromDouble", "fadds f1,f2,f3\nfmuls f4,f1,f1\nfsubs f1,f4,f1", nearTieStates(rng, '+'), loose);
        add("singleFromDouble", "fdivs f4,f2,f3\nfmadds f1,f4,f4,f4", nearTieStates(rng, '/'), loose);
        for (const char* op : {"fadd f1,f2,f3", "fsub f1,f2,f3", "fmul f1,f2,f3", "fdiv f1,f2,f3"})
            add("double", op, binaryStates(rng, false), loose);
        for (const char* op : {"fmadds f1,f2,f3,f4", "fmsubs f1,f2,f3,f4", "fnmadds f1,f2,f3,f4", "fnmsubs f1,f2,f3,f4",
                               "fmadds f4,f2,f3,f4"})
            add("fusedSingle", op, ternaryStates(rng, true), loose);
        for (const char* op : {"fmadd f1,f2,f3,f4", "fmsub f1,f2,f3,f4", "fnmadd f1,f2,f3,f4", "fnmsub f1,f2,f3,f4"})
            add("fusedDouble", op, ternaryStates(rng, false), loose);
        add("select", "fsel f1,f2,f3,f4", ternaryStates(rng, false));
        add("select", "fsel f2,f2,f3,f4", ternaryStates(rng, false));

        // CR fields and the FPSCR condition code; the other CR fields keep their value.
        std::vector<State> cmp = binaryStates(rng, false);
        for (State& s : cmp) s.cr = 0x12345678u;
        add("compare", "fcmpu cr3,f2,f3", cmp, Check{false, 0, 0x0000F000u});
        add("compare", "fcmpo cr0,f2,f3", cmp, Check{false, 0, 0x0000F000u});
        add("compare", "fcmpu cr7,f2,f2", cmp, Check{false, 0, 0x0000F000u});

        // Branches on the bits of a float compare, alone or combined by CR
        // logic (the optimiser folds them into the host compare), over
        // zeros of both signs, infinities and quiet and signalling NaNs;
        // fields read whole after the branch (mfcr, and the CR compared at
        // the end) must hold every bit, the other fields their old ones.
        std::vector<State> cb = ternaryStates(rng, false);
        for (double x : {0.0, -0.0, 1.0, HUGE_VAL, -HUGE_VAL})
            for (u64 nan : {0x7FF4000000000000ull, 0xFFF8000000000001ull, 0x7FF8000000000000ull}) {
                cb.push_back(regs(dblOf(nan), x, x));
                cb.push_back(regs(x, dblOf(nan), -x));
                cb.push_back(regs(x, x, dblOf(nan)));
            }
        for (State& s : cb) s.cr = 0x12345678u;
        // (Arithmetic sets FPSCR's result flags on the processor, which are not
        // modelled: the sequences with an fadd compare no FPSCR bits.)
        const Check cr{false, 0, 0x0000F000u}, crLoose{true, 0, 0};
        for (const char* seq :
             {"fcmpu cr1,f2,f3\nblt cr1,5f\nfmr f1,f2\nb 6f\n5:\nfmr f1,f3\n6:",
              "fcmpu cr0,f2,f3\ncror eq,gt,eq\nbeq 5f\nfneg f1,f2\n5:",
              "fcmpo cr6,f2,f3\ncrnor 4*cr6+eq,4*cr6+lt,4*cr6+gt\nbne cr6,5f\nfmr f1,f3\n5:",
              "fcmpu cr7,f2,f3\nbun cr7,5f\nfmr f1,f2\n5:\nbnu cr7,6f\nfmr f0,f3\n6:",
              "fcmpu cr0,f2,f3\ncrandc eq,lt,so\nbne 5f\nfmr f1,f4\n5:\nbge 6f\nfmr f0,f4\n6:",
              "fcmpu cr0,f2,f3\nfcmpu cr1,f3,f4\ncrand 4*cr5+lt,lt,4*cr1+gt\nblt cr5,5f\nfmr f1,f4\n5:",
              "fcmpu cr3,f2,f3\nfcmpo cr4,f2,f4\ncrxor 4*cr3+gt,4*cr3+gt,4*cr4+lt\nbgt cr3,5f\nfmr f1,f5\n5:\n"
              "creqv 4*cr2+so,4*cr3+eq,4*cr4+so\nbso cr2,6f\nfmr f0,f5\n6:",
              "fcmpu cr3,f2,f3\nfcmpu cr4,f4,f4\ncrorc 4*cr3+lt,4*cr3+eq,4*cr4+so\n"
              "crnand 4*cr4+gt,4*cr3+lt,4*cr3+gt\nblt cr3,5f\nfmr f1,f5\n5:\nbgt cr4,6f\nfmr f0,f5\n6:",
              "fcmpu cr1,f2,f2\nbeq cr1,5f\nfmr f1,f3\n5:",
              // The field read whole by mfcr once the branch has gone either way.
              "fcmpu cr2,f2,f3\ncror 4*cr2+eq,4*cr2+lt,4*cr2+so\nbeq cr2,5f\nfmr f1,f2\n5:\nmfcr r5\nstw r5,0(r3)",
              "fcmpu cr0,f2,f3\nble 5f\nmfcr r5\nstw r5,4(r3)\n5:"})
            add("compareBranch", seq, cb, cr);
        // The operands changed between the compare and its branch, and a
        // loop on a float bit and a count's bit together.
        add("compareBranch", "fcmpu cr0,f2,f3\nfmr f2,f4\nfneg f3,f4\nbgt 5f\nfadd f1,f2,f3\n5:", cb, crLoose);
        add("compareBranch",
            "li r6,5\n6:\nfadd f2,f2,f5\nfcmpu cr1,f2,f3\naddic. r6,r6,-1\ncrand 4*cr1+lt,4*cr1+lt,gt\nblt cr1,6b", cb,
            crLoose);

        const auto mem = memStates(rng);
        for (const char* op :
             {"lfs f1,4(r3)", "lfsu f1,4(r3)", "lfsx f1,r3,r4", "lfsux f1,r3,r4", "lfd f1,8(r3)", "lfdu f1,8(r3)",
              "lfdx f1,r3,r4", "lfdux f1,r3,r4", "lfd f1,0(r3)\nlfs f2,12(r3)", "lfs f1,4(r3)\nfadds f1,f1,f1",
              "lfs f1,4(r3)\nstfs f1,12(r3)", "lfsux f2,r3,r4\nstfsu f2,-8(r3)"})
            add("load", op, mem);
        for (const char* op :
             {"stfs f2,4(r3)", "stfsu f2,4(r3)", "stfsx f2,r3,r4", "stfsux f2,r3,r4", "stfd f3,8(r3)", "stfdu f3,8(r3)",
              "stfdx f3,r3,r4", "stfdux f3,r3,r4", "stfiwx f3,r3,r4", "fctiwz f1,f3\nstfiwx f1,r3,r4"})
            add("store", op, mem, Check{false, 0x2, 0});
        std::vector<State> narrow;
        for (double x : narrowValues()) narrow.push_back(regs(x));
        for (double x : randomDoubles(rng, 200)) narrow.push_back(regs(x));
        for (double x : randomDoubles(rng, 100)) narrow.push_back(regs(std::ldexp(x, -110)));
        for (const char* op : {"stfs f2,4(r3)", "stfsu f2,4(r3)", "stfsx f2,r3,r4", "stfsux f2,r3,r4"})
            add("narrow", op, narrow);

        // FPSCR moves: control bits, the condition code, and the fields a mask selects.
        std::vector<State> ctl;
        for (u32 v : {0x00000000u, 0x00000001u, 0x00000003u, 0x000000F8u, 0x0000F000u, 0x00005004u, 0x0000A0FBu})
            for (u32 old : {0x00000000u, 0x0000F0FFu, 0x00003002u}) {
                State s = regs(0.0, 0.0, 0.0);
                s.f[2] = v;
                s.fpscr = old;
                s.cr = 0x87654321u;
                ctl.push_back(s);
            }
        const Check all{false, 0x2, 0xFFFFFFFFu};
        for (const char* op :
             {"mtfsf 0xff,f2\nmffs f1", "mtfsf 0x01,f2\nmffs f1", "mtfsf 0x08,f2\nmffs f1", "mtfsf 0x09,f2\nmffs f1",
              "mffs f1", "mtfsfi 7,2\nmffs f1", "mtfsfi 6,0xf\nmffs f1", "mtfsfi 4,5\nmffs f1", "mtfsb1 31\nmffs f1",
              "mtfsb0 30\nmffs f1", "mtfsb1 25\nmffs f1", "mtfsb1 24\nmtfsb0 24\nmffs f1", "mcrfs cr2,cr4",
              "mcrfs cr7,cr7", "fcmpu cr1,f0,f5\nmcrfs cr6,cr4\nmffs f1"})
            add("fpscr", op, ctl, all);
        // Sticky exception bits with no exception enabled: the VX summary
        // follows them, mcrfs clears what it copies. qemu leaves FX alone when
        // mtfsb1 raises an exception bit, where the architecture sets it, so FX
        // is not compared here.
        std::vector<State> quiet;
        for (const State& s : ctl)
            if ((s.fpscr & 0xF8u) == 0) quiet.push_back(s);
        for (const char* op :
             {"mtfsb1 3", "mtfsb1 12", "mtfsb1 7\nmtfsb0 7", "mtfsb1 8\nmtfsb1 9\nmtfsb0 8", "mtfsb1 4\nmcrfs cr1,cr1",
              "mtfsb1 9\nmcrfs cr5,cr2", "mtfsb1 23\nmcrfs cr4,cr5", "mtfsfi 0,9"})
            add("fpscr", op, quiet, Check{false, 0, 0x7FFFFFFFu});

        // Singles kept in float between instructions: fresh copies, copies
        // checked at a loop head or after a register was overwritten by a
        // double, and the ties of float arithmetic on copies made by frsp.
        const auto road = floatRoadStates(rng);
        for (const char* seq :
             {"lfs f1,0(r3)\nlfs f2,4(r3)\nfmadds f3,f1,f2,f3\nfmadds f3,f1,f2,f3\nfmsubs f4,f3,f2,f1\n"
              "fnmadds f5,f4,f1,f3\nfnmsubs f0,f5,f2,f4",
              "lfs f1,0(r3)\nlfs f2,4(r3)\nfadds f3,f1,f2\nfsubs f4,f3,f1\nfmuls f5,f4,f2\nfdivs f0,f5,f1\n"
              "fadds f5,f5,f5",
              "lfs f1,0(r3)\nfadds f2,f2,f1\nfmuls f3,f3,f2\nfmadds f4,f4,f2,f3",
              "lfs f1,4(r3)\nfadds f2,f1,f1\nlfd f1,8(r3)\nfadds f2,f2,f1\nfmadds f3,f1,f1,f2",
              "lfs f1,0(r3)\nlfs f2,4(r3)\nli r5,5\n2:\nfmadds f3,f1,f2,f3\nfadds f1,f1,f2\n"
              "addic. r5,r5,-1\nbne 2b\nfmuls f4,f3,f1",
              "lfs f1,0(r3)\nli r5,3\n2:\nfadds f2,f1,f1\nlfd f1,8(r3)\naddic. r5,r5,-1\nbne 2b\n"
              "fadds f3,f1,f2",
              "frsp f1,f2\nfmr f3,f1\nfadds f4,f3,f1\nfmr f1,f4\nfmuls f2,f1,f3\nstfs f2,12(r3)",
              "lfsu f1,4(r3)\nlfsx f2,r3,r4\nfadds f3,f1,f2\nstfsx f3,0,r3\nlfsux f4,r3,r4\n"
              "fmadds f5,f4,f3,f1",
              // Stores of fresh copies: the loaded words as they came (NaNs,
              // denormals), also through fmr. (Results are left out: a NaN
              // made by arithmetic has the host's pattern.)
              "lfs f1,0(r3)\nlfs f2,4(r3)\nfmr f3,f1\nfmuls f4,f1,f2\nstfs f1,8(r3)\nstfs f3,12(r3)\n"
              "stfsu f2,4(r3)\nfadds f5,f4,f3\nstfsux f1,r3,r4",
              // A double over the copy: stored from the register, narrowed.
              "lfs f1,0(r3)\nlfd f1,8(r3)\nstfs f1,4(r3)\nfadds f2,f1,f1"})
            add("floatRoad", seq, road, loose);
        add("floatRoad",
            "frsp f2,f2\nfrsp f3,f3\nfrsp f4,f4\nfmadds f1,f2,f3,f4\nfmsubs f0,f2,f3,f4\n"
            "fnmadds f5,f2,f3,f4\nfnmsubs f4,f2,f3,f4",
            ternaryStates(rng, true), loose);
        add("floatRoad", "frsp f2,f2\nfrsp f3,f3\nfadds f1,f2,f3\nfsubs f0,f2,f3\nfmuls f4,f2,f3\nfdivs f5,f2,f3",
            binaryStates(rng, true), loose);

        try {
            host = new std::vector<std::vector<State>>(fptest::runTranslated(g->cases));
            guest = new std::vector<std::vector<State>>(fptest::runQemu(g->cases));
        } catch (const std::exception& e) {
            error = e.what();
        }
    }

    static void TearDownTestSuite() {
        delete g;
        delete host;
        delete guest;
        g = nullptr;
        host = guest = nullptr;
    }

    void SetUp() override {
        if (!g) GTEST_SKIP() << "qemu-ppc, the PowerPC cross compiler or clang++ is missing";
        ASSERT_TRUE(error.empty()) << error;
    }

    static bool isNan(u64 b) {
        return (b & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (b & 0x000FFFFFFFFFFFFFull);
    }

    // Compares every case of a group; reports at most a few states per case.
    void checkGroup(const std::string& group) {
        size_t ran = 0;
        for (size_t k = 0; k < g->cases.size(); k++) {
            if (g->groups[k] != group) continue;
            ran++;
            const Case& c = g->cases[k];
            const Check& ck = g->checks[k];
            int reported = 0;
            for (size_t n = 0; n < c.in.size() && reported < 5; n++) {
                const State& h = (*host)[k][n];
                const State& q = (*guest)[k][n];
                std::string diff;
                char buf[160];
                for (int i = 0; i < 6; i++) {
                    u64 hb = h.f[i], qb = q.f[i];
                    if (ck.lowWordOnly & (1u << i)) {
                        hb &= 0xFFFFFFFFu;
                        qb &= 0xFFFFFFFFu;
                    }
                    if (hb == qb || (ck.nanLoose && isNan(hb) && isNan(qb))) continue;
                    std::snprintf(buf, sizeof buf, " f%d host %016llX qemu %016llX;", i, (unsigned long long)hb,
                                  (unsigned long long)qb);
                    diff += buf;
                }
                if (h.cr != q.cr) {
                    std::snprintf(buf, sizeof buf, " cr host %08X qemu %08X;", u32(h.cr), u32(q.cr));
                    diff += buf;
                }
                if ((h.fpscr ^ q.fpscr) & ck.fpscrMask) {
                    std::snprintf(buf, sizeof buf, " fpscr host %08X qemu %08X;", u32(h.fpscr), u32(q.fpscr));
                    diff += buf;
                }
                if (std::memcmp(h.mem, q.mem, 16) != 0) diff += " memory differs;";
                if (h.r3off != q.r3off) diff += " r3 differs;";
                if (diff.empty()) continue;
                reported++;
                std::string inText;
                for (int i = 0; i < 6; i++) {
                    std::snprintf(buf, sizeof buf, " f%d=%016llX", i, (unsigned long long)c.in[n].f[i]);
                    inText += buf;
                }
                ADD_FAILURE() << c.source << "\n input" << inText << " fpscr=" << std::hex << c.in[n].fpscr << "\n"
                              << diff;
            }
        }
        EXPECT_GT(ran, 0u);
    }
};

Group* FpQemu::g = nullptr;
std::vector<std::vector<State>>* FpQemu::host = nullptr;
std::vector<std::vector<State>>* FpQemu::guest = nullptr;
std::string FpQemu::error;

TEST_F(FpQemu, RoundingToSingle) { checkGroup("unary"); }
TEST_F(FpQemu, ConversionsToInteger) { checkGroup("convert"); }
TEST_F(FpQemu, SingleArithmetic) { checkGroup("single"); }
TEST_F(FpQemu, SingleArithmeticOnDoublesRoundsOnce) { checkGroup("singleFromDouble"); }
TEST_F(FpQemu, DoubleArithmetic) { checkGroup("double"); }
TEST_F(FpQemu, FusedMultiplyAddSingle) { checkGroup("fusedSingle"); }
TEST_F(FpQemu, FusedMultiplyAddDouble) { checkGroup("fusedDouble"); }
TEST_F(FpQemu, Select) { checkGroup("select"); }
TEST_F(FpQemu, Compares) { checkGroup("compare"); }
TEST_F(FpQemu, BranchesOnCompareBits) { checkGroup("compareBranch"); }
TEST_F(FpQemu, LoadsAndUpdateForms) { checkGroup("load"); }
TEST_F(FpQemu, StoresAndUpdateForms) { checkGroup("store"); }
TEST_F(FpQemu, SingleStoresTruncate) { checkGroup("narrow"); }
TEST_F(FpQemu, FpscrMoves) { checkGroup("fpscr"); }
TEST_F(FpQemu, SinglesKeptInFloat) { checkGroup("floatRoad"); }

// A module built where the processor has no FMA3 calls the library's fma and
// takes the single fused forms the long way: every bit as the instruction.
TEST_F(FpQemu, FusedFormsWithoutTheFmaInstructionGiveTheSameBits) {
    if (fptest::moduleFloatFlags().find("-mfma") == std::string::npos) GTEST_SKIP() << "no FMA3 here to compare with";
    std::vector<Case> fused;
    std::vector<size_t> at;
    for (size_t k = 0; k < g->cases.size(); k++)
        if (g->groups[k] == "fusedSingle" || g->groups[k] == "fusedDouble" || g->groups[k] == "floatRoad") {
            fused.push_back(g->cases[k]);
            at.push_back(k);
        }
    const auto library = fptest::runTranslated(fused, " -ffp-contract=off");
    ASSERT_EQ(library.size(), fused.size());
    // NaNs compare as NaNs: which NaN an operation makes is the host's.
    auto same = [](u64 a, u64 b) { return a == b || (isNan(a) && isNan(b)); };
    for (size_t i = 0; i < fused.size(); i++)
        for (size_t n = 0; n < library[i].size(); n++) {
            const State &a = library[i][n], &b = (*host)[at[i]][n];
            bool ok = a.cr == b.cr && a.fpscr == b.fpscr && std::memcmp(a.mem, b.mem, sizeof a.mem) == 0;
            for (int r = 0; r < 6; r++) ok = ok && same(a.f[r], b.f[r]) && same(a.ps1[r], b.ps1[r]);
            EXPECT_TRUE(ok) << fused[i].source << " state " << n;
        }
}

}  // namespace
