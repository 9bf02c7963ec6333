// Test images that live in stand-in buffers, and the CPU reference.
#pragma once

#include <zevuva/core.h>

#include "zevuva/metal/ersatz.h"
#include "zevuva/metal/metal.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace zevuva::metal::test {

// An image whose memory a stand-in buffer wraps (shared or private).
struct GpuTestbild {
    std::vector<float> speicher;
    Rect bounds;
    int komponenten = 4;
    int64_t rowBytes = 0;
    ersatz::Ref<ersatz::Puffer> puffer;

    GpuTestbild(ersatz::Geraet& g, Rect b, int k, int polster = 0,
                ersatz::Speichermodus modus = ersatz::Speichermodus::Shared)
        : bounds(b), komponenten(k) {
        const int64_t zeile = int64_t(b.width()) * k + polster;
        speicher.assign(static_cast<size_t>(zeile * b.height()), -7.0f);
        rowBytes = zeile * 4;
        puffer = g.newBufferWithBytesNoCopy(speicher.data(), speicher.size() * 4, modus);
    }
    float* px(int x, int y) {
        return speicher.data() + (y - bounds.y1) * (rowBytes / 4) + (x - bounds.x1) * komponenten;
    }
    GpuBild bild() const { return {puffer.handle(), bounds, komponenten, rowBytes}; }
    ImageView view() { return {speicher.data(), bounds, komponenten, rowBytes}; }
    ConstImageView cview() const { return {speicher.data(), bounds, komponenten, rowBytes}; }
};

// A smooth picture with highlights in an encoded range, so every stage works.
inline void bemalen(GpuTestbild& b) {
    for (int y = b.bounds.y1; y < b.bounds.y2; ++y) {
        for (int x = b.bounds.x1; x < b.bounds.x2; ++x) {
            float* p = b.px(x, y);
            p[0] = 0.1f + 0.004f * float(x - b.bounds.x1);
            p[1] = 0.35f + 0.2f * std::sin(0.3f * float(y));
            p[2] = ((x * 7 + y * 3) % 23 == 0) ? 0.95f : 0.25f;
            if (b.komponenten == 4) p[3] = 0.25f + 0.001f * float(x);
        }
    }
}

}  // namespace zevuva::metal::test
