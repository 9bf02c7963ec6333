// Host internals shared by the suite implementations.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxParametricParam.h"
#include "zevuvaOfxNames.h"
#include "zevuva/ofxhost/host.h"

namespace zevuva::ofxhost {

enum class PType { Int, Double, String, Pointer };

struct Prop {
  PType type;
  int fixedDim;  // 0: variable length
  std::vector<int> i;
  std::vector<double> d;
  std::vector<std::string> s;
  std::vector<void*> p;
  std::vector<int> i0;  // defaults, for propReset
  std::vector<double> d0;
  std::vector<std::string> s0;
  std::vector<void*> p0;
  bool readOnly = false;  // for plug-ins; the host may still write it
  size_t size() const;
  void reset();
};

// A property set. Every property is declared with its type and dimension by
// the host; plug-ins may only set declared properties.
class PropSet {
 public:
  static constexpr std::uint32_t kMagic = 0x0f70u;
  PropSet() = default;
  PropSet(const PropSet& other);
  PropSet& operator=(const PropSet& other);
  ~PropSet() { magic_ = 0; }

  void defInt(const std::string& name, std::vector<int> v, int fixedDim = 1);
  void defDouble(const std::string& name, std::vector<double> v, int fixedDim = 1);
  void defString(const std::string& name, std::vector<std::string> v, int fixedDim = 1);
  void defPointer(const std::string& name, int fixedDim = 1);

  // Host-side access; throws std::out_of_range for unknown names or indices.
  int getInt(const std::string& name, int i = 0) const;
  double getDouble(const std::string& name, int i = 0) const;
  std::string getString(const std::string& name, int i = 0) const;
  void* getPointer(const std::string& name, int i = 0) const;
  std::vector<std::string> getStrings(const std::string& name) const;
  void setInt(const std::string& name, int v, int i = 0);
  void setDouble(const std::string& name, double v, int i = 0);
  void setString(const std::string& name, const std::string& v, int i = 0);
  void setPointer(const std::string& name, void* v, int i = 0);
  bool has(const std::string& name) const;
  int dimension(const std::string& name) const;

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  static PropSet* from(OfxPropertySetHandle h);
  static const PropSet* from(const void* h) { return from(reinterpret_cast<OfxPropertySetHandle>(const_cast<void*>(h))); }

  mutable std::mutex mutex;
  std::map<std::string, Prop, std::less<>> props;

 private:
  std::uint32_t magic_ = kMagic;
};

const OfxPropertySuiteV1* propertySuite();

struct HostCore;
struct EffectObj;

struct ParamObj {
  std::uint32_t magic = 0x0f71u;
  std::string name;
  std::string type;
  PropSet props;
  Value value;
  std::map<double, Value> keys;
  EffectObj* owner = nullptr;
  OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
  static ParamObj* from(OfxParamHandle h);
  bool animates() const;
  Value valueAt(double t) const;
};

struct ParamSetObj {
  std::uint32_t magic = 0x0f72u;
  PropSet props;
  std::vector<std::unique_ptr<ParamObj>> params;  // in definition order
  EffectObj* owner = nullptr;
  ParamObj* find(const std::string& name) const;
  OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
  static ParamSetObj* from(OfxParamSetHandle h);
};

struct ClipObj {
  std::uint32_t magic = 0x0f73u;
  std::string name;
  PropSet props;
  EffectObj* owner = nullptr;
  std::shared_ptr<const Image> source;  // input clips
  std::map<double, std::shared_ptr<const Image>> frames;  // by time, ahead of source
  mutable std::mutex framesMutex;
  std::shared_ptr<const Image> imageAt(double time) const;
  OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
  static ClipObj* from(OfxImageClipHandle h);
};

// A descriptor or an instance: both are OfxImageEffectHandles.
struct EffectObj {
  std::uint32_t magic = 0x0f74u;
  HostCore* host = nullptr;
  OfxPluginEntryPoint* mainEntry = nullptr;
  std::string pluginId;
  bool isInstance = false;
  PropSet props;
  ParamSetObj params;
  std::map<std::string, std::unique_ptr<ClipObj>> clips;
  std::vector<std::string> clipOrder;

  // Instance state. `stateMutex` guards what render threads may touch.
  mutable std::shared_mutex paramMutex;
  mutable std::mutex stateMutex;
  double time = 0;
  std::vector<Message> messages;
  std::optional<Message> persistent;
  std::vector<std::string> openEditBlocks;
  std::vector<std::string> editBlocks;
  std::vector<Change> changes;
  std::set<PropSet*> liveImages;
  int actionDepth = 0;  // main-thread actions under way
  std::vector<std::pair<std::string, double>> pendingEdits;
  bool created = false;

  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
  static EffectObj* from(OfxImageEffectHandle h);
  static EffectObj* from(const void* h) { return from(static_cast<OfxImageEffectHandle>(const_cast<void*>(h))); }

  // Calls an action, turning every failure into Error. A status other than
  // OK or "reply default" is an error unless `allowed` includes it.
  OfxStatus call(const char* action, PropSet* in, PropSet* out, std::initializer_list<OfxStatus> allowed = {});
  // A parameter changed: deliver instance-changed now, or queue it.
  void paramChanged(const std::string& name, ChangeReason reason, double time);
  void deliverChange(const std::string& name, ChangeReason reason, double time, int depth);
  void drainPendingEdits();
};

struct HostCore {
  HostOptions options;
  PropSet hostProps;
  OfxHost ofxHost{};
  std::string bundlePath;
  mutable std::mutex messageMutex;
  std::vector<Message> messages;  // null or unknown handles
};

const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version);
const OfxParameterSuiteV1* parameterSuite(const HostOptions& o);
OfxStatus releaseImage(OfxPropertySetHandle h);
void forgetImages(EffectObj* owner);
void registerHost(HostCore* core, bool add);
void setMessageFallback(HostCore* core);
void declareHostProperties(HostCore& core);
void declareEffectDescriptor(PropSet& p, const std::string& filePath, bool metal);
void declareClipDescriptor(PropSet& p, const std::string& name);
void declareParamDescriptor(PropSet& p, const std::string& type, const std::string& name);
Value defaultValue(const ParamObj& p);
const char* componentsName(Components c);
const char* depthName(BitDepth d);

// Thread-local: the output image of the render running on this thread, and
// its Metal queue when it renders with Metal.
Image*& currentOutput();
MetalQueue*& currentMetalQueue();
OfxRectD canonicalRod(const Image& image);

}  // namespace zevuva::ofxhost
