// Property sets and the property suite.
#include <cfloat>
#include <climits>
#include <stdexcept>

#include "internal.h"

namespace zevuva::ofxhost {

// Implements property sets as named, typed vectors of int, double, string or pointer values, each
// kept with a snapshot of its defined values for reset. Host code defines properties through the
// def* calls and reads or writes them with methods that throw std::out_of_range. Plug-ins reach
// the same data through the property suite, whose template helpers turn handles back into PropSet
// objects and report failures as OfxStatus codes. The getters, setters and suite functions take
// the set's mutex; the def* calls do not. The declare* functions at the end fill a set with the
// standard properties of a host, effect, clip or parameter.
size_t Prop::size() const {
  // Reports the length of the vector matching the property's type; the other three vectors are
  // ignored.
  switch (type) {
    case PType::Int: return i.size();
    case PType::Double: return d.size();
    case PType::String: return s.size();
    case PType::Pointer: return p.size();
  }
  // Reached only for a type value outside the four enumerators.
  return 0;
}

// Restores every vector from the copy taken at definition; for a defInt property only the int
// snapshot holds values, and the other three are empty.
void Prop::reset() {
  i = i0;
  d = d0;
  s = s0;
  p = p0;
}

// Locks only the source; the new set keeps its own mutex, and only the property map is copied.
PropSet::PropSet(const PropSet& other) {
  std::lock_guard lock(other.mutex);
  props = other.props;
}

PropSet& PropSet::operator=(const PropSet& other) {
  // Without this check scoped_lock would lock one mutex twice. Otherwise it takes both mutexes
  // with deadlock avoidance, so opposite assignments on two threads don't deadlock.
  if (this == &other) return *this;
  std::scoped_lock lock(mutex, other.mutex);
  props = other.props;
  return *this;
}

// Defines or replaces a property: the defaults become both the current values and the reset
// snapshot. A fixedDim above zero caps the indexes suite setters may write, while zero lets the
// suite grow or shrink the vector.
void PropSet::defInt(const std::string& name, std::vector<int> v, int fixedDim) {
  Prop p{PType::Int, fixedDim, v, {}, {}, {}, v, {}, {}, {}};
  props[name] = p;
}
void PropSet::defDouble(const std::string& name, std::vector<double> v, int fixedDim) {
  Prop p{PType::Double, fixedDim, {}, v, {}, {}, {}, v, {}, {}};
  props[name] = p;
}
void PropSet::defString(const std::string& name, std::vector<std::string> v, int fixedDim) {
  Prop p{PType::String, fixedDim, {}, {}, v, {}, {}, {}, v, {}};
  props[name] = p;
}
void PropSet::defPointer(const std::string& name, int fixedDim) {
  // Pointer properties start as fixedDim nulls, so their length comes from fixedDim alone.
  std::vector<void*> v(static_cast<size_t>(fixedDim), nullptr);
  Prop p{PType::Pointer, fixedDim, {}, {}, {}, v, {}, {}, {}, v};
  props[name] = p;
}

namespace {
// Callers hold the mutex. An unknown name, a type mismatch or an index outside the current length
// throws instead of returning a status. The const reference lets one helper serve getters and
// setters, which cast it back on their own non-const set.
const Prop& lookup(const PropSet& set, const std::string& name, PType type, int i) {
  auto it = set.props.find(name);
  if (it == set.props.end()) throw std::out_of_range("unknown property " + name);
  if (it->second.type != type) throw std::out_of_range("property " + name + " has another type");
  if (i < 0 || static_cast<size_t>(i) >= it->second.size()) throw std::out_of_range("index out of range on " + name);
  return it->second;
}
}  // namespace

int PropSet::getInt(const std::string& n, int i) const {
  std::lock_guard lock(mutex);
  return lookup(*this, n, PType::Int, i).i[static_cast<size_t>(i)];
}
double PropSet::getDouble(const std::string& n, int i) const {
  std::lock_guard lock(mutex);
  return lookup(*this, n, PType::Double, i).d[static_cast<size_t>(i)];
}
// Returns a copy, unlike the suite getter, which hands out a pointer into the stored string.
std::string PropSet::getString(const std::string& n, int i) const {
  std::lock_guard lock(mutex);
  return lookup(*this, n, PType::String, i).s[static_cast<size_t>(i)];
}
void* PropSet::getPointer(const std::string& n, int i) const {
  std::lock_guard lock(mutex);
  return lookup(*this, n, PType::Pointer, i).p[static_cast<size_t>(i)];
}
// Throws on an unknown name and on a property that isn't a string one.
std::vector<std::string> PropSet::getStrings(const std::string& n) const {
  std::lock_guard lock(mutex);
  auto it = props.find(n);
  if (it == props.end() || it->second.type != PType::String) throw std::out_of_range("no string property " + n);
  return it->second.s;
}
// Internal setters only overwrite existing entries; an index at or past the current length throws,
// whereas the suite setter can append.
void PropSet::setInt(const std::string& n, int v, int i) {
  std::lock_guard lock(mutex);
  const_cast<Prop&>(lookup(*this, n, PType::Int, i)).i[static_cast<size_t>(i)] = v;
}
void PropSet::setDouble(const std::string& n, double v, int i) {
  std::lock_guard lock(mutex);
  const_cast<Prop&>(lookup(*this, n, PType::Double, i)).d[static_cast<size_t>(i)] = v;
}
void PropSet::setString(const std::string& n, const std::string& v, int i) {
  std::lock_guard lock(mutex);
  const_cast<Prop&>(lookup(*this, n, PType::String, i)).s[static_cast<size_t>(i)] = v;
}
void PropSet::setPointer(const std::string& n, void* v, int i) {
  std::lock_guard lock(mutex);
  const_cast<Prop&>(lookup(*this, n, PType::Pointer, i)).p[static_cast<size_t>(i)] = v;
}
bool PropSet::has(const std::string& n) const {
  std::lock_guard lock(mutex);
  return props.count(n) != 0;
}
// Current number of values, which for a variable-length property can differ from its fixedDim.
int PropSet::dimension(const std::string& n) const {
  std::lock_guard lock(mutex);
  auto it = props.find(n);
  if (it == props.end()) throw std::out_of_range("unknown property " + n);
  return static_cast<int>(it->second.size());
}

PropSet* PropSet::from(OfxPropertySetHandle h) {
  auto* p = reinterpret_cast<PropSet*>(h);
  return p && p->magic_ == kMagic ? p : nullptr;
}

// ---- the suite -------------------------------------------------------------

namespace {

// Maps T to the Prop vector holding that type; the primary template has no definition, so any
// other T fails to link.
template <class T>
std::vector<T>& values(Prop& p);
template <>
std::vector<int>& values(Prop& p) { return p.i; }
template <>
std::vector<double>& values(Prop& p) { return p.d; }
template <>
std::vector<std::string>& values(Prop& p) { return p.s; }
template <>
std::vector<void*>& values(Prop& p) { return p.p; }

// Anything other than int, double or std::string is treated as a pointer property.
template <class T>
constexpr PType typeOf() {
  if constexpr (std::is_same_v<T, int>) return PType::Int;
  else if constexpr (std::is_same_v<T, double>) return PType::Double;
  else if constexpr (std::is_same_v<T, std::string>) return PType::String;
  else return PType::Pointer;
}

// Finds a property for the suite: status instead of exceptions.
template <class T>
OfxStatus find(OfxPropertySetHandle h, const char* name, PropSet*& set, Prop*& prop) {
  set = PropSet::from(h);
  if (!set) return kOfxStatErrBadHandle;
  if (!name) return kOfxStatErrUnknown;
  auto it = set->props.find(std::string_view(name));
  if (it == set->props.end()) return kOfxStatErrUnknown;
  // A wrong type reports kOfxStatErrValue, apart from kOfxStatErrUnknown for a missing name.
  // Callers hold the set's mutex around this lookup.
  if (it->second.type != typeOf<T>()) return kOfxStatErrValue;
  prop = &it->second;
  return kOfxStatOK;
}

template <class T, class In>
OfxStatus setOne(OfxPropertySetHandle h, const char* name, int index, In value) {
  PropSet* set = nullptr;
  Prop* prop = nullptr;
  // The handle is checked first only to reach its mutex; the lock is taken before find, so the
  // lookup and the write happen under one lock.
  if (!PropSet::from(h)) return kOfxStatErrBadHandle;
  std::lock_guard lock(PropSet::from(h)->mutex);
  if (OfxStatus st = find<T>(h, name, set, prop); st != kOfxStatOK) return st;
  if (prop->readOnly) return kOfxStatErrUnsupported;
  auto& v = values<T>(*prop);
  if (index < 0) return kOfxStatErrBadIndex;
  const auto i = static_cast<size_t>(index);
  // A fixed-dimension property takes indexes below fixedDim; a variable one takes indexes up to
  // its current length. With 2 values, index 2 appends a third and index 3 fails with
  // kOfxStatErrBadIndex.
  if (prop->fixedDim > 0 ? index >= prop->fixedDim : i > v.size()) return kOfxStatErrBadIndex;
  if constexpr (std::is_same_v<T, std::string>) {
    // Checked after the index, so a bad index is reported ahead of a null string.
    if (!value) return kOfxStatErrValue;
  }
  if (i == v.size()) v.resize(i + 1);
  // For strings, T(value) builds a std::string, so the property keeps its own copy of the text.
  v[i] = T(value);
  return kOfxStatOK;
}

template <class T, class In>
OfxStatus setMany(OfxPropertySetHandle h, const char* name, int count, In values_) {
  PropSet* set = nullptr;
  Prop* prop = nullptr;
  if (!PropSet::from(h)) return kOfxStatErrBadHandle;
  std::lock_guard lock(PropSet::from(h)->mutex);
  if (OfxStatus st = find<T>(h, name, set, prop); st != kOfxStatOK) return st;
  if (prop->readOnly) return kOfxStatErrUnsupported;
  // A negative count, or one above a fixed dimension, is rejected before anything changes.
  if (count < 0 || (prop->fixedDim > 0 && count > prop->fixedDim)) return kOfxStatErrBadIndex;
  if (count > 0 && !values_) return kOfxStatErrValue;
  auto& v = values<T>(*prop);
  // A variable-length property takes exactly count values, so count 0 empties it; a fixed one
  // keeps its length and only its first count entries change.
  if (prop->fixedDim == 0) v.resize(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    if constexpr (std::is_same_v<T, std::string>) {
      // A null string partway through returns kOfxStatErrValue with the entries before it already
      // written.
      if (!values_[k]) return kOfxStatErrValue;
    }
    v[static_cast<size_t>(k)] = T(values_[k]);
  }
  return kOfxStatOK;
}

template <class T, class Out>
OfxStatus getOne(OfxPropertySetHandle h, const char* name, int index, Out* out) {
  PropSet* set = nullptr;
  Prop* prop = nullptr;
  if (!PropSet::from(h)) return kOfxStatErrBadHandle;
  std::lock_guard lock(PropSet::from(h)->mutex);
  if (OfxStatus st = find<T>(h, name, set, prop); st != kOfxStatOK) return st;
  // The out-pointer is checked after the lookup, so an unknown name or wrong type is reported
  // ahead of a null out.
  if (!out) return kOfxStatErrValue;
  auto& v = values<T>(*prop);
  if (index < 0 || static_cast<size_t>(index) >= v.size()) return kOfxStatErrBadIndex;
  // String values come back as a pointer into the property's own std::string, not a copy.
  if constexpr (std::is_same_v<T, std::string>)
    *out = v[static_cast<size_t>(index)].data();
  else
    *out = v[static_cast<size_t>(index)];
  return kOfxStatOK;
}

template <class T, class Out>
OfxStatus getMany(OfxPropertySetHandle h, const char* name, int count, Out* out) {
  PropSet* set = nullptr;
  Prop* prop = nullptr;
  if (!PropSet::from(h)) return kOfxStatErrBadHandle;
  std::lock_guard lock(PropSet::from(h)->mutex);
  if (OfxStatus st = find<T>(h, name, set, prop); st != kOfxStatOK) return st;
  auto& v = values<T>(*prop);
  // Any count up to the current length is accepted, so a caller may read a prefix; asking for more
  // than exist fails.
  if (count < 0 || static_cast<size_t>(count) > v.size()) return kOfxStatErrBadIndex;
  if (count > 0 && !out) return kOfxStatErrValue;
  for (int k = 0; k < count; ++k) {
    if constexpr (std::is_same_v<T, std::string>)
      out[k] = v[static_cast<size_t>(k)].data();
    else
      out[k] = v[static_cast<size_t>(k)];
  }
  return kOfxStatOK;
}

// Restores the defaults given at definition; a null name is treated as unknown, and read-only
// properties refuse.
OfxStatus propReset(OfxPropertySetHandle h, const char* name) {
  PropSet* set = PropSet::from(h);
  if (!set) return kOfxStatErrBadHandle;
  std::lock_guard lock(set->mutex);
  auto it = name ? set->props.find(std::string_view(name)) : set->props.end();
  if (it == set->props.end()) return kOfxStatErrUnknown;
  if (it->second.readOnly) return kOfxStatErrUnsupported;
  it->second.reset();
  return kOfxStatOK;
}

// Reports the current length without consulting fixedDim, so an empty variable-length property
// reports 0.
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* name, int* count) {
  PropSet* set = PropSet::from(h);
  if (!set) return kOfxStatErrBadHandle;
  std::lock_guard lock(set->mutex);
  auto it = name ? set->props.find(std::string_view(name)) : set->props.end();
  if (it == set->props.end()) return kOfxStatErrUnknown;
  if (!count) return kOfxStatErrValue;
  *count = static_cast<int>(it->second.size());
  return kOfxStatOK;
}

// Entries are positional: one-value setters, many-value setters, one-value getters, then
// many-value getters, each group in pointer, string, double, int order, followed by reset and
// dimension. Captureless lambdas convert to plain function pointers for the C table.
const OfxPropertySuiteV1 kSuite = {
    [](OfxPropertySetHandle h, const char* n, int i, void* v) { return setOne<void*>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, const char* v) { return setOne<std::string>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, double v) { return setOne<double>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, int v) { return setOne<int>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int c, void* const* v) { return setMany<void*>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, const char* const* v) { return setMany<std::string>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, const double* v) { return setMany<double>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, const int* v) { return setMany<int>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int i, void** v) { return getOne<void*>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, char** v) { return getOne<std::string>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, double* v) { return getOne<double>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, int* v) { return getOne<int>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int c, void** v) { return getMany<void*>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, char** v) { return getMany<std::string>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, double* v) { return getMany<double>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, int* v) { return getMany<int>(h, n, c, v); },
    propReset,
    propGetDimension,
};
}  // namespace

// Unlike parameterSuite, a single table serves every host configuration.
const OfxPropertySuiteV1* propertySuite() { return &kSuite; }

// ---- declarations of the standard property sets ---------------------------

void declareHostProperties(HostCore& core) {
  // Fixed-dimension entries such as the API version {1, 4} keep their length, while supported
  // components, contexts and pixel depths are variable-length lists.
  PropSet& p = core.hostProps;
  const HostOptions& o = core.options;
  p.defString(kOfxPropType, {kOfxTypeImageEffectHost});
  p.defString(kOfxPropName, {o.name});
  p.defString(kOfxPropLabel, {"Zevuva test host"});
  p.defInt(kOfxPropAPIVersion, {1, 4}, 2);
  p.defInt(kOfxPropVersion, {1, 0, 0}, 3);
  p.defString(kOfxPropVersionLabel, {"1.0"});
  p.defInt(kOfxImageEffectHostPropIsBackground, {1});
  p.defInt(kOfxImageEffectPropSupportsOverlays, {0});
  p.defInt(kOfxImageEffectPropSupportsMultiResolution, {1});
  p.defInt(kOfxImageEffectPropSupportsTiles, {1});
  p.defInt(kOfxImageEffectPropTemporalClipAccess, {0});
  p.defString(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA, kOfxImageComponentRGB, kOfxImageComponentAlpha}, 0);
  p.defString(kOfxImageEffectPropSupportedContexts, {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}, 0);
  p.defString(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat}, 0);
  p.defInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  p.defInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  p.defInt(kOfxImageEffectPropSetableFrameRate, {0});
  p.defInt(kOfxImageEffectPropSetableFielding, {0});
  p.defInt(kOfxImageEffectInstancePropSequentialRender, {0});
  p.defInt(kOfxParamHostPropSupportsCustomInteract, {0});
  p.defInt(kOfxParamHostPropSupportsStringAnimation, {0});
  p.defInt(kOfxParamHostPropSupportsChoiceAnimation, {0});
  p.defInt(kOfxParamHostPropSupportsBooleanAnimation, {0});
  p.defInt(kOfxParamHostPropSupportsCustomAnimation, {0});
  p.defInt(kOfxParamHostPropSupportsParametricAnimation, {0});
  p.defInt(kOfxParamHostPropMaxParameters, {-1});
  p.defInt(kOfxParamHostPropMaxPages, {0});
  p.defInt(kOfxParamHostPropPageRowColumnCount, {0, 0}, 2);
  p.defPointer(kOfxPropHostOSHandle);
  // The Metal property exists only when the option is on, so has() on it tells whether the host
  // offers it.
  if (o.metal) p.defString(kOfxImageEffectPropMetalRenderSupported, {"true"});
}

// Lists declared with fixedDim 0 and no values, such as supported contexts and pixel depths, start
// empty and are filled by the plug-in through the suite setters.
void declareEffectDescriptor(PropSet& p, const std::string& filePath, bool metal) {
  p.defString(kOfxPropType, {kOfxTypeImageEffect});
  p.defString(kOfxPropLabel, {""});
  p.defString(kOfxPropShortLabel, {""});
  p.defString(kOfxPropLongLabel, {""});
  p.defInt(kOfxPropVersion, {}, 0);
  p.defString(kOfxPropVersionLabel, {""});
  p.defString(kOfxPropPluginDescription, {""});
  p.defString(kOfxImageEffectPropSupportedContexts, {}, 0);
  p.defString(kOfxImageEffectPluginPropGrouping, {""});
  p.defInt(kOfxImageEffectPluginPropSingleInstance, {0});
  p.defString(kOfxImageEffectPluginRenderThreadSafety, {kOfxImageEffectRenderInstanceSafe});
  p.defInt(kOfxImageEffectPluginPropHostFrameThreading, {1});
  p.defInt(kOfxImageEffectPropSupportsMultiResolution, {1});
  p.defInt(kOfxImageEffectPropSupportsTiles, {1});
  p.defInt(kOfxImageEffectPropTemporalClipAccess, {0});
  p.defString(kOfxImageEffectPropSupportedPixelDepths, {}, 0);
  p.defInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, {1});
  p.defInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  p.defInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  p.defString(kOfxImageEffectPropClipPreferencesSlaveParam, {}, 0);
  p.defString(kOfxPluginPropFilePath, {filePath});
  // Declared only when the host supports Metal, and it stays "false" until the plug-in sets it.
  if (metal) p.defString(kOfxImageEffectPropMetalRenderSupported, {"false"});
}

// The clip's name also fills all three labels, which stay equal to it unless changed.
void declareClipDescriptor(PropSet& p, const std::string& name) {
  p.defString(kOfxPropType, {kOfxTypeClip});
  p.defString(kOfxPropName, {name});
  p.defString(kOfxPropLabel, {name});
  p.defString(kOfxPropShortLabel, {name});
  p.defString(kOfxPropLongLabel, {name});
  p.defString(kOfxImageEffectPropSupportedComponents, {}, 0);
  p.defInt(kOfxImageEffectPropTemporalClipAccess, {0});
  p.defInt(kOfxImageClipPropOptional, {0});
  p.defString(kOfxImageClipPropFieldExtraction, {kOfxImageFieldDoubled});
  p.defInt(kOfxImageClipPropIsMask, {0});
  p.defInt(kOfxImageEffectPropSupportsTiles, {1});
}

// Group, page and push-button parameters return before the animation and value properties, so
// animates() is false for them and defaultValue never looks for a default they lack.
void declareParamDescriptor(PropSet& p, const std::string& type, const std::string& name) {
  p.defString(kOfxPropType, {kOfxTypeParameter});
  p.defString(kOfxPropName, {name});
  p.defString(kOfxPropLabel, {name});
  p.defString(kOfxPropShortLabel, {name});
  p.defString(kOfxPropLongLabel, {name});
  p.defString(kOfxParamPropType, {type});
  p.defInt(kOfxParamPropSecret, {0});
  p.defString(kOfxParamPropHint, {""});
  p.defString(kOfxParamPropScriptName, {name});
  p.defString(kOfxParamPropParent, {""});
  p.defInt(kOfxParamPropEnabled, {1});
  p.defPointer(kOfxParamPropDataPtr);
  if (type == kOfxParamTypeGroup) {
    p.defInt(kOfxParamPropGroupOpen, {1});
    return;
  }
  if (type == kOfxParamTypePage) {
    p.defString(kOfxParamPropPageChild, {}, 0);
    return;
  }
  if (type == kOfxParamTypePushButton) return;
  // Value parameters animate by default, which setFromPlugin requires for keyed sets.
  p.defInt(kOfxParamPropAnimates, {1});
  p.defInt(kOfxParamPropIsAnimating, {0});
  p.defInt(kOfxParamPropIsAutoKeying, {0});
  p.defInt(kOfxParamPropPersistant, {1});
  p.defInt(kOfxParamPropEvaluateOnChange, {1});
  p.defInt(kOfxParamPropPluginMayWrite, {0});
  p.defString(kOfxParamPropCacheInvalidation, {kOfxParamInvalidateValueChange});
  p.defInt(kOfxParamPropCanUndo, {1});
  // The default's type follows the parameter type, matching what defaultValue reads: double for
  // doubles, int for integers and choices, string for strings.
  if (type == kOfxParamTypeDouble) {
    p.defDouble(kOfxParamPropDefault, {0.0});
    p.defString(kOfxParamPropDoubleType, {kOfxParamDoubleTypePlain});
    // The limits span the type's full range, so by default they rule out no value.
    p.defDouble(kOfxParamPropMin, {-DBL_MAX});
    p.defDouble(kOfxParamPropMax, {DBL_MAX});
    p.defDouble(kOfxParamPropDisplayMin, {-DBL_MAX});
    p.defDouble(kOfxParamPropDisplayMax, {DBL_MAX});
    p.defDouble(kOfxParamPropIncrement, {1.0});
    p.defInt(kOfxParamPropDigits, {2});
  } else if (type == kOfxParamTypeInteger) {
    p.defInt(kOfxParamPropDefault, {0});
    p.defInt(kOfxParamPropMin, {INT_MIN});
    p.defInt(kOfxParamPropMax, {INT_MAX});
    p.defInt(kOfxParamPropDisplayMin, {INT_MIN});
    p.defInt(kOfxParamPropDisplayMax, {INT_MAX});
  } else if (type == kOfxParamTypeChoice) {
    p.defInt(kOfxParamPropDefault, {0});
    // Choice options and their order start as empty variable-length lists.
    p.defString(kOfxParamPropChoiceOption, {}, 0);
    p.defInt(kOfxParamPropChoiceOrder, {}, 0);
  } else if (type == kOfxParamTypeString) {
    p.defString(kOfxParamPropDefault, {""});
    p.defString(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
    p.defInt(kOfxParamPropStringFilePathExists, {1});
  }
}

}  // namespace zevuva::ofxhost
