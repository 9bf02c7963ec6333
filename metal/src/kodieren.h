// What goes into a frame's compute encoder: the stages in order, their
// buffers with reuse, and the dispatch sizes.
#pragma once

#include "kernelsatz.h"
#include "pool.h"
#include "vl_typen.h"

#include "render/plan.h"

namespace zevuva::metal {

struct Kodierung {
    mtl::ComputeEncoder* enc;
    mtl::Device* device;
    const Kernels& kernels;
    Pool& pool;
    Pufferliste& liste;  // the frame's buffers
};

// One dispatch over the rectangle, one thread per pixel; nothing when empty.
void zwei(mtl::ComputeEncoder* enc, mtl::ComputePipelineState* pipeline, const Rect& r);

// One Gaussian approximation of `ein` (breite x hoehe): up to three box
// passes per axis, ping-ponging so that the last writes t1. Returns the
// buffer holding the result: t1, or `ein` when both radii are 0. The first
// pass takes `erstZeilen` or `erstSpalten` where given (a colour blur from a
// float4 plane to RGB planes), with `erstKnie` at least 0 weighting its
// samples as the diffusion source.
mtl::Buffer* unschaerfe(const Kodierung& k, mtl::ComputePipelineState* zeilen, mtl::ComputePipelineState* spalten,
                        mtl::Buffer* ein, mtl::Buffer* t1, mtl::Buffer* t2, int breite, int hoehe, int rx, int ry,
                        mtl::ComputePipelineState* drei, bool spiegel, mtl::ComputePipelineState* erstZeilen = nullptr,
                        mtl::ComputePipelineState* erstSpalten = nullptr, float erstKnie = -1.0f);

// Encodes every stage of the frame. False when an intermediate buffer could
// not be created; the encoding then stops there. Sets u.kopieren when only
// the copy kernel writes the window.
bool frameKodieren(const Kodierung& k, const detail::Plan& plan, VlUniforms& u, mtl::Buffer* src, mtl::Buffer* dst);

}  // namespace zevuva::metal
