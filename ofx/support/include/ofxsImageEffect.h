// Image effect classes of the C++ support layer: factories, descriptors,
// clips, images, action arguments and the effect instance.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ofxsCore.h"
#include "ofxsParam.h"

namespace OFX {

// Each context converts to and from the host's context strings through mapToContextEnum and
// mapContextEnumToStr; eContextNone sits beside the named contexts.
enum ContextEnum { eContextNone, eContextGenerator, eContextFilter, eContextTransition, eContextPaint, eContextGeneral, eContextRetimer };
enum BitDepthEnum { eBitDepthNone, eBitDepthUByte, eBitDepthUShort, eBitDepthHalf, eBitDepthFloat, eBitDepthCustom };
enum PixelComponentEnum { ePixelComponentNone, ePixelComponentRGBA, ePixelComponentRGB, ePixelComponentAlpha, ePixelComponentCustom };
// Passed to ImageEffectDescriptor::setRenderThreadSafety to tell the host how many render calls
// the effect can take at once.
enum RenderSafetyEnum { eRenderUnsafe, eRenderInstanceSafe, eRenderFullySafe };
enum FieldEnum { eFieldNone, eFieldBoth, eFieldLower, eFieldUpper };
enum FieldExtractionEnum { eFieldExtractBoth, eFieldExtractSingle, eFieldExtractDoubled };
enum PreMultiplicationEnum { eImageOpaque, eImagePreMultiplied, eImageUnPreMultiplied };

// The functions below pair up to convert these enums to and from the strings and statuses that
// host properties and suite calls use.
ContextEnum mapToContextEnum(const std::string& s);
const char* mapContextEnumToStr(ContextEnum context);
BitDepthEnum mapStrToBitDepthEnum(const std::string& str);
const char* mapBitDepthEnumToStr(BitDepthEnum bitDepth);
PixelComponentEnum mapStrToPixelComponentEnum(const std::string& str);
const char* mapPixelComponentEnumToStr(PixelComponentEnum pixelComponent);
const char* mapMessageTypeEnumToStr(Message::MessageTypeEnum type);
// Message suite calls answer with an OfxStatus, so a reply such as yes or no is recovered from
// that status.
Message::MessageReplyEnum mapToMessageReplyEnum(OfxStatus stat);
InstanceChangeReason mapToInstanceChangedReason(const std::string& s);

class ImageEffectDescriptor;
class ImageEffect;

// Abstract factory for one plug-in: describe, describeInContext and createInstance build the
// descriptor and instances, and getMainEntry gives the plug-in's entry point function.
class PluginFactory {
 public:
  virtual ~PluginFactory() = default;
  // load and unload do nothing by default, so a factory overrides them only when it has setup or
  // teardown.
  virtual void load() {}
  virtual void unload() {}
  virtual void describe(ImageEffectDescriptor& desc) = 0;
  virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
  virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
  virtual const std::string& getID() const = 0;
  virtual const std::string& getUID() const = 0;
  virtual unsigned int getMajorVersion() const = 0;
  virtual unsigned int getMinorVersion() const = 0;
  virtual OfxPluginEntryPoint* getMainEntry() = 0;
};

// One static entry point per factory class; it finds its factory by uid.
template <class FACTORY>
class FactoryMainEntryHelper {
 protected:
  // The uid joins the id and both version numbers with no separator, e.g. id "fx.blur", major 1,
  // minor 2 gives "fx.blur12".
  FactoryMainEntryHelper(const std::string& id, unsigned int maj, unsigned int min) : id_(id), maj_(maj), min_(min) {
    uid_ = id + std::to_string(maj) + std::to_string(min);
  }
  // A static function has no object to read, so it passes the class's static uid_ to
  // Private::mainEntryStr, which picks the factory for the action.
  static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle in,
                             OfxPropertySetHandle out) {
    return Private::mainEntryStr(action, handle, in, out, uid_.c_str());
  }
  // One string per FACTORY type, shared by every object of that type and written by each
  // construction.
  static inline std::string uid_;
  std::string id_;
  unsigned int maj_;
  unsigned int min_;
};

// Derives from the entry helper with FACTORY as its argument, so each factory class gets its own
// mainEntry and uid_; the overrides below simply expose the base's stored values.
template <class FACTORY>
class PluginFactoryHelper : public FactoryMainEntryHelper<FACTORY>, public PluginFactory {
  using Base = FactoryMainEntryHelper<FACTORY>;

 public:
  PluginFactoryHelper(const std::string& id, unsigned int maj, unsigned int min) : Base(id, maj, min) {}
  // Returns the static function bound to this FACTORY type's uid_.
  OfxPluginEntryPoint* getMainEntry() override { return Base::mainEntry; }
  const std::string& getID() const override { return Base::id_; }
  const std::string& getUID() const override { return Base::uid_; }
  unsigned int getMajorVersion() const override { return Base::maj_; }
  unsigned int getMinorVersion() const override { return Base::min_; }
};

// Declares a factory class whose helper base is itself, giving it its own entry point. LOADFUNCDEF
// and UNLOADFUNCDEF are pasted after the load and unload declarations: passing {} gives empty
// inline bodies, while passing nothing leaves them declared for definition elsewhere.
#define mDeclarePluginFactory(CLASS, LOADFUNCDEF, UNLOADFUNCDEF)                                     \
  class CLASS : public OFX::PluginFactoryHelper<CLASS> {                                             \
   public:                                                                                           \
    CLASS(const std::string& id, unsigned int verMaj, unsigned int verMin)                           \
        : OFX::PluginFactoryHelper<CLASS>(id, verMaj, verMin) {}                                     \
    virtual void load() LOADFUNCDEF;                                                                 \
    virtual void unload() UNLOADFUNCDEF;                                                             \
    virtual void describe(OFX::ImageEffectDescriptor& desc);                                         \
    virtual void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context);      \
    virtual OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context); \
  };

// Filled by Plugin::getPluginIDs, which appends one pointer per factory.
typedef std::vector<PluginFactory*> PluginFactoryArray;

// What the host said about itself at load time.
struct ImageEffectHostDescription {
  std::string hostName;
  std::string hostLabel;
  // Each flag starts false, so a feature counts as missing until something sets it.
  bool supportsTiles = false;
  bool supportsMultiResolution = false;
  bool supportsMetalRender = false;
  bool supportsMessageSuiteV2 = false;
};
ImageEffectHostDescription* getImageEffectHostDescription();

// Copying is deleted and the constructor is protected, so clip descriptors come only from
// ImageEffectDescriptor::defineClip, which keeps them in its clips_ map.
class ClipDescriptor {
 public:
  ClipDescriptor(const ClipDescriptor&) = delete;
  ClipDescriptor& operator=(const ClipDescriptor&) = delete;
  PropertySet& getPropertySet() { return props_; }
  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setFieldExtraction(FieldExtractionEnum v);
  // The enum overload covers the listed components; the string overload passes any component name
  // through unchanged.
  void addSupportedComponent(PixelComponentEnum v);
  void addSupportedComponent(const std::string& comp);
  void setTemporalClipAccess(bool v);
  void setOptional(bool v);
  void setSupportsTiles(bool v);
  void setIsMask(bool v);

 protected:
  ClipDescriptor(const std::string& name, OfxPropertySetHandle props);
  std::string name_;
  PropertySet props_;
  friend class ImageEffectDescriptor;
};

// Inherits parameter definition from ParamSetDescriptor and adds the effect's own properties and
// its clips.
class ImageEffectDescriptor : public ParamSetDescriptor {
 public:
  explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
  ~ImageEffectDescriptor() override;
  PropertySet& getPropertySet() { return props_; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setVersion(int major, int minor, int micro, int build, const std::string& versionLabel);
  void setPluginGrouping(const std::string& group);
  void setPluginDescription(const std::string& description);
  void addSupportedContext(ContextEnum v);
  void addSupportedBitDepth(BitDepthEnum v);
  void setSingleInstance(bool v);
  void setHostFrameThreading(bool v);
  void setSupportsMultiResolution(bool v);
  void setSupportsTiles(bool v);
  void setTemporalClipAccess(bool v);
  void setRenderTwiceAlways(bool v);
  void setSupportsMultipleClipDepths(bool v);
  void setSupportsMultipleClipPARs(bool v);
  void setRenderThreadSafety(RenderSafetyEnum v);
  void setSupportsMetalRender(bool v);
  // The returned pointer is owned by clips_ and stays valid while this descriptor lives.
  ClipDescriptor* defineClip(const std::string& name);

 private:
  OfxImageEffectHandle handle_;
  PropertySet props_;
  // unique_ptr values keep each ClipDescriptor at a fixed address as further clips are inserted,
  // so pointers from defineClip do not dangle.
  std::map<std::string, std::unique_ptr<ClipDescriptor>> clips_;
};

// Getters return stored fields rather than reading props_ on each call.
class ImageBase {
 public:
  explicit ImageBase(OfxPropertySetHandle props);
  virtual ~ImageBase();
  PropertySet& getPropertySet() { return props_; }
  BitDepthEnum getPixelDepth() const { return pixelDepth_; }
  PixelComponentEnum getPixelComponents() const { return pixelComponents_; }
  int getPixelComponentCount() const { return componentCount_; }
  PreMultiplicationEnum getPreMultiplication() const { return preMultiplication_; }
  const OfxPointD& getRenderScale() const { return renderScale_; }
  double getPixelAspectRatio() const { return pixelAspectRatio_; }
  const OfxRectI& getRegionOfDefinition() const { return regionOfDefinition_; }
  const OfxRectI& getBounds() const { return bounds_; }
  int getRowBytes() const { return rowBytes_; }
  FieldEnum getField() const { return field_; }
  const std::string& getUniqueIdentifier() const { return uniqueId_; }

 protected:
  PropertySet props_;
  PixelComponentEnum pixelComponents_;
  int componentCount_;
  int rowBytes_;
  int pixelBytes_;
  BitDepthEnum pixelDepth_;
  PreMultiplicationEnum preMultiplication_;
  OfxRectI regionOfDefinition_;
  OfxRectI bounds_;
  double pixelAspectRatio_;
  FieldEnum field_;
  std::string uniqueId_;
  OfxPointD renderScale_;
};

// An image fetched from a clip; deleting it releases it to the host.
class Image : public ImageBase {
 public:
  explicit Image(OfxPropertySetHandle props);
  ~Image() override;
  void* getPixelData() { return pixelData_; }
  const void* getPixelData() const { return pixelData_; }
  void* getPixelAddress(int x, int y);
  const void* getPixelAddress(int x, int y) const;

 private:
  void* pixelData_;
};

// Copying is deleted and the constructor is protected, so clips come only from
// ImageEffect::fetchClip and are owned by that effect's clips_ map.
class Clip {
 public:
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;
  PropertySet& getPropertySet() { return props_; }
  OfxImageClipHandle getHandle() { return handle_; }
  const std::string& name() const { return name_; }
  void getLabel(std::string& label) const;
  BitDepthEnum getPixelDepth() const;
  PixelComponentEnum getPixelComponents() const;
  int getPixelComponentCount() const;
  BitDepthEnum getUnmappedPixelDepth() const;
  PixelComponentEnum getUnmappedPixelComponents() const;
  PreMultiplicationEnum getPreMultiplication() const;
  bool isConnected() const;
  double getPixelAspectRatio() const;
  double getFrameRate() const;
  OfxRangeD getFrameRange() const;
  OfxRectD getRegionOfDefinition(double t);
  // Null when the host has no image at that time; the caller deletes it.
  Image* fetchImage(double t);
  Image* fetchImage(double t, const OfxRectD& bounds);
  // A null bounds pointer selects the whole-image fetch, so a caller holding an optional rectangle
  // need not branch itself.
  Image* fetchImage(double t, const OfxRectD* bounds) { return bounds ? fetchImage(t, *bounds) : fetchImage(t); }

 protected:
  Clip(ImageEffect* effect, const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props);
  std::string name_;
  PropertySet props_;
  OfxImageClipHandle handle_;
  // Back-pointer to the effect that created and owns this clip.
  ImageEffect* effect_;
  friend class ImageEffect;
};

// Member order follows the standard's library (without its OpenGL member).
struct RenderArguments {
  // Arguments for ImageEffect::render, filled per render call.
  double time;
  OfxPointD renderScale;
  OfxRectI renderWindow;
  FieldEnum fieldToRender;
  bool isEnabledOpenCLRender;
  bool isEnabledCudaRender;
  bool isEnabledMetalRender;
  void* pOpenCLCmdQ;
  void* pCudaStream;
  void* pMetalCmdQ;
  bool sequentialRenderStatus;
  bool interactiveRenderStatus;
  bool renderQualityDraft;
};

// Arguments for ImageEffect::isIdentity, with the same time, scale, window and field as a render
// call.
struct IsIdentityArguments {
  double time;
  OfxPointD renderScale;
  OfxRectI renderWindow;
  FieldEnum fieldToRender;
};

struct RegionOfDefinitionArguments {
  double time;
  OfxPointD renderScale;
};

struct RegionsOfInterestArguments {
  double time;
  OfxPointD renderScale;
  OfxRectD regionOfInterest;
};

// Handed to getRegionsOfInterest, which reports one region per clip through it; the protected
// non-virtual destructor stops deletion through this base.
class RegionOfInterestSetter {
 public:
  virtual void setRegionOfInterest(const Clip& clip, const OfxRectD& RoI) = 0;

 protected:
  ~RegionOfInterestSetter() = default;
};

struct InstanceChangedArgs {
  InstanceChangeReason reason;
  double time;
  OfxPointD renderScale;
};

// Fetches parameters through its ParamSet base and clips through fetchClip; render is the one pure
// virtual, and every other action hook is virtual.
class ImageEffect : public ParamSet {
 public:
  explicit ImageEffect(OfxImageEffectHandle handle);
  ~ImageEffect() override;

  PropertySet& getPropertySet() { return props_; }
  OfxImageEffectHandle getHandle() const { return handle_; }
  ContextEnum getContext() const { return context_; }
  OfxPointD getProjectSize() const;
  OfxPointD getProjectOffset() const;
  OfxPointD getProjectExtent() const;
  double getProjectPixelAspectRatio() const;
  double getEffectDuration() const;
  double getFrameRate() const;
  bool isInteractive() const;

  // Text goes to the host only as the argument of "%s".
  Message::MessageReplyEnum sendMessage(Message::MessageTypeEnum type, const std::string& id, const std::string& msg);
  Message::MessageReplyEnum setPersistentMessage(Message::MessageTypeEnum type, const std::string& id,
                                                 const std::string& msg);
  Message::MessageReplyEnum clearPersistentMessage();

  // Looks up or adds the clip in clips_ under clipsMutex_; the returned pointer is owned by this
  // effect.
  Clip* fetchClip(const std::string& name);
  bool abort() const;

  virtual void purgeCaches();
  virtual void syncPrivateData();
  virtual void render(const RenderArguments& args) = 0;
  // Identity is reported through the return value and the two out-arguments, which name the clip
  // and time to pass through.
  virtual bool isIdentity(const IsIdentityArguments& args, Clip*& identityClip, double& identityTime);
  virtual bool getRegionOfDefinition(const RegionOfDefinitionArguments& args, OfxRectD& rod);
  virtual void getRegionsOfInterest(const RegionsOfInterestArguments& args, RegionOfInterestSetter& rois);
  // beginChanged, the changedParam and changedClip calls, and endChanged take the reason as their
  // argument.
  virtual void beginEdit();
  virtual void endEdit();
  virtual void beginChanged(InstanceChangeReason reason);
  virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName);
  virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName);
  virtual void endChanged(InstanceChangeReason reason);

 private:
  OfxImageEffectHandle handle_;
  PropertySet props_;
  ContextEnum context_;
  // Guards clips_ so that concurrent fetchClip calls do not insert into the map at the same time.
  std::mutex clipsMutex_;
  std::map<std::string, std::unique_ptr<Clip>> clips_;
};

namespace Plugin {
// Defined by the plug-in: appends its factories.
void getPluginIDs(OFX::PluginFactoryArray& ids);
}  // namespace Plugin

}  // namespace OFX
