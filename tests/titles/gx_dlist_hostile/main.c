// The display-list title with hostile lists beside it: before each call of
// the recorded list the title calls a list of its own making that holds every
// host-only opcode (0x50-0x57) with every subcommand and wild pointers, and
// once it writes such commands through the write-gather pipe. All of them
// must be refused; the picture is the display-list title's.
#include "../gx_dlist/shape.h"

#define HOSTILE_FRAMES 2

static u8 sList[1024] __attribute__((aligned(32)));
static u8 sHostile[16384] __attribute__((aligned(32)));
static u32 sHostileSize;

static void put8(u32 v) { sHostile[sHostileSize++] = (u8)v; }
static void put16(u32 v) {
    put8(v >> 8);
    put8(v);
}
static void put32(u32 v) {
    put16(v >> 16);
    put16(v);
}
static void wild(u32 n) {
    for (u32 i = 0; i < n; ++i) put8(0xDE + i * 0x11);
}
static void wildPointer(void) {
    put32(0xDEADBEEF);
    put32(0xCAFEF00D);
}

// One command: the opcode, the subcommand and a payload of the size the
// subcommand has, so a refusal can skip exactly that.
static void hostile(u32 op, u32 sub) {
    put8(op);
    put16(sub);
    if (sub >= 0x10 && sub < 0x20) {
        wildPointer();
        put32(0xFFFFFFFF);
        put8(0);
        // The console's indexed load from the array the command would have
        // set (arrays 12-15: indexed loads A-D), as in a crafted list.
        if (op == 0x53 && sub >= 0x1C) {
            put8(0x20 + 8 * (sub - 0x1C));
            put32(0x0000B000);
        }
        return;
    }
    switch (sub) {
        case 0x01:
            wild(24);
            break;
        case 0x02:
        case 0x35:
            wild(16);
            break;
        case 0x03:
            wild(64);
            break;
        case 0x20:
        case 0x22:
            put16(3);
            wild(3);
            break;
        case 0x30:
            put8(1);
            wildPointer();
            put32(1024);
            put32(1024);
            put32(6);
            put32(0);
            put8(1);
            put32(7);
            put32(9);
            wildPointer();
            break;
        case 0x31:
            put8(4);
            wildPointer();
            put32(1);
            put16(0xFFFF);
            put32(3);
            put32(4);
            break;
        case 0x32:
        case 0x33:
        case 0x68:
            wild(4);
            break;
        case 0x34:
        case 0x37:
            wildPointer();
            break;
        case 0x36:
            wild(13);
            break;
        case 0x39:
            put32(4096);
            put32(4096);
            break;
        case 0x40:
            put8(0x93);
            put32(16);
            wild(16);
            break;
        case 0x41:
            put8(0x93);
            put16(0);
            put32(0);
            break;
        case 0x50:
            put8(1);
            put32(0xFF00FFFF);
            break;
        case 0x53:
            put8(2);
            wild(2 * 88);
            break;
        case 0x60:
        case 0x61:
            put8(7);
            break;
        case 0x51:
        case 0x52:
        case 0x55:
        case 0x62:
        case 0x63:
        case 0x64:
            put8(0xFF);
            break;
        case 0x1000:
            wild(20);
            break;
        default:
            break;  // no payload, or a subcommand that does not exist
    }
}

static const u16 kSubcommands[] = {0x0001, 0x0002, 0x0003, 0x0020, 0x0021, 0x0022, 0x0030, 0x0031, 0x0032, 0x0033,
                                   0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x0040, 0x0041, 0x0050,
                                   0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064,
                                   0x0068, 0x1000, 0x7777, 0x0010, 0x0015, 0x001C, 0x001D, 0x001E, 0x001F};

static void buildHostile(void) {
    for (u32 op = 0x50; op <= 0x57; ++op)
        for (u32 i = 0; i < sizeof kSubcommands / sizeof kSubcommands[0]; ++i) hostile(op, kSubcommands[i]);
    while (sHostileSize % 32) put8(0);
}

int main(void) {
    dlist_setup();
    buildHostile();
    report("hostile list %u bytes\n", sHostileSize);
    GXBeginDisplayList(sList, sizeof sList);
    dlist_shape();
    const u32 size = GXEndDisplayList();
    report("list %u bytes\n", size);
    // Through the pipe: a texture load with a made-up image and an array
    // base with a made-up pointer, as a damaged renderer might write them.
    GXWGFifo.u8 = 0x50;
    GXWGFifo.u16 = 0x0030;
    GXWGFifo.u8 = 1;  // texture map 1
    for (int i = 0; i < 41; ++i) GXWGFifo.u8 = 0xA5;
    GXWGFifo.u8 = 0x53;
    GXWGFifo.u16 = 0x001C;
    GXWGFifo.u32 = 0xDEADBEEF;
    GXWGFifo.u32 = 0xCAFEF00D;
    GXWGFifo.u32 = 0xFFFFFFFF;
    GXWGFifo.u8 = 0;
    for (int frame = 0; frame < HOSTILE_FRAMES; ++frame) {
        for (int call = 0; call < DLIST_CALLS; ++call) {
            GXCallDisplayList(sHostile, sHostileSize);
            dlist_call(call, sList, size);
        }
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
