// The bonus variant is not built: no flag to set, never offered, and the
// default variant is only kept.
#include <atomic>

#include "port/umbravale/umbravale.h"
#include "src/recomp/console/core/log.h"

namespace port::umbravale {

namespace {
std::atomic<int> g_defaultVariant{0};
}  // namespace

void updateFlag() {}
bool isAvailable() { return false; }
int guestFlag() { return 0; }
int effectiveVariant() { return g_defaultVariant.load(); }

void setDefaultVariant(int variant) {
    g_defaultVariant.store(variant ? 1 : 0);
    recomp::logf("[umbravale] default variant: %s rules", variant ? "European" : "USA");
}

}  // namespace port::umbravale
