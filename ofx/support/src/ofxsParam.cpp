// Parameter descriptors and instances over the host's parameter suite.
#include "ofxsParam.h"

namespace OFX {

namespace {
// Looks up the parameter suite the host supplied and throws a missing-suite exception while it is
// absent. Every descriptor and instance call that reaches the host goes through here, so none of
// them dereferences a null suite pointer.
const OfxParameterSuiteV1& suite() {
  if (!Private::gParamSuite) throwHostMissingSuiteException(kOfxParameterSuite);
  return *Private::gParamSuite;
}

// Turns the string mode into the property string the host reads. eStringTypeSingleLine, and any
// value outside the listed cases, falls through to the single-line name.
const char* stringTypeName(StringTypeEnum v) {
  switch (v) {
    case eStringTypeMultiLine: return kOfxParamStringIsMultiLine;
    case eStringTypeFilePath: return kOfxParamStringIsFilePath;
    case eStringTypeDirectoryPath: return kOfxParamStringIsDirectoryPath;
    case eStringTypeLabel: return kOfxParamStringIsLabel;
    case eStringTypeRichTextFormat: return kOfxParamStringIsRichTextFormat;
    case eStringTypeSingleLine: break;
  }
  return kOfxParamStringIsSingleLine;
}

// Same pattern for the double kind: eDoubleTypePlain and unlisted values end at the plain name
// after the switch.
const char* doubleTypeName(DoubleTypeEnum v) {
  switch (v) {
    case eDoubleTypeAngle: return kOfxParamDoubleTypeAngle;
    case eDoubleTypeScale: return kOfxParamDoubleTypeScale;
    case eDoubleTypeTime: return kOfxParamDoubleTypeTime;
    case eDoubleTypeAbsoluteTime: return kOfxParamDoubleTypeAbsoluteTime;
    case eDoubleTypePlain: break;
  }
  return kOfxParamDoubleTypePlain;
}

// Maps the cache-invalidation enum to its host string. eCacheInvalidateValueChange, and anything
// unlisted, yields the value-change name.
const char* cacheName(CacheInvalidationEnum v) {
  switch (v) {
    case eCacheInvalidateValueChangeToEnd: return kOfxParamInvalidateValueChangeToEnd;
    case eCacheInvalidateValueAll: return kOfxParamInvalidateAll;
    case eCacheInvalidateValueChange: break;
  }
  return kOfxParamInvalidateValueChange;
}
}  // namespace

// Gives the host's type name for each parameter kind, used both when defining and when checking a
// fetched parameter's type. eDummyParam has no host type and falls through to the empty return.
const char* mapParamTypeEnumToString(ParamTypeEnum v) {
  switch (v) {
    case eStringParam: return kOfxParamTypeString;
    case eIntParam: return kOfxParamTypeInteger;
    case eInt2DParam: return kOfxParamTypeInteger2D;
    case eInt3DParam: return kOfxParamTypeInteger3D;
    case eDoubleParam: return kOfxParamTypeDouble;
    case eDouble2DParam: return kOfxParamTypeDouble2D;
    case eDouble3DParam: return kOfxParamTypeDouble3D;
    case eRGBParam: return kOfxParamTypeRGB;
    case eRGBAParam: return kOfxParamTypeRGBA;
    case eBooleanParam: return kOfxParamTypeBoolean;
    case eChoiceParam: return kOfxParamTypeChoice;
    case eCustomParam: return kOfxParamTypeCustom;
    case eGroupParam: return kOfxParamTypeGroup;
    case ePageParam: return kOfxParamTypePage;
    case ePushButtonParam: return kOfxParamTypePushButton;
    case eDummyParam: break;
  }
  return "";
}

// ---- descriptors -----------------------------------------------------------

ParamDescriptor::ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props)
    : name_(name), type_(type), props_(props) {}

// Writes only the main label. The short and long labels keep whatever the host had unless
// setLabels is used.
void ParamDescriptor::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }
void ParamDescriptor::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel);
  props_.propSetString(kOfxPropLongLabel, longLabel);
}
void ParamDescriptor::setHint(const std::string& hint) { props_.propSetString(kOfxParamPropHint, hint); }
void ParamDescriptor::setScriptName(const std::string& name) { props_.propSetString(kOfxParamPropScriptName, name); }
// The bool is stored as an int property, so the host sees 0 or 1.
void ParamDescriptor::setIsSecret(bool v) { props_.propSetInt(kOfxParamPropSecret, v); }
// The parent link is stored by the group's name, not by a handle. The group must therefore keep
// the name it was defined with.
void ParamDescriptor::setParent(const GroupParamDescriptor& v) { props_.propSetString(kOfxParamPropParent, v.getName()); }
void ParamDescriptor::setEnabled(bool v) { props_.propSetInt(kOfxParamPropEnabled, v); }

void ValueParamDescriptor::setAnimates(bool v) { props_.propSetInt(kOfxParamPropAnimates, v); }
void ValueParamDescriptor::setIsPersistant(bool v) { props_.propSetInt(kOfxParamPropPersistant, v); }
void ValueParamDescriptor::setEvaluateOnChange(bool v) { props_.propSetInt(kOfxParamPropEvaluateOnChange, v); }
// Stored as a string property by way of cacheName.
void ValueParamDescriptor::setCacheInvalidation(CacheInvalidationEnum v) {
  props_.propSetString(kOfxParamPropCacheInvalidation, cacheName(v));
}
void ValueParamDescriptor::setCanUndo(bool v) { props_.propSetInt(kOfxParamPropCanUndo, v); }

StringParamDescriptor::StringParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ValueParamDescriptor(name, eStringParam, props) {}
void StringParamDescriptor::setDefault(const std::string& v) { props_.propSetString(kOfxParamPropDefault, v); }
void StringParamDescriptor::setStringType(StringTypeEnum v) {
  props_.propSetString(kOfxParamPropStringMode, stringTypeName(v));
}
void StringParamDescriptor::setFilePathExists(bool v) { props_.propSetInt(kOfxParamPropStringFilePathExists, v); }

IntParamDescriptor::IntParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ValueParamDescriptor(name, eIntParam, props) {}
void IntParamDescriptor::setDefault(int v) { props_.propSetInt(kOfxParamPropDefault, v); }
void IntParamDescriptor::setRange(int min, int max) {
  props_.propSetInt(kOfxParamPropMin, min);
  props_.propSetInt(kOfxParamPropMax, max);
}
void IntParamDescriptor::setDisplayRange(int min, int max) {
  props_.propSetInt(kOfxParamPropDisplayMin, min);
  props_.propSetInt(kOfxParamPropDisplayMax, max);
}

void BaseDoubleParamDescriptor::setDoubleType(DoubleTypeEnum v) {
  props_.propSetString(kOfxParamPropDoubleType, doubleTypeName(v));
}
void BaseDoubleParamDescriptor::setIncrement(double v) { props_.propSetDouble(kOfxParamPropIncrement, v); }
void BaseDoubleParamDescriptor::setDigits(int v) { props_.propSetInt(kOfxParamPropDigits, v); }

DoubleParamDescriptor::DoubleParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : BaseDoubleParamDescriptor(name, eDoubleParam, props) {}
void DoubleParamDescriptor::setDefault(double v) { props_.propSetDouble(kOfxParamPropDefault, v); }
void DoubleParamDescriptor::setRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropMin, min);
  props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParamDescriptor::setDisplayRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropDisplayMin, min);
  props_.propSetDouble(kOfxParamPropDisplayMax, max);
}

ChoiceParamDescriptor::ChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ValueParamDescriptor(name, eChoiceParam, props) {}
void ChoiceParamDescriptor::setDefault(int v) { props_.propSetInt(kOfxParamPropDefault, v); }
// The new option goes at the index equal to the current option count, which grows the property by
// one. For example, with three options already set, it is written at index 3. The second argument
// is ignored. The order entry is written at the same index unless order is INT_MIN.
void ChoiceParamDescriptor::appendOption(const std::string& v, const std::string&, const int order) {
  const int n = getNOptions();
  props_.propSetString(kOfxParamPropChoiceOption, v, n);
  if (order != INT_MIN) props_.propSetInt(kOfxParamPropChoiceOrder, order, n);
}
int ChoiceParamDescriptor::getNOptions() { return props_.propGetDimension(kOfxParamPropChoiceOption); }
// Clears only the option strings. The choice-order property is not touched here.
void ChoiceParamDescriptor::resetOptions() { props_.propReset(kOfxParamPropChoiceOption); }

GroupParamDescriptor::GroupParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ParamDescriptor(name, eGroupParam, props) {}
void GroupParamDescriptor::setOpen(const bool v) { props_.propSetInt(kOfxParamPropGroupOpen, v); }

PageParamDescriptor::PageParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ParamDescriptor(name, ePageParam, props) {}
// Each call appends one name, so the call order is the order the children are listed on the page.
void PageParamDescriptor::addChild(const ParamDescriptor& p) { props_.propAppendString(kOfxParamPropPageChild, p.getName()); }

PushButtonParamDescriptor::PushButtonParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ParamDescriptor(name, ePushButtonParam, props) {}

ParamSetDescriptor::~ParamSetDescriptor() = default;

// Must run before any define call, because define passes paramSetHandle_ to the host. The property
// set fetched here is the one setPageParamOrder writes into. A failing host status throws after
// the handle has already been stored.
void ParamSetDescriptor::setParamSetHandle(OfxParamSetHandle h) {
  paramSetHandle_ = h;
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(suite().paramSetGetPropertySet(h, &props));
  paramSetProps_.propSetHandle(props);
}

// Only finds descriptors created through define on this object and returns nullptr for any other
// name. The pointer stays owned by defined_.
ParamDescriptor* ParamSetDescriptor::getParamDescriptor(const std::string& name) const {
  auto it = defined_.find(name);
  return it == defined_.end() ? nullptr : it->second.get();
}

// Appends the page's name to the plugin's page order on every call, without checking for a name
// already present.
void ParamSetDescriptor::setPageParamOrder(PageParamDescriptor& p) {
  paramSetProps_.propAppendString(kOfxPluginPropParamPageOrder, p.getName());
}

// Defining a name twice with the same type returns the existing descriptor without asking the host
// again. The same name with another type throws TypeRequest. Because a failed paramDefine throws
// before the object is built, nothing is stored for a name the host rejected.
template <class T>
T* ParamSetDescriptor::define(const std::string& name, ParamTypeEnum type) {
  if (auto it = defined_.find(name); it != defined_.end()) {
    if (it->second->getType() != type) throw Exception::TypeRequest("parameter " + name + " defined twice");
    return static_cast<T*>(it->second.get());
  }
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(suite().paramDefine(paramSetHandle_, mapParamTypeEnumToString(type), name.c_str(), &props));
  T* p = new T(name, props);
  // defined_ takes ownership, so returned pointers live as long as this ParamSetDescriptor.
  defined_[name].reset(p);
  return p;
}

// Each wrapper pairs the class with its own type enum. That pairing is what makes the static_cast
// in define correct when a name is reused.
IntParamDescriptor* ParamSetDescriptor::defineIntParam(const std::string& n) { return define<IntParamDescriptor>(n, eIntParam); }
DoubleParamDescriptor* ParamSetDescriptor::defineDoubleParam(const std::string& n) { return define<DoubleParamDescriptor>(n, eDoubleParam); }
StringParamDescriptor* ParamSetDescriptor::defineStringParam(const std::string& n) { return define<StringParamDescriptor>(n, eStringParam); }
ChoiceParamDescriptor* ParamSetDescriptor::defineChoiceParam(const std::string& n) { return define<ChoiceParamDescriptor>(n, eChoiceParam); }
GroupParamDescriptor* ParamSetDescriptor::defineGroupParam(const std::string& n) { return define<GroupParamDescriptor>(n, eGroupParam); }
PageParamDescriptor* ParamSetDescriptor::definePageParam(const std::string& n) { return define<PageParamDescriptor>(n, ePageParam); }
PushButtonParamDescriptor* ParamSetDescriptor::definePushButtonParam(const std::string& n) {
  return define<PushButtonParamDescriptor>(n, ePushButtonParam);
}

// ---- instances -------------------------------------------------------------

Param::Param(const ParamSet* paramSet, const std::string& name, ParamTypeEnum type, OfxParamHandle handle)
    : paramSet_(paramSet), name_(name), type_(type), handle_(handle) {
  // The property set is fetched once, at construction, and a host error throws from the
  // constructor. A Param is therefore never left without its properties.
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(suite().paramGetPropertySet(handle, &props));
  props_.propSetHandle(props);
}
void Param::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }
void Param::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel);
  props_.propSetString(kOfxPropLongLabel, longLabel);
}
void Param::setIsSecret(bool v) { props_.propSetInt(kOfxParamPropSecret, v); }
void Param::setHint(const std::string& hint) { props_.propSetString(kOfxParamPropHint, hint); }
void Param::setEnabled(bool v) { props_.propSetInt(kOfxParamPropEnabled, v); }
// Copies the host string into the caller's string rather than returning it.
void Param::getLabel(std::string& label) const { label = props_.propGetString(kOfxPropLabel); }
// Any nonzero int counts as true.
bool Param::getIsSecret() const { return props_.propGetInt(kOfxParamPropSecret) != 0; }
bool Param::getIsEnable() const { return props_.propGetInt(kOfxParamPropEnabled) != 0; }
std::string Param::getHint() const { return props_.propGetString(kOfxParamPropHint); }
std::string Param::getScriptName() const { return props_.propGetString(kOfxParamPropScriptName); }

void ValueParam::setEvaluateOnChange(bool v) { props_.propSetInt(kOfxParamPropEvaluateOnChange, v); }
bool ValueParam::getIsAnimating() const { return props_.propGetInt(kOfxParamPropIsAnimating) != 0; }
bool ValueParam::getIsAutoKeying() const { return props_.propGetInt(kOfxParamPropIsAutoKeying) != 0; }
bool ValueParam::getIsPersistant() const { return props_.propGetInt(kOfxParamPropPersistant) != 0; }
bool ValueParam::getEvaluateOnChange() const { return props_.propGetInt(kOfxParamPropEvaluateOnChange) != 0; }

// paramGetNumKeys is treated as optional in the suite. A null entry throws a missing-host-feature
// error before the host is called, rather than calling through a null pointer.
unsigned int ValueParam::getNumKeys() {
  if (!suite().paramGetNumKeys) throw Exception::Suite(kOfxStatErrMissingHostFeature, "paramGetNumKeys");
  unsigned int n = 0;
  throwSuiteStatusException(suite().paramGetNumKeys(handle_, &n));
  return n;
}
double ValueParam::getKeyTime(int nthKey) {
  if (!suite().paramGetKeyTime) throw Exception::Suite(kOfxStatErrMissingHostFeature, "paramGetKeyTime");
  // Negative indices are rejected before the cast to unsigned. Otherwise -1 would reach the host
  // as 4294967295.
  if (nthKey < 0) throw Exception::Suite(kOfxStatErrBadIndex);
  double t = 0;
  throwSuiteStatusException(suite().paramGetKeyTime(handle_, static_cast<unsigned int>(nthKey), &t));
  return t;
}
int ValueParam::getKeyIndex(double time, KeySearchEnum searchDir) {
  if (!suite().paramGetKeyIndex) throw Exception::Suite(kOfxStatErrMissingHostFeature, "paramGetKeyIndex");
  // Backwards maps to -1 and forwards to 1. Any other search value maps to 0.
  const int dir = searchDir == eKeySearchBackwards ? -1 : searchDir == eKeySearchForwards ? 1 : 0;
  int index = -1;
  const OfxStatus stat = suite().paramGetKeyIndex(handle_, time, dir, &index);
  // The host reports "no key in that direction" as kOfxStatFailed. That status becomes -1 here,
  // and every other error status still throws.
  if (stat == kOfxStatFailed) return -1;  // no such key
  throwSuiteStatusException(stat);
  return index;
}
void ValueParam::deleteKeyAtTime(double time) { throwSuiteStatusException(suite().paramDeleteKey(handle_, time)); }
void ValueParam::deleteAllKeys() { throwSuiteStatusException(suite().paramDeleteAllKeys(handle_)); }

IntParam::IntParam(const ParamSet* ps, const std::string& name, OfxParamHandle h) : ValueParam(ps, name, eIntParam, h) {}
void IntParam::setDefault(int v) { props_.propSetInt(kOfxParamPropDefault, v); }
void IntParam::setRange(int min, int max) {
  props_.propSetInt(kOfxParamPropMin, min);
  props_.propSetInt(kOfxParamPropMax, max);
}
void IntParam::setDisplayRange(int min, int max) {
  props_.propSetInt(kOfxParamPropDisplayMin, min);
  props_.propSetInt(kOfxParamPropDisplayMax, max);
}
// Reads the default property, not the current value. Use getValue or getValueAtTime for the
// current value.
void IntParam::getDefault(int& v) { v = props_.propGetInt(kOfxParamPropDefault); }
void IntParam::getRange(int& min, int& max) {
  min = props_.propGetInt(kOfxParamPropMin);
  max = props_.propGetInt(kOfxParamPropMax);
}
void IntParam::getDisplayRange(int& min, int& max) {
  min = props_.propGetInt(kOfxParamPropDisplayMin);
  max = props_.propGetInt(kOfxParamPropDisplayMax);
}
// The host call is variadic, so the out-pointer type must match the parameter's real type. fetch
// checks that type before an IntParam is created.
void IntParam::getValue(int& v) { throwSuiteStatusException(suite().paramGetValue(handle_, &v)); }
void IntParam::getValueAtTime(double t, int& v) { throwSuiteStatusException(suite().paramGetValueAtTime(handle_, t, &v)); }
void IntParam::setValue(int v) { throwSuiteStatusException(suite().paramSetValue(handle_, v)); }
void IntParam::setValueAtTime(double t, int v) { throwSuiteStatusException(suite().paramSetValueAtTime(handle_, t, v)); }

void BaseDoubleParam::setIncrement(double v) { props_.propSetDouble(kOfxParamPropIncrement, v); }
void BaseDoubleParam::setDigits(int v) { props_.propSetInt(kOfxParamPropDigits, v); }
void BaseDoubleParam::getIncrement(double& v) { v = props_.propGetDouble(kOfxParamPropIncrement); }
void BaseDoubleParam::getDigits(int& v) { v = props_.propGetInt(kOfxParamPropDigits); }

DoubleParam::DoubleParam(const ParamSet* ps, const std::string& name, OfxParamHandle h)
    : BaseDoubleParam(ps, name, eDoubleParam, h) {}
void DoubleParam::setDefault(double v) { props_.propSetDouble(kOfxParamPropDefault, v); }
void DoubleParam::setRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropMin, min);
  props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParam::setDisplayRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropDisplayMin, min);
  props_.propSetDouble(kOfxParamPropDisplayMax, max);
}
void DoubleParam::getDefault(double& v) { v = props_.propGetDouble(kOfxParamPropDefault); }
void DoubleParam::getRange(double& min, double& max) {
  min = props_.propGetDouble(kOfxParamPropMin);
  max = props_.propGetDouble(kOfxParamPropMax);
}
void DoubleParam::getDisplayRange(double& min, double& max) {
  min = props_.propGetDouble(kOfxParamPropDisplayMin);
  max = props_.propGetDouble(kOfxParamPropDisplayMax);
}
// Passes a double pointer to the variadic host call, which is correct only because fetch confirmed
// the parameter is a double.
void DoubleParam::getValue(double& v) { throwSuiteStatusException(suite().paramGetValue(handle_, &v)); }
void DoubleParam::getValueAtTime(double t, double& v) { throwSuiteStatusException(suite().paramGetValueAtTime(handle_, t, &v)); }
void DoubleParam::setValue(double v) { throwSuiteStatusException(suite().paramSetValue(handle_, v)); }
void DoubleParam::setValueAtTime(double t, double v) { throwSuiteStatusException(suite().paramSetValueAtTime(handle_, t, v)); }

StringParam::StringParam(const ParamSet* ps, const std::string& name, OfxParamHandle h) : ValueParam(ps, name, eStringParam, h) {}
void StringParam::setDefault(const std::string& v) { props_.propSetString(kOfxParamPropDefault, v); }
void StringParam::getDefault(std::string& v) { v = props_.propGetString(kOfxParamPropDefault); }
// The host hands back a char pointer. A null pointer becomes an empty result, and the text is
// copied into v before returning.
void StringParam::getValue(std::string& v) {
  char* s = nullptr;
  throwSuiteStatusException(suite().paramGetValue(handle_, &s));
  v = s ? s : "";
}
void StringParam::getValueAtTime(double t, std::string& v) {
  char* s = nullptr;
  throwSuiteStatusException(suite().paramGetValueAtTime(handle_, t, &s));
  v = s ? s : "";
}
// c_str stays valid only for the duration of this call, which is all the host call needs.
void StringParam::setValue(const std::string& v) { throwSuiteStatusException(suite().paramSetValue(handle_, v.c_str())); }
void StringParam::setValueAtTime(double t, const std::string& v) {
  throwSuiteStatusException(suite().paramSetValueAtTime(handle_, t, v.c_str()));
}

ChoiceParam::ChoiceParam(const ParamSet* ps, const std::string& name, OfxParamHandle h) : ValueParam(ps, name, eChoiceParam, h) {}
void ChoiceParam::setDefault(int v) { props_.propSetInt(kOfxParamPropDefault, v); }
void ChoiceParam::getDefault(int& v) { v = props_.propGetInt(kOfxParamPropDefault); }
int ChoiceParam::getNOptions() { return props_.propGetDimension(kOfxParamPropChoiceOption); }
// Like the descriptor version, the option is appended at the current count. Here the order entry
// is written only for order values of zero or more.
void ChoiceParam::appendOption(const std::string& v, const std::string&, const int order) {
  const int n = getNOptions();
  props_.propSetString(kOfxParamPropChoiceOption, v, n);
  if (order >= 0) props_.propSetInt(kOfxParamPropChoiceOrder, order, n);
}
// Overwrites the option string at index item in place, without changing the count unless item is
// at or past the end.
void ChoiceParam::setOption(int item, const std::string& str) { props_.propSetString(kOfxParamPropChoiceOption, str, item); }
void ChoiceParam::getOption(int ix, std::string& v) { v = props_.propGetString(kOfxParamPropChoiceOption, ix); }
void ChoiceParam::resetOptions() { props_.propReset(kOfxParamPropChoiceOption); }
void ChoiceParam::getValue(int& v) { throwSuiteStatusException(suite().paramGetValue(handle_, &v)); }
void ChoiceParam::getValueAtTime(double t, int& v) { throwSuiteStatusException(suite().paramGetValueAtTime(handle_, t, &v)); }
void ChoiceParam::setValue(int v) { throwSuiteStatusException(suite().paramSetValue(handle_, v)); }
void ChoiceParam::setValueAtTime(double t, int v) { throwSuiteStatusException(suite().paramSetValueAtTime(handle_, t, v)); }

GroupParam::GroupParam(const ParamSet* ps, const std::string& name, OfxParamHandle h) : Param(ps, name, eGroupParam, h) {}
bool GroupParam::getIsOpen() { return props_.propGetInt(kOfxParamPropGroupOpen) != 0; }
PageParam::PageParam(const ParamSet* ps, const std::string& name, OfxParamHandle h) : Param(ps, name, ePageParam, h) {}
PushButtonParam::PushButtonParam(const ParamSet* ps, const std::string& name, OfxParamHandle h)
    : Param(ps, name, ePushButtonParam, h) {}

// fetched_ owns every fetched instance, so destroying the set deletes them. Pointers returned by
// fetch must not outlive it.
ParamSet::~ParamSet() = default;

// Must run before any fetch, type query or edit block, since all of them pass paramSetHandle_ to
// the host.
void ParamSet::setParamSetHandle(OfxParamSetHandle h) {
  paramSetHandle_ = h;
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(suite().paramSetGetPropertySet(h, &props));
  paramSetProps_.propSetHandle(props);
}

// Asks the host for the parameter by name, so an unknown name throws. It reads the type string and
// compares it with the name of each enum value from eStringParam to ePushButtonParam in integer
// order. When none matches, it returns eDummyParam.
ParamTypeEnum ParamSet::getParamType(const std::string& name) const {
  OfxParamHandle h = nullptr;
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(suite().paramGetHandle(paramSetHandle_, name.c_str(), &h, &props));
  const std::string type = PropertySet(props).propGetString(kOfxParamPropType);
  for (int t = eStringParam; t <= ePushButtonParam; ++t)
    if (type == mapParamTypeEnumToString(static_cast<ParamTypeEnum>(t))) return static_cast<ParamTypeEnum>(t);
  return eDummyParam;
}

// Any status other than OK counts as absent, so this never throws on a host status. suite() can
// still throw when the suite itself is missing.
bool ParamSet::paramExists(const std::string& name) const {
  OfxParamHandle h = nullptr;
  OfxPropertySetHandle props = nullptr;
  return suite().paramGetHandle(paramSetHandle_, name.c_str(), &h, &props) == kOfxStatOK;
}

// Looks up, checks and inserts under fetchedMutex_, so two threads fetching the same name end up
// sharing one instance. A cached instance of another type throws. On a first fetch, the host's
// type string is checked before construction, so a wrong type is never wrapped.
template <class T>
T* ParamSet::fetch(const std::string& name, ParamTypeEnum type) const {
  std::lock_guard lock(fetchedMutex_);
  if (auto it = fetched_.find(name); it != fetched_.end()) {
    if (it->second->getType() != type) throw Exception::TypeRequest("parameter " + name + " has another type");
    return static_cast<T*>(it->second.get());
  }
  OfxParamHandle h = nullptr;
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(suite().paramGetHandle(paramSetHandle_, name.c_str(), &h, &props));
  if (PropertySet(props).propGetString(kOfxParamPropType) != mapParamTypeEnumToString(type))
    throw Exception::TypeRequest("parameter " + name + " has another type");
  // Construction happens with the lock held and calls the host for the property set. A throw here
  // leaves fetched_ unchanged.
  T* p = new T(this, name, h);
  fetched_[name].reset(p);
  return p;
}

IntParam* ParamSet::fetchIntParam(const std::string& n) const { return fetch<IntParam>(n, eIntParam); }
DoubleParam* ParamSet::fetchDoubleParam(const std::string& n) const { return fetch<DoubleParam>(n, eDoubleParam); }
StringParam* ParamSet::fetchStringParam(const std::string& n) const { return fetch<StringParam>(n, eStringParam); }
ChoiceParam* ParamSet::fetchChoiceParam(const std::string& n) const { return fetch<ChoiceParam>(n, eChoiceParam); }
GroupParam* ParamSet::fetchGroupParam(const std::string& n) const { return fetch<GroupParam>(n, eGroupParam); }
PageParam* ParamSet::fetchPageParam(const std::string& n) const { return fetch<PageParam>(n, ePageParam); }
PushButtonParam* ParamSet::fetchPushButtonParam(const std::string& n) const { return fetch<PushButtonParam>(n, ePushButtonParam); }

// Unlike suite(), this returns silently when the suite or paramEditBegin is missing, and the host
// status is discarded. Each begin should be paired with endEditBlock.
void ParamSet::beginEditBlock(const std::string& name) {
  if (Private::gParamSuite && Private::gParamSuite->paramEditBegin)
    (void)Private::gParamSuite->paramEditBegin(paramSetHandle_, name.c_str());
}
void ParamSet::endEditBlock() {
  // Same silent behaviour as beginEditBlock: no throw and the status is ignored.
  if (Private::gParamSuite && Private::gParamSuite->paramEditEnd) (void)Private::gParamSuite->paramEditEnd(paramSetHandle_);
}

}  // namespace OFX
