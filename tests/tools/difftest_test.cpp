// The differential tester run as the suite runs it: fixed csmith seeds that
// must agree between qemu-ppc and qvrun, and the tester's own verdicts when a
// runner disagrees or the reference does not finish.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int code = -1;
    std::string out;
};

Outcome difftest(const std::string& args, const std::string& qvrun = QVRUN) {
    const std::string cmd = std::string(PYTHON) + " " + DIFFTEST + " --qvrun " + qvrun + " " + args + " 2>&1";
    Outcome r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/difftest_test_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Seed {
    int seed;
    const char* opt;
    const char* fp;             // "no" or "yes"
    const char* data = "none";  // or "eabi": small data
};

// Seeds whose programs run quickly under qemu-ppc and hash many globals, five
// for each optimisation level with and without floating point, and five each
// at -O2 with small data.
const Seed kSeeds[] = {
    {1, "O2", "no"},          {7, "O2", "no"},           {9, "O2", "no"},           {19, "O2", "no"},
    {23, "O2", "no"},         {1, "O0", "no"},           {7, "O0", "no"},           {9, "O0", "no"},
    {11, "O0", "no"},         {19, "O0", "no"},          {1, "Os", "no"},           {7, "Os", "no"},
    {9, "Os", "no"},          {19, "Os", "no"},          {23, "Os", "no"},          {1, "O2", "yes"},
    {10, "O2", "yes"},        {12, "O2", "yes"},         {17, "O2", "yes"},         {23, "O2", "yes"},
    {9, "O0", "yes"},         {10, "O0", "yes"},         {12, "O0", "yes"},         {17, "O0", "yes"},
    {21, "O0", "yes"},        {1, "Os", "yes"},          {10, "Os", "yes"},         {12, "Os", "yes"},
    {17, "Os", "yes"},        {23, "Os", "yes"},         {1, "O2", "no", "eabi"},   {7, "O2", "no", "eabi"},
    {9, "O2", "no", "eabi"},  {19, "O2", "no", "eabi"},  {23, "O2", "no", "eabi"},  {7, "O2", "yes", "eabi"},
    {9, "O2", "yes", "eabi"}, {12, "O2", "yes", "eabi"}, {17, "O2", "yes", "eabi"}, {19, "O2", "yes", "eabi"},
};

void PrintTo(const Seed& s, std::ostream* os) {
    *os << "seed " << s.seed << " -" << s.opt << " float " << s.fp << " data " << s.data;
}

// The tester's folder for one program, also the test's name.
std::string CaseName(const Seed& s) {
    const std::string data = std::string(s.data) == "none" ? "" : std::string(s.data) + "_";
    return std::string(s.fp[0] == 'y' ? "float_" : "int_") + s.opt + "_" + data + std::to_string(s.seed);
}

class CsmithSeed : public testing::TestWithParam<Seed> {};

TEST_P(CsmithSeed, AgreesWithQemu) {
    const Seed& s = GetParam();
    TempDir work;
    const Outcome r = difftest("--seeds " + std::to_string(s.seed) + " --opts " + s.opt + " --float " + s.fp +
                               " --data " + s.data + " --jobs 1 --work " + work.path().string());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("1 programs: 1 agree, 0 differ, 0 skipped, 0 broken"), std::string::npos) << r.out;
    // Small data must really be built so: globals placed in .sdata, else none there.
    std::ifstream symbols(work.path() / CaseName(s) / "symbols.txt");
    const std::string text((std::istreambuf_iterator<char>(symbols)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("= .sdata:") != std::string::npos, std::string(s.data) == "eabi");
}

INSTANTIATE_TEST_SUITE_P(Difftest, CsmithSeed, testing::ValuesIn(kSeeds),
                         [](const testing::TestParamInfo<Seed>& info) { return CaseName(info.param); });

// A runner that prints a checksum of its own: the program must be reported as
// differing, with its seed and both first differing lines, and fail the run.
TEST(DifftestVerdicts, DisagreementIsReportedWithSeedAndBothOutputs) {
    TempDir work;
    const fs::path fake = work.path() / "wrong_qvrun";
    {
        std::ofstream f(fake);
        f << "#!/bin/sh\necho 'checksum = 1234ABCD'\nexit 0\n";
    }
    fs::permissions(fake, fs::perms::owner_all);
    const fs::path cases = work.path() / "cases";
    const Outcome r = difftest("--seeds 1 --opts O2 --float no --jobs 1 --work " + cases.string(), fake.string());
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("DIFFER seed 1 int O2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 programs: 0 agree, 1 differ"), std::string::npos) << r.out;
    // The reference's first line is the first global's hash; the runner's is its checksum.
    std::ifstream ref(cases / "int_O2_1" / "qemu.out");
    std::string first;
    std::getline(ref, first);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(r.out.find("qemu-ppc: " + first), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("qvrun:    checksum = 1234ABCD"), std::string::npos) << r.out;
}

// What the reducer asks of each smaller program: still disagreeing means 0,
// agreeing (or not building) means 1.
TEST(DifftestVerdicts, ReductionKeepsOnlyDisagreeingPrograms) {
    TempDir work;
    const fs::path cases = work.path() / "cases";
    ASSERT_EQ(difftest("--seeds 7 --opts O2 --float no --jobs 1 --work " + cases.string()).code, 0);
    const fs::path prog = cases / "int_O2_7" / "prog.c";
    const fs::path fake = work.path() / "wrong_qvrun";
    std::ofstream(fake) << "#!/bin/sh\necho 'checksum = 0'\n";
    fs::permissions(fake, fs::perms::owner_all);
    EXPECT_EQ(difftest("--interesting " + prog.string() + " --opt O2", fake.string()).code, 0);
    EXPECT_EQ(difftest("--interesting " + prog.string() + " --opt O2").code, 1);
    const fs::path broken = work.path() / "broken.c";
    std::ofstream(broken) << "this is not C\n";
    EXPECT_EQ(difftest("--interesting " + broken.string() + " --opt O2", fake.string()).code, 1);
}

// A reference that does not finish in time is a skip, never an agreement;
// the runner is not even asked.
TEST(DifftestVerdicts, SlowReferenceIsSkipped) {
    TempDir work;
    const Outcome r = difftest("--seeds 1 --opts O2 --float no --jobs 1 --ref-timeout 0 --work " + work.path().string(),
                               "/nonexistent/qvrun");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("1 programs: 0 agree, 0 differ, 1 skipped, 0 broken"), std::string::npos) << r.out;
}

}  // namespace
