// Transfer curves between the input encodings and scene-linear light.
#pragma once

#include <zevuva/core.h>

#include <cstddef>

namespace zevuva::detail {

// The five LogC4 constants, evaluated once in double from their closed forms.
struct LogC4Konstanten {
    double a, b, c, s, t;
};
const LogC4Konstanten& logC4Konstanten();

// Encoded value -> linear light, and back. Evaluated in double, rounded to
// float once. Linear and unknown encodings return the argument bit for bit.
float decode(InputSpace raum, float y);
float encode(InputSpace raum, float x);

// The same curves without the final rounding; decode/encode wrap them.
double decodeD(InputSpace raum, double y);
double encodeD(InputSpace raum, double x);

// Row versions for the pipeline's hot loops: the same formulas in double,
// evaluated several lanes at a time. `in` may equal `out`.
void decodeZeile(InputSpace raum, const float* in, float* out, std::size_t n);
void encodeZeile(InputSpace raum, const float* in, float* out, std::size_t n);
// The row versions through the exact vector functions alone; the ones above
// take a faster bounded path where it gives the same floats.
void decodeZeileGenau(InputSpace raum, const float* in, float* out, std::size_t n);
void encodeZeileGenau(InputSpace raum, const float* in, float* out, std::size_t n);

}  // namespace zevuva::detail
