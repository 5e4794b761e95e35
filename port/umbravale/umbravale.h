#pragma once

namespace port::umbravale {

// Per game frame: sets or clears the guest's bonus-variant flag as forced or chosen.
void updateFlag();

}  // namespace port::umbravale
