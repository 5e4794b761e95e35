// The doorway's screen rectangle with its quad clipped at the near plane.
#include <algorithm>
#include <cmath>

#include "src/recomp/game/portal/portal.h"

namespace recomp::portalFix {
namespace {

constexpr double kMinW = 1e-6;
constexpr s32 kLimit = 30000;

struct Clip {
    double x, y, z, w;
    double nearDistance() const { return z + w; }
};

struct Bounds {
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    void add(double x, double y) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
};

void addPoint(Bounds& b, double xc, double yc, double w, const Rect& viewport) {
    const double d = std::max(w, kMinW);
    const double xn = xc / d, yn = yc / d;
    const double left = viewport[0], top = viewport[1], right = viewport[2], bottom = viewport[3];
    b.add((xn + 1) * (right - left) / 2 + left, (1 - yn) * (bottom - top) / 2 + top);
}

s32 edge(double v) { return static_cast<s32>(std::clamp(std::floor(v), double(-kLimit), double(kLimit))); }

}  // namespace

std::optional<Rect> clippedRect(const Matrix& m, const std::array<Corner, 4>& corners, const Rect& viewport,
                                const Rect& clip) {
    std::array<Clip, 4> c;
    int behind = 0;
    for (int i = 0; i < 4; ++i) {
        const Corner& p = corners[i];
        double v[4];
        for (int j = 0; j < 4; ++j) v[j] = m[j][0] * p.x + m[j][1] * p.y + m[j][2] * p.z + m[j][3];
        c[i] = {v[0], v[1], v[2], v[3]};
        if (c[i].nearDistance() < 0) ++behind;
    }
    if (behind == 0 || behind == 4) return std::nullopt;
    Bounds b;
    for (const Clip& p : c)
        if (p.nearDistance() >= 0) addPoint(b, p.x, p.y, p.w, viewport);
    for (int a = 0; a < 4; ++a)
        for (int k = a + 1; k < 4; ++k) {
            const double da = c[a].nearDistance(), db = c[k].nearDistance();
            if ((da < 0) == (db < 0)) continue;
            const double t = da / (da - db);
            const double w = std::max(c[a].w + t * (c[k].w - c[a].w), kMinW);
            addPoint(b, c[a].x + t * (c[k].x - c[a].x), c[a].y + t * (c[k].y - c[a].y), w, viewport);
        }
    const Rect r = {edge(b.minX - 1), edge(b.minY - 1), edge(b.maxX + 1), edge(b.maxY + 1)};
    const Rect empty = {0, 0, 0, 0};
    if (clip[2] < r[0] || clip[3] < r[1] || clip[0] > r[2] || clip[1] > r[3]) return empty;
    const Rect out = {std::max(r[0], clip[0]), std::max(r[1], clip[1]), std::min(r[2], clip[2]),
                      std::min(r[3], clip[3])};
    if (!(out[0] < out[2] && out[1] < out[3])) return empty;
    return out;
}

}  // namespace recomp::portalFix
