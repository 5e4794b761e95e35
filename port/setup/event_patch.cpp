/*
 * Rewrites the event08 archive so that its bonus case asks which variant to play.
 * patchEvent08Archive measures the message tables to find n, the first message number free in all
 * of them, and hands the same n to patchEvent08Choice, which refers to the labels, and to
 * patchLabMessageTable, which places them. Text is handled as lines cut by split and put back by
 * join. At the end the members that were not meant to change are compared with the original.
 */
#include "port/setup/event_patch.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace setup {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kEventText = "text/event08.txt";
constexpr std::string_view kMessages = "message/";
// Message i of a table is its line i; the labels are built from line 38.
constexpr std::size_t kLabelLine = 38;

// Full-width "(USA)" and "(PAL)" in Shift-JIS.
constexpr std::string_view kJapaneseUsa = "\x81\x69\x82\x74\x82\x72\x82\x60\x81\x6A";
constexpr std::string_view kJapanesePal = "\x81\x69\x82\x6F\x82\x60\x82\x6B\x81\x6A";

[[noreturn]] void fail(const char* text) { throw std::runtime_error(text); }

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
// The cast matters for bytes from 0x80 up: where char is signed they would compare as negative
// numbers and not match.
bool equals(const Bytes& b, std::string_view s) {
    return b.size() == s.size() && std::equal(b.begin(), b.end(), s.begin(),
                                              [](std::uint8_t x, char y) { return x == static_cast<std::uint8_t>(y); });
}
Bytes concat(Bytes a, std::string_view b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool isMessageTable(const std::string& path) { return path.size() >= kMessages.size() && path.starts_with(kMessages); }

}  // namespace

// "a\r\nb\r\n" cut at CR LF gives "a", "b" and "". join with the same delimiter restores the input
// exactly.
Pieces split(const Bytes& bytes, std::string_view delimiter) {
    Pieces out;
    const auto* first = bytes.data();
    const auto* end = first + bytes.size();
    const auto* from = first;
    // An empty delimiter would match at every position without moving on, so the input is returned
    // as one piece.
    if (!delimiter.empty()) {
        for (;;) {
            const auto* at = std::search(from, end, delimiter.begin(), delimiter.end(),
                                         [](std::uint8_t x, char y) { return x == static_cast<std::uint8_t>(y); });
            if (at == end) break;
            out.emplace_back(from, at);
            from = at + delimiter.size();
        }
    }
    out.emplace_back(from, end);
    return out;
}

// Blank lines in the middle stay, because message numbers are line positions: "a\r\n\r\nb\r\n\r\n"
// gives "a", "" and "b".
Pieces splitLines(const Bytes& bytes) {
    Pieces lines = split(bytes, kCrLf);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

Bytes join(const Pieces& pieces, std::string_view delimiter) {
    Bytes out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out.insert(out.end(), delimiter.begin(), delimiter.end());
        out.insert(out.end(), pieces[i].begin(), pieces[i].end());
    }
    return out;
}

bool startsWith(const Bytes& range, std::string_view prefix) {
    return range.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), range.begin(),
                      [](char x, std::uint8_t y) { return static_cast<std::uint8_t>(x) == y; });
}

// With n = 45 the choice line reads <CHOICE>"kage_us"(45)"kage_pal"(46)<LISTEND>. Each answer then
// gets a full copy of the old case body, differing only in the flag line.
Bytes patchEvent08Choice(const Bytes& text, std::size_t n) {
    // split rather than splitLines, so blank lines at the end of the script survive the rewrite.
    const Pieces lines = split(text, kCrLf);
    const auto caseLine =
        std::find_if(lines.begin(), lines.end(), [](const Bytes& l) { return equals(l, "<CASE>\"kagemori\""); });
    if (caseLine == lines.end()) fail("event08 has no Umbravale case");
    const auto endLine = std::find_if(caseLine + 1, lines.end(), [](const Bytes& l) { return startsWith(l, "<END>"); });
    if (endLine == lines.end()) fail("event08 Umbravale case has no end");

    // Only the new lines below decide flag 8 in the case.
    Pieces body;
    // The range takes in the <END> line, so each answer's copy closes itself.
    for (auto it = caseLine + 1; it != endLine + 1; ++it)
        if (!startsWith(*it, "<FLAGON>(8)") && !startsWith(*it, "<FLAGOFF>(8)")) body.push_back(*it);
    const auto kageollo =
        std::find_if(body.begin(), body.end(), [](const Bytes& l) { return equals(l, "<KAGEOLLO>"); });
    if (kageollo == body.end()) fail("event08 Umbravale case has no KAGEOLLO");

    Pieces out(lines.begin(), caseLine);
    out.push_back(bytesOf("<CASE>\"kagemori\""));
    out.push_back(
        bytesOf("<CHOICE>\"kage_us\"(" + std::to_string(n) + ")\"kage_pal\"(" + std::to_string(n + 1) + ")<LISTEND>"));
    out.push_back(bytesOf("<ANYKEY>"));
    for (const auto& [answer, flag] :
         {std::pair{"<CASE>\"kage_us\"", "<FLAGOFF>(8)"}, std::pair{"<CASE>\"kage_pal\"", "<FLAGON>(8)"}}) {
        out.push_back(bytesOf(answer));
        out.insert(out.end(), body.begin(), kageollo);
        out.push_back(bytesOf(flag));
        out.insert(out.end(), kageollo, body.end());
    }
    // Resumes after the old <END>, which both copies of the body already contain.
    out.insert(out.end(), endLine + 1, lines.end());
    return join(out, kCrLf);
}

Bytes patchLabMessageTable(const Bytes& table, std::size_t n, bool japanese) {
    Pieces lines = splitLines(table);
    if (lines.size() <= kLabelLine || lines.size() > n) fail("unexpected lab message table");
    // Copied before lines is resized and extended. Trimming single bytes also works for Shift-JIS,
    // whose second bytes start at 0x40, above both '.' and the blank.
    Bytes base = lines[kLabelLine];
    while (!base.empty() && (base.back() == '.' || base.back() == ' ')) base.pop_back();
    // A table of 39 lines with n = 45 gains six empty lines, 39 to 44, so the labels land on 45
    // and 46 as in the other tables.
    lines.resize(n);
    lines.push_back(concat(base, japanese ? kJapaneseUsa : " (USA)"));
    lines.push_back(concat(base, japanese ? kJapanesePal : " (PAL)"));
    return concat(join(lines, kCrLf), "\r\n\r\n");
}

Bytes patchEvent08Archive(const Bytes& archive, const Bytes& text) {
    const RarcIndex index = parseRarc(archive);
    // These entries describe the original archive and are used to read from it only while it is
    // unchanged, which is why the patches go into out.
    std::size_t n = 0;
    for (const auto& [path, entry] : index)
        if (isMessageTable(path)) n = std::max(n, splitLines(rarcMember(archive, entry)).size());

    Bytes out = replaceRarcMember(archive, index.at(std::string(kEventText)), patchEvent08Choice(text, n));
    for (const auto& [path, entry] : index) {
        if (!isMessageTable(path)) continue;
        const Bytes table =
            patchLabMessageTable(rarcMember(archive, entry), n, path.find("japanese") != std::string::npos);
        // The entry comes from a fresh parse of out, as earlier replacements may have moved the
        // members.
        out = replaceRarcMember(out, parseRarc(out).at(path), table);
    }

    // Checks the result before it is handed out: the number of members must be the same, and each
    // one outside the patch must have kept its bytes.
    const RarcIndex after = parseRarc(out);
    if (after.size() != index.size()) fail("archive rewrite failed");
    for (const auto& [path, entry] : index) {
        if (path == kEventText || isMessageTable(path)) continue;
        if (rarcMember(archive, entry) != rarcMember(out, after.at(path))) fail("archive rewrite failed");
    }
    return out;
}

}  // namespace setup
