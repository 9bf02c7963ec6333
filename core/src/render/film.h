// Film character: per-material tone curve, colour matrix and highlight
// desaturation.
#pragma once

#include <zevuva/core.h>

namespace zevuva::detail {

struct FilmKennlinie {
    float g;     // contrast in stops around 18 % grey
    float s;     // shoulder softness
    float t;     // toe softness
    float m[9];  // colour matrix, row-major
    float d;     // highlight desaturation
    float kLin;  // slope of the linear toe segment
};

FilmKennlinie filmKennlinie(Material material);

}  // namespace zevuva::detail
