// Game frames: the title hands a frame buffer to the video interface and waits
// for a retrace, as a game loop does. In the recompiled run every
// VISetNextFrameBuffer ends a game frame and waits for the host's next step.
#include "title.h"

void VISetNextFrameBuffer(void* fb);
void VIWaitForRetrace(void);

static u32 sFrameBuffers[2][64];

int main(void) {
    u32 state = 0x12345678;
    for (int frame = 0; frame < 8; ++frame) {
        u32* fb = sFrameBuffers[frame & 1];
        for (int i = 0; i < 64; ++i) {
            state = state * 1103515245u + 12345u;
            fb[i] = state;
        }
        report("frame %d: %08x %08x\n", frame, fb[0], fb[63]);
        VISetNextFrameBuffer(fb);
        VIWaitForRetrace();
    }
    report("done %08x\n", state);
    return 5;
}
