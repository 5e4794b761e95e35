#pragma once
#include <string>
#include <vector>

#include "support/result.h"

// What start-up recovery needs of crash reporting. Calls into the diagnostics
// library go through here; until it saves and sends reports, these do the
// least: nothing is saved and nothing can be sent.
namespace port::recovery::reports {

std::string buildId();
void saveReport(const std::string& reason, const std::string& version, const std::string& build);
void writeSessionFile();
std::vector<std::string> listReports();
// The report's number at the inbox, or why it was not sent.
support::Result<long> sendReport(const std::string& report, const std::string& description);
// The crash inbox address, or why there is none.
support::Result<std::string> inboxAddress();

}  // namespace port::recovery::reports
