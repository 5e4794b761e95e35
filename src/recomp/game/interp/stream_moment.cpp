/*
 * Keeps one process-wide object word that its setter overwrites and its getter returns.
 */
#include "src/recomp/game/interp/stream_moment.h"

namespace recomp::interp {

namespace {
u32 g_streamElementNow = 0;
}  // namespace

u32 streamElementNow() { return g_streamElementNow; }
void setStreamElementNow(u32 object) { g_streamElementNow = object; }

}  // namespace recomp::interp
