#pragma once
// A small reference rasteriser for the picture titles: convex polygons in
// pixel coordinates, sampled once at each pixel centre, with the console's
// depth compare and blend equations written from their public description.
// It keeps, for every pixel, the tolerance of the primitive that wrote it and
// whether the pixel lies within one pixel of a drawn outline, so a comparison
// can hold interior pixels to the stated tolerance and let edge pixels take
// either neighbouring coverage.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace picture {

// Channels in 0..255, kept unrounded until the end.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Vertex {
    float x = 0, y = 0;  // pixels, y down
    float z = 0;         // depth, 0 near .. 1 far
    Color c;
    float s = 0, t = 0;
};

// What a fragment carries into its shader.
struct Fragment {
    Color c;
    float s = 0, t = 0, z = 0;
    float x = 0, y = 0;  // the pixel's centre
};
using Shader = std::function<Color(const Fragment&)>;

// The console's compare functions and blend factors, by their SDK numbers.
enum Compare { kNever = 0, kLess, kEqual, kLequal, kGreater, kNequal, kGequal, kAlways };
enum BlendType { kBlendNone = 0, kBlendBlend = 1, kBlendSubtract = 3 };
enum BlendFactor {
    kZero = 0,
    kOne = 1,
    kSrcColor = 2,  // the other side's colour: destination colour as a source factor
    kInvSrcColor = 3,
    kSrcAlpha = 4,
    kInvSrcAlpha = 5,
    kDstAlpha = 6,
    kInvDstAlpha = 7,
};

struct DrawState {
    bool depthTest = false;
    bool depthUpdate = false;
    Compare depthFunc = kLequal;
    BlendType blend = kBlendNone;
    BlendFactor src = kOne, dst = kZero;
    // The largest channel difference an interior pixel of this primitive may
    // show.
    int tolerance = 1;
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top to bottom
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

class Canvas {
public:
    Canvas(int width, int height, Color clear, int clearTolerance = 1);

    // A convex polygon (any winding), fanned from its first vertex; only its
    // outline counts as edge.
    void polygon(const std::vector<Vertex>& v, const Shader& shade, const DrawState& state);
    // The SDK's primitives, as lists of vertices.
    void triangles(const std::vector<Vertex>& v, const Shader& shade, const DrawState& state);
    void quads(const std::vector<Vertex>& v, const Shader& shade, const DrawState& state);

    int width() const { return width_; }
    int height() const { return height_; }
    Color color(int x, int y) const { return color_[index(x, y)]; }
    bool edge(int x, int y) const { return edge_[index(x, y)] != 0; }
    int tolerance(int x, int y) const { return tolerance_[index(x, y)]; }
    Image image() const;

private:
    size_t index(int x, int y) const { return size_t(y) * width_ + x; }
    void markOutline(const std::vector<Vertex>& v);
    void triangle(const Vertex& a, const Vertex& b, const Vertex& c, const Shader& shade, const DrawState& state,
                  std::vector<uint8_t>& taken);

    int width_, height_;
    std::vector<Color> color_;
    std::vector<float> depth_;
    std::vector<uint8_t> edge_;
    std::vector<int> tolerance_;
};

// The part of a convex polygon inside the rectangle [x0, x1) x [y0, y1)
// (a scissor), its attributes interpolated along the cut edges.
std::vector<Vertex> clipToRect(const std::vector<Vertex>& v, float x0, float y0, float x1, float y1);

// Vertex colour as it is: the pass-colour stage.
Color passColor(const Fragment& f);
uint8_t toByte(float v);

struct Comparison {
    int bad = 0;              // pixels outside their tolerance
    int interiorChecked = 0;  // pixels held to their own reference value
    std::string firstBad;     // the first few, described
    bool sizeMismatch = false;
};
// Interior pixels must match their own reference colour within the pixel's
// tolerance; an edge pixel may instead match any reference pixel of its 3 x 3
// neighbourhood.
Comparison compare(const Image& actual, const Canvas& expected);

bool readPpm(const std::string& path, Image& out, std::string& error);
bool writePpm(const std::string& path, const Image& image);

}  // namespace picture
