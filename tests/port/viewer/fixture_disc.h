#pragma once
// The viewer's fixture tree (written at build time by viewer_fixtures.py into
// VIEWER_TREE_DIR) as the files of a GameCube disc image.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/prism/disc/image_writer.h"
#include "tests/support/test_files.h"

namespace viewertest {

namespace fs = std::filesystem;

// Every file of the tree (or of another fixture folder) as a disc path
// without the leading '/', in name order.
inline std::vector<disctest::TestFile> treeFiles(const fs::path& root = VIEWER_TREE_DIR) {
    std::vector<disctest::TestFile> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files.push_back({fs::relative(e.path(), root).generic_string(), test_support::readBytes(e.path())});
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

// A disc image of the tree (plus `extra` files) with this executable.
inline void writeDisc(const fs::path& image, const disctest::Bytes& dol, std::vector<disctest::TestFile> extra = {}) {
    std::vector<disctest::TestFile> files = treeFiles();
    files.insert(files.end(), extra.begin(), extra.end());
    std::uint64_t size = 0x100000 + dol.size();
    for (const auto& f : files) size += (f.data.size() + 0x8000) & ~std::uint64_t(0x7FFF);
    test_support::writeBytes(image, disctest::writeGcm("GQVE01", dol, files, size).bytes);
}

}  // namespace viewertest
