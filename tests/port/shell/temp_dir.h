#pragma once
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tandry-shell-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        path_ = made ? std::filesystem::path(made) : std::filesystem::path();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Puts a folder in the way of every temporary name the atomic writer could
// choose for `target` in this process, so its write fails.
inline void blockTemporaries(const std::filesystem::path& target) {
    for (int i = 0; i < 64; ++i) {
        std::filesystem::path p = target;
        p += i < 32 ? ".tmp-" + std::to_string(i) : ".tmp-p" + std::to_string(getpid()) + "-" + std::to_string(i);
        std::filesystem::create_directories(p / "in the way");
    }
}
