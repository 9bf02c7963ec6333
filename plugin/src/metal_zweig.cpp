// The GPU branch of the render entry: the frame on the GPU, or rescued on
// the CPU or by the emergency copy when the GPU path fails.
#include <zevuva/metal/metal.h>

#include <string>

#include "effekt.h"

namespace zevuva::plugin {

void ZevuvaLook::renderMetal(void* queue, Bild bild, bool mitQuelle) {
    // In a Metal render the images' data are the host's Metal buffers.
    const metal::GpuBild quelle{const_cast<float*>(bild.quelle.data), bild.quelle.bounds, bild.quelle.komponenten,
                                bild.quelle.rowBytes};
    const metal::GpuBild ziel{bild.ziel.data, bild.ziel.bounds, bild.ziel.komponenten, bild.ziel.rowBytes};
    std::string grund = "keine Quelle verbunden";
    if (mitQuelle && metal::render(queue, quelle, ziel, bild.fenster, bild.p, bild.lage.info, false, nullptr, &grund))
        return;

    bool gerettet = false;
    if (mitQuelle && metal::cpuLesbar(quelle) && metal::cpuLesbar(ziel)) {
        // Work committed earlier may still write these buffers.
        metal::queueAbwarten(queue);
        bild.quelle.data = static_cast<const float*>(metal::inhalt(quelle));
        bild.ziel.data = static_cast<float*>(metal::inhalt(ziel));
        renderCpu(bild);
        gerettet = true;
    } else {
        gerettet = metal::notfall(queue, mitQuelle ? &quelle : nullptr, ziel, bild.fenster);
    }

    // One warning per instance, even when several frames fail at once.
    if (mitQuelle && !metalGemeldet.exchange(true)) {
        sendMessage(OFX::Message::eMessageWarning, "",
                    "Zevuva Look: Metal-Pfad nicht verfügbar (" + grund + ") — " +
                        (gerettet ? "Rückfall aktiv." : "kein Rückfall möglich."));
    }
    if (!gerettet) OFX::throwSuiteStatusException(kOfxStatFailed);
}

}  // namespace zevuva::plugin
