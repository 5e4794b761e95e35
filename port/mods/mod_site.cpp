/*
 * Turns the mod site settings into a checked ModSite and builds the addresses of its API from it.
 * modSite passes the three values of the settings to modSiteFrom, which stops at the first one it
 * cannot use, so the address builders can append to an address already known to end in a slash.
 * isModSiteHost then compares a host with the one parsed from that address.
 */
#include "port/mods/mod_site.h"

#include "port/base/settings.h"
#include "port/update/http_client.h"

namespace port::mods {

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// An empty text passes; a byte outside the set fails the whole address, which covers spaces, "@",
// "#" and non-ASCII bytes.
bool isPlainAddressText(std::string_view address) {
    for (char c : address) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        std::string_view(":/._-?=&%").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

support::Result<ModSite> modSiteFrom(const std::string& address, std::int32_t game, const std::string& compatAddress) {
    update::UrlParts url;
    // The address is also the prefix page addresses are checked against:
    // nothing in it may widen that test.
    if (!update::parseUrl(address, url) || url.scheme != "https" || !endsWith(address, "/") ||
        address.find_first_of("?#") != std::string::npos || !isPlainAddressText(address) ||
        address.rfind("https://", 0) != 0)
        return support::fail("the mod site in settings.ini ([mods] site=) is not an https address ending in /");
    // This address may hold a query: only its parsing and its scheme are checked.
    update::UrlParts compat;
    if (!update::parseUrl(compatAddress, compat) || compat.scheme != "https")
        return support::fail("the compatibility list in settings.ini ([mods] compat_list=) is not an https address");
    if (game <= 0) return support::fail("the game's number on the mod site ([mods] site_game=) is not set");
    ModSite site;
    site.address = address;
    site.host = url.host;
    site.game = game;
    site.compatAddress = compatAddress;
    return site;
}

support::Result<ModSite> modSite() {
    const auto& m = settings().mods;
    return modSiteFrom(m.site, m.site_game, m.compat_list);
}

bool isModSiteHost(const ModSite& site, std::string_view host) {
    if (site.host.empty() || host.empty()) return false;
    std::string lowered(host);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The added dot keeps the match on a label border: for example.org, "cdn.example.org" passes
    // while "badexample.org" and a bare ".example.org" do not.
    return lowered == site.host || (lowered.size() > site.host.size() + 1 && endsWith(lowered, "." + site.host));
}

std::string modListAddress(const ModSite& site) {
    return site.address +
           "apiv11/Mod/Index?_nPerpage=50&_nPage=1&_aFilters%5BGeneric_Game%5D=" + std::to_string(site.game) +
           "&_sSort=Generic_MostLiked";
}

std::string profilePageAddress(const ModSite& site, std::int32_t modId) {
    return site.address + "apiv11/Mod/" + std::to_string(modId) + "/ProfilePage";
}

}  // namespace port::mods
