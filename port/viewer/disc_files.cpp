#include "port/viewer/disc_files.h"

#include "port/archive/rarc.h"
#include "src/recomp/console/dvd/hle_dvd.h"

namespace recomp::viewer {

Bytes readDiscFile(const std::string& path) {
    const VirtualFileId id = lookupVirtualDvdPath(path.c_str());
    if (id < 0) return rarc::readDiscFile(path);
    const u32 size = virtualFileSize(id);
    Bytes out(size);
    if (size == 0 || readVirtualDvdFile(id, out.data(), size, 0) != s32(size)) return {};
    return out;
}

}  // namespace recomp::viewer
