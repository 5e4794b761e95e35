#pragma once
// Helpers of the setup tests: temporary folders, scripts, GameCube images.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "port/setup/module_key.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace setuptest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
using TempDir = test_support::TempDir;

inline void writeBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readBytes(const fs::path& p) { return test_support::readText(p); }

// Sets an environment variable (null: removes it) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

// An executable shell script.
inline void writeScript(const fs::path& p, const std::string& body) {
    writeBytes(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
}

inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
    if (s.size() < at + 4) s.resize(at + 4, '\0');
    s[at] = char(v >> 24);
    s[at + 1] = char(v >> 16);
    s[at + 2] = char(v >> 8);
    s[at + 3] = char(v);
}

// A DOL whose one text section holds `payload` (at least 0x100 bytes made).
inline std::string makeDol(const std::string& payload) {
    std::string dol(0x100, '\0');
    put32(dol, 0x00, 0x100);
    put32(dol, 0x48, 0x80003100);
    put32(dol, 0x90, std::uint32_t((payload.size() + 3) & ~3u));
    dol += payload;
    dol.resize(0x100 + ((payload.size() + 3) & ~3u), '\0');
    return dol;
}

struct GcmOptions {
    std::string gameId = "GQVE01";
    bool wii = false;     // Wii magic instead of the GameCube one
    bool noDol = false;   // DOL offset 0
    std::size_t cut = 0;  // drop this many bytes from the end
};

// A plain GameCube image (GCM): boot header, bi2, an empty apploader,
// main.dol, the file table and the files ("dir/name" and deeper paths allowed).
inline std::string makeGcm(const std::string& dol, const std::map<std::string, std::string>& files,
                           const GcmOptions& o = {}) {
    auto align = [](std::size_t v, std::size_t a) { return (v + a - 1) / a * a; };
    std::string img(0x2460, '\0');
    for (std::size_t i = 0; i < o.gameId.size() && i < 6; ++i) img[i] = o.gameId[i];
    if (o.wii) put32(img, 0x18, 0x5D1C9EA3);
    else put32(img, 0x1C, 0xC2339F3D);
    const std::string name = "Setup test title";
    img.replace(0x20, name.size(), name);
    const std::string date = "2026/01/01";
    img.replace(0x2440, date.size(), date);

    std::size_t dolAt = align(img.size(), 0x100);
    img.resize(dolAt, '\0');
    img += dol;

    // File table: root, then each folder followed by its files (sorted map
    // order keeps a folder's files together).
    struct Entry {
        bool dir;
        std::string name;
        std::uint32_t a, b;
        const std::string* data;
    };
    std::vector<Entry> entries{{true, "", 0, 0, nullptr}};
    // Folders by their whole path ("a", "a/b"); a folder's first word is its
    // parent's index, its second one past the last entry below it.
    std::map<std::string, std::size_t> dirIndex;
    for (const auto& [path, data] : files) {
        std::vector<std::uint32_t> parents{0};
        std::size_t start = 0;
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
            const std::string dir = path.substr(0, slash);
            auto it = dirIndex.find(dir);
            if (it == dirIndex.end()) {
                it = dirIndex.emplace(dir, entries.size()).first;
                entries.push_back({true, path.substr(start, slash - start), parents.back(), 0, nullptr});
            }
            parents.push_back(std::uint32_t(it->second));
            start = slash + 1;
        }
        entries.push_back({false, path.substr(start), 0, std::uint32_t(data.size()), &data});
        // Sorted paths keep a folder's entries together.
        for (std::uint32_t p : parents)
            if (p) entries[p].b = std::uint32_t(entries.size());
    }
    entries[0].b = std::uint32_t(entries.size());
    std::string strings;
    std::vector<std::uint32_t> nameAt;
    for (const Entry& e : entries) {
        nameAt.push_back(std::uint32_t(strings.size()));
        if (&e != &entries[0]) strings += e.name + '\0';
    }
    std::size_t fstAt = align(img.size(), 0x100);
    std::size_t fstSize = entries.size() * 12 + strings.size();
    std::size_t dataAt = align(fstAt + fstSize, 32);
    std::string fst(fstSize, '\0');
    std::size_t cursor = dataAt;
    std::string data;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        std::uint32_t word0 = (e.dir ? 0x01000000u : 0u) | nameAt[i];
        if (!e.dir) {
            e.a = std::uint32_t(cursor);
            data.resize(cursor - dataAt, '\0');
            data += *e.data;
            cursor = align(cursor + e.data->size(), 32);
        }
        put32(fst, 12 * i, word0);
        put32(fst, 12 * i + 4, e.a);
        put32(fst, 12 * i + 8, e.b);
    }
    fst.replace(entries.size() * 12, strings.size(), strings);
    put32(img, 0x420, o.noDol ? 0 : std::uint32_t(dolAt));
    put32(img, 0x424, std::uint32_t(fstAt));
    put32(img, 0x428, std::uint32_t(fstSize));
    put32(img, 0x42C, std::uint32_t(fstSize));
    img.resize(fstAt, '\0');
    img += fst;
    img.resize(dataAt, '\0');
    img += data;
    if (o.cut) {
        img.resize(img.size() > o.cut ? img.size() - o.cut : 0);
        return img;
    }
    img.resize(align(img.size(), 0x8000), '\0');
    return img;
}

// The digest check of the tests: test executables carry "USA!" or "EUR!".
inline int markerIdentify(const void* bytes, std::size_t n) {
    std::string_view s(static_cast<const char*>(bytes), n);
    if (n < 256) return 0;
    if (s.find("USA!") != std::string_view::npos) return 1;
    if (s.find("EUR!") != std::string_view::npos) return 2;
    return 0;
}

// usa.iso, eu.iso and other.iso in `folder`: the two releases (told apart by
// markerIdentify) and another game.
inline void writeTestDiscs(const fs::path& folder) {
    writeBytes(folder / "usa.iso", makeGcm(makeDol("game USA!"), {{"a.bin", "a"}}, {"GQVE01"}));
    writeBytes(folder / "eu.iso", makeGcm(makeDol("game EUR!"), {{"a.bin", "a"}}, {"GQVP01"}));
    writeBytes(folder / "other.iso", makeGcm(makeDol("other"), {{"a.bin", "a"}}, {"GALE01"}));
}

// Build inputs that differ by release, so the two keys differ.
inline setup::BuildInputs testInputs(setup::Release release) {
    setup::BuildInputs in;
    in.symbols = release == setup::Release::Europe ? "eu symbols\n" : "us symbols\n";
    in.hooks = "# none\n";
    return in;
}

}  // namespace setuptest
