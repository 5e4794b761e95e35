// The bonus variant has no flag to set.
#include "port/umbravale/umbravale.h"

namespace port::umbravale {

void updateFlag() {}

}  // namespace port::umbravale
