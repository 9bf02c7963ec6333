// The benchmarks' source picture: LogC3-looking RGBA, a soft gradient with a
// grid of bright lights.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace testbild {

inline void fuellen(float* rgba, int breite, int hoehe) {
    for (int y = 0; y < hoehe; ++y) {
        for (int x = 0; x < breite; ++x) {
            float* p = rgba + (static_cast<size_t>(y) * breite + x) * 4;
            const float u = float(x) / breite, v = float(y) / hoehe;
            p[0] = 0.3f + 0.25f * u;
            p[1] = 0.35f + 0.2f * v;
            p[2] = 0.4f + 0.1f * std::sin(20.0f * u * v);
            if (x % 97 < 3 && y % 89 < 3) p[0] = p[1] = p[2] = 0.9f;
            p[3] = 1.0f;
        }
    }
}

}  // namespace testbild
