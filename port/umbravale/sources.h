// The program's sources as connect() stored them.
#pragma once

#include "port/umbravale/umbravale.h"

namespace port::umbravale {

Sources& sources();

}  // namespace port::umbravale
