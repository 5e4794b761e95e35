/*
 * Converts paths between the form used for file access and the form shown in messages, leaving the
 * files themselves untouched.
 */
#include "support/path_text.h"

#include <system_error>

namespace support {

std::filesystem::path longPath(const std::filesystem::path& path) {
    if (path.empty()) return path;
    const std::string& text = path.native();
    if (text.rfind("\\\\?\\", 0) == 0) return path;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) full = path;
    // Works on the text alone: "/a/link/../b" becomes "/a/b" without following the link.
    return full.lexically_normal();
}

std::filesystem::path stripLongPathPrefix(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // Tested first because the shorter prefix below matches it too: \\?\UNC\srv\x loses 8
    // characters and becomes \\srv\x.
    if (text.rfind("\\\\?\\UNC\\", 0) == 0) return std::filesystem::path("\\\\" + text.substr(8));
    if (text.rfind("\\\\?\\", 0) == 0) return std::filesystem::path(text.substr(4));
    return path;
}

std::string utf8Text(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string pathText(const std::filesystem::path& path) { return utf8Text(stripLongPathPrefix(path)); }

}  // namespace support
