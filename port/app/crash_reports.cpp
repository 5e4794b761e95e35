/*
 * Binds the crash-report store, the sender and the description window to the program's data and
 * config folders, and hands start-up recovery a set of function pointers to them. Sending at the
 * player's request and sending behind the start both go through sendSavedReportsFor. They differ
 * in how long they wait for a result and in whether the player is shown it.
 */
#include "port/app/crash_reports.h"

#include <chrono>
#include <optional>

#include "port/app/report_queue.h"

#include "port/base/data_location.h"
#include "port/base/message_box.h"
#include "port/base/recovery.h"
#include "port/diagnostics/report_sending.h"
#include "port/diagnostics/report_store.h"
#include "src/recomp/console/core/log.h"

namespace port::recovery::reports {

namespace {
// Asked for on every call and not kept, so nothing here depends on when the folders were first
// known.
crash::ProgramFolders folders() { return {dataDir(), configDir()}; }
}  // namespace

std::string buildId() { return crash::buildId(); }

void saveReport(const std::string& reason, const std::string& version, const std::string& build) {
    crash::saveReport(reason, version, build, folders());
}

void writeSessionFile() { crash::writeSessionFile(folders()); }

std::vector<crash::SavedReport> listReports() { return crash::listReports(folders()); }

support::Result<long> sendReport(const crash::SavedReport& report, const std::string& description) {
    return crash::sendReport(report, description, folders());
}

support::Result<std::string> inboxAddress() { return crash::inboxHost(); }

crash::DescriptionAnswer askDescription(std::string& description, const std::string& destinationHost) {
    return crash::askDescription(description, destinationHost);
}

// Tries every saved report even after one has failed, then words one of three outcomes: all sent,
// none sent, or some. Only the first error is quoted. With three saved and the second refused, the
// text starts "2 of 3 reports sent (#11, #12)" and goes on with that error.
std::string sendSavedReports(const std::string& description) {
    // The list is taken once, so the positions and the total stay fixed while reports are being
    // sent.
    const std::vector<crash::SavedReport> saved = listReports();
    if (saved.empty()) return "There is no saved crash report to send.";
    std::string numbers, firstError;
    std::size_t sent = 0;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        // The player described the crash just asked about, the newest (listed
        // first); older reports go without the description.
        const support::Result<long> number = sendReport(saved[i], i == 0 ? description : std::string());
        if (number) {
            // sent still counts the reports before this one, so the first number gets no comma in
            // front.
            numbers += (sent ? ", #" : "#") + std::to_string(*number);
            ++sent;
        } else if (firstError.empty()) {
            firstError = number.error();
        }
    }
    // The list is not empty here, so this case means at least one report went and cannot swallow
    // the none-sent case below.
    if (sent == saved.size())
        return sent == 1 ? "Report sent. Report number: " + numbers
                         : std::to_string(sent) + " reports sent. Report numbers: " + numbers;
    if (sent == 0)
        return "Could not send the report: " + firstError +
               ".\n\nIt is saved on this PC and can be sent from this screen the next time Tandry crashes.";
    return std::to_string(sent) + " of " + std::to_string(saved.size()) + " reports sent (" + numbers +
           "). The rest could not be sent: " + firstError +
           ". They are saved and can be sent from this screen the next time.";
}

void sendOnRequest() {
    // Checked before the window opens, so that the player does not write a description that has
    // nowhere to go. The host is then passed to the window.
    const support::Result<std::string> inbox = inboxAddress();
    if (!inbox) {
        messageBox::show(messageBox::Kind::Information, crash::kDescriptionTitle,
                         "Could not send a crash report: " + inbox.error() + ".");
        recomp::logf("[crash] could not send a crash report: %s", inbox.error().c_str());
        return;
    }
    std::string description;
    const crash::DescriptionAnswer said = askDescription(description, *inbox);
    // Leaves before anything is sent, so the saved reports stay as they are.
    if (said == crash::DescriptionAnswer::cancel) {
        recomp::logf("[crash] the report was not sent: the description window was cancelled");
        return;
    }
    // The player pressed Send report already; a window that could not be
    // shown only leaves the description out.
    if (said == crash::DescriptionAnswer::unavailable) {
        recomp::logf("[crash] no description could be asked (no window); the report goes without one");
        description.clear();
    }
    // The player waits a few seconds for the report number at most; a slow
    // inbox gets the rest of the send behind the game.
    if (const std::optional<std::string> result = sendSavedReportsFor(description, std::chrono::seconds(8))) {
        recomp::logf("[crash] %s", result->c_str());
        messageBox::show(messageBox::Kind::Information, crash::kDescriptionTitle, *result);
    } else {
        messageBox::show(messageBox::Kind::Information, crash::kDescriptionTitle,
                         "The crash inbox is slow to answer: the report goes on being sent while you play. "
                         "Whether it arrived is written to last_run.log.");
    }
}

void startSendingReports(const std::string& description) {
    // A wait of zero keeps the caller from being held up, so this line logs only a result that is
    // ready at once.
    if (const std::optional<std::string> result = sendSavedReportsFor(description, std::chrono::milliseconds(0)))
        recomp::logf("[crash] %s", result->c_str());
}

}  // namespace port::recovery::reports

namespace port {

void connectCrashReports() {
    namespace reports = recovery::reports;
    recovery::CrashReports r;
    r.buildId = reports::buildId;
    r.saveReport = reports::saveReport;
    r.writeSessionFile = reports::writeSessionFile;
    r.startSendingReports = reports::startSendingReports;
    r.sendOnRequest = reports::sendOnRequest;
    recovery::setCrashReports(r);
}

}  // namespace port
