// Film window: coverage of a centred frame with rounded corners and an
// optional soft edge.
#pragma once

#include "render/plan.h"

namespace zevuva::detail {

// Coverage in [0, 1] of render pixel (x, y).
float fensterMaske(const Plan& plan, int x, int y);

// Coverage of pixels (x0 ... x0 + n - 1, y); equal to fensterMaske pixel by pixel.
void fensterZeile(const Plan& plan, int x0, int y, int n, float* o);

}  // namespace zevuva::detail
