/*
 * Builds the JSON document of one saved report and posts it to an address looked up at the time of
 * sending. sendReport goes first to reportDocument, which reads the folder's files, redacts, cuts
 * and escapes the texts, then to lookUpInbox and last to postReport; sent.txt is written only
 * after a number has come back. lookUpInbox takes a QV_CRASH_ENDPOINT override as it is, else it
 * fetches the inbox file and compares the address in it with the allowed hosts. The test settings
 * are the one piece of shared state, kept behind g_settingsMutex.
 */
#include "port/diagnostics/report_sending.h"

#include <cmath>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>

#include "port/update/http_client.h"
#include "port/update/json.h"
#include "src/recomp/console/core/log.h"
#include "support/environment.h"

#ifndef TANDRY_CRASH_INBOX_FILE_HOST
#define TANDRY_CRASH_INBOX_FILE_HOST "raw.githubusercontent.com"
#endif
#ifndef TANDRY_CRASH_INBOX_HOSTS
#define TANDRY_CRASH_INBOX_HOSTS ""
#endif

namespace port::crash {

namespace {

std::mutex g_settingsMutex;
std::optional<InboxSettings> g_testSettings;

// Hands out a copy made under the lock, so a test that changes the settings meanwhile does not
// disturb a lookup already under way.
InboxSettings currentSettings() {
    std::lock_guard lock(g_settingsMutex);
    return g_testSettings ? *g_testSettings : buildInboxSettings();
}

const char* endpoint() { return support::envText("QV_CRASH_ENDPOINT"); }

const char* const kNotSetUp = "crash reports are not set up yet (no inbox address)";

// What the crash-inbox file says, without the build's host check.
struct InboxFile {
    // fetched without readable means that the file came but made no sense. Both together with an
    // empty url mean that no inbox is named, the one case inboxNotSetUp answers with true.
    bool fetched = false;
    bool readable = false;
    std::string url;
    std::string error;
};

InboxFile readInboxFile(const InboxSettings& settings) {
    InboxFile f;
    const support::Result<std::string> body = port::update::fetchText(settings.fileAddress, 8192);
    if (!body) {
        f.error = "could not look up the crash inbox (" + body.error() + ")";
        return f;
    }
    f.fetched = true;
    port::update::JsonValue doc;
    if (port::update::parseJson(*body, doc) && doc.kind == port::update::kJsonObject) {
        // A missing "url" and a "url" of the wrong kind are told apart here: {} counts as
        // readable, while {"url":5} makes the file unreadable and sets an error.
        bool present = false;
        for (const std::string& name : doc.memberNames) present = present || name == "url";
        const port::update::JsonValue& url = doc.member("url");
        f.readable = !present || url.kind == port::update::kJsonText;
        f.url = url.text();
    }
    if (!f.readable) f.error = "the crash inbox settings are unreadable";
    return f;
}

// host is filled in before the scheme and the list are checked, so that the caller can name the
// host it refused; it stays as it was when the address does not parse. The host has to equal an
// entry exactly, so a subdomain of a listed host is refused, and an empty list refuses every
// address.
bool isAllowedInbox(const std::string& address, const InboxSettings& settings, std::string& host) {
    port::update::UrlParts parts;
    if (!port::update::parseUrl(address, parts)) return false;
    host = parts.host;
    if (parts.scheme != "https") return false;
    for (const std::string& allowed : settings.allowedHosts)
        if (parts.host == allowed) return true;
    return false;
}

// UTF-8 as JSON text: quotation mark, reverse solidus and control characters
// escaped, every ill-formed sequence replaced by U+FFFD (one for each maximal
// ill-formed part).
void appendJsonText(std::string& out, const std::string& text) {
    out += '"';
    // Read as unsigned, because plain char may be signed and bytes from 0x80 up would then compare
    // as negative numbers.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20) {
                        static const char kHex[] = "0123456789abcdef";
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 15];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        size_t need = 0;
        // lo and hi bound the first continuation byte alone; later ones may be anything from 0x80
        // to 0xBF. The tighter bounds below shut out overlong forms (E0 80, F0 80), surrogates (ED
        // A0) and code points above U+10FFFF (F4 90).
        unsigned char lo = 0x80, hi = 0xBF;
        // A byte that matches no case, such as a stray 0x80, C0 or F5, leaves need at 0 and is
        // replaced by itself.
        if (c >= 0xC2 && c <= 0xDF) need = 1;
        else if (c == 0xE0) need = 2, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) need = 2;
        else if (c == 0xED) need = 2, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) need = 2;
        else if (c == 0xF0) need = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) need = 3;
        else if (c == 0xF4) need = 3, hi = 0x8F;
        size_t good = 0;  // continuation bytes that fit
        if (need) {
            for (size_t k = 1; k <= need && i + k < n; ++k) {
                const unsigned char b = s[i + k];
                const unsigned char min = k == 1 ? lo : 0x80;
                const unsigned char max = k == 1 ? hi : 0xBF;
                if (b < min || b > max) break;
                ++good;
            }
        }
        if (need && good == need) {
            out.append(text, i, need + 1);
            i += need + 1;
        } else {
            // The lead byte and the continuation bytes that did fit become one U+FFFD, and reading
            // goes on at the byte that broke the sequence. E2 82 41 has good = 1, so i moves by 2
            // and 41 is then read as the letter A.
            out += "\xEF\xBF\xBD";
            i += 1 + good;
        }
    }
    out += '"';
}

// Returns the list's own entry, not the text that was read, so nothing but the listed words and
// "unknown" can reach the document this way. That is why mode and net go without redaction.
const char* oneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
        if (value == a) return a;
    return "unknown";
}

std::string trimEnd(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    return s;
}

std::vector<std::string> modFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = line.find('|', start);
        if (bar == std::string::npos) {
            // A bar at the very end adds no empty field, but an empty field in the middle is kept:
            // "a|" gives a alone, "a||b" gives a, an empty field and b. An empty line gives one
            // empty field.
            if (start < line.size() || fields.empty()) fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
}

// Redacted first and cut afterwards, so that no secret or path split by the
// cut can slip past the patterns.
std::string cutBytes(std::string text, size_t limit) {
    // The limit counts bytes, so the cut can fall inside a UTF-8 character; appendJsonText then
    // turns the broken end into U+FFFD.
    if (text.size() > limit) text.resize(limit);
    return text;
}

}  // namespace

InboxSettings buildInboxSettings() {
    InboxSettings s;
    s.fileAddress =
        std::string("https://") + TANDRY_CRASH_INBOX_FILE_HOST + "/Wyndle/Tandry/main/data/crash_inbox.json";
    std::string hosts = TANDRY_CRASH_INBOX_HOSTS;
    size_t start = 0;
    // Commas, semicolons and blanks all separate, and several in a row make no empty entry: "a, b"
    // gives a and b.
    while (start < hosts.size()) {
        size_t end = hosts.find_first_of(",; ", start);
        if (end == std::string::npos) end = hosts.size();
        if (end > start) s.allowedHosts.push_back(hosts.substr(start, end - start));
        start = end + 1;
    }
    return s;
}

support::Result<std::string> lookUpInbox() {
    // The override needs neither the inbox file nor the host check, and it is not parsed here;
    // inboxHost therefore has to cope with text that is no address.
    if (const char* forced = endpoint()) {
        recomp::logf("[crash] QV_CRASH_ENDPOINT is set: reports go to %s, not to the crash inbox", forced);
        return std::string(forced);
    }
    const InboxSettings settings = currentSettings();
    const InboxFile f = readInboxFile(settings);
    // The error has to be looked at before the empty address: after a failed fetch url is empty as
    // well, and the caller would be told that no inbox is set up.
    if (!f.error.empty()) return support::fail(f.error);
    if (f.url.empty()) return support::fail(kNotSetUp);
    std::string host;
    if (!isAllowedInbox(f.url, settings, host)) {
        const std::string error = "the crash inbox address is not one this build sends reports to (" +
                                  (host.empty() ? std::string("not an address") : host) + ")";
        recomp::logf("[crash] refused the crash inbox address of %s: %s", settings.fileAddress.c_str(), error.c_str());
        return support::fail(error);
    }
    return f.url;
}

// A failed fetch or an unreadable file gives false, so a network fault is not taken for a missing
// inbox. Each call without the override fetches the file again, as no answer is kept.
bool inboxNotSetUp() {
    if (endpoint()) return false;
    const InboxFile f = readInboxFile(currentSettings());
    return f.fetched && f.readable && f.url.empty();
}

support::Result<std::string> inboxHost() {
    const support::Result<std::string> address = lookUpInbox();
    if (!address) return support::fail(address.error());
    port::update::UrlParts parts;
    return port::update::parseUrl(*address, parts) ? parts.host : std::string();
}

// os gets the first OS text that is not empty, and the cards are gathered from all system_info
// lines; the driver may come from any line of the log. The set sorts the cards and drops repeats:
// cards B, A, A and driver 5.1 give "A; B / 5.1".
void systemInfoFromLog(const std::string& log, std::string& os, std::string& gpu) {
    os.clear();
    gpu.clear();
    std::set<std::string> cards;
    std::string driver;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        if (line.size() >= 20 && line.find("prism::system_info]") != std::string::npos) {
            const size_t o = line.find("OS: ");
            if (o != std::string::npos && os.empty()) os = line.substr(o + 4);
            const size_t g = line.find("Detected GPU: ");
            if (g != std::string::npos) {
                const std::string name = trimEnd(line.substr(g + 14));
                if (!name.empty()) cards.insert(name);
            }
        }
        if (line.size() >= 8 && driver.empty()) {
            const size_t d = line.find("Driver: ");
            if (d != std::string::npos) driver = trimEnd(line.substr(d + 8));
        }
    }
    for (const std::string& card : cards) gpu += (gpu.empty() ? "" : "; ") + card;
    // With no card found the driver stands alone, without the slash.
    if (!driver.empty()) gpu += gpu.empty() ? driver : " / " + driver;
    os = trimEnd(os);
    gpu = trimEnd(gpu);
}

std::string cutLog(const std::string& log) {
    if (log.size() <= kLogLimit) return log;
    // Head and tail add up to exactly kLogLimit (6000 + 144000), so they cannot overlap: a log of
    // 150001 bytes leaves out a single byte. The mark comes on top of the limit.
    return log.substr(0, kLogHead) + "\n[... middle of the log left out ...]\n" + log.substr(log.size() - kLogTail);
}

std::string reportDocument(const SavedReport& report, const std::string& description, const ProgramFolders& folders) {
    const KeyValues meta = readKeyValues(readWholeFile(report.folder / "meta.txt"));
    const KeyValues session = readKeyValues(readWholeFile(report.folder / "session.txt"));
    const std::string log = readWholeFile(report.folder / "log.txt");
    // readWholeFile also gives an empty text for a log that is missing or too large, so those
    // reports end here too.
    if (log.empty()) return {};
    std::string os, gpu;
    systemInfoFromLog(log, os, gpu);
    const std::vector<LiteralRule> rules = redactionRules(session, folders);
    auto red = [&](const std::string& text) { return redact(text, rules); };

    std::string mods = "[";
    for (const std::string& line : session.mods) {
        const std::vector<std::string> f = modFields(line);
        // Kind and name are required, the version is not: "a|b" is sent with an empty version, "a"
        // alone is left out, and fields after the third are ignored.
        if (f.size() < 2) continue;
        if (mods.size() > 1) mods += ',';
        mods += "{\"kind\":";
        appendJsonText(mods, red(f[0]));
        mods += ",\"name\":";
        appendJsonText(mods, red(f[1]));
        mods += ",\"version\":";
        appendJsonText(mods, f.size() > 2 ? red(f[2]) : std::string());
        mods += '}';
    }
    mods += ']';

    // The document is put together by hand, each piece bringing its own comma, so a new member has
    // to be slotted in where its name sorts.
    std::string doc = "{\"build\":";
    appendJsonText(doc, red(valueOf(meta, "build")));
    doc += ",\"description\":";
    appendJsonText(doc, cutBytes(red(description), kDescriptionLimit));
    doc += ",\"gpu\":";
    appendJsonText(doc, red(gpu));
    doc += ",\"id\":";
    appendJsonText(doc, report.id.substr(0, 16));
    doc += ",\"log\":";
    // The whole log is redacted before the cut; the other way round, a secret lying across byte
    // 6000 would be split and no longer match its rule.
    appendJsonText(doc, cutLog(red(log)));
    doc += ",\"mode\":";
    appendJsonText(doc, oneOf(valueOf(session, "mode"), {"host", "join", "off"}));
    doc += ",\"mods\":" + mods;
    doc += ",\"net\":";
    appendJsonText(doc, oneOf(valueOf(session, "net"), {"steam", "internet", "direct"}));
    doc += ",\"os\":";
    appendJsonText(doc, red(os));
    doc += ",\"reason\":";
    appendJsonText(doc, red(valueOf(meta, "reason")));
    doc += ",\"schema\":1,\"version\":";
    appendJsonText(doc, red(valueOf(meta, "version")));
    doc += '}';
    return doc;
}

namespace {

// The number the inbox's answer gives the report, or why it gives none.
support::Result<long> postReport(const std::string& address, const std::string& doc) {
    const support::Result<port::update::PostAnswer> answer = port::update::postJson(address, doc);
    if (!answer) return support::fail("could not reach the crash inbox (" + answer.error() + ")");
    if (answer->status == 429) return support::fail("too many reports from this connection; try again later");
    if (answer->status != 200) return support::fail("the crash inbox answered HTTP " + std::to_string(answer->status));
    port::update::JsonValue reply;
    bool ok = false;
    // 0 fails the check below, so a reply that is no JSON object, or whose number is missing or
    // given as text, is refused without a case of its own.
    double number = 0;
    if (port::update::parseJson(answer->body, reply) && reply.kind == port::update::kJsonObject) {
        const auto& okValue = reply.member("ok");
        const auto& numberValue = reply.member("number");
        ok = okValue.kind == port::update::kJsonBoolean && okValue.boolean;
        if (numberValue.kind == port::update::kJsonNumber) number = numberValue.number;
    }
    // Only a whole number that fits the report number counts.
    const bool goodNumber =
        std::isfinite(number) && number == std::floor(number) && number > 0 && number <= 2147483647.0;
    if (!ok || !goodNumber) return support::fail("the crash inbox sent an unexpected answer");
    // The upper bound is the largest 32-bit value, so the cast also fits where long has 32 bits.
    // 12 gets here; 0, -1 and 12.5 do not.
    return static_cast<long>(number);
}

}  // namespace

support::Result<long> sendReport(const SavedReport& report, const std::string& description,
                                 const ProgramFolders& folders) {
    // Built before the lookup, so a report without a log fails without touching the network.
    const std::string doc = reportDocument(report, description, folders);
    if (doc.empty()) return support::fail("the saved log is empty");
    const support::Result<std::string> address = lookUpInbox();
    // A failed lookup takes the same way out as a failed post, so both are logged below with the
    // report's id.
    const support::Result<long> number = address ? postReport(*address, doc) : support::fail(address.error());
    if (!number) {
        recomp::logf("[crash] report %s not sent: %s", report.id.c_str(), number.error().c_str());
        return number;
    }
    // listReports passes over a folder that holds sent.txt. Writing it only after the inbox has
    // given a number keeps an unsent report on the list for another try.
    std::ofstream sent(report.folder / "sent.txt", std::ios::trunc);
    sent << "number=" << *number << '\n';
    recomp::logf("[crash] report %s sent: number %ld", report.id.c_str(), *number);
    return number;
}

namespace testing {

void setInboxSettings(InboxSettings settings) {
    std::lock_guard lock(g_settingsMutex);
    g_testSettings = std::move(settings);
}

void clearInboxSettings() {
    std::lock_guard lock(g_settingsMutex);
    g_testSettings.reset();
}

}  // namespace testing

}  // namespace port::crash
