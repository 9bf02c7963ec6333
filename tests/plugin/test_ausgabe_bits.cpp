// The bundle's output bits, pinned as x86-64 renders them: the same hashes
// hold on every CPU path (ZEVUVA_CPU), on emulated CPUs and on arm64
// (scripts/arm64-test), non-finite input included.
#include "core/sonderwerte.h"
#include "plugin/hilfen.h"

#include "ofxImageEffect.h"

#include <cstdio>

namespace zevuva::plugin::test {
namespace {

// One row of the table below: the settings applied in order, the pixel layout, the render time,
// how many bands and threads render it, whether special values are scattered into the source, and
// the hash the output must give.
struct BitFall {
    const char* name;
    Einstellungen werte;
    Components art;
    double zeit;
    int baender;
    bool sonderwerte;
    uint64_t erwartet;
    // gtest prints the case by its name instead of its raw bytes.
    friend void PrintTo(const BitFall& f, std::ostream* os) { *os << f.name; }
};

// Takes the list by value, so kVoll itself is never changed. The new pair goes after any earlier
// pair with the same name, and einstellen applies pairs in order. So mit(kVoll, "eingangsraum", 5)
// first sets eingangsraum to 1 and then to 5, and 5 is what renders.
Einstellungen mit(Einstellungen e, const std::string& name, double wert) {
    e.emplace_back(name, wert);
    return e;
}

// Hashes the frame one row at a time, starting at pixel(b.x1, y). The running hash is passed in as
// the seed for the next row, so the result depends on every row and on their order.
uint64_t hash(const Image& bild) {
    const OfxRectI b = bild.bounds();
    uint64_t h = 1469598103934665603ull;
    const size_t zeile = size_t(b.x2 - b.x1) * size_t(bild.componentCount());
    for (int y = b.y1; y < b.y2; ++y) h = testhilfe::fnv1a(bild.pixel(b.x1, y), zeile, h);
    return h;
}

class AusgabeBits : public ::testing::TestWithParam<BitFall> {};

TEST_P(AusgabeBits, WieAufX86) {
    const BitFall& f = GetParam();
    // Each case gets a fresh bundle and instance, so no earlier case's state reaches the render.
    Effekt effekt("");
    auto fx = effekt.instanz();
    einstellen(*fx, f.werte);
    const OfxRectI rahmen{0, 0, 120, 68};
    auto quelle = testbild(rahmen, f.art);
    if (f.sonderwerte) {
        // Writes the special values over the gradient through the callback. The 120 x 68 size
        // matches rahmen, so every write lands inside the source.
        testhilfe::sonderwerteVerteilen(120, 68, quelle->componentCount(),
                                        [&](int x, int y, int k, float wert) { quelle->pixel(x, y)[k] = wert; });
    }
    fx->connect(kOfxImageEffectSimpleSourceClipName, quelle);
    Image ziel(rahmen, f.art);
    RenderRequest r;
    r.time = f.zeit;
    r.window = rahmen;
    // The band count and the thread count are set together, so the one-band cases also run
    // single-threaded.
    r.bands = r.threads = f.baender;
    fx->render(ziel, r);
    const uint64_t h = hash(ziel);
    char text[32];
    // The failure message shows the actual hash in the same literal form the table uses.
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, f.erwartet) << f.name << " gives " << text;
}

// Short aliases keep the table rows on one line each.
const Components RGBA = Components::RGBA, RGB = Components::RGB;

// Each case's name becomes its test name, so a failing row is reported by name.
INSTANTIATE_TEST_SUITE_P(
    Faelle, AusgabeBits,
    ::testing::Values(BitFall{"standard", {}, RGBA, 7, 1, false, 0xdc4442c19ffee516ull},
                      BitFall{"voll", kVoll, RGBA, 1001, 1, false, 0x1baf2874d355b745ull},
                      BitFall{"voll_rgb_3_baender", kVoll, RGB, -12, 3, false, 0x9de22d9d967ccd70ull},
                      BitFall{"voll_linear_8_baender", mit(kVoll, "eingangsraum", 5), RGBA, 31, 8, false, 0x000855ebf889aec5ull},
                      BitFall{"voll_sonderwerte", kVoll, RGBA, 31, 1, true, 0x631bc6ee35fa54f1ull},
                      BitFall{"voll_sonderwerte_rgb_3_baender", mit(kVoll, "mix", 0.7), RGB, 5, 3, true, 0xa35771b8143ce58bull}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zevuva::plugin::test
