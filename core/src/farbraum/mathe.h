// The scalar maths functions whose results reach the output: SLEEF's
// deterministic forms (no fused multiply-add inside, "cinz"), so a frame does
// not depend on the C library it was rendered with. Bounds: 1 ulp, hypot
// 0.5001 ulp; the same bits as the vector forms in vektor.h.
#pragma once

#include <sleef.h>

namespace zevuva::detail::mathe {

inline double exp(double x) { return Sleef_cinz_expd1_u10purec(x); }
inline double exp2(double x) { return Sleef_cinz_exp2d1_u10purec(x); }
inline double exp10(double x) { return Sleef_cinz_exp10d1_u10purec(x); }
inline double log(double x) { return Sleef_cinz_logd1_u10purec(x); }
inline double log2(double x) { return Sleef_cinz_log2d1_u10purec(x); }
inline double log10(double x) { return Sleef_cinz_log10d1_u10purec(x); }
inline double pow(double x, double e) { return Sleef_cinz_powd1_u10purec(x, e); }
inline double cbrt(double x) { return Sleef_cinz_cbrtd1_u10purec(x); }
inline double asinh(double x) { return Sleef_cinz_asinhd1_u10purec(x); }
inline double sin(double x) { return Sleef_cinz_sind1_u10purec(x); }
inline double hypot(double a, double b) { return Sleef_cinz_hypotd1_u05purec(a, b); }
inline float log2(float x) { return Sleef_cinz_log2f1_u10purec(x); }
inline float exp2(float x) { return Sleef_cinz_exp2f1_u10purec(x); }

}  // namespace zevuva::detail::mathe
