// One instance rendering frames and tiles on eight threads at once, while
// the main thread searches and reloads the lens sets.
#include <thread>

#include "ofxImageEffect.h"
#include "plugin/hilfen.h"

namespace zevuva::plugin::test {
namespace {

constexpr int kFrames = 4;
const OfxRectI kBild{0, 0, 160, 96};

RenderRequest anfrage(int frame, int threads) {
    RenderRequest r;
    r.time = frame;
    r.window = kBild;
    r.bands = 5;
    r.threads = threads;
    return r;
}

TEST(Parallel, AchtThreadsWieNacheinander) {
    Effekt effekt(beispielCache());
    auto fx = effekt.instanz();
    einstellen(*fx, kVoll);
    fx->connect(kOfxImageEffectSimpleSourceClipName, testbild(kBild, Components::RGBA));

    std::vector<Image> nacheinander, zugleich;
    for (int f = 0; f < kFrames; ++f) {
        nacheinander.emplace_back(kBild, Components::RGBA);
        zugleich.emplace_back(kBild, Components::RGBA);
        fx->render(nacheinander.back(), anfrage(f, 1));
    }

    // Four frames at once, each cut into tiles on two threads.
    std::vector<std::thread> threads;
    for (int f = 0; f < kFrames; ++f) threads.emplace_back([&, f] { fx->render(zugleich[size_t(f)], anfrage(f, 2)); });
    for (const char* suche : {"kestrel", "", "vaskor prime"}) fx->setValue("satz_suche", std::string(suche));
    fx->pressButton("saetze_neu_laden");
    for (auto& t : threads) t.join();

    for (int f = 0; f < kFrames; ++f) EXPECT_TRUE(gleichePixel(zugleich[size_t(f)], nacheinander[size_t(f)])) << "frame " << f;
    EXPECT_FALSE(gleichePixel(nacheinander[0], nacheinander[1]));  // the frames differ

    // Tiles put together give the whole frame.
    Image ganz(kBild, Components::RGBA);
    RenderRequest r = anfrage(2, 1);
    r.bands = 1;
    fx->render(ganz, r);
    EXPECT_TRUE(gleichePixel(ganz, nacheinander[2]));
}

}  // namespace
}  // namespace zevuva::plugin::test
