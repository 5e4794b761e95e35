/*
 * Turns a release's markdown notes into display lines and plain text, and picks a package's digest
 * out of the same notes. renderReleaseNotes goes line by line: it chooses a line's kind from the
 * raw text, then passes the rest through cleanInline, which replaces characters first and removes
 * markup second. Table rows take a detour through tableRow, which cleans cell by cell.
 * findSha256InNotes searches the raw lines, so the cleaning does not affect it. Nothing here keeps
 * state between calls.
 */
#include "port/update/release_notes.h"

#include <cctype>

namespace port::update {

namespace {

// The views point into `text`, which must outlive them. There is at least one line, and a final
// line feed adds an empty one: "a\n" gives "a" and "". A carriage return stays on its line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

// Has no one-byte form: plainCharacters copies ASCII itself, so cp is at least 0x80 here. U+00E9
// becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Pass 1: characters the panel's font has, and plain forms of the rest.
std::string plainCharacters(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto lead = static_cast<unsigned char>(in[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned long cp = 0;
        if (lead >= 0xC0 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0) {
            length = 4;
            cp = lead & 0x07;
        }
        // A stray continuation byte, or a sequence cut by the end: that byte goes.
        if (length == 0 || i + length > in.size()) {
            ++i;
            continue;
        }
        // Each further byte adds its low six bits. An en dash, E2 80 93, starts as 2, becomes 0x80
        // and then 0x2013.
        for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
        i += length;
        switch (cp) {
            case 0x00A0:
                out += ' ';
                break;
            case 0x2013:
            case 0x2014:
                out += '-';
                break;
            case 0x2018:
            case 0x2019:
                out += '\'';
                break;
            case 0x201C:
            case 0x201D:
                out += '"';
                break;
            case 0x2022:
                // renderReleaseNotes looks for list markers in the raw line, so a line that starts
                // with this bullet stays a paragraph beginning with "*".
                out += '*';
                break;
            case 0x2026:
                out += "...";
                break;
            case 0x2192:
                out += "->";
                break;
            default:
                if (cp >= 0x00A1 && cp <= 0x00FF) appendUtf8(out, cp);
                break;
        }
    }
    return out;
}

// Pass 2: emphasis pairs, code marks and link targets.
std::string withoutMarkup(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        // Only doubled marks go; a single "*" or "_" stays, so names like check_at_startup
        // survive.
        if ((c == '*' || c == '_') && i + 1 < in.size() && in[i + 1] == c) {
            i += 2;
            continue;
        }
        if (c == '`') {
            ++i;
            continue;
        }
        if (c == '[') {
            const size_t mid = in.find("](", i);
            if (mid != std::string::npos) {
                const size_t close = in.find(')', mid + 2);
                if (close != std::string::npos) {
                    // For "[docs](x)" mid is 5 and close is 8: the four characters of "docs" are
                    // kept and reading goes on at 9. A "[" without both "](" and ")" after it is
                    // ordinary text.
                    out.append(in, i + 1, mid - i - 1);
                    i = close + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

std::string stripLeadingBlanks(std::string s) {
    size_t n = 0;
    while (n < s.size() && s[n] == ' ') ++n;
    return s.substr(n);
}

// Matches the row under a table's header, such as "|---|:--:|", which has nothing to show.
bool isAlignmentRow(std::string_view row) {
    for (char c : row)
        if (c != '|' && c != '-' && c != ':' && c != ' ') return false;
    return true;
}

// `content` must begin with "|", which substr(1) skips. "| a | b |" gives the cells "a", "b" and
// an empty one, joined with three blanks as "a   b"; empty cells leave no gap.
std::string tableRow(std::string_view content) {
    std::string joined;
    std::string_view rest = content.substr(1);
    for (;;) {
        const size_t bar = rest.find('|');
        const std::string cell = stripLeadingBlanks(cleanInline(rest.substr(0, bar)));
        if (!cell.empty()) {
            if (!joined.empty()) joined += "   ";
            joined += cell;
        }
        if (bar == std::string_view::npos) return joined;
        rest = rest.substr(bar + 1);
    }
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string cleanInline(std::string_view line) {
    // Characters come first, so a no-break space at the end is already a plain blank when the loop
    // below trims it.
    std::string out = withoutMarkup(plainCharacters(line));
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
}

std::string renderReleaseNotes(std::string_view notes, std::vector<NoteLine>& lines) {
    std::string plain;
    bool inComment = false;
    for (std::string_view line : splitLines(notes)) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (inComment) {
            if (line.size() >= 3 && line.find("-->") != std::string_view::npos) inComment = false;
            continue;
        }
        if (line.size() > 3 && line.find("<!--") != std::string_view::npos) {
            // A comment closed on its own line does not start the skipping state. Lines are
            // dropped whole, the one with the closing mark included.
            inComment = line.find("-->") == std::string_view::npos;
            continue;
        }
        size_t blanks = 0;
        while (blanks < line.size() && line[blanks] == ' ') ++blanks;
        const std::string_view content = line.substr(blanks);
        if (content.empty()) {
            // A run of blank lines becomes one, and none is put at the front of an empty list.
            // Skipped lines add nothing to `lines`, so blanks on both sides of a rule also merge.
            if (!lines.empty() && lines.back().kind != kNoteBlank) lines.push_back({kNoteBlank, {}, 0});
            continue;
        }
        NoteLine out;
        const char first = content[0];
        if (first == '#') {
            size_t hashes = 0;
            while (hashes < content.size() && content[hashes] == '#') ++hashes;
            out.kind = kNoteHeading;
            out.text = stripLeadingBlanks(cleanInline(content.substr(hashes)));
        } else if ((first == '*' || first == '+' || first == '-') && content.size() > 1 && content[1] == ' ') {
            out.kind = kNoteItem;
            // Two blanks make a level: four give 2, three give 1.
            out.indent = static_cast<int32_t>(blanks / 2);
            out.text = cleanInline(content.substr(2));
        } else if (first == '|') {
            if (isAlignmentRow(content)) continue;
            out.text = tableRow(content);
        } else if (content == "---" || content == "***") {
            continue;
        } else {
            out.text = cleanInline(content);
        }
        // Cleaning can leave nothing, for example from a bare "##" or a line of characters that
        // are all dropped.
        if (out.text.empty()) continue;
        if (out.kind == kNoteItem) plain += "- ";
        plain += out.text;
        plain += '\n';
        lines.push_back(std::move(out));
    }
    while (!lines.empty() && lines.back().kind == kNoteBlank) lines.pop_back();
    return plain;
}

bool isSha256Hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!isHex(c)) return false;
    return true;
}

// The backticks, or the bar and the blanks around the name, keep a longer name that merely
// contains this one from matching. A matching line without a digest does not end the search.
std::string findSha256InNotes(std::string_view notes, std::string_view packageName) {
    const std::string quoted = "`" + std::string(packageName) + "`";
    const std::string cell = "| " + std::string(packageName) + " ";
    for (std::string_view line : splitLines(notes)) {
        if (line.find(quoted) == std::string_view::npos && line.find(cell) == std::string_view::npos) continue;
        size_t i = 0;
        while (i < line.size()) {
            if (!isHex(line[i])) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < line.size() && isHex(line[j])) ++j;
            // The whole run is measured before it is judged, so 64 digits inside a longer run,
            // such as a 128-digit hash, do not count. Short runs, like single letters of the
            // package name, are stepped over.
            if (j - i == 64) {
                std::string digest(line.substr(i, 64));
                for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return digest;
            }
            i = j;
        }
    }
    return {};
}

}  // namespace port::update
