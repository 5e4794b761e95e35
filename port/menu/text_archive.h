#pragma once
// The text archive: every event archive of the disc ("/Event/event%02d.szp",
// 0 to 130, six a frame while the window is open) read for its script and
// messages, listing the messages no script command shows, the messages of
// the early lab script (event 26) and the developers' notes left outside
// tags, drawn in the game's font (game_text.h). Main thread only.
//
// The translations of event 26's lines and of the notes' phrases are
// content for the tables in text_archive.cpp; they ship empty, so messages
// and notes show untranslated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recomp::unused2 {

struct EventFile {
    int number = 0;
    std::string script;
    std::vector<std::string> messages;
    std::vector<bool> used;
    std::vector<std::string> notes;
};

// Fills the event from the archive's bytes (Yaz0 or Yay0, then RARC); an
// archive that does not decompress or parse leaves it empty.
void parseEvent(EventFile& event, const std::vector<uint8_t>& archive);
// Sets the used flag of each message a "<SPEAK>(n)" or a "<CHOICE>" item
// names (isChoice: every "(" up to the next "<LISTEND>").
void markReferences(EventFile& event, std::string_view tag, bool isChoice);
// The developer notes of a script: text outside tags, with a byte of 0x81 or
// above, on lines that are not dialogue.
std::vector<std::string> scriptNotes(std::string_view script);
// Empty, "msg" or "dummy" once bytes below 0x21 and ideographic spaces are
// dropped.
bool isPlaceholderMessage(std::string_view message);
std::optional<std::string> noteTranslation(std::string_view note);

// Reads up to six archives (the window calls it each frame it is open).
void readEventArchives();
const std::vector<EventFile>& eventFiles();
int nextEventNumber();

// The menu's button and the window (every frame).
void drawTextArchiveButton();
void drawTextArchiveWindow();

// How disc files are read (tests; default port::archive::readDiscFile).
using EventReader = std::vector<uint8_t> (*)(const std::string& path);
void setEventReader(EventReader reader);
void resetTextArchiveForTest();

}  // namespace recomp::unused2
