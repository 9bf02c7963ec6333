// Loads the test bundles through the host library and drives them through
// the C interface: description, rendering, parameters, messages, failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "zevuva/ofxhost/host.h"

using namespace zevuva::ofxhost;

namespace zevuva::ofxhost {
// Test listings name the cases, not their bytes.
void PrintTo(PluginEditDelivery d, std::ostream* os) { *os << (d == PluginEditDelivery::Reentrant ? "reentrant" : "deferred"); }
}  // namespace zevuva::ofxhost

namespace {
// The bundle directory comes from the ZEVUVA_TEST_BUNDLES macro.
const std::filesystem::path kBundles = ZEVUVA_TEST_BUNDLES;
const std::string kGain = "net.zevuva.test.gain";

// The gain plug-in's bundle file sits in that directory.
std::filesystem::path gainBundle() { return kBundles / "ZevuvaTestGain.ofx.bundle"; }

// A source whose pixels encode their position, so misplaced rows show.
std::shared_ptr<Image> makeSource(OfxRectI b, Components c, RowOrder order, int padding) {
  // The arguments are bounds, components, float depth, row order and padding, taken from the
  // layout under test.
  auto img = std::make_shared<Image>(b, c, BitDepth::Float, order, padding);
  for (int y = b.y1; y < b.y2; ++y)
    for (int x = b.x1; x < b.x2; ++x) {
      float* p = img->pixel(x, y);
      // Example: pixel (3,2), component 1 holds 0.03 + 0.2 + 1 = 1.23; each position and channel
      // differs, so a swapped row or channel changes the value.
      for (int k = 0; k < img->componentCount(); ++k) p[k] = static_cast<float>(x * 0.01 + y * 0.1 + k);
    }
  return img;
}
}  // namespace

// Describes the gain plug-in through the host and checks that its declared properties arrive
// unchanged.
TEST(OfxHost, DescribesThePluginThroughTheCInterface) {
  Bundle bundle(gainBundle());
  // The bundle must list exactly one plug-in, the gain.
  ASSERT_EQ(bundle.pluginIds(), std::vector<std::string>{kGain});
  Plugin& plugin = bundle.plugin(kGain);
  EXPECT_EQ(plugin.versionMajor(), 1u);
  EXPECT_EQ(plugin.versionMinor(), 2u);
  Properties d = plugin.descriptor();
  EXPECT_EQ(d.getString(kOfxPropLabel), "Gain");
  EXPECT_EQ(d.getStrings(kOfxImageEffectPropSupportedContexts),
            (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(d.getStrings(kOfxImageEffectPropSupportedPixelDepths), std::vector<std::string>{kOfxBitDepthFloat});
  EXPECT_EQ(d.getString(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderFullySafe);
  // The Metal flag is read back as the string "true".
  EXPECT_EQ(d.getString(kOfxImageEffectPropMetalRenderSupported), "true");

  // Both contexts are checked because describeInContext runs once for each.
  for (Context c : {Context::Filter, Context::General}) {
    Properties gain = plugin.paramDescriptor(c, "gain");
    EXPECT_EQ(gain.getDouble(kOfxParamPropMax), 4.0);
    EXPECT_EQ(gain.getDouble(kOfxParamPropDisplayMax), 2.0);
    EXPECT_EQ(gain.getDouble(kOfxParamPropDefault), 1.0);
    EXPECT_EQ(gain.getDouble(kOfxParamPropIncrement), 0.01);
    // The parent property holds the group's name.
    EXPECT_EQ(gain.getString(kOfxParamPropParent), "gruppe");
    EXPECT_EQ(plugin.paramDescriptor(c, "mode").getStrings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Normal", "Hell", "Kaputt", "Speicher"}));
    EXPECT_EQ(plugin.paramDescriptor(c, "note").getInt(kOfxParamPropPersistant), 0);
    // The page children come back in the order they were added.
    EXPECT_EQ(plugin.paramDescriptor(c, "Seite").getStrings(kOfxParamPropPageChild),
              (std::vector<std::string>{"gruppe", "gain"}));
    EXPECT_EQ(plugin.paramDescriptor(c, "rebuild").getString(kOfxParamPropType), kOfxParamTypePushButton);
    EXPECT_EQ(plugin.clipDescriptor(c, kOfxImageEffectSimpleSourceClipName).getStrings(kOfxImageEffectPropSupportedComponents),
              (std::vector<std::string>{kOfxImageComponentRGBA, kOfxImageComponentRGB}));
  }
}

// Layout holds one image geometry to render through; name doubles as the test name.
struct Layout {
  const char* name;
  OfxRectI bounds;
  Components components;
  RowOrder order;
  int padding;
};

// Printing only the name makes failures show the case instead of raw bytes.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class Rendering : public ::testing::TestWithParam<Layout> {};

// Animated gain, several bands on several threads, and image layouts with
// negative row bytes, padding and origins away from zero.
TEST_P(Rendering, MatchesGainAtTimeInEveryBand) {
  // Checks rendering on each layout with an animated gain, split into bands across threads.
  const Layout l = GetParam();
  Bundle bundle(gainBundle());
  auto fx = bundle.plugin(kGain).createInstance(Context::Filter);
  // Keys of 1.0 at time 0 and 3.0 at time 10; the check below expects 2.0 at time 5, midway
  // between them.
  fx->setValueAtTime("gain", 0, 1.0);
  fx->setValueAtTime("gain", 10, 3.0);
  EXPECT_EQ(fx->keyCount("gain"), 2u);
  auto src = makeSource(l.bounds, l.components, l.order, l.padding);
  fx->connect(kOfxImageEffectSimpleSourceClipName, src);
  Image out(l.bounds, l.components, BitDepth::Float, l.order, l.padding);
  RenderRequest r;
  r.time = 5;
  // The window starts one column right of the image and reaches 7 rows above it, so column x1 must
  // stay 0 and rows beyond the image must be left alone.
  r.window = {l.bounds.x1 + 1, l.bounds.y1, l.bounds.x2, l.bounds.y2 + 7};  // sticks out at the top
  // There are more bands (7) than threads (4), so threads take several bands each.
  r.bands = 7;
  r.threads = 4;
  fx->render(out, r);
  for (int y = l.bounds.y1; y < l.bounds.y2; ++y)
    for (int x = l.bounds.x1; x < l.bounds.x2; ++x)
      for (int k = 0; k < out.componentCount(); ++k) {
        // The first column lies outside the window and must stay 0; every other pixel must be
        // twice its source.
        const float want = x == l.bounds.x1 ? 0.f : 2.f * src->pixel(x, y)[k];
        ASSERT_FLOAT_EQ(out.pixel(x, y)[k], want) << l.name << " at " << x << "," << y << " c" << k;
      }
}

// The three layouts are bottom-up unpadded; top-down RGB with 12 padding bytes and odd sizes; and
// an origin at negative coordinates.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Rendering,
    ::testing::Values(Layout{"rgba", {0, 0, 32, 24}, Components::RGBA, RowOrder::BottomUp, 0},
                      Layout{"rgb_top_down_padded", {0, 0, 17, 9}, Components::RGB, RowOrder::TopDown, 12},
                      Layout{"rgba_negative_origin", {-40, -13, 5, 20}, Components::RGBA, RowOrder::TopDown, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames connected per time render at once, each from its own image; a
// time without its own frame falls back to the image for every time.
TEST(OfxHost, FramesPerTimeRenderConcurrently) {
  // Checks concurrent rendering from per-time frames and the fallback to the image connected for
  // every time.
  Bundle bundle(gainBundle());
  auto fx = bundle.plugin(kGain).createInstance(Context::Filter);
  const OfxRectI b{0, 0, 16, 12};
  const std::string clip = kOfxImageEffectSimpleSourceClipName;
  // The image for every time is larger (32 wide) and filled with 9, so both its pixels and its
  // region differ from the frames'.
  auto every = std::make_shared<Image>(OfxRectI{0, 0, 32, 24}, Components::RGBA);
  every->fill({9, 9, 9, 9});
  fx->connect(clip, every);
  std::vector<std::shared_ptr<Image>> frames;
  for (int t = 0; t < 6; ++t) {
    frames.push_back(std::make_shared<Image>(b, Components::RGBA));
    // Frame t holds (t, t+0.5, 1, 1); gain stays at its default 1, so component 1 of the output
    // must read t+0.5.
    frames.back()->fill({float(t), float(t) + 0.5f, 1, 1});
    fx->connectFrame(clip, t, frames.back());
  }
  std::vector<std::unique_ptr<Image>> outs;
  for (size_t t = 0; t < frames.size(); ++t) outs.push_back(std::make_unique<Image>(b, Components::RGBA));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < frames.size(); ++t)
    threads.emplace_back([&, t] {
      RenderRequest r;
      r.time = double(t);
      r.window = b;
      fx->render(*outs[t], r);
    });
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < frames.size(); ++t) EXPECT_EQ(outs[t]->pixel(3, 4)[1], float(t) + 0.5f) << "time " << t;
  // The region at time 2 follows frame 2's 16-wide bounds, not the fallback image's 32.
  EXPECT_EQ(fx->regionOfDefinition(2)->x2, 16);

  // Passing nullptr removes frame 2, so time 2 falls back to the image for every time: values of 9
  // and a width of 32.
  fx->connectFrame(clip, 2, nullptr);
  Image out(b, Components::RGBA);
  RenderRequest r;
  r.time = 2;
  r.window = b;
  fx->render(out, r);
  EXPECT_EQ(out.pixel(3, 4)[1], 9.f);
  EXPECT_EQ(fx->regionOfDefinition(2)->x2, 32);
  // Per-time frames are refused for the output clip.
  EXPECT_THROW(fx->connectFrame(kOfxImageEffectOutputClipName, 0, every), Error);
}

// A GPU of the host's own: records what the host asks of it.
struct ProtokollQueue : MetalQueue {
  // The address of queue serves as the handle; being non-null, it makes the plug-in log "metal
  // queue".
  int queue = 0;  // its handle's target
  std::vector<std::pair<std::uint64_t, bool>> buffers;  // length, GPU-only
  int finished = 0;
  void* handle() override { return &queue; }
  // Each request is recorded; the returned pointer has an empty deleter, so the memory stays owned
  // by the image.
  std::shared_ptr<void> buffer(void* memory, std::uint64_t length, bool gpuOnly) override {
    buffers.emplace_back(length, gpuOnly);
    return std::shared_ptr<void>(memory, [](void*) {});
  }
  // finish counts how often the host waited on the queue.
  void finish() override { ++finished; }
};

// Checks the identity, region-of-definition and region-of-interest actions and the Metal render
// path.
TEST(OfxHost, IdentityRegionsAndMetal) {
  Bundle bundle(gainBundle());
  auto fx = bundle.plugin(kGain).createInstance(Context::General);
  auto src = std::make_shared<Image>(OfxRectI{10, 20, 110, 70}, Components::RGBA);
  src->pixelAspect = 2.0;
  fx->connect(kOfxImageEffectSimpleSourceClipName, src);

  // The gain is still at its default 1, so the instance is an identity on the source at the same
  // time, 3.
  auto id = fx->isIdentity(3, {0, 0, 10, 10});
  ASSERT_TRUE(id);
  EXPECT_EQ(id->clip, kOfxImageEffectSimpleSourceClipName);
  EXPECT_EQ(id->time, 3);
  fx->setValue("gain", 0.5);
  // Once the gain is 0.5, the identity check returns nothing.
  EXPECT_FALSE(fx->isIdentity(3, {0, 0, 10, 10}));

  auto rod = fx->regionOfDefinition(0);
  ASSERT_TRUE(rod);
  // Source x runs from 10 to 110; times aspect 2, that gives 20 to 220; y is unscaled, so y2 stays
  // 70.
  EXPECT_EQ(rod->x1, 20);  // pixel aspect 2 stretches x
  EXPECT_EQ(rod->x2, 220);
  EXPECT_EQ(rod->y2, 70);

  fx->setValue("margin", 3);
  // With margin 3, a region of {0,0,50,40} becomes x1 -3 and y2 43 on the source.
  auto rois = fx->regionsOfInterest(0, {0, 0, 50, 40});
  EXPECT_EQ(rois.at(kOfxImageEffectSimpleSourceClipName).x1, -3);
  EXPECT_EQ(rois.at(kOfxImageEffectSimpleSourceClipName).y2, 43);

  auto queue = std::make_shared<ProtokollQueue>();
  Image out({0, 0, 4, 4}, Components::RGBA);
  RenderRequest r;
  r.window = {0, 0, 4, 4};
  // With a queue set, the plug-in takes its Metal branch: no pixels are written and exactly one
  // log message is sent.
  r.metal = queue;
  fx->render(out, r);
  ASSERT_EQ(fx->messages().size(), 1u);
  EXPECT_EQ(fx->messages()[0].text, "metal queue");
  // The output as a buffer over its 4 x 4 pixels, and the host waited for
  // the queue before the render returned.
  ASSERT_EQ(queue->buffers.size(), 1u);
  // Here 4 x 4 RGBA float pixels make 16 pixels x 16 bytes = 256 bytes, and the buffer is not
  // GPU-only.
  EXPECT_EQ(queue->buffers[0], std::make_pair(std::uint64_t{4 * 4 * 16}, false));
  EXPECT_EQ(queue->finished, 1);
}

// A host built without Metal refuses a render that brings a queue, yet still renders on the CPU.
TEST(OfxHost, MetalNeedsTheHostFeature) {
  HostOptions o;
  o.metal = false;
  Bundle bundle(gainBundle(), o);
  auto fx = bundle.plugin(kGain).createInstance(Context::Filter);
  Image out({0, 0, 2, 2}, Components::RGBA);
  RenderRequest r;
  r.window = {0, 0, 2, 2};
  r.metal = std::make_shared<ProtokollQueue>();
  EXPECT_THROW(fx->render(out, r), Error);
  r.metal = nullptr;
  EXPECT_NO_THROW(fx->render(out, r));  // the CPU path still works
}

class PluginEdits : public ::testing::TestWithParam<PluginEditDelivery> {};

// A user edit makes the plug-in set another parameter; both host styles
// deliver that as a plug-in edit, the re-entrant one nested in the first.
TEST_P(PluginEdits, ReachThePluginAsPluginEdits) {
  // The same edit scenario runs under each plug-in-edit delivery style.
  HostOptions o;
  o.pluginEdits = GetParam();
  Bundle bundle(gainBundle(), o);
  auto fx = bundle.plugin(kGain).createInstance(Context::Filter);
  // A user edit of mode to 1 makes the plug-in set note and a warning.
  fx->setValue("mode", 1);

  const std::string text = "Modus 1: 100% %s %n";
  EXPECT_EQ(fx->getString("note"), text);
  ASSERT_TRUE(fx->persistentMessage());
  EXPECT_EQ(fx->persistentMessage()->text, text);
  EXPECT_EQ(fx->persistentMessage()->type, kOfxMessageWarning);

  const auto changes = fx->changes();
  ASSERT_EQ(changes.size(), 2u);
  // The re-entrant host lists the nested note change before mode's; the deferred host lists it
  // after.
  const Change& mode = GetParam() == PluginEditDelivery::Reentrant ? changes[1] : changes[0];
  const Change& note = GetParam() == PluginEditDelivery::Reentrant ? changes[0] : changes[1];
  EXPECT_EQ(mode.name, "mode");
  EXPECT_EQ(mode.reason, ChangeReason::UserEdit);
  EXPECT_EQ(note.name, "note");
  EXPECT_EQ(note.reason, ChangeReason::PluginEdit);
  // The note change must be recorded at a depth above zero and must have completed with
  // kOfxStatOK.
  EXPECT_GT(note.depth, 0);
  EXPECT_EQ(note.status, kOfxStatOK);

  std::vector<std::string> texts;
  for (const auto& m : fx->messages()) texts.push_back(m.text);
  // Both the message sent by the mode handler and the log line from the note handler must have
  // been received.
  EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "note by plug-in"), texts.end());
}

INSTANTIATE_TEST_SUITE_P(Hosts, PluginEdits,
                         ::testing::Values(PluginEditDelivery::Deferred, PluginEditDelivery::Reentrant),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// Features switches three optional host features off or on per test case.
struct Features {
  const char* name;
  bool keyframeCounts;
  bool editBlocks;
  bool persistentMessages;
};

// Printing only the name keeps test names readable.
void PrintTo(const Features& f, std::ostream* os) { *os << f.name; }

class SparseHosts : public ::testing::TestWithParam<Features> {};

// Options reset and refilled at instance time, an edit block, and a key or
// a plain value depending on animation; hosts lacking features still work.
TEST_P(SparseHosts, ButtonHandlerSurvivesMissingFeatures) {
  const Features f = GetParam();
  HostOptions o;
  o.keyframeCounts = f.keyframeCounts;
  o.editBlocks = f.editBlocks;
  o.persistentMessages = f.persistentMessages;
  Bundle bundle(gainBundle(), o);
  auto fx = bundle.plugin(kGain).createInstance(Context::Filter);
  // The warning from the mode edit exists only where the host supports persistent messages.
  fx->setValue("mode", 1);
  EXPECT_EQ(fx->persistentMessage().has_value(), f.persistentMessages);

  // Time 4 is the time at which the button's keyed edit takes effect.
  fx->setTime(4);
  // With gain unanimated, rebuild must set a plain 2.0 and add no key; the "Neu" block is recorded
  // only where edit blocks are supported, and the warning is always gone.
  fx->pressButton("rebuild");
  EXPECT_EQ(fx->choiceOptions("mode"), (std::vector<std::string>{"Eins", "Zwei", "Drei", "Vier"}));
  EXPECT_EQ(fx->getDouble("gain"), 2.0);
  EXPECT_EQ(fx->keyCount("gain"), 0u);
  EXPECT_EQ(fx->editBlocks(), f.editBlocks ? std::vector<std::string>{"Neu"} : std::vector<std::string>{});
  EXPECT_FALSE(fx->persistentMessage());

  // Animated now: with key counts the plug-in keys the change time.
  fx->setValueAtTime("gain", 0, 1.0);
  fx->setValueAtTime("gain", 8, 1.0);
  fx->pressButton("rebuild");
  EXPECT_EQ(fx->getDouble("gain", 4), 2.0);
  EXPECT_EQ(fx->keyCount("gain"), 3u);
}

// The variants cover the full host, the host without key counts, the host without edit blocks, and
// the host with none of the three features.
INSTANTIATE_TEST_SUITE_P(Hosts, SparseHosts,
                         ::testing::Values(Features{"full", true, true, true}, Features{"no_keys", false, true, true},
                                           Features{"no_edit_blocks", true, false, true},
                                           Features{"bare", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Hosts that keep the options of a choice fixed after description refuse
// the reset and the append; the described options stay.
TEST(OfxHost, ChoiceOptionsCanBeReadOnly) {
  // Where choice options cannot be edited, resetOptions fails with unsupported, the press reports
  // that status, and the described options stay.
  HostOptions o;
  o.choiceOptionEdits = false;
  Bundle bundle(gainBundle(), o);
  auto fx = bundle.plugin(kGain).createInstance(Context::Filter);
  try {
    fx->pressButton("rebuild");
    FAIL() << "option reset accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.status(), kOfxStatErrUnsupported);
  }
  EXPECT_EQ(fx->choiceOptions("mode"), (std::vector<std::string>{"Normal", "Hell", "Kaputt", "Speicher"}));
}

// Copying an image duplicates its pixels: filling the copy leaves the original unchanged, and the
// two buffers differ.
TEST(OfxHost, ImageCopiesOwnTheirPixels) {
  Image a({-3, 2, 5, 6}, Components::RGB, BitDepth::Float, RowOrder::TopDown, 4);
  a.fill({1, 2, 3});
  Image b = a;
  b.fill({4, 5, 6});
  EXPECT_EQ(a.pixel(-3, 2)[0], 1.0f);
  EXPECT_EQ(b.pixel(4, 5)[2], 6.0f);
  EXPECT_NE(a.data(), b.data());
}

// Sizes from a crafted file: every product is checked before allocating,
// and a row must fit the standard's int stride.
TEST(OfxHost, ImageSizesThatOverflowAreRefused) {
  // Each size below overflows somewhere and must throw std::length_error before any allocation.
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  // 2^30 x 2^30 pixels overflows any byte count.
  EXPECT_THROW(Image({0, 0, 1 << 30, 1 << 30}, Components::RGB), std::length_error);
  // A width of kMax - kMin is 2^32 - 1, which does not fit in int.
  EXPECT_THROW(Image({kMin, 0, kMax, 1}, Components::Alpha, BitDepth::Byte), std::length_error);
  // 2^27 pixels x 16 bytes is 2^31 bytes, one more than INT_MAX.
  EXPECT_THROW(Image({0, 0, 1 << 27, 1}, Components::RGBA), std::length_error);                      // 2 GiB row
  // A 16 MiB row plus kMax bytes of padding exceeds the int stride.
  EXPECT_THROW(Image({0, 0, 1 << 20, 1}, Components::RGBA, BitDepth::Float, RowOrder::TopDown, kMax),
               std::length_error);
  // Far from the origin is fine.
  Image far({kMax - 3, kMin, kMax, kMin + 2}, Components::RGB);
  // Bounds of 3 x 2 RGB: one row of 3 x 3 floats plus 2 pixels x 3 floats gives 15, so addressing
  // works relative to the origin without overflow.
  EXPECT_EQ(far.pixel(kMax - 1, kMin + 1) - far.pixel(kMax - 3, kMin), 3 * 3 + 2 * 3);
}

// Saved values given at creation are in place before the plug-in sees the instance.
TEST(OfxHost, RestoresSavedValuesBeforeCreation) {
  Bundle bundle(gainBundle());
  auto fx = bundle.plugin(kGain).createInstance(Context::Filter, {{"gain", 0.5}, {"note", std::string("alt")}});
  EXPECT_EQ(fx->getDouble("gain"), 0.5);
  EXPECT_EQ(fx->getString("note"), "alt");
  // A value must match the parameter's type exactly; an int is not converted to a double.
  EXPECT_THROW(bundle.plugin(kGain).createInstance(Context::Filter, {{"gain", 1}}), Error);  // an int for a double
  // An unknown parameter name is refused too.
  EXPECT_THROW(bundle.plugin(kGain).createInstance(Context::Filter, {{"nichts", 1.0}}), Error);
}

// Checks that render failures and misuse of the host API arrive as Error with the matching status.
TEST(OfxHost, FailuresBecomeClearErrors) {
  Bundle bundle(gainBundle());
  auto fx = bundle.plugin(kGain).createInstance(Context::Filter);
  RenderRequest r;
  r.window = {0, 0, 4, 4};

  // The plug-in refuses 8-bit output as unsupported, and the error text names the render action.
  Image bytes({0, 0, 4, 4}, Components::RGBA, BitDepth::Byte);
  try {
    fx->render(bytes, r);
    FAIL() << "8-bit output accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.status(), kOfxStatErrUnsupported);
    EXPECT_NE(std::string(e.what()).find(kOfxImageEffectActionRender), std::string::npos);
  }

  fx->setValue("mode", 2);  // the plug-in throws a C++ exception in render
  Image out({0, 0, 4, 4}, Components::RGBA);
  // With two threads and two bands, the exception thrown on a worker thread must still reach the
  // caller as an Error.
  r.threads = 2;
  r.bands = 2;
  try {
    fx->render(out, r);
    FAIL() << "failing render reported success";
  } catch (const Error& e) {
    EXPECT_EQ(e.status(), kOfxStatFailed);
  }
  // The std::bad_alloc thrown by the plug-in must arrive as kOfxStatErrMemory.
  fx->setValue("mode", 3);  // the plug-in runs out of memory
  try {
    fx->render(out, r);
    FAIL() << "render out of memory reported success";
  } catch (const Error& e) {
    EXPECT_EQ(e.status(), kOfxStatErrMemory);
  }
  // Reading a choice as a double, setting a string on a double, naming an unknown plug-in, and
  // pressing a parameter that is not a button each throw.
  EXPECT_THROW(fx->getDouble("mode"), Error);
  EXPECT_THROW(fx->setValue("gain", std::string("x")), Error);
  EXPECT_THROW(bundle.plugin("net.zevuva.none"), Error);
  EXPECT_THROW(bundle.plugin(kGain).createInstance(Context::Filter)->pressButton("gain"), Error);
}

// An exception thrown through the raw plug-in's C entry point is caught, and its text is kept in
// the error.
TEST(OfxHost, RawPluginThrowingThroughCIsContained) {
  Bundle bundle(kBundles / "ZevuvaTestRaw.ofx.bundle");
  try {
    // Asking for the descriptor runs the describe action, which throws.
    bundle.plugin("net.zevuva.test.raw").descriptor();
    FAIL() << "exception from describe was not reported";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("describe exploded"), std::string::npos);
  }
}

TEST(OfxHost, RejectsWhatIsNoBundle) {
  // Neither a path without the bundle suffix nor this bundle-named path loads.
  EXPECT_THROW(Bundle(kBundles / "nothing"), Error);
  EXPECT_THROW(Bundle(kBundles / "Missing.ofx.bundle"), Error);
}
