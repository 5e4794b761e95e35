/*
 * Path and file helpers for the updater, which report failure through their results instead of
 * throwing file system errors. isInsideFolder compares paths component by component and then looks
 * at the disk; trimmed and sameName give it and relativeText one spelling to compare. The file
 * tests use symlink_status, so a link is judged as a link and not as its target.
 */
#include "port/update/update_files.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/path_text.h"
#include "support/regular_file.h"

namespace port::update {

namespace fs = std::filesystem;

namespace {

bool sameName(const fs::path& a, const fs::path& b) {
    if (!namesIgnoreCase()) return a == b;
    return toLower(support::utf8Text(a)) == toLower(support::utf8Text(b));
}

// The path without a trailing empty component ("a/b/" is "a/b").
fs::path trimmed(const fs::path& p) {
    fs::path n = p.lexically_normal();
    // A root such as "/" also has an empty file name, but no relative path, and is kept as it is.
    if (!n.empty() && n.filename().empty() && n.has_relative_path()) n = n.parent_path();
    return n;
}

}  // namespace

fs::path joinRelative(const fs::path& folder, std::string_view relative) {
    std::string native(relative);
    for (char& c : native)
        if (c == '/') c = static_cast<char>(fs::path::preferred_separator);
    return folder / fs::path(support::stripLongPathPrefix(fs::path(native)));
}

// Trimming both sides makes "/g/" and "/g" equal; "/g/llvm/bin" below either gives "llvm/bin",
// with "/" on every system.
std::string relativeText(const fs::path& folder, const fs::path& path) {
    return support::pathText(trimmed(path).lexically_relative(trimmed(folder)).generic_string());
}

bool isInsideFolder(const fs::path& folder, const fs::path& path) {
    // The path is taken as it will be used: a ".." anywhere is refused rather
    // than resolved, since on the disk it climbs out of a linked folder.
    std::vector<fs::path> base, full;
    for (const fs::path& c : trimmed(support::stripLongPathPrefix(folder)))
        if (!c.empty() && c != ".") base.push_back(c);
    for (const fs::path& c : support::stripLongPathPrefix(path)) {
        if (c == "..") return false;
        if (!c.empty() && c != ".") full.push_back(c);
    }
    // The folder itself does not count as inside, and an empty folder contains nothing.
    if (base.empty() || full.size() <= base.size()) return false;
    for (size_t i = 0; i < base.size(); ++i)
        if (!sameName(base[i], full[i])) return false;
    // No folder between the two that exists may be a link or a file.
    fs::path walk;
    for (const fs::path& c : base) walk /= c;
    // Stops before the last component, which may well be a file: for "/g/a/b.txt" in "/g" only
    // "/g/a" is looked at.
    for (size_t i = base.size(); i + 1 < full.size(); ++i) {
        walk /= full[i];
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(walk, ec);
        if (ec || !fs::exists(st)) continue;  // made later, as a plain folder
        if (fs::is_symlink(st) || !fs::is_directory(st)) return false;
    }
    return true;
}

bool isPlainFile(const fs::path& path, std::error_code& ec) {
    const fs::file_status st = fs::symlink_status(path, ec);
    return !ec && fs::is_regular_file(st);
}

// `out` is emptied first, so after a failure it holds nothing of an earlier read.
bool readWholeFile(const fs::path& path, std::string& out) {
    out.clear();
    support::FileRead read = support::readRegularFile(path, kUpdateFileLimit);
    if (!read) return false;
    out = std::move(read.bytes);
    return true;
}

// Takes files and whole folders; a link is removed without touching its target. Errors are
// dropped, so a caller that must know asks pathExists afterwards.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// A link whose target is gone still counts as existing, while a path that cannot be examined
// counts as absent.
bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The views point into `text`. A final line feed adds no empty line, but empty lines in between
// are kept: "a\r\n\r\nb\n" gives "a", "" and "b". Empty text gives no lines.
std::vector<std::string_view> textLines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        start = lf + 1;
    }
    return out;
}

}  // namespace port::update
