// UHD frames through the bundle, as a host renders them, against the core's
// render called directly with the same parameters, alternating in one loop
// so that both see the same machine. Counters: each path's mean and fastest
// milliseconds, and the bundle's overhead in percent of the core's fastest
// frame. One thread, as the effect renders each frame on the host's calling
// thread.
#include <zevuva/core.h>
#include <zevuva/huelle/parameter.h>
#include <zevuva/ofxhost/host.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ofxImageEffect.h"
#include "bundle_voreinstellungen.h"

namespace {

using namespace zevuva;
using namespace zevuva::ofxhost;

constexpr int kBreite = 3840, kHoehe = 2160;

using voreinstellungen::kStandard;
using voreinstellungen::kVoll;
using voreinstellungen::Werte;

std::shared_ptr<Image> quelle() {
    static std::shared_ptr<Image> bild = [] {
        auto b = std::make_shared<Image>(OfxRectI{0, 0, kBreite, kHoehe}, Components::RGBA);
        for (int y = 0; y < kHoehe; ++y)
            for (int x = 0; x < kBreite; ++x) {
                float* p = b->pixel(x, y);
                const float u = float(x) / kBreite, v = float(y) / kHoehe;
                p[0] = 0.3f + 0.25f * u;
                p[1] = 0.35f + 0.2f * v;
                p[2] = 0.4f + 0.1f * u * v;
                if (x % 97 < 3 && y % 89 < 3) p[0] = p[1] = p[2] = 0.9f;
                p[3] = 1.0f;
            }
        return b;
    }();
    return bild;
}

void BM_BundleGegenKern(benchmark::State& state) {
    const Werte& werte = state.range(0) == 0 ? kStandard : kVoll;
    ::setenv("ZEVUVA_RUDAZI_CACHE", "", 1);
    Bundle bundle(ZEVUVA_LOOK_BUNDLE);
    auto fx = bundle.plugin("org.zevuva.look").createInstance(Context::Filter);
    const Params p = voreinstellungen::parameter(werte);
    voreinstellungen::setzen(*fx, werte);
    const auto src = quelle();
    fx->connect(kOfxImageEffectSimpleSourceClipName, src);
    const OfxRectI b{0, 0, kBreite, kHoehe};
    Image ausBundle(b, Components::RGBA), ausKern(b, Components::RGBA);
    const Rect bild{0, 0, kBreite, kHoehe};
    const ConstImageView sv{static_cast<const float*>(src->data()), bild, 4, src->rowBytes()};
    const ImageView dv{static_cast<float*>(ausKern.data()), bild, 4, ausKern.rowBytes()};
    FrameInfo info;
    info.vollBreite = kBreite;
    info.vollHoehe = kHoehe;
    info.bild = bild;
    RenderRequest r;
    r.window = b;

    // One untimed frame each: first calls bind symbols and fault in pages.
    fx->render(ausBundle, r);
    zevuva::render(sv, dv, bild, p, info, 1);

    using Uhr = std::chrono::steady_clock;
    double bundleS = 0, kernS = 0;
    double bundleMin = 1e30, kernMin = 1e30;
    int frame = 0;
    for (auto _ : state) {
        r.time = info.frame = frame;
        // Each path goes first every other frame, so neither gains from order.
        const auto zeit = [](auto&& arbeit) {
            const auto t0 = Uhr::now();
            arbeit();
            return std::chrono::duration<double>(Uhr::now() - t0).count();
        };
        const auto durchBundle = [&] { fx->render(ausBundle, r); };
        const auto direkt = [&] { zevuva::render(sv, dv, bild, p, info, 1); };
        double b = 0, k = 0;
        if (frame++ % 2 == 0) {
            b = zeit(durchBundle);
            k = zeit(direkt);
        } else {
            k = zeit(direkt);
            b = zeit(durchBundle);
        }
        bundleS += b;
        kernS += k;
        bundleMin = std::min(bundleMin, b);
        kernMin = std::min(kernMin, k);
        state.SetIterationTime(b + k);
        if (std::memcmp(ausBundle.data(), ausKern.data(), size_t(kBreite) * kHoehe * 16) != 0) {
            state.SkipWithError("bundle and core render different pixels");
            break;
        }
    }
    const double n = double(state.iterations());
    state.counters["bundle_ms"] = 1e3 * bundleS / n;
    state.counters["kern_ms"] = 1e3 * kernS / n;
    // The fastest frame of each path: what other load on the machine did
    // not slow down.
    state.counters["bundle_min_ms"] = 1e3 * bundleMin;
    state.counters["kern_min_ms"] = 1e3 * kernMin;
    state.counters["mehr_%"] = 100.0 * (bundleMin - kernMin) / kernMin;
    state.SetLabel(state.range(0) == 0 ? "UHD standard" : "UHD voll");
}

BENCHMARK(BM_BundleGegenKern)->ArgName("preset")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(10.0);

}  // namespace
