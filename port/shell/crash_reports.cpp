/*
 * Answers every crash report request without doing any work: saving does nothing, the list is
 * empty, and sending or asking for the inbox returns an error text for the caller.
 */
#include "port/shell/crash_reports.h"

#ifndef TANDRY_BUILD_ID
// Used when the build defines no id.
#define TANDRY_BUILD_ID "local"
#endif

namespace port::recovery::reports {

std::string buildId() { return TANDRY_BUILD_ID; }
void saveReport(const std::string&, const std::string&, const std::string&) {}
void writeSessionFile() {}
std::vector<std::string> listReports() { return {}; }

support::Result<long> sendReport(const std::string&, const std::string&) {
    return support::fail("this build cannot send crash reports");
}

support::Result<std::string> inboxAddress() { return support::fail("this build has no crash inbox"); }

}  // namespace port::recovery::reports
