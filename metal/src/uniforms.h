// The uniform block of a frame, filled from the plan.
#pragma once

#include "vl_typen.h"

#include "render/plan.h"
#include "zevuva/metal/metal.h"

namespace zevuva::metal {

// `cp` is the clamped parameter set the plan was built from.
VlUniforms uniformsFuellen(const detail::Plan& plan, const Params& cp, const GpuBild& src, const GpuBild& dst,
                           const Rect& fenster);

inline VlRect vl(const Rect& r) { return {r.x1, r.y1, r.x2, r.y2}; }
inline Rect rechteck(const VlRect& r) { return {r.x1, r.y1, r.x2, r.y2}; }

}  // namespace zevuva::metal
