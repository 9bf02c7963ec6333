// The CPU paths: the render pipeline is built once per instruction set, and
// each process runs the widest one its CPU can execute. Every path gives the
// same bits.
#pragma once

#include "render/render_intern.h"

#include <optional>
#include <string>
#include <string_view>

namespace zevuva::detail {

// `Basis` is the architecture's baseline (x86-64, or NEON on arm64).
enum class Pfad { Basis, Avx2, Avx512 };

inline constexpr Pfad kPfade[] = {Pfad::Basis, Pfad::Avx2, Pfad::Avx512};

// The names ZEVUVA_CPU takes: "baseline", "avx2", "avx512".
const char* pfadName(Pfad pfad);
std::optional<Pfad> pfadAusName(std::string_view name);

// Built into this binary and executable on this CPU.
bool pfadLaeuft(Pfad pfad);

// The path of this process: ZEVUVA_CPU if it names one that runs, else the
// widest that runs. Chosen on first use; a forced path that cannot run is
// reported once on stderr.
Pfad gewaehlterPfad();

// The widest path that runs, never above `wunsch`, with the notice for
// stderr when it is not the wish itself (empty when it is).
Pfad pfadFuer(Pfad wunsch, std::string* hinweis);

// The path for a value of ZEVUVA_CPU (null or empty: none set), with the
// notice for stderr when the value cannot be followed.
Pfad pfadAusUmgebung(const char* wert, std::string* hinweis);

// The whole render on the given path, or the widest below it that runs.
void renderAufPfad(Pfad pfad, const ConstImageView& src, const ImageView& dst, const Rect& fenster, const Params& p,
                   const FrameInfo& f, int threads, RenderStatistik* statistik);

}  // namespace zevuva::detail

// The pipeline of each path, in a namespace of its own: the wider paths'
// objects keep only these names visible (core/CMakeLists.txt).
namespace zevuva::detail::basis {
void pipeline(const ConstImageView& src, const ImageView& dst, const Rect& fenster, const Params& p,
              const FrameInfo& f, int threads, RenderStatistik* statistik);
}
namespace zevuva::detail::avx2 {
void pipeline(const ConstImageView& src, const ImageView& dst, const Rect& fenster, const Params& p,
              const FrameInfo& f, int threads, RenderStatistik* statistik);
}
namespace zevuva::detail::avx512 {
void pipeline(const ConstImageView& src, const ImageView& dst, const Rect& fenster, const Params& p,
              const FrameInfo& f, int threads, RenderStatistik* statistik);
}
