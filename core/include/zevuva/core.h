// Public types of the image core: parameter record, rectangles, image views,
// frame context, and the entry points shared by the CPU and GPU renders.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zevuva {

// Half-open pixel rectangle in render pixels.
struct Rect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;

    constexpr bool empty() const { return x2 <= x1 || y2 <= y1; }
    constexpr int32_t width() const { return x2 - x1; }
    constexpr int32_t height() const { return y2 - y1; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Larger lower edges, smaller upper edges; an empty result is all zeros.
constexpr Rect schnitt(const Rect& a, const Rect& b) {
    Rect r{a.x1 > b.x1 ? a.x1 : b.x1, a.y1 > b.y1 ? a.y1 : b.y1,
           a.x2 < b.x2 ? a.x2 : b.x2, a.y2 < b.y2 ? a.y2 : b.y2};
    return r.empty() ? Rect{} : r;
}

// Non-owning view of a 32-bit float RGB or RGBA image.
struct ImageView {
    float* data = nullptr;
    Rect bounds;
    int32_t komponenten = 4;
    int64_t rowBytes = 0;
};

struct ConstImageView {
    const float* data = nullptr;
    Rect bounds;
    int32_t komponenten = 4;
    int64_t rowBytes = 0;
};

struct FrameInfo {
    int32_t vollBreite = 0;
    int32_t vollHoehe = 0;
    double skalaX = 1.0;
    double skalaY = 1.0;
    double pixelAspekt = 1.0;
    int32_t frame = 0;
    Rect bild;
};

enum class InputSpace : int32_t {
    DaVinciIntermediate = 0,
    LogC3 = 1,
    LogC4 = 2,
    ACEScct = 3,
    Rec709 = 4,
    Linear = 5,
    SLog3 = 6,
    VLog = 7,
    CanonLog3 = 8,
    Log3G10 = 9,
    AppleLog = 10,
    FLog2 = 11,
    NLog = 12,
    FilmGen5 = 13,
};

enum class Material : int32_t {
    TageslichtFein = 0,
    TageslichtMittel = 1,
    KunstlichtMittel = 2,
    KunstlichtGrob = 3,
};

enum class StreifenTon : int32_t {
    Blau = 0,
    Cyan = 1,
    Bernstein = 2,
    Weiss = 3,
};

// One frame's effect parameters, named after the host parameters.
struct Params {
    InputSpace eingangsraum = InputSpace::DaVinciIntermediate;
    double brennweite_mm = 35.0;
    double verzeichnung_k1 = 0.0;
    double squeeze = 1.0;
    double auffuellen = 1.0;
    double ca_versatz = 0.0;
    double schaerfe_mitte = 1.0;
    double schaerfe_rand = 1.0;
    double vignette_blenden = 0.0;
    double schleier = 0.0;
    double streifen_laenge = 0.0;
    double streifen_staerke = 0.5;
    StreifenTon streifen_ton = StreifenTon::Blau;
    double objektiv_menge = 1.0;
    double diffusion = 0.0;
    double diffusion_radius = 0.02;
    Material material = Material::KunstlichtMittel;
    double korn = 0.4;
    double korn_groesse = 1.0;
    int32_t korn_seed = 0;
    double halation = 0.3;
    double halation_radius = 0.008;
    double filmcharakter = 0.0;
    double kornverlauf = 0.0;
    double bildstand = 0.0;
    int32_t bildstand_seed = 0;
    double flackern = 0.0;
    int32_t flackern_seed = 0;
    int32_t bildfenster = 0;
    double bildfenster_rundung = 0.3;
    double bildfenster_weich = 0.3;
    double mix = 1.0;

    friend bool operator==(const Params&, const Params&) = default;
};

// Every field in range, NaN replaced by the field's default.
Params clamped(const Params& p);

// True when the parameters leave the picture unchanged.
bool isNeutral(const Params& p);

// Renders the pixels of `fenster` that lie inside dst.bounds into dst and
// nothing else. `threads` is the most threads any stage may use; below 2 the
// calling thread does all work. Throws std::bad_alloc when the frame's planes
// cannot be allocated; the window may then be partly written.
void render(const ConstImageView& src, const ImageView& dst, const Rect& fenster, const Params& p,
            const FrameInfo& f, int threads);

// Source rectangle that rendering `fenster` reads.
Rect requiredInput(const Rect& fenster, const Params& p, const FrameInfo& f);

// Bytes of the planes a one-thread render of `fenster` from a source over
// `quelle` holds at its peak: what a host budgets per frame in flight. The
// row buffers of the blurs (a few hundred kilobytes) are left out.
size_t arbeitsSpeicher(const Rect& quelle, const Rect& fenster, const Params& p, const FrameInfo& f);

}  // namespace zevuva
