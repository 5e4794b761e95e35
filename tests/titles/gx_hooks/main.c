// The game functions the widescreen hooks wrap, at the game's own
// addresses (stubs.S), each reporting what it was called with: the host
// notes the HUD state at each probe, and the test reads the arguments the
// hooks changed from this title's output. Under qemu-ppc nothing is hooked:
// the title only runs its calls through.
#include "title.h"

typedef float f32;

// Hooked by the test: the HUD state at this point, under a label.
__attribute__((noipa)) void HudProbe(int label) { (void)label; }
// Hooked by the test: a new game frame (a display copy).
__attribute__((noipa)) void TestNextFrame(void) {}

// The game's words at their canonical addresses.
__attribute__((section(".hkd_803CFA50"))) volatile u32 lbl_803CFA50;  // the wipe's J2D screen
__attribute__((section(".hkd_804D846C"))) volatile u32 lbl_804D846C;  // the event's state

void fn_800115F8(int which);
void fn_8003BE9C(void);
void fn_80050524(const u8* wipe);
void fn_80059C54(u8* model);
void fn_801142C4(void);
void fn_80114E18(int arg);
void result_screen_draw(u8* model);
void scg_screen_draw(void* screen, int x, int y, void* context);
void draw__9J2DScreenFiiPC14J2DGrafContext(void* screen, int x, int y, void* context);

static u8 sScreen[64], sOtherScreen[64];  // J2D screens
static u8 sModels[3][64] __attribute__((aligned(8)));
static u8 sPane[256] __attribute__((aligned(8)));
static f32 sMatrix[3][4];
static int sPictureX = 0, sPictureWidth = 640;

static int modelIndex(const u8* model) { return (int)(model - &sModels[0][0]) / 64; }

// ---- bodies of the functions at canonical addresses ----------------------------------

void body_800115F8(int which) { HudProbe(100 + which); }

void body_8003BE9C(void) {
    HudProbe(200);
    fn_801142C4();
}

void body_801142C4(void) { HudProbe(300); }

void body_80114E18(int arg) { HudProbe(400 + arg); }

void body_80050524(const u8* wipe) {
    HudProbe(wipe[1] == 0 ? 600 : 610);
    draw__9J2DScreenFiiPC14J2DGrafContext(sScreen, 0, 0, 0);
}

void body_80059C54(u8* model) { report("draw %d\n", modelIndex(model)); }

void body_8005C9E4(u8* model) { report("blink %d\n", modelIndex(model)); }

void body_8005CBBC(u8* model) { report("eye %d %08x\n", modelIndex(model), fbits(*(f32*)(model + 48))); }

// ---- the game's 2D library ---------------------------------------------------------------

__attribute__((noipa)) void drawTexCoord__10J2DPictureFiiiiffffffffPA3_A4_f(void* pane, int x, int y, int width,
                                                                            int height, f32 s0, f32 t0, f32 s1, f32 t1,
                                                                            f32 s2, f32 t2, f32 s3, f32 t3,
                                                                            const f32 (*matrix)[4]) {
    (void)pane, (void)y, (void)height, (void)matrix;
    report("picture %d %d %08x %08x %08x %08x %08x %08x %08x %08x\n", x, width, fbits(s0), fbits(t0), fbits(s1),
           fbits(t1), fbits(s2), fbits(t2), fbits(s3), fbits(t3));
}

__attribute__((noipa)) void J2DFillBox__FiiiiQ28JUtility6TColor(int x, int y, int width, int height, u32 rgba) {
    (void)y, (void)height, (void)rgba;
    report("box %d %d\n", x, width);
}

__attribute__((noipa)) void draw__9J2DScreenFiiPC14J2DGrafContext(void* screen, int x, int y, void* context) {
    (void)x, (void)y, (void)context;
    HudProbe(screen == sScreen ? 500 : 510);
    drawTexCoord__10J2DPictureFiiiiffffffffPA3_A4_f(sPane, sPictureX, 0, sPictureWidth, 480, 0.0f, 0.0f, 1.0f, 0.0f,
                                                    0.0f, 1.0f, 1.0f, 1.0f, sMatrix);
    J2DFillBox__FiiiiQ28JUtility6TColor(0, 0, 640, 12, 0x000000FF);
}

// ---- the calls -----------------------------------------------------------------------------------

int main(void) {
    // Identity matrices for the picture and its pane (the pane's at +132).
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) {
            sMatrix[r][k] = r == k ? 1.0f : 0.0f;
            *(f32*)(sPane + 132 + 16 * r + 4 * k) = r == k ? 1.0f : 0.0f;
        }
    HudProbe(0);
    // The frame loop's view set-up: the main view, then the remembered one.
    fn_800115F8(1);
    fn_800115F8(0);
    HudProbe(1);
    // The SCG screen's noise, with a render-to-texture pass inside it.
    fn_8003BE9C();
    HudProbe(2);
    // The event portrait: state 3, then not, in this frame and the next
    // two.
    lbl_804D846C = 3;
    fn_80114E18(1);
    lbl_804D846C = 0;
    fn_80114E18(2);
    TestNextFrame();
    fn_80114E18(3);
    TestNextFrame();
    fn_80114E18(4);
    HudProbe(3);
    // A wipe drawing its J2D screen: a plain mask stretches its boxes and
    // pictures to the display's edges; a screen that is not the wipe's, a
    // mask that is not plain, and the same screen drawn from the SCG screen
    // do not.
    static u8 plain[4] = {1, 0, 0, 0}, fancy[4] = {1, 1, 0, 0};
    lbl_803CFA50 = (u32)sScreen;
    fn_80050524(plain);
    fn_80050524(fancy);
    lbl_803CFA50 = (u32)sOtherScreen;
    fn_80050524(plain);
    lbl_803CFA50 = (u32)sScreen;
    sPictureX = 100;
    sPictureWidth = 440;
    fn_80050524(plain);  // touches neither edge
    sPictureX = 0;
    sPictureWidth = 640;
    scg_screen_draw(sScreen, 0, 0, 0);
    HudProbe(4);
    // The result screen's model: eyes and blinking once per model and
    // frame, only when drawn from the result screen, only for a model with
    // its blink word set.
    *(u32*)(sModels[1] + 44) = 1;
    *(u32*)(sModels[2] + 44) = 1;
    result_screen_draw(sModels[1]);
    result_screen_draw(sModels[1]);
    TestNextFrame();
    result_screen_draw(sModels[1]);
    result_screen_draw(sModels[2]);
    fn_80059C54(sModels[1]);
    result_screen_draw(sModels[0]);
    report("done\n");
    return 0;
}
