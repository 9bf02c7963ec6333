// The plug-in's working memory for one frame of the look at hand: the
// planes the core's plan takes for these parameters and this frame size,
// and what a render takes beyond them (allocator pages, the plug-in's own
// buffers), measured per look by bench/bench_arbeitsspeicher.cpp.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>

#include "zevuva/ofxhost/host.h"

// Its own namespace: the tool's, zevuva::render, is also the name of the
// core's render function, and this file needs both the core and the tool.
namespace zevuva::look {

// What a render takes beyond the planes the plan names, as a share of them
// and a fixed amount.
inline constexpr double kArbeitZuschlag = 0.04;
inline constexpr std::uint64_t kArbeitFest = std::uint64_t(24) << 20;

// Bytes for one frame of `layout` (already scaled by `scale`) rendered at
// `time` with the parameters `fx` holds now. Parameters the plug-in does not
// have count with their defaults.
std::uint64_t arbeitsSpeicher(const ofxhost::Instance& fx, const OIIO::ImageSpec& layout, double scale, double time);

}  // namespace zevuva::look
