#pragma once
// The mod site the mods page lists and installs from, as the [mods] section
// of settings.ini names it: its address (https, ending in "/", also the
// prefix every mod page must begin with), the game's number there, and the
// address of the compatibility list. Workers take a copy on the main thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace port::mods {

struct ModSite {
    std::string address;  // "https://<host>/...", ending in "/"
    std::string host;     // as the HTTPS client parses it: lower case
    std::int32_t game = 0;
    std::string compatAddress;
};

// The settings' mod site; a failure names the setting that cannot be used.
support::Result<ModSite> modSite();
// The same rules over given texts.
support::Result<ModSite> modSiteFrom(const std::string& address, std::int32_t game, const std::string& compatAddress);

// A host (parsed, lower case) is the site's when it is the site's host or
// one of its sub-domains.
bool isModSiteHost(const ModSite& site, std::string_view host);

// The most liked mods of the game, one page of 50.
std::string modListAddress(const ModSite& site);
// One mod's files and version.
std::string profilePageAddress(const ModSite& site, std::int32_t modId);

// A page address may hold only ASCII letters and digits and ":/._-?=&%".
bool isPlainAddressText(std::string_view address);

}  // namespace port::mods
