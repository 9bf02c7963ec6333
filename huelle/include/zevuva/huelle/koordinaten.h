// Mapping between the host's canonical coordinates (doubles, full
// resolution, x stretched by the pixel aspect) and the core's integer render
// pixels relative to an origin.
#pragma once

#include <zevuva/core.h>

#include <cstdint>

namespace zevuva::huelle {

// Canonical rectangle: lower-left (x1, y1), upper-right (x2, y2).
struct RechteckD {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
};

// Render scale and pixel aspect; values that are not finite and positive
// are read as 1.
struct Skalierung {
    double skalaX = 1.0;
    double skalaY = 1.0;
    double pixelAspekt = 1.0;
};

// Frame context for the core and the absolute render-pixel position its
// coordinates are relative to.
struct Lage {
    FrameInfo info;
    int32_t ursprungX = 0;
    int32_t ursprungY = 0;
};

// r moved by (dx, dy), saturating at the int range.
Rect verschiebe(const Rect& r, int dx, int dy);

// Frame context for a render. The origin is the lower-left corner of
// `bounds`, or of `rod` in render pixels when `bounds` is empty.
Lage bildlage(const RechteckD& rod, const Rect& bounds, const Skalierung& s, int frame);

// Canonical source region the core reads to render `roi`, grown by `rand`
// render pixels on every side.
RechteckD eingangsBedarf(const RechteckD& roi, const RechteckD& rod, const Params& p,
                         const Skalierung& s, int rand);

}  // namespace zevuva::huelle
