/*
 * Draws polygons in software into a canvas and judges a captured picture against the result.
 * Triangle and quad lists go through polygon, which splits each shape into a fan, tests depth,
 * shades and blends every covered pixel, then marks the pixels near the outline. Colour, depth,
 * edge mark and tolerance are kept per pixel under one shared index. compare rounds the canvas to
 * bytes and holds interior pixels to their own tolerance, while marked pixels may also match a
 * neighbour. Drawing order matters, since blending and depth tests read what earlier shapes left
 * behind.
 */
#include "tests/titles/reference/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace picture {

namespace {

// Projects the point on the line through a and b, then limits t to 0..1 so that beyond either end
// the distance is to that end. A segment of zero length counts as the point a.
float distanceToSegment(float px, float py, const Vertex& a, const Vertex& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    const float qx = a.x + t * dx - px, qy = a.y + t * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}

// The new depth stands on the left: kLess passes when the fragment is nearer than what is stored.
bool passes(Compare f, float z, float stored) {
    switch (f) {
        case kNever:
            return false;
        case kLess:
            return z < stored;
        case kEqual:
            return z == stored;
        case kLequal:
            return z <= stored;
        case kGreater:
            return z > stored;
        case kNequal:
            return z != stored;
        case kGequal:
            return z >= stored;
        case kAlways:
            return true;
    }
    return true;
}

// A blend factor as four weights in 0..1. As a source factor kSrcColor means
// the destination's colour; as a destination factor, the source's.
Color factor(BlendFactor f, const Color& src, const Color& dst, bool forSource) {
    const Color& other = forSource ? dst : src;
    auto all = [](float v) { return Color{v, v, v, v}; };
    switch (f) {
        case kZero:
            return all(0);
        case kOne:
            return all(1);
        case kSrcColor:
            return Color{other.r / 255, other.g / 255, other.b / 255, other.a / 255};
        case kInvSrcColor:
            return Color{1 - other.r / 255, 1 - other.g / 255, 1 - other.b / 255, 1 - other.a / 255};
        case kSrcAlpha:
            return all(src.a / 255);
        case kInvSrcAlpha:
            return all(1 - src.a / 255);
        case kDstAlpha:
            return all(dst.a / 255);
        case kInvDstAlpha:
            return all(1 - dst.a / 255);
    }
    return all(1);
}

float clamp255(float v) { return std::clamp(v, 0.0f, 255.0f); }

// With kSrcAlpha and kInvSrcAlpha, source 200 at alpha 51 over 100 gives 200 * 0.2 + 100 * 0.8 =
// 120. Alpha goes through the same sum as the colours. Subtract takes the source from the
// destination and ignores both factors; without blending the source is stored unclamped.
Color blend(const DrawState& st, const Color& src, const Color& dst) {
    if (st.blend == kBlendNone) return src;
    if (st.blend == kBlendSubtract) {
        return Color{clamp255(dst.r - src.r), clamp255(dst.g - src.g), clamp255(dst.b - src.b),
                     clamp255(dst.a - src.a)};
    }
    const Color fs = factor(st.src, src, dst, true), fd = factor(st.dst, src, dst, false);
    return Color{clamp255(src.r * fs.r + dst.r * fd.r), clamp255(src.g * fs.g + dst.g * fd.g),
                 clamp255(src.b * fs.b + dst.b * fd.b), clamp255(src.a * fs.a + dst.a * fd.a)};
}

}  // namespace

std::vector<Vertex> clipToRect(const std::vector<Vertex>& v, float x0, float y0, float x1, float y1) {
    // One half-plane at a time: keep what lies on the inner side of each
    // edge, cutting the polygon's edges that cross it.
    auto lerp = [](const Vertex& a, const Vertex& b, float t) {
        // Every attribute is cut at the same t, so shading inside the clipped polygon matches that
        // of the whole one.
        Vertex o;
        o.x = a.x + (b.x - a.x) * t;
        o.y = a.y + (b.y - a.y) * t;
        o.z = a.z + (b.z - a.z) * t;
        o.s = a.s + (b.s - a.s) * t;
        o.t = a.t + (b.t - a.t) * t;
        o.c = Color{a.c.r + (b.c.r - a.c.r) * t, a.c.g + (b.c.g - a.c.g) * t, a.c.b + (b.c.b - a.c.b) * t,
                    a.c.a + (b.c.a - a.c.a) * t};
        return o;
    };
    std::vector<Vertex> poly = v;
    // Signed distances to the four sides, zero or more meaning inside; a corner exactly on a side
    // is kept.
    const std::function<float(const Vertex&)> side[4] = {
        [x0](const Vertex& p) { return p.x - x0; }, [x1](const Vertex& p) { return x1 - p.x; },
        [y0](const Vertex& p) { return p.y - y0; }, [y1](const Vertex& p) { return y1 - p.y; }};
    for (const auto& d : side) {
        std::vector<Vertex> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            const Vertex& a = poly[i];
            const Vertex& b = poly[(i + 1) % poly.size()];
            const float da = d(a), db = d(b);
            if (da >= 0) out.push_back(a);
            // The signs differ here, so the divisor is not zero and t lies in 0..1. With x0 = 10,
            // an edge from x = 4 to 16 has da = -6 and db = 6, so t = 0.5 and the cut falls at x =
            // 10.
            if ((da >= 0) != (db >= 0)) out.push_back(lerp(a, b, da / (da - db)));
        }
        poly = std::move(out);
        if (poly.empty()) break;
    }
    return poly;
}

// Clamps before the cast, which would otherwise wrap: 256 would become 0.
uint8_t toByte(float v) { return uint8_t(std::lround(clamp255(v))); }

Color passColor(const Fragment& f) { return f.c; }

// Depth starts at 1, the value the first depth test at a pixel compares with. clearTolerance holds
// for pixels no shape ever writes.
Canvas::Canvas(int width, int height, Color clear, int clearTolerance)
    : width_(width),
      height_(height),
      color_(size_t(width) * height, clear),
      depth_(size_t(width) * height, 1.0f),
      edge_(size_t(width) * height, 0),
      tolerance_(size_t(width) * height, clearTolerance) {}

// Marks are only ever added: an outline hidden by the depth test or covered by a later shape still
// counts as an edge. With no vertices the bounds stay inverted and nothing is marked.
void Canvas::markOutline(const std::vector<Vertex>& v) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const Vertex& p : v) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    // The box is widened because a pixel centre just outside the shape can still lie within one
    // pixel of its outline.
    const int ix0 = std::max(0, int(std::floor(x0)) - 2), iy0 = std::max(0, int(std::floor(y0)) - 2);
    const int ix1 = std::min(width_ - 1, int(std::ceil(x1)) + 2), iy1 = std::min(height_ - 1, int(std::ceil(y1)) + 2);
    for (int y = iy0; y <= iy1; ++y)
        for (int x = ix0; x <= ix1; ++x)
            for (size_t i = 0; i < v.size(); ++i)
                if (distanceToSegment(x + 0.5f, y + 0.5f, v[i], v[(i + 1) % v.size()]) < 1.0f) {
                    // For a vertical edge at x = 10 the centres 9.5 and 10.5 are marked, and 8.5
                    // and 11.5 are not.
                    edge_[index(x, y)] = 1;
                    break;
                }
}

void Canvas::triangle(const Vertex& a, const Vertex& b, const Vertex& c, const Shader& shade, const DrawState& st,
                      std::vector<uint8_t>& taken) {
    // Twice the signed area. Dividing the weights by it cancels the sign, so both windings draw; a
    // triangle of no area is skipped before that division.
    const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0) return;
    const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
    const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
    const int x1 = std::min(width_ - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y1 = std::min(height_ - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // Barycentric weights of b and c; a's is the rest.
            const float wb = ((px - a.x) * (c.y - a.y) - (py - a.y) * (c.x - a.x)) / area;
            const float wc = ((b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x)) / area;
            const float wa = 1 - wb - wc;
            // Centres exactly on a side count as inside, so two triangles sharing a side both
            // claim them; taken settles which one draws.
            if (wa < 0 || wb < 0 || wc < 0) continue;
            if (taken[index(x, y)]) continue;
            // Claimed before the depth test, so a pixel that fails it is not tried again by a
            // later triangle of the same fan.
            taken[index(x, y)] = 1;
            Fragment f;
            f.c = Color{wa * a.c.r + wb * b.c.r + wc * c.c.r, wa * a.c.g + wb * b.c.g + wc * c.c.g,
                        wa * a.c.b + wb * b.c.b + wc * c.c.b, wa * a.c.a + wb * b.c.a + wc * c.c.a};
            f.s = wa * a.s + wb * b.s + wc * c.s;
            f.t = wa * a.t + wb * b.t + wc * c.t;
            f.z = wa * a.z + wb * b.z + wc * c.z;
            f.x = px;
            f.y = py;
            const size_t i = index(x, y);
            if (st.depthTest && !passes(st.depthFunc, f.z, depth_[i])) continue;
            // Depth is written only when the test is on; depthUpdate alone changes nothing.
            if (st.depthTest && st.depthUpdate) depth_[i] = f.z;
            color_[i] = blend(st, shade(f), color_[i]);
            // The last shape drawn sets the tolerance, replacing rather than widening the earlier
            // one, even when it blends.
            tolerance_[i] = st.tolerance;
        }
    }
}

void Canvas::polygon(const std::vector<Vertex>& v, const Shader& shade, const DrawState& state) {
    // Pixels exactly on the shared diagonal would be drawn twice; with
    // blending that counts twice, so the fan's later triangles skip the
    // pixels an earlier one took.
    std::vector<uint8_t> taken(color_.size(), 0);
    // The fan around v[0] fills the outline correctly only for convex polygons with corners in
    // order around it. Fewer than three corners draw no triangle.
    for (size_t k = 1; k + 1 < v.size(); ++k) triangle(v[0], v[k], v[k + 1], shade, state, taken);
    markOutline(v);
}

// Each triple is a polygon of its own, so its three sides are all marked as edges and pixels on a
// side shared with the next triple can be drawn twice. Leftover vertices are ignored: seven give
// two triangles.
void Canvas::triangles(const std::vector<Vertex>& v, const Shader& shade, const DrawState& state) {
    for (size_t i = 0; i + 2 < v.size(); i += 3) polygon({v[i], v[i + 1], v[i + 2]}, shade, state);
}

// The four corners must run around the outline, since the fan splits them along the first and
// third.
void Canvas::quads(const std::vector<Vertex>& v, const Shader& shade, const DrawState& state) {
    for (size_t i = 0; i + 3 < v.size(); i += 4) polygon({v[i], v[i + 1], v[i + 2], v[i + 3]}, shade, state);
}

Image Canvas::image() const {
    Image img;
    img.width = width_;
    img.height = height_;
    img.rgb.resize(size_t(width_) * height_ * 3);
    for (size_t i = 0; i < color_.size(); ++i) {
        img.rgb[i * 3] = toByte(color_[i].r);
        img.rgb[i * 3 + 1] = toByte(color_[i].g);
        img.rgb[i * 3 + 2] = toByte(color_[i].b);
    }
    return img;
}

// A size mismatch returns at once with bad = 1, before any pixel is looked up.
Comparison compare(const Image& actual, const Canvas& expected) {
    Comparison out;
    if (actual.width != expected.width() || actual.height != expected.height()) {
        out.sizeMismatch = true;
        out.bad = 1;
        out.firstBad = "picture is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
                       ", expected " + std::to_string(expected.width()) + "x" + std::to_string(expected.height());
        return out;
    }
    const Image ref = expected.image();
    // The largest difference of the three channels, so one channel alone can fail a pixel.
    auto diff = [&](const uint8_t* p, const uint8_t* q) {
        return std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
    };
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const uint8_t* a = actual.at(x, y);
            const int tol = expected.tolerance(x, y);
            // Counted whether or not the pixel matches, so the total tells how much of the picture
            // was held to the strict test.
            if (!expected.edge(x, y)) ++out.interiorChecked;
            if (diff(a, ref.at(x, y)) <= tol) continue;
            bool ok = false;
            if (expected.edge(x, y)) {
                // Near an outline the two rasterisers may disagree on which pixel is covered, so
                // any expected colour within one pixel will do.
                for (int dy = -1; dy <= 1 && !ok; ++dy)
                    for (int dx = -1; dx <= 1 && !ok; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= actual.width || ny >= actual.height) continue;
                        // The wider tolerance of the two applies: 1 here and 4 at the neighbour
                        // accept a difference of 4.
                        ok = diff(a, ref.at(nx, ny)) <= std::max(tol, expected.tolerance(nx, ny));
                    }
            }
            if (ok) continue;
            // Every bad pixel is counted, but only the first five are described.
            if (++out.bad <= 5) {
                const uint8_t* e = ref.at(x, y);
                char line[160];
                std::snprintf(line, sizeof line, "(%d,%d)%s: got %u %u %u, expected %u %u %u (tolerance %d)\n", x, y,
                              expected.edge(x, y) ? " edge" : "", a[0], a[1], a[2], e[0], e[1], e[2], tol);
                out.firstBad += line;
            }
        }
    }
    return out;
}

// error is set only on failure, and out may already hold the header's size or a partial picture by
// then.
bool readPpm(const std::string& path, Image& out, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::string magic;
    int maxval = 0;
    f >> magic >> out.width >> out.height >> maxval;
    // Sizes are bounded before the buffer is allocated from them. A comment line in the header
    // makes the number reads fail and is refused here.
    if (!f || magic != "P6" || maxval != 255 || out.width <= 0 || out.height <= 0 || out.width > 16384 ||
        out.height > 16384) {
        error = path + " is not a binary 8-bit PPM";
        return false;
    }
    // Skips the single whitespace byte that ends the header; left in, it would shift every channel
    // by one byte.
    f.get();
    out.rgb.resize(size_t(out.width) * out.height * 3);
    f.read(reinterpret_cast<char*>(out.rgb.data()), std::streamsize(out.rgb.size()));
    // Bytes beyond the expected count are not read and raise no error.
    if (size_t(f.gcount()) != out.rgb.size()) {
        error = path + " is shorter than its header says";
        return false;
    }
    return true;
}

// rgb must hold width * height * 3 bytes to match the header. If the file cannot be opened, the
// writes do nothing and the result is false.
bool writePpm(const std::string& path, const Image& image) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << image.width << " " << image.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    return bool(f);
}

}  // namespace picture
