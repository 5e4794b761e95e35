#pragma once
#include <string>
#include <vector>

// What start-up recovery needs of crash reporting. Calls into the diagnostics
// library go through here; until it saves and sends reports, these do the
// least: nothing is saved and nothing can be sent.
namespace port::recovery::reports {

std::string buildId();
void saveReport(const std::string& reason, const std::string& version, const std::string& build);
void writeSessionFile();
std::vector<std::string> listReports();
// The report number on success; otherwise -1 and the reason in `error`.
long sendReport(const std::string& report, const std::string& description, std::string& error);
// The crash inbox address, or empty with the reason in `error`.
std::string inboxAddress(std::string& error);

}  // namespace port::recovery::reports
