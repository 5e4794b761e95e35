/*
 * Joins the build's host names and kRepository into the updater's addresses, and lists the files a
 * package must hold.
 */
#include "port/update/update_config.h"

#ifndef TANDRY_UPDATE_API_HOST
#error "the build sets TANDRY_UPDATE_API_HOST"
#endif

namespace port::update {

std::string apiHost() { return TANDRY_UPDATE_API_HOST; }
std::string siteHost() { return TANDRY_UPDATE_SITE_HOST; }
std::vector<std::string> downloadHosts() {
    return {TANDRY_UPDATE_SITE_HOST, TANDRY_UPDATE_ASSET_HOST_1, TANDRY_UPDATE_ASSET_HOST_2};
}

// Ends with a slash, so downloadPrefix() appends the repository directly.
std::string siteBase() { return "https://" + siteHost() + "/"; }
std::string releaseApiAddress() { return "https://" + apiHost() + "/repos/" + kRepository + "/releases/latest"; }
std::string downloadPrefix() { return siteBase() + kRepository + "/releases/download/"; }

// Names use "/" on every system; joinRelative turns them into native paths.
std::vector<std::string> requiredFiles() {
    return {kProgramFileName, kPipelinesFileName, std::string("llvm/bin/") + setup::kClangName,
            std::string("llvm/bin/") + setup::kLinkerName};
}

}  // namespace port::update
