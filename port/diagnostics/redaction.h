#pragma once
// The redaction every free text of a crash report passes before it leaves
// the machine: user, computer and player names, the program's folders and
// the home folder, personal home folders, credentials in addresses,
// password-like values, e-mail addresses, Steam IDs, IP addresses and lobby
// or invite codes become fixed tokens; everything else stays as it was.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "port/diagnostics/report_files.h"

namespace port::crash {

struct LiteralRule {
    enum class Kind {
        kText,    // names: after the home-folder pass, in list order
        kPath,    // the program's known folders: longest first, before the home-folder pass
        kSecret,  // what the program keeps secret: before every other pass
    };
    std::string find;
    std::string replacement;
    Kind kind = Kind::kText;
};

// The secrets the program holds (the stored online password, what the
// secret store keeps, the password given in the environment), installed by
// the program at start-up; redactionRules asks it for each report. Each
// secret is replaced by "<hidden>" wherever it appears, a secret of one or
// two bytes only where it stands as a word of its own.
using SecretSource = std::vector<std::string> (*)();
void setSecretSource(SecretSource source);

// The program's own folders, each shown as "%DATA%" in a report.
struct ProgramFolders {
    std::filesystem::path data;
    std::filesystem::path config;
};

// The literal rules of one report: the program's secrets, then the
// environment, the host name, the player's name in the session record and
// the program's folders. Other find texts shorter than 3 bytes make no rule.
std::vector<LiteralRule> redactionRules(const KeyValues& session, const ProgramFolders& folders);

std::string redact(std::string_view text, const std::vector<LiteralRule>& rules);

// The passes one by one, in the order redact runs them.
std::string redactHomeFolders(std::string_view text);
std::string replaceLiteral(std::string_view text, const LiteralRule& rule);
std::string redactUrlCredentials(std::string_view text);
std::string redactSecretValues(std::string_view text, std::string_view key);
std::string redactEmails(std::string_view text);
std::string redactSteamIds(std::string_view text);
std::string redactIpv4(std::string_view text);
std::string redactIpv6(std::string_view text);
std::string redactCodes(std::string_view text, std::string_view prefix);

// The secret keys and code prefixes, in the order their scans run.
const std::vector<std::string>& secretKeys();
const std::vector<std::string>& codePrefixes();

// The variable's value, or empty when it is not set.
std::string envText(const char* name);

}  // namespace port::crash
