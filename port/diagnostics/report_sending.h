#pragma once
// Sending one saved crash report to the crash inbox: the inbox's address,
// the schema-1 document with every free text redacted, the post and the
// number the inbox gives the report (kept in sent.txt).
#include <cstdint>
#include <string>
#include <vector>

#include "port/diagnostics/redaction.h"
#include "port/diagnostics/report_files.h"
#include "support/result.h"

namespace port::crash {

// Where reports may go. The crash-inbox file names the inbox; its address is
// taken only when its host is one of the build's inbox hosts.
struct InboxSettings {
    std::string fileAddress;                // the crash-inbox file, over https
    std::vector<std::string> allowedHosts;  // hosts an inbox address may name
};
// The build's settings (TANDRY_CRASH_INBOX_FILE_HOST, TANDRY_CRASH_INBOX_HOSTS).
InboxSettings buildInboxSettings();

// The address reports go to now, or why none can be sent now.
support::Result<std::string> lookUpInbox();
// True only when the crash-inbox file was read and names no inbox.
bool inboxNotSetUp();
// The host reports go to now, for the player to see (empty for a
// QV_CRASH_ENDPOINT that is no address), or why none can be sent now.
support::Result<std::string> inboxHost();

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

// The number the inbox gives the report, or why it was not sent.
support::Result<long> sendReport(const SavedReport& report, const std::string& description,
                                 const ProgramFolders& folders);

namespace testing {
// Replaces the build's inbox settings for a test; clearing restores them.
void setInboxSettings(InboxSettings settings);
void clearInboxSettings();
}  // namespace testing

}  // namespace port::crash
