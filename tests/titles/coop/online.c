// The online scenarios: filled in below.
#include "world.h"

void online_scenarios(int host) { (void)host; }
