/*
 * Unpacks an archive by running tar up to three times: for the names, for the kinds and sizes, and
 * to write the files. unpackArchive and unpackPackage both lead to unpackChecked and differ only
 * in the texts and in whether a single top folder is stripped. Each listing passes through a file
 * in the destination folder and has to satisfy its check before the next run starts; checkWritten
 * then judges the result on the disk. The checks share the limits from unpackLimits.
 */
#include "port/update/archive.h"

#include <mutex>

#include "port/base/process.h"
#include "port/update/update_config.h"
#include "port/update/update_files.h"
#include "port/update/update_log.h"
#include "port/update/updater_testing.h"
#include "support/child_process.h"
#include "support/path_text.h"

namespace port::update {

namespace fs = std::filesystem;

namespace {

// How the refusals name what is unpacked.
struct Words {
    const char* noun;  // "package" or "archive"
    bool package;
};

// Trailing slashes go first, so that a folder entry still yields its name: "mods/maps/" gives
// "maps".
std::string lastComponent(std::string_view name) {
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    const size_t slash = name.find_last_of('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// An mtree name: octal escapes ("\040") back to their bytes.
std::string mtreeName(std::string_view escaped) {
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        // The first digit stops at 3, so the value fits in one byte: "\377" is 3 * 64 + 7 * 8 + 7
        // = 255. A backslash without three such digits behind it is copied unchanged.
        if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] >= '0' && escaped[i + 1] <= '3' &&
            escaped[i + 2] >= '0' && escaped[i + 2] <= '7' && escaped[i + 3] >= '0' && escaped[i + 3] <= '7') {
            out += static_cast<char>((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 + (escaped[i + 3] - '0'));
            i += 3;
        } else {
            out += escaped[i];
        }
    }
    return out;
}

// A name as tar lists it (control characters and backslashes escaped with a
// backslash) is safe when it stays below the folder on every system: no
// backslash, no colon (drives, Windows streams), not absolute, no "..".
bool safeName(std::string_view name) {
    if (name.empty() || name[0] == '/') return false;
    // The listing writes control characters as backslash escapes, so this also turns down names
    // that contain them.
    if (name.find_first_of("\\:") != std::string_view::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string_view part = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
        // Whole components are compared: "a/../b" is refused, "a..b" passes. The empty part behind
        // a folder's closing slash passes too.
        if (part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// The limit is rounded up to whole seconds: 1500 ms reads as 2 s.
std::string exitText(int code) {
    if (code == support::kProcessTimedOut)
        return "tar did not end within " + std::to_string((unpackLimits().tarTimeoutMs + 999) / 1000) +
               " s and was stopped";
    return "tar exit " + std::to_string(code);
}

support::Failure refused(const Words& w, const std::string& what) {
    return support::fail(std::string("the ") + w.noun + " " + what);
}

// The names (tar -t): how many, each safe; the listing text for the top
// folder.
support::Result<> checkNames(const Words& w, const std::string& listing) {
    const UnpackLimits& limits = unpackLimits();
    uint64_t count = 0;
    for (std::string_view name : textLines(listing)) {
        if (name.empty()) continue;
        if (++count > limits.maxEntries)
            return refused(w, "holds more than " + std::to_string(limits.maxEntries) + " files and folders; refused");
        if (!safeName(name)) return refused(w, "holds an unsafe name (" + std::string(name) + "); refused");
    }
    return {};
}

// The kinds and sizes (an mtree listing of the archive): plain files and
// folders only, each and all together within the limits and the space free
// where they go.
support::Result<> checkKinds(const Words& w, const std::string& listing, const fs::path& folder) {
    const UnpackLimits& limits = unpackLimits();
    uint64_t total = 0;
    for (std::string_view line : textLines(listing)) {
        if (line.empty() || line[0] == '#') continue;
        // A line looks like "./a.txt type=file size=12". The name can be cut at the first blank
        // because blanks inside it are escaped; a line without a blank has no keys, leaves type
        // empty and is refused below.
        const size_t blank = line.find(' ');
        const std::string name = mtreeName(line.substr(0, blank));
        std::string type;
        uint64_t size = 0;
        bool sized = false;
        size_t at = blank;
        while (at != std::string_view::npos) {
            // Both positions are blanks around a key. In the example at = 7 and next = 17, so the
            // key is the 9 characters from 8 on, "type=file".
            const size_t next = line.find(' ', at + 1);
            const std::string_view key = line.substr(at + 1, next == line.npos ? line.npos : next - at - 1);
            if (key.rfind("type=", 0) == 0) type = std::string(key.substr(5));
            if (key.rfind("size=", 0) == 0) {
                sized = true;
                for (char c : key.substr(5)) {
                    // Tested before the multiplication: up to this bound size * 10 + 9 still fits
                    // in 64 bits, so a huge number is refused instead of wrapping round to a small
                    // one.
                    if (c < '0' || c > '9' || size > (UINT64_MAX - 9) / 10)
                        return refused(w, "cannot be listed; refused");
                    size = size * 10 + static_cast<uint64_t>(c - '0');
                }
            }
            at = next;
        }
        // "/set" and "/unset" would give entries kinds the lines do not say.
        if (line.rfind("/set", 0) == 0 || line.rfind("/unset", 0) == 0 || type.empty())
            return refused(w, "cannot be listed; refused");
        // This mtree type is a symbolic link; hard links are looked for by checkWritten, through
        // the link count.
        if (type == "link") return refused(w, "contains a link (" + lastComponent(name) + "); refused");
        if (type != "file" && type != "dir")
            return refused(w, "contains a special file (" + lastComponent(name) + "); refused");
        // A folder may come without a size and counts as 0 bytes; a file without one would slip
        // past the limits below.
        if (type == "file" && !sized) return refused(w, "cannot be listed; refused");
        if (size > limits.maxFileBytes)
            return refused(w, "holds a file larger than " + std::to_string(limits.maxFileBytes) + " bytes (" +
                                  lastComponent(name) + "); refused");
        total += size;
        if (total > limits.maxTotalBytes)
            return refused(w, "unpacks to more than " + std::to_string(limits.maxTotalBytes) + " bytes; refused");
    }
    // When the free space cannot be found out, this test is left out. A total equal to the free
    // space passes.
    uint64_t free = 0;
    if (process::freeBytes(folder, free) && total > free)
        return refused(w, "unpacks to " + std::to_string(total) + " bytes, more than the " + std::to_string(free) +
                              " bytes free on the disk; refused");
    return {};
}

// What tar wrote, on the disk: plain files with one name, and folders.
support::Result<> checkWritten(const Words& w, const fs::path& folder) {
    const UnpackLimits& limits = unpackLimits();
    uint64_t count = 0, total = 0;
    std::error_code ec;
    // The walk does not enter linked folders. An error at the start or at a step ends the loop
    // through ec and becomes a failure behind it, so a tree read only in part is not accepted.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = support::pathText(p.filename());
        std::error_code sec;
        // symlink_status describes the link itself; status would follow it and report the kind of
        // its target.
        const fs::file_status st = fs::symlink_status(p, sec);
        if (sec) {
            ec = sec;
            break;
        }
        if (fs::is_symlink(st)) return refused(w, "contains a link (" + name + "); refused");
        if (fs::is_directory(st)) {
            ++count;
            continue;
        }
        if (!fs::is_regular_file(st)) return refused(w, "contains a special file (" + name + "); refused");
        // A hard link looks like a regular file and shows only in the count: two names for one
        // file give 2.
        if (fs::hard_link_count(p, sec) != 1 || sec) return refused(w, "contains a link (" + name + "); refused");
        const uint64_t size = fs::file_size(p, sec);
        if (sec) {
            ec = sec;
            break;
        }
        if (++count > limits.maxEntries)
            return refused(w, "holds more than " + std::to_string(limits.maxEntries) + " files and folders; refused");
        if (size > limits.maxFileBytes)
            return refused(w, "holds a file larger than " + std::to_string(limits.maxFileBytes) + " bytes (" + name +
                                  "); refused");
        total += size;
        if (total > limits.maxTotalBytes)
            return refused(w, "unpacks to more than " + std::to_string(limits.maxTotalBytes) + " bytes; refused");
    }
    if (ec) return refused(w, "could not be checked after unpacking (" + systemErrorText(ec) + "); refused");
    return {};
}

// A listing of the archive by tar into the folder's listing file, read and
// removed again; false with the failure text.
bool listWith(const fs::path& tool, const std::vector<std::string>& args, const fs::path& folder, std::string& listing,
              int& code) {
    const fs::path file = folder / kListingName;
    code = runProcess(tool, args, folder, file, unpackLimits().tarTimeoutMs);
    if (code == 0 && !readWholeFile(file, listing)) listing.clear();
    std::error_code ec;
    // The listing lies in the destination itself, so it goes after a failed run too; left there,
    // it would be taken for an unpacked file.
    fs::remove(file, ec);
    return code == 0;
}

std::mutex g_toolMutex;
// Guarded by g_toolMutex. Empty means that tarTool() picks the program.
fs::path g_toolOverride;

support::Result<> unpackChecked(const Words& w, const fs::path& archive, const fs::path& folder) {
    fs::path tool;
    {
        std::lock_guard lock(g_toolMutex);
        tool = g_toolOverride;
    }
    if (tool.empty()) {
        const support::Result<fs::path> found = tarTool();
        if (!found) return support::fail(found.error());
        tool = *found;
    }

    std::error_code ec;
    fs::create_directories(folder, ec);
    // symlink_status overwrites the error of the line above, so what counts is whether a real
    // folder is there now, made here or earlier. A link to a folder is turned down.
    if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec)
        return support::fail("could not create " + support::pathText(folder));
    // checkWritten takes everything in the folder for tar's work, and a failure deletes the whole
    // folder, which would take older files with it.
    if (!fs::is_empty(folder, ec) || ec)
        return support::fail("the folder " + support::pathText(folder) + " is not empty");
    // Only this user may write there while tar works.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);

    // tar runs inside the destination folder, where a relative archive path would no longer lead
    // to the archive.
    const std::string source = support::pathText(fs::absolute(archive, ec));
    const auto failed = [&](const char* what, int code) {
        if (w.package) return support::fail(std::string(what) + " the package failed (" + exitText(code) + ")");
        if (code == support::kProcessTimedOut) return support::fail("unpacking failed (" + exitText(code) + ")");
        return support::fail("unpacking failed (exit " + std::to_string(code) +
                             "); this archive type may not be supported");
    };

    std::string names, kinds;
    int code = 0;
    if (!listWith(tool, {"-tf", source}, folder, names, code)) return failed("listing", code);
    if (support::Result<> checked = checkNames(w, names); !checked) return checked;
    // Here tar converts instead of unpacking: "@" makes the archive's entries the input, and an
    // mtree text goes to standard output. "!all,type,size" switches off every keyword but the two
    // that checkKinds reads.
    if (!listWith(tool, {"-cf", "-", "--format=mtree", "--options=!all,type,size", "@" + source}, folder, kinds, code))
        return failed("listing", code);
    if (support::Result<> checked = checkKinds(w, kinds, folder); !checked) return checked;

    std::string top;
    if (w.package) {
        top = packageTopFolder(names);
        log("package top folder: %s", top.empty() ? "(none)" : top.c_str());
    }
    std::vector<std::string> args = {"-xf",         source,      "--no-same-owner", "--no-same-permissions",
                                     "--no-xattrs", "--no-acls", "--no-fflags"};
    // With the top folder "app", "app/bin/x" is written as "bin/x".
    if (!top.empty()) args.insert(args.end(), {"--strip-components", "1"});
    code = runProcess(tool, args, folder, {}, unpackLimits().tarTimeoutMs);
    support::Result<> done;
    if (code != 0)
        done = w.package ? support::fail("unpacking failed (" + exitText(code) + ")") : failed("unpacking", code);
    else done = checkWritten(w, folder);
    if (!done) {
        // Nothing of a refused archive stays: the folder was empty before.
        removeQuietly(folder);
        // removeQuietly took the folder as well; it is put back empty, as it is after a refusal
        // before unpacking.
        fs::create_directories(folder, ec);
    }
    return done;
}

}  // namespace

UnpackLimits& unpackLimits() {
    static UnpackLimits limits;
    return limits;
}

int runProcess(const fs::path& program, const std::vector<std::string>& args, const fs::path& workingFolder,
               const fs::path& outputFile, uint32_t timeoutMs) {
    support::ProcessOptions options;
    options.outputPath = outputFile.empty() ? std::string() : support::utf8Text(outputFile);
    // The output is parsed line by line, so error messages must not end up among the names.
    options.errorsToOutput = false;
    options.workingFolder = support::utf8Text(support::stripLongPathPrefix(workingFolder));
    options.timeoutMs = timeoutMs;
    options.priority = support::ProcessPriority::Lowered;
    return support::runProcess(support::utf8Text(program), args, options);
}

support::Result<> unpackArchive(const fs::path& archive, const fs::path& destination) {
    return unpackChecked({"archive", false}, archive, destination);
}

support::Result<> unpackPackage(const fs::path& package, const fs::path& staging) {
    return unpackChecked({"package", true}, package, staging);
}

// "app/" and "app/a.txt" give "app"; a further "lib/x" or "readme.txt" makes the result empty,
// since stripping one component would then mix folders or lose a file.
std::string packageTopFolder(std::string_view listing) {
    std::string top;
    for (std::string_view line : textLines(listing)) {
        while (line.size() >= 2 && line.substr(0, 2) == "./") line.remove_prefix(2);
        if (line.empty()) continue;
        const size_t sep = line.find_first_of("/\\");
        if (sep == std::string_view::npos || sep == 0) return {};
        const std::string_view part = line.substr(0, sep);
        if (top.empty()) top = std::string(part);
        else if (part != top) return {};
    }
    return top;
}

namespace testing {

void setTarTool(const fs::path& tool) {
    std::lock_guard lock(g_toolMutex);
    // An empty path brings back the search by tarTool().
    g_toolOverride = tool;
}

}  // namespace testing

}  // namespace port::update
