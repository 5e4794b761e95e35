// The lab's variant question for the Umbravale overlay: the European event
// script event08's bonus case becomes a choice between "kage_us" and
// "kage_pal", recorded in the script's flag 8 (cleared for the USA rules,
// set for the European ones), and every message table of the archive gets
// the two answers' labels. Texts are CR LF lines; tables under a path that
// contains "japanese" are Shift-JIS.
//
// Every operation is a pure function that throws std::runtime_error with
// one of: "event08 has no Umbravale case", "event08 Umbravale case has no
// end", "event08 Umbravale case has no KAGEOLLO", "unexpected lab message
// table", "archive rewrite failed", the archive tools' texts
// (port/archive/archive_tools.h), or std::out_of_range when the archive
// lacks "text/event08.txt".
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "port/archive/archive_tools.h"

namespace setup {

using Pieces = std::vector<Bytes>;

// Cut at every occurrence of the delimiter; the piece after the last one is
// always kept, so "" gives one empty piece and a final delimiter an empty
// last piece.
Pieces split(const Bytes& bytes, std::string_view delimiter);
// split at CR LF with the empty pieces at the end dropped ("" gives none).
Pieces splitLines(const Bytes& bytes);
Bytes join(const Pieces& pieces, std::string_view delimiter);
bool startsWith(const Bytes& range, std::string_view prefix);

// The bonus case turned into the choice, its body once per answer with
// "<FLAGOFF>(8)" or "<FLAGON>(8)" just before "<KAGEOLLO>"; the answers'
// labels are messages n and n + 1.
Bytes patchEvent08Choice(const Bytes& text, std::size_t n);
// The table padded with empty lines to n and extended by line 38 (trailing
// dots and blanks dropped) with " (USA)" and " (PAL)", full-width for
// Japanese; ends in CR LF CR LF.
Bytes patchLabMessageTable(const Bytes& table, std::size_t n, bool japanese);
// The decompressed event08 archive with `text` patched in place of its
// event text and every table under "message/" extended; n is the line count
// of the longest table. Any other member that changed fails the rewrite.
Bytes patchEvent08Archive(const Bytes& archive, const Bytes& text);

}  // namespace setup
