// Stand-ins for the shell services that port/shell does not provide yet.
#include "port/setup/shell_services.h"

#include <fstream>


namespace setup::sh {

// One record for the whole process, empty until callers fill it through the reference.
InstallRecord& installRecord() {
    static InstallRecord record;
    return record;
}

bool writeInstallIni() {
    const InstallRecord& r = installRecord();
    fs::path dir = dataDir();
    std::error_code ec;
    fs::create_directories(longPath(dir), ec);
    // The text goes to a temporary file that is then renamed, so a failed write leaves the old
    // install.ini intact. The inner scope closes the stream before the rename, which Windows
    // needs.
    fs::path tmp = dir / "install.ini.tmp";
    {
        std::ofstream out(longPath(tmp), std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << "[install]\n"
            << "usa_disc=" << r.usaDisc << "\n"
            << "europe_disc=" << r.europeDisc << "\n"
            << "usa_disc_relative=" << r.usaRelative << "\n"
            << "europe_disc_relative=" << r.europeRelative << "\n"
            << "base=" << r.base << "\n";
        if (!out.flush()) return false;
    }
    fs::rename(longPath(tmp), longPath(dir / "install.ini"), ec);
    return !ec;
}

}  // namespace setup::sh
