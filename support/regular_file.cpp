/*
 * Reads or copies a whole regular file in 64 KiB chunks, up to the caller's byte cap. Both paths
 * open through openRegular, which leaves the cause of a refusal in errno, and then count the bytes
 * as they arrive instead of asking for a size beforehand. Failures come back as text, in the
 * returned FileRead or through the optional error pointer.
 */
#include "support/regular_file.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "support/path_text.h"

namespace support {
namespace {

struct Closer {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

std::string reason(int e) { return e == EINVAL ? std::string("not a regular file") : std::strerror(e); }

}  // namespace

FileRead readRegularFile(const std::filesystem::path& path, std::uint64_t cap) {
    FileRead r;
    const std::string name = pathText(path);
    // The name is built before the open, so no other text work can change errno before it is saved
    // below.
    std::unique_ptr<std::FILE, Closer> f(openRegular(path, "rb"));
    if (!f) {
        const int e = errno;
        r.outcome = e == ENOENT || e == ENOTDIR ? FileRead::kMissing
                    : e == EINVAL               ? FileRead::kNotRegular
                                                : FileRead::kFailed;
        r.error = r.outcome == FileRead::kNotRegular ? name + " is not a regular file"
                                                     : "cannot read " + name + ": " + reason(e);
        return r;
    }
    // Read at most one byte past the cap: a file that grew since it was
    // opened is refused all the same.
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, f.get());
        // Tested before the append, so r.bytes never holds more than cap bytes. With a cap of
        // 100000, a second full chunk would make 131072 and is refused.
        if (r.bytes.size() + got > cap) {
            r.outcome = FileRead::kTooLarge;
            r.error = name + " is larger than " + std::to_string(cap) + " bytes";
            r.bytes.clear();
            return r;
        }
        r.bytes.append(buffer, got);
        // A short read means end of file or an error, which ferror tells apart below. A file of
        // exactly 65536 bytes takes a second read that returns 0.
        if (got < sizeof buffer) break;
    }
    if (std::ferror(f.get())) {
        r.outcome = FileRead::kFailed;
        r.error = "cannot read " + name + ": " + std::strerror(errno);
        r.bytes.clear();
        return r;
    }
    r.outcome = FileRead::kRead;
    return r;
}

bool copyRegularFile(const std::filesystem::path& from, const std::filesystem::path& to, std::uint64_t cap,
                     std::string* error) {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    std::unique_ptr<std::FILE, Closer> in(openRegular(from, "rb"));
    if (!in) {
        const int e = errno;
        return fail(e == EINVAL ? pathText(from) + " is not a regular file"
                                : "cannot read " + pathText(from) + ": " + reason(e));
    }
    // The source is opened first, so a missing or refused one leaves the destination untouched.
    std::unique_ptr<std::FILE, Closer> out(openRegular(to, "wb", false));
    if (!out) return fail("cannot write " + pathText(to) + ": " + reason(errno));
    char buffer[1 << 16];
    std::uint64_t copied = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, in.get());
        copied += got;
        if (copied > cap) return fail(pathText(from) + " is larger than " + std::to_string(cap) + " bytes");
        if (got && std::fwrite(buffer, 1, got, out.get()) != got)
            return fail("cannot write " + pathText(to) + ": " + std::strerror(errno));
        if (got < sizeof buffer) break;
    }
    if (std::ferror(in.get())) return fail("cannot read " + pathText(from) + ": " + std::strerror(errno));
    // Buffered bytes may be written out only at fclose, so its result counts too. release() gives
    // up ownership, or Closer would close the stream twice.
    if (std::fclose(out.release()) != 0) return fail("cannot write " + pathText(to) + ": " + std::strerror(errno));
    return true;
}

}  // namespace support
