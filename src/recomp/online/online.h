#pragma once

namespace recomp::online {

// The session mode chosen on the start screen: 0 single player, 1 host, 2 join.
void setStartMode(int mode);
int startMode();
// The joining player waits for or loads the host's game.
bool joining();

}  // namespace recomp::online
