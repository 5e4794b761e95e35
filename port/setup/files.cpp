/*
 * Small file and hex helpers for the setup code. Reads and writes go through port::longPath and
 * report trouble by an empty string or false instead of throwing an error of their own.
 * removeTreeInside is the guarded recursive delete: it resolves both paths, compares them and only
 * then removes.
 */
#include "port/setup/files.h"

#include <cstdint>
#include <cstdio>
#include <fstream>

#include "port/base/long_path.h"
#include "support/digest.h"
#include "support/regular_file.h"

namespace setup {

std::string hexText(const void* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::string s(count * 2, '0');
    for (std::size_t i = 0; i < count; ++i) {
        // The byte 0x3F gives '3' from its high four bits and 'f' from its low four.
        s[2 * i] = kDigits[p[i] >> 4];
        s[2 * i + 1] = kDigits[p[i] & 15];
    }
    return s;
}

std::string sha1Hex(std::string_view bytes) {
    std::uint8_t d[20];
    support::sha1(d, bytes.data(), bytes.size());
    return hexText(d, 20);
}

std::string readWholeFile(const fs::path& path) {
    support::FileRead read = support::readRegularFile(port::longPath(path), kWholeFileLimit);
    return read ? std::move(read.bytes) : std::string();
}

std::string readFileHead(const fs::path& path, std::size_t limit) {
    std::FILE* f = support::openRegular(port::longPath(path), "rb");
    if (!f) return {};
    std::string s(limit, '\0');
    // Cuts the buffer to the bytes really read, so a short file brings no trailing NULs. A file
    // that cannot be opened also gives "".
    s.resize(std::fread(s.data(), 1, limit, f));
    std::fclose(f);
    return s;
}

bool writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(port::longPath(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Pushes buffered bytes out before the state is tested; otherwise a full disk could show up
    // only in the destructor, after true was returned.
    out.flush();
    return bool(out);
}

bool removeTreeInside(const fs::path& dir, const fs::path& root) {
    if (dir.empty() || root.empty()) return false;
    std::error_code ec;
    // The folders above are resolved; the last name is not, so a link there
    // is removed as a link and what it leads to stays.
    fs::path lexical = fs::absolute(dir, ec).lexically_normal();
    if (ec) return false;
    // "x/build/" has no last name, so the trailing separator is dropped to make "build" the leaf.
    if (!lexical.has_filename()) lexical = lexical.parent_path();
    const fs::path leaf = lexical.filename();
    if (leaf.empty() || leaf == "." || leaf == "..") return false;
    fs::path d = fs::weakly_canonical(lexical.parent_path(), ec) / leaf;
    if (ec) return false;
    fs::path r = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec) return false;
    // Strictly inside: every component of the root matches and more follow.
    auto di = d.begin(), ri = r.begin();
    for (; ri != r.end(); ++ri, ++di) {
        if (ri->empty()) continue;  // a trailing separator
        // Whole components are compared, not text, so the root /data does not match /database/x.
        if (di == d.end() || *di != *ri) return false;
    }
    bool deeper = false;
    for (; di != d.end(); ++di)
        if (!di->empty()) deeper = true;
    if (!deeper) return false;
    fs::remove_all(port::longPath(d), ec);
    return !ec;
}

}  // namespace setup
