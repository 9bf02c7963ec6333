// The GPU render path: renders a frame with Metal compute kernels on the
// host's command queue, and the services the effect needs when that fails.
// Metal knows nothing of OpenFX; the host's objects arrive as untyped
// pointers (id<MTLCommandQueue>, id<MTLBuffer>).
#pragma once

#include <zevuva/core.h>

#include <cstdint>
#include <string>

namespace zevuva::metal {

// One host image in GPU memory. Channel k of pixel (x, y) lies at byte
// (y - y1) * rowBytes + ((x - x1) * komponenten + k) * 4 of the buffer.
struct GpuBild {
    void* puffer = nullptr;  // id<MTLBuffer>; null when absent
    Rect bounds;
    int32_t komponenten = 4;
    int64_t rowBytes = 0;
};

struct Messung {
    double gpuMs = 0.0;  // GPU execution time of the frame's command buffer
};

// Encodes the frame into one command buffer on `queue` and commits it. True
// when committed (with `warten`: also completed without error) or when the
// window is empty; otherwise false with the reason in *fehler. `p` need not
// be clamped.
bool render(void* queue, const GpuBild& src, const GpuBild& dst, const Rect& fenster, const Params& p,
            const FrameInfo& fi, bool warten, Messung* messung, std::string* fehler);

// True when the CPU can read and write the image's buffer, and the image's
// rows lie inside it.
bool cpuLesbar(const GpuBild& bild);

// The CPU address of the start of the image's buffer.
void* inhalt(const GpuBild& bild);

// Returns when all work committed to `queue` so far has completed.
void queueAbwarten(void* queue);

// Emergency output without kernels: copies the window from the source when
// the layouts match, else fills it with zeros. `src` may be null.
bool notfall(void* queue, const GpuBild* src, const GpuBild& dst, const Rect& fenster);

}  // namespace zevuva::metal
