// Display values for the guide's pictures and swatches: a soft shoulder
// that keeps some detail up to about 8, then a 2.2 gamma. The same curve
// as the demo's side-by-side preview, so all pictures read alike.
#pragma once

#include <algorithm>
#include <cmath>

namespace zevuva::guide {

inline float anzeige(float linear) {
    const float x = std::max(0.0f, linear) * 1.5f;
    const float abgebildet = x * (1.0f + x / 64.0f) / (1.0f + x);
    return std::pow(std::min(abgebildet, 1.0f), 1.0f / 2.2f);
}

}  // namespace zevuva::guide
