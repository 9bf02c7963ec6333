// The GPU render of one frame: validation, kernel set and pool of the
// queue's device, the plan and its uniforms, one command buffer, commit.
#include "zevuva/metal/metal.h"

#include "kernelsatz.h"
#include "kodieren.h"
#include "mtl.h"
#include "pool.h"
#include "uniforms.h"

#include "render/plan.h"

#include <limits>
#include <memory>

namespace zevuva::metal {

namespace {

mtl::Buffer* buffer(const GpuBild& b) { return static_cast<mtl::Buffer*>(b.puffer); }
mtl::CommandQueue* warteschlange(void* q) { return static_cast<mtl::CommandQueue*>(q); }

// A null fehler discards the message.
void melden(std::string* fehler, std::string text) {
    if (fehler) *fehler = std::move(text);
}

// Checks that the image's rows fit its buffer: 3 or 4 components, and rowBytes a positive multiple
// of 4 of at least width × components × 4 (width 100 with 4 components needs 1600). The buffer
// must hold rowBytes × height bytes. The division below is by a nonzero height, since empty bounds
// were rejected first.
bool pruefe(const GpuBild& b, const char* name, std::string* fehler) {
    auto falsch = [&](const char* text) {
        melden(fehler, std::string(name) + ": " + text);
        return false;
    };
    if (!b.puffer) return falsch("kein Puffer");
    if (b.bounds.empty()) return falsch("leere Bounds");
    if (b.komponenten != 3 && b.komponenten != 4) return falsch("nur RGB/RGBA");
    const int64_t zeile = int64_t(b.bounds.width()) * b.komponenten * 4;
    if (b.rowBytes <= 0 || b.rowBytes % 4 != 0 || b.rowBytes < zeile)
        return falsch("rowBytes ungültig (negativ oder zu klein)");
    // rowBytes * height in 64 bits; a product beyond that is too large anyway.
    const auto hoehe = static_cast<uint64_t>(b.bounds.height());
    const auto rb = static_cast<uint64_t>(b.rowBytes);
    if (rb > std::numeric_limits<uint64_t>::max() / hoehe || mtl::length(buffer(b)) < rb * hoehe)
        return falsch("Puffer kleiner als Bounds × rowBytes");
    return true;
}

}  // namespace

bool render(void* queue, const GpuBild& src, const GpuBild& dst, const Rect& fenster, const Params& p,
            const FrameInfo& fi, bool warten, Messung* messung, std::string* fehler) {
    mtl::AutoreleaseScope scope;
    if (!queue) {
        melden(fehler, "keine Command Queue");
        return false;
    }
    if (!pruefe(src, "Quelle", fehler) || !pruefe(dst, "Ziel", fehler)) return false;
    // The kernels write every window pixel; one outside the destination
    // would land outside its buffer.
    const Rect imZiel = schnitt(fenster, dst.bounds);
    // An empty intersection is no error: nothing is encoded and no slot is taken.
    if (imZiel.empty()) return true;

    mtl::CommandQueue* q = warteschlange(queue);
    mtl::Device* device = mtl::device(q);
    std::shared_ptr<Kernels> kernels = kernelsFuer(device);
    if (!kernels->vollstaendig()) {
        melden(fehler, "Metal-Kernels nicht verfügbar: " + kernels->meldung);
        return false;
    }
    std::shared_ptr<Pool> pool = poolFuer(device);

    const Params cp = clamped(p);
    const detail::Plan plan = detail::planen(imZiel, cp, fi);
    VlUniforms u = uniformsFuellen(plan, cp, src, dst, imZiel);

    // Bounds the device to two command buffers in flight. If the wait fails, slot stays false and
    // the render goes on; nothing signals for it later, so the semaphore count stays balanced.
    const bool slot = mtl::semaphoreWait(pool->imFlug.get(), 10.0);
    auto slotFrei = [&] {
        if (slot) mtl::semaphoreSignal(pool->imFlug.get());
    };
    mtl::Ref<mtl::CommandBuffer> cmd = mtl::commandBuffer(q);
    if (!cmd) {
        slotFrei();
        melden(fehler, "kein Command Buffer");
        return false;
    }
    mtl::setLabel(cmd.get(), "Zevuva Look");
    mtl::Ref<mtl::ComputeEncoder> enc = mtl::computeCommandEncoder(cmd.get());
    if (!enc) {
        slotFrei();
        melden(fehler, "kein Compute-Encoder");
        return false;
    }

    Pufferliste liste;
    const Kodierung k{enc.get(), device, *kernels, *pool, liste};
    const bool kodiert = frameKodieren(k, plan, u, buffer(src), buffer(dst));
    mtl::endEncoding(enc.get());
    if (!kodiert) {
        // Never committed: the buffers go back at once.
        slotFrei();
        zurueck(*pool, liste);
        melden(fehler, "Zwischenpuffer nicht anlegbar");
        return false;
    }

    // The handler holds its own copies of pool, kernels and the buffer list, so they outlive this
    // call. The buffers rejoin the free list only after the GPU has finished with them, and the
    // slot is freed then.
    mtl::addCompletedHandler(cmd.get(), [pool, kernels, liste, slot] {
        zurueck(*pool, liste);
        if (slot) mtl::semaphoreSignal(pool->imFlug.get());
    });
    mtl::commit(cmd.get());
    // Without waiting, neither a GPU error nor the timing is seen, and messung stays untouched.
    if (!warten) return true;

    mtl::waitUntilCompleted(cmd.get());
    // Metal reports GPU start and end times in seconds, hence the factor 1000.
    if (messung) messung->gpuMs = (mtl::GPUEndTime(cmd.get()) - mtl::GPUStartTime(cmd.get())) * 1000.0;
    if (mtl::status(cmd.get()) == mtl::kCommandBufferStatusError) {
        const mtl::Fehler f = mtl::error(cmd.get());
        melden(fehler, "GPU-Fehler: " + (f ? *f : std::string("?")));
        return false;
    }
    return true;
}

// pruefe gets no error string, so a failing check only yields false.
bool cpuLesbar(const GpuBild& bild) {
    mtl::AutoreleaseScope scope;
    // The CPU writes through the image's rows: they must lie in the buffer.
    return bild.puffer && pruefe(bild, "", nullptr) && mtl::storageMode(buffer(bild)) != mtl::kStorageModePrivate &&
           mtl::contents(buffer(bild)) != nullptr;
}

void* inhalt(const GpuBild& bild) {
    mtl::AutoreleaseScope scope;
    return bild.puffer ? mtl::contents(buffer(bild)) : nullptr;
}

// Commits an empty command buffer and blocks until it completes. A null queue, or a command buffer
// that cannot be made, returns without waiting.
void queueAbwarten(void* queue) {
    mtl::AutoreleaseScope scope;
    if (!queue) return;
    mtl::Ref<mtl::CommandBuffer> cmd = mtl::commandBuffer(warteschlange(queue));
    if (!cmd) return;
    mtl::commit(cmd.get());
    mtl::waitUntilCompleted(cmd.get());
}

}  // namespace zevuva::metal
