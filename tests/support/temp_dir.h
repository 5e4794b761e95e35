#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes. Empty when none could be made.
//
// The folder belongs to the process that made it: a forked child that ends
// through exit() runs the destructors of its copies and must not take the
// folder from under its parent.
#include <stdlib.h>
#include <unistd.h>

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
        if (!path_.empty() && getpid() == owner_) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    pid_t owner_ = getpid();
};

}  // namespace test_support
