/*
 * Builds two trees of replacement files from a pair of disc images and swaps them in as one
 * folder. buildUmbravaleOverlay writes both trees into a staging sibling by calling writeTree
 * twice with the discs exchanged, and writeTree hands the event archives to rewriteEventArchives.
 * Helpers report trouble by throwing, and the build turns those exceptions into its false result
 * and message. The target folder is not touched until both trees are complete, so the renames must
 * stay after the try block.
 */
#include "port/setup/umbravale_overlay.h"

#include <functional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "port/archive/archive_tools.h"
#include "port/base/long_path.h"
#include "port/setup/disc_image.h"
#include "port/setup/event_patch.h"
#include "port/setup/files.h"
#include "port/setup/testing.h"
#include "src/recomp/console/core/log.h"
#include "support/path_text.h"

namespace setup {
namespace {

// Empty unless a test sets it, which makes step() do nothing. Setting an empty function switches
// it off again.
std::function<void(const char*)> g_stepHook;

// Where a test may stop the build (a kill at each of them must leave the
// old overlay or none).
void step(const char* name) {
    if (g_stepHook) g_stepHook(name);
}

// Reaches the catch in buildUmbravaleOverlay, which puts the text behind its own prefix, so texts
// here name only the reason.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// Appends to the whole name, so "data/umbravale" with ".tmp" gives "data/umbravale.tmp". Sharing
// the parent is what lets a plain rename swap the folders.
fs::path sibling(const fs::path& folder, const char* suffix) {
    return folder.parent_path() / (folder.filename().native() + suffix);
}

// The caller words the failure, so the message can say which disc or file was lacking.
Bytes readDisc(const DiscImage& disc, const std::string& path, const std::string& failure) {
    Bytes bytes;
    if (!disc.readFile(path.c_str(), bytes)) fail(failure);
    return bytes;
}

// The "file" step comes after each finished file, which lets a test stop between any two of them.
void write(const fs::path& file, const Bytes& bytes) {
    if (!writeFile(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        fail("could not write the overlay");
    step("file");
}

// Creates missing parents too, which is how the staging folder and its "usa" subfolder come to
// exist. Folders already there are no error.
void createFolders(const fs::path& tree) {
    for (const char* sub : {"Map", "Event"}) fs::create_directories(port::longPath(tree / sub));
}

// One tree: the map copied as it is, the events rewritten, the manifest.
void writeTree(const DiscImage& own, const DiscImage& other, const fs::path& tree, const std::string& prefix,
               const char* mapFrom, const char* mapFromFailure, const char* mapTo, const char* firstLine) {
    createFolders(tree);
    // The other release's map, as its disc has it.
    write(tree / "Map" / mapTo, readDisc(other, mapFrom, mapFromFailure));
    std::string manifest = firstLine;
    // Appends one line for each archive it writes, so the manifest can only be saved after this
    // call.
    rewriteEventArchives(own, other, tree, prefix, manifest);
    write(tree / "manifest.txt", Bytes(manifest.begin(), manifest.end()));
}

}  // namespace

namespace testing {
void setOverlayStepHook(std::function<void(const char* step)> hook) { g_stepHook = std::move(hook); }
}  // namespace testing

// Disc A supplies the archive that is kept and B the text to put in. Each result is unpacked or
// read back before it is written, so a bad rewrite throws instead of reaching the tree.
void rewriteEventArchives(const DiscImage& a, const DiscImage& b, const fs::path& tree, const std::string& prefix,
                          std::string& manifest) {
    for (const std::string number : {"08", "16", "73"}) {
        const std::string name = "event" + number + ".szp";
        const std::string discPath = "/Event/" + name;
        const std::string member = "text/event" + number + ".txt";
        const Bytes rawA = readDisc(a, discPath, "missing " + discPath);
        const Bytes rawB = readDisc(b, discPath, "missing " + discPath);
        const Bytes archiveA = decompressSzp(rawA), archiveB = decompressSzp(rawB);
        const RarcIndex indexA = parseRarc(archiveA), indexB = parseRarc(archiveB);
        const auto entryA = indexA.find(member), entryB = indexB.find(member);
        if (entryA == indexA.end() || entryB == indexB.end()) fail(discPath + " has no " + member);

        Bytes archive;
        // An empty prefix means the root tree, where A is the USA disc and the European text is
        // B's. With "usa/" the discs are exchanged, so the European text is already A's own.
        if (number == "08") {
            // The European text in both trees.
            const Bytes text =
                rarcMember(prefix.empty() ? archiveB : archiveA, prefix.empty() ? entryB->second : entryA->second);
            archive = patchEvent08Archive(archiveA, text);
        } else {
            const Bytes textA = rarcMember(archiveA, entryA->second), textB = rarcMember(archiveB, entryB->second);
            // Equal texts need no replacement: neither a file nor a manifest line is made for this
            // event.
            if (textA == textB) continue;
            archive = replaceRarcMember(archiveA, entryA->second, textB);
            // Offsets may differ in the new archive, so it is parsed again and its members are
            // looked up in the new index, not in A's.
            const RarcIndex rewritten = parseRarc(archive);
            if (rarcMember(archive, rewritten.at(member)) != textB) fail("archive rewrite failed");
            // Every member other than the text must have kept its bytes.
            for (const auto& [path, entry] : indexA)
                if (path != member && rarcMember(archiveA, entry) != rarcMember(archive, rewritten.at(path)))
                    fail("archive rewrite failed");
        }
        const Bytes packed = packYay0(archive);
        if (decompressSzp(packed) != archive) fail("Yay0 packing failed");
        write(tree / "Event" / name, packed);
        // The tree path already contains "usa", while the manifest path starts at the overlay
        // folder and needs the prefix: "/Event/event16.szp -> usa/Event/event16.szp [always]".
        manifest += discPath + " -> " + prefix + "Event/" + name + " [always]\n";
    }
}

// Clears leftovers, builds in staging, then swaps. Each false return sets the message, and those
// after staging was begun also try to remove it.
bool buildUmbravaleOverlay(const DiscImage& usa, const DiscImage& europe, const fs::path& folder,
                           std::string& message) {
    const std::string failed = "Building the Umbravale data failed: ";
    std::error_code absolute;
    // An empty path stays empty so that it cannot resolve to the current directory. Normalizing
    // first means "data/x/../umbravale" is judged as "data/umbravale"; a trailing slash leaves an
    // empty leaf, which is refused below.
    const fs::path target = folder.empty() ? fs::path() : fs::absolute(folder, absolute).lexically_normal();
    const fs::path parent = target.parent_path();
    const std::string leaf = target.filename().string();
    // The folder and its two siblings are removed whole: a folder that is a
    // root, or has no name of its own, is never one of them.
    if (target.empty() || absolute || leaf.empty() || leaf == "." || leaf == ".." || parent.empty() ||
        parent == target) {
        message = failed + "the overlay folder " + support::pathText(folder) + " cannot be used";
        return false;
    }
    const fs::path staging = sibling(target, ".tmp"), old = sibling(target, ".old");
    // Left by a build that was stopped.
    for (const fs::path& stale : {staging, old}) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as present. A status
        // that cannot be read is not not_found either, and so also leads to a removal attempt.
        if (fs::symlink_status(port::longPath(stale), ec).type() != fs::file_type::not_found &&
            !removeTreeInside(stale, parent)) {
            message = failed + "could not remove " + support::pathText(stale);
            return false;
        }
    }
    try {
        writeTree(usa, europe, staging, "", "/Map/map2u.szp", "the PAL disc has no /Map/map2u.szp", "map2u.szp",
                  "/Map/map2.szp -> Map/map2u.szp [hidden]\n");
        // The same steps with the discs exchanged, nested in the staging folder so that one rename
        // moves both trees.
        writeTree(europe, usa, staging / "usa", "usa/", "/Map/map2.szp", "the USA disc has no /Map/map2.szp",
                  "map2.szp", "/Map/map2u.szp -> usa/Map/map2.szp [hidden]\n");
        step("built");
    } catch (const std::exception& e) {
        message = failed + e.what();
        // No rename has happened yet, so the old overlay is still in place and only staging has to
        // go.
        removeTreeInside(staging, parent);
        recomp::logf("[setup] %s", message.c_str());
        return false;
    }

    // Two renames: the old overlay aside, the new one in its place.
    std::error_code ec;
    const bool hadOld = fs::symlink_status(port::longPath(target), ec).type() != fs::file_type::not_found;
    if (hadOld) {
        // The ".old" name was cleared before the build, so it is free here.
        fs::rename(port::longPath(target), port::longPath(old), ec);
        if (ec) {
            message = failed + "could not move the old overlay aside: " + ec.message();
            removeTreeInside(staging, parent);
            return false;
        }
        step("old moved aside");
    }
    fs::rename(port::longPath(staging), port::longPath(target), ec);
    if (ec) {
        message = failed + "could not put the overlay in place: " + ec.message();
        std::error_code back;
        // Puts the old overlay back. Its error goes to a separate variable so that it cannot
        // replace the one being reported.
        if (hadOld) fs::rename(port::longPath(old), port::longPath(target), back);
        removeTreeInside(staging, parent);
        return false;
    }
    step("in place");
    // The new overlay is already in place, so a failure here is only logged. The next build tries
    // to clear the leftover again.
    if (hadOld && !removeTreeInside(old, parent))
        recomp::logf("[setup] could not remove the old overlay %s", support::pathText(old).c_str());
    recomp::logf("[setup] Umbravale data built in %s", support::pathText(target).c_str());
    return true;
}

}  // namespace setup
