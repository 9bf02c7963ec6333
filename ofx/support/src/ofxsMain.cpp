// Action dispatch and the exported entry points. Every exception stops here:
// nothing the effect throws crosses into the host.
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "ofxsImageEffect.h"
#include "zevuvaOfxNames.h"

namespace OFX {
namespace {

// Built once on first use: the factories from getPluginIDs, one OfxPlugin record per factory in
// the same order, and a UID index the main entry uses to find the factory for each call.
struct Registry {
  std::vector<PluginFactory*> factories;
  std::vector<OfxPlugin> plugins;
  std::map<std::string, PluginFactory*> byUid;
  bool built = false;
};

// A function-local static, so the registry exists when any exported entry first needs it, whatever
// the static initialisation order.
Registry& registry() {
  static Registry r;
  return r;
}

// Installed as the setHost callback of every plug-in record, so all plug-ins share one host
// pointer.
void setHost(OfxHost* host) { Private::gHost = host; }

void buildRegistry() {
  Registry& r = registry();
  // built is set before the lists are filled, so the build runs at most once.
  if (r.built) return;
  r.built = true;
  Plugin::getPluginIDs(r.factories);
  // The host holds pointers into plugins via OfxGetPlugin, so this vector must not reallocate or
  // change once built.
  r.plugins.reserve(r.factories.size());
  for (PluginFactory* f : r.factories) {
    // If two factories share a UID, the later one replaces the earlier in the index.
    r.byUid[f->getUID()] = f;
    r.plugins.push_back(OfxPlugin{kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, f->getID().c_str(),
                                  f->getMajorVersion(), f->getMinorVersion(), &setHost, f->getMainEntry()});
  }
}

// Recovers the effect from the instance data pointer set by its constructor. A null pointer, for
// example after the destructor cleared it, throws a bad-handle status rather than returning null.
ImageEffect* instanceOf(const void* handle) {
  OfxPropertySetHandle props = nullptr;
  auto h = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  throwSuiteStatusException(Private::gEffectSuite->getPropertySet(h, &props));
  auto* effect = static_cast<ImageEffect*>(PropertySet(props).propGetPointer(kOfxPropInstanceData));
  if (!effect) throw Exception::Suite(kOfxStatErrBadHandle, "no instance behind handle");
  return effect;
}

// Writes each clip's region as four doubles x1, y1, x2, y2 under a property named by a fixed
// prefix plus the clip name, and notes whether any region was written.
class RoiSetter final : public RegionOfInterestSetter {
 public:
  explicit RoiSetter(PropertySet out) : out_(out) {}
  void setRegionOfInterest(const Clip& clip, const OfxRectD& r) override {
    const std::string name = ZEVUVA_OFX_CLIP_ROI_PREFIX + clip.name();
    out_.propSetDouble(name.c_str(), r.x1, 0);
    out_.propSetDouble(name.c_str(), r.y1, 1);
    out_.propSetDouble(name.c_str(), r.x2, 2);
    out_.propSetDouble(name.c_str(), r.y2, 3);
    // The dispatch uses this flag to choose between OK and reply-default.
    any = true;
  }
  bool any = false;

 private:
  PropertySet out_;
};

// A missing or unrecognised field string yields eFieldNone instead of failing the action.
FieldEnum fieldArg(const PropertySet& in) {
  try {
    const std::string f = in.propGetString(kOfxImageEffectPropFieldToRender);
    if (f == kOfxImageFieldBoth) return eFieldBoth;
    if (f == kOfxImageFieldLower) return eFieldLower;
    if (f == kOfxImageFieldUpper) return eFieldUpper;
  } catch (const std::exception&) {
  }
  return eFieldNone;
}

// Used for optional render flags: an unknown property, or any other std::exception, reads as 0.
int optionalInt(const PropertySet& in, const char* name) {
  try {
    return in.propGetInt(name);
  } catch (const std::exception&) {
    return 0;
  }
}

// Load, unload, describe, describe-in-context and create-instance run without an instance. Every
// later action first resolves the instance through instanceOf, which throws if there is none.
OfxStatus dispatch(const std::string& action, const void* handle, PropertySet in, PropertySet out,
                   PluginFactory& factory) {
  auto effectHandle = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  if (action == kOfxActionLoad) {
    // mainEntryStr lets only this action through before the property suite is loaded, so the
    // suites are fetched here first.
    Private::loadSuites();
    ImageEffectHostDescription& d = *getImageEffectHostDescription();
    // The host name is required and throws if absent. The label and the two capability flags share
    // one try block, so a failure on any of them skips the rest and leaves those fields unchanged.
    // The other flag falls back to false.
    PropertySet host(Private::gHost->host);
    d.hostName = host.propGetString(kOfxPropName);
    try {
      d.hostLabel = host.propGetString(kOfxPropLabel);
      d.supportsTiles = host.propGetInt(kOfxImageEffectPropSupportsTiles) != 0;
      d.supportsMultiResolution = host.propGetInt(kOfxImageEffectPropSupportsMultiResolution) != 0;
    } catch (const std::exception&) {
    }
    try {
      d.supportsMetalRender = host.propGetString(kOfxImageEffectPropMetalRenderSupported) == "true";
    } catch (const std::exception&) {
      d.supportsMetalRender = false;
    }
    d.supportsMessageSuiteV2 = Private::gMessageSuiteV2 != nullptr;
    factory.load();
    return kOfxStatOK;
  }
  if (action == kOfxActionUnload) {
    factory.unload();
    return kOfxStatOK;
  }
  if (action == kOfxActionDescribe) {
    // The descriptor lives only for this call, and the clip descriptors it defines are freed with
    // it.
    ImageEffectDescriptor desc(effectHandle);
    factory.describe(desc);
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionDescribeInContext) {
    ImageEffectDescriptor desc(effectHandle);
    factory.describeInContext(desc, mapToContextEnum(in.propGetString(kOfxImageEffectPropContext)));
    return kOfxStatOK;
  }
  if (action == kOfxActionCreateInstance) {
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatusException(Private::gEffectSuite->getPropertySet(effectHandle, &props));
    const ContextEnum context = mapToContextEnum(PropertySet(props).propGetString(kOfxImageEffectPropContext));
    // The returned pointer is not kept here: the effect's constructor already stored it in the
    // handle's instance data, where destroy-instance finds it.
    ImageEffect* effect = factory.createInstance(effectHandle, context);
    if (!effect) return kOfxStatFailed;
    return kOfxStatOK;
  }
  if (action == kOfxActionDestroyInstance) {
    // Deleting runs the ImageEffect destructor, which clears the instance data pointer.
    delete instanceOf(handle);
    return kOfxStatOK;
  }

  ImageEffect& effect = *instanceOf(handle);
  if (action == kOfxImageEffectActionRender) {
    RenderArguments args{};
    // Time, scale and window are required and throw if missing; the later flags are optional and
    // default to false.
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = {in.propGetDouble(kOfxImageEffectPropRenderScale, 0), in.propGetDouble(kOfxImageEffectPropRenderScale, 1)};
    args.renderWindow = {in.propGetInt(kOfxImageEffectPropRenderWindow, 0), in.propGetInt(kOfxImageEffectPropRenderWindow, 1),
                         in.propGetInt(kOfxImageEffectPropRenderWindow, 2), in.propGetInt(kOfxImageEffectPropRenderWindow, 3)};
    args.fieldToRender = fieldArg(in);
    args.isEnabledMetalRender = optionalInt(in, kOfxImageEffectPropMetalEnabled) != 0;
    // The command queue is read only when the host enables this path; if it is missing, it is set
    // to null.
    if (args.isEnabledMetalRender) {
      try {
        args.pMetalCmdQ = in.propGetPointer(kOfxImageEffectPropMetalCommandQueue);
      } catch (const std::exception&) {
        args.pMetalCmdQ = nullptr;
      }
    }
    args.sequentialRenderStatus = optionalInt(in, kOfxImageEffectPropSequentialRenderStatus) != 0;
    args.interactiveRenderStatus = optionalInt(in, kOfxImageEffectPropInteractiveRenderStatus) != 0;
    args.renderQualityDraft = optionalInt(in, kOfxImageEffectPropRenderQualityDraft) != 0;
    effect.render(args);
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionIsIdentity) {
    IsIdentityArguments args{};
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = {in.propGetDouble(kOfxImageEffectPropRenderScale, 0), in.propGetDouble(kOfxImageEffectPropRenderScale, 1)};
    args.renderWindow = {in.propGetInt(kOfxImageEffectPropRenderWindow, 0), in.propGetInt(kOfxImageEffectPropRenderWindow, 1),
                         in.propGetInt(kOfxImageEffectPropRenderWindow, 2), in.propGetInt(kOfxImageEffectPropRenderWindow, 3)};
    args.fieldToRender = fieldArg(in);
    Clip* clip = nullptr;
    // The output time starts at the render time, so an effect that names only a clip passes
    // through the same frame.
    double time = args.time;
    // Identity is reported only if the effect returns true and names a clip; otherwise the reply
    // is default and the host renders normally.
    if (!effect.isIdentity(args, clip, time) || !clip) return kOfxStatReplyDefault;
    out.propSetString(kOfxPropName, clip->name());
    out.propSetDouble(kOfxPropTime, time);
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionGetRegionOfDefinition) {
    RegionOfDefinitionArguments args{};
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = {in.propGetDouble(kOfxImageEffectPropRenderScale, 0), in.propGetDouble(kOfxImageEffectPropRenderScale, 1)};
    OfxRectD rod{};
    if (!effect.getRegionOfDefinition(args, rod)) return kOfxStatReplyDefault;
    // The rectangle is written as x1, y1, x2, y2 at indices 0 to 3.
    out.propSetDouble(kOfxImageEffectPropRegionOfDefinition, rod.x1, 0);
    out.propSetDouble(kOfxImageEffectPropRegionOfDefinition, rod.y1, 1);
    out.propSetDouble(kOfxImageEffectPropRegionOfDefinition, rod.x2, 2);
    out.propSetDouble(kOfxImageEffectPropRegionOfDefinition, rod.y2, 3);
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionGetRegionsOfInterest) {
    RegionsOfInterestArguments args{};
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = {in.propGetDouble(kOfxImageEffectPropRenderScale, 0), in.propGetDouble(kOfxImageEffectPropRenderScale, 1)};
    args.regionOfInterest = {in.propGetDouble(kOfxImageEffectPropRegionOfInterest, 0), in.propGetDouble(kOfxImageEffectPropRegionOfInterest, 1),
                             in.propGetDouble(kOfxImageEffectPropRegionOfInterest, 2), in.propGetDouble(kOfxImageEffectPropRegionOfInterest, 3)};
    RoiSetter setter(out);
    effect.getRegionsOfInterest(args, setter);
    // If no clip region was set, the reply is default and the host uses its own regions.
    return setter.any ? kOfxStatOK : kOfxStatReplyDefault;
  }
  // Both actions parse the reason the same way and differ only in which hook they call.
  if (action == kOfxActionBeginInstanceChanged || action == kOfxActionEndInstanceChanged) {
    const InstanceChangeReason reason = mapToInstanceChangedReason(in.propGetString(kOfxPropChangeReason));
    if (action == kOfxActionBeginInstanceChanged)
      effect.beginChanged(reason);
    else
      effect.endChanged(reason);
    return kOfxStatOK;
  }
  if (action == kOfxActionInstanceChanged) {
    InstanceChangedArgs args{};
    args.reason = mapToInstanceChangedReason(in.propGetString(kOfxPropChangeReason));
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = {in.propGetDouble(kOfxImageEffectPropRenderScale, 0), in.propGetDouble(kOfxImageEffectPropRenderScale, 1)};
    const std::string type = in.propGetString(kOfxPropType);
    const std::string name = in.propGetString(kOfxPropName);
    // Only the clip type goes to changedClip; every other type, including unknown ones, goes to
    // changedParam.
    if (type == kOfxTypeClip)
      effect.changedClip(args, name);
    else
      effect.changedParam(args, name);
    return kOfxStatOK;
  }
  if (action == kOfxActionBeginInstanceEdit) {
    effect.beginEdit();
    return kOfxStatOK;
  }
  if (action == kOfxActionEndInstanceEdit) {
    effect.endEdit();
    return kOfxStatOK;
  }
  if (action == kOfxActionPurgeCaches) {
    effect.purgeCaches();
    return kOfxStatOK;
  }
  if (action == kOfxActionSyncPrivateData) {
    effect.syncPrivateData();
    return kOfxStatOK;
  }
  // Actions not handled here reply default, so the host applies its own behaviour.
  return kOfxStatReplyDefault;
}

}  // namespace

namespace Private {
// The single entry point for every action: it checks the arguments, finds the factory by uid,
// dispatches, and turns any exception into a status so none crosses into the host.
OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out,
                       const char* uid) {
  try {
    if (!action || !uid) return kOfxStatErrValue;
    buildRegistry();
    auto it = registry().byUid.find(uid);
    if (it == registry().byUid.end()) return kOfxStatErrUnknown;
    // Until load has run, the suites are null and every wrapper would throw, so this returns fatal
    // straight away.
    if (std::strcmp(action, kOfxActionLoad) != 0 && !gPropSuite) return kOfxStatErrFatal;  // not loaded
    return dispatch(action, handle, PropertySet(in), PropertySet(out), *it->second);
  } catch (const Exception::Suite& e) {
    return e.status();
  } catch (const Exception::HostInadequate&) {
    return kOfxStatErrMissingHostFeature;
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  } catch (...) {
    return kOfxStatFailed;
  }
}
}  // namespace Private
}  // namespace OFX

// Stores the host for fetchSuite and always reports OK; with a null host, every later fetch
// returns null.
OfxExport OfxStatus OfxSetHost(const OfxHost* host) {
  OFX::Private::gHost = const_cast<OfxHost*>(host);
  return kOfxStatOK;
}

// Building on the first call lets the host ask for the count before any other entry point; any
// exception reports zero plug-ins.
OfxExport int OfxGetNumberOfPlugins(void) {
  try {
    OFX::buildRegistry();
    return static_cast<int>(OFX::registry().plugins.size());
  } catch (...) {
    return 0;
  }
}

OfxExport OfxPlugin* OfxGetPlugin(int nth) {
  try {
    OFX::buildRegistry();
    auto& plugins = OFX::registry().plugins;
    // Negative or too-large indices return null; the pointer returned otherwise stays valid
    // because the built registry does not change.
    if (nth < 0 || nth >= static_cast<int>(plugins.size())) return nullptr;
    return &plugins[static_cast<size_t>(nth)];
  } catch (...) {
    return nullptr;
  }
}
