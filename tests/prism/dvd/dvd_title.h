// The DVD tests' disc: files in an unsorted table order, upper- and
// lower-case directory names, an empty file and one file larger than the
// compressed formats' blocks. Written to a temporary folder as a GCM and, when
// wit is installed, converted to its other formats.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/prism/disc/image_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace dvdtest {

using disctest::Bytes;
using disctest::TestFile;

inline std::vector<TestFile> titleFiles() {
    std::vector<TestFile> f;
    f.push_back({"zeta.bin", disctest::randomBytes(11, 5000)});
    f.push_back({"data/sub/deep.dat", disctest::randomBytes(12, 40000)});
    f.push_back({"data/b.bin", disctest::randomBytes(13, 70000)});
    std::string text;
    for (int i = 0; i < 200; ++i) text += "row " + std::to_string(i) + "\n";
    f.push_back({"data/a.txt", Bytes(text.begin(), text.end())});
    f.push_back({"Data/upper.bin", disctest::randomBytes(14, 100)});
    f.push_back({"alpha.bin", disctest::randomBytes(15, 3000)});
    f.push_back({"empty.bin", {}});
    f.push_back({"big.bin", disctest::randomBytes(16, 1536 * 1024 + 17)});
    return f;
}

struct Title {
    std::vector<TestFile> files;
    disctest::GcmImage gcm;
    const Bytes* file(const std::string& path) const {
        for (const auto& t : files)
            if (t.path == path) return &t.data;
        return nullptr;
    }
};

inline const Title& title() {
    static Title t = [] {
        Title t;
        t.files = titleFiles();
        t.gcm = disctest::writeGcm("GQVE01", disctest::makeDol(21, 0x2000, 0x600), t.files, 8u << 20);
        return t;
    }();
    return t;
}

inline int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

inline void writeAll(const std::filesystem::path& p, const Bytes& b) { test_support::writeBytes(p, b); }

// The title as a GCM, plus wit's conversions when wit is there; removed when
// the test program ends.
struct Images {
    test_support::TempDir tmp{"dvd_title"};
    std::filesystem::path dir = tmp.path();
    std::vector<std::pair<std::string, std::filesystem::path>> all;  // label, path
    std::filesystem::path gcm() const { return all.front().second; }
    Images() {
        writeAll(dir / "title.gcm", title().gcm.bytes);
        all.push_back({"gcm", dir / "title.gcm"});
    }
    // Adds wit's conversions (once).
    void convert() {
        if (all.size() > 1 || run("command -v wit") != 0) return;
        const char* conversions[][2] = {
            {"--ciso", "title.ciso"}, {"--gcz", "title.gcz"}, {"--wia=none", "title.wia"}, {"--wbfs", "title.wbfs"}};
        for (auto& c : conversions) {
            const auto out = dir / c[1];
            if (run(std::string("wit copy -q --overwrite ") + c[0] + " '" + (dir / "title.gcm").string() + "' '" +
                    out.string() + "'") == 0)
                all.push_back({c[1], out});
        }
    }
};

inline Images& images() {
    static Images i;
    return i;
}
// The GCM and, when wit is installed, its conversions.
inline const Images& convertedImages() {
    images().convert();
    return images();
}

// Every path of the title (directories with a trailing "/") in sorted
// pre-order, the way the flat table must list them.
inline std::vector<std::string> sortedPreorder() {
    struct Node {
        std::map<std::string, Node> dirs;
        std::map<std::string, int> files;
    };
    Node root;
    for (const auto& f : title().files) {
        Node* n = &root;
        size_t pos = 0, slash;
        while ((slash = f.path.find('/', pos)) != std::string::npos) {
            n = &n->dirs[f.path.substr(pos, slash - pos)];
            pos = slash + 1;
        }
        n->files[f.path.substr(pos)] = 1;
    }
    std::vector<std::string> out;
    auto walk = [&](auto&& self, const Node& n, const std::string& prefix) -> void {
        // Directories and files interleave by name.
        std::map<std::string, const Node*> merged;
        for (const auto& [name, d] : n.dirs) merged[name] = &d;
        for (const auto& [name, f] : n.files) merged[name] = nullptr;
        for (const auto& [name, d] : merged) {
            if (d) {
                out.push_back(prefix + name + "/");
                self(self, *d, prefix + name + "/");
            } else {
                out.push_back(prefix + name);
            }
        }
    };
    walk(walk, root, "/");
    return out;
}

}  // namespace dvdtest
