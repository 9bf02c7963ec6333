// Descriptors, clips, images, the effect instance, the action dispatch and
// the exported entry points of the plug-in binary.
#include "ofxsImageEffect.h"

#include <cstring>
#include <new>

namespace OFX {

namespace {
// Same guard as props(): throws HostInadequate while the image effect suite has not been loaded.
const OfxImageEffectSuiteV1& effectSuite() {
  if (!Private::gEffectSuite) throwHostMissingSuiteException(kOfxImageEffectSuite);
  return *Private::gEffectSuite;
}

// Pairs an enum value with the host's string for it; the tables below drive lookups in both
// directions.
template <class T>
struct Table {
  T value;
  const char* name;
};
// fromName and toName scan these tables in order and stop at the first match, so each value and
// each name should appear only once.
constexpr Table<ContextEnum> kContexts[] = {
    {eContextGenerator, kOfxImageEffectContextGenerator}, {eContextFilter, kOfxImageEffectContextFilter},
    {eContextTransition, kOfxImageEffectContextTransition}, {eContextPaint, kOfxImageEffectContextPaint},
    {eContextGeneral, kOfxImageEffectContextGeneral},     {eContextRetimer, kOfxImageEffectContextRetimer}};
constexpr Table<BitDepthEnum> kDepths[] = {{eBitDepthNone, kOfxBitDepthNone},
                                           {eBitDepthUByte, kOfxBitDepthByte},
                                           {eBitDepthUShort, kOfxBitDepthShort},
                                           {eBitDepthHalf, kOfxBitDepthHalf},
                                           {eBitDepthFloat, kOfxBitDepthFloat}};
constexpr Table<PixelComponentEnum> kComponents[] = {{ePixelComponentNone, kOfxImageComponentNone},
                                                     {ePixelComponentRGBA, kOfxImageComponentRGBA},
                                                     {ePixelComponentRGB, kOfxImageComponentRGB},
                                                     {ePixelComponentAlpha, kOfxImageComponentAlpha}};

// Linear search by string; no match yields the caller's fallback, so an unknown context string
// gives eContextNone and an unknown depth string gives eBitDepthCustom.
template <class T, size_t N>
T fromName(const Table<T> (&table)[N], const std::string& s, T fallback) {
  for (const auto& e : table)
    if (s == e.name) return e.value;
  return fallback;
}
// Reverse lookup. A value missing from the table, such as eBitDepthCustom, yields "" rather than
// null, so the result can go straight to propSetString or propAppendString.
template <class T, size_t N>
const char* toName(const Table<T> (&table)[N], T v) {
  for (const auto& e : table)
    if (v == e.value) return e.name;
  return "";
}

// Reads indices 0, 1, 2 and 3 as x1, y1, x2 and y2; each read throws if the host does not know the
// property.
OfxRectI readRectI(const PropertySet& p, const char* name) {
  return {p.propGetInt(name, 0), p.propGetInt(name, 1), p.propGetInt(name, 2), p.propGetInt(name, 3)};
}
OfxPointD readPointD(const PropertySet& p, const char* name) { return {p.propGetDouble(name, 0), p.propGetDouble(name, 1)}; }

// Unrecognised or empty field strings map to eFieldNone.
FieldEnum fieldFromName(const std::string& s) {
  if (s == kOfxImageFieldBoth) return eFieldBoth;
  if (s == kOfxImageFieldLower) return eFieldLower;
  if (s == kOfxImageFieldUpper) return eFieldUpper;
  return eFieldNone;
}
// Any string other than the two premultiplication names, including an empty one, is treated as
// opaque.
PreMultiplicationEnum premultFromName(const std::string& s) {
  if (s == kOfxImagePreMultiplied) return eImagePreMultiplied;
  if (s == kOfxImageUnPreMultiplied) return eImageUnPreMultiplied;
  return eImageOpaque;
}
}  // namespace

ContextEnum mapToContextEnum(const std::string& s) { return fromName(kContexts, s, eContextNone); }
const char* mapContextEnumToStr(ContextEnum c) { return toName(kContexts, c); }
BitDepthEnum mapStrToBitDepthEnum(const std::string& s) { return fromName(kDepths, s, eBitDepthCustom); }
const char* mapBitDepthEnumToStr(BitDepthEnum d) { return toName(kDepths, d); }
PixelComponentEnum mapStrToPixelComponentEnum(const std::string& s) { return fromName(kComponents, s, ePixelComponentCustom); }
const char* mapPixelComponentEnumToStr(PixelComponentEnum c) { return toName(kComponents, c); }

// eMessageMessage, and any value outside the listed cases, falls through to the plain message
// string.
const char* mapMessageTypeEnumToStr(Message::MessageTypeEnum type) {
  switch (type) {
    case Message::eMessageFatal: return kOfxMessageFatal;
    case Message::eMessageError: return kOfxMessageError;
    case Message::eMessageWarning: return kOfxMessageWarning;
    case Message::eMessageLog: return kOfxMessageLog;
    case Message::eMessageQuestion: return kOfxMessageQuestion;
    case Message::eMessageMessage: break;
  }
  return kOfxMessageMessage;
}

// Only OK, yes and no are distinct replies; every other status, including kOfxStatReplyDefault,
// reports failure.
Message::MessageReplyEnum mapToMessageReplyEnum(OfxStatus stat) {
  switch (stat) {
    case kOfxStatOK: return Message::eMessageReplyOK;
    case kOfxStatReplyYes: return Message::eMessageReplyYes;
    case kOfxStatReplyNo: return Message::eMessageReplyNo;
    default: return Message::eMessageReplyFailed;
  }
}

// Any other reason string, including an unknown one, counts as a user edit.
InstanceChangeReason mapToInstanceChangedReason(const std::string& s) {
  if (s == kOfxChangePluginEdited) return eChangePluginEdit;
  if (s == kOfxChangeTime) return eChangeTime;
  return eChangeUserEdit;
}

// A single function-local static per binary; the load action fills it and later code reads it. C++
// guarantees its initialisation happens once, even under concurrent first calls.
ImageEffectHostDescription* getImageEffectHostDescription() {
  static ImageEffectHostDescription description;
  return &description;
}

// ---- descriptors -----------------------------------------------------------

ClipDescriptor::ClipDescriptor(const std::string& name, OfxPropertySetHandle props) : name_(name), props_(props) {}
// Clip descriptor writes go through checkSet, so properties the host does not know are silently
// skipped.
void ClipDescriptor::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }
void ClipDescriptor::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel);
  props_.propSetString(kOfxPropLongLabel, longLabel);
}
// The enum value is used directly as an array index, so its numeric order must match both, single,
// doubled at 0, 1, 2.
void ClipDescriptor::setFieldExtraction(FieldExtractionEnum v) {
  const char* names[] = {kOfxImageFieldBoth, kOfxImageFieldSingle, kOfxImageFieldDoubled};
  props_.propSetString(kOfxImageClipPropFieldExtraction, names[v]);
}
// Converts the enum to the host string first; a value missing from kComponents yields an empty
// string, which is then appended as is.
void ClipDescriptor::addSupportedComponent(PixelComponentEnum v) { addSupportedComponent(std::string(mapPixelComponentEnumToStr(v))); }
void ClipDescriptor::addSupportedComponent(const std::string& comp) {
  props_.propAppendString(kOfxImageEffectPropSupportedComponents, comp);
}
// The bool is stored as the int 0 or 1.
void ClipDescriptor::setTemporalClipAccess(bool v) { props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, v); }
void ClipDescriptor::setOptional(bool v) { props_.propSetInt(kOfxImageClipPropOptional, v); }
void ClipDescriptor::setSupportsTiles(bool v) { props_.propSetInt(kOfxImageEffectPropSupportsTiles, v); }
void ClipDescriptor::setIsMask(bool v) { props_.propSetInt(kOfxImageClipPropIsMask, v); }

// The property and parameter sets are fetched from the handle up front. A failing suite call
// throws out of the constructor, and the dispatch turns that into a status for the host.
ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : handle_(handle) {
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(effectSuite().getPropertySet(handle, &props));
  props_.propSetHandle(props);
  OfxParamSetHandle params = nullptr;
  throwSuiteStatusException(effectSuite().getParamSet(handle, &params));
  setParamSetHandle(params);
}
ImageEffectDescriptor::~ImageEffectDescriptor() = default;

void ImageEffectDescriptor::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }
void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel);
  props_.propSetString(kOfxPropLongLabel, longLabel);
}
// The version is one four-element int property holding major, minor, micro and build at indices 0
// to 3; the label is a separate string.
void ImageEffectDescriptor::setVersion(int major, int minor, int micro, int build, const std::string& versionLabel) {
  props_.propSetInt(kOfxPropVersion, major, 0);
  props_.propSetInt(kOfxPropVersion, minor, 1);
  props_.propSetInt(kOfxPropVersion, micro, 2);
  props_.propSetInt(kOfxPropVersion, build, 3);
  props_.propSetString(kOfxPropVersionLabel, versionLabel);
}
void ImageEffectDescriptor::setPluginGrouping(const std::string& g) { props_.propSetString(kOfxImageEffectPluginPropGrouping, g); }
void ImageEffectDescriptor::setPluginDescription(const std::string& d) { props_.propSetString(kOfxPropPluginDescription, d); }
// Each call appends one more value at the end of the property, so calling it once per context
// builds the list; duplicates are not filtered.
void ImageEffectDescriptor::addSupportedContext(ContextEnum v) {
  props_.propAppendString(kOfxImageEffectPropSupportedContexts, mapContextEnumToStr(v));
}
void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum v) {
  props_.propAppendString(kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToStr(v));
}
void ImageEffectDescriptor::setSingleInstance(bool v) { props_.propSetInt(kOfxImageEffectPluginPropSingleInstance, v); }
void ImageEffectDescriptor::setHostFrameThreading(bool v) { props_.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, v); }
void ImageEffectDescriptor::setSupportsMultiResolution(bool v) { props_.propSetInt(kOfxImageEffectPropSupportsMultiResolution, v); }
void ImageEffectDescriptor::setSupportsTiles(bool v) { props_.propSetInt(kOfxImageEffectPropSupportsTiles, v); }
void ImageEffectDescriptor::setTemporalClipAccess(bool v) { props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, v); }
void ImageEffectDescriptor::setRenderTwiceAlways(bool v) { props_.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, v); }
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool v) { props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, v); }
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool v) { props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, v); }
// Same direct indexing as setFieldExtraction: unsafe, instance-safe and fully safe sit at indices
// 0, 1 and 2.
void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum v) {
  const char* names[] = {kOfxImageEffectRenderUnsafe, kOfxImageEffectRenderInstanceSafe, kOfxImageEffectRenderFullySafe};
  props_.propSetString(kOfxImageEffectPluginRenderThreadSafety, names[v]);
}
// Written as the string "true" or "false", matching the load action, which compares the host's
// value with "true".
void ImageEffectDescriptor::setSupportsMetalRender(bool v) {
  props_.propSetString(kOfxImageEffectPropMetalRenderSupported, v ? "true" : "false");
}
// A repeated name returns the existing descriptor without asking the host again. clips_ owns each
// ClipDescriptor, so the returned pointer lives as long as this descriptor.
ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
  if (auto it = clips_.find(name); it != clips_.end()) return it->second.get();
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(effectSuite().clipDefine(handle_, name.c_str(), &props));
  auto* clip = new ClipDescriptor(name, props);
  clips_[name].reset(clip);
  return clip;
}

// ---- images and clips ------------------------------------------------------

ImageBase::ImageBase(OfxPropertySetHandle props) : props_(props) {
  // All image metadata is read from the host once here; the accessors return these cached copies.
  pixelDepth_ = mapStrToBitDepthEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
  pixelComponents_ = mapStrToPixelComponentEnum(props_.propGetString(kOfxImageEffectPropComponents));
  // RGBA, RGB and alpha give 4, 3 and 1 channels; none or a custom layout gives 0.
  componentCount_ = pixelComponents_ == ePixelComponentRGBA ? 4 : pixelComponents_ == ePixelComponentRGB ? 3
                    : pixelComponents_ == ePixelComponentAlpha ? 1 : 0;
  // Bytes per channel: 1 for byte, 2 for short and half, 4 for float, and 0 for none or custom.
  const int bytes = pixelDepth_ == eBitDepthUByte ? 1 : pixelDepth_ == eBitDepthFloat ? 4
                    : (pixelDepth_ == eBitDepthUShort || pixelDepth_ == eBitDepthHalf) ? 2 : 0;
  // RGBA float gives 4 * 4 = 16 bytes per pixel. Any zero factor makes this 0, and getPixelAddress
  // then returns null for every pixel.
  pixelBytes_ = bytes * componentCount_;
  preMultiplication_ = premultFromName(props_.propGetString(kOfxImageEffectPropPreMultiplication));
  renderScale_ = readPointD(props_, kOfxImageEffectPropRenderScale);
  pixelAspectRatio_ = props_.propGetDouble(kOfxImagePropPixelAspectRatio);
  regionOfDefinition_ = readRectI(props_, kOfxImagePropRegionOfDefinition);
  bounds_ = readRectI(props_, kOfxImagePropBounds);
  // The stride comes from the host as given, so one row can span more bytes than the bounds width
  // times pixelBytes_.
  rowBytes_ = props_.propGetInt(kOfxImagePropRowBytes);
  field_ = fieldFromName(props_.propGetString(kOfxImagePropField));
  uniqueId_ = props_.propGetString(kOfxImagePropUniqueIdentifier);
}
ImageBase::~ImageBase() = default;

// On top of the shared metadata, an Image caches the host's pixel pointer.
Image::Image(OfxPropertySetHandle props) : ImageBase(props) { pixelData_ = props_.propGetPointer(kOfxImagePropData); }
// Each Image releases its host image when deleted. The null check lets destruction go ahead if the
// suite is missing, and the status is discarded so the destructor never throws.
Image::~Image() {
  if (Private::gEffectSuite) (void)Private::gEffectSuite->clipReleaseImage(props_.propSetHandle());
}
// The non-const overload calls the const one and casts away const on the result.
void* Image::getPixelAddress(int x, int y) {
  return const_cast<void*>(static_cast<const Image*>(this)->getPixelAddress(x, y));
}
// Returns null with no pixel data, with a zero pixel size, or outside bounds_, where x2 and y2 are
// exclusive. With x1=10, y1=20, rowBytes 4096 and 16-byte pixels, pixel (12, 21) is at base +
// 1*4096 + 2*16 = base + 4128.
const void* Image::getPixelAddress(int x, int y) const {
  if (!pixelData_ || pixelBytes_ == 0 || x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 || y >= bounds_.y2)
    return nullptr;
  const auto* base = static_cast<const unsigned char*>(pixelData_);
  // The ptrdiff_t casts make the offsets multiply at pointer width rather than in int.
  return base + static_cast<ptrdiff_t>(y - bounds_.y1) * rowBytes_ + static_cast<ptrdiff_t>(x - bounds_.x1) * pixelBytes_;
}

// effect_ points back to the owning instance; a Clip does not delete it.
Clip::Clip(ImageEffect* effect, const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props)
    : name_(name), props_(props), handle_(handle), effect_(effect) {}
// Unlike ImageBase, Clip reads the host's properties on every call, so each result reflects the
// host's current values.
void Clip::getLabel(std::string& label) const { label = props_.propGetString(kOfxPropLabel); }
BitDepthEnum Clip::getPixelDepth() const { return mapStrToBitDepthEnum(props_.propGetString(kOfxImageEffectPropPixelDepth)); }
PixelComponentEnum Clip::getPixelComponents() const {
  return mapStrToPixelComponentEnum(props_.propGetString(kOfxImageEffectPropComponents));
}
// Same channel counts as ImageBase: 4, 3, 1, else 0.
int Clip::getPixelComponentCount() const {
  switch (getPixelComponents()) {
    case ePixelComponentRGBA: return 4;
    case ePixelComponentRGB: return 3;
    case ePixelComponentAlpha: return 1;
    default: return 0;
  }
}
BitDepthEnum Clip::getUnmappedPixelDepth() const {
  return mapStrToBitDepthEnum(props_.propGetString(kOfxImageClipPropUnmappedPixelDepth));
}
PixelComponentEnum Clip::getUnmappedPixelComponents() const {
  return mapStrToPixelComponentEnum(props_.propGetString(kOfxImageClipPropUnmappedComponents));
}
PreMultiplicationEnum Clip::getPreMultiplication() const {
  return premultFromName(props_.propGetString(kOfxImageEffectPropPreMultiplication));
}
bool Clip::isConnected() const { return props_.propGetInt(kOfxImageClipPropConnected) != 0; }
double Clip::getPixelAspectRatio() const { return props_.propGetDouble(kOfxImagePropPixelAspectRatio); }
double Clip::getFrameRate() const { return props_.propGetDouble(kOfxImageEffectPropFrameRate); }
OfxRangeD Clip::getFrameRange() const {
  return {props_.propGetDouble(kOfxImageEffectPropFrameRange, 0), props_.propGetDouble(kOfxImageEffectPropFrameRange, 1)};
}
// The host computes the region at time t; any error status throws.
OfxRectD Clip::getRegionOfDefinition(double t) {
  OfxRectD r{};
  throwSuiteStatusException(effectSuite().clipGetRegionOfDefinition(handle_, t, &r));
  return r;
}
// The caller owns a non-null result, and deleting it releases the host image. Null means there is
// no image at that time or the host returned no handle.
Image* Clip::fetchImage(double t) {
  OfxPropertySetHandle h = nullptr;
  const OfxStatus stat = effectSuite().clipGetImage(handle_, t, nullptr, &h);
  if (stat == kOfxStatFailed) return nullptr;  // no image at that time
  throwSuiteStatusException(stat);
  return h ? new Image(h) : nullptr;
}
// Same as the overload above, but passes the requested bounds so the host can supply just that
// region.
Image* Clip::fetchImage(double t, const OfxRectD& bounds) {
  OfxPropertySetHandle h = nullptr;
  const OfxStatus stat = effectSuite().clipGetImage(handle_, t, &bounds, &h);
  if (stat == kOfxStatFailed) return nullptr;
  throwSuiteStatusException(stat);
  return h ? new Image(h) : nullptr;
}

// ---- effect instance -------------------------------------------------------

ImageEffect::ImageEffect(OfxImageEffectHandle handle) : handle_(handle) {
  // Caches the instance's property and parameter set handles, then its context, before linking the
  // handle to this object.
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(effectSuite().getPropertySet(handle, &props));
  props_.propSetHandle(props);
  OfxParamSetHandle params = nullptr;
  throwSuiteStatusException(effectSuite().getParamSet(handle, &params));
  setParamSetHandle(params);
  context_ = mapToContextEnum(props_.propGetString(kOfxImageEffectPropContext));
  // Stores this as the instance data; instanceOf in the dispatch reads it back for every later
  // action, so this write must succeed before the host sends any other action on the handle.
  props_.propSetPointer(kOfxPropInstanceData, this);
}
// Clears the stored pointer so the handle no longer resolves to a freed object; any exception is
// swallowed so destruction always completes.
ImageEffect::~ImageEffect() {
  try {
    props_.propSetPointer(kOfxPropInstanceData, nullptr);
  } catch (...) {
  }
}

// Project size, offset and extent are two-element double properties read as x, y.
OfxPointD ImageEffect::getProjectSize() const { return readPointD(props_, kOfxImageEffectPropProjectSize); }
OfxPointD ImageEffect::getProjectOffset() const { return readPointD(props_, kOfxImageEffectPropProjectOffset); }
OfxPointD ImageEffect::getProjectExtent() const { return readPointD(props_, kOfxImageEffectPropProjectExtent); }
double ImageEffect::getProjectPixelAspectRatio() const { return props_.propGetDouble(kOfxImageEffectPropProjectPixelAspectRatio); }
double ImageEffect::getEffectDuration() const { return props_.propGetDouble(kOfxImageEffectInstancePropEffectDuration); }
double ImageEffect::getFrameRate() const { return props_.propGetDouble(kOfxImageEffectPropFrameRate); }
bool ImageEffect::isInteractive() const { return props_.propGetInt(kOfxPropIsInteractive) != 0; }

// Uses V2's message function, else V1's, and reports failure if neither exists. The text goes in
// as the argument of a "%s" format, so percent signs in msg print literally.
Message::MessageReplyEnum ImageEffect::sendMessage(Message::MessageTypeEnum type, const std::string& id,
                                                   const std::string& msg) {
  const auto* v2 = Private::gMessageSuiteV2;
  const auto* v1 = Private::gMessageSuite;
  auto fn = v2 && v2->message ? v2->message : v1 && v1->message ? v1->message : nullptr;
  if (!fn) return Message::eMessageReplyFailed;
  return mapToMessageReplyEnum(fn(handle_, mapMessageTypeEnumToStr(type), id.c_str(), "%s", msg.c_str()));
}
// Persistent messages exist only in V2; without it the call reports failure instead of throwing.
Message::MessageReplyEnum ImageEffect::setPersistentMessage(Message::MessageTypeEnum type, const std::string& id,
                                                            const std::string& msg) {
  const auto* v2 = Private::gMessageSuiteV2;
  if (!v2 || !v2->setPersistentMessage) return Message::eMessageReplyFailed;
  return mapToMessageReplyEnum(v2->setPersistentMessage(handle_, mapMessageTypeEnumToStr(type), id.c_str(), "%s", msg.c_str()));
}
Message::MessageReplyEnum ImageEffect::clearPersistentMessage() {
  const auto* v2 = Private::gMessageSuiteV2;
  if (!v2 || !v2->clearPersistentMessage) return Message::eMessageReplyFailed;
  return mapToMessageReplyEnum(v2->clearPersistentMessage(handle_));
}

// The mutex serialises concurrent callers around the cache. The first call for a name asks the
// host for the handle; later calls return the cached Clip, which the effect owns through clips_.
Clip* ImageEffect::fetchClip(const std::string& name) {
  std::lock_guard lock(clipsMutex_);
  if (auto it = clips_.find(name); it != clips_.end()) return it->second.get();
  OfxImageClipHandle h = nullptr;
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(effectSuite().clipGetHandle(handle_, name.c_str(), &h, &props));
  auto* clip = new Clip(this, name, h, props);
  clips_[name].reset(clip);
  return clip;
}
// Without the effect suite this reports not aborted.
bool ImageEffect::abort() const { return Private::gEffectSuite && Private::gEffectSuite->abort(handle_) != 0; }

// Default actions do nothing; derived effects override the ones they need.
void ImageEffect::purgeCaches() {}
void ImageEffect::syncPrivateData() {}
// Returning false makes the dispatch reply default, so the host applies its own behaviour.
bool ImageEffect::isIdentity(const IsIdentityArguments&, Clip*&, double&) { return false; }
bool ImageEffect::getRegionOfDefinition(const RegionOfDefinitionArguments&, OfxRectD&) { return false; }
// Setting no region leaves the setter's flag false, so the dispatch replies default.
void ImageEffect::getRegionsOfInterest(const RegionsOfInterestArguments&, RegionOfInterestSetter&) {}
void ImageEffect::beginEdit() {}
void ImageEffect::endEdit() {}
void ImageEffect::beginChanged(InstanceChangeReason) {}
void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::endChanged(InstanceChangeReason) {}

}  // namespace OFX
