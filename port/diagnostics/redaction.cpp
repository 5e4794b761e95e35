/*
 * Turns report text into a copy with private pieces replaced by fixed tokens, one pass per kind of
 * piece. redactionRules gathers the literal texts of this machine and session, and redact runs
 * them and the pattern passes in a fixed order, each pass reading the text the one before it
 * produced. A pass scans from left to right, copies what it does not match, and leans on small
 * matchers that take a position and give back an end or a length, with 0 for no match. The order
 * matters, since an early token can hide or split what a later pass looks for. The only shared
 * mutable state is the secret source, which has to be set before the rules are gathered.
 */
#include "port/diagnostics/redaction.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "support/path_text.h"

namespace port::crash {

namespace {

// These tests know ASCII only and ignore the locale. Bytes from 0x80 up, which make up UTF-8's
// other characters, belong to none of them, so a scan that wants such bytes tests for them itself.
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares without regard to ASCII case. `at` must not be past the end of the text: the
// subtraction is unsigned and would wrap to a huge length. An empty word matches at any such
// position.
bool matchesFolded(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (fold(text[at + i]) != fold(word[i])) return false;
    return true;
}

// The case-sensitive counterpart of matchesFolded, with the same limit on `at`.
bool startsWith(std::string_view text, size_t at, std::string_view word) {
    return text.size() - at >= word.size() && text.compare(at, word.size(), word) == 0;
}

// A folder separator at `at`: "/", "\" or an escaped "\\" (as C strings and
// JSON print it). Its length, or 0.
size_t separatorAt(std::string_view text, size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '/') return 1;
    if (text[at] != '\\') return 0;
    return at + 1 < text.size() && text[at + 1] == '\\' ? 2 : 1;
}

// Blanks and bytes from 0x80 up count, so "ann lee" or a UTF-8 name is taken whole. Separators,
// quotes and colons do not, and so end the name.
bool isNameByte(unsigned char c) {
    return isLetter(c) || isDigit(c) || c == ' ' || c == '+' || c == '-' || c == '.' || c == '_' || c == '~' ||
           c >= 0x80;
}

// The end of the user name that starts at `at`; trailing dots and blanks are
// given back to the text.
size_t nameEnd(std::string_view text, size_t at) {
    // The first loop takes as much as it can, the second steps back: for "ann. " the end lies
    // right after "ann". With no name byte at `at` the result is `at` itself.
    size_t end = at;
    while (end < text.size() && isNameByte(static_cast<unsigned char>(text[end]))) ++end;
    while (end > at && (text[end - 1] == '.' || text[end - 1] == ' ')) --end;
    return end;
}

// "users" and a separator after the one at `at`; the position of the name.
size_t afterUsers(std::string_view text, size_t at) {
    // 0 can stand for no match because a name that is found starts at position 6 or later, behind
    // "users" and its separator.
    if (!matchesFolded(text, at, "users")) return 0;
    const size_t sep = separatorAt(text, at + 5);
    return sep ? at + 5 + sep : 0;
}

// "C:\Users\name", "C:/Users/name" or "C:\\Users\\name": the end of the match, or 0.
size_t windowsHomeAt(std::string_view text, size_t p) {
    // 9 bytes is the shortest form, "C:\Users\" with an empty name. The size test comes first
    // because it also covers the reads at p and p + 1.
    if (text.size() - p < 9 || !isLetter(static_cast<unsigned char>(text[p])) || text[p + 1] != ':') return 0;
    const size_t sep = separatorAt(text, p + 2);
    if (!sep) return 0;
    const size_t name = afterUsers(text, p + 2 + sep);
    // An empty name still counts as a match: nameEnd then returns the name's start, which is not
    // 0.
    return name ? nameEnd(text, name) : 0;
}

// "\\host\Users\name" (or with every backslash doubled): the end, or 0.
size_t uncHomeAt(std::string_view text, size_t p) {
    size_t at = p;
    // The literals are four and two backslashes. Four must be tried first: the shorter test would
    // match the doubled form too, leave a backslash where the host should start, and the match
    // would fail on an empty host.
    if (startsWith(text, at, "\\\\\\\\")) at += 4;
    else if (startsWith(text, at, "\\\\")) at += 2;
    else return 0;
    const size_t host = at;
    while (at < text.size() &&
           (isLetter(static_cast<unsigned char>(text[at])) || isDigit(static_cast<unsigned char>(text[at])) ||
            text[at] == '-' || text[at] == '.' || text[at] == '_' || text[at] == '$'))
        ++at;
    if (at == host) return 0;
    const size_t sep = separatorAt(text, at);
    if (!sep) return 0;
    const size_t name = afterUsers(text, at + sep);
    return name ? nameEnd(text, name) : 0;
}

}  // namespace

// The forms of each system are tried at each position, whatever system this runs on. Only the part
// up to the user name is replaced, so "C:\Users\ann\log.txt" becomes "%USERPROFILE%\log.txt". A
// match ends beyond p, so the loop moves on even when the name is empty.
std::string redactHomeFolders(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    while (p < text.size()) {
        if (size_t end = windowsHomeAt(text, p); end) {
            out += "%USERPROFILE%";
            p = end;
        } else if (size_t unc = uncHomeAt(text, p); unc) {
            out += "%USERPROFILE%";
            p = unc;
        } else if (startsWith(text, p, "/home/") || startsWith(text, p, "/Users/")) {
            // The letter after the slash tells the two prefixes apart: "/home/" is 6 bytes long,
            // "/Users/" 7. "/home/ann/x" becomes "~/x".
            p = nameEnd(text, p + (text[p + 1] == 'h' ? 6 : 7));
            out += '~';
        } else {
            out += text[p++];
        }
    }
    return out;
}

// Finds the text in any ASCII case. The scan goes on behind the replaced piece in the input, so a
// replacement is not searched again by the same rule.
std::string replaceLiteral(std::string_view text, const LiteralRule& rule) {
    // A short secret still goes, but only as a word of its own: replaced
    // everywhere it would take the log apart.
    const bool asWord = rule.kind == LiteralRule::Kind::kSecret && rule.find.size() < 3;
    // An empty find text would match everywhere without moving p, and the loop would not end.
    // Short texts of the other kinds leave the input unchanged.
    if (rule.find.empty() || (rule.find.size() < 3 && !asWord)) return std::string(text);
    auto wordByte = [](unsigned char c) { return isLetter(c) || isDigit(c) || c >= 0x80; };
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    while (p < text.size()) {
        // Looks at the neighbours in the input, not in the output. The secret "ab" is replaced in
        // "pw ab," but not in "cable". The start and end of the text count as borders.
        const bool standsAlone = !asWord || ((p == 0 || !wordByte(static_cast<unsigned char>(text[p - 1]))) &&
                                             (p + rule.find.size() >= text.size() ||
                                              !wordByte(static_cast<unsigned char>(text[p + rule.find.size()]))));
        if (matchesFolded(text, p, rule.find) && standsAlone) {
            out += rule.replacement;
            p += rule.find.size();
        } else {
            out += text[p++];
        }
    }
    return out;
}

std::string redactUrlCredentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    while (p < text.size()) {
        size_t prefix = 0;
        for (std::string_view start : {"://", "turn:", "turns:"})
            if (startsWith(text, p, start)) {
                prefix = start.size();
                break;
            }
        if (prefix) {
            const size_t a = p + prefix;
            size_t q = a;
            while (q < text.size() && text[q] != '/' && text[q] != '@' &&
                   !isSpace(static_cast<unsigned char>(text[q])) && text[q] != '"' && text[q] != '\'')
                ++q;
            if (q < text.size() && text[q] == '@' && q > a) {
                out.append(text.substr(p, prefix));
                out += "<creds>";
                // The "@" itself stays in the text and is copied in the next round. redactEmails
                // relies on the ">" now in front of it to leave the host alone.
                p = q;
                continue;
            }
        }
        out += text[p++];
    }
    return out;
}

namespace {

bool isQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

// The key is found in any case and also inside longer words such as "access_token". What is
// written is the key as passed in, then "=<hidden>", whatever the separator was: "Token: ab, x"
// becomes "token=<hidden>, x".
std::string redactSecretValues(std::string_view text, std::string_view key) {
    // An authorization header's value is a scheme and a credential: all of
    // it to the end of the line.
    const bool wholeLine = key == "authorization";
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    while (p < text.size()) {
        if (!matchesFolded(text, p, key)) {
            out += text[p++];
            continue;
        }
        // Steps over the closing quote and blanks of a JSON key, as in "\"token\" : ...".
        size_t q = p + key.size();
        while (q < text.size() && (text[q] == ' ' || isQuote(text[q]))) ++q;
        // Without ":" or "=" the key is just a word in a sentence. One byte is copied and the scan
        // resumes right behind it.
        if (q >= text.size() || (text[q] != ':' && text[q] != '=')) {
            out += text[p++];
            continue;
        }
        ++q;
        // Holds the last byte skipped before the value, so it names the opening quote only when
        // that quote directly precedes the value.
        char quote = 0;
        while (q < text.size() && (text[q] == ' ' || isQuote(text[q]))) quote = text[q++];
        size_t end = q;
        if (quote == ' ') quote = 0;
        // The closing quote must come before the line ends. With no further line break the find
        // gives npos, which is larger than any position, so the test still holds. Otherwise the
        // value is read as an unquoted one.
        if (quote && text.find(quote, q) != std::string_view::npos && text.find(quote, q) < text.find('\n', q)) {
            // A quoted value runs to its closing quote, blanks and all.
            end = text.find(quote, q);
        } else if (wholeLine) {
            while (end < text.size() && text[end] != '\n' && text[end] != '\r' && !isQuote(text[end])) ++end;
        } else {
            // Stops at the marks that part query fields and lists, so "token=ab&x=1" keeps "&x=1".
            while (end < text.size() && !isSpace(static_cast<unsigned char>(text[end])) && !isQuote(text[end]) &&
                   text[end] != '&' && text[end] != ',' && text[end] != ';')
                ++end;
        }
        out.append(key);
        out += "=<hidden>";
        // The byte that ended the value is left in the input and copied next, so a closing quote
        // or "&" survives.
        p = end;
    }
    return out;
}

std::string redactEmails(std::string_view text) {
    auto localByte = [](unsigned char c) {
        return isLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.' || c == '_';
    };
    auto domainByte = [](unsigned char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '.'; };
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    while (p < text.size()) {
        if (text[p] != '@' || out.empty()) {
            out += text[p++];
            continue;
        }
        size_t local = out.size();
        while (local > 0 && localByte(static_cast<unsigned char>(out[local - 1]))) --local;
        // "<creds>@host": a token right before the "@" is no local part. A
        // local part that an earlier pass cut into ("<user>.lee@...") is
        // still one.
        if (local == out.size() && local > 0 && out[local - 1] == '>') {
            out += text[p++];
            continue;
        }
        size_t end = p + 1;
        while (end < text.size() && domainByte(static_cast<unsigned char>(text[end]))) ++end;
        // A sentence's full stop after the address is no part of it.
        while (end > p + 1 && text[end - 1] == '.') --end;
        const std::string_view domain = text.substr(p + 1, end - p - 1);
        // The domain needs a dot inside it, so "ann@localhost" stays as it is.
        if (local < out.size() && !domain.empty() && domain.find('.') != std::string_view::npos &&
            domain.front() != '.' && domain.back() != '.') {
            out.erase(local);
            out += "<email>";
            p = end;
        } else {
            out += text[p++];
        }
    }
    return out;
}

// Measures whole runs of digits: only a run of exactly 17 that starts with 7656 is replaced.
// Because the scan then skips the entire run, the tail of a longer number is not tested by itself.
std::string redactSteamIds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    while (p < text.size()) {
        if (!isDigit(static_cast<unsigned char>(text[p]))) {
            out += text[p++];
            continue;
        }
        size_t end = p;
        while (end < text.size() && isDigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end - p == 17 && startsWith(text, p, "7656")) out += "<steamid>";
        else out.append(text.substr(p, end - p));
        p = end;
    }
    return out;
}

std::string redactIpv4(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    auto digit = [&](size_t i) { return i < text.size() && isDigit(static_cast<unsigned char>(text[i])); };
    while (p < text.size()) {
        // An address may not begin within a number or behind a dot, so the later parts of a longer
        // dotted number are not tried as a new start.
        const bool start = digit(p) && (p == 0 || (!digit(p - 1) && text[p - 1] != '.'));
        size_t end = p;
        bool match = start;
        for (int group = 0; match && group < 4; ++group) {
            if (group > 0) {
                if (end >= text.size() || text[end] != '.') {
                    match = false;
                    break;
                }
                ++end;
            }
            const size_t from = end;
            // Reading stops after four digits. That is enough to see that a group is too long, and
            // value stays at 9999 or less, so it cannot overflow.
            int value = 0;
            while (digit(end) && end - from < 4) value = value * 10 + (text[end++] - '0');
            if (end == from || end - from > 3 || value > 255) match = false;
        }
        // A fifth group means a version or the like: "1.2.3.4.5" stays whole, while "10.0.0.1." at
        // the end of a sentence becomes "<ip>.".
        if (match && end + 1 < text.size() && text[end] == '.' && digit(end + 1)) match = false;
        if (match) {
            out += "<ip>";
            p = end;
        } else {
            out += text[p++];
        }
    }
    return out;
}

std::string redactIpv6(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    auto word = [](unsigned char c) { return isLetter(c) || isDigit(c) || c == '_'; };
    while (p < text.size()) {
        const auto c = static_cast<unsigned char>(text[p]);
        // Only the first byte of a run can start a match, since a later one has a hex digit or
        // colon before it. In "std::" neither the "d" nor the colons qualify.
        const bool start = (isHex(c) || c == ':') &&
                           (p == 0 || (!word(static_cast<unsigned char>(text[p - 1])) && text[p - 1] != ':'));
        if (start) {
            size_t end = p;
            int colons = 0;
            while (end < text.size() && (isHex(static_cast<unsigned char>(text[end])) || text[end] == ':'))
                colons += text[end++] == ':';
            const std::string_view run = text.substr(p, end - p);
            const bool after = end < text.size() && word(static_cast<unsigned char>(text[end]));
            // Two colons alone are not enough: the time "12:34:56" has no "::" and stays, while
            // "fe80::1" goes. Five colons do without "::", which also takes in hardware addresses
            // such as "aa:bb:cc:dd:ee:ff".
            if (run.size() >= 4 && colons >= 2 && (colons >= 5 || run.find("::") != std::string_view::npos) && !after) {
                out += "<ip>";
                p = end;
                continue;
            }
        }
        out += text[p++];
    }
    return out;
}

// The prefix must match in case and is kept: "lobby ABC123" becomes "lobby <code>".
std::string redactCodes(std::string_view text, std::string_view prefix) {
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    while (p < text.size()) {
        if (startsWith(text, p, prefix) && p + prefix.size() < text.size()) {
            size_t end = p + prefix.size();
            while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || isDigit(text[end]))) ++end;
            const size_t n = end - p - prefix.size();
            // Runs outside 6 to 12 bytes are left alone, so "code=404" keeps its number.
            if (n >= 6 && n <= 12) {
                out.append(prefix);
                out += "<code>";
                p = end;
                continue;
            }
        }
        out += text[p++];
    }
    return out;
}

// Keep the keys in lower case: the search ignores case, but redactSecretValues compares with
// "authorization" exactly to choose its whole-line rule.
const std::vector<std::string>& secretKeys() {
    // The table's own keys first, then the names online play, the web and
    // Steam use for the same kind of secret. A bare "pass" is left out: the
    // graphics log is full of render passes.
    static const std::vector<std::string> keys = {
        "password",      "passwd", "token",  "secret",  "apikey", "api_key", "credential",
        "authorization", "bearer", "ticket", "session", "cookie", "pwd"};
    return keys;
}

// These are compared case by case, hence both spellings of the invite text. The blanks at the end
// are part of the prefix, as the code must follow directly.
const std::vector<std::string>& codePrefixes() {
    static const std::vector<std::string> prefixes = {
        "lobby ", "Invite code: ", "invite code: ", "code=", "lobby_id=", "QV_ONLINE_CODE="};
    return prefixes;
}

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    return v ? v : "";
}

namespace {

std::string hostName() {
    char name[256] = {};
    // Passing one byte less than the array keeps the final zero in place, so the name is
    // terminated even if it was cut short. A failure gives an empty name, which makes no rule.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// Without its trailing separators the rule also finds the bare folder, and the separator stays in
// the report: "/data/qv/log" reads "%DATA%/log". The size test keeps a lone "/" from becoming
// empty.
std::string folderText(const std::filesystem::path& folder) {
    std::string text = support::pathText(folder);
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return text;
}

}  // namespace

namespace {
// Null until a source is set, which redactionRules takes as no secrets. It is atomic so that
// setting and reading it on different threads is no data race.
std::atomic<SecretSource> g_secrets{nullptr};
}  // namespace

void setSecretSource(SecretSource source) { g_secrets.store(source); }

std::vector<LiteralRule> redactionRules(const KeyValues& session, const ProgramFolders& folders) {
    std::vector<LiteralRule> rules;
    // Secrets go around `add` and its length limit, because replaceLiteral has its own rule for
    // short ones.
    if (const SecretSource source = g_secrets.load())
        for (std::string& secret : source())
            if (!secret.empty()) rules.push_back({std::move(secret), "<hidden>", LiteralRule::Kind::kSecret});
    // Unset variables arrive here as empty texts and are dropped, so names from different systems
    // can be listed side by side.
    auto add = [&](std::string find, const char* replacement, LiteralRule::Kind kind = LiteralRule::Kind::kText) {
        if (find.size() >= 3) rules.push_back({std::move(find), replacement, kind});
    };
    // The home folder is a known path: a home outside /home (/root, say)
    // would else keep its path once the user name in it is replaced, and a
    // home under a folder of its own named home (/data/home/ann) would lose
    // only its tail to the home-folder pass.
    add(folderText(envText("HOME")), "~", LiteralRule::Kind::kPath);
    add(envText("USERNAME"), "<user>");
    add(envText("USER"), "<user>");
    add(envText("COMPUTERNAME"), "<pc>");
    add(envText("HOSTNAME"), "<pc>");
    // HOSTNAME is seldom exported on Linux; the system's own name always counts.
    add(hostName(), "<pc>");
    // Text rules run in list order: a player name equal to the user name has already become
    // "<user>" when this one runs.
    add(valueOf(session, "name"), "<name>");
    add(folderText(folders.data), "%DATA%", LiteralRule::Kind::kPath);
    add(folderText(folders.config), "%DATA%", LiteralRule::Kind::kPath);
    return rules;
}

std::string redact(std::string_view text, const std::vector<LiteralRule>& rules) {
    using Kind = LiteralRule::Kind;
    // Each pass reads `out` through a view and returns a separate string, so assigning the result
    // back to `out` does not disturb the scan.
    std::string out(text);
    // Secrets before anything else can cut one apart.
    for (const LiteralRule& rule : rules)
        if (rule.kind == Kind::kSecret) out = replaceLiteral(out, rule);
    // The known folders, longest first, so that a folder inside another (a
    // data folder in the home folder, a home under some ".../home/...")
    // goes whole; then whatever home folders are left.
    std::vector<const LiteralRule*> paths;
    // The pointers refer to the caller's rules, which stay unchanged during this call.
    for (const LiteralRule& rule : rules)
        if (rule.kind == Kind::kPath) paths.push_back(&rule);
    // With "/home/ann" and "/home/ann/qv" the longer one must go first to give "%DATA%"; the other
    // order would leave "~/qv". Paths of equal length keep their list order.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const LiteralRule* a, const LiteralRule* b) { return a->find.size() > b->find.size(); });
    for (const LiteralRule* rule : paths) out = replaceLiteral(out, *rule);
    out = redactHomeFolders(out);
    // User names wait until the home folders are gone. Replaced earlier, "/home/ann/x" would be
    // "/home/<user>/x", and the home pass, which stops at "<", would make "~<user>/x" of it.
    for (const LiteralRule& rule : rules)
        if (rule.kind == Kind::kText) out = replaceLiteral(out, rule);
    out = redactUrlCredentials(out);
    for (const std::string& key : secretKeys()) out = redactSecretValues(out, key);
    out = redactEmails(out);
    out = redactSteamIds(out);
    out = redactIpv4(out);
    out = redactIpv6(out);
    for (const std::string& prefix : codePrefixes()) out = redactCodes(out, prefix);
    return out;
}

}  // namespace port::crash
