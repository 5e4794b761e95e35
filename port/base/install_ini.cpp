/*
 * Keeps the installed discs and the chosen version in memory and carries them to and from
 * install.ini. In portable mode, writing stores each disc path a second time, relative to the
 * program folder; reading collects both forms and uses the relative one to find a disc whose full
 * path no longer exists. The short overloads at the end run the same code on the one shared record
 * and the program's current folders, while the longer ones work on whatever record and location
 * they are given.
 */
#include "port/base/install_ini.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "src/recomp/console/core/log.h"
#include "support/atomic_file.h"
#include "support/ini.h"

namespace fs = std::filesystem;

namespace port {

// The record is created on the first call, and every caller gets a reference to that same object
// without any locking.
InstallRecord& installRecord() {
    static InstallRecord s_record;
    return s_record;
}

// The result is empty when no disc is set, when no absolute path can be formed, or when the roots
// differ, since no relative path leads from one drive to another. With the program in /games/q,
// the disc /games/discs/us.iso gives ../discs/us.iso.
std::string discPathRelative(const std::string& disc, const fs::path& programDir) {
    if (disc.empty()) return {};
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(disc), ec);
    if (ec) return {};
    full = full.lexically_normal();
    fs::path base = programDir.lexically_normal();
    if (full.root_name() != base.root_name()) return {};
    std::string rel = full.lexically_relative(base).string();
    for (char& c : rel)
        if (c == '\\') c = '/';
    return rel;
}

void resolveDiscPath(std::string& disc, const std::string& relative, const DataLocation& loc) {
    if (!loc.portable || disc.empty()) return;
    std::error_code ec;
    // The link itself is examined, not its target, so a disc path that is a link counts as present
    // and starts no search.
    fs::file_status st = fs::symlink_status(longPath(disc), ec);
    if (!ec && fs::exists(st)) return;
    std::vector<fs::path> candidates;
    // Order matters, as the first hit wins. For the relative path discs/us.iso the tries are
    // discs/us.iso and then us.iso in the program folder, and last us.iso in the portable folder.
    if (!relative.empty()) candidates.push_back((loc.programDir / relative).lexically_normal());
    std::size_t slash = disc.find_last_of("\\/");
    std::string name = slash == std::string::npos ? disc : disc.substr(slash + 1);
    if (!name.empty()) {
        candidates.push_back(loc.programDir / name);
        candidates.push_back(loc.portableDir / name);
    }
    for (const fs::path& c : candidates) {
        std::error_code e;
        if (fs::is_regular_file(fs::symlink_status(longPath(c), e)) && !e) {
            std::string found = pathText(c);
            recomp::logf("[install] disc %s not found; using %s", disc.c_str(), found.c_str());
            std::fflush(stdout);
            disc = found;
            return;
        }
    }
}

void readInstallIni(const fs::path& file, InstallRecord& r, const DataLocation& loc) {
    // The relative paths wait here until the whole file is read, because the keys may come in any
    // order and resolving needs both forms of a disc's path.
    std::string usRel, palRel;
    std::string error;
    const bool read = support::readIniFile(
        longPath(file),
        [&](const support::IniEntry& e) {
            const std::string_view key = e.key;
            const std::string value(e.value);
            if (key == "us_disc") r.usDisc = value;
            else if (key == "pal_disc") r.palDisc = value;
            else if (key == "us_disc_rel") usRel = value;
            else if (key == "pal_disc_rel") palRel = value;
            else if (key == "base") r.base = value == "PAL" ? recomp::ver::Release::Europe : recomp::ver::Release::Usa;
        },
        &error);
    if (!read) {
        if (!error.empty()) std::printf("[install] %s; no disc is remembered\n", error.c_str());
        return;
    }
    resolveDiscPath(r.usDisc, usRel, loc);
    resolveDiscPath(r.palDisc, palRel, loc);
}

bool writeInstallIni(const fs::path& file, const InstallRecord& r, const DataLocation& loc) {
    // Through a temporary file and a rename, so a cut-off write never loses the disc list.
    std::ostringstream out;
    out << "[install]\n"
        << "us_disc=" << r.usDisc << "\n";
    // Written only in portable mode, the one mode in which resolveDiscPath looks at it.
    if (loc.portable) out << "us_disc_rel=" << discPathRelative(r.usDisc, loc.programDir) << "\n";
    out << "pal_disc=" << r.palDisc << "\n";
    if (loc.portable) out << "pal_disc_rel=" << discPathRelative(r.palDisc, loc.programDir) << "\n";
    // readInstallIni takes exactly "PAL" as Europe and any other text as USA, so this name and
    // that test must agree.
    out << "base=" << recomp::ver::regionName(r.base) << "\n";
    const std::string bytes = out.str();
    const fs::path target = longPath(file);
    support::AtomicFile w;
    if (!w.open(target, support::AtomicFile::kEmpty) || !w.write_at(0, bytes.data(), bytes.size())) {
        recomp::errorf("[install] could not write %s: %s",
                       pathText(w.temp_path().empty() ? target : w.temp_path()).c_str(), w.error().c_str());
        return false;
    }
    if (!w.commit()) {
        recomp::errorf("[install] could not replace %s: %s", pathText(target).c_str(), w.error().c_str());
        return false;
    }
    return true;
}

void applyCommandLineDiscs(InstallRecord& record, const std::string& usDisc, const std::string& palDisc,
                           const std::string& disc, recomp::ver::Release discRelease) {
    if (!usDisc.empty()) record.usDisc = usDisc;
    if (!palDisc.empty()) record.palDisc = palDisc;
    // A plain disc counts only when neither slot was named: with usDisc a.iso and disc b.iso,
    // b.iso is ignored whatever its release.
    if (disc.empty() || !usDisc.empty() || !palDisc.empty()) return;
    (discRelease == recomp::ver::Release::Europe ? record.palDisc : record.usDisc) = disc;
}

void readInstallIni() { readInstallIni(configDir() / "install.ini", installRecord(), dataLocation()); }
bool writeInstallIni() { return writeInstallIni(configDir() / "install.ini", installRecord(), dataLocation()); }
std::string discPathRelative(const std::string& disc) { return discPathRelative(disc, programDir()); }
void resolveDiscPath(std::string& disc, const std::string& relative) {
    resolveDiscPath(disc, relative, dataLocation());
}

}  // namespace port
