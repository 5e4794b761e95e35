/*
 * Keeps one program-wide copy of the shell's callbacks; setHostLinks replaces it whole, so entries
 * left unset become null.
 */
#include "src/recomp/game/online/host_links.h"

namespace recomp::online {
namespace {
HostLinks g_links;
}

void setHostLinks(const HostLinks& links) { g_links = links; }
const HostLinks& hostLinks() { return g_links; }
std::string programVersion() { return g_links.programVersion ? g_links.programVersion() : std::string(); }

}  // namespace recomp::online
