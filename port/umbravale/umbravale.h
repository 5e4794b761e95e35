#pragma once

namespace port::umbravale {

// Per game frame: sets or clears the guest's bonus-variant flag as forced or chosen.
void updateFlag();

// The Umbravale is offered for choice in the game's lab.
bool isAvailable();
// The guest's Umbravale flag: non-zero while the player is in the Umbravale.
int guestFlag();
// The variant in force (0 USA rules, 1 European rules) and its default.
int effectiveVariant();
void setDefaultVariant(int variant);

}  // namespace port::umbravale
