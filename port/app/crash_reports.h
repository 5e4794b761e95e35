#pragma once
#include <string>
#include <vector>

#include "port/diagnostics/description_window.h"
#include "port/diagnostics/report_files.h"
#include "support/result.h"

// What start-up recovery needs of crash reporting: the report store, sending
// and the description window, with the program's folders.
namespace port {

// Hands recovery these (recovery::setCrashReports); call before its
// start-up check.
void connectCrashReports();

}  // namespace port

namespace port::recovery::reports {

std::string buildId();
void saveReport(const std::string& reason, const std::string& version, const std::string& build);
void writeSessionFile();
// Not yet sent, newest first.
std::vector<crash::SavedReport> listReports();
// The report's number at the inbox, or why it was not sent.
support::Result<long> sendReport(const crash::SavedReport& report, const std::string& description);
// The host reports go to, or why none can be sent now.
support::Result<std::string> inboxAddress();
crash::DescriptionAnswer askDescription(std::string& description, const std::string& destinationHost);
// Sends every saved report not yet sent, newest first, the description with
// the newest only; the text says what went.
std::string sendSavedReports(const std::string& description);
// The player chose Send report: asks for a description, sends, and shows and
// logs what went (or why nothing could).
void sendOnRequest();
// Sends them behind the start (sendSavedReportsFor) and logs what went.
void startSendingReports(const std::string& description);

}  // namespace port::recovery::reports
