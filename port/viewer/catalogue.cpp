/*
 * Builds the list of models on the disc a little at a time. The first step walks the folders and
 * collects candidate paths by extension; later steps unpack one candidate after another and keep
 * those with at least one recognised model. All progress lives in the catalogue record, so the
 * scan resumes where the last step stopped, and a finished catalogue makes further steps return at
 * once.
 */
#include "port/viewer/catalogue.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "port/viewer/archive_entries.h"
#include "port/viewer/disc_files.h"
#include "prism/dvd/dvd.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/viewer/model_files.h"

namespace recomp::viewer {
namespace {

constexpr const char* kExtensions[] = {".szp", ".arc", ".bin", ".mdl", ".bmd", ".bdl", ".rarc"};
constexpr int kDeepestWalked = 5;  // folders of this depth are walked; theirs are not

bool listedExtension(const std::string& path) {
    std::string lower = path;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* ext : kExtensions) {
        const std::string e = ext;
        if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

void examine(DiscCatalogue& c, const std::string& path) {
    CatalogueFile file;
    file.path = path;
    // Looked up once, here, so the ghost paths have to be filled in before the file is examined.
    file.ghost = c.ghostPaths.count(path) != 0;
    std::string problem;
    for (const ArchiveEntry& e : archiveEntries(readDiscFile(path), &problem))
        if (const std::optional<std::uint8_t> kind = modelKind(e.name.empty() ? path : e.name, e.bytes))
            file.models.push_back({e.name, *kind});
    if (!problem.empty()) logf("[viewer] catalogue: %s: %s", path.c_str(), problem.c_str());
    if (file.models.empty()) return;
    c.modelCount += int(file.models.size());
    c.catalogue.push_back(std::move(file));
}

}  // namespace

DiscCatalogue& discCatalogue() {
    static DiscCatalogue c;
    return c;
}

void listDiscFiles(DiscCatalogue& c, const std::string& dir, int depth) {
    DVDDir d;
    if (!DVDOpenDir(dir.c_str(), &d)) return;
    // Subfolders are collected and entered only after this folder is closed, so the recursion
    // holds one directory open at a time.
    std::vector<std::string> folders;
    DVDDirEntry e;
    while (DVDReadDir(&d, &e)) {
        if (!e.name) continue;
        const std::string child = dir == "/" ? "/" + std::string(e.name) : dir + "/" + e.name;
        if (!e.isDir) {
            if (listedExtension(child)) c.files.push_back(child);
        } else if (std::string(e.name) != "CVS") {
            folders.push_back(child);
        }
    }
    DVDCloseDir(&d);
    // Tested after the reading, so a folder at depth 6 still adds its own files but its subfolders
    // are dropped.
    if (depth > kDeepestWalked) return;
    for (const std::string& f : folders) listDiscFiles(c, f, depth + 1);
}

void stepCatalogue(DiscCatalogue& c, double budgetMs) {
    if (c.complete) return;
    if (!c.listed) {
        c.listed = true;
        listDiscFiles(c, "/", 0);
        std::sort(c.files.begin(), c.files.end());
        // unique removes neighbouring repeats only, which is why the sort comes first.
        c.files.erase(std::unique(c.files.begin(), c.files.end()), c.files.end());
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (c.next >= c.files.size()) {
            c.complete = true;
            logf("[viewer] catalogue: %d models in %zu of %zu disc files", c.modelCount, c.catalogue.size(),
                 c.files.size());
            return;
        }
        // The index moves on before the file is read, so each listed file is examined once.
        examine(c, c.files[c.next++]);
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
        // The time is checked between files, so one large file can overrun the budget. With 4 ms
        // and files of 3 ms each, a step examines two and stops at 6 ms.
        if (spent.count() > budgetMs) return;
    }
}

}  // namespace recomp::viewer
