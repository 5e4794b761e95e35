// Serving the overlay: its folder, whether its manifest is current, and the
// disc paths it stands for, as a file-substitution provider.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>

#include "port/umbravale/addresses.h"
#include "port/umbravale/sources.h"
#include "port/umbravale/testing.h"
#include "port/umbravale/umbravale.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "support/environment.h"
#include "support/path_text.h"
#include "support/regular_file.h"

namespace port::umbravale {
namespace fs = std::filesystem;
namespace {

using recomp::dvd::VirtualFileId;

constexpr recomp::u32 kBonusMap = 2;

// One substitution: the path the game asks for and the file that stands in for it, relative to
// overlayFolder(). A `hidden` row has to pass extra checks, while an `always` row skips them all
// once the bonus data is available.
struct Row {
    const char* discPath;
    const char* overlayPath;
    bool hidden;  // only in Umbravale, on map 2
    bool always;  // whenever the bonus data is available
};
// The first row whose disc path matches decides.
constexpr Row kEuropeanRows[] = {
    {"/Map/map2u.szp", "usa/Map/map2.szp", true, false},
    {"/Event/event08.szp", "usa/Event/event08.szp", false, true},
    {"/Event/event16.szp", "usa/Event/event16.szp", false, false},
    {"/Event/event73.szp", "usa/Event/event73.szp", false, false},
};
constexpr Row kUsaRows[] = {
    {"/Map/map2.szp", "Map/map2u.szp", true, false},
    {"/Event/event08.szp", "Event/event08.szp", false, true},
    {"/Event/event16.szp", "Event/event16.szp", false, false},
    {"/Event/event73.szp", "Event/event73.szp", false, false},
};

std::mutex g_folderMutex;
std::string g_folder;  // empty until computed

std::mutex g_filesMutex;
// An entry's position is its id, so entries are only appended; removing or reordering one would
// redirect ids already handed out. The folder mutex and this list's mutex are never held together.
std::vector<OverlayFile> g_files;

// A path that is there; errors other than "not found" are logged and count
// as absent.
bool present(const fs::path& p) {
    std::error_code ec;
    const bool there = fs::exists(support::longPath(p), ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        recomp::logf("[ub] filesystem error: exists: %s: %s", support::pathText(p).c_str(), ec.message().c_str());
    return there && !ec;
}

// The environment variable wins without a look inside the folder. If no manifest turns up
// anywhere, the data folder is returned all the same, so callers always have a path to build on.
fs::path findFolder() {
    if (const fs::path env = support::envPath("QV_UB_OVERLAY"); !env.empty()) return env;
    const fs::path data = sources().overlayFolder ? sources().overlayFolder() : fs::path("umbravale");
    if (present(data / "manifest.txt")) return data;
    // A developer's overlay beside a source tree, only when asked for: any
    // folder above the working one could otherwise plant its files.
    if (support::envSwitch("QV_UB_OVERLAY_SEARCH").value_or(false)) {
        std::error_code ec;
        fs::path dir = fs::current_path(ec);
        if (ec) recomp::logf("[ub] filesystem error: current_path(): %s", ec.message().c_str());
        for (; !ec && !dir.empty(); dir = dir.parent_path()) {
            if (present(dir / "orig" / "umbravale" / "manifest.txt")) return dir / "orig" / "umbravale";
            // The parent of a root folder is the root itself, so without this test the climb would
            // never end.
            if (dir == dir.parent_path()) break;
        }
    }
    return data;
}

// One leading '/' skipped on each side, ASCII letters folded, same length.
bool samePath(const char* a, const char* b) {
    if (*a == '/') ++a;
    if (*b == '/') ++b;
    for (; *a && *b; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        const unsigned char fx = x >= 'A' && x <= 'Z' ? x + 32 : x, fy = y >= 'A' && y <= 'Z' ? y + 32 : y;
        if (fx != fy) return false;
    }
    // Both must have ended, otherwise a path would match any longer one that begins with it.
    return *a == 0 && *b == 0;
}

VirtualFileId idOf(std::size_t index) { return kFirstOverlayId + static_cast<VirtualFileId>(index); }

// The entry of an id; null for any other. Called under the files mutex.
const OverlayFile* entryOf(VirtualFileId id) {
    // Checked before the subtraction, whose negative result would turn into a huge index.
    if (id < kFirstOverlayId) return nullptr;
    const std::size_t index = std::size_t(id - kFirstOverlayId);
    // Points into the vector, so it may be used only while the mutex is held: a later append can
    // move the entries.
    return index < g_files.size() ? &g_files[index] : nullptr;
}

// No file of the game's disc comes near this; a larger one is not read.
constexpr std::uint64_t kOverlayFileLimit = std::uint64_t(256) << 20;

// Leaves `out` untouched when the file can't be read.
bool readWhole(const std::string& path, std::vector<std::uint8_t>& out) {
    const support::FileRead read = support::readRegularFile(support::longPath(fs::u8path(path)), kOverlayFileLimit);
    if (!read) return false;
    out.assign(read.bytes.begin(), read.bytes.end());
    return true;
}

const recomp::dvd::VirtualFileProvider kProvider = {
    openOverlayFile, isOverlayFile, overlayFileSize, readOverlayFile, nullptr,
};

}  // namespace

// Worked out on the first call and then kept, with forward slashes and a closing "/", so row paths
// can be appended directly. Later changes to the environment or the sources have no effect on it.
std::string overlayFolder() {
    std::lock_guard lock(g_folderMutex);
    if (g_folder.empty()) {
        std::string text = support::utf8Text(findFolder());
        std::replace(text.begin(), text.end(), '\\', '/');
        g_folder = text + "/";
    }
    return g_folder;
}

// Current means that a single line names event08.szp and carries the "[always]" mark. A manifest
// without such a line is treated like a missing one.
bool manifestIsCurrent() {
    const std::string file = overlayFolder() + (recomp::ver::isEuropean() ? "usa/manifest.txt" : "manifest.txt");
    if (!present(fs::u8path(file))) return false;
    const support::FileRead manifest = support::readRegularFile(support::longPath(fs::u8path(file)), 1u << 20);
    std::istringstream in(manifest.bytes);
    std::string line;
    while (std::getline(in, line))
        if (line.size() >= 11 && line.find("event08.szp") != std::string::npos &&
            line.find("[always]") != std::string::npos)
            return true;
    return false;
}

// Decides whether a disc path is replaced, without looking whether the replacement exists;
// openOverlayFile finds that out.
std::optional<std::string> findOverlayFile(const char* discPath) {
    if (!discPath) return std::nullopt;
    const bool europe = recomp::ver::isEuropean();
    const Row* begin = europe ? std::begin(kEuropeanRows) : std::begin(kUsaRows);
    const Row* end = europe ? std::end(kEuropeanRows) : std::end(kUsaRows);
    const Row* row = std::find_if(begin, end, [&](const Row& r) { return samePath(discPath, r.discPath); });
    if (row == end) return std::nullopt;
    if (!(row->always && isAvailable())) {
        // Variant 1 goes with the European release and 0 with the USA one. When the variant in
        // effect is the running release's own, the disc's file is already the right one.
        if (effectiveVariant() == (europe ? 1 : 0)) return std::nullopt;
        if (row->hidden) {
            const recomp::u32 map = at<kCurMapNo>();
            // An address of 0 means the running release has no known place for the map number, so
            // it must be ruled out before the read.
            if (!guestFlag() || !map || recomp::rd32(map) != kBonusMap) return std::nullopt;
        }
    }
    return overlayFolder() + row->overlayPath;
}

VirtualFileId openOverlayFile(const char* discPath) {
    const std::optional<std::string> path = findOverlayFile(discPath);
    if (!path) return -1;
    std::lock_guard lock(g_filesMutex);
    // A file loaded before gets its old id back. The lock covers search, read and append, so two
    // threads opening the same path can't load it twice.
    for (std::size_t i = 0; i < g_files.size(); ++i)
        if (g_files[i].path == *path) return idOf(i);
    OverlayFile file;
    file.path = *path;
    file.loadAttempted = true;
    const bool opened = readWhole(file.path, file.contents);
    if (!opened) recomp::logf("[ub] overlay file missing: %s (set up both discs to build it)", file.path.c_str());
    // Not kept: the next open tries again.
    if (!opened || file.contents.empty()) return -1;
    recomp::logf("[ub] %s -> %s", discPath, file.path.c_str());
    g_files.push_back(std::move(file));
    return idOf(g_files.size() - 1);
}

bool isOverlayFile(VirtualFileId id) {
    std::lock_guard lock(g_filesMutex);
    return entryOf(id) != nullptr;
}

std::uint32_t overlayFileSize(VirtualFileId id) {
    std::lock_guard lock(g_filesMutex);
    const OverlayFile* f = entryOf(id);
    // An unknown id also gives 0. That can't be mistaken for an empty file, because empty files
    // are never kept.
    return f ? std::uint32_t(f->contents.size()) : 0;
}

std::int32_t readOverlayFile(VirtualFileId id, void* destination, std::uint32_t length, std::uint32_t offset) {
    std::lock_guard lock(g_filesMutex);
    const OverlayFile* f = entryOf(id);
    // Lengths and offsets of 2^31 or more are refused, as the result is signed. An offset past the
    // end is refused too, or the subtraction below would wrap.
    if (!f || !destination || std::int32_t(length) < 0 || std::int32_t(offset) < 0 || offset > f->contents.size())
        return -1;
    // The part of the request beyond the file's end is filled with zeros and not counted. With a
    // 100-byte file, offset 90 and length 32, 10 bytes are copied, 22 are zeroed and 10 is
    // returned. An offset exactly at the end returns 0.
    const std::size_t n = std::min<std::size_t>(f->contents.size() - offset, length);
    std::memcpy(destination, f->contents.data() + offset, n);
    std::memset(static_cast<std::uint8_t*>(destination) + n, 0, length - n);
    return std::int32_t(n);
}

Sources& sources() {
    // Created on first use, so the order in which other static objects are set up doesn't matter.
    static Sources s;
    return s;
}

// Has to run before the first overlayFolder() call, which keeps the folder it finds.
void connect(const Sources& s) { sources() = s; }

void installOverlayProvider() { recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::Umbravale, &kProvider); }

namespace testing {
// Makes the next use search for the folder and read the files again. Ids given out earlier no
// longer name their files.
void resetOverlay() {
    {
        std::lock_guard lock(g_folderMutex);
        g_folder.clear();
    }
    std::lock_guard lock(g_filesMutex);
    g_files.clear();
}
}  // namespace testing

}  // namespace port::umbravale
