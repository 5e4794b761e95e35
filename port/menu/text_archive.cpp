/*
 * Loads event archives a few at a time into one shared viewer state and draws that state as three
 * ImGui tabs. While the window is open, each frame first calls readEventArchives, which hands the
 * bytes to parseEvent; there the tree walk fills script and messages, the reference scans set the
 * used flags, and the note scan reads the script. The tabs only read the results, so they show
 * whatever has been loaded so far. A message is known by its position in the list, which the scans
 * and the tabs both rely on.
 */
#include "port/menu/text_archive.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "port/archive/rarc.h"
#include "port/menu/game_text.h"
#include "port/menu/scale.h"
#include "port/menu/widgets.h"
#include "support/environment.h"

namespace recomp::unused2 {
namespace {

constexpr int kLastEvent = 130;
// Six numbers a call cover 0 to 130 in 22 calls, the last one taking the remaining five (126 to
// 130).
constexpr int kArchivesPerFrame = 6;

struct Translation {
    int message;
    const char* english;
};
struct NotePhrase {
    const char* japanese;  // Shift-JIS, as the scripts hold it
    const char* english;
};
// Content tables (see the header): event 26's lines and the notes' phrases.
const std::vector<Translation> kEvent26Lines = {};
const std::vector<NotePhrase> kNotePhrases = {};

// Shift-JIS lead bytes. The gap from 0xA0 to 0xDF is left out because half-width katakana there
// are single bytes.
bool isLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A view need not end in a zero byte, so up to 16 characters are copied for atoi, which stops at
// the first non-digit: "12)<" gives 12. No digits, or a position past the end, gives 0.
int numberAt(std::string_view s, std::size_t at) {
    return at < s.size() ? std::atoi(std::string(s.substr(at, 16)).c_str()) : 0;
}

bool endsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::char_traits<char>::length(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Walks the directory tree depth first. The seen set ends the recursion when an entry points back
// to a directory already visited, and the range check drops indices outside the table. A later
// .txt replaces the script, while each .csv appends to the messages.
void visit(const port::archive::Archive& a, int dir, std::set<int>& seen, EventFile& e) {
    if (dir < 0 || std::size_t(dir) >= a.directories.size() || !seen.insert(dir).second) return;
    for (const port::archive::Node& n : a.directories[std::size_t(dir)].nodes) {
        if (n.isDirectory) {
            visit(a, n.directoryIndex, seen, e);
        } else if (endsWith(n.name, ".txt")) {
            e.script.assign(n.data.begin(), n.data.end());
        } else if (endsWith(n.name, ".csv")) {
            const std::string text(n.data.begin(), n.data.end());
            std::size_t from = 0;
            // Blank lines must stay in the list, since scripts refer to messages by position:
            // "a\r\n\r\nb" gives three messages, with "b" as number 2. The text after the last
            // line break is added below, even when empty.
            for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
                e.messages.push_back(text.substr(from, at - from));
            e.messages.push_back(text.substr(from));
        }
    }
}

const char* translationOf(int event, std::size_t message) {
    if (event != 26) return nullptr;
    for (const Translation& t : kEvent26Lines)
        if (std::size_t(t.message) == message) return t.english;
    return nullptr;
}

// next is the first event number not tried yet. switchRead records that the environment switch was
// looked at, and tab holds the name of the tab it asked for.
struct Viewer {
    std::vector<EventFile> events;
    int next = 0;
    bool open = false;
    float textSize = 0.6f;
    bool switchRead = false;
    std::string tab;
    EventReader reader = nullptr;
};
Viewer& viewer() {
    static Viewer v;
    return v;
}

void greyText(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// A pinned tab is selected again on each frame, so it stays in front while the name is set. The
// caller ends the tab item only when this returns true.
bool beginTab(const char* label, const char* name, const std::string& pinned) {
    const ImGuiTabItemFlags flags = pinned == name ? ImGuiTabItemFlags_SetSelected : 0;
    return ImGui::BeginTabItem(label, nullptr, flags);
}

void drawUnusedLines(const Viewer& v) {
    greyText("Messages that no <SPEAK> or <CHOICE> of their event script refers to (never shown).");
    if (ImGui::BeginChild("lines")) {
        for (const EventFile& e : v.events) {
            for (std::size_t m = 0; m < e.messages.size(); ++m) {
                // used runs parallel to messages; parseEvent gives both the same length, so one
                // index serves both.
                if (e.used[m] || isPlaceholderMessage(e.messages[m])) continue;
                ImGui::Text("event%02d  message %zu", e.number, m);
                if (e.number == 3 && m == 12) {
                    ImGui::SameLine();
                    greyText("(the pianist's tune quiz - the tune is Tessaly's Song)");
                }
                drawGameText(e.messages[m], v.textSize);
                if (const char* t = translationOf(e.number, m)) ImGui::TextWrapped("%s", t);
            }
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stands outside the
    // condition.
    ImGui::EndChild();
}

void drawEvent26(const Viewer& v) {
    ImGui::TextWrapped(
        "An early Japanese version of E. Vessin's lab script (the retail one is event 08), in which the professor "
        "still bears the early name Dreyvo-Mar (Dreyvo). The English translations are this program's own.");
    if (ImGui::BeginChild("ev26")) {
        // Searched by number because missing archives leave no entry, so position and number can
        // differ. Event 26 arrives with the fifth read (24 to 29); until then the list is empty.
        for (const EventFile& e : v.events) {
            if (e.number != 26) continue;
            for (std::size_t m = 0; m < e.messages.size(); ++m) {
                if (isPlaceholderMessage(e.messages[m])) continue;
                ImGui::Text("message %zu%s", m, e.used[m] ? "" : "  (not used by the script)");
                drawGameText(e.messages[m], v.textSize);
                if (const char* t = translationOf(26, m)) ImGui::TextWrapped("%s", t);
                ImGui::Separator();
            }
            port::menu::separatorText("Developer notes in the script");
            for (const std::string& n : e.notes) {
                drawGameText(n, 0.8f * v.textSize);
                if (const auto t = noteTranslation(n)) {
                    ImGui::SameLine();
                    ImGui::TextWrapped("%s", t->c_str());
                }
            }
        }
    }
    ImGui::EndChild();
}

void drawNotes(const Viewer& v) {
    greyText("Japanese notes the developers left in the event scripts (skipped by the interpreter).");
    greyText("Drawn with the game font, which only has 64 kanji: missing ones are left blank.");
    if (ImGui::BeginChild("notes")) {
        char label[32];
        for (const EventFile& e : v.events) {
            if (e.notes.empty()) continue;
            std::snprintf(label, sizeof label, "event%02d", e.number);
            port::menu::separatorText(label);
            for (const std::string& n : e.notes) drawGameText(n, 0.8f * v.textSize);
        }
    }
    ImGui::EndChild();
}

}  // namespace

// Only the bytes that would be visible are collected and compared, so "msg" with spaces around it
// still counts as a placeholder.
bool isPlaceholderMessage(std::string_view m) {
    std::string visible;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const uint8_t c = uint8_t(m[i]);
        // The pair 0x81 0x40 is the ideographic space. It has to be skipped as a pair, because
        // 0x40 alone would count as a visible "@".
        if (c == 0x81 && i + 1 < m.size() && uint8_t(m[i + 1]) == 0x40) {
            ++i;
            continue;
        }
        if (c >= 0x21) visible.push_back(char(c));
    }
    return visible.empty() || visible == "msg" || visible == "dummy";
}

// Expects used to be sized to messages already. Flags are only set, not cleared, so calls for
// different tags add up; numbers outside the message list are ignored.
void markReferences(EventFile& e, std::string_view tag, bool isChoice) {
    const std::string_view s = e.script;
    const auto mark = [&](std::size_t open) {
        const int n = numberAt(s, open + 1);
        if (n >= 0 && std::size_t(n) < e.messages.size()) e.used[std::size_t(n)] = true;
    };
    for (std::size_t at = s.find(tag); at != std::string_view::npos; at = s.find(tag, at + 1)) {
        const std::size_t after = at + tag.size();
        if (!isChoice) {
            if (after < s.size() && s[after] == '(') mark(after);
            continue;
        }
        // Without a closing tag the range runs to the script's end. "<CHOICE>(4)(5)<LISTEND>"
        // marks messages 4 and 5; a failed search for "(" returns npos, which is not below end and
        // stops the loop.
        const std::size_t end = std::min(s.find("<LISTEND>", after), s.size());
        for (std::size_t p = s.find('(', after); p < end; p = s.find('(', p + 1)) mark(p);
    }
}

// Works line by line, stripping tags and their arguments, and keeps what is left if it holds a
// high byte. Plain ASCII remnants are therefore dropped.
std::vector<std::string> scriptNotes(std::string_view script) {
    std::vector<std::string> notes;
    std::size_t from = 0;
    while (from <= script.size()) {
        std::size_t eol = script.find('\n', from);
        if (eol == std::string_view::npos) eol = script.size();
        std::string_view line = script.substr(from, eol - from);
        // Moves on before the dialogue test, so its continue cannot repeat a line; after the last
        // line, from is past the size and the loop ends.
        from = eol + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find("<SPEAK>") != std::string_view::npos || line.find("<WINDOW>") != std::string_view::npos) continue;
        std::string text;
        for (std::size_t i = 0; i < line.size();) {
            const uint8_t c = uint8_t(line[i]);
            if (c == '<') {
                const std::size_t close = line.find('>', i + 1);
                if (close == std::string_view::npos) break;
                i = close + 1;
                bool cut = false;
                // Arguments directly behind a tag go with it, several in a row if present. An
                // unclosed tag or argument ends the line's scan, but text gathered before it is
                // kept.
                while (i < line.size() && (line[i] == '(' || line[i] == '"')) {
                    const std::size_t end = line.find(line[i] == '(' ? ')' : '"', i + 1);
                    if (end == std::string_view::npos) {
                        cut = true;
                        break;
                    }
                    i = end + 1;
                }
                if (cut) break;
                continue;
            }
            // A double-byte character is copied whole, so its second byte is not tested as the
            // start of a tag. A lead byte at the line's end is copied alone.
            const std::size_t take = isLead(c) && i + 1 < line.size() ? 2 : 1;
            text.append(line.substr(i, take));
            i += take;
        }
        for (char ch : text)
            if (uint8_t(ch) >= 0x81) {
                notes.push_back(text);
                break;
            }
        if (eol == script.size()) break;
    }
    return notes;
}

// The first table row whose phrase occurs anywhere in the note wins, so the order of rows matters
// when phrases overlap.
std::optional<std::string> noteTranslation(std::string_view note) {
    for (const NotePhrase& p : kNotePhrases)
        if (note.find(p.japanese) != std::string_view::npos) return std::string(p.english);
    return std::nullopt;
}

// Meant for a fresh EventFile, as messages are appended. The unpacked size is limited to 64 MiB
// (64 << 20 = 67,108,864 bytes).
void parseEvent(EventFile& e, const std::vector<uint8_t>& bytes) {
    port::archive::Bytes plain;
    if (!port::archive::decompressChecked(bytes, 64u << 20, plain)) return;
    port::archive::Archive a;
    if (!port::archive::parse(a, plain) || a.directories.empty()) return;
    std::set<int> seen;
    visit(a, 0, seen, e);
    // The flags can be sized only after the walk has found the messages, and must be before the
    // scans index them.
    e.used.assign(e.messages.size(), false);
    markReferences(e, "<SPEAK>", false);
    markReferences(e, "<CHOICE>", true);
    e.notes = scriptNotes(e.script);
}

void readEventArchives() {
    Viewer& v = viewer();
    const EventReader read = v.reader ? v.reader : port::archive::readDiscFile;
    // A missing file still uses up one of the six tries, and the continue below still advances
    // next. Once next is 131, further calls do nothing.
    for (int i = 0; i < kArchivesPerFrame && v.next <= kLastEvent; ++i, ++v.next) {
        char path[32];
        std::snprintf(path, sizeof path, "/Event/event%02d.szp", v.next);
        const std::vector<uint8_t> bytes = read(path);
        if (bytes.empty()) continue;
        EventFile e;
        e.number = v.next;
        parseEvent(e, bytes);
        if (!e.messages.empty() || !e.script.empty()) v.events.push_back(std::move(e));
    }
}

// Refers to the live list: a later read can add events and move the existing ones, so do not hold
// element references across reads.
const std::vector<EventFile>& eventFiles() { return viewer().events; }
int nextEventNumber() { return viewer().next; }

void drawTextArchiveButton() {
    Viewer& v = viewer();
    // ImGui takes the part from "###" on as the identity, so the button stays the same one when
    // its label changes.
    if (port::menu::button(v.open ? "Close text archive###textarchive" : "Text archive (unused lines)###textarchive"))
        v.open = !v.open;
    port::menu::tooltip("Opens a window with the game's text, unused lines included, drawn in the game font.", true);
}

void drawTextArchiveWindow() {
    Viewer& v = viewer();
    // The environment is read once only; otherwise it would reopen the window after the user
    // closed it. A text value also pins a tab: "lines", "event26" or "notes".
    if (!v.switchRead) {
        v.switchRead = true;
        if (const char* s = support::envText("QV_TEXT_ARCHIVE")) {
            v.open = true;
            v.tab = s;
        } else if (support::envFlag("QV_TEXT_ARCHIVE")) {
            v.open = true;
        }
    }
    if (!v.open) return;
    // Runs before Begin, so a collapsed window keeps loading, while a closed one pauses and later
    // resumes at next.
    readEventArchives();
    port::menu::prepareWindow("Text archive", ImVec2(820, 600), ImVec2(320, 240));
    if (!ImGui::Begin("Text archive", &v.open)) {
        ImGui::End();
        return;
    }
    port::menu::sliderFloat("Text size", &v.textSize, 0.3f, 1.0f, "%.2f");
    // Shows 6 / 130 after the first read and disappears once next reaches 131.
    if (v.next <= kLastEvent) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        ImGui::Text("Reading event archives... %d / %d", v.next, kLastEvent);
        ImGui::PopStyleColor();
    }
    if (ImGui::BeginTabBar("textarchive")) {
        const std::string& pinned = v.tab;
        if (beginTab("Unused lines", "lines", pinned)) {
            drawUnusedLines(v);
            ImGui::EndTabItem();
        }
        if (beginTab("Early lab script (event26)", "event26", pinned)) {
            drawEvent26(v);
            ImGui::EndTabItem();
        }
        if (beginTab("Developer notes", "notes", pinned)) {
            drawNotes(v);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::End();
}

// Null brings back the disc reader. Events already loaded stay as they are.
void setEventReader(EventReader reader) { viewer().reader = reader; }
// Restarts loading at event 0 and lets the environment switch be read again, but keeps the
// installed reader.
void resetTextArchiveForTest() {
    Viewer& v = viewer();
    const EventReader keep = v.reader;
    v = Viewer();
    v.reader = keep;
}

}  // namespace recomp::unused2
