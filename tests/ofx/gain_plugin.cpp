// Test plug-in: a gain with one parameter of each kind the effect uses.
#include <memory>
#include <new>
#include <stdexcept>

#include "ofxsImageEffect.h"

namespace {

// Gain writes the source times the gain parameter into the output, component by component; modes 2
// and 3 of the choice parameter deliberately fail so the host's error paths can be driven.
class Gain : public OFX::ImageEffect {
 public:
  // The clip and parameter names must match those defined in GainFactory::describeInContext; the
  // handles are fetched once here and used by every action below.
  explicit Gain(OfxImageEffectHandle h) : ImageEffect(h) {
    out_ = fetchClip(kOfxImageEffectOutputClipName);
    src_ = fetchClip(kOfxImageEffectSimpleSourceClipName);
    gain_ = fetchDoubleParam("gain");
    margin_ = fetchIntParam("margin");
    mode_ = fetchChoiceParam("mode");
    note_ = fetchStringParam("note");
  }

  // render fetches and checks the output, reads the mode (which may throw), takes the Metal branch
  // if asked, and otherwise runs the CPU loop over the render window.
  void render(const OFX::RenderArguments& args) override {
    std::unique_ptr<OFX::Image> dst(out_->fetchImage(args.time));
    // A missing output image is reported to the host as kOfxStatFailed through the support
    // library's status exception.
    if (!dst) OFX::throwSuiteStatusException(kOfxStatFailed);
    // Only float is described as supported, so any other depth, or fewer than 3 components such as
    // Alpha, is refused as unsupported; the tests expect this for an 8-bit output.
    if (dst->getPixelDepth() != OFX::eBitDepthFloat || dst->getPixelComponentCount() < 3)
      OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
    // Mode indices follow the described options: 0 Normal, 1 Hell, 2 Kaputt, 3 Speicher.
    int mode = 0;
    mode_->getValueAtTime(args.time, mode);
    // Both modes throw plain C++ exceptions out of render; the host tests expect these to arrive
    // as kOfxStatFailed and kOfxStatErrMemory.
    if (mode == 2) throw std::runtime_error("mode 2 always fails");
    if (mode == 3) throw std::bad_alloc();  // as when a frame's buffers do not fit
    // The Metal branch writes no pixels; the logged text shows whether the host passed a command
    // queue, and the tests read it.
    if (args.isEnabledMetalRender) {
      // No GPU here: tell the user once which queue came in.
      sendMessage(OFX::Message::eMessageLog, "", args.pMetalCmdQ ? "metal queue" : "metal without queue");
      return;
    }
    // With no source connected, src stays null and every output component is written 0.
    std::unique_ptr<OFX::Image> src(src_->isConnected() ? src_->fetchImage(args.time) : nullptr);
    const double gain = gain_->getValueAtTime(args.time);
    const int n = dst->getPixelComponentCount();
    // The render window is half-open: x runs from x1 up to x2 - 1, and likewise y.
    for (int y = args.renderWindow.y1; y < args.renderWindow.y2; ++y)
      for (int x = args.renderWindow.x1; x < args.renderWindow.x2; ++x) {
        auto* d = static_cast<float*>(dst->getPixelAddress(x, y));
        // A position for which the output returns no address is skipped rather than written.
        if (!d) continue;
        const auto* s = src ? static_cast<const float*>(src->getPixelAddress(x, y)) : nullptr;
        // Example: a source component of 1.23 with gain 2 gives 2.46; components beyond the
        // source's count, or pixels with no source address, get 0.
        for (int c = 0; c < n; ++c) d[c] = s && c < src->getPixelComponentCount() ? static_cast<float>(s[c] * gain) : 0.f;
      }
  }

  // The effect is an identity only when the gain at that time is exactly 1.0 (the default); the
  // host is then pointed at the source at the same time.
  bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& clip, double& time) override {
    if (gain_->getValueAtTime(args.time) != 1.0) return false;
    clip = src_;
    time = args.time;
    return true;
  }

  // Without a source this returns false and leaves the region to the host; otherwise the source's
  // region at that time is passed through.
  bool getRegionOfDefinition(const OFX::RegionOfDefinitionArguments& args, OfxRectD& rod) override {
    if (!src_->isConnected()) return false;
    rod = src_->getRegionOfDefinition(args.time);
    return true;
  }

  // The source region grows by the margin on every side: margin 3 and a region of {0,0,50,40} give
  // {-3,-3,53,43}.
  void getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args, OFX::RegionOfInterestSetter& rois) override {
    const double m = margin_->getValueAtTime(args.time);
    const OfxRectD r = args.regionOfInterest;
    rois.setRegionOfInterest(*src_, {r.x1 - m, r.y1 - m, r.x2 + m, r.y2 + m});
  }

  // changedParam handles the mode, note and rebuild parameters; changes to any other name are
  // ignored.
  void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override {
    // Only user edits of mode react, so a change to mode made by the plug-in or the host triggers
    // nothing.
    if (name == "mode" && args.reason == OFX::eChangeUserEdit) {
      int mode = 0;
      mode_->getValue(mode);
      // Text with printf directives must reach the host unformatted.
      const std::string text = "Modus " + std::to_string(mode) + ": 100% %s %n";
      note_->setValue(text);
      setPersistentMessage(OFX::Message::eMessageWarning, "", text);
      sendMessage(OFX::Message::eMessageMessage, "mode", text);
    } else if (name == "note") {
      sendMessage(OFX::Message::eMessageLog, "",
                  args.reason == OFX::eChangePluginEdit ? "note by plug-in" : "note by user");
    } else if (name == "rebuild") {
      beginEditBlock("Neu");
      mode_->resetOptions();
      for (const char* o : {"Eins", "Zwei", "Drei", "Vier"}) mode_->appendOption(o);
      bool animated = false;
      // getNumKeys throws OFX::Exception::Suite where the host cannot count keys; the gain is then
      // treated as unanimated and gets a plain value.
      try {
        animated = gain_->getNumKeys() > 0;
      } catch (const OFX::Exception::Suite&) {
        animated = false;  // host cannot count keys: plain value
      }
      // An animated gain gets a key at the change time: keys at 0 and 8 plus one at 4 make three,
      // as the tests expect.
      if (animated)
        gain_->setValueAtTime(args.time, 2.0);
      else
        gain_->setValue(2.0);
      // The block is closed only after every edit in it; clearPersistentMessage then removes the
      // warning set by a mode edit.
      endEditBlock();
      clearPersistentMessage();
    }
  }

 private:
  // These six handles are set once in the constructor and are only read afterwards.
  OFX::Clip* out_;
  OFX::Clip* src_;
  OFX::DoubleParam* gain_;
  OFX::IntParam* margin_;
  OFX::ChoiceParam* mode_;
  OFX::StringParam* note_;
};

// GainFactory describes the plug-in and creates a Gain for each instance.
class GainFactory : public OFX::PluginFactoryHelper<GainFactory> {
 public:
  // The identifier and version 1.2 are what the host tests read back.
  GainFactory() : PluginFactoryHelper("net.zevuva.test.gain", 1, 2) {}
  // Float is the only bit depth listed, which is why render refuses other depths; tiles, multiple
  // resolutions and Metal are declared as supported.
  void describe(OFX::ImageEffectDescriptor& d) override {
    d.setLabels("Gain", "Gain", "Test gain");
    d.setPluginGrouping("Zevuva Test");
    d.addSupportedContext(OFX::eContextFilter);
    d.addSupportedContext(OFX::eContextGeneral);
    d.addSupportedBitDepth(OFX::eBitDepthFloat);
    d.setHostFrameThreading(true);
    d.setRenderThreadSafety(OFX::eRenderFullySafe);
    d.setSupportsTiles(true);
    d.setSupportsMultiResolution(true);
    d.setSupportsMetalRender(true);
  }
  // The context argument is ignored, so the filter and general contexts get identical clips and
  // parameters.
  void describeInContext(OFX::ImageEffectDescriptor& d, OFX::ContextEnum) override {
    OFX::ClipDescriptor* src = d.defineClip(kOfxImageEffectSimpleSourceClipName);
    src->addSupportedComponent(OFX::ePixelComponentRGBA);
    src->addSupportedComponent(OFX::ePixelComponentRGB);
    OFX::ClipDescriptor* out = d.defineClip(kOfxImageEffectOutputClipName);
    out->addSupportedComponent(OFX::ePixelComponentRGBA);
    out->addSupportedComponent(OFX::ePixelComponentRGB);
    // The page's children are added in order, group then gain, and the tests read them back as
    // "gruppe" then "gain".
    OFX::PageParamDescriptor* page = d.definePageParam("Seite");
    OFX::GroupParamDescriptor* group = d.defineGroupParam("gruppe");
    group->setOpen(true);
    page->addChild(*group);
    OFX::DoubleParamDescriptor* gain = d.defineDoubleParam("gain");
    // The hard range is 0 to 4, while the slider shows 0 to 2.
    gain->setRange(0, 4);
    gain->setDisplayRange(0, 2);
    gain->setDefault(1);
    gain->setDigits(2);
    gain->setIncrement(0.01);
    gain->setParent(*group);
    page->addChild(*gain);
    OFX::IntParamDescriptor* margin = d.defineIntParam("margin");
    margin->setRange(0, 100);
    margin->setDefault(0);
    // The option order fixes the indices that render and changedParam test against.
    OFX::ChoiceParamDescriptor* mode = d.defineChoiceParam("mode");
    mode->appendOption("Normal");
    mode->appendOption("Hell");
    mode->appendOption("Kaputt");
    mode->appendOption("Speicher");
    // Mode does not animate, so it has one value for all times.
    mode->setAnimates(false);
    OFX::StringParamDescriptor* note = d.defineStringParam("note");
    note->setStringType(OFX::eStringTypeSingleLine);
    // The note is marked not persistent; the tests read kOfxParamPropPersistant as 0.
    note->setIsPersistant(false);
    note->setAnimates(false);
    note->setDefault("leer");
    // The push button carries no value; pressing it reaches changedParam as "rebuild".
    d.definePushButtonParam("rebuild");
  }
  // The context is ignored; each instance is a new Gain over the host's handle.
  OFX::ImageEffect* createInstance(OfxImageEffectHandle h, OFX::ContextEnum) override { return new Gain(h); }
};

}  // namespace

// The factory is a function-local static, so the pointer placed in the array stays valid for the
// rest of the program; exactly one plug-in is listed.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  static GainFactory factory;
  ids.push_back(&factory);
}
