// Fuzz entry for the card stores: any bytes, taken as a raw card image or as
// a GCI file, must give result codes, never a crash or a stray write. Shared
// by the libFuzzer target and the replay test.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "prism/card/format.h"
#include "prism/card/gci_folder.h"
#include "prism/card/raw_card.h"

namespace {

namespace fs = std::filesystem;
using namespace prism::card;

// One scratch folder per process, removed at exit.
struct WorkDir {
    fs::path path;
    WorkDir() {
        std::string tmpl = (fs::temp_directory_path() / "cardfuzz-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer. On
        // failure path stays empty, and the entry point then skips the input.
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~WorkDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

const fs::path& workDir() {
    static const WorkDir dir;
    return dir.path;
}

void writeBytes(const fs::path& p, const std::uint8_t* data, std::size_t size) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void exercise(ICard& card) {
    (void)card.check();
    std::int32_t bytes = 0, entries = 0;
    card.free_space(bytes, entries);
    std::vector<std::uint8_t> buf(3 * 8192);
    // The directory has 127 entries, so -1 and 127 to 129 test numbers outside it.
    for (std::int32_t i = -1; i < 130; ++i) {
        CardStatus s;
        if (card.get_status(i, s) != kCardReady) continue;
        FileHandle h;
        if (card.open_by_number(i, h) != kCardReady) continue;
        // The length comes from a possibly damaged entry. Five blocks, 40960 bytes, are cut to the
        // 24576 that buf holds.
        const std::uint32_t n = std::min<std::uint32_t>(s.length, std::uint32_t(buf.size()));
        (void)card.read_file(h, buf.data(), n);
        // The 8-byte read covers 8190 to 8197 and the 4-byte write 8190 to 8193, so both cross a
        // block boundary, or the end of a one-block file.
        h.offset = 8190;
        (void)card.read_file(h, buf.data(), 8);
        (void)card.write_file(h, buf.data(), 4);
        (void)card.set_status(i, s);
        (void)card.close_file(h);
    }
    FileHandle h;
    if (card.create_file("fuzz", 2 * 8192, h) == kCardReady) {
        (void)card.write_file(h, buf.data(), 2 * 8192);
        (void)card.rename_file("fuzz", "fuzz2");
        (void)card.delete_by_name("fuzz2");
    }
    (void)card.flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Byte 0 picks the store: low bit set means a GCI folder, clear means a raw image. The card
    // data starts at byte 1.
    if (size < 1) return 0;
    const fs::path dir = workDir();
    if (dir.empty()) return 0;
    std::error_code ec;
    // Empties the folder so that a result depends on this input alone and not on files of an
    // earlier one.
    for (auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
    if (data[0] & 1) {
        // One GCI file in a card folder, under the name its own entry gives.
        const fs::path folder = dir / "Card A";
        fs::create_directories(folder, ec);
        std::string name = "01-GQVE-fuzz.gci";
        // 65 is the selector byte plus the 64-byte entry that decode_entry reads.
        if (size >= 65) {
            const DirEntry e = decode_entry(data + 1);
            const std::string game(reinterpret_cast<const char*>(e.gameCode), 4);
            const std::string maker(reinterpret_cast<const char*>(e.makerCode), 2);
            const std::string own = gci_file_name(game.c_str(), maker.c_str(), entry_name(e).c_str());
            // A folder load ignores a file whose name does not match its entry, so the derived
            // name lets the bytes get further. Codes with a zero byte would be cut by c_str(), and
            // they keep the default name.
            if (!own.empty() && game.find('\0') == std::string::npos && maker.find('\0') == std::string::npos)
                name = own;
        }
        writeBytes(folder / name, data + 1, size - 1);
        CardGciFolder card;
        card.set_codes("GQVE", "01");
        card.load(folder);
        exercise(card);
        return 0;
    }
    const fs::path image = dir / "card.raw";
    writeBytes(image, data + 1, size - 1);
    {
        // The inner scope destroys this card before the export and import calls below work on the
        // same path.
        CardRawFile card;
        card.set_codes("GQVE", "01");
        card.load(image);
        exercise(card);
    }
    std::vector<std::uint8_t> gci(64 + 2 * 8192);
    const std::string p = image.string();
    (void)CARDRawExportGci(p.c_str(), "GQVE", "01", "fuzz2", gci.data(), gci.size());
    // Asks for at least one byte of data after the 64-byte entry.
    if (size > 1 + 64) (void)CARDRawImportGci(p.c_str(), data + 1, size - 1, 1);
    return 0;
}
