#pragma once
// Sending one saved crash report to the crash inbox: the inbox's address,
// the schema-1 document with every free text redacted, the post and the
// number the inbox gives the report (kept in sent.txt).
#include <cstdint>
#include <string>
#include <vector>

#include "port/diagnostics/redaction.h"
#include "port/diagnostics/report_files.h"

namespace port::crash {

struct SendResult {
    bool sent = false;
    int32_t number = 0;   // meaningful only when sent
    std::string message;  // empty when sent
};

// Where reports may go. The crash-inbox file names the inbox; its address is
// taken only when its host is one of the build's inbox hosts.
struct InboxSettings {
    std::string fileAddress;                // the crash-inbox file, over https
    std::vector<std::string> allowedHosts;  // hosts an inbox address may name
};
// The build's settings (TANDRY_CRASH_INBOX_FILE_HOST, TANDRY_CRASH_INBOX_HOSTS).
InboxSettings buildInboxSettings();

void lookUpInbox(std::string& address, std::string& error);
// Empty when reports can be sent now, else why not.
std::string inboxProblem();
// True only when the crash-inbox file was read and names no inbox.
bool inboxNotSetUp();
// The host reports go to now, for the player to see; empty when none.
std::string inboxHost();

void systemInfoFromLog(const std::string& log, std::string& os, std::string& gpu);

// The log as sent: the whole of it up to 150000 bytes, else its head, a mark
// and its tail.
std::string cutLog(const std::string& log);
inline constexpr size_t kLogLimit = 150000;
inline constexpr size_t kLogHead = 6000;
inline constexpr size_t kLogTail = 144000;
inline constexpr size_t kDescriptionLimit = 2000;

// The schema-1 document of a report, compact, members in byte order of their
// names, every free text redacted; empty when the saved log is empty.
std::string reportDocument(const SavedReport& report, const std::string& description, const ProgramFolders& folders);

SendResult sendReport(const SavedReport& report, const std::string& description, const ProgramFolders& folders);

namespace testing {
// Replaces the build's inbox settings for a test; clearing restores them.
void setInboxSettings(InboxSettings settings);
void clearInboxSettings();
}  // namespace testing

}  // namespace port::crash
