// A display list recorded once and called twice, each call under another
// position matrix.
#include "shape.h"

#define DLIST_FRAMES 2

static u8 sList[1024] __attribute__((aligned(32)));

int main(void) {
    dlist_setup();
    GXBeginDisplayList(sList, sizeof sList);
    dlist_shape();
    const u32 size = GXEndDisplayList();
    report("list %u bytes\n", size);
    for (int frame = 0; frame < DLIST_FRAMES; ++frame) {
        for (int call = 0; call < DLIST_CALLS; ++call) dlist_call(call, sList, size);
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
