// Emergency output without kernels: blit copies of the window's rows from
// the source, or zeros.
#include "zevuva/metal/metal.h"

#include "mtl.h"

namespace zevuva::metal {

namespace {

mtl::Buffer* buffer(const GpuBild& b) { return static_cast<mtl::Buffer*>(b.puffer); }

// Byte offset of pixel (x, y), or -1 when the rows of r from x on would not
// lie inside the image's buffer (a layout the blit must not follow).
int64_t versatz(const GpuBild& b, const Rect& r, int x, int y) {
    const int64_t k = b.komponenten;
    if (b.rowBytes <= 0 || k <= 0 || r.x1 < b.bounds.x1 || r.y1 < b.bounds.y1 || r.x2 > b.bounds.x2 ||
        r.y2 > b.bounds.y2)
        return -1;
    const int64_t ende = int64_t(r.y2 - 1 - b.bounds.y1) * b.rowBytes + int64_t(r.x2 - b.bounds.x1) * k * 4;
    if (ende > static_cast<int64_t>(mtl::length(buffer(b)))) return -1;
    return int64_t(y - b.bounds.y1) * b.rowBytes + int64_t(x - b.bounds.x1) * k * 4;
}

}  // namespace

bool notfall(void* queue, const GpuBild* src, const GpuBild& dst, const Rect& fenster) {
    mtl::AutoreleaseScope scope;
    if (!queue || !dst.puffer || fenster.empty()) return false;
    mtl::Ref<mtl::CommandBuffer> cmd = mtl::commandBuffer(static_cast<mtl::CommandQueue*>(queue));
    if (!cmd) return false;
    mtl::Ref<mtl::BlitEncoder> blit = mtl::blitCommandEncoder(cmd.get());
    if (!blit) return false;

    const Rect r = schnitt(fenster, dst.bounds);
    if (!r.empty()) {
        // A destination whose rows do not fit its buffer gets nothing.
        if (versatz(dst, r, r.x1, r.y1) < 0) {
            mtl::endEncoding(blit.get());
            return false;
        }
        const bool kopie =
            src && src->puffer && src->komponenten == dst.komponenten && versatz(*src, r, r.x1, r.y1) >= 0;
        const auto laenge = static_cast<uint64_t>(int64_t(r.width()) * dst.komponenten * 4);
        for (int y = r.y1; y < r.y2; ++y) {
            const auto ziel = static_cast<uint64_t>(versatz(dst, r, r.x1, y));
            if (kopie) {
                mtl::copyFromBuffer(blit.get(), buffer(*src), static_cast<uint64_t>(versatz(*src, r, r.x1, y)),
                                    buffer(dst), ziel, laenge);
            } else {
                mtl::fillBuffer(blit.get(), buffer(dst), ziel, laenge, 0);
            }
        }
    }
    mtl::endEncoding(blit.get());
    mtl::commit(cmd.get());
    return true;
}

}  // namespace zevuva::metal
