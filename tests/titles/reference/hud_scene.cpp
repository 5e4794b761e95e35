#include "tests/titles/reference/hud_scene.h"

#include <algorithm>
#include <cmath>

#include "tests/titles/gx_hud/scene.h"

namespace picture {

namespace {

constexpr int kFlat = 1;

Color rgba(const unsigned char c[4]) { return Color{float(c[0]), float(c[1]), float(c[2]), float(c[3])}; }

DrawState flat() {
    DrawState st;
    st.tolerance = kFlat;
    return st;
}

std::vector<Vertex> box(float x0, float y0, float x1, float y1, Color c) {
    std::vector<Vertex> v(4);
    const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i) {
        v[i].x = xy[i][0];
        v[i].y = xy[i][1];
        v[i].c = c;
    }
    return v;
}

// Where the display puts things.
struct Display {
    const HudView& v;
    float unit() const { return float(v.height) / 480; }  // one of the game's units, in pixels
    // A HUD element's x: its distance to its own edge kept, or to the
    // centre.
    float left(float x) const { return v.hudAtEdges ? x * unit() : centre(x); }
    float right(float x) const { return v.hudAtEdges ? float(v.width) - (640 - x) * unit() : centre(x); }
    float centre(float x) const { return float(v.width) / 2 + (x - 320) * unit(); }
    // Stretched over the whole width.
    float stretched(float x) const { return x * float(v.width) / 640; }
    float y(float y) const { return y * unit(); }
    // A display x in units of the 640-wide frame stretched over the
    // display, and back.
    float inFrameUnits(float x) const { return x * 640 / float(v.width); }
    float frameUnit(float u) const { return u * float(v.width) / 640; }
    // A point of the camera's space, seen with the view's own vertical field
    // of view.
    float viewX(float x, float z) const { return float(v.width) / 2 + x / -z * float(v.height) / 2 * HUD_COT_HALF_FOV; }
    float viewY(float y, float z) const {
        return float(v.height) / 2 - y / -z * float(v.height) / 2 * HUD_COT_HALF_FOV;
    }
};

void rect(Canvas& c, float x0, float y0, float x1, float y1, const unsigned char colour[4]) {
    c.quads(box(x0, y0, x1, y1, rgba(colour)), passColor, flat());
}

Canvas view(const HudView& v) {
    const Display d{v};
    Canvas c(v.width, v.height, rgba(kHudClear));
    for (int i = 0; i < HUD_PILLARS; ++i) {
        const float x = HUD_PILLAR_SPACING * float(i - HUD_PILLARS / 2), z = HUD_PILLAR_Z;
        unsigned char colour[4];
        hud_pillar_color(i, colour);
        rect(c, d.viewX(x - HUD_PILLAR_HALF_WIDTH, z), d.viewY(HUD_PILLAR_HALF_HEIGHT, z),
             d.viewX(x + HUD_PILLAR_HALF_WIDTH, z), d.viewY(-HUD_PILLAR_HALF_HEIGHT, z), colour);
    }
    rect(c, d.stretched(kHudBand[0]), d.y(kHudBand[1]), d.stretched(kHudBand[2]), d.y(kHudBand[3]), kHudBandColor);
    const short* h = kHudHealth;
    rect(c, d.left(h[0]), d.y(h[1]), d.left(h[2]), d.y(h[3]), kHudHealthColor);
    const short* s = kHudScg;
    rect(c, d.right(s[0]), d.y(s[1]), d.right(s[2]), d.y(s[3]), kHudScgColor);
    // The scissor's sides rounded outward to whole units of the 640-wide
    // frame the host's scissor is set in; its top and bottom stay whole
    // units as given.
    const short* k = kHudScgScissor;
    const float sx0 = d.frameUnit(std::floor(d.inFrameUnits(d.right(k[0]))));
    const float sx1 = d.frameUnit(std::ceil(d.inFrameUnits(d.right(k[0] + k[2]))));
    const float sy0 = d.y(k[1]), sy1 = d.y(k[1] + k[3]);
    const short* q = kHudScgClipped;
    const std::vector<Vertex> clipped = clipToRect(
        box(d.right(q[0]), d.y(q[1]), d.right(q[2]), d.y(q[3]), rgba(kHudScgClippedColor)), sx0, sy0, sx1, sy1);
    if (clipped.size() >= 3) c.polygon(clipped, passColor, flat());
    const short* l = kHudRoomLeft;
    rect(c, d.left(l[0]), d.y(l[1]), d.left(l[2]), d.y(l[3]), kHudRoomColor);
    const short* r = kHudRoomRight;
    rect(c, d.right(r[0]), d.y(r[1]), d.right(r[2]), d.y(r[3]), kHudRoomColor);
    const short* x = kHudCross;
    rect(c, d.centre(x[0]), d.y(x[1]), d.centre(x[2]), d.y(x[3]), kHudCrossColor);
    const short* m = kHudMapViewport;
    rect(c, d.centre(m[0]), d.y(m[1]), d.centre(m[0] + m[2]), d.y(m[1] + m[3]), kHudMapColor);
    // The wipe's mask reaches both edges of the display.
    const short* w = kHudWipeBox;
    rect(c, 0, d.y(w[1]), float(v.width), d.y(w[1] + w[3]), kHudWipeColor);
    return c;
}

Canvas fullPicture(const HudView& v) {
    const Display d{v};
    Canvas c(v.width, v.height, rgba(kHudClear));
    // The picture's rectangle on the display.
    float x0 = d.centre(0), x1 = d.centre(640), y0 = 0, y1 = float(v.height);
    if (v.background == HudView::Background::Stretch) {
        x0 = 0;
        x1 = float(v.width);
    } else if (v.background == HudView::Background::Zoom) {
        // As wide as the display, as much taller, cut at top and bottom.
        x0 = 0;
        x1 = float(v.width);
        const float height = 480 * float(v.width) / 640;
        y0 = (float(v.height) - height) / 2;
        y1 = y0 + height;
    }
    // One quad a texel: nearest sampling of 4 x 4 texels over the picture.
    for (int ty = 0; ty < HUD_TEX; ++ty)
        for (int tx = 0; tx < HUD_TEX; ++tx) {
            unsigned f[4];
            hud_texel(tx, ty, f);
            const unsigned char colour[4] = {(unsigned char)f[0], (unsigned char)f[1], (unsigned char)f[2], 255};
            rect(c, x0 + (x1 - x0) * float(tx) / HUD_TEX, y0 + (y1 - y0) * float(ty) / HUD_TEX,
                 x0 + (x1 - x0) * float(tx + 1) / HUD_TEX, y0 + (y1 - y0) * float(ty + 1) / HUD_TEX, colour);
        }
    rect(c, d.stretched(kHudBand[0]), d.y(kHudBand[1]), d.stretched(kHudBand[2]), d.y(kHudBand[3]), kHudBandColor);
    return c;
}

}  // namespace

Canvas expectedHud(const HudView& v) { return v.frame % 2 ? view(v) : fullPicture(v); }

}  // namespace picture
