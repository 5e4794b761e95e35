/*
 * Serves rebuilt map archives from memory and registers them, together with the converted maps, as
 * providers of virtual files. An open compares the path with a small table, asks the entry's key
 * function what is wanted and builds the archive if the key differs from the last one built. The
 * returned id holds the entry's index, through which the size and read calls reach the stored
 * bytes. One mutex covers the table and is held during a build, so a builder must not call back
 * into these functions.
 */
#include "port/restored/rebuilt_archives.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "port/restored/early_maps.h"
#include "port/restored/map_rebuild.h"
#include "port/umbravale/umbravale.h"
#include "src/recomp/console/core/log.h"

namespace recomp::unused2 {
namespace {

std::mutex g_tableMutex;  // the table and the builds
// The index is part of the file id and is also what the test builder and test key receive.
std::array<RebuiltArchive, 2> g_rebuilt{{
    {"/Map/map2.szp", buildMapArchive2, map2Key, {}, 0},
    {"/Map/map3.szp", buildMapArchive3, map3Key, {}, 0},
}};
std::function<port::archive::Bytes(int)> g_testBuilder;
std::function<int(int)> g_testKey;

constexpr recomp::dvd::VirtualFileId kFirstId = port::providers::fileIds::kRebuiltMaps.first;

int indexOf(recomp::dvd::VirtualFileId id) {
    const recomp::dvd::VirtualFileId i = id - kFirstId;
    return id >= kFirstId && i < recomp::dvd::VirtualFileId(g_rebuilt.size()) ? int(i) : -1;
}

}  // namespace

// With 100 bytes, offset 90 and length 32, it copies 10, zeroes 22 and returns 10. An offset equal
// to the size is accepted and returns 0 with the buffer zeroed. The length limit keeps the count
// within the signed result.
std::int32_t copyServed(const port::archive::Bytes& bytes, void* destination, std::uint32_t length,
                        std::uint32_t offset) {
    if (offset > bytes.size() || length > 0x7FFFFFFFu) return -1;
    const std::size_t n = std::min<std::size_t>(length, bytes.size() - offset);
    if (n) std::memcpy(destination, bytes.data() + offset, n);
    if (length > n) std::memset(static_cast<std::uint8_t*>(destination) + n, 0, length - n);
    return std::int32_t(n);
}

recomp::dvd::VirtualFileId openRebuiltFile(const char* path) {
    if (!path) return -1;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (std::size_t i = 0; i < g_rebuilt.size(); ++i) {
        RebuiltArchive& e = g_rebuilt[i];
        if (std::strcmp(path, e.path) != 0) continue;
        // Tested before the key, so a path the overlay holds never starts a build.
        if (std::strncmp(path, "/Map/", 5) == 0 && port::umbravale::findOverlayFile(path)) return -1;
        const int key = g_testKey ? g_testKey(int(i)) : e.key();
        // Built bytes are kept while the key is 0; switching back to the same key serves them
        // without another build.
        if (key == 0) continue;
        if (key != e.builtKey) {
            // Stored before the build, so a failed one is not repeated until the key changes.
            e.builtKey = key;
            e.bytes = g_testBuilder ? g_testBuilder(int(i)) : e.builder();
        }
        if (e.bytes.empty()) return -1;
        logf("[unused2] serving rebuilt %s", path);
        return kFirstId | recomp::dvd::VirtualFileId(i);
    }
    return -1;
}

bool isRebuiltFileId(recomp::dvd::VirtualFileId id) { return indexOf(id) >= 0; }

std::uint32_t rebuiltFileSize(recomp::dvd::VirtualFileId id) {
    const int i = indexOf(id);
    if (i < 0) return 0;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return std::uint32_t(g_rebuilt[std::size_t(i)].bytes.size());
}

std::int32_t readRebuiltFile(recomp::dvd::VirtualFileId id, void* destination, std::uint32_t length,
                             std::uint32_t offset) {
    const int i = indexOf(id);
    if (i < 0) return -1;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return copyServed(g_rebuilt[std::size_t(i)].bytes, destination, length, offset);
}

void installMapProviders() {
    // Static, so the addresses given to the slots stay valid after this function returns.
    static const recomp::dvd::VirtualFileProvider rebuilt = [] {
        recomp::dvd::VirtualFileProvider p;
        p.open = openRebuiltFile;
        p.isId = isRebuiltFileId;
        p.size = rebuiltFileSize;
        p.read = readRebuiltFile;
        return p;
    }();
    static const recomp::dvd::VirtualFileProvider converted = [] {
        recomp::dvd::VirtualFileProvider p;
        p.open = openConvertedMap;
        p.isId = isConvertedMapId;
        p.size = convertedMapSize;
        p.read = readConvertedMap;
        return p;
    }();
    recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::RebuiltMaps, &rebuilt);
    recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::ConvertedMaps, &converted);
}

namespace testing {
void setRebuildSources(std::function<port::archive::Bytes(int)> builder, std::function<int(int)> key) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    g_testBuilder = std::move(builder);
    g_testKey = std::move(key);
    for (RebuiltArchive& e : g_rebuilt) {
        e.bytes.clear();
        // Key 0 never reaches the comparison in openRebuiltFile(), so the next open with a
        // non-zero key builds again.
        e.builtKey = 0;
    }
}
}  // namespace testing

}  // namespace recomp::unused2
