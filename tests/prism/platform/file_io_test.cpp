// File helpers on real files in a temporary folder.
#include "prism/platform/file_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "prism/platform/sdl_glue.h"

namespace fs = std::filesystem;
using namespace prism::platform::io;

namespace {

// Checks the file helpers against files that plain standard streams write or read back, so a fault
// in a helper can't cancel itself out. The fixture makes a fresh folder for each test, resolves
// the test's file names inside it and removes the folder afterwards. Two aliases of that fixture
// give the stream helpers and the ImGui file functions suites of their own. Where a helper fails,
// several tests also read the SDL error text, since that is where the reason is left.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string and not a literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "prism_io_XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        // With an error code, a removal that fails doesn't throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path at(const std::string& name) const { return dir_ / name; }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        // The empty braces make the end-of-stream iterator. Binary mode keeps zero bytes, and a
        // missing file reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream dies at the end of the statement, which flushes and closes the file
    // before a helper opens it.
    static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // Files in the folder other than the ones named.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
        return out;
    }
    fs::path dir_;
};

// The span only points into the string, so the string must outlive the call that uses it.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

using FileIo = TempDir;

TEST_F(FileIo, ExactReadsAndWrites) {
    put(at("f"), "0123456789");
    // "r+b" allows both reading and writing and keeps the ten digits already there.
    Stream s = open_file(at("f"), "r+b");
    ASSERT_TRUE(s);
    EXPECT_TRUE(read_exact(s.get(), nullptr, 0));  // nothing asked, nothing needed
    char buf[8] = {};
    EXPECT_TRUE(read_at(s.get(), 3, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_FALSE(read_at(s.get(), 8, buf, 4));    // the file ends early
    EXPECT_TRUE(write_at(s.get(), 12, "AB", 2));  // past the end leaves a hole
    // The stream is closed before the file is read back, so that buffered bytes have reached it.
    close_stream(s);
    // Ten digits, zeros at offsets 10 and 11, then two letters make 14 bytes. The length is given
    // because a plain literal would end at the first zero.
    EXPECT_EQ(slurp(at("f")), std::string("0123456789\0\0AB", 14));
}

TEST_F(FileIo, ArgumentAndOffsetChecks) {
    put(at("f"), "x");
    Stream s = open_file(at("f"), "rb");
    ASSERT_TRUE(s);
    char buf[4];
    struct Case {
        std::function<bool()> call;
        const char* error;
    } cases[] = {
        {[&] { return read_exact(nullptr, buf, 4); }, "Parameter 'stream' is invalid"},
        {[&] { return write_exact(nullptr, buf, 4); }, "Parameter 'stream' is invalid"},
        {[&] { return read_exact(s.get(), nullptr, 1); }, "Parameter 'dst' is invalid"},
        {[&] { return write_exact(s.get(), nullptr, 1); }, "Parameter 'src' is invalid"},
        // Refused before any seek, whatever the stream.
        {[&] { return read_at(s.get(), 1ull << 63, buf, 1); }, "Read offset is too large"},
        {[&] { return write_at(nullptr, ~0ull, buf, 1); }, "Write offset is too large"},
    };
    for (const Case& c : cases) {
        // The error is cleared before each call, so a message left by the previous case can't
        // satisfy this one.
        prism::sdl::SDL_ClearError();
        EXPECT_FALSE(c.call());
        EXPECT_STREQ(prism::sdl::SDL_GetError(), c.error);
    }
}

TEST_F(FileIo, WholeFilesAndFolders) {
    const fs::path nested = at("a/b/c.bin");
    const std::string data(200000, 'z');
    ASSERT_TRUE(write_file(nested, bytes_of(data)));  // creates the folders
    auto back = read_file(nested);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), data);

    put(at("empty"), "");
    auto empty = read_file(at("empty"));
    // An empty file is a success that holds no bytes, which callers can tell apart from the
    // failure for a missing file.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(read_file(at("missing")));
    EXPECT_NE(std::string(prism::sdl::SDL_GetError()).find("missing"), std::string::npos);

    EXPECT_TRUE(prism::platform::io::create_directories(""));
    EXPECT_TRUE(prism::platform::io::create_directories(at("x/y/z")));
    EXPECT_TRUE(fs::is_directory(at("x/y/z")));
    // A file where a folder should be: false, with the reason.
    put(at("plain"), "p");
    EXPECT_FALSE(write_file(at("plain/sub/file"), bytes_of(data)));
    EXPECT_NE(std::string(prism::sdl::SDL_GetError()).find("plain"), std::string::npos);
    EXPECT_TRUE(path_from_utf8(path_to_utf8(at("ünï"))) == at("ünï"));
}

TEST_F(FileIo, WriteFileReportsAFullDisk) {
    // /dev/full takes the open and fails every write, as a full disk does.
    if (!fs::exists("/dev/full")) GTEST_SKIP();
    const std::string data(100, 'q');  // small enough to sit in the stream buffer until close
    // Since the bytes may fail only when the buffer is flushed, the result has to take the close
    // into account too.
    EXPECT_FALSE(write_file("/dev/full", bytes_of(data)));
}

using ImGuiFiles = TempDir;

TEST_F(ImGuiFiles, ItemCountsAreWholeItems) {
    using namespace prism::platform::imgui_files;
    prism::sdl::SDL_IOStream* f = prism::platform::imgui_files::ImFileOpen(at("imgui.ini").string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint32_t items[3] = {1, 2, 3};
    EXPECT_EQ(prism::platform::imgui_files::ImFileWrite(items, sizeof items[0], 3, f), 3u);
    EXPECT_EQ(prism::platform::imgui_files::ImFileWrite("ab", 1, 2, f), 2u);
    EXPECT_TRUE(prism::platform::imgui_files::ImFileClose(f));
    f = prism::platform::imgui_files::ImFileOpen(at("imgui.ini").string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Three items of 4 bytes and two single bytes: 3 * 4 + 2 = 14.
    EXPECT_EQ(prism::platform::imgui_files::ImFileGetSize(f), 14u);
    uint32_t back[4] = {};
    EXPECT_EQ(prism::platform::imgui_files::ImFileRead(back, sizeof back[0], 4, f), 3u);  // 14 bytes hold 3 whole items
    EXPECT_EQ(back[2], 3u);
    // In 64 bits this product wraps round to 1, so an unchecked multiplication would look like a
    // tiny, valid request.
    EXPECT_EQ(prism::platform::imgui_files::ImFileRead(back, ~0ull, ~0ull, f),
              0u);  // a size that overflows reads nothing
    EXPECT_TRUE(prism::platform::imgui_files::ImFileClose(f));
    EXPECT_EQ(prism::platform::imgui_files::ImFileOpen(at("none").string().c_str(), "rb"), nullptr);
}

}  // namespace
