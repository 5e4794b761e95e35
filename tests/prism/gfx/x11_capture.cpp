// Reads back what the X server shows of the program's top-level window.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

namespace {
bool find_window(Display* dpy, Window& out) {
    Window root = DefaultRootWindow(dpy), r, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &r, &parent, &kids, &n)) return false;
    out = 0;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        // XQueryTree lists children from bottom to top and a later match overwrites an earlier
        // one, so the topmost viewable window wider than 100 pixels wins; out stays 0 when nothing
        // matches.
        if (XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable && a.width > 100) out = kids[i];
    }
    if (kids) XFree(kids);
    return out != 0;
}
}  // namespace

namespace {}  // namespace

bool screen_pixel(uint32_t x, uint32_t y, uint8_t rgb[3]);
bool screen_pixel(uint32_t x, uint32_t y, uint8_t rgb[3]) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    Window w;
    bool ok = false;
    if (find_window(dpy, w)) {
        // The coordinates are relative to the window and the image is one pixel in size, so that
        // pixel is then read at (0, 0).
        if (XImage* img = XGetImage(dpy, w, static_cast<int>(x), static_cast<int>(y), 1, 1, AllPlanes, ZPixmap)) {
            const unsigned long v = XGetPixel(img, 0, 0);
            // The shifts take the pixel as 0xRRGGBB: 0x336699 gives 51, 102, 153.
            rgb[0] = (v >> 16) & 0xFF;
            rgb[1] = (v >> 8) & 0xFF;
            rgb[2] = v & 0xFF;
            XDestroyImage(img);
            ok = true;
        }
    }
    XCloseDisplay(dpy);
    return ok;
}
