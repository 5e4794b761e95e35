#pragma once
// Files the program reads are regular files of a size it expects. A named
// pipe, a device, a socket or a folder in a file's place is refused at once:
// the open never blocks (a pipe waits for a writer, and a blocked open takes
// no signal), and nothing reads on for ever (/dev/zero never ends). A file
// larger than its reader's cap is refused without being read, so that memory
// never grows with what someone put there.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace support {

struct FileRead {
    enum Outcome { kRead, kMissing, kNotRegular, kTooLarge, kFailed };
    Outcome outcome = kFailed;
    std::string bytes;  // the whole file when kRead
    // Why not, for messages: "<path> is not a regular file", "<path> is
    // larger than N bytes", "cannot read <path>: <reason>".
    std::string error;
    explicit operator bool() const { return outcome == kRead; }
};

// The whole of a regular file of at most `cap` bytes.
FileRead readRegularFile(const std::filesystem::path& path, std::uint64_t cap);

// Copies a regular file of at most `cap` bytes to `to` (replacing it); the
// error says why not.
bool copyRegularFile(const std::filesystem::path& from, const std::filesystem::path& to, std::uint64_t cap,
                     std::string* error = nullptr);

// A C stream on a regular file. Reading modes need one to exist; writing
// modes make one, or refuse a path that is something else. With
// `followLink` false a final symbolic link is refused too (a store never
// writes through a link it did not make). Null when refused, with errno set
// (EINVAL for a file that is not regular).
std::FILE* openRegular(const std::filesystem::path& path, const char* mode, bool followLink = true);

// True when nothing is at the path, or a regular file that is no symbolic
// link (what a store may open as its own).
bool plainFileOrNothing(const std::filesystem::path& path);

}  // namespace support
