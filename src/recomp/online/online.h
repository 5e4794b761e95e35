#pragma once
#include <string>

namespace recomp::online {

// The session mode chosen on the start screen: 0 single player, 1 host, 2 join.
void setStartMode(int mode);
int startMode();

// The online configuration as crash reports describe it.
struct Config {
    int mode = 0;        // 0 off, 1 host, 2 join
    int netKind = 0;     // 1 internet, 0 direct
    bool steam = false;  // internet play goes through Steam
    std::string name;    // the player name shown to the partner
};
// Read fresh on every call. Until online play is built it holds the start
// mode and nothing else.
Config config();

}  // namespace recomp::online
