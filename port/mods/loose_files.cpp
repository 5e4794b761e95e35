/*
 * Builds a table of host files from the enabled packs and serves reads of them under numeric
 * identifiers. rebuildLooseFiles walks the packs in the order given and swaps the finished table
 * in; until it has run, no open finds a file. openLooseFile turns a disc path into an identifier,
 * and the size and read calls go back through indexOf to the table entry. Table, generation and
 * shared stream sit in one State object, which the public calls lock for their whole length.
 */
#include "port/mods/loose_files.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/mods/pack_ini.h"
#include "port/mods/texture_packs.h"
#include "src/recomp/console/core/log.h"

namespace port::texturePacks {

namespace fs = std::filesystem;

namespace {

// An identifier: the range's first, the generation in bits 20 to 25, the
// table index below.
constexpr int kIndexBits = 20;
// The index has 20 bits, so a table ends at 1048576 files; one more would spill into the
// generation bits.
constexpr std::uint32_t kMaxFiles = 1u << kIndexBits;
// Six bits, 0 to 63, with 63 followed by 0. File 5 of generation 3 gets the range's first plus 3 *
// 1048576 + 5 = 3145733.
constexpr std::uint32_t kGenerations = 64;
constexpr int kMaxDepth = 32;
// The largest size that still fits the signed 32-bit results of looseFileSize and readLooseFile.
constexpr std::uintmax_t kMaxFileSize = 2147483647;

struct LooseFile {
    fs::path hostPath;
    std::uint32_t size = 0;
};

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

// files and keys run in parallel, and index maps a key to its position in both; the three are
// replaced together.
struct State {
    std::mutex mutex;  // the loose-file mutex
    std::vector<LooseFile> files;
    std::vector<std::string> keys;  // by index, for looseFiles()
    std::unordered_map<std::string, std::uint32_t> index;
    std::uint32_t generation = 0;
    bool built = false;
    // The one stream reads share, and the file it was opened for (kept
    // also when the open failed, so reads of that file keep failing).
    std::unique_ptr<std::FILE, FileCloser> stream;
    fs::path streamPath;
    std::unordered_set<std::uint32_t> logged;
};
State& state() {
    static State s;
    return s;
}

// Changes ASCII letters only and ignores the locale, so the other bytes of a UTF-8 name pass
// through and table keys and game paths fold alike.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Compares names without asking the disk, so callers pass canonical paths. "/p/ab" against "/p/a"
// gives "../ab" and is refused, where a text prefix would match; the folder itself gives "." and
// counts as inside.
bool inside(const fs::path& path, const fs::path& folder) {
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

// One pack's loose files into the new table.
void addPack(const std::string& folderName, std::vector<LooseFile>& files, std::vector<std::string>& keys,
             std::unordered_map<std::string, std::uint32_t>& index) {
    const fs::path pack = longPath(packsDir() / folderName);
    const std::optional<std::string> value = packs::lastValue(packs::readPackIni(pack), "files=");
    if (!value) return;
    const std::string rel = packs::withoutCarriageReturns(*value);
    if (rel.empty()) return;
    const fs::path folder = looseFileFolder(pack, rel);
    if (folder.empty()) {
        recomp::errorf("[textures] pack %s: files=%s is not a folder inside the pack; its game files are not served",
                       folderName.c_str(), rel.c_str());
        return;
    }
    std::error_code ec;
    // Link targets are resolved below, so the root they are compared with has to be resolved too.
    const fs::path root = fs::canonical(pack, ec);
    if (ec) return;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
        std::error_code sec;
        // Looks at the entry itself, not at what a link points to. A linked folder therefore
        // reaches the link test, where it is dropped because its target is no regular file.
        const fs::file_status own = it->symlink_status(sec);
        if (sec || fs::is_directory(own)) continue;
        if (fs::is_symlink(own)) {
            // A link counts only as a file inside the pack.
            const fs::path target = fs::canonical(it->path(), sec);
            if (sec || !inside(target, root) || !fs::is_regular_file(target, sec)) continue;
        } else if (!fs::is_regular_file(own)) {
            continue;
        }
        const std::uintmax_t size = fs::file_size(it->path(), sec);
        // Empty files stay out of the table, so a size of 0 from looseFileSize means an identifier
        // that is not served.
        if (sec || size < 1 || size > kMaxFileSize) continue;
        const std::string key = looseFileKey(it->path().lexically_relative(folder));
        auto found = index.find(key);
        if (found != index.end()) {
            // The path is already taken, by an earlier pack or by a name here that differs only in
            // case. Host file and size change, while slot and key stay, so files and keys keep
            // matching.
            files[found->second] = {it->path(), static_cast<std::uint32_t>(size)};
            continue;
        }
        if (files.size() >= kMaxFiles) {
            recomp::errorf("[textures] pack %s: more than %u loose game files; the rest are not served",
                           folderName.c_str(), kMaxFiles);
            return;
        }
        index.emplace(key, static_cast<std::uint32_t>(files.size()));
        files.push_back({it->path(), static_cast<std::uint32_t>(size)});
        keys.push_back(key);
    }
}

// The table index of an identifier of the current generation, or -1.
std::int64_t indexOf(const State& s, providers::VirtualFileId id) {
    if (!providers::fileIds::kLooseFiles.holds(id)) return -1;
    const std::uint32_t offset = static_cast<std::uint32_t>(id - providers::fileIds::kLooseFiles.first);
    // Takes the offset apart again: 3145733 >> 20 is generation 3, and the low 20 bits are index
    // 5. The caller holds the mutex.
    if ((offset >> kIndexBits) != s.generation) return -1;
    const std::uint32_t i = offset & (kMaxFiles - 1);
    return i < s.files.size() ? std::int64_t(i) : -1;
}

std::FILE* openForReading(const fs::path& path) {
    std::error_code ec;
    // Only a plain file: a pipe put in its place would block the read.
    if (!fs::is_regular_file(path, ec)) return nullptr;
#if defined(_WIN32)
    // Paths are wide text on Windows, which plain fopen does not take.
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

const providers::VirtualFileProvider kProvider = [] {
    providers::VirtualFileProvider p;
    p.open = openLooseFile;
    p.isId = isLooseFileId;
    p.size = [](providers::VirtualFileId id) { return static_cast<std::uint32_t>(looseFileSize(id)); };
    // Lengths and offsets arrive unsigned; one above 2147483647 turns negative in the cast, and
    // readLooseFile answers -1.
    p.read = [](providers::VirtualFileId id, void* dst, std::uint32_t length, std::uint32_t offset) {
        return readLooseFile(id, dst, static_cast<std::int32_t>(length), static_cast<std::int32_t>(offset));
    };
    return p;
}();

}  // namespace

std::string looseFileKey(const fs::path& relative) {
    std::string text = utf8Text(relative);
    for (char& c : text)
        if (c == '\\') c = '/';
    return "/" + lowered(text);
}

fs::path looseFileFolder(const fs::path& packFolder, const std::string& value) {
    if (value.empty() || value.find('\\') != std::string::npos || value.find(':') != std::string::npos) return {};
    const fs::path rel(value);
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return {};
    for (const fs::path& part : rel)
        if (part == "..") return {};
    std::error_code ec;
    const fs::path root = fs::canonical(packFolder, ec);
    if (ec) return {};
    // The tests above see only the text of the value. Resolving the folder on disk shows where
    // links really lead.
    const fs::path folder = fs::canonical(packFolder / rel, ec);
    if (ec || !inside(folder, root) || !fs::is_directory(folder, ec)) return {};
    // The unresolved path is returned on purpose: addPack walks it and takes each key relative to
    // this same prefix.
    return packFolder / rel;
}

void rebuildLooseFiles(const std::vector<std::string>& enabledFolders) {
    std::vector<LooseFile> files;
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::uint32_t> index;
    // The disk is walked into local tables before the mutex is taken, so opens and reads go on
    // with the old table meanwhile.
    for (const std::string& name : enabledFolders)
        if (isValidFolderName(name)) addPack(name, files, keys, index);
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.files = std::move(files);
    s.keys = std::move(keys);
    s.index = std::move(index);
    // The first table keeps generation 0; each later one moves on.
    if (s.built) s.generation = (s.generation + 1) % kGenerations;
    s.built = true;
    // A file may have been replaced under the same path. Dropping the stream and its path makes
    // the next read open afresh, also after an open that failed.
    s.stream.reset();
    s.streamPath.clear();
    recomp::logf("[textures] %zu loose game files from the enabled packs", s.files.size());
}

providers::VirtualFileId openLooseFile(const char* path) {
    if (!path) return -1;
    const std::string key = lowered(path);
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.index.find(key);
    if (it == s.index.end()) return -1;
    if (s.logged.insert(it->second).second) recomp::logf("[textures] serving %s from a mod", path);
    return providers::fileIds::kLooseFiles.first +
           static_cast<providers::VirtualFileId>((s.generation << kIndexBits) + it->second);
}

bool isLooseFileId(providers::VirtualFileId id) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return indexOf(s, id) >= 0;
}

std::int32_t looseFileSize(providers::VirtualFileId id) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const std::int64_t i = indexOf(s, id);
    return i < 0 ? 0 : static_cast<std::int32_t>(s.files[size_t(i)].size);
}

std::int32_t readLooseFile(providers::VirtualFileId id, void* destination, std::int32_t length, std::int32_t offset) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const std::int64_t i = indexOf(s, id);
    if (i < 0 || !destination || length < 0 || offset < 0) return -1;
    const LooseFile& f = s.files[size_t(i)];
    // An offset equal to the size is allowed and reads 0 bytes; one beyond it fails.
    if (std::uint32_t(offset) > f.size) return -1;
    // Consecutive reads of one file reuse the open stream; a read of another file closes it first.
    if (s.streamPath != f.hostPath) {
        s.stream.reset(openForReading(f.hostPath));
        s.streamPath = f.hostPath;
    }
    if (!s.stream) return -1;
    // Cuts the read at the file's end: size 100, offset 90 and length 32 give 10 bytes.
    const std::size_t n = std::min<std::size_t>(f.size - std::uint32_t(offset), std::size_t(length));
    if (n == 0) return 0;
    // An earlier failed read can leave its error flag on the shared stream.
    std::clearerr(s.stream.get());
    if (std::fseek(s.stream.get(), long(offset), SEEK_SET) != 0) return -1;
    // A file that shrank since the rebuild gives less than its measured size.
    if (std::fread(destination, 1, n, s.stream.get()) != n) return -1;
    return static_cast<std::int32_t>(n);
}

const providers::VirtualFileProvider& looseFileProvider() { return kProvider; }

std::vector<LooseFileEntry> looseFiles() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<LooseFileEntry> out;
    // Entries are copied, so the result stays valid after the next rebuild.
    for (std::size_t i = 0; i < s.files.size(); ++i) out.push_back({s.keys[i], s.files[i].hostPath, s.files[i].size});
    return out;
}

}  // namespace port::texturePacks
