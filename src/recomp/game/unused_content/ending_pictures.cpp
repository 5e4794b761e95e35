/*
 * Draws an extra picture over the ending scene by hooking the game's draw function: the original
 * runs first, then the picture chosen by rank is loaded into guest memory on first need and drawn
 * twice, once as an offset shadow and once as itself. The disc reader and the setting come from
 * outside through atomics; the picture table, colour block and test state are plain globals
 * without locks. The reader must be installed before the first draw that needs a picture, because
 * a failed load is remembered and not repeated.
 */
#include "src/recomp/game/unused_content/ending_pictures.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/unused_content/bti.h"
#include "src/recomp/game/unused_content/guest_call.h"
#include "support/environment.h"

namespace recomp::gallery {
namespace {

constexpr u32 kRank = 0x804D8100;
constexpr u32 kEndingState = 0x803A3B40;  // +84 valid while pictures show, +108 alpha (low byte)
constexpr u32 kEndingFrame = 0x804D8108;
constexpr u32 kShadowColour = 0x804CFF88;
constexpr u32 kPictureColour = 0x804CFF84;
constexpr u32 kTargetScene = 0x803A3AE4;
constexpr u32 kEndingScene = 6;
// Frame 1979 still draws; from 1980 on the hook returns first.
constexpr s32 kLastFrame = 1979;

std::atomic<DiscTextureReader> gReader{nullptr};
std::atomic<bool> gSetting{false};

// If a symbol is not found its address stays 0, and callSaved then returns without calling
// anything.
unused2::GuestFunction gInitTexObj{"GXInitTexObj"};
unused2::GuestFunction gSetColour{"fn_80057ACC"};
unused2::GuestFunction gDrawSprite{"fn_80057AD8"};

// The order is fixed by endingPictureForRank, which picks by index.
EndingPicture gPictures[3] = {{"/Ending/ollo_V.bti"}, {"/Ending/ollo_g.bti"}, {"/Ending/ollo_b.bti"}};
u32 gColourBlock = 0;

struct TestEnding {
    bool read = false;
    int rank = 0, frame = 0;
};
TestEnding gTest;

}  // namespace

void setDiscTextureReader(DiscTextureReader reader) { gReader.store(reader); }
void setEndingPicturesSetting(bool on) { gSetting.store(on); }

bool endingPicturesEnabled() {
    // The environment is read once. A value that is empty or starts with 0 does not force the
    // pictures on; a forced value cannot be overruled by the setting.
    static const bool forced = [] {
        const char* v = support::envText("QV_ENDING_PICTURES");
        return v && v[0] != '\0' && v[0] != '0';
    }();
    return forced || gSetting.load();
}

// Ranks 0 to 5 give index 2, ranks 6 and 7 index 1, and 8 upward index 0.
EndingPicture& endingPictureForRank(uint32_t rank) { return gPictures[rank < 6 ? 2 : rank < 8 ? 1 : 0]; }

// 624 is 320 + 304, and only the 320 half-width is stretched, so the margin stays 16. With factor
// 0.75 the result is 427 + 304 = 731. The 0.9999 limit lets a factor that is 1 but for rounding
// count as unstretched.
int endingRightEdge(float factor, bool pillarboxed) {
    if (factor < 0.9999f && !pillarboxed) return int(320.0f / factor + 0.5f) + 304;
    return 624;
}

bool EndingPicture::load(Ctx& c) {
    if (tried) return file != 0 && texture != 0;
    // Set before the work starts, so a missing or refused file costs one disc read and one log
    // line, not one per frame.
    tried = true;
    const DiscTextureReader reader = gReader.load();
    const std::vector<uint8_t> bytes = reader ? reader(path, nullptr) : std::vector<uint8_t>();
    if (bytes.size() < 32) {
        logf("[gallery] %s not found", path);
        return false;
    }
    // The game's texture unit reads what the header names: only a header
    // the decoder would take, with all its blocks in the file, is handed on.
    BtiHeader h;
    if (!btiImageFits(bytes) || !readBtiHeader(bytes, &h) || bytes.size() > 0x100000) {
        logf("[gallery] %s refused: not a whole texture", path);
        return false;
    }
    const u32 f = allocExtraGuestMemory(u32(bytes.size()), 32);
    const u32 t = f ? allocExtraGuestMemory(32, 32) : 0;
    if (!f || !t) return false;
    std::memcpy(hostp(f), bytes.data(), bytes.size());
    // The texture object refers to the image inside the copy at f, so that copy must stay in place
    // as long as the object is drawn. The last argument, 0, means no mipmaps.
    unused2::callSaved(c, gInitTexObj.get(), {t, f + h.imageOffset, h.width, h.height, h.format, h.wrapS, h.wrapT, 0});
    file = f;
    texture = t;
    logf("[gallery] %s loaded (%ux%u format %u)", path, unsigned(h.width), unsigned(h.height), unsigned(h.format));
    return true;
}

void onEndingPictures(Ctx& c) {
    callOriginal(c, "fn_8000E050");
    if (!endingPicturesEnabled()) return;
    const u32 rank = rd32(ver::mapped<kRank>());
    const u32 scene = ver::mapped<kEndingState>();
    if (!unused2::isGuestPtr(rd32(scene + 84))) return;
    EndingPicture& p = endingPictureForRank(rank);
    // Loading comes before the alpha test, so the disc read happens even while the picture is
    // still fully transparent.
    if (!p.load(c)) return;
    const u32 alpha = rd16(scene + 108) & 0xFF;
    if (alpha == 0) return;
    if (s32(rd32(ver::mapped<kEndingFrame>())) > kLastFrame) return;
    if (gColourBlock == 0) gColourBlock = allocExtraGuestMemory(8, 4);
    if (gColourBlock == 0) return;
    const u32 width = rd16(p.file + 2), height = rd16(p.file + 4);
    const int right =
        endingRightEdge(widescreen::factor(), widescreen::backgroundMode() == widescreen::Background::Pillarbox);
    // The shadow goes first so that the picture covers it. For a 100x80 picture and right edge
    // 624, the shadow is at 526,402 and the picture at 524,400.
    wr32(gColourBlock, rd32(ver::mapped<kShadowColour>()));
    unused2::callSaved(c, gSetColour.get(), {gColourBlock});
    unused2::callSaved(c, gDrawSprite.get(),
                       {p.texture, u32(right - s32(width) + 2), u32(482 - s32(height)), width, height, alpha});
    wr32(gColourBlock, rd32(ver::mapped<kPictureColour>()));
    unused2::callSaved(c, gSetColour.get(), {gColourBlock});
    unused2::callSaved(c, gDrawSprite.get(),
                       {p.texture, u32(right - s32(width)), u32(480 - s32(height)), width, height, alpha});
}

// "9@300" writes rank 9 and the target scene on the call where the frame count equals 300. Text
// without both numbers leaves the rank at 0, which turns the aid off.
void testEnding(Ctx&) {
    if (!gTest.read) {
        gTest.read = true;
        if (const char* v = support::envText("QV_TEST_ENDING")) {
            if (std::sscanf(v, "%d@%d", &gTest.rank, &gTest.frame) != 2) gTest.rank = 0;
        }
    }
    if (gTest.rank <= 0 || s64(frame::gameFrames()) != gTest.frame) return;
    wr32(ver::mapped<kRank>(), u32(gTest.rank));
    wr32(ver::mapped<kTargetScene>(), kEndingScene);
    logf("[gallery] test: ending scene, rank %d", gTest.rank);
}

// Forgets the guest addresses, so the next load allocates again. The environment value kept by
// endingPicturesEnabled is not reread.
void resetEndingForTest() {
    for (EndingPicture& p : gPictures) p.file = p.texture = 0, p.tried = false;
    gColourBlock = 0;
    gTest = TestEnding();
}

namespace {
const HleRegistrar kEndingHook("fn_8000E050", onEndingPictures);
}

}  // namespace recomp::gallery
