// Stand-in until the bonus variant lands: nothing to set.
#include "port/umbravale/umbravale.h"

namespace port::umbravale {

void updateFlag() {}

}  // namespace port::umbravale
