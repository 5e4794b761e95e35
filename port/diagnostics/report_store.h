#pragma once
// The crash report store: after a crash, the next start folds the crashed
// run's log (previous_run.log) and the crash trace files of the
// configuration folder into one report folder under the data folder's
// crash_reports, keeps the newest 20 such folders and lists the ones not yet
// sent. Files only: no window, no network.
//
// A report folder is named <stamp>-<id>: the local time "%Y%m%d-%H%M%S" and
// 16 lower-case hexadecimal digits, so names sort by time. It holds log.txt
// (the log, then one "=== crash trace file <name> ===" section per trace),
// session.txt (the crashed run's context), meta.txt ("id=", "reason=",
// "version=", "build=" lines, LF only) and, once sent, sent.txt.
//
// Whatever the folders hold besides (a folder or file of the player's, a
// trace that is a folder or a link, a damaged report) is passed over and
// named in the log; a trace is deleted only once its bytes are in a report,
// and nothing is pruned when the new report could not be saved.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "port/diagnostics/redaction.h"
#include "port/diagnostics/report_files.h"

namespace port::crash {

inline constexpr std::size_t kReportsKept = 20;

// The text of last_run_session.txt: key=value lines (see contextText).
using ContextProvider = std::function<std::string()>;
// At most one, for the whole run; a later call replaces it.
void setContextProvider(ContextProvider provider);
// Writes the provider's text to last_run_session.txt in the configuration
// folder (made when missing); nothing without a provider.
void writeSessionFile(const ProgramFolders& folders);

// The build identifier: 10 lower-case hexadecimal digits fixed at build time.
std::string buildId();

// Saves a report of the crashed run; the new folder, or an empty path when
// there was nothing to save or the folder could not be made. The texts are
// one line each (line breaks become blanks).
std::filesystem::path saveReport(const std::string& reason, const std::string& version, const std::string& build,
                                 const ProgramFolders& folders);

// The reports not yet sent, newest first.
std::vector<SavedReport> listReports(const ProgramFolders& folders);

// True for a report folder's name: "%Y%m%d-%H%M%S-" and 16 hexadecimal digits.
bool isReportName(std::string_view name);
// True for a trace file's name: "crash_trace_" and anything after it.
bool isTraceName(std::string_view name);

namespace testing {
// Whether the process with this id runs this program now (the trace of a
// running instance stays where it is); replaced for tests, null restores it.
void setInstanceRunning(std::function<bool(unsigned long pid)> running);
}  // namespace testing

}  // namespace port::crash
