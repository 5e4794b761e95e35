#include "port/shell/crash_reports.h"

#ifndef TANDRY_BUILD_ID
#define TANDRY_BUILD_ID "local"
#endif

namespace port::recovery::reports {

std::string buildId() { return TANDRY_BUILD_ID; }
void saveReport(const std::string&, const std::string&, const std::string&) {}
void writeSessionFile() {}
std::vector<std::string> listReports() { return {}; }

long sendReport(const std::string&, const std::string&, std::string& error) {
    error = "this build cannot send crash reports";
    return -1;
}

std::string inboxAddress(std::string& error) {
    error = "this build has no crash inbox";
    return {};
}

}  // namespace port::recovery::reports
