/*
 * Reads a whole disc file, from a virtual file when the path has one and otherwise through the
 * archive layer; a short virtual read yields nothing, not a partial file.
 */
#include "port/viewer/disc_files.h"

#include "port/archive/rarc.h"
#include "src/recomp/console/dvd/hle_dvd.h"

namespace recomp::viewer {

Bytes readDiscFile(const std::string& path) {
    const dvd::VirtualFileId id = dvd::lookupVirtualDvdPath(path.c_str());
    if (id < 0) return port::archive::readDiscFile(path);
    const u32 size = dvd::virtualFileSize(id);
    Bytes out(size);
    if (size == 0 || dvd::readVirtualDvdFile(id, out.data(), size, 0) != s32(size)) return {};
    return out;
}

}  // namespace recomp::viewer
