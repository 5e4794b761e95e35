#include "port/shell/crash_reports.h"

#include "port/diagnostics/report_sending.h"
#include "port/diagnostics/report_store.h"
#include "port/shell/data_location.h"

namespace port::recovery::reports {

namespace {
crash::ProgramFolders folders() { return {dataDir(), configDir()}; }
}  // namespace

std::string buildId() { return crash::buildId(); }

void saveReport(const std::string& reason, const std::string& version, const std::string& build) {
    crash::saveReport(reason, version, build, folders());
}

void writeSessionFile() { crash::writeSessionFile(folders()); }

std::vector<crash::SavedReport> listReports() { return crash::listReports(folders()); }

support::Result<long> sendReport(const crash::SavedReport& report, const std::string& description) {
    const crash::SendResult r = crash::sendReport(report, description, folders());
    if (!r.sent) return support::fail(r.message);
    return static_cast<long>(r.number);
}

support::Result<std::string> inboxAddress() {
    const std::string problem = crash::inboxProblem();
    if (!problem.empty()) return support::fail(problem);
    return crash::inboxHost();
}

crash::DescriptionAnswer askDescription(std::string& description, const std::string& destinationHost) {
    return crash::askDescription(description, destinationHost);
}

}  // namespace port::recovery::reports
