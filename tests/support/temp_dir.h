#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes. Empty when none could be made.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
public:
    explicit TempDir(const char* prefix = "tandry-test") {
        std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
