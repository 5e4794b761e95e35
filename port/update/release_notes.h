#pragma once
// Release notes (markdown) as plain display lines for the update panel, and
// the package's SHA-256 as the release lists it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace port::update {

enum NoteKind : int32_t { kNoteParagraph = 0, kNoteHeading = 1, kNoteItem = 2, kNoteBlank = 3 };

struct NoteLine {
    int32_t kind = kNoteParagraph;  // a paragraph or a flattened table row
    std::string text;               // plain; no list marker; empty for blank lines
    int32_t indent = 0;             // a list item's level (leading blanks / 2)
};

// Appends the display lines of `notes` to `lines` and returns their plain text.
std::string renderReleaseNotes(std::string_view notes, std::vector<NoteLine>& lines);
// One line of markdown as plain text: emphasis, code marks and link targets
// go, typographic characters become plain ones, other characters above
// U+00FF are dropped.
std::string cleanInline(std::string_view line);

bool isSha256Hex(std::string_view text);
// The first 64-digit hexadecimal run on a line that names `packageName` (in
// backticks, or as a table cell), lower-cased; empty when there is none.
std::string findSha256InNotes(std::string_view notes, std::string_view packageName);

}  // namespace port::update
